#pragma once
// The application: owns the user's context, the shared state and the task pool, and starts and
// stops them in a fixed order. `run` builds one for the process; tests build one around a
// recording host.
//
// Start order: the context (data folder, registry, credentials, drive letters), the flags, `Auth`
// around the session client, the empty `Workspace`, `hotkey::State`, `updates::Enabled`,
// `updates::Pending` and the updater's settings, the task pool; then, once the windows exist, `start` makes the command
// router the host's command handler. Stop order: `stop` refuses further commands; the destructor
// waits for the running tasks and releases the state in the reverse order.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "account/auth_state.hpp"
#include "account/session.hpp"
#include "base/error.hpp"
#include "core/app.hpp"
#include "core/context.hpp"
#include "core/host.hpp"
#include "core/hotkey.hpp"
#include "core/updates.hpp"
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

  // On the main thread, once the host's windows exist: builds the handle and installs the
  // command router as the host's command handler. Called once.
  void start(Host& host);
  // When the event loop has ended: commands arriving later are not taken. Waits for nothing.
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
  runtime::TaskPool m_tasks;
  std::stop_source m_ending;
  std::optional<App> m_app;
  std::atomic<bool> m_stopped{false};
};

}  // namespace kelpo::core
