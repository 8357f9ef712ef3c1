#pragma once
// The files of a job folder as the engine sees them, and the local names that its case-blind
// file keys stand for.

#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "platform/files.hpp"
#include "sync/fingerprint.hpp"
#include "sync/sync_error.hpp"

namespace kelpo::sync {

struct LocalFile {
  std::string relative_path;  // '/' between folder names
  // The file's metadata as the walk read it (the entry itself, never a link's target); all zero
  // when it could not be read.
  FileMetadata metadata;
};

// Every regular file below the job folder, sorted by relative path (bytes). Symbolic links are
// neither followed nor listed, nor are other special files; names that are not valid UTF-8 and
// names beginning with "~$" (editors' lock files, and folders with everything in them) are
// skipped. A folder that cannot be read fails the walk with LocalIo. A stop request ends the walk
// early, also with LocalIo: what it found so far stands for nothing. The folders are read by a
// few threads at once where the process has the cores for it; the list is sized once, for the
// files found.
SyncResult<std::vector<LocalFile>> walk_job_folder(const std::filesystem::path& job_folder, std::stop_token stop = {});

// Names the calling thread, one made for a walk, "folder walk", for whoever looks at the
// program's threads.
void name_walk_thread();

// Whether a name exists as a file (the link itself counts; a folder does not); unknown when the
// test fails for another reason than absence.
enum class Existence { exists, missing, unknown };

// The folder that holds a file of the job, reached from the job folder one level at a time
// without following any link, with the file's own name in it.
struct ParentFolder {
  platform::JobFolder folder;
  std::string name;
};
platform::FileResult<ParentFolder> open_parent_folder(const std::filesystem::path& job_folder,
                                                      std::string_view relative_path);

// The job folder as the engine reaches a file of it by relative path: the folder itself is
// opened by its path (the program chose it), every level below it one name at a time through
// platform::JobFolder, never following a link. One object serves one look at the folder (one
// side of a pass): it keeps the folder listings it read and the folder it reached last, so a
// run of files in one folder costs one look-up each, and it does not see those change.
class JobTree {
 public:
  explicit JobTree(std::filesystem::path job_folder) : m_root(std::move(job_folder)) {}

  // The file's fingerprint, as file_fingerprint gives it.
  std::optional<Fingerprint> fingerprint(std::string_view relative_path, DigestCache* cache = nullptr,
                                         std::stop_token stop = {});
  // Whether the file exists. A file where the path needs a folder makes it missing; a link there
  // leaves it unknown, as the engine does not look through links.
  Existence existence(std::string_view relative_path);
  // The relative path of the local file a relative path stands for: the path itself where it
  // exists, otherwise per folder level an existing name with the same file key (the first in
  // byte order that leads to one), otherwise the path itself.
  std::string resolve(std::string_view relative_path);

 private:
  // The folder at `relative` below the job folder ("" for the job folder itself).
  platform::FileResult<const platform::JobFolder*> folder(std::string_view relative);
  // file key -> the existing names (in byte order) with that key, of the folder at `relative`.
  const std::map<std::string, std::vector<std::string>>& listing(const std::string& relative);
  // The existing file below the folder at `relative` whose parts from `part` on have the same
  // file keys.
  std::optional<std::string> find(const std::string& relative, const std::vector<std::string>& parts, std::size_t part);

  std::filesystem::path m_root;
  std::string m_last_path;
  std::optional<platform::JobFolder> m_last;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> m_listings;
};

}  // namespace kelpo::sync
