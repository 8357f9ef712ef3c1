/*
 * Imitates the desktop in memory for tests: windows, monitors, tray icon, notifications and a
 * global key, held as plain state that tests can set and read. Calls from the program change that
 * state or append to records, while the test drives the other direction by invoking the handlers
 * the program registered. Each class guards its state with its own mutex, and readers get copies;
 * handlers are copied under the lock and run after it is released, so they may call back in. Work
 * posted to the main thread waits until the test calls run_posted.
 */
#include "support/recording_host.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/commands/reply_shapes.hpp"

namespace kelpo::test {

namespace {

constexpr std::string_view kNoWindow = "no such window";
constexpr std::string_view kQueryFailed = "query failed";
constexpr std::string_view kTrayFailed = "tray refused";

std::string point_text(core::Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
std::string size_text(core::Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Every event the program sends must be one the page's table knows, sent to the window the table
// names, with the payload the table declares: the page is typed by that table.
void check_event(std::string_view label, std::string_view event, const json::Json& payload) {
  const auto events = core::event_shapes();
  const auto it = std::ranges::find_if(events, [&](const core::EventShape& e) { return e.name == event; });
  if (it == events.end()) {
    // ADD_FAILURE fails the test without stopping it, so the caller still goes on to record the
    // event.
    ADD_FAILURE() << "event " << event << " is not in the declared events (core/commands/reply_shapes.cpp)";
    return;
  }
  // A broadcast comes in with an empty label, so it passes only for an event declared with an
  // empty window name.
  if (it->window != label)
    ADD_FAILURE() << "event " << event << " sent to \"" << label << "\", declared for \"" << it->window << "\"";
  for (const auto& line : it->payload.mismatches(payload))
    ADD_FAILURE() << "event " << event << " payload departs from its declared shape: " << line;
}

// The right and bottom edges are outside: with x 0 and width 1920, 1919 is in and 1920 belongs to
// a neighbour on the right. The sums are 64-bit because x plus width can exceed 32 bits.
bool contains(const core::Rect& r, core::Point p) {
  return std::int64_t{r.x} <= p.x && p.x < std::int64_t{r.x} + r.width && std::int64_t{r.y} <= p.y &&
         p.y < std::int64_t{r.y} + r.height;
}

}  // namespace

void RecordingNotifier::notify(std::string title, std::string body) {
  std::lock_guard lock(m_mutex);
  m_shown.push_back({std::move(title), std::move(body)});
}

std::vector<RecordingNotifier::Shown> RecordingNotifier::shown() const {
  std::lock_guard lock(m_mutex);
  return m_shown;
}

Result<void> RecordingTray::set_menu(std::vector<core::MenuEntry> entries) {
  std::lock_guard lock(m_mutex);
  // A refusal comes before any change, so the old menu stays and the update count covers accepted
  // menus only.
  if (m_fail) return fail(std::string(kTrayFailed));
  m_menu = std::move(entries);
  ++m_menu_updates;
  return {};
}

Result<void> RecordingTray::set_icon(const std::vector<core::Image>& sizes) {
  std::lock_guard lock(m_mutex);
  if (m_fail) return fail(std::string(kTrayFailed));
  m_icons = sizes;
  return {};
}

Result<void> RecordingTray::set_tooltip(std::string text) {
  std::lock_guard lock(m_mutex);
  if (m_fail) return fail(std::string(kTrayFailed));
  m_tooltip = std::move(text);
  return {};
}

Result<void> RecordingTray::set_visible(bool visible) {
  std::lock_guard lock(m_mutex);
  if (m_fail) return fail(std::string(kTrayFailed));
  m_visible = visible;
  return {};
}

void RecordingTray::set_menu_handler(std::function<void(std::string_view id)> handler) {
  std::lock_guard lock(m_mutex);
  m_menu_handler = std::move(handler);
}

void RecordingTray::set_icon_handler(std::function<void(core::TrayIconEvent event)> handler) {
  std::lock_guard lock(m_mutex);
  m_icon_handler = std::move(handler);
}

bool RecordingTray::click(core::TrayIconEvent event) {
  std::function<void(core::TrayIconEvent)> handler;
  {
    std::lock_guard lock(m_mutex);
    // std::mutex is not recursive: a handler called under the lock would deadlock as soon as it
    // used the tray.
    handler = m_icon_handler;
  }
  if (!handler) return false;
  handler(event);
  return true;
}

std::vector<core::MenuEntry> RecordingTray::menu() const {
  std::lock_guard lock(m_mutex);
  return m_menu;
}

std::optional<core::Image> RecordingTray::icon() const {
  std::lock_guard lock(m_mutex);
  // Picks the 32-pixel-wide picture out of the last accepted set, or nothing when that size is
  // absent.
  for (const core::Image& image : m_icons)
    if (image.width == 32) return image;
  return std::nullopt;
}

std::vector<core::Image> RecordingTray::icons() const {
  std::lock_guard lock(m_mutex);
  return m_icons;
}

std::string RecordingTray::tooltip() const {
  std::lock_guard lock(m_mutex);
  return m_tooltip;
}

bool RecordingTray::visible() const {
  std::lock_guard lock(m_mutex);
  return m_visible;
}

int RecordingTray::menu_updates() const {
  std::lock_guard lock(m_mutex);
  return m_menu_updates;
}

bool RecordingTray::choose(std::string_view id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_menu_handler;
  }
  if (!handler) return false;
  handler(id);
  return true;
}

void RecordingTray::fail_operations(bool fail) {
  std::lock_guard lock(m_mutex);
  // Stays in force until switched off, and covers the four setters that return a Result; handlers
  // can still be registered.
  m_fail = fail;
}

RecordingHost::RecordingHost() {
  WindowState main;
  main.inner = {1100, 720};
  WindowState panel;
  panel.inner = {470, 690};
  m_windows["main"] = main;
  m_windows["panel"] = panel;
  // The work area is 40 shorter than the monitor, so centring in it differs from centring on the
  // whole screen.
  m_monitors = {core::Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  m_primary = 0;
}

void RecordingHost::set_window(std::string_view label, WindowState state) {
  std::lock_guard lock(m_mutex);
  m_windows[std::string(label)] = state;
}

void RecordingHost::remove_window(std::string_view label) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_windows.find(label); it != m_windows.end()) m_windows.erase(it);
}

void RecordingHost::set_monitors(std::vector<core::Monitor> monitors, std::optional<std::size_t> primary) {
  std::lock_guard lock(m_mutex);
  m_monitors = std::move(monitors);
  m_primary = primary;
}

void RecordingHost::set_current_monitor(std::string_view label, std::optional<core::Monitor> monitor) {
  std::lock_guard lock(m_mutex);
  // The entry overrides the window's position in monitor_of; a stored nullopt makes the lookup
  // fail, which differs from having no entry.
  m_current_monitor[std::string(label)] = monitor;
}

void RecordingHost::fail_queries(bool fail) {
  std::lock_guard lock(m_mutex);
  // Breaks reads of window state and monitors, and center, which needs a monitor; has_window,
  // window and the other changes still work.
  m_fail_queries = fail;
}

std::optional<RecordingHost::WindowState> RecordingHost::window(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  return it->second;
}

std::vector<RecordingHost::Emitted> RecordingHost::emitted() const {
  std::lock_guard lock(m_mutex);
  return m_emitted;
}

std::vector<std::string> RecordingHost::operations() const {
  std::lock_guard lock(m_mutex);
  return m_operations;
}

void RecordingHost::clear_records() {
  std::lock_guard lock(m_mutex);
  // Windows, queued tasks and the exit code are kept, so a test can clear the records of its setup
  // and go on.
  m_emitted.clear();
  m_operations.clear();
}

std::optional<int> RecordingHost::exit_code() const {
  std::lock_guard lock(m_mutex);
  return m_exit_code;
}

bool RecordingHost::send_command(std::string_view label, std::string_view command, const json::Json& args,
                                 core::Reply reply) {
  core::CommandHandler handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_command_handler;
  }
  // Without a handler the reply is left uncalled and false comes back; otherwise the answer is the
  // handler's own.
  return handler && handler(label, command, args, std::move(reply));
}

