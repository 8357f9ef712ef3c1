#pragma once
// The tray icon: its badge, tooltip and menu drawn from a snapshot of the set-up and the active
// job, the task that refreshes them every second (and shows the first window, reacts to set-up
// changes, carries out a waiting shell action and announces new conflicts and upload errors),
// and what the menu's entries do.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/seam/host.hpp"
#include "runtime/clock.hpp"
#include "sync/status.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {

struct App;

// What the tray shows; it is redrawn only when this changes.
struct TraySnapshot {
  std::optional<std::string> order_number;
  std::optional<sync::Phase> phase;
  std::optional<char> drive_letter;
  bool signed_in = false;
  // Signed in, company selected, storage chosen and a job really active.
  bool job_ready = false;
  // Set-up counts as complete (a dropped-job notice stands in for the active job).
  bool setup_complete = false;
  bool paused = false;
  friend bool operator==(const TraySnapshot&, const TraySnapshot&) = default;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kSignedOutColour{140, 148, 160};

Rgb status_colour(const TraySnapshot& snapshot);

// The application's 32 × 32 picture with a status disc (radius 6, in `colour`) inside a white
// ring 2 pixels wide, centred at (24, 24). A base of another size is taken as fully transparent.
Image badge_icon(const Image& base, Rgb colour);
// The same badge on a square picture of any size, drawn to its scale (at 32 px, badge_icon);
// a picture that is not square is taken as badge_icon takes it.
Image badge_icon_at(const Image& base, Rgb colour);
// The badge on each of the application's pictures, in their order (on a transparent 32 × 32
// picture when there are none): the tray draws the size nearest to its own.
std::vector<Image> badge_icons(const std::vector<Image>& bases, Rgb colour);

std::string tray_tooltip_text(const TraySnapshot& snapshot);

// The menu for the snapshot: three entries signed out, twelve signed in.
std::vector<MenuEntry> build_tray_menu(const TraySnapshot& snapshot);

// The chosen entry's action; runs on the main thread and never waits.
void on_tray_menu_event(App& app, std::string_view id);
// A left click on the icon toggles the panel (the main window while set-up is incomplete);
// every other click or turn of the wheel does nothing.
void on_tray_icon_event(App& app, TrayIconEvent event);

// Pauses or resumes the active job's sync, the opposite of its paused flag; nothing without one.
void toggle_active_pause(App& app);
// The letter of the job's drive, whatever is mapped to it; none when nothing is.
std::optional<char> mapped_drive_letter(workspace::Workspace& workspace);
// Shows the drive letter's folder in the file manager; a failure is ignored.
void open_drive_in_explorer(App& app, char letter);

// The tray's first state, as the setup hook builds it: signed-out picture, tooltip and menu,
// the menu and icon handlers, hidden. Fails when the tray refuses the picture, the menu or hiding.
Result<void> create_tray_icon(App& app);

// The refresh task's memory and one cycle of it. The task itself (start_tray_refresh_task)
// runs a cycle every second; tests run cycles one by one on a fake clock.
class TrayRefresher {
 public:
  explicit TrayRefresher(App& app);
  void cycle();

  static constexpr runtime::Duration kPeriod = std::chrono::seconds(1);

 private:
  void startup_window_rule(const TraySnapshot& snapshot);
  void setup_change_reaction(bool setup_complete);
  void pending_shell_action();
  void rebuild(const TraySnapshot& snapshot);
  void notifications(const std::optional<std::pair<std::string, sync::SyncStatus>>& job);

  App& m_app;
  runtime::TimePoint m_task_started;
  std::optional<TraySnapshot> m_last_snapshot;
  std::optional<bool> m_last_setup_complete;
  std::string m_notified_order;
  std::size_t m_conflicts_seen = 0;
  std::set<std::string> m_error_paths;
};

// Starts the refresh task on the task pool; it runs until the application stops.
void start_tray_refresh_task(App& app);

}  // namespace kelpo::core
