#pragma once
// A job on the network share: connecting the share, the customers folder, the once-per-run
// marker clean-up of the share's indexed folders, the job folder found or made, and the drive
// letter connected to it. All of it blocks on the share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "places/share_root.hpp"
#include "runtime/user_platform.hpp"
#include "workspace/folder_index.hpp"
#include "workspace/folder_search.hpp"

namespace kelpo::workspace {

inline constexpr std::string_view kNetworkJobFailed = "Ağ klasörü açılamadı.";
inline constexpr std::string_view kArchiveSearchFailed = "Ağ klasörü aranamadı.";

struct NetworkJobInput {
  JobFolderQuery query;
  places::NetworkRoot root;
  std::string user;
  std::optional<Secret> password;
  char letter = 'Y';
};

struct NetworkJobReady {
  std::filesystem::path folder;  // where the job folder lies on this system
  std::string remote;            // its remote name on the share
  std::optional<std::string> notice;
  Result<void> drive;  // the letter's connection: success or its text
};

// What the preparation reaches besides its input and the user's computer.
struct ShareEnv {
  const runtime::UserPlatform& computer;
  CleanupKeys& cleanup_keys;
};

// Why a job could not be prepared. `share` marks the share's own failures (not reached, the
// password refused, no customers folder or job folder made there), which the storage settings
// are there to mend; the folder question, a name of the order and the program's own records are
// not the share's.
struct NetworkJobFailure {
  Error error;
  bool share = false;
};

// The remote name of a job folder below the root's customers folder.
std::string remote_job_folder(const places::NetworkRoot& root, const JobFolderEntry& entry);

Result<NetworkJobReady, NetworkJobFailure> prepare_network_job(const ShareEnv& env, NetworkJobInput input);

// The folder of another order on the share, for looking only: nothing is created.
Result<std::filesystem::path> locate_archive_folder(const ShareEnv& env, const NetworkJobInput& input);

}  // namespace kelpo::workspace
