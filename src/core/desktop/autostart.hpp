#pragma once
// The entry that starts the application when the user's desktop session begins: a desktop entry
// in the user's autostart folder that runs the program with "--kelpo-autostart". It is written
// and removed from the settings, and read back as the autostart box's state, so the box shows
// what the desktop will do.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_folder.hpp"
#include "platform/desktop_files.hpp"

namespace kelpo::core {

// The entry's file name in the autostart folder: the application's identifier.
inline constexpr std::string_view kAutostartEntryName = "com.kelpo.desktop.desktop";
inline constexpr std::string_view kAutostartSwitch = "--kelpo-autostart";
// The entry's icon, by its name in the user's icon theme (the application's identifier), where
// the program puts its icon.
inline constexpr std::string_view kApplicationIconName = "com.kelpo.desktop";

// What the program writes into the entry for its path.
std::string autostart_entry(const std::string& program);
// The program an entry starts, when the entry is exactly what autostart_entry writes for it.
std::optional<std::string> autostart_entry_program(std::string_view bytes);

// Removes the entry when it is the program's own (for whatever path); an entry another program
// or the user changed stays. Every failure is ignored.
void remove_autostart_entry(const std::optional<platform::DesktopFolders>& desktop);

// Brings the entry in line with the settings: written for `executable` while autostart is on
// (also over the program's own entry for another path, as after a move), removed while it is
// off. Nothing happens without a data folder, a desktop or the executable's path, and an entry
// that is not the program's own is never touched. Never fails to its caller.
void apply_autostart(const std::optional<platform::DesktopFolders>& desktop, const platform::DataFolder& data,
                     const std::optional<std::filesystem::path>& executable);

// Whether the desktop starts this executable at the next session: the entry is the program's own
// and names this path. An entry changed by someone else (hidden, switched off, another command)
// reads as off.
bool autostart_active(const std::optional<platform::DesktopFolders>& desktop,
                      const std::optional<std::filesystem::path>& executable);

}  // namespace kelpo::core
