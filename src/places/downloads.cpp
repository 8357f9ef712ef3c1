#include "places/downloads.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include "base/fileio.hpp"
#include "base/text.hpp"

namespace kelpo::places {
namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FileResult;
using platform::JobFolder;

namespace {

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}
std::unexpected<std::error_code> error_of(int code) {
  return std::unexpected(std::error_code(code, std::system_category()));
}

std::string path_text(const fs::path& p) { return text::to_utf8_lossy(p.native()); }

// A copied file's contents go over in pieces of this size, so that a failure part way is seen.
constexpr std::size_t kCopyPiece = 1 << 20;

// Copies `in` to `out` from their starts; the kernel copies where it can.
FileResult<void> copy_contents(int in, int out, const MoveFaults& faults) {
  std::uint64_t written = 0;
  bool by_buffer = false;
  std::vector<char> buffer;
  for (;;) {
    if (faults.write)
      if (const std::error_code injected = faults.write(written)) return std::unexpected(injected);
    ssize_t n;
    if (!by_buffer) {
      n = ::copy_file_range(in, nullptr, out, nullptr, kCopyPiece, 0);
      if (n < 0 && written == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        by_buffer = true;
        continue;
      }
    } else {
      buffer.resize(kCopyPiece);
      n = ::read(in, buffer.data(), buffer.size());
      if (n > 0 && !fileio::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
        return last_error();
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return {};
    written += static_cast<std::uint64_t>(n);
  }
}

// A file to copy, open for reading: still a regular file when it is opened.
struct SourceFile {
  UniqueFd fd;
  struct stat st {};
};

FileResult<SourceFile> open_source_file(const JobFolder& from, std::string_view name) {
  auto in = from.open_read(name);
  if (!in) return std::unexpected(in.error());
  SourceFile source{std::move(*in), {}};
  if (::fstat(source.fd.get(), &source.st) != 0) return last_error();
  // Swapped for something else since it was looked at.
  if (!S_ISREG(source.st.st_mode)) return error_of(EINVAL);
  return source;
}

// Whether a failed call that carries over permission bits or times only says that the file
// system keeps none of them (a share through GVfs's FUSE folder refuses both): the contents and
// the name are what a copy must bring, so such a refusal is no failure of the copy.
bool metadata_not_kept(int code) { return code == EOPNOTSUPP || code == ENOTSUP || code == EPERM || code == ENOSYS; }

// Runs `call`, which carries permission bits or times over to a copy (0, or -1 and errno), where
// the file system keeps them.
template <typename Call>
FileResult<void> carry_over(const MoveFaults& faults, Call&& call) {
  std::error_code failed = faults.metadata ? faults.metadata() : std::error_code();
  if (!failed && call() != 0) failed = std::error_code(errno, std::system_category());
  if (!failed || metadata_not_kept(failed.value())) return {};
  return std::unexpected(failed);
}

FileResult<void> copy_mode(int fd, mode_t mode, const MoveFaults& faults) {
  return carry_over(faults, [&] { return ::fchmod(fd, mode & 07777); });
}

// Fills the new file `out` with the source's contents, and its permission bits and times where
// the file system keeps them, forced to disk.
FileResult<void> fill_file(const SourceFile& in, int out, const MoveFaults& faults) {
  TRY(copy_contents(in.fd.get(), out, faults));
  TRY(copy_mode(out, in.st.st_mode, faults));
  const struct timespec times[2] = {in.st.st_atim, in.st.st_mtim};
  TRY(carry_over(faults, [&] { return ::futimens(out, times); }));
  return platform::flush_fd(out);
}

FileResult<void> copy_file_entry(const JobFolder& from, std::string_view name, const JobFolder& to,
                                 std::string_view to_name, bool& created, const MoveFaults& faults) {
  const SourceFile in = TRY(open_source_file(from, name));
  auto out = to.create_new(to_name, 0600);
  if (!out) return std::unexpected(out.error());
  created = true;
  TRY(fill_file(in, out->get(), faults));
  if (out->close() != 0) return last_error();
  return {};
}

FileResult<void> copy_link_entry(const JobFolder& from, std::string_view name, const JobFolder& to,
                                 std::string_view to_name, bool& created) {
  std::array<char, 4096> target{};
  const ssize_t n = ::readlinkat(from.fd(), std::string(name).c_str(), target.data(), target.size());
  if (n < 0) return last_error();
  if (static_cast<std::size_t>(n) == target.size()) return error_of(ENAMETOOLONG);
  if (::symlinkat(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), to.fd(),
                  std::string(to_name).c_str()) != 0)
    return last_error();
  created = true;
  return {};
}

// Fills the new folder `target` with copies of everything in the folder `name` of `from`; its
// permission bits follow once it is filled and on disk.
FileResult<void> fill_folder(const JobFolder& from, std::string_view name, const struct stat& st,
                             const JobFolder& target, const MoveFaults& faults) {
  auto source = from.folder(name);
  if (!source) return std::unexpected(source.error());
  auto entries = source->entries();
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    bool made = false;
    TRY(copy_dir_recursive(*source, entry.name, target, entry.name, made, faults));
  }
  TRY(target.flush());
  return copy_mode(target.fd(), st.st_mode, faults);
}

FileResult<void> copy_folder_entry(const JobFolder& from, std::string_view name, const struct stat& st,
                                   const JobFolder& to, std::string_view to_name, bool& created,
                                   const MoveFaults& faults) {
  // Made writable for the copy; the folder's own permissions follow once it is filled.
  if (::mkdirat(to.fd(), std::string(to_name).c_str(), 0700) != 0) return last_error();
  created = true;
  auto target = to.folder(to_name);
  if (!target) return std::unexpected(target.error());
  return fill_folder(from, name, st, *target, faults);
}

// A temporary of a move in the incoming folder, held for as long as the move may still need it:
// an exclusive lock on its handle keeps other moves' clean-up away from it, and ends with the
// process, so that one left by a move that died can be told from one in use.
struct HeldTemp {
  std::string name;
  UniqueFd file;                    // a file's temporary
  std::optional<JobFolder> folder;  // a folder's
  int fd() const { return folder ? folder->fd() : file.get(); }
};

// Takes the lock of a temporary's handle. False when someone else holds it; where the file
// system keeps no such locks, nobody can take one and every temporary counts as held.
bool lock_temp(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// How many temporaries of one folder are tried before a move gives up on finding a free name.
constexpr int kMostTemps = 1000;

// A new temporary, a file or an empty folder, made in `incoming` under a name no entry has and
// held by this move.
FileResult<HeldTemp> hold_new_temp(const JobFolder& incoming, bool is_dir) {
  for (int n = 0;; ++n) {
    HeldTemp temp{fmt::format("{}{}.tmp", kMoveTempPrefix, n), {}, {}};
    std::error_code made;
    if (is_dir) {
      if (::mkdirat(incoming.fd(), temp.name.c_str(), 0700) != 0) {
        made = std::error_code(errno, std::system_category());
      } else if (auto opened = incoming.folder(temp.name)) {
        temp.folder = std::move(*opened);
      } else {
        made = opened.error();
      }
    } else if (auto created = incoming.create_new(temp.name, 0600)) {
      temp.file = std::move(*created);
    } else {
      made = created.error();
    }
    // Taken by a temporary of another move, or one that another move's clean-up just removed.
    const bool taken = made == std::errc::file_exists || made == std::errc::no_such_file_or_directory;
    if (made && (!taken || n >= kMostTemps)) return std::unexpected(made);
    if (made) continue;
    // A clean-up that found the temporary before its lock was taken removes it: the name must
    // still be this very entry once the lock is held.
    struct stat st {};
    if (lock_temp(temp.fd()) && ::fstat(temp.fd(), &st) == 0 && incoming.names_file(temp.name, st)) return temp;
    if (n >= kMostTemps) return error_of(EEXIST);
  }
}

// The request names one entry directly inside the Downloads folder. A backslash or a colon is an
// ordinary character of a name here; whether the incoming folder can hold it is asked apart.
bool is_download_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Why a network share cannot hold the entry name `name`, as the cause a text names; nothing when
// it can. The share keeps names in Unicode, refuses \ / : * ? " < > | and control characters,
// and drops a dot or blank at a name's end, so that such a name would become another.
std::optional<std::string> share_name_problem(std::string_view name) {
  if (!text::is_valid_utf8(name)) return std::string(kNameNotText);
  constexpr std::string_view kRefusedSigns = R"(\/:*?"<>|)";
  char32_t last = 0;
  for (std::size_t pos = 0; pos < name.size();) {
    last = text::next_code_point(name, pos);
    if (text::is_control(last)) return std::string(kNameHasControl);
    if (last < 0x80 && kRefusedSigns.find(static_cast<char>(last)) != std::string_view::npos)
      return fmt::format(fmt::runtime(kNameHasSign), static_cast<char>(last));
  }
  if (last == U'.') return std::string(kNameEndsWithDot);
  if (last == U' ') return std::string(kNameEndsWithBlank);
  return std::nullopt;
}

// Why the entry `name` of the Downloads folder cannot go onto a share: its own name, its being a
// symbolic link, or the first name or link below it, in path order. Looked at before anything
// of it is copied, so that a large folder is not copied in vain. Nothing when all of it can go,
// or when the entry cannot be looked at (the move's own steps then tell what is wrong).
std::optional<std::string> share_refusal(const JobFolder& downloads, const std::string& name) {
  if (auto cause = share_name_problem(name)) return fmt::format(fmt::runtime(kShareRefusesName), *cause);
  const auto st = downloads.stat(name);
  if (!st) return std::nullopt;
  if (S_ISLNK(st->st_mode)) return std::string(kShareMakesNoLink);
  if (!S_ISDIR(st->st_mode)) return std::nullopt;
  const auto folder = downloads.folder(name);
  if (!folder) return std::nullopt;
  std::optional<std::string> refusal;
  platform::WalkVisitor visitor;
  visitor.in_path_order = true;
  visitor.entry = [&](const JobFolder&, const std::string& relative, const platform::FolderEntry& entry) {
    const std::string shown = text::to_utf8_lossy(relative);
    if (auto cause = share_name_problem(entry.name))
      refusal = fmt::format(fmt::runtime(kShareRefusesInnerName), shown, *cause);
    else if (entry.kind == EntryKind::link)
      refusal = fmt::format(fmt::runtime(kShareMakesNoInnerLink), shown);
    return refusal ? platform::WalkStep::stop : platform::WalkStep::next;
  };
  visitor.failed = [](const std::string&, std::error_code) { return platform::WalkStep::next; };
  (void)platform::walk_folder(*folder, visitor);
  return refusal;
}

// Anything of that name in the folder, a dangling link included: its name is taken.
bool name_taken(const JobFolder& folder, const std::string& name) { return folder.stat(name).has_value(); }

// "stem (n)ext" for the first n from 2 whose name is free. A file keeps its extension at the
// end; a folder, a name without a dot and a name whose only dot leads have none.
std::string free_name(const JobFolder& folder, const std::string& name, bool is_dir) {
  if (!name_taken(folder, name)) return name;
  std::string stem = name;
  std::string extension;
  if (!is_dir) {
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
      stem = name.substr(0, dot);
      extension = name.substr(dot);
    }
  }
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{} ({}){}", stem, n, extension);
    if (!name_taken(folder, candidate)) return candidate;
  }
}

