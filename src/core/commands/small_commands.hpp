#pragma once
// The commands answered at once on the main thread, and the sections of the management window.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/seam/app.hpp"

namespace kelpo::core {

struct ShellSection {
  std::string_view id;
  std::string_view label;
};

// Every section, in the menu's order.
std::span<const ShellSection> all_sections();
// The sections shown now: all six, without "sync" while the storage mode is "network".
std::vector<ShellSection> shell_section_list(const platform::DataFolder& data);
json::Json section_json(const ShellSection& section);
// The visible section with this id, else "jobs".
ShellSection resolve_section(const platform::DataFolder& data, std::string_view requested);

// Shows "main" and points it at a section ("jobs" when the id is not visible).
void open_section(App& app, std::string_view id);
// startup_needs_main: shows "main" unless the process was started by the autostart value.
void startup_needs_main(App& app);
// Whether the desktop starts this program at the next session (its autostart entry).
bool get_autostart(const platform::DesktopFiles& desktop);
Result<void> set_autostart(App& app, bool enabled);

}  // namespace kelpo::core
