#include "sync/transfer.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "sync/conflict.hpp"
#include "sync/local_time.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {
namespace fs = std::filesystem;
using platform::GuardOpen;
using platform::UniqueFd;

namespace {

std::unexpected<SyncError> local_io(std::string detail) {
  return std::unexpected(SyncError(SyncErrorKind::LocalIo, std::move(detail)));
}

std::string describe(std::string_view what, std::string_view name, const std::error_code& ec) {
  return fmt::format("{} {}: {}", what, name, ec.message());
}

std::vector<std::string> split_path(std::string_view relative) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    parts.emplace_back(
        relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// The name to use inside `dir` for `name`: itself when it exists, otherwise an existing entry
// whose file key is the same (the first in byte order), otherwise itself. Names on disk are
// case-sensitive, the engine's keys are not.
std::string resolve_name(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return name;
  const int dup = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return name;
  DIR* listing = ::fdopendir(dup);
  if (!listing) {
    ::close(dup);
    return name;
  }
  ::rewinddir(listing);
  const std::string key = file_key(name);
  std::string best;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (file_key(candidate) == key && (best.empty() || candidate < best)) best = candidate;
  }
  ::closedir(listing);
  return best.empty() ? name : best;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool names_file(int dir, const std::string& name, const struct stat& file) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, file);
}

struct Target {
  UniqueFd parent;
  std::string name;
  std::string relative;  // as found on disk
};

// Opens (making them as needed) the target's folders below the job folder, one level at a time
// and never through a symbolic link, so nothing is written outside the job folder.
SyncResult<Target> open_target(const SyncContext& context, std::string_view relative_path) {
  auto root = platform::open_folder(context.job_folder);
  if (!root) return local_io(describe("open job folder", context.job_folder.string(), root.error()));
  Target target{std::move(*root), {}, {}};
  const std::vector<std::string> parts = split_path(relative_path);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name = resolve_name(target.parent.get(), parts[i]);
    auto folder = platform::open_folder_at(target.parent.get(), name, /*create=*/true);
    if (!folder) return local_io(describe("open folder", name, folder.error()));
    target.parent = std::move(*folder);
    target.relative += name;
    target.relative += '/';
  }
  target.name = resolve_name(target.parent.get(), parts.back());
  target.relative += target.name;
  return target;
}

void remove_quietly(int dir, const std::string& name) { ::unlinkat(dir, name.c_str(), 0); }

}  // namespace

ByteProgress download_progress(std::shared_ptr<SyncShared> shared) {
  return [shared = std::move(shared)](std::uint64_t received) {
    std::lock_guard lock(shared->status_mutex);
    SyncStatus& s = shared->status;
    if (received >= s.current_bytes) s.transferred_bytes += received - s.current_bytes;
    s.current_bytes = received;
  };
}

ByteProgress upload_progress(std::shared_ptr<SyncShared> shared) {
  return [shared = std::move(shared)](std::uint64_t sent) {
    std::lock_guard lock(shared->status_mutex);
    shared->status.transferred_bytes += sent;
  };
}

fs::path next_temp_path(SyncContext& context) {
  ++context.temp_counter;
  return context.temp_folder / fmt::format("{}.part", context.temp_counter);
}

SyncResult<TempDownload> download_object_to_temp(SyncContext& context, std::string_view relative_path) {
  fs::path temp = next_temp_path(context);
  {
    std::lock_guard lock(context.shared->status_mutex);
    context.shared->status.current_file = std::string(relative_path);
    context.shared->status.current_bytes = 0;
  }
  auto etag = context.store->download_remote_object(object_key(context.key_prefix, relative_path), temp,
                                                    download_progress(context.shared), context.stop);
  {
    std::lock_guard lock(context.shared->status_mutex);
    context.shared->status.current_file.reset();
  }
  if (!etag) return std::unexpected(std::move(etag).error());
  return TempDownload{std::move(temp), std::move(*etag)};
}

