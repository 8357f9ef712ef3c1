#pragma once
// The network share of network mode: opening the share root with the user name and the stored
// password, the customers folder at the root, a drive letter connected to the job's folder on
// the share, the Turkish texts of the Windows network codes, and the share test the settings
// form offers. Everything here blocks on the share; callers run it on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "places/share_root.hpp"
#include "platform/drives.hpp"
#include "platform/shares.hpp"

namespace kelpo::places {

inline constexpr std::string_view kDriveHasOpenFiles = "Ağ sürücüsünde açık dosya var; bağlantı değiştirilmedi.";
inline constexpr std::string_view kCustomersFolderCreated = "Müşteriler klasörü oluşturuldu.";

// The Turkish text of a Windows network result code; `server` is named where the text does.
std::string share_error_message(std::uint32_t code, std::string_view server);

// What a file call below the root `root_text` that failed with `error` tells the user when the
// share's connection is gone (its server went away or does not answer): the text of a share that
// cannot be reached. None for any other failure, and for a root that is no network root.
std::optional<std::string> lost_share_text(std::string_view root_text, int error);

// One connection attempt: no user name when `user` is empty, no password when none is given.
platform::ShareConnection connect_share(platform::NetworkShares& shares, const std::optional<std::string>& letter,
                                        std::string_view remote, std::string_view user,
                                        const std::optional<Secret>& password);

// Connects the root's share (without a letter); answers where the root lies on this system.
Result<std::filesystem::path> open_network_root(platform::NetworkShares& shares, const NetworkRoot& root,
                                                std::string_view user, const std::optional<Secret>& password);

// Makes sure "Müşteriler" exists in the root, whose folder on this system is `local` (what
// open_network_root answered); never its parents. True when it was created.
Result<bool> ensure_customers_folder(const NetworkRoot& root, const std::filesystem::path& local);

// Connects the letter to the job's folder on the share (`remote`). A letter that already points
// there is left as it is; an older connection of this program within the root is replaced (never
// the letter W); anything else on the letter is refused with the in-use text.
Result<void> connect_network_drive(platform::NetworkShares& shares, platform::DriveTable& drives, char letter,
                                   std::string_view remote, const NetworkRoot& root, std::string_view user,
                                   const std::optional<Secret>& password);

// The root opened first, then the letter connected.
Result<void> network_drive_task(platform::NetworkShares& shares, platform::DriveTable& drives, char letter,
                                const NetworkRoot& root, std::string_view remote, std::string_view user,
                                const std::optional<Secret>& password);

// What the share test tells the settings form.
struct NetworkTestResult {
  bool reachable = false;
  bool customers_folder = false;
  std::optional<bool> write_ok;
  std::string message;
  friend bool operator==(const NetworkTestResult&, const NetworkTestResult&) = default;
};

// Opens the root, finds or makes the customers folder and, when asked, writes and deletes a
// short file in the root. Never fails: every problem is in the result.
NetworkTestResult network_write_test(platform::NetworkShares& shares, const NetworkRoot& root, std::string_view user,
                                     const std::optional<Secret>& password, bool write);

}  // namespace kelpo::places
