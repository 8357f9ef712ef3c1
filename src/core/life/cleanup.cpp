#include "core/life/cleanup.hpp"

#include <filesystem>
#include <system_error>

#include "account/token_store.hpp"
#include "core/desktop/autostart.hpp"
#include "core/desktop/shell_actions.hpp"
#include "core/settings/settings.hpp"
#include "places/drives.hpp"
#include "places/share_root.hpp"

namespace kelpo::core {

void uninstall_cleanup(Context& context, bool delete_files) {
  const platform::DataFolder& data = context.data;
  if (auto cache = places::cache_dir(data)) {
    for (char letter = 'D'; letter <= 'Z'; ++letter)
      places::unmap_cache_drives(*context.drives, context.desktop.bookmarks, letter, *cache);
  }
  // The file manager would go on showing a label of the program's for a share's letter that
  // stays connected; none of them outlives the program.
  for (char letter = 'D'; letter <= 'Z'; ++letter)
    places::delete_drive_label(context.desktop.bookmarks, *context.drives, letter);

  const auto& dir = data.root();
  if (!dir) return;

  const Settings settings = read_settings(data);
  if (auto root = places::normalize_network_root(settings.network_root)) {
    (void)places::delete_network_password(*context.credentials, root->server);
  }

  delete_explorer_menu(context.desktop.folders);
  remove_autostart_entry(context.desktop.folders);
  (void)account::delete_refresh_token(*context.credentials);

  std::error_code ec;
  for (const auto& file : {data.resume(), data.settings(), data.tray_hint(), data.job_folders()})
    if (file) std::filesystem::remove(*file, ec);

  if (delete_files) {
    // remove_all never follows a symbolic link: a link inside goes as a link, and the place it
    // points at stays.
    std::filesystem::remove_all(*dir, ec);
  } else {
    std::filesystem::remove(*dir, ec);  // only when empty
  }
}

}  // namespace kelpo::core
