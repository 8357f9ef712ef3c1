/*
 * Shows, hides and places the windows "main" and "panel" through Host. toggle_panel hides a
 * visible panel at once, or else has a task run open_panel, which falls back to "main" while the
 * set-up is incomplete. Results of the show, hide and focus calls are ignored, so one failure does
 * not stop the next step.
 */
#include "core/desktop/windows.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/seam/app.hpp"
#include "core/settings/setup_state.hpp"

namespace kelpo::core {
namespace {

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void show_main_window(Host& host) {
  if (!host.has_window("main")) return;
  (void)host.show("main");
  (void)host.unminimize("main");
  (void)host.focus("main");
}

void hide_panel(Host& host) {
  if (!host.has_window("panel")) return;
  (void)host.hide("panel");
}

// Puts the panel in the work area's bottom right corner. If kPanelMargin were 10, a 400 × 600
// panel on a 1920 × 1040 area at 0,0 would go to 1510,430. A panel too tall for the area keeps its
// top edge at area.y.
Point panel_position(const Rect& area, const Size& panel) {
  const std::int64_t left = std::int64_t{area.x} + area.width - panel.width - kPanelMargin;
  const std::int64_t top = std::int64_t{area.y} + area.height - panel.height - kPanelMargin;
  return {clamp32(left), clamp32(std::max<std::int64_t>(top, area.y))};
}

void spawn_open_panel(App& app, std::string_view payload) {
  // The payload is copied because the caller's view may end before the task runs.
  app.tasks.spawn([&app, payload = std::string(payload)] { open_panel(app, payload); });
}

void open_panel(App& app, std::string_view payload) {
  Host& host = app.host;
  if (!read_setup_state(app.data, app.auth, app.workspace).complete()) {
    show_main_window(host);
    return;
  }
  if (!host.has_window("panel")) return;

  std::optional<Monitor> monitor;
  if (host.has_window("main"))
    if (auto m = host.current_monitor("main")) monitor = *m;
  if (!monitor)
    if (auto m = host.primary_monitor()) monitor = *m;
  const auto size = host.outer_size("panel");
  // Without a monitor or a size the panel stays where it was.
  if (monitor && size) (void)host.set_outer_position("panel", panel_position(monitor->work_area, *size));

  (void)host.show("panel");
  (void)host.unminimize("panel");
  (void)host.focus("panel");
  (void)host.emit_to("panel", "panel-open", json::Json(std::string(payload)));
}

void toggle_panel(App& app) {
  Host& host = app.host;
  if (host.has_window("panel") && host.is_visible("panel").value_or(false)) {
    hide_panel(host);
    return;
  }
  spawn_open_panel(app, panel_view::card);
}

}  // namespace kelpo::core
