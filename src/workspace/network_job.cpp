#include "workspace/network_job.hpp"

#include <fmt/format.h>

#include "platform/diagnostics.hpp"
#include "sync/share.hpp"
#include "workspace/archive_open.hpp"
#include "workspace/folder_names.hpp"
#include "workspace/job_folder.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

// Where the share root lies on this system; a root the share table does not know is a share
// that cannot be reached.
Result<fs::path> local_root(const ShareEnv& env, std::string_view root) {
  if (auto local = env.computer.shares.local_path(root)) return *local;
  return fail(sync::share_error_message(platform::share_code::bad_net_name, sync::share_server_of(root)));
}

}  // namespace

std::string remote_job_folder(std::string_view root, const JobFolderEntry& entry) {
  return fmt::format("{}\\{}\\{}\\{}\\{}", root, kCustomersFolder, entry.customer, entry.year, entry.order);
}

Result<NetworkJobReady> prepare_network_job(const ShareEnv& env, NetworkJobInput input) {
  TRY(sync::open_network_root(env.computer.shares, input.root, input.user, input.password));
  TRY(sync::ensure_customers_folder(env.computer.shares, input.root));
  const fs::path root = TRY(local_root(env, input.root));
  const FolderIndex index = TRY(job_folder_index(env.computer.data));

  if (env.cleanup_keys.first_time(input.root, input.query.tenant_id)) {
    const CleanupCounts counts =
        clean_markers(root, index, input.root, input.query.tenant_id, [](const JobFolderEntry&) { return false; });
    platform::append_diagnostic(env.computer.data, fmt::format("marker clean-up (network): deleted={} failed={}",
                                                               counts.deleted, counts.failed));
  }

  const FolderLocation location =
      TRY(resolve_job_folder(root, index, input.root, input.query, std::nullopt, false, nullptr));
  const fs::path folder = TRY(create_job_folder(root, index, input.root, input.query, location, false));
  NetworkJobReady ready{folder, remote_job_folder(input.root, location.entry), location.notice, {}};
  ready.drive = sync::connect_network_drive(env.computer.shares, env.computer.drives, input.letter, ready.remote,
                                            input.root, input.user, input.password);
  return ready;
}

Result<fs::path> locate_archive_folder(const ShareEnv& env, const NetworkJobInput& input) {
  TRY(sync::open_network_root(env.computer.shares, input.root, input.user, input.password));
  const fs::path root = TRY(local_root(env, input.root));
  const FolderIndex index = TRY(job_folder_index(env.computer.data));
  const FolderLocation location =
      TRY(resolve_job_folder(root, index, input.root, input.query, std::nullopt, false, nullptr));
  const auto path = job_folder_path(root, location.entry);
  if (location.is_new || !path || !is_job_directory(root, location.entry))
    return fail(std::string(kArchiveFolderNotFound));
  return *path;
}

}  // namespace kelpo::workspace
