#include "sync/transfer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fileio.hpp"
#include "base/unique_fd.hpp"
#include "platform/files.hpp"
#include "sync/conflict.hpp"
#include "sync/file_identity.hpp"
#include "sync/local_time.hpp"
#include "sync/local_walk.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {
namespace fs = std::filesystem;
using platform::GuardOpen;
using platform::JobFolder;

namespace {

std::unexpected<SyncError> local_io(std::string detail) {
  return std::unexpected(SyncError(SyncErrorKind::LocalIo, std::move(detail)));
}

std::string describe(std::string_view what, std::string_view name, const std::error_code& ec) {
  return fmt::format("{} {}: {}", what, name, ec.message());
}

struct Target {
  platform::JobFolder parent;
  std::string name;
  std::string relative;  // as found on disk
};

// Opens (making them as needed) the target's folders below the job folder, one level at a time
// and never through a symbolic link, so nothing is written outside the job folder. Where a
// name differs from an existing one only in letter case, the existing one is used.
SyncResult<Target> open_target(const SyncContext& context, std::string_view relative_path) {
  auto root = JobFolder::open(context.job_folder);
  if (!root) return local_io(describe("open job folder", context.job_folder.string(), root.error()));
  Target target{std::move(*root), {}, {}};
  const std::vector<std::string> parts = split_relative_path(relative_path);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name = target.parent.match_name(parts[i]);
    auto folder = target.parent.folder(name, /*create=*/true);
    if (!folder) return local_io(describe("open folder", name, folder.error()));
    target.parent = std::move(*folder);
    target.relative += name;
    target.relative += '/';
  }
  target.name = target.parent.match_name(parts.back());
  target.relative += target.name;
  return target;
}

void remove_quietly(const JobFolder& folder, const std::string& name) { (void)folder.remove(name); }

// The same bytes: equal size and digest (files too large to be hashed are never taken as equal).
bool same_content(const Fingerprint& a, const Fingerprint& b) {
  return a.size == b.size && a.digest == b.digest && a.size <= kMaxUploadBytes;
}

}  // namespace

ByteProgress download_progress(std::shared_ptr<SyncShared> shared) {
  return [shared = std::move(shared)](std::uint64_t received) {
    auto s = shared->status.lock();
    if (received >= s->current_bytes) s->transferred_bytes += received - s->current_bytes;
    s->current_bytes = received;
  };
}

ByteProgress upload_progress(std::shared_ptr<SyncShared> shared) {
  return [shared = std::move(shared)](std::uint64_t sent) { shared->status.lock()->transferred_bytes += sent; };
}

fs::path next_temp_path(SyncContext& context) {
  ++context.temp_counter;
  return context.temp_folder / fmt::format("{}.part", context.temp_counter);
}

SyncResult<TempDownload> download_object_to_temp(SyncContext& context, std::string_view relative_path) {
  fs::path temp = next_temp_path(context);
  {
    auto status = context.shared->status.lock();
    status->current_file = std::string(relative_path);
    status->current_bytes = 0;
  }
  auto etag = context.store->download_remote_object(object_key(context.key_prefix, relative_path), temp,
                                                    download_progress(context.shared), context.stop);
  context.shared->status.lock()->current_file.reset();
  if (!etag) return std::unexpected(std::move(etag).error());
  return TempDownload{std::move(temp), std::move(*etag)};
}

