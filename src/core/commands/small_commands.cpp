/*
 * Serves the management window's sections from one fixed table, filtered by the storage mode at
 * every call, and links the page to the main window and the autostart entry. Ids from outside pass
 * through the filtered list before they are sent to the page, so a hidden section resolves to a
 * visible one.
 */
#include "core/commands/small_commands.hpp"

#include <array>

#include "core/desktop/autostart.hpp"
#include "core/desktop/windows.hpp"
#include "core/settings/settings.hpp"
#include "platform/executable.hpp"

namespace kelpo::core {
namespace {
constexpr std::array<ShellSection, 6> kSections = {{
    {"jobs", "İşler"},
    {"customers", "Müşteriler"},
    {"sync", "Eşitleme"},
    {"settings", "Ayarlar"},
    {"account", "Hesap"},
    {"about", "Hakkında"},
}};
}  // namespace

std::span<const ShellSection> all_sections() { return kSections; }

std::vector<ShellSection> shell_section_list(const platform::DataFolder& data) {
  const bool network = read_settings(data).storage == StorageMode::network;
  std::vector<ShellSection> out;
  for (const auto& s : kSections)
    if (!(network && s.id == "sync")) out.push_back(s);
  return out;
}

json::Json section_json(const ShellSection& s) {
  json::Json o = json::Json::object();
  o["id"] = s.id;
  o["label"] = s.label;
  return o;
}

ShellSection resolve_section(const platform::DataFolder& data, std::string_view requested) {
  for (const auto& s : shell_section_list(data))
    if (s.id == requested) return s;
  // The first row is "jobs", which the filter keeps in both storage modes; reordering the table
  // changes this fallback.
  return kSections[0];
}

void open_section(App& app, std::string_view id) {
  show_main_window(app.host);
  (void)app.host.emit_to("main", "open-section", json::Json(std::string(resolve_section(app.data, id).id)));
}

void startup_needs_main(App& app) {
  if (app.flags.autostart_launch.load()) return;
  app.flags.main_window_shown.store(true);
  show_main_window(app.host);
}

bool get_autostart(const platform::DesktopFiles& desktop) {
  return autostart_active(desktop.folders, platform::executable_path());
}

Result<void> set_autostart(App& app, bool enabled) {
  // The setting goes first because apply_autostart reads it again from the data folder. When the
  // change fails, TRY returns here and the entry stays as it was.
  TRY(change_settings(app, [enabled](Settings& settings) { settings.autostart = enabled; }));
  apply_autostart(app.desktop.folders, app.data, platform::executable_path());
  return {};
}

}  // namespace kelpo::core
