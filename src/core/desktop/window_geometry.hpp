#pragma once
// The main window's life: what closing either window does, where "main" comes back at the next
// start ("window.json"), and the one-time hint that closing "main" leaves the program in the
// tray.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/seam/host.hpp"
#include "runtime/clock.hpp"

namespace kelpo::core {

struct App;

// Moves and resizes write "window.json" at most this often.
inline constexpr std::chrono::milliseconds kGeometrySavePause{400};
// The main window's minimum size in the shell configuration.
inline constexpr std::uint32_t kMainMinWidth = 900;
inline constexpr std::uint32_t kMainMinHeight = 600;

inline constexpr std::string_view kTrayHintTitle = "Kelpo çalışmaya devam ediyor";
inline constexpr std::string_view kTrayHintText =
    "Pencere kapatıldı ama Kelpo sistem tepsisinde çalışıyor. Tamamen kapatmak için tepsi simgesinden \"Uygulamadan "
    "çık\" seçin.";

// The record of "window.json": the outer position and the inner size of "main", physical pixels.
struct SavedGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const SavedGeometry&, const SavedGeometry&) = default;
};

// An object with exactly the four members (any order, others ignored, none repeated) or an array
// of the four numbers in the order x, y, width, height; whole numbers within their types' ranges.
std::optional<SavedGeometry> parse_saved_geometry(std::string_view bytes);
// {"x":…,"y":…,"width":…,"height":…}
std::string saved_geometry_json(const SavedGeometry& geometry);

struct Placement {
  Point position;  // outer
  Size inner;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Where a saved geometry puts "main" on these monitors: at its position, at least the minimum
// size and at most its monitor's size; none (centre it) when no monitor holds the point just
// inside the window's top left corner.
std::optional<Placement> restored_placement(const SavedGeometry& saved, std::span<const Monitor> monitors);

// The instant of the last save of "window.json", and the change held back since, if any.
class GeometrySaves {
 public:
  // Whether a save may go ahead now; records the instant when it may (and forgets a change held
  // back before it).
  bool begin(runtime::TimePoint now, bool forced);
  // The place "main" was at when the pause held a change back.
  void hold(const SavedGeometry& geometry);
  // The change held back since the last save, taken out.
  std::optional<SavedGeometry> take_held_back();

 private:
  mutable std::mutex m_mutex;
  std::optional<runtime::TimePoint> m_last;
  std::optional<SavedGeometry> m_held_back;
};

// Writes the position and size of "main" to "window.json", unless it is not shown, minimized or
// maximized, or (not forced) the last save is less than kGeometrySavePause ago; then the place is
// kept as the change held back. Failures are ignored.
void save_window_geometry(App& app, bool forced);
// Writes the change that the pause held back (at the end of the run, where no close came): the
// place the window was at then, whatever it shows now.
void save_held_back_geometry(App& app);

// Puts "main" back where "window.json" says, or centres it. Failures are ignored.
void restore_window_geometry(App& app);

// The window-event handler: "panel" hides instead of closing; "main" records its geometry and,
// while a user is signed in, hides into the tray instead of closing, or, while the desktop shows
// no tray, quits as the tray's "Uygulamadan çık" does. True keeps the window open.
bool on_window_event(App& app, std::string_view label, WindowEvent event);

// The first time "main" hides on a close: a notification, and the marker that keeps it from
// coming again. Nothing without a data folder.
void give_tray_hint(App& app);

}  // namespace kelpo::core