namespace {

SyncResult<void> place_download(SyncContext& context, std::string_view relative_path, const fs::path& temp_path,
                                std::string_view etag, bool force_conflict) {
  auto temp_folder = JobFolder::open(temp_path.parent_path());
  if (!temp_folder) return local_io(describe("open temporary folder", temp_path.string(), temp_folder.error()));
  const std::string temp_name = temp_path.filename().native();
  if (!validate_file_name(relative_path)) {
    remove_quietly(*temp_folder, temp_name);
    return std::unexpected(SyncError(SyncErrorKind::InvalidPath, std::string(relative_path)));
  }

  const auto downloaded = file_fingerprint(*temp_folder, temp_name);
  if (!downloaded) return local_io("cannot fingerprint " + temp_path.string());

  auto target = open_target(context, relative_path);
  if (!target) return std::unexpected(std::move(target).error());
  const JobFolder& parent = target->parent;

  GuardOpen opened = parent.open_write_guard(target->name);
  // The object holds a version an upload of this engine sent, whose reply was lost (kept beside
  // the state, also across a restart): the local file, changed since, is newer than the object
  // rather than a rival of it. It stays as it is, and goes up next as an update of that version.
  // Only the very file the upload read, still under the name and written over in place since, is
  // taken so. With none left, or another file saved under the name meanwhile (deleted and saved
  // again, or saved by renaming a new file over it), the store may never have taken the upload,
  // and the object may be another client's with the same bytes: it is placed like any other, the
  // local file kept beside it. At worst a file the user deleted while its upload's reply was lost
  // comes back, or a new save is kept as a conflict copy of the engine's own version.
  // A file held for writing by another program is not known: the placement waits for it below.
  const std::optional<FileIdentity> local_file =
      opened.outcome == GuardOpen::Outcome::guarded ? file_identity(opened.guard->fd()) : std::nullopt;
  if (const auto own = sent_version(context, file_key(relative_path), *downloaded, local_file)) {
    const Fingerprint version = *own;
    if (opened.guard) opened.guard->release();
    remove_quietly(*temp_folder, temp_name);
    return record_synced_file(context, relative_path, etag, version);
  }
  if (opened.outcome == GuardOpen::Outcome::held_for_writing || opened.outcome == GuardOpen::Outcome::failed) {
    remove_quietly(*temp_folder, temp_name);
    return local_io(opened.outcome == GuardOpen::Outcome::held_for_writing
                        ? target->relative + " is open for writing"
                        : describe("open", target->relative, opened.error));
  }
  const bool present = opened.outcome == GuardOpen::Outcome::guarded;

  bool preserve = false;
  if (present) {
    const auto local = fingerprint_fd(opened.guard->fd(), context.stop);
    if (!local) {
      remove_quietly(*temp_folder, temp_name);
      return local_io("cannot fingerprint " + target->relative);
    }
    if (same_content(*local, *downloaded)) {
      // Nothing to keep apart and nothing to place (typically the reply to an upload of this
      // very content was lost): the user's file stays as it is, recorded under the new tag.
      opened.guard->release();
      remove_quietly(*temp_folder, temp_name);
      return record_synced_file(context, relative_path, etag, *local);
    }
    if (force_conflict) {
      preserve = true;
    } else {
      const auto record = context.files.find(file_key(target->relative));
      preserve = record == context.files.end() || record->fingerprint() != *local;
    }
  }

  const std::string conflict_relative = conflict_copy_name(
      target->relative, context.conflict_label, local_stamp(context.clock->system_now()), context.temp_counter);
  const std::string conflict_name = conflict_relative.substr(conflict_relative.rfind('/') + 1);

  if (present) {
    const struct stat& guarded = opened.guard->stat();
    // The guarded file itself gets the conflict name, whatever its own name meanwhile names.
    auto linked = parent.link_fd(opened.guard->fd(), conflict_name);
    if (!linked && linked.error() != std::errc::file_exists) {
      linked = parent.link_new(target->name, parent, conflict_name);
      if (linked && !parent.names_file(conflict_name, guarded)) {
        remove_quietly(parent, conflict_name);
        linked = std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
      }
    }
    if (!linked) return local_io(describe("link conflict copy", conflict_relative, linked.error()));
    // Only the name of the guarded version is removed, never one that replaced it meanwhile.
    if (!parent.names_file(target->name, guarded) || !parent.remove(target->name)) {
      remove_quietly(parent, conflict_name);
      return local_io("cannot move " + target->relative + " aside");
    }
  }

  if (auto placed = temp_folder->link_new(temp_name, parent, target->name); !placed) {
    // The user's version gets its own name back; once it has it, the conflict name goes, so
    // that one file never carries two names (which a later pass would upload twice).
    if (present && parent.link_new(conflict_name, parent, target->name)) remove_quietly(parent, conflict_name);
    remove_quietly(*temp_folder, temp_name);
    return local_io(describe("place download", target->relative, placed.error()));
  }
  remove_quietly(*temp_folder, temp_name);

  if (present) {
    // Someone who opened the old version for writing while it was guarded writes to it once the
    // guard is gone: that version is kept, whatever its record says.
    if (opened.guard->broken()) preserve = true;
    opened.guard->release();
    if (preserve) {
      context.shared->status.lock()->conflicts.push_back(
          ConflictRow{target->relative, conflict_relative, local_stamp(context.clock->system_now())});
    } else {
      remove_quietly(parent, conflict_name);
    }
  }
  return record_synced_file(context, relative_path, etag, *downloaded);
}

}  // namespace

