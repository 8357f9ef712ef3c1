#pragma once
// The value that starts the application when the user signs in to the desktop.

#include <optional>
#include <string_view>

#include "platform/data_folder.hpp"
#include "platform/registry.hpp"

namespace kelpo::core {

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kAutostartValueName = "KelpoDesktop";

// Writes one text value under the current user's registry, creating the key path; a missing
// name writes the key's default value. True on success.
bool set_user_registry_value(platform::Registry& registry, std::string_view key, std::optional<std::string_view> name,
                             std::string_view data);

// Deletes the autostart value; every failure (also a missing value) is ignored.
void remove_autostart_entry(platform::Registry& registry);

// Brings the autostart value in line with the settings. Never fails to its caller.
void apply_autostart(platform::Registry& registry, const platform::DataFolder& data);

}  // namespace kelpo::core
