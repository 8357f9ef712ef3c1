#pragma once
// A host that keeps its windows, tray and notifications in memory and records what the core
// asks of it, for tests of the application core without a display.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/seam/host.hpp"

namespace kelpo::test {

class RecordingNotifier final : public core::Notifier {
 public:
  struct Shown {
    std::string title;
    std::string body;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  void notify(std::string title, std::string body) override;
  std::vector<Shown> shown() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<Shown> m_shown;
};

// Ctrl+Alt+Y on a pretend desktop: a test presses the combination, or lets another program hold it.
class RecordingGlobalKeys final : public core::GlobalKeys {
 public:
  Result<std::shared_ptr<core::KeyGrab>> grab_ctrl_alt_y() override;

  // While set, grabs fail as when another program holds the combination.
  void hold_elsewhere(bool held);
  // Presses the combination once and returns when the press has been handled; false when
  // nothing holds the grab.
  bool press();
  // Grabs made so far, and whether one is held now.
  int grabs() const;
  bool grabbed() const;

 private:
  class Grab;
  mutable std::mutex m_mutex;
  bool m_held_elsewhere = false;
  int m_grabs = 0;
  std::weak_ptr<Grab> m_current;
};

class RecordingTray final : public core::Tray {
 public:
  Result<void> set_menu(std::vector<core::MenuEntry> entries) override;
  Result<void> set_icon(const std::vector<core::Image>& sizes) override;
  Result<void> set_tooltip(std::string text) override;
  Result<void> set_visible(bool visible) override;
  void set_menu_handler(std::function<void(std::string_view id)> handler) override;
  void set_icon_handler(std::function<void(core::TrayIconEvent event)> handler) override;
  // The sizes of the base pictures, 32 among them.
  static constexpr std::uint32_t kBaseSizes[] = {16, 22, 24, 32, 48};
  // A square picture with a different colour in each pixel (of each size).
  static core::Image base_picture(std::uint32_t side = 32);
  // One of them at each of kBaseSizes.
  std::vector<core::Image> base_pictures() const override;
  // A tray host runs unless the test says otherwise.
  bool has_host() const override;
  void set_host(bool present);

  // What the tray shows now.
  std::vector<core::MenuEntry> menu() const;
  // The 32 × 32 one of the pictures it shows, and all of them.
  std::optional<core::Image> icon() const;
  std::vector<core::Image> icons() const;
  std::string tooltip() const;
  bool visible() const;
  // How many times each operation was called.
  int menu_updates() const;
  // Chooses a menu item as the user would; false when no handler is set.
  bool choose(std::string_view id);
  // A click on the icon as the desktop reports it; false when no handler is set.
  bool click(core::TrayIconEvent event);
  // Makes the operations fail (a tray facility that refuses).
  void fail_operations(bool fail);

 private:
  mutable std::mutex m_mutex;
  std::vector<core::MenuEntry> m_menu;
  std::vector<core::Image> m_icons;
  std::string m_tooltip;
  bool m_visible = false;
  int m_menu_updates = 0;
  bool m_fail = false;
  bool m_has_host = true;
  std::function<void(std::string_view)> m_menu_handler;
  std::function<void(core::TrayIconEvent)> m_icon_handler;
};

class RecordingHost final : public core::Host {
 public:
  struct WindowState {
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    core::Point position;
    core::Size inner;
    core::Size frame;  // added to the inner size for the outer size
  };
  struct Emitted {
    std::optional<std::string> label;  // none: to every window
    std::string event;
    json::Json payload;
    friend bool operator==(const Emitted&, const Emitted&) = default;
  };

  // Windows "main" (1100 × 720) and "panel" (470 × 690), hidden, on one 1920 × 1080 monitor
  // whose work area leaves 40 pixels for a taskbar at the bottom.
  RecordingHost();

  // Test set-up.
  void set_window(std::string_view label, WindowState state);
  void remove_window(std::string_view label);
  void set_monitors(std::vector<core::Monitor> monitors, std::optional<std::size_t> primary);
  // The window's current monitor answered explicitly (otherwise the monitor that contains the
  // window's top left corner, else the primary).
  void set_current_monitor(std::string_view label, std::optional<core::Monitor> monitor);
  // Queries of position, size, monitors and visibility fail from now on.
  void fail_queries(bool fail);

  // Inspection.
  std::optional<WindowState> window(std::string_view label) const;
  std::vector<Emitted> emitted() const;
  // Every window operation in order, e.g. "show main", "move panel 1438,338".
  std::vector<std::string> operations() const;
  void clear_records();
  std::optional<int> exit_code() const;
  RecordingTray& recording_tray() { return m_tray; }
  RecordingNotifier& recording_notifier() { return m_notifier; }
  RecordingGlobalKeys& recording_keys() { return m_keys; }

  // Drive the installed handlers as the shell would.
  bool send_command(std::string_view label, std::string_view command, const json::Json& args, core::Reply reply);
  bool send_window_event(std::string_view label, core::WindowEvent event);
  void send_second_instance(std::vector<std::string> args);
  // Runs the tasks posted to the main thread, in order, until none is left.
  void run_posted();

  bool has_window(std::string_view label) override;
  Result<void> show(std::string_view label) override;
  Result<void> hide(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) override;
  Result<bool> is_minimized(std::string_view label) override;
  Result<bool> is_maximized(std::string_view label) override;
  Result<core::Point> outer_position(std::string_view label) override;
  Result<core::Size> outer_size(std::string_view label) override;
  Result<core::Size> inner_size(std::string_view label) override;
  Result<void> set_outer_position(std::string_view label, core::Point position) override;
  Result<void> set_inner_size(std::string_view label, core::Size size) override;
  Result<void> center(std::string_view label) override;
  Result<core::Monitor> current_monitor(std::string_view label) override;
  Result<core::Monitor> primary_monitor() override;
  Result<std::vector<core::Monitor>> monitors() override;
  Result<void> emit(std::string_view event, const json::Json& payload) override;
  Result<void> emit_to(std::string_view label, std::string_view event, const json::Json& payload) override;
  void set_command_handler(core::CommandHandler handler) override;
  void set_window_event_handler(core::WindowEventHandler handler) override;
  void set_second_instance_handler(core::SecondInstanceHandler handler) override;
  core::Tray& tray() override { return m_tray; }
  core::Notifier& notifier() override { return m_notifier; }
  core::GlobalKeys& global_keys() override { return m_keys; }
  void post_to_main(std::function<void()> task) override;
  void request_exit(int code) override;

 private:
  WindowState* find(std::string_view label);                 // with m_mutex held
  Result<core::Monitor> monitor_of(std::string_view label);  // with m_mutex held
  void record(std::string op);                               // with m_mutex held

  mutable std::mutex m_mutex;
  std::map<std::string, WindowState, std::less<>> m_windows;
  std::vector<core::Monitor> m_monitors;
  std::optional<std::size_t> m_primary;
  std::map<std::string, std::optional<core::Monitor>, std::less<>> m_current_monitor;
  bool m_fail_queries = false;
  std::vector<Emitted> m_emitted;
  std::vector<std::string> m_operations;
  std::vector<std::function<void()>> m_posted;
  std::optional<int> m_exit_code;
  core::CommandHandler m_command_handler;
  core::WindowEventHandler m_window_event_handler;
  core::SecondInstanceHandler m_second_instance_handler;
  RecordingTray m_tray;
  RecordingNotifier m_notifier;
  RecordingGlobalKeys m_keys;
};

}  // namespace kelpo::test
