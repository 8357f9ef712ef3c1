/*
 * Turns a drive letter or a full path into a folder and hands it to the launcher.
 */
#include "workspace/explorer.hpp"

#include <filesystem>
#include <string>

namespace kelpo::workspace {

void open_in_explorer(platform::Launcher& launcher, platform::DriveTable& drives, std::string_view place) {
  const bool letter = place.size() == 2 && place[1] == ':' &&
                      ((place[0] >= 'A' && place[0] <= 'Z') || (place[0] >= 'a' && place[0] <= 'z'));
  // Clearing bit 0x20 makes an ASCII letter upper case: 'y' (0x79) becomes 'Y' (0x59).
  const std::filesystem::path folder =
      letter ? drives.letter_path(static_cast<char>(place[0] & ~0x20)) : std::filesystem::path(std::string(place));
  (void)launcher.open_folder(folder);
}

}  // namespace kelpo::workspace