// The system's own words for the error and its code, once: the words of an error without a text
// of its own already carry the code.
std::string copy_error_text(const std::error_code& error) {
  std::string words = fileio::system_error_text(error);
  const std::string code = fmt::format("(kod {})", error.value());
  if (words.find(code) == std::string::npos) words += " " + code;
  return fmt::format(fmt::runtime(kMoveFailed), words);
}

// How often a name taken by someone else between the free-name test and the rename (another
// move at the same moment) sends the move on to the next free name.
constexpr int kNameRaces = 16;

// Copies the entry `name` of the Downloads folder into `incoming` under the first free name,
// which it answers. A file or a folder is copied into a new temporary of `incoming`, forced to
// disk and only then given its name: whatever moment the program dies, no part of a copy ever
// lies under a name of the user's. A link is made under its name at once, which is one step.
FileResult<std::string> copy_in(const JobFolder& downloads, const std::string& name, bool is_dir,
                                const JobFolder& incoming, const MoveFaults& faults) {
  const struct stat st = TRY(downloads.stat(name));
  if (S_ISLNK(st.st_mode)) {
    for (int race = 0;; ++race) {
      std::string saved = free_name(incoming, name, is_dir);
      bool created = false;
      const auto linked = copy_link_entry(downloads, name, incoming, saved, created);
      if (linked) return saved;
      if (!created && linked.error() == std::errc::file_exists && race < kNameRaces) continue;
      return std::unexpected(linked.error());
    }
  }
  // A pipe, socket or device cannot be carried to another file system.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return error_of(EOPNOTSUPP);
  std::optional<SourceFile> file;
  if (S_ISREG(st.st_mode)) file = TRY(open_source_file(downloads, name));
  const HeldTemp temp = TRY(hold_new_temp(incoming, !file));
  const auto drop_temp = [&] { (void)incoming.remove_tree(temp.name); };
  const auto filled =
      file ? fill_file(*file, temp.file.get(), faults) : fill_folder(downloads, name, st, *temp.folder, faults);
  if (!filled) {
    drop_temp();
    return std::unexpected(filled.error());
  }
  for (int race = 0;; ++race) {
    std::string saved = free_name(incoming, name, is_dir);
    const auto named = incoming.rename_new(temp.name, incoming, saved);
    if (named) {
      // The new name on disk before the source goes.
      if (const auto flushed = incoming.flush(); !flushed) {
        (void)incoming.remove_tree(saved);
        return std::unexpected(flushed.error());
      }
      return saved;
    }
    if (named.error() == std::errc::file_exists && race < kNameRaces) continue;
    drop_temp();
    return std::unexpected(named.error());
  }
}

