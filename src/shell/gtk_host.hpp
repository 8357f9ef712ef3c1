#pragma once
// The desktop shell on GTK and WebKitGTK: the windows "main" and "panel" with their web views,
// the page served from memory under kelpo://localhost/, the command bridge and events, the tray
// and notifications.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/seam/host.hpp"
#include "shell/bridge_routing.hpp"
#include "shell/config.hpp"
#include "shell/main_thread.hpp"
#include "shell/notifier.hpp"
#include "shell/subscriptions.hpp"
#include "shell/tray.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace kelpo::shell {

struct HostOptions {
  // The pages' console messages on standard output (test builds).
  bool console_to_stdout = false;
  // The web views may be driven by a WebDriver session (the `--automation` switch); otherwise
  // nothing of automation is allowed.
  bool automation = false;
};

class GtkHost final : public core::Host, private BridgeWindows {
 public:
  // On the main thread, after GTK is initialised: creates both windows hidden. The first window's
  // page loads at once; the others' when they are shown, or a moment after the first page has
  // loaded (they share its web process and would hold up its first painting). The context must
  // outlive the host.
  static Result<std::unique_ptr<GtkHost>> create(const ShellContext& context, HostOptions options);
  ~GtkHost() override;
  // On the main thread once the event loop has ended: the windows, their views and the tray icon
  // go, and from then on whatever another thread asks of the host fails at once (the main loop
  // has ended). The object itself stays valid until it is destroyed.
  void close();

  // The event loop; returns the exit code that ended it.
  int run();

  // A later launch's arguments, on the main thread.
  void hand_over(std::vector<std::string> args);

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
  core::Tray& tray() override;
  core::Notifier& notifier() override;
  core::GlobalKeys& global_keys() override;
  void post_to_main(std::function<void()> task) override;
  void request_exit(int code) override;

  struct Window;  // one window with its web view

 private:
  GtkHost(const ShellContext& context, HostOptions options, std::string key);
  Result<void> create_window(const WindowDefinition& definition);
  Window* find(std::string_view label);
  template <class T, class F>
  Result<T> with_window(std::string_view label, F f);

  // Main thread.
  bool hide_window(std::string_view label) override;
  void deliver_event(std::string_view label, std::string_view event, const json::Json& payload) override;
  void deliver(Window& window, std::string_view event, const json::Json& payload);
  void make_view(Window& window);
  void load_page(Window& window);
  void load_waiting_pages();
  void leading_page_loaded();
  void window_closed(Window& window);
  static void disconnect(Window& window);
  bool window_event(Window& window, core::WindowEvent event);
  // The view a new WebDriver browsing context gets: each window's own, in the configuration's
  // order; none once every window has one.
  WebKitWebView* view_for_automation();

  friend struct GtkHostCallbacks;

  const ShellContext& m_context;
  HostOptions m_options;
  std::string m_key;
  std::string m_html_policy;
  MainThread m_main;
  WebKitWebContext* m_web_context = nullptr;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
  // The first window created: its page loads first, and every other view shares its web process.
  std::string m_leading;
  // The windows whose views a WebDriver session has been handed.
  std::vector<std::string> m_automated;
  bool m_others_may_load = false;
  unsigned m_waiting_pages_timer = 0;
  Subscriptions m_subscriptions;
  // Where the pages' calls go; on the main thread.
  BridgeRouting m_routing{m_context, m_subscriptions, *this};
  core::WindowEventHandler m_window_event_handler;
  core::SecondInstanceHandler m_second_instance_handler;
  std::unique_ptr<StatusNotifierTray> m_tray;
  std::unique_ptr<DesktopNotifier> m_notifier;
  std::unique_ptr<core::GlobalKeys> m_global_keys;
  int m_exit_code = 0;
  bool m_running = false;
  bool m_closing = false;
  bool m_closed = false;
};

}  // namespace kelpo::shell