bool RecordingHost::send_window_event(std::string_view label, core::WindowEvent event) {
  core::WindowEventHandler handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_window_event_handler;
  }
  return handler && handler(label, event);
}

void RecordingHost::send_second_instance(std::vector<std::string> args) {
  core::SecondInstanceHandler handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_second_instance_handler;
  }
  if (handler) handler(std::move(args));
}

// Tasks may post more tasks, so batches are taken until one is empty: if A posts B, the rounds are
// A, then B, then none. Swapping the queue out lets the tasks run unlocked, as post_to_main takes
// the same mutex. A task that posts itself again each time keeps this from returning.
void RecordingHost::run_posted() {
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(m_mutex);
      batch.swap(m_posted);
    }
    if (batch.empty()) return;
    for (auto& task : batch) task();
  }
}

// The caller holds m_mutex, and the pointer is good only while it does, since remove_window may
// erase the entry.
RecordingHost::WindowState* RecordingHost::find(std::string_view label) {
  const auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : &it->second;
}

// Also called with the lock held. Window changes that succeed are recorded, queries are not.
void RecordingHost::record(std::string op) { m_operations.push_back(std::move(op)); }

bool RecordingHost::has_window(std::string_view label) {
  std::lock_guard lock(m_mutex);
  return find(label) != nullptr;
}

