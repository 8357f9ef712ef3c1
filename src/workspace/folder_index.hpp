#pragma once
// The folder index "job-folders.json": per storage place, company and job, the names of the
// folder the job was found in, so a later activation finds it again when the order's customer
// code, number or year changed. Also the once-per-run keys of the marker clean-ups and the
// clean-up itself.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/data_folder.hpp"
#include "platform/files.hpp"

namespace kelpo::workspace {

inline constexpr std::string_view kDataFolderMissing = "Yerel veri konumu bulunamadı.";
inline constexpr std::string_view kIndexSaveFailed = "İş klasörü eşlemesi kaydedilemedi.";
inline constexpr std::string_view kIndexSerializeFailed = "Eşleme oluşturulamadı.";

// One job folder's names: root \ "Müşteriler" \ customer \ year \ order.
struct JobFolderEntry {
  std::string customer;
  std::string year;
  std::string order;
  friend bool operator==(const JobFolderEntry&, const JobFolderEntry&) = default;
};

using JobFolderMap = std::map<std::string, JobFolderEntry>;

// root \ "Müşteriler" \ customer \ year \ order, joined one checked name at a time: none when
// a part is not a folder name of ours, so nothing outside the root can be named.
std::optional<std::filesystem::path> job_folder_path(const std::filesystem::path& root, const JobFolderEntry& entry);
// Opens the job folder without following a symbolic link at any level below the root.
platform::FileResult<platform::JobFolder> open_job_folder(const std::filesystem::path& root,
                                                          const JobFolderEntry& entry);
// The folder is there as a directory, reached without a link below the root.
bool is_job_directory(const std::filesystem::path& root, const JobFolderEntry& entry);

// The index file of a data folder. The data folder's lock of it serialises every read and
// read-modify-write within the process; its log names an index moved aside.
class FolderIndex {
 public:
  // The data folder must have a root (see job_folder_index).
  explicit FolderIndex(platform::DataFolder data) : m_data(std::move(data)), m_file(*m_data.job_folders()) {}

  const std::filesystem::path& file() const { return m_file; }
  std::mutex& lock() const { return m_data.job_folders_lock(); }
  const platform::DataFolder& data() const { return m_data; }

 private:
  platform::DataFolder m_data;
  std::filesystem::path m_file;
};

// The data folder's index; fails with kDataFolderMissing without a data folder.
Result<FolderIndex> job_folder_index(const platform::DataFolder& data);

// The label ("tolvu" or the share root) without trailing '\', the company and the job, each
// in full Unicode lower case, joined by '|'.
std::string job_index_key(std::string_view root_text, std::string_view tenant_id, std::string_view job_id);
// The beginning shared by the keys of one storage place and company.
std::string job_index_prefix(std::string_view root_text, std::string_view tenant_id);

// The index's entries by key; a missing, unreadable or invalid file gives an empty map.
JobFolderMap read_job_folders(const std::filesystem::path& index);

// An entry made usable: names that are their own folder names and a year from 2000 to 2999,
// written back as its decimal digits ("+2024" and "02024" read as "2024"). None otherwise.
std::optional<JobFolderEntry> usable_entry(const JobFolderEntry& entry);

// The usable entries, in key order, of the keys that begin with `prefix`.
std::vector<JobFolderEntry> index_entries_for(const JobFolderMap& map, std::string_view prefix);

// The job's usable entry, looked up by exact key under the index lock.
std::optional<JobFolderEntry> lookup_job_folder(const FolderIndex& index, std::string_view root_text,
                                                std::string_view tenant_id, std::string_view job_id);

// Sets one entry and writes the whole index through "job-folders.json.tmp", under the index
// lock. A missing file counts as empty; one that does not parse is moved aside first (see
// move_damaged_aside) and the new index starts empty. A file that is there but cannot be read
// is left untouched and the write fails (kIndexSaveFailed), so no other entry is ever lost.
Result<void> record_job_folder(const FolderIndex& index, std::string_view key, const JobFolderEntry& entry);

// "Müşteriler/customer/year/order/".
std::string job_prefix(const JobFolderEntry& entry);
// Whether the set holds the entry's prefix.
bool prefix_listed(const std::set<std::string, std::less<>>& prefixes, const JobFolderEntry& entry);

// The keys of the clean-ups already run: each storage place and company once per run.
class CleanupKeys {
 public:
  // True, and remembered, the first time the lower-cased "label|tenant" is seen.
  bool first_time(std::string_view label, std::string_view tenant_id);

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_keys;
};

struct CleanupCounts {
  int deleted = 0;
  int failed = 0;
  friend bool operator==(const CleanupCounts&, const CleanupCounts&) = default;
};

// Deletes the valid markers of this company from the index's folders of this storage place,
// except those the keep test keeps. Only plain files are touched, never through a link.
CleanupCounts clean_markers(const std::filesystem::path& root, const FolderIndex& index, std::string_view root_text,
                            std::string_view tenant_id, const std::function<bool(const JobFolderEntry&)>& keep);

}  // namespace kelpo::workspace