void move_one(const JobFolder& downloads, const JobFolder& incoming, const std::string& name, MoveReport& report,
              const MoveFaults& faults, IncomingPlace place) {
  struct stat st {};
  if (!is_download_name(name) || ::fstatat(downloads.fd(), name.c_str(), &st, 0) != 0) {
    report.failed.emplace_back(name, std::string(kNotInDownloads));
    return;
  }
  const bool is_dir = S_ISDIR(st.st_mode);
  if (!is_dir && is_incomplete_download(name)) {
    report.failed.emplace_back(name, std::string(kDownloadIncomplete));
    return;
  }
  if (place == IncomingPlace::share)
    if (auto refused = share_refusal(downloads, name)) {
      report.failed.emplace_back(name, std::move(*refused));
      return;
    }
  for (int race = 0;; ++race) {
    const std::string saved = free_name(incoming, name, is_dir);
    const std::error_code injected = faults.rename ? faults.rename() : std::error_code();
    const auto renamed =
        injected ? FileResult<void>(std::unexpected(injected)) : downloads.rename_new(name, incoming, saved);
    if (renamed) {
      report.moved.emplace_back(name, saved);
      return;
    }
    if (renamed.error() != std::errc::file_exists || race >= kNameRaces) break;
  }
  // Another file system (or anything else in the rename's way): copy, then delete.
  const auto saved = copy_in(downloads, name, is_dir, incoming, faults);
  if (!saved) {
    report.failed.emplace_back(name, copy_error_text(saved.error()));
    return;
  }
  const std::error_code refused = faults.remove_source ? faults.remove_source() : std::error_code();
  if (refused || !downloads.remove_tree(name)) {
    report.failed.emplace_back(name, fmt::format(fmt::runtime(kCopiedNotDeleted), *saved));
    return;
  }
  report.moved.emplace_back(name, *saved);
}

