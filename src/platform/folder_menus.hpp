#pragma once
// A submenu of the common Linux file managers, each entry starting the program with one
// argument: GNOME Files (a folder of scripts in its Scripts menu), Dolphin (a service menu for
// folders, shown on a folder and on a folder's empty space) and Nemo (one action per entry, shown
// on a folder's empty space). The files are the program's own only while they hold exactly what
// it writes, for whatever program path; only those are replaced or removed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/desktop_files.hpp"

namespace kelpo::platform {

struct FolderMenuEntry {
  std::string key;       // names the entry in the files: letters, digits and '-'
  std::string label;     // what the file manager shows
  std::string argument;  // the one argument after the program: letters, digits, '-' and '='
};

struct FolderMenu {
  std::string name;  // the submenu's title and the name the files are made from
  std::vector<FolderMenuEntry> entries;
};

// Writes every file of the menu that is absent or the program's own; a file of the same name
// that is not (another program's, or changed by the user) is left as it is. Fails at the first
// file that cannot be written; the files written before it stay.
Result<void> write_folder_menus(const DesktopFolders& folders, const FolderMenu& menu, const std::string& program);

// Removes the menu's files that are the program's own, and the scripts' folder when nothing else
// is left in it. Failures are ignored.
void remove_folder_menus(const DesktopFolders& folders, const FolderMenu& menu);

}  // namespace kelpo::platform
