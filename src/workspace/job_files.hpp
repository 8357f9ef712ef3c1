#pragma once
// Where a job of the local cache keeps its files. Everything lies in its company's folder of the
// cache ("cache/<company id>"), named by the job's id, beside the customers' tree:
//
//   Müşteriler/<customer>/<year>/<order>/   the job folder, found or made by the folder search
//   <job id>.v2.state.json                  the sync records, whole
//   <job id>.v2.state.journal               the records changed since the last whole write
//   <job id>.v2.state.tmp                   a whole write under way
//   <job id>.v2.state.sent                  versions sent and not yet recorded
//   <job id>.tmp/                           downloads under way
//   <job id>.marker.tmp                     a folder marker being fetched
//
// Ask for a file here instead of building its path. Only a job id of the UUID shape keeps these
// plain names in the company's folder: whoever writes one checks the id first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/data_folder.hpp"
#include "workspace/folder_index.hpp"

namespace kelpo::workspace {

class JobFiles {
 public:
  using Path = std::filesystem::path;

  JobFiles(Path company_cache, std::string_view job_id);

  const Path& company_cache() const { return m_company_cache; }
  const std::string& job_id() const { return m_job_id; }
  // The job folder of these names; none when one is not a folder name of ours.
  std::optional<Path> folder(const JobFolderEntry& entry) const { return job_folder_path(m_company_cache, entry); }
  Path state() const { return file(".v2.state.json"); }
  Path state_journal() const;
  Path state_temp() const;
  Path sent_versions() const;
  Path temp_folder() const { return file(".tmp"); }
  Path marker_temp() const { return file(".marker.tmp"); }

 private:
  Path file(std::string_view suffix) const { return m_company_cache / (m_job_id + std::string(suffix)); }

  Path m_company_cache;
  std::string m_job_id;
};

// The job's files in the data folder's cache; fails as places::cache_dir does without a data folder.
Result<JobFiles> job_files(const platform::DataFolder& data, std::string_view tenant_id, std::string_view job_id);

}  // namespace kelpo::workspace