SyncResult<void> apply_download(SyncContext& context, std::string_view relative_path, const fs::path& temp_path,
                                std::string_view etag, bool force_conflict) {
  auto placed = place_download(context, relative_path, temp_path, etag, force_conflict);
  // Placed or not, the temporary has done its work: one that stayed after each failure would
  // pile up a full copy of the object every time it is fetched again.
  if (const auto temp_folder = JobFolder::open(temp_path.parent_path()))
    remove_quietly(*temp_folder, temp_path.filename().native());
  return placed;
}

SyncResult<void> download_and_apply(SyncContext& context, std::string_view relative_path) {
  auto temp = download_object_to_temp(context, relative_path);
  if (temp) return apply_download(context, relative_path, temp->path, temp->etag, /*force_conflict=*/true);
  if (temp.error().kind() != SyncErrorKind::NotFound) return std::unexpected(std::move(temp).error());
  const std::string key = file_key(relative_path);
  if (context.files.erase(key) == 0) return {};
  return record_removed(context, key);
}

namespace {

struct ConflictName {
  std::string folder;  // with its trailing '/', or empty
  std::string stamp;
  std::uint64_t counter = 0;
};

// The parts of a name `conflict_copy_name` could have made with this label.
std::optional<ConflictName> parse_conflict_name(std::string_view relative, std::string_view label) {
  const std::size_t slash = relative.rfind('/');
  const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string marker = fmt::format(" (çakışma – {} – ", label);
  const std::size_t at = relative.rfind(marker);
  if (at == std::string_view::npos || at < name_at) return std::nullopt;
  const std::size_t close = relative.find(')', at + marker.size());
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view middle = relative.substr(at + marker.size(), close - at - marker.size());
  const std::size_t dash = middle.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == middle.size()) return std::nullopt;
  std::uint64_t counter = 0;
  for (const char c : middle.substr(dash + 1)) {
    if (c < '0' || c > '9' || counter > UINT64_MAX / 10 - 1) return std::nullopt;
    counter = counter * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return ConflictName{std::string(relative.substr(0, name_at)), std::string(middle.substr(0, dash)), counter};
}

std::string_view folder_of(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : relative.substr(0, slash + 1);
}

}  // namespace

void remove_unfinished_conflict_names(SyncContext& context) {
  // A folder that cannot be walked now is reported by the pass's own walk.
  auto walked = walk_job_folder(context.job_folder);
  if (!walked) return;
  const std::vector<LocalFile>& files = *walked;
  for (const LocalFile& copy : files) {
    if (context.files.contains(file_key(copy.relative_path))) continue;
    const auto parsed = parse_conflict_name(copy.relative_path, context.conflict_label);
    if (!parsed) continue;
    // The name it was made from: a file of the same folder, or one the records know.
    const auto made_from = [&](std::string_view original) {
      return original != copy.relative_path && folder_of(original) == parsed->folder &&
             conflict_copy_name(original, context.conflict_label, parsed->stamp, parsed->counter) == copy.relative_path;
    };
    std::optional<std::string> original;
    for (const LocalFile& file : files)
      if (made_from(file.relative_path)) original = file.relative_path;
    if (!original)
      for (const Entry& entry : context.files)
        if (made_from(entry.path())) original = std::string(entry.path());
    if (!original) continue;

    auto parent = open_parent_folder(context.job_folder, copy.relative_path);
    if (!parent) continue;
    const std::string original_name = original->substr(parsed->folder.size());
    const auto copy_stat = parent->folder.stat(parent->name);
    if (!copy_stat) continue;
    bool redundant = parent->folder.names_file(original_name, *copy_stat);
    if (!redundant) {
      const auto record = context.files.find(file_key(*original));
      const auto fp = file_fingerprint(parent->folder, parent->name, &context.digests, context.stop);
      redundant = record != context.files.end() && fp && *fp == record->fingerprint();
    }
    if (redundant) remove_quietly(parent->folder, parent->name);
  }
}

