#include "support/headless_app.hpp"

#include <future>

#include "account/http.hpp"
#include "account/session.hpp"
#include "account/trust_roots.hpp"
#include "core/router.hpp"
#include "platform/drives.hpp"
#include "platform/registry.hpp"

namespace kelpo::test {

HeadlessApp::HeadlessApp() {
  m_env.set("LOCALAPPDATA", (m_dir.path() / "local").string())
      .set("HOME", (m_dir.path() / "home").string())
      .set("XDG_CONFIG_HOME", (m_dir.path() / "config").string())
      .set("XDG_DATA_HOME", (m_dir.path() / "data").string());
  m_old_registry = platform::set_user_registry(std::make_unique<platform::FileRegistry>(m_dir.path() / "hkcu.json"));
  m_old_drives = platform::set_drive_table(platform::make_file_drive_table(m_dir.path() / "drives"));

  // A client that never reaches a service: tests of commands that talk to the service use
  // the dev service instead.
  account::http::HttpClient::Settings settings;
  settings.trust_pem = std::string(account::embedded_trust_roots());
  auto http = account::http::HttpClient::create(std::move(settings)).value();
  m_tokens = std::make_shared<FakeTokenStore>();
  auto client = std::make_shared<account::SessionClient>("https://127.0.0.1:9", http, m_tokens, m_clock);
  m_auth = std::make_unique<account::Auth>(client);
  m_app.reset(new core::App{m_host, *m_auth, m_workspace, m_hotkey, {}, m_pending, m_updater, m_tasks, m_clock});
  m_host.set_command_handler(
      [this](std::string_view, std::string_view command, const json::Json& args, core::Reply reply) {
        return core::dispatch_command(*m_app, command, args, reply);
      });
}

HeadlessApp::~HeadlessApp() {
  m_tasks.wait_idle();
  platform::set_user_registry(std::move(m_old_registry));
  platform::set_drive_table(std::move(m_old_drives));
}

core::Answer HeadlessApp::call(std::string_view command, const json::Json& args, std::string_view label) {
  auto promise = std::make_shared<std::promise<core::Answer>>();
  auto future = promise->get_future();
  {
    // Only the command keeps the reply: one that never answers is answered with the fallback.
    core::Reply reply([promise](core::Answer a) { promise->set_value(std::move(a)); }, "the request was dropped");
    if (!m_host.send_command(label, command, args, reply)) reply.fail("Command " + std::string(command) + " not found");
  }
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return std::unexpected(std::string("no answer within 10 s"));
  return future.get();
}

void HeadlessApp::enable_updates(core::updates::UpdaterConfig config) {
  m_updater = std::move(config);
  m_app->updates_enabled.on = true;
}

void HeadlessApp::sign_in(std::string email) {
  auto lock = m_auth->client().lock();
  lock.state().email = std::move(email);
}

void HeadlessApp::select_company(std::string tenant_id, std::string tenant_name) {
  m_auth->lock()->company = workspace::Company{std::move(tenant_id), std::move(tenant_name)};
}

}  // namespace kelpo::test