// Removes the temporaries of `incoming` that no move holds: each was left by a move that died
// before its copy was whole. One that a move holds, or that this clean-up cannot tell from one,
// stays.
void remove_leftovers(const JobFolder& incoming) {
  auto entries = incoming.entries();
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (!entry.name.starts_with(kMoveTempPrefix)) continue;
    UniqueFd file;
    std::optional<JobFolder> folder;
    if (entry.kind == EntryKind::file) {
      auto opened = incoming.open_read(entry.name);
      if (!opened) continue;
      file = std::move(*opened);
    } else if (entry.kind == EntryKind::folder) {
      auto opened = incoming.folder(entry.name);
      if (!opened) continue;
      folder = std::move(*opened);
    } else {
      continue;
    }
    const int fd = folder ? folder->fd() : file.get();
    struct stat st {};
    // Held while it goes, so that a move making a temporary of that name meanwhile sees it taken.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !incoming.names_file(entry.name, st)) continue;
    (void)incoming.remove_tree(entry.name);
  }
}

std::uint64_t folder_size(const JobFolder& folder) {
  std::uint64_t total = 0;
  platform::WalkVisitor visitor;
  visitor.entry = [&](const JobFolder& parent, const std::string&, const platform::FolderEntry& entry) {
    if (entry.kind == EntryKind::folder) return platform::WalkStep::next;
    // A link counts with no size of its own; what it points to is not this folder's.
    if (entry.kind != EntryKind::link)
      if (const auto st = parent.stat(entry.name); st && S_ISREG(st->st_mode))
        total += static_cast<std::uint64_t>(st->st_size);
    return platform::WalkStep::next;
  };
  visitor.failed = [](const std::string&, std::error_code) { return platform::WalkStep::next; };
  (void)platform::walk_folder(folder, visitor);
  return total;
}

}  // namespace

json::Json downloads_listing_json(const DownloadsListing& listing) {
  json::Json items = json::Json::array();
  for (const auto& item : listing.items) {
    json::Json one = json::Json::object();
    one["name"] = item.name;
    one["isDir"] = item.is_dir;
    one["size"] = item.size;
    items.push_back(std::move(one));
  }
  json::Json out = json::Json::object();
  out["folder"] = listing.folder;
  out["target"] = listing.target;
  out["items"] = std::move(items);
  return out;
}