namespace {

// A file whose uploads are refused or lose their replies again and again keeps only its latest
// versions: the store has long since taken a later one, or none.
constexpr std::size_t kKeptPerFile = 8;

// A version as the file holds it: {"path","size","mtime_ms","digest"} and, when known, the file
// it was read from as "file": {"dev","ino"} with "birth_ns" and "generation" where the file
// system keeps them. Written out directly, as every upload adds one; the path as a JSON string (a
// byte that is not UTF-8 becomes U+FFFD, and such a path reads as no version).
void append_sent_item(std::string& out, const SentVersion& v) {
  out += R"({"path":)";
  out += nlohmann::json(v.path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  fmt::format_to(std::back_inserter(out), R"(,"size":{},"mtime_ms":{},"digest":[)", v.fingerprint.size,
                 v.fingerprint.mtime_ms);
  for (std::size_t i = 0; i < v.fingerprint.digest.size(); ++i)
    fmt::format_to(std::back_inserter(out), "{}{}", i == 0 ? "" : ",", static_cast<unsigned>(v.fingerprint.digest[i]));
  out += ']';
  if (v.file) {
    fmt::format_to(std::back_inserter(out), R"(,"file":{{"dev":{},"ino":{})", v.file->dev, v.file->ino);
    if (v.file->birth_ns) fmt::format_to(std::back_inserter(out), R"(,"birth_ns":{})", *v.file->birth_ns);
    if (v.file->generation) fmt::format_to(std::back_inserter(out), R"(,"generation":{})", *v.file->generation);
    out += '}';
  }
  out += '}';
}

void append_sent_items(std::string& out, const std::vector<SentVersion>& versions) {
  out += '[';
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (i > 0) out += ',';
    append_sent_item(out, versions[i]);
  }
  out += ']';
}

// One document of the file: versions sent and, with the boot they were written in, versions
// written ahead.
std::string sent_document(const std::vector<SentVersion>& sent, const std::vector<SentVersion>& ahead = {}) {
  std::string doc = R"({"sent":)";
  append_sent_items(doc, sent);
  if (!ahead.empty()) {
    doc += R"(,"ahead":)";
    append_sent_items(doc, ahead);
    doc += R"(,"boot":)";
    doc += nlohmann::json(fileio::boot_id()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  doc += '}';
  return doc;
}

// The file of a version, as append_sent_item writes it; none when it is missing or does not read
// (a version kept by an earlier build has none: no download is then taken for it).
std::optional<FileIdentity> parse_sent_file_identity(const nlohmann::json& item) {
  const auto file = item.find("file");
  if (file == item.end() || !file->is_object()) return std::nullopt;
  const auto dev = file->find("dev");
  const auto ino = file->find("ino");
  if (dev == file->end() || !dev->is_number_unsigned() || ino == file->end() || !ino->is_number_unsigned())
    return std::nullopt;
  FileIdentity id{dev->get<std::uint64_t>(), ino->get<std::uint64_t>(), std::nullopt, std::nullopt};
  if (const auto birth = file->find("birth_ns"); birth != file->end()) {
    if (!birth->is_number_integer()) return std::nullopt;
    id.birth_ns = birth->get<std::int64_t>();
  }
  if (const auto generation = file->find("generation"); generation != file->end()) {
    if (!generation->is_number_unsigned() || generation->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
    id.generation = static_cast<std::uint32_t>(generation->get<std::uint64_t>());
  }
  return id;
}

std::optional<SentVersion> parse_sent_item(const nlohmann::json& item) {
  if (!item.is_object() || !item.contains("path") || !item["path"].is_string() || !item.contains("size") ||
      !item["size"].is_number_unsigned() || !item.contains("mtime_ms") || !item["mtime_ms"].is_number_integer() ||
      !item.contains("digest") || !item["digest"].is_array() || item["digest"].size() != 32)
    return std::nullopt;
  SentVersion version;
  version.path = item["path"].get<std::string>();
  if (!validate_file_name(version.path)) return std::nullopt;
  version.key = file_key(version.path);
  version.fingerprint.size = item["size"].get<std::uint64_t>();
  version.fingerprint.mtime_ms = item["mtime_ms"].get<std::int64_t>();
  for (std::size_t i = 0; i < 32; ++i) {
    const auto& b = item["digest"][i];
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
    version.fingerprint.digest[i] = static_cast<unsigned char>(b.get<std::uint64_t>());
  }
  version.file = parse_sent_file_identity(item);
  return version;
}

bool same_version(const SentVersion& a, const SentVersion& b) {
  return a.key == b.key && a.fingerprint == b.fingerprint;
}

bool holds_version(const std::vector<SentVersion>& versions, const SentVersion& version) {
  return std::any_of(versions.begin(), versions.end(), [&](const SentVersion& v) { return same_version(v, version); });
}

// Adds a version as the newest of its file, once; a file's oldest goes when it has too many, and
// the oldest of all when the list is full. A version held already takes the file it was read
// from last. Answers whether the list changed.
bool keep_version(std::vector<SentVersion>& versions, SentVersion version) {
  if (const auto held = std::find_if(versions.begin(), versions.end(),
                                     [&](const SentVersion& v) { return same_version(v, version); });
      held != versions.end()) {
    if (held->file == version.file) return false;
    held->file = std::move(version.file);
    return true;
  }
  const auto of_its_file = [&](const SentVersion& v) { return v.key == version.key; };
  if (static_cast<std::size_t>(std::count_if(versions.begin(), versions.end(), of_its_file)) >= kKeptPerFile)
    versions.erase(std::find_if(versions.begin(), versions.end(), of_its_file));
  else if (versions.size() >= kSentVersionsKept)
    versions.erase(versions.begin());
  versions.push_back(std::move(version));
  return true;
}

struct SentFile {
  std::vector<SentVersion> sent;  // those that count, oldest first
  bool left_out = false;          // versions written ahead and never sent are in the text
};

SentFile parse_sent_file(std::string_view text, std::string_view boot) {
  SentFile file;
  std::vector<SentVersion> unmarked;  // written ahead in this boot; sent only if marked later
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const auto doc = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || !doc.contains("sent") || !doc["sent"].is_array()) continue;
    for (const auto& item : doc["sent"])
      if (auto version = parse_sent_item(item)) keep_version(file.sent, std::move(*version));
    if (!doc.contains("ahead") || !doc["ahead"].is_array()) continue;
    // The mark of a request is written before it goes out, without a flush: in the boot the
    // versions were written in, a version without its mark was never sent. After a stop of the
    // system the mark may be lost, so there each counts as sent, until a listing settles it.
    const bool this_boot = !boot.empty() && doc.contains("boot") && doc["boot"].is_string() &&
                           doc["boot"].get_ref<const std::string&>() == boot;
    for (const auto& item : doc["ahead"]) {
      auto version = parse_sent_item(item);
      if (!version) continue;
      if (this_boot)
        unmarked.push_back(std::move(*version));
      else
        keep_version(file.sent, std::move(*version));
    }
  }
  file.left_out =
      std::any_of(unmarked.begin(), unmarked.end(), [&](const SentVersion& v) { return !holds_version(file.sent, v); });
  return file;
}

void read_sent_versions(SyncContext& context) {
  if (context.sent_unconfirmed_read) return;
  context.sent_unconfirmed_read = true;
  auto bytes = fileio::read_file_if_exists(sent_versions_path(context.state_path));
  if (!bytes || !*bytes) return;
  SentFile file = parse_sent_file(**bytes, fileio::boot_id());
  context.sent_unconfirmed = std::move(file.sent);
  context.sent_appended = context.sent_unconfirmed.size();
  // Versions that were never sent leave the file when it is next written.
  if (file.left_out) context.sent_unconfirmed_changed = true;
}

// Room for the versions added to the file (see DurableLog), from the first: the file is written
// anew every few hundred lines' worth of versions, and is small.
constexpr fileio::DurableLog::Room kSentRoom{.from = 0, .most = 64 * 1024};

// The whole list written at once, as one document, in place of the file (removed when nothing is
// left to keep).
SyncResult<void> write_sent_versions(SyncContext& context) {
  const fs::path path = sent_versions_path(context.state_path);
  context.sent_file = fileio::DurableLog();
  if (context.sent_unconfirmed.empty() && context.sent_ahead.empty()) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return std::unexpected(SyncError(SyncErrorKind::StateWriteFailed, "remove " + path.string()));
    context.sent_appended = 0;
    return {};
  }
  // The new file's name is on disk too: the versions added to it next must not be lost with a
  // rename that was not.
  auto written =
      fileio::replace_file(path, sent_document(context.sent_unconfirmed, context.sent_ahead), fileio::Flush::yes);
  if (!written) return std::unexpected(SyncError(SyncErrorKind::StateWriteFailed, written.error().describe()));
  context.sent_appended = 0;
  return {};
}

// A document added after the file's lines, on a line of its own, holding `versions` versions. With
// Flush::yes it is on disk (the file's entry in its folder too, when the file is new) before it
// answers.
SyncResult<void> append_sent_document(SyncContext& context, std::string_view document, std::size_t versions,
                                      fileio::Flush flush) {
  const fs::path path = sent_versions_path(context.state_path);
  const auto failed = [&](std::string_view what) {
    const int code = errno;
    context.sent_file = fileio::DurableLog();
    return std::unexpected(
        SyncError(SyncErrorKind::StateWriteFailed, fmt::format("{} {}: {}", what, path.string(), std::strerror(code))));
  };
  bool created = false;
  if (!context.sent_file) {
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::open(path.c_str(), kFlags));
    created = !fd && errno == ENOENT;
    if (created) fd = UniqueFd(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644));
    if (!fd) return failed("open");
    auto log = fileio::DurableLog::take(std::move(fd), std::nullopt, kSentRoom);
    if (!log) return failed("open");
    context.sent_file = std::move(*log);
  }
  // A line of its own: whatever an append cut short left at the end stays apart from it.
  const std::string line = fmt::format("\n{}\n", document);
  if (!context.sent_file.append(line, flush)) return failed("write");
  context.sent_appended += versions;
  if (created && flush != fileio::Flush::no)
    if (auto flushed = fileio::flush_folder(path.parent_path()); !flushed)
      return std::unexpected(SyncError(SyncErrorKind::StateWriteFailed, flushed.error().describe()));
  return {};
}

