#include "workspace/network_job.hpp"

#include <fmt/format.h>
#include <type_traits>

#include "places/share.hpp"
#include "platform/diagnostics.hpp"
#include "platform/share_deadline.hpp"
#include "workspace/archive_open.hpp"
#include "workspace/folder_names.hpp"
#include "workspace/job_folder.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

// The text of a share that stopped answering before its work was done.
std::string unreachable(const places::NetworkRoot& root) {
  return places::share_error_message(platform::share_code::timed_out, root.server);
}

// A step's outcome with its failure marked as the share's own, or not.
template <class T>
Result<T, NetworkJobFailure> marked(Result<T> outcome, bool share) {
  if (!outcome) return std::unexpected(NetworkJobFailure{std::move(outcome).error(), share});
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*outcome);
}
template <class T>
Result<T, NetworkJobFailure> on_the_share(Result<T> outcome) {
  return marked(std::move(outcome), true);
}
template <class T>
Result<T, NetworkJobFailure> off_the_share(Result<T> outcome) {
  return marked(std::move(outcome), false);
}

}  // namespace

std::string remote_job_folder(const places::NetworkRoot& root, const JobFolderEntry& entry) {
  return root.below({kCustomersFolder, entry.customer, entry.year, entry.order});
}

Result<NetworkJobReady, NetworkJobFailure> prepare_network_job(const ShareEnv& env, NetworkJobInput input) {
  // Where the root lies on this system comes with its connection: GIO is asked once.
  const fs::path root =
      TRY(on_the_share(places::open_network_root(env.computer.shares, input.root, input.user, input.password)));
  TRY(on_the_share(places::ensure_customers_folder(input.root, root)));
  const FolderIndex index = TRY(off_the_share(job_folder_index(env.computer.data)));
  const bool clean = env.cleanup_keys.first_time(input.root.root, input.query.tenant_id);

  // The folders on the share, found and made in one go that owns what it reaches: a server that
  // stops answering holds each of its calls, and the command does not wait past its deadline.
  struct Made {
    std::optional<CleanupCounts> cleaned;
    Result<FolderLocation> location;
    Result<fs::path> folder;
  };
  auto made = platform::on_share([root, index, share = input.root.root, query = input.query, clean]() -> Made {
    Made out{std::nullopt, fail(std::string(kNetworkJobFailed)), fail(std::string(kNetworkJobFailed))};
    if (clean)
      out.cleaned = clean_markers(root, index, share, query.tenant_id, [](const JobFolderEntry&) { return false; });
    out.location = resolve_job_folder(root, index, share, query, std::nullopt, false, nullptr);
    if (out.location) out.folder = make_job_folder(root, share, *out.location, false);
    return out;
  });
  if (!made) return std::unexpected(NetworkJobFailure{Error(unreachable(input.root), "share work timed out"), true});
  if (made->cleaned)
    platform::append_diagnostic(env.computer.data, fmt::format("marker clean-up (network): deleted={} failed={}",
                                                               made->cleaned->deleted, made->cleaned->failed));
  // Where the job's folder is, or the question about it, is no failure of the share; making it is.
  const FolderLocation location = TRY(off_the_share(std::move(made->location)));
  const fs::path folder = TRY(on_the_share(std::move(made->folder)));
  TRY(off_the_share(record_job_folder(index, job_index_key(input.root.root, input.query.tenant_id, input.query.job_id),
                                      location.entry)));
  NetworkJobReady ready{folder, remote_job_folder(input.root, location.entry), location.notice, {}};
  ready.drive = places::connect_network_drive(env.computer.shares, env.computer.drives, input.letter, ready.remote,
                                              input.root, input.user, input.password);
  return ready;
}

Result<fs::path> locate_archive_folder(const ShareEnv& env, const NetworkJobInput& input) {
  const fs::path root = TRY(places::open_network_root(env.computer.shares, input.root, input.user, input.password));
  const FolderIndex index = TRY(job_folder_index(env.computer.data));
  auto found = platform::on_share([root, index, share = input.root.root, query = input.query]() -> Result<fs::path> {
    const FolderLocation location = TRY(resolve_job_folder(root, index, share, query, std::nullopt, false, nullptr));
    const auto path = job_folder_path(root, location.entry);
    if (location.is_new || !path || !is_job_directory(root, location.entry))
      return fail(std::string(kArchiveFolderNotFound));
    return *path;
  });
  if (!found) return fail(unreachable(input.root), "share work timed out");
  return std::move(*found);
}

}  // namespace kelpo::workspace
