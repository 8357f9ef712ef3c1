/*
 * Undoes what the application leaves in a user's profile: mapped cache drives first, then the
 * stored network password, the registry entries, the refresh token and the files. The settings are
 * loaded before their file is deleted, because they name the server whose password has to go.
 * Without a data folder the work ends after the drives.
 */
#include "core/cleanup.hpp"

#include <filesystem>
#include <system_error>

#include "account/token_store.hpp"
#include "core/autostart.hpp"
#include "core/paths.hpp"
#include "core/settings.hpp"
#include "platform/registry.hpp"
#include "sync/drives.hpp"
#include "sync/share_root.hpp"

namespace kelpo::core {
namespace {

constexpr std::string_view kExplorerMenuKey = "Software\\Classes\\Directory\\Background\\shell\\Kelpo";

}  // namespace

void uninstall_cleanup(bool delete_files) {
  if (auto cache = sync::cache_dir()) {
    const sync::DriveAccess drives{platform::drive_table(), platform::user_registry()};
    // A to C are not tried; each letter from D on is checked against the cache folder.
    for (char letter = 'D'; letter <= 'Z'; ++letter) sync::unmap_cache_drives(drives, letter, *cache);
  }

  const auto dir = data_dir();
  if (!dir) return;

  const Settings settings = load_settings(*dir);
  if (auto root = sync::normalize_network_root(settings.network_root)) {
    (void)sync::delete_network_password(root->server);
  }

  platform::user_registry().delete_tree(kExplorerMenuKey);
  remove_autostart_entry();
  (void)account::delete_refresh_token();

  std::error_code ec;
  // Nothing reads ec, so a missing file does not keep the next from being removed.
  for (const char* name : {"resume.json", "settings.json", "tray-hint-shown", "job-folders.json"})
    std::filesystem::remove(*dir / name, ec);

  if (delete_files) {
    // remove_all never follows a symbolic link: a link inside goes as a link, and the place it
    // points at stays.
    std::filesystem::remove_all(*dir, ec);
  } else {
    std::filesystem::remove(*dir, ec);  // only when empty
  }
}

}  // namespace kelpo::core