void forget_sent_versions(SyncContext& context, std::string_view key) {
  read_sent_versions(context);
  if (std::erase_if(context.sent_unconfirmed, [&](const SentVersion& v) { return v.key == key; }) > 0)
    context.sent_unconfirmed_changed = true;
}

}  // namespace

fs::path sent_versions_path(const fs::path& state_path) {
  fs::path path = state_path;
  path.replace_extension(".sent");
  return path;
}

std::vector<SentVersion> parse_sent_versions(std::string_view text, std::string_view boot) {
  return parse_sent_file(text, boot).sent;
}

SyncResult<void> remember_sent_version(SyncContext& context, std::string_view relative_path,
                                       const Fingerprint& fingerprint, const std::optional<FileIdentity>& file,
                                       const std::function<std::vector<SentVersion>()>& ahead) {
  read_sent_versions(context);
  SentVersion version{file_key(relative_path), std::string(relative_path), fingerprint, file};
  // Sent before from the same file and not recorded yet: on disk already.
  if (std::any_of(context.sent_unconfirmed.begin(), context.sent_unconfirmed.end(),
                  [&](const SentVersion& v) { return same_version(v, version) && v.file == version.file; }))
    return {};
  // Written ahead: on disk since then, and the store cannot hold it yet. Its request goes out now,
  // which a mark says; the mark needs no flush of its own, as only the process's end must not
  // lose it (a stop of the system is answered when the file is read, by the boot it was written
  // in). So a run of uploads still flushes the file once.
  if (const auto written = std::find_if(context.sent_ahead.begin(), context.sent_ahead.end(),
                                        [&](const SentVersion& v) { return same_version(v, version); });
      written != context.sent_ahead.end()) {
    TRY(append_sent_document(context, sent_document({version}), 1, fileio::Flush::no));
    context.sent_ahead.erase(written);
    keep_version(context.sent_unconfirmed, std::move(version));
    return {};
  }
  // A version leaves the list once its record is made, but the file only when it is next
  // written whole, after the records are on disk: without that, a long first upload would grow
  // the file with every file of the job until the pass ends, and a restart after a crash would
  // read it all. So once it holds many more versions than the list, the records handed over so
  // far are put on disk and the file is written anew.
  if (context.sent_appended >= context.sent_rewrite_after) {
    context.sent_unconfirmed_changed = true;
    TRY(save_sync_state(context));
  }
  std::vector<SentVersion> added;
  if (ahead)
    for (SentVersion& next : ahead())
      if (!same_version(next, version) && !holds_version(context.sent_unconfirmed, next) &&
          !holds_version(context.sent_ahead, next) && !holds_version(added, next))
        added.push_back(std::move(next));
  // Kept only once on disk: a write that failed leaves them for the next try to write.
  TRY(append_sent_document(context, sent_document({version}, added), 1 + added.size(), fileio::Flush::yes));
  keep_version(context.sent_unconfirmed, std::move(version));
  context.sent_ahead.insert(context.sent_ahead.end(), std::make_move_iterator(added.begin()),
                            std::make_move_iterator(added.end()));
  return {};
}

