#pragma once
// The panel window and the main window: showing, placing, hiding and toggling the panel, and
// bringing "main" to the front. Every request to show the panel goes through spawn_open_panel,
// so that "main" comes up instead while set-up is incomplete.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/seam/host.hpp"

namespace kelpo::core {

struct App;

// What the panel page opens, carried in "panel-open".
namespace panel_view {
inline constexpr std::string_view card = "";
inline constexpr std::string_view jobs = "jobs";
inline constexpr std::string_view downloads = "downloads";
inline constexpr std::string_view all[] = {card, jobs, downloads};
}  // namespace panel_view

// The panel's distance from the right and bottom edges of the work area.
inline constexpr std::int32_t kPanelMargin = 12;

// Shows "main", brings it out of the minimized state and focuses it; failures are ignored.
void show_main_window(Host& host);
// Hides the panel; a failure is ignored.
void hide_panel(Host& host);

// The panel's outer position at the bottom right of a work area: only the top is held inside
// the area. Computed in 64 bits and held within the coordinate range.
Point panel_position(const Rect& work_area, const Size& panel_outer);

// Starts open_panel as a task and returns at once.
void spawn_open_panel(App& app, std::string_view payload);
// With set-up complete: places the panel beside "main" (or on the primary monitor), shows and
// focuses it and sends it "panel-open" with the payload. Otherwise shows "main". Failures of
// window operations are ignored.
void open_panel(App& app, std::string_view payload);
// Hides a visible panel; otherwise opens it on its main card.
void toggle_panel(App& app);

}  // namespace kelpo::core