Result<void> RecordingHost::show(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  w->visible = true;
  record("show " + std::string(label));
  return {};
}

Result<void> RecordingHost::hide(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  w->visible = false;
  w->focused = false;
  record("hide " + std::string(label));
  return {};
}

Result<void> RecordingHost::unminimize(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  w->minimized = false;
  record("unminimize " + std::string(label));
  return {};
}

Result<void> RecordingHost::focus(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  for (auto& [l, other] : m_windows) other.focused = false;
  w->focused = true;
  record("focus " + std::string(label));
  return {};
}

Result<bool> RecordingHost::is_visible(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  // The missing window is reported ahead of the injected failure, so a wrong label shows up even
  // while queries fail.
  if (!w) return fail(std::string(kNoWindow));
  if (m_fail_queries) return fail(std::string(kQueryFailed));
  return w->visible;
}

Result<bool> RecordingHost::is_minimized(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  if (m_fail_queries) return fail(std::string(kQueryFailed));
  return w->minimized;
}

Result<bool> RecordingHost::is_maximized(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  if (m_fail_queries) return fail(std::string(kQueryFailed));
  return w->maximized;
}

Result<core::Point> RecordingHost::outer_position(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  if (m_fail_queries) return fail(std::string(kQueryFailed));
  return w->position;
}

Result<core::Size> RecordingHost::outer_size(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  if (m_fail_queries) return fail(std::string(kQueryFailed));
  return core::Size{w->inner.width + w->frame.width, w->inner.height + w->frame.height};
}

Result<core::Size> RecordingHost::inner_size(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  if (m_fail_queries) return fail(std::string(kQueryFailed));
  return w->inner;
}

Result<void> RecordingHost::set_outer_position(std::string_view label, core::Point position) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  w->position = position;
  record("move " + std::string(label) + " " + point_text(position));
  return {};
}

Result<void> RecordingHost::set_inner_size(std::string_view label, core::Size size) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  w->inner = size;
  record("resize " + std::string(label) + " " + size_text(size));
  return {};
}

// Expects the lock to be held by the caller, as center and current_monitor do. The order decides
// the answer: injected failure, then the test's own entry, then the window's position, then the
// primary monitor.
Result<core::Monitor> RecordingHost::monitor_of(std::string_view label) {
  if (m_fail_queries) return fail(std::string(kQueryFailed));
  if (const auto it = m_current_monitor.find(label); it != m_current_monitor.end()) {
    if (!it->second) return fail(std::string(kQueryFailed));
    return *it->second;
  }
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  // Only the top-left corner counts, and the first match wins: a window at x 1919 is on a monitor
  // 1920 wide starting at 0, even if nearly all of it lies beyond.
  for (const core::Monitor& m : m_monitors)
    if (contains(m.bounds, w->position)) return m;
  if (m_primary && *m_primary < m_monitors.size()) return m_monitors[*m_primary];
  return fail(std::string(kQueryFailed));
}

Result<void> RecordingHost::center(std::string_view label) {
  std::lock_guard lock(m_mutex);
  WindowState* w = find(label);
  if (!w) return fail(std::string(kNoWindow));
  // This calls monitor_of and not current_monitor, which would lock the mutex a second time. On
  // failure the window is neither moved nor recorded.
  const core::Monitor m = TRY(monitor_of(label));
  const core::Size outer{w->inner.width + w->frame.width, w->inner.height + w->frame.height};
  // With the starting state and no frame, main lands at (1920 - 1100) / 2 = 410 and (1040 - 720) /
  // 2 = 160. A window wider than the work area gets a negative offset, so a width of 2000 gives
  // -40.
  w->position = {static_cast<std::int32_t>(m.work_area.x + (std::int64_t{m.work_area.width} - outer.width) / 2),
                 static_cast<std::int32_t>(m.work_area.y + (std::int64_t{m.work_area.height} - outer.height) / 2)};
  record("center " + std::string(label));
  return {};
}

Result<core::Monitor> RecordingHost::current_monitor(std::string_view label) {
  std::lock_guard lock(m_mutex);
  // Checked first because monitor_of would answer from a set_current_monitor entry even for a
  // removed window.
  if (!find(label)) return fail(std::string(kNoWindow));
  return monitor_of(label);
}

Result<core::Monitor> RecordingHost::primary_monitor() {
  std::lock_guard lock(m_mutex);
  if (m_fail_queries || !m_primary || *m_primary >= m_monitors.size()) return fail(std::string(kQueryFailed));
  return m_monitors[*m_primary];
}

Result<std::vector<core::Monitor>> RecordingHost::monitors() {
  std::lock_guard lock(m_mutex);
  if (m_fail_queries) return fail(std::string(kQueryFailed));
  return m_monitors;
}