void forget_versions_not_sent(SyncContext& context) {
  if (context.sent_ahead.empty()) return;
  context.sent_ahead.clear();
  // The file still names them as written ahead; written anew, it does not.
  context.sent_unconfirmed_changed = true;
}

std::optional<Fingerprint> sent_version(SyncContext& context, std::string_view key, const Fingerprint& downloaded,
                                        const std::optional<FileIdentity>& local) {
  read_sent_versions(context);
  if (!local) return std::nullopt;
  for (const SentVersion& v : context.sent_unconfirmed)
    if (v.key == key && same_content(v.fingerprint, downloaded) && v.file && same_file(*v.file, *local))
      return v.fingerprint;
  return std::nullopt;
}

SyncResult<void> forget_sent_versions_not_taken(
    SyncContext& context,
    const std::function<SyncResult<bool>(std::string_view key, std::string_view path)>& not_taken) {
  read_sent_versions(context);
  // Each file once, asked with the path of its newest version.
  std::map<std::string, std::string> files;
  for (const SentVersion& v : context.sent_unconfirmed) files.insert_or_assign(v.key, v.path);
  for (const auto& [key, path] : files) {
    const bool forget = TRY(not_taken(key, path));
    if (forget) forget_sent_versions(context, key);
  }
  return {};
}

