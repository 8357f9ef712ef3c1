#include "workspace/job_files.hpp"

#include "places/drives.hpp"
#include "sync/state_file.hpp"
#include "sync/state_writer.hpp"
#include "sync/transfer.hpp"

namespace kelpo::workspace {

JobFiles::JobFiles(Path company_cache, std::string_view job_id)
    : m_company_cache(std::move(company_cache)), m_job_id(job_id) {}

// The engine names these beside whatever state file it is given (tests give their own).
JobFiles::Path JobFiles::state_journal() const { return sync::state_journal_path(state()); }
JobFiles::Path JobFiles::state_temp() const { return sync::state_temp_path(state()); }
JobFiles::Path JobFiles::sent_versions() const { return sync::sent_versions_path(state()); }

Result<JobFiles> job_files(const platform::DataFolder& data, std::string_view tenant_id, std::string_view job_id) {
  return JobFiles(TRY(places::cache_dir(data)) / tenant_id, job_id);
}

}  // namespace kelpo::workspace
