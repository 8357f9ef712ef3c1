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
// early, also with LocalIo: what it found so far stands for nothing.
SyncResult<std::vector<LocalFile>> walk_job_folder(const std::filesystem::path& job_folder, std::stop_token stop = {});

// A file of the job by its relative path.
std::filesystem::path local_path(const std::filesystem::path& job_folder, std::string_view relative_path);

// Whether a name exists as a file (the link itself counts; a folder does not); unknown when the
// test fails for another reason than absence.
enum class Existence { exists, missing, unknown };
Existence existence(const std::filesystem::path& path);

// The folder that holds a file of the job, reached from the job folder one level at a time
// without following any link, with the file's own name in it.
struct ParentFolder {
  platform::JobFolder folder;
  std::string name;
};
platform::FileResult<ParentFolder> open_parent_folder(const std::filesystem::path& job_folder,
                                                      std::string_view relative_path);

// Finds the local file a relative path stands for: the path itself where it exists, otherwise
// per folder level an existing name with the same file key. Folder listings are read once per
// lookup object, so one object serves one pass.
class LocalNames {
 public:
  explicit LocalNames(std::filesystem::path job_folder) : m_root(std::move(job_folder)) {}
  std::filesystem::path resolve(std::string_view relative_path);

 private:
  // file key -> the existing names (in byte order) with that key, per folder.
  const std::map<std::string, std::vector<std::string>>& listing(const std::filesystem::path& folder);
  // The existing file below `folder` whose parts from `part` on have the same file keys.
  std::optional<std::filesystem::path> find(const std::filesystem::path& folder, const std::vector<std::string>& parts,
                                            std::size_t part);
  std::filesystem::path m_root;
  std::map<std::filesystem::path, std::map<std::string, std::vector<std::string>>> m_listings;
};

}  // namespace kelpo::sync
