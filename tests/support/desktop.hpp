#pragma once
// What the program left in a user's desktop folders, read the way the desktop reads it, for
// tests: the drive label the file manager shows for a path, and whether the file managers'
// "Kelpo" submenu is there.

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fileio.hpp"
#include "platform/desktop_files.hpp"

namespace kelpo::test {

// A user's desktop folders below one home folder, as a session without XDG variables has them.
inline platform::DesktopFolders desktop_under(const std::filesystem::path& home) {
  return platform::DesktopFolders{home / ".config", home / ".local" / "share"};
}

// The name of the bookmark of `folder` in the bookmarks file ("file://" URI of the path, a
// blank, the name); none without one. The URI is built here on its own, with every byte but
// letters, digits, "-._~" and '/' percent-encoded as a file manager writes it.
inline std::optional<std::string> bookmark_name(const std::filesystem::path& bookmarks,
                                                const std::filesystem::path& folder) {
  std::string uri = "file://";
  for (const unsigned char c : folder.native()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uri.push_back(static_cast<char>(c));
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      uri += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  const auto bytes = fileio::read_file(bookmarks);
  if (!bytes) return std::nullopt;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.starts_with(uri + " ")) return std::string(line.substr(uri.size() + 1));
  }
  return std::nullopt;
}

// Whether the "Kelpo" submenu is in each file manager's folder: the four scripts of GNOME Files,
// Dolphin's service menu and Nemo's four actions.
inline bool folder_menu_present(const platform::DesktopFolders& d) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::size_t scripts = 0;
  for (const auto& entry : fs::directory_iterator(d.nautilus_scripts() / "Kelpo", ec)) {
    (void)entry;
    ++scripts;
  }
  std::size_t actions = 0;
  for (const auto& entry : fs::directory_iterator(d.nemo_actions(), ec))
    if (entry.path().filename().string().starts_with("kelpo-")) ++actions;
  return scripts == 4 && actions == 4 && fs::exists(d.dolphin_service_menus() / "kelpo.desktop", ec);
}

// Whether anything of the submenu is left in any of the folders.
inline bool folder_menu_absent(const platform::DesktopFolders& d) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(d.nautilus_scripts() / "Kelpo", ec) || fs::exists(d.dolphin_service_menus() / "kelpo.desktop", ec))
    return false;
  for (const auto& entry : fs::directory_iterator(d.nemo_actions(), ec))
    if (entry.path().filename().string().starts_with("kelpo-")) return false;
  return true;
}

}  // namespace kelpo::test
