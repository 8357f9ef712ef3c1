#include "core/application.hpp"

#include "core/router.hpp"

namespace kelpo::core {

Application::Application(Context context, std::shared_ptr<account::SessionClient> client, ApplicationOptions options)
    : m_context(std::move(context)),
      m_auth(std::move(client)),
      m_updates(options.updates),
      m_updater_config(std::move(options.updater)),
      m_clock(options.clock ? *options.clock : runtime::real_clock()) {
  m_flags.autostart_launch.store(options.autostart_launch);
}

Application::~Application() {
  stop();
  // The long-running tasks and the hotkey thread first: they start short tasks of their own.
  // Then the tasks still running, which refer to the state below; they end before it goes.
  m_ending.request_stop();
  m_hotkey.stop();
  m_tasks.wait_idle();
}

Result<std::unique_ptr<Application>> Application::create(Context context, ApplicationOptions options) {
  auto client = TRY(account::build_session_client(*context.credentials));
  return std::make_unique<Application>(std::move(context), std::move(client), options);
}

void Application::start(Host& host) {
  m_app.emplace(App{host, m_context.data, *m_context.registry, *m_context.credentials, *m_context.drives, m_flags,
                    m_settings_write, m_auth, m_workspace, m_hotkey, m_updates, m_pending, m_updater_config, m_tasks,
                    m_clock, *m_context.browser, m_ending.get_token(), m_shell_action});
  host.set_command_handler([this](std::string_view, std::string_view command, const json::Json& args, Reply reply) {
    if (m_stopped.load()) return false;
    return dispatch_command(*m_app, command, args, std::move(reply));
  });
}

void Application::stop() { m_stopped.store(true); }

}  // namespace kelpo::core