json::Json move_report_json(const MoveReport& report) {
  const auto pairs = [](const std::vector<NamePair>& list) {
    json::Json out = json::Json::array();
    for (const auto& [first, second] : list) out.push_back(json::Json::array({first, second}));
    return out;
  };
  json::Json out = json::Json::object();
  out["moved"] = pairs(report.moved);
  out["failed"] = pairs(report.failed);
  return out;
}

bool is_incomplete_download(std::string_view name) {
  const std::string lower = text::to_lower_full(name);
  for (std::string_view suffix : {".crdownload", ".part", ".partial", ".download", ".tmp"})
    if (std::string_view(lower).ends_with(suffix)) return true;
  return false;
}

std::uint64_t dir_size(const fs::path& folder) {
  auto opened = JobFolder::open(folder);
  return opened ? folder_size(*opened) : 0;
}

Result<std::vector<DownloadItem>> list_downloads(const fs::path& downloads) {
  const auto unreadable = [&] { return fail(fmt::format(fmt::runtime(kDownloadsUnreadable), path_text(downloads))); };
  auto folder = JobFolder::open(downloads);
  if (!folder) return unreadable();
  auto entries = folder->entries();
  if (!entries) return unreadable();
  std::vector<DownloadItem> items;
  for (const auto& entry : *entries) {
    if (!text::is_valid_utf8(entry.name)) continue;
    if (entry.kind == EntryKind::link) continue;
    if (text::iequals_ascii(entry.name, "desktop.ini")) continue;
    if (entry.kind == EntryKind::folder) {
      auto sub = folder->folder(entry.name);
      items.push_back({entry.name, true, sub ? folder_size(*sub) : 0});
      continue;
    }
    // Pipes, sockets and devices are no downloads; an entry gone meanwhile is left out.
    const auto st = folder->stat(entry.name);
    if (!st || !S_ISREG(st->st_mode)) continue;
    if (is_incomplete_download(entry.name)) continue;
    items.push_back({entry.name, false, static_cast<std::uint64_t>(st->st_size)});
  }
  std::vector<std::pair<std::string, DownloadItem>> keyed;
  keyed.reserve(items.size());
  for (auto& item : items) keyed.emplace_back(text::to_lower_full(item.name), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DownloadItem> sorted;
  sorted.reserve(keyed.size());
  for (auto& [key, item] : keyed) sorted.push_back(std::move(item));
  return sorted;
}

FileResult<void> copy_dir_recursive(const JobFolder& from, std::string_view name, const JobFolder& to,
                                    std::string_view to_name, bool& created, const MoveFaults& faults) {
  created = false;
  const auto st = from.stat(name);
  if (!st) return std::unexpected(st.error());
  if (S_ISLNK(st->st_mode)) return copy_link_entry(from, name, to, to_name, created);
  if (S_ISDIR(st->st_mode)) return copy_folder_entry(from, name, *st, to, to_name, created, faults);
  if (S_ISREG(st->st_mode)) return copy_file_entry(from, name, to, to_name, created, faults);
  // A pipe, socket or device cannot be carried to another file system.
  return error_of(EOPNOTSUPP);
}

void remove_move_leftovers(const fs::path& incoming) {
  if (const auto folder = JobFolder::open(incoming)) remove_leftovers(*folder);
}

Result<MoveReport> move_downloads(const fs::path& downloads, const fs::path& incoming,
                                  const std::vector<std::string>& names, const MoveFaults& faults,
                                  IncomingPlace place) {
  const auto unreachable = [] { return fail(fmt::format(fmt::runtime(kIncomingUnreachable), kIncomingFolderName)); };
  // The job folder is the program's own; the incoming folder inside it is opened without
  // following a link, so that a link of that name cannot send the moves elsewhere.
  std::error_code made;
  fs::create_directories(incoming.parent_path(), made);
  if (made) return unreachable();
  auto job = JobFolder::open(incoming.parent_path());
  if (!job) return unreachable();
  auto target = job->folder(incoming.filename().native(), true);
  if (!target) return unreachable();

  remove_leftovers(*target);

  MoveReport report;
  auto source = JobFolder::open(downloads);
  for (const auto& name : names) {
    if (!source)
      report.failed.emplace_back(name, std::string(kNotInDownloads));
    else
      move_one(*source, *target, name, report, faults, place);
  }
  return report;
}

}  // namespace kelpo::places
