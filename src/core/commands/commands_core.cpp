// The commands of the application core: windows, sections, autostart, start-up, quitting,
// updates, the set-up state and the panel.

#include "core/commands/commands.hpp"
#include "core/commands/small_commands.hpp"
#include "core/desktop/quit.hpp"
#include "core/desktop/windows.hpp"
#include "core/panel/panel_commands.hpp"
#include "core/panel/panel_state.hpp"
#include "core/settings/setup_state.hpp"
#include "core/updates/updates.hpp"

namespace kelpo::core {
namespace {

using json::Json;

void open_jobs(App& app) { open_section(app, "jobs"); }
void open_settings(App& app) { open_section(app, "settings"); }
void panel_hide(App& app) { hide_panel(app.host); }
void focus_main(App& app) { show_main_window(app.host); }
// Only adds one to the counter and returns; nothing here sets it back, so two cancels leave it two
// higher than it was.
void cancel_quit(App& app) { app.flags.quit_cancel_count.fetch_add(1); }
std::uint64_t quit_app_body(App& app, bool wait) { return quit_app(app, wait); }
Result<Json, std::string> panel_state_body(App& app) { return panel_state(app); }
Result<void, std::string> panel_select_job_body(App& app, const Json& job) { return panel_select_job(app, job); }
Result<void, std::string> panel_open_folder_body(App& app) { return panel_open_folder(app); }
Result<void, std::string> panel_open_link_body(App& app, const std::string& kind) { return panel_open_link(app, kind); }
void startup_needs_main_body(App& app) { startup_needs_main(app); }

Json shell_sections(App& app) {
  Json list = Json::array();
  for (const auto& s : shell_section_list(app.data)) list.push_back(section_json(s));
  return list;
}

// Answers with a whole section rather than a yes or no, so the page learns the id that was
// resolved for its text. The declared reply has no null, so resolve_section has to give a section
// for whatever text arrives.
Json shell_resolve(App& app, const std::string& requested) {
  return section_json(resolve_section(app.data, requested));
}
bool get_autostart_body(App& app) { return get_autostart(app.desktop); }
Result<void> set_autostart_body(App& app, bool enabled) { return set_autostart(app, enabled); }

Json pending_update(App& app) {
  // Kept in a local, so the test and the conversion below work on one result of get(). No check is
  // started here; without a pending release the reply is null.
  const auto release = app.pending.get();
  return release ? updates::update_info_json(*release) : Json(nullptr);
}

Json setup_state(App& app) { return setup_state_view(app.data, app.auth, app.workspace); }

Result<Json, std::string> check_update(App& app) {
  // Three endings: a failed check leaves here with its error text, a check that finds nothing
  // succeeds with null, and a found release becomes JSON through the same writer as in
  // pending_update.
  auto found = TRY(updates::check_for_update(app));
  return found ? updates::update_info_json(*found) : Json(nullptr);
}

// On success the process ends inside and the page never hears back; this returns only when the
// configured end of the process returns, as in tests.
Result<void, std::string> install_update(App& app) { return updates::install_update(app); }

}  // namespace

const std::vector<Command>& core_commands() {
  using M = Mode;
  // Built on the first call and kept for the whole run, so the returned reference stays good. The
  // arg entries stand in the order of the body's parameters after app. Each name is also the key
  // under which reply_shape finds the declared reply. Sync entries run inside dispatch_command on
  // the caller's thread, so a slow body there would hold up the caller.
  static const std::vector<Command> table = {
      bind<open_jobs>("open_jobs", M::sync),
      bind<open_settings>("open_settings", M::sync),
      bind<panel_hide>("panel_hide", M::sync),
      bind<focus_main>("focus_main", M::sync),
      bind<cancel_quit>("cancel_quit", M::sync),
      bind<startup_needs_main_body>("startup_needs_main", M::sync),
      bind<shell_sections>("shell_sections", M::sync),
      bind<shell_resolve>("shell_resolve", M::sync, arg::text("requested")),
      bind<get_autostart_body>("get_autostart", M::sync),
      bind<set_autostart_body>("set_autostart", M::sync, arg::boolean("enabled")),
      bind<pending_update>("pending_update", M::sync),
      bind<check_update>("check_update", M::async),
      bind<install_update>("install_update", M::async),
      bind<quit_app_body>("quit_app", M::async, arg::boolean("wait")),
      bind<setup_state>("setup_state", M::async),
      bind<panel_state_body>("panel_state", M::async),
      bind<panel_open_link_body>("panel_open_link", M::async, arg::text("kind")),
      bind<panel_open_folder_body>("panel_open_folder", M::async),
      bind<panel_select_job_body>("panel_select_job", M::async, arg::record("job")),
  };
  return table;
}

}  // namespace kelpo::core
