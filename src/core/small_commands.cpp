/*
 * Serves the main window's sections, the decision to show that window at start-up and the
 * autostart switch. Sections come from a fixed table filtered by the saved storage mode, and a
 * requested id is resolved against the filtered list. The autostart switch is kept in the settings
 * file and applied once it is saved.
 */
#include "core/small_commands.hpp"

#include <array>

#include "core/autostart.hpp"
#include "core/paths.hpp"
#include "core/settings.hpp"
#include "core/windows.hpp"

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

std::vector<ShellSection> shell_section_list() {
  const auto dir = data_dir();
  const bool network = dir && load_settings(*dir).storage == StorageMode::network;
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

ShellSection resolve_section(std::string_view requested) {
  for (const auto& s : shell_section_list())
    if (s.id == requested) return s;
  // An unknown or hidden id falls back to the first section: in network mode a request for "sync"
  // gives "jobs".
  return kSections[0];
}

void open_section(App& app, std::string_view id) {
  show_main_window(app.host);
  (void)app.host.emit_to("main", "open-section", json::Json(std::string(resolve_section(id).id)));
}

void startup_needs_main(App& app) {
  if (flags().autostart_launch.load()) return;
  flags().main_window_shown.store(true);
  show_main_window(app.host);
}

bool get_autostart() {
  const auto dir = data_dir();
  // An unset switch counts as on, because nullopt differs from false.
  return !dir || load_settings(*dir).autostart != false;
}

Result<void> set_autostart(bool enabled) {
  const auto dir = data_dir();
  if (!dir) return fail(std::string(kSettingsFolderMissing));
  {
    // Held over the read and the write together, so that a change by another holder of this lock
    // is not lost between them.
    std::lock_guard guard(settings_write_mutex());
    Settings settings = load_settings(*dir);
    settings.autostart = enabled;
    TRY(save_settings(*dir, settings));
  }
  apply_autostart();
  return {};
}

Flags& flags() {
  static Flags f;
  return f;
}

}  // namespace kelpo::core