Result<void> RecordingHost::emit(std::string_view event, const json::Json& payload) {
  check_event("", event, payload);
  std::lock_guard lock(m_mutex);
  m_emitted.push_back({std::nullopt, std::string(event), payload});
  return {};
}

Result<void> RecordingHost::emit_to(std::string_view label, std::string_view event, const json::Json& payload) {
  check_event(label, event, payload);
  std::lock_guard lock(m_mutex);
  // The declaration check has already run, so an undeclared event fails the test even if its
  // window is gone; only events for an existing window are recorded.
  if (!find(label)) return fail(std::string(kNoWindow));
  m_emitted.push_back({std::string(label), std::string(event), payload});
  return {};
}

void RecordingHost::set_command_handler(core::CommandHandler handler) {
  std::lock_guard lock(m_mutex);
  m_command_handler = std::move(handler);
}

void RecordingHost::set_window_event_handler(core::WindowEventHandler handler) {
  std::lock_guard lock(m_mutex);
  m_window_event_handler = std::move(handler);
}

void RecordingHost::set_second_instance_handler(core::SecondInstanceHandler handler) {
  std::lock_guard lock(m_mutex);
  m_second_instance_handler = std::move(handler);
}

void RecordingHost::post_to_main(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  m_posted.push_back(std::move(task));
}

void RecordingHost::request_exit(int code) {
  std::lock_guard lock(m_mutex);
  m_exit_code = code;
}

}  // namespace kelpo::test

namespace kelpo::test {

// Joins two threads: one sits in wait_for_presses, the other calls press and waits for the
// callback to finish. A single condition variable carries wake-ups in both directions, so
// notify_all is needed: notify_one might wake the wrong side.
class RecordingGlobalKeys::Grab final : public core::KeyGrab {
 public:
  void wait_for_presses(const std::function<void()>& on_press) override {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_cv.wait(lock, [&] { return m_stopped || m_presses > 0; });
      if (m_stopped) return;
      --m_presses;
      // Unlocked so that stop can be called meanwhile, even by the callback itself. The press
      // counts as handled only after the callback returns.
      lock.unlock();
      on_press();
      lock.lock();
      ++m_handled;
      m_cv.notify_all();
    }
  }
  void stop() override {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_cv.notify_all();
  }
  // Returns once the press has been handled (or the grab has ended).
  void press() {
    std::unique_lock lock(m_mutex);
    ++m_presses;
    const int target = m_handled + m_presses;
    m_cv.notify_all();
    // Without the stop test a press would wait forever on a grab whose loop has ended.
    m_cv.wait(lock, [&] { return m_stopped || m_handled >= target; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_presses = 0;
  int m_handled = 0;
  bool m_stopped = false;
};

Result<std::shared_ptr<core::KeyGrab>> RecordingGlobalKeys::grab_ctrl_alt_y() {
  std::lock_guard lock(m_mutex);
  if (m_held_elsewhere) return fail("global keys", "another client holds Ctrl+Alt+Y");
  auto grab = std::make_shared<Grab>();
  // Held weakly: the caller owns the grab, and dropping it ends it for press and grabbed. A newer
  // grab takes the place of the older one.
  m_current = grab;
  ++m_grabs;
  return std::shared_ptr<core::KeyGrab>(grab);
}

void RecordingGlobalKeys::hold_elsewhere(bool held) {
  std::lock_guard lock(m_mutex);
  m_held_elsewhere = held;
}

bool RecordingGlobalKeys::press() {
  std::shared_ptr<Grab> grab;
  {
    std::lock_guard lock(m_mutex);
    // The shared pointer keeps the grab alive through the press, which can block; the outer lock
    // is free by then.
    grab = m_current.lock();
  }
  if (!grab) return false;
  grab->press();
  return true;
}

int RecordingGlobalKeys::grabs() const {
  std::lock_guard lock(m_mutex);
  return m_grabs;
}

bool RecordingGlobalKeys::grabbed() const {
  std::lock_guard lock(m_mutex);
  return !m_current.expired();
}

core::Image RecordingTray::base_picture(std::uint32_t side) {
  core::Image image{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4)};
  // Gives a repeatable pattern that differs by size, wrapping at 256: for side 16 the bytes start
  // 16, 23, 30, and byte 35 is 261 - 256 = 5.
  for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<std::uint8_t>(i * 7 + side);
  return image;
}

std::vector<core::Image> RecordingTray::base_pictures() const {
  std::vector<core::Image> out;
  for (const std::uint32_t side : kBaseSizes) out.push_back(base_picture(side));
  return out;
}

bool RecordingTray::has_host() const {
  std::lock_guard lock(m_mutex);
  return m_has_host;
}

void RecordingTray::set_host(bool present) {
  std::lock_guard lock(m_mutex);
  // Only the flag changes: no handler is called, and the setters work the same either way.
  m_has_host = present;
}

}  // namespace kelpo::test