SyncResult<void> settle_sent_versions(SyncContext& context) {
  read_sent_versions(context);
  // A version that its file's record holds is in the store for good.
  if (std::erase_if(context.sent_unconfirmed, [&](const SentVersion& v) {
        const Entry* entry = context.files.get(v.key);
        return entry && !entry->remote_deleted() && same_content(entry->fingerprint(), v.fingerprint);
      }) > 0)
    context.sent_unconfirmed_changed = true;
  if (!context.sent_unconfirmed_changed) return {};
  TRY(write_sent_versions(context));
  context.sent_unconfirmed_changed = false;
  return {};
}

SyncResult<void> record_synced_file(SyncContext& context, std::string_view relative_path, std::string_view etag,
                                    const Fingerprint& fingerprint) {
  const std::string key = file_key(relative_path);
  const SysTime now = context.clock->system_now();
  const Entry entry(relative_path, etag, fingerprint, false, now, local_utc_offset(now));
  context.files.insert_or_assign(entry);
  context.settle.erase(key);
  // A failure remembered for an upload of this file is over once the file is in step (its
  // version may equal the stored one without any upload, when the reply to one was lost).
  context.retries.erase(key);
  context.permanent_errors.erase(key);
  forget_sent_versions(context, key);
  return record_changed(context, entry);
}

SyncResult<void> record_sync_error(SyncContext& context, std::string_view relative_path,
                                   const SyncResult<void>& result) {
  if (result) return {};
  if (result.error().is_fatal()) return std::unexpected(result.error());
  context.pass_errors.push_back(ErrorRow{std::string(relative_path), sync_error_message(result.error())});
  return {};
}

}  // namespace kelpo::sync
