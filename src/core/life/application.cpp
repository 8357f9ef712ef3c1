/*
 * Builds the run's shared state, connects a host's callbacks to it and takes it all down again.
 * The handlers and the setup steps work through one App handle made from the members, so start
 * must come before setup. An atomic flag marks the end of the run: once it is set, commands and
 * later launches are turned away.
 */
#include "core/life/application.hpp"

#include "core/commands/router.hpp"
#include "core/desktop/autostart.hpp"
#include "core/desktop/shell_actions.hpp"
#include "core/desktop/tray.hpp"
#include "core/desktop/window_geometry.hpp"
#include "core/life/exit_handler.hpp"
#include "core/panel/startup_check.hpp"
#include "platform/executable.hpp"
#include "platform/gvfs_shares.hpp"

namespace kelpo::core {

// The default order checker keeps a reference to the data folder it is given, so it gets the
// member's; the parameter context has been moved from by then and ends with the constructor.
Application::Application(Context context, std::shared_ptr<account::SessionClient> client, ApplicationOptions options)
    : m_context(std::move(context)),
      m_auth(std::move(client)),
      m_updates(options.updates),
      m_updater_config(std::move(options.updater)),
      m_clock(options.clock ? *options.clock : runtime::real_clock()),
      m_check_order(options.check_order ? std::move(options.check_order) : service_order_checker(m_context.data)) {
  m_flags.autostart_launch.store(options.autostart_launch);
  // start dereferences shares for the handle, so an empty one must be filled by then.
  if (!m_context.shares) m_context.shares = platform::make_gvfs_shares(*m_context.drives);
}

Application::~Application() {
  stop();
  // The background tasks and the hotkey thread first: they start short tasks of their own.
  // Then the tasks still running, which refer to the state below; they end before it goes.
  m_update_check = {};
  // Assigning an empty jthread asks the old thread to stop and joins it, so past this line neither
  // background task can add to the pool.
  m_startup_check = {};
  // The handle carries this source's token; asking before wait_idle lets tasks that watch it end
  // early.
  m_ending.request_stop();
  m_hotkey.stop();
  m_tasks.wait_idle();
}

// The client is built before the context is moved away. When that fails, TRY returns the error and
// no Application exists.
Result<std::unique_ptr<Application>> Application::create(Context context, ApplicationOptions options) {
  auto client = TRY(account::build_session_client(*context.credentials));
  return std::make_unique<Application>(std::move(context), std::move(client), options);
}

void Application::start(Host& host) {
  m_app.emplace(
      App{{m_context.data, m_context.desktop, *m_context.credentials, *m_context.drives, *m_context.shares, m_clock},
          host,
          m_flags,
          m_settings_write,
          m_auth,
          m_workspace,
          m_hotkey,
          m_updates,
          m_pending,
          m_updater_config,
          m_tasks,
          *m_context.browser,
          m_geometry,
          m_ending.get_token(),
          m_shell_action,
          m_check_order,
          m_context.known_folders,
          m_context.computer_name,
          m_context.host_name});
  // The handlers dereference m_app, so they are installed only once the handle is filled. After
  // stop, a command gets false and its reply is left uncalled.
  host.set_command_handler([this](std::string_view, std::string_view command, const json::Json& args, Reply reply) {
    if (m_stopped.load()) return false;
    return dispatch_command(*m_app, command, args, std::move(reply));
  });
  host.set_window_event_handler(
      [this](std::string_view label, WindowEvent event) { return on_window_event(*m_app, label, event); });
  host.set_second_instance_handler([this](std::vector<std::string> args) {
    if (m_stopped.load()) return;
    on_second_instance(*m_app, args);
  });
}

Result<void> Application::setup(std::span<const std::string> args) {
  App& app = *m_app;
  apply_autostart(app.desktop.folders, app.data, platform::executable_path());
  // The tray icon stays hidden until a user is signed in. Without a tray host this succeeds.
  TRY(create_tray_icon(app));
  start_tray_refresh_task(app);
  restore_window_geometry(app);
  run_start_action(app, args);
  // Started last: when the tray icon fails, setup has already returned and neither thread exists.
  m_update_check = updates::start_update_check_task(app);
  m_startup_check = start_startup_check_task(app, m_check_order);
  return {};
}

// exchange gives the old value, so of an explicit stop and the destructor's call only the first
// goes on. Without a start there is no handle, and the exit handler is left out.
void Application::stop() {
  if (m_stopped.exchange(true)) return;
  if (m_app) run_exit_handler(*m_app);
}

}  // namespace kelpo::core