SyncResult<void> apply_download(SyncContext& context, std::string_view relative_path, const fs::path& temp_path,
                                std::string_view etag, bool force_conflict) {
  auto temp_folder = platform::open_folder(temp_path.parent_path());
  if (!temp_folder) return local_io(describe("open temporary folder", temp_path.string(), temp_folder.error()));
  const std::string temp_name = temp_path.filename().native();
  if (!validate_file_name(relative_path)) {
    remove_quietly(temp_folder->get(), temp_name);
    return std::unexpected(SyncError(SyncErrorKind::InvalidPath, std::string(relative_path)));
  }

  const auto downloaded = file_fingerprint(temp_path);
  if (!downloaded) return local_io("cannot fingerprint " + temp_path.string());

  auto target = open_target(context, relative_path);
  if (!target) return std::unexpected(std::move(target).error());
  const int parent = target->parent.get();

  GuardOpen opened = platform::open_write_guard_at(parent, target->name);
  if (opened.outcome == GuardOpen::Outcome::held_for_writing || opened.outcome == GuardOpen::Outcome::failed) {
    remove_quietly(temp_folder->get(), temp_name);
    return local_io(opened.outcome == GuardOpen::Outcome::held_for_writing
                        ? target->relative + " is open for writing"
                        : describe("open", target->relative, opened.error));
  }
  const bool present = opened.outcome == GuardOpen::Outcome::guarded;

  bool preserve = false;
  if (present) {
    const auto local = fingerprint_fd(opened.guard->fd(), context.stop);
    if (!local) {
      remove_quietly(temp_folder->get(), temp_name);
      return local_io("cannot fingerprint " + target->relative);
    }
    if (force_conflict) {
      preserve = true;
    } else {
      const auto record = context.files.find(file_key(target->relative));
      preserve = record == context.files.end() || record->second.fingerprint() != *local;
    }
  }

  const std::string conflict_relative = conflict_copy_name(
      target->relative, context.conflict_label, local_stamp(context.clock->system_now()), context.temp_counter);
  const std::string conflict_name = conflict_relative.substr(conflict_relative.rfind('/') + 1);

  if (present) {
    const struct stat& guarded = opened.guard->stat();
    // The guarded file itself gets the conflict name, whatever its own name meanwhile names.
    auto linked = platform::link_fd_at(opened.guard->fd(), parent, conflict_name);
    if (!linked && linked.error() != std::errc::file_exists) {
      linked = platform::link_new_at(parent, target->name, parent, conflict_name);
      if (linked && !names_file(parent, conflict_name, guarded)) {
        remove_quietly(parent, conflict_name);
        linked = std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
      }
    }
    if (!linked) return local_io(describe("link conflict copy", conflict_relative, linked.error()));
    // Only the name of the guarded version is removed, never one that replaced it meanwhile.
    if (!names_file(parent, target->name, guarded) || ::unlinkat(parent, target->name.c_str(), 0) != 0) {
      remove_quietly(parent, conflict_name);
      return local_io("cannot move " + target->relative + " aside");
    }
  }

  if (auto placed = platform::link_new_at(temp_folder->get(), temp_name, parent, target->name); !placed) {
    if (present) platform::link_new_at(parent, conflict_name, parent, target->name);
    remove_quietly(temp_folder->get(), temp_name);
    return local_io(describe("place download", target->relative, placed.error()));
  }
  remove_quietly(temp_folder->get(), temp_name);

  if (present) {
    // Someone who opened the old version for writing while it was guarded writes to it once the
    // guard is gone: that version is kept, whatever its record says.
    if (opened.guard->broken()) preserve = true;
    opened.guard->release();
    if (preserve) {
      std::lock_guard lock(context.shared->status_mutex);
      context.shared->status.conflicts.push_back(
          ConflictRow{target->relative, conflict_relative, local_stamp(context.clock->system_now())});
    } else {
      remove_quietly(parent, conflict_name);
    }
  }
  return record_synced_file(context, target->relative, etag, *downloaded);
}

SyncResult<void> download_and_apply(SyncContext& context, std::string_view relative_path) {
  auto temp = download_object_to_temp(context, relative_path);
  if (temp) return apply_download(context, relative_path, temp->path, temp->etag, /*force_conflict=*/true);
  if (temp.error().kind() != SyncErrorKind::NotFound) return std::unexpected(std::move(temp).error());
  context.files.erase(file_key(relative_path));
  return save_sync_state(context);
}

SyncResult<void> record_synced_file(SyncContext& context, std::string_view relative_path, std::string_view etag,
                                    const Fingerprint& fingerprint) {
  const std::string key = file_key(relative_path);
  context.files.insert_or_assign(
      key, Entry{std::string(relative_path), std::string(etag), fingerprint.size, fingerprint.mtime_ms,
                 fingerprint.digest, false, local_rfc3339(context.clock->system_now())});
  context.settle.erase(key);
  return save_sync_state(context);
}

SyncResult<void> record_sync_error(SyncContext& context, std::string_view relative_path,
                                   const SyncResult<void>& result) {
  if (result) return {};
  if (result.error().is_fatal()) return std::unexpected(result.error());
  context.pass_errors.push_back(ErrorRow{std::string(relative_path), sync_error_message(result.error())});
  return {};
}

}  // namespace kelpo::sync
