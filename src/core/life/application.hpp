#pragma once
// The application: owns the user's context, the shared state and the task pool, and starts and
// stops them in a fixed order. `run` builds one for the process; tests build one around a
// recording host.
//
// Start order: the context (data folder, desktop files, credentials, drive letters), the flags, `Auth`
// around the session client, the empty `Workspace`, `hotkey::State`, `updates::Enabled`,
// `updates::Pending` and the updater's settings, the task pool; then, once the windows exist,
// `start` makes the command router the host's command handler and installs the window-event
// and second-launch handlers, and `setup` runs the setup hook (autostart entry, tray icon and its
// refresh task, main window geometry, a file-manager action given on the command line, the
// background tasks). Stop order: `stop` refuses further commands and runs the exit handler; the
// destructor ends the background tasks, waits for running tasks and releases the state in the
// reverse order.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

#include "account/auth_state.hpp"
#include "account/session.hpp"
#include "base/error.hpp"
#include "core/desktop/hotkey.hpp"
#include "core/desktop/shell_actions.hpp"
#include "core/desktop/window_geometry.hpp"
#include "core/panel/order_check.hpp"
#include "core/seam/app.hpp"
#include "core/seam/context.hpp"
#include "core/seam/host.hpp"
#include "core/updates/updates.hpp"
#include "runtime/clock.hpp"
#include "runtime/tasks.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {

struct ApplicationOptions {
  updates::Enabled updates;
  // Where the updater looks for releases and what it checks them against.
  updates::UpdaterConfig updater;
  // Started by the autostart value (`--kelpo-autostart`).
  bool autostart_launch = false;
  // The real clock when none.
  runtime::Clock* clock = nullptr;
  // The check of the active job's order that the panel and the start-up check task run; without
  // one, the check with the order service.
  OrderChecker check_order = {};
};

class Application {
 public:
  // `client` must keep its refresh token in `context.credentials`.
  Application(Context context, std::shared_ptr<account::SessionClient> client, ApplicationOptions options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The product's: the session client of this build on the context's credential store. Fails
  // with kSecureConnectionFailed when its HTTP client cannot be built.
  static Result<std::unique_ptr<Application>> create(Context context, ApplicationOptions options);

  // On the main thread, once the host's windows exist: builds the handle, installs the command
  // router as the host's command handler, the window-event handler and the handler of a later
  // launch's arguments. Called once.
  void start(Host& host);
  // The setup hook, on the main thread after start, with the program's arguments (without the
  // program's name). A failure ends the start-up.
  Result<void> setup(std::span<const std::string> args);
  // When the event loop has ended: commands arriving later are not taken, and the exit handler
  // runs (once). Waits for nothing.
  void stop();

  // The handle; only after start.
  App& app() { return *m_app; }

  const Context& context() const { return m_context; }
  Flags& flags() { return m_flags; }
  account::Auth& auth() { return m_auth; }
  workspace::Workspace& workspace() { return m_workspace; }
  updates::Pending& pending() { return m_pending; }
  // Fixed for the run; tests change it before they call the update commands.
  updates::UpdaterConfig& updater_config() { return m_updater_config; }
  runtime::TaskPool& tasks() { return m_tasks; }

 private:
  Context m_context;
  Flags m_flags;
  std::mutex m_settings_write;
  account::Auth m_auth;
  workspace::Workspace m_workspace;
  hotkey::State m_hotkey;
  updates::Enabled m_updates;
  updates::Pending m_pending;
  updates::UpdaterConfig m_updater_config;
  runtime::Clock& m_clock;
  PendingShellAction m_shell_action;
  GeometrySaves m_geometry;
  runtime::TaskPool m_tasks;
  std::stop_source m_ending;
  std::optional<App> m_app;
  std::atomic<bool> m_stopped{false};
  OrderChecker m_check_order;
  // The setup hook's long-lived tasks; each runs until it is asked to stop.
  std::jthread m_update_check;
  std::jthread m_startup_check;
};

}  // namespace kelpo::core
