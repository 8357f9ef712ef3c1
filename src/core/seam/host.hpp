#pragma once
// What the application core needs of the desktop shell: the two windows ("main" and "panel"),
// events to their pages, page commands, notifications, the tray and the main thread. The GTK
// host implements it; tests use a recording host.
//
// Every operation may be called from any thread; window and tray operations are carried out
// on the main thread, and a caller on another thread waits for them. Positions and sizes are
// physical pixels.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/seam/reply.hpp"

namespace kelpo::core {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Monitor {
  Rect bounds;
  Rect work_area;  // without the panels and docks at its edges
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

enum class WindowEvent { moved, resized, close_requested };

// Called on the main thread for every event of either window. For a close request, returning
// true keeps the window open; the result of other events is ignored.
using WindowEventHandler = std::function<bool(std::string_view label, WindowEvent event)>;

// Called on the main thread for every command that a page sends, except the shell's own.
// Returns false when the name is no command of the handler's (the request is then answered
// with "Command {} not found"); otherwise the handler answers through the reply, at once or
// later from any thread.
using CommandHandler =
    std::function<bool(std::string_view label, std::string_view command, const json::Json& args, Reply reply)>;

// Called on the main thread with the whole argument list of a later launch.
using SecondInstanceHandler = std::function<void(std::vector<std::string> args)>;

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
struct MenuSeparator {
  friend bool operator==(const MenuSeparator&, const MenuSeparator&) = default;
};
using MenuEntry = std::variant<MenuItem, MenuSeparator>;

// RGBA pixels, rows from the top, four bytes per pixel.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const Image&, const Image&) = default;
};

// What the desktop's tray reports of the icon itself, besides the menu it opens on a right
// click: a left click (activate), a middle click (secondary) and the wheel.
enum class TrayIconEvent { activate, secondary_activate, scroll };

// The tray icon. Without a tray host nothing shows and nothing fails.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual Result<void> set_menu(std::vector<MenuEntry> entries) = 0;
  // The same picture at several sizes: the desktop's tray draws the one that suits it.
  virtual Result<void> set_icon(const std::vector<Image>& sizes) = 0;
  virtual Result<void> set_tooltip(std::string text) = 0;
  virtual Result<void> set_visible(bool visible) = 0;
  // Runs on the main thread with the chosen item's id.
  virtual void set_menu_handler(std::function<void(std::string_view id)> handler) = 0;
  // Runs on the main thread for each click or wheel turn on the icon.
  virtual void set_icon_handler(std::function<void(TrayIconEvent event)> handler) = 0;
  // The application's own pictures that the tray's pictures are drawn on, at the sizes trays
  // draw (16 to 48 pixels, 32 among them).
  virtual std::vector<Image> base_pictures() const = 0;
  // Whether the desktop runs a tray that shows the icon now; one may come or go at any time.
  virtual bool has_host() const = 0;
};

// The key combination Ctrl+Alt+Y held for this program on the whole desktop, until released.
class KeyGrab {
 public:
  virtual ~KeyGrab() = default;
  // Waits on the calling thread and calls `on_press` there once per press of the combination (a
  // key held down counts once), until stop() is called or the desktop connection ends; the
  // combination is released when it returns.
  virtual void wait_for_presses(const std::function<void()>& on_press) = 0;
  // From any thread: ends wait_for_presses, or makes it return at once when it has not begun.
  virtual void stop() = 0;
};

class GlobalKeys {
 public:
  virtual ~GlobalKeys() = default;
  // Grabs Ctrl+Alt+Y for the calling thread, which then waits for it. Fails when another program
  // holds the combination or the desktop offers no global keys.
  virtual Result<std::shared_ptr<KeyGrab>> grab_ctrl_alt_y() = 0;
};

// Desktop notifications. Showing one never blocks the caller and a failure is dropped.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string title, std::string body) = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // Windows by label; an unknown label is a failure of the operation.
  virtual bool has_window(std::string_view label) = 0;
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> hide(std::string_view label) = 0;
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> focus(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  virtual Result<bool> is_minimized(std::string_view label) = 0;
  virtual Result<bool> is_maximized(std::string_view label) = 0;
  // Outer: with the frame; inner: the client area.
  virtual Result<Point> outer_position(std::string_view label) = 0;
  virtual Result<Size> outer_size(std::string_view label) = 0;
  virtual Result<Size> inner_size(std::string_view label) = 0;
  virtual Result<void> set_outer_position(std::string_view label, Point position) = 0;
  virtual Result<void> set_inner_size(std::string_view label, Size size) = 0;
  // Centres the window on its monitor's work area.
  virtual Result<void> center(std::string_view label) = 0;

  // Monitors: the one sharing the largest area with the window (the nearest when it lies on
  // none; also while the window is hidden), the primary one, and all in the system's order.
  virtual Result<Monitor> current_monitor(std::string_view label) = 0;
  virtual Result<Monitor> primary_monitor() = 0;
  virtual Result<std::vector<Monitor>> monitors() = 0;

  // Events to the pages: to every window, or to the window of one label. The payload reaches
  // the page's listeners as a JSON value.
  virtual Result<void> emit(std::string_view event, const json::Json& payload) = 0;
  virtual Result<void> emit_to(std::string_view label, std::string_view event, const json::Json& payload) = 0;

  // Installed once, before the event loop runs.
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_second_instance_handler(SecondInstanceHandler handler) = 0;

  virtual Tray& tray() = 0;
  virtual Notifier& notifier() = 0;
  virtual GlobalKeys& global_keys() = 0;

  // Runs a task on the main thread later; dropped once the event loop has ended.
  virtual void post_to_main(std::function<void()> task) = 0;
  // Ends the event loop; the process then exits with the code.
  virtual void request_exit(int code) = 0;
};

}  // namespace kelpo::core
