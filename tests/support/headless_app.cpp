#include "support/headless_app.hpp"

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "account/http.hpp"
#include "account/session.hpp"
#include "account/trust_roots.hpp"
#include "core/commands/reply_shapes.hpp"
#include "platform/gvfs_shares.hpp"
#include "support/desktop.hpp"

namespace kelpo::test {

namespace {

// How long a test waits for a command's answer before it calls the command hung.
constexpr std::chrono::seconds kAnswerWait{120};

}  // namespace

void expect_declared_reply(std::string_view command, const json::Json& reply) {
  const auto* shape = core::reply_shape(command);
  if (!shape) return;  // no command: the shell's own failure answers it
  for (const auto& line : shape->mismatches(reply))
    ADD_FAILURE() << command << " replied outside its declared shape (core/commands/reply_shapes.cpp): " << line;
}

HeadlessApp::HeadlessApp(Options options) {
  if (options.root.empty()) m_dir.emplace();
  m_root = options.root.empty() ? m_dir->path() : options.root;
  std::unique_ptr<platform::CredentialStore> credentials;
  if (options.keyring) {
    credentials = platform::make_keyring_store();
  } else {
    auto memory = std::make_unique<MemoryCredentialStore>();
    m_credentials = memory.get();
    credentials = std::move(memory);
  }
  auto browser = std::make_unique<RecordingLauncher>();
  m_browser = browser.get();
  platform::DataFolder data = platform::DataFolder::none();
  m_data_dir = m_root / "local" / "KelpoDesktop";
  if (options.data_folder && options.localappdata) {
    data = platform::DataFolder::at(m_data_dir);
  } else if (options.data_folder) {
    data = platform::DataFolder::from_variables(std::nullopt, (m_root / "home").string());
    m_data_dir = *data.root();
  }
  core::Context context{
      std::move(data),        platform::DesktopFiles::at(desktop_under(m_root / "home")),
      std::move(credentials), platform::make_file_drive_table(m_root / "drives"),
      std::move(browser),     platform::KnownFolders::from_variables((m_root / "home").string(), std::nullopt)};
  if (options.gvfs_shares) {
    context.shares = platform::make_gvfs_shares(*context.drives, {.timeout = *options.gvfs_shares});
  } else {
    auto shares = std::make_unique<FolderShares>(m_root / "shares.json", *context.drives);
    m_folder_shares = shares.get();
    context.shares = std::move(shares);
  }

  account::http::HttpClient::Settings settings;
  std::string base_url = options.service_url;
  if (base_url.empty()) {
    // A client that never reaches a service: tests of commands that talk to the service give
    // the dev service's address.
    base_url = "https://127.0.0.1:9";
    settings.trust_pem = std::string(account::embedded_trust_roots());
  } else {
    settings.trust_pem = options.trust_pem;
  }
  auto http = account::http::HttpClient::create(std::move(settings)).value();
  std::shared_ptr<account::TokenStore> tokens;
  if (options.keyring)
    tokens = std::make_shared<account::CredentialTokenStore>(*context.credentials);
  else
    tokens = std::make_shared<FakeTokenStore>();
  auto client = std::make_shared<account::SessionClient>(base_url, http, tokens, m_clock);
  m_application =
      std::make_unique<core::Application>(std::move(context), std::move(client),
                                          core::ApplicationOptions{.updates = {},
                                                                   .updater = {},
                                                                   .autostart_launch = options.autostart_launch,
                                                                   .clock = &m_clock,
                                                                   .check_order = std::move(options.check_order)});
  m_application->start(m_host);
}

FolderShares& HeadlessApp::shares() {
  if (!m_folder_shares) throw std::logic_error("this application reaches the desktop's network shares");
  return *m_folder_shares;
}

HeadlessApp::~HeadlessApp() {
  m_application->stop();
  m_application.reset();  // waits for running tasks
}

core::Answer HeadlessApp::call(std::string_view command, const json::Json& args, std::string_view label) {
  auto promise = std::make_shared<std::promise<core::Answer>>();
  auto future = promise->get_future();
  {
    // Only the command keeps the reply: one that never answers is answered with the fallback.
    core::Reply reply([promise](core::Answer a) { promise->set_value(std::move(a)); }, "the request was dropped");
    if (!m_host.send_command(label, command, args, reply)) reply.fail("Command " + std::string(command) + " not found");
  }
  // Only a command that never answers is stopped here: no command promises an answer within a
  // time, and one that works on a network share through the desktop's mount can take many seconds
  // on a busy machine.
  if (future.wait_for(kAnswerWait) != std::future_status::ready)
    return std::unexpected("no answer within " + std::to_string(kAnswerWait.count()) + " s");
  auto answer = future.get();
  // Every reply a test sees must have the shape the page's table is checked against.
  if (answer) expect_declared_reply(command, *answer);
  return answer;
}

void HeadlessApp::enable_updates(core::updates::UpdaterConfig config) {
  application().updater_config() = std::move(config);
  app().updates_enabled.on = true;
}

void HeadlessApp::sign_in(std::string email) {
  auto lock = auth().client().lock();
  lock.state().email = std::move(email);
}

void HeadlessApp::select_company(std::string tenant_id, std::string tenant_name) {
  auth().lock()->company = account::Company{std::move(tenant_id), std::move(tenant_name)};
}

json::Json HeadlessApp::local_storage_input() {
  return {{"storage", "tolvu"}, {"networkRoot", ""}, {"networkUser", ""},   {"password", nullptr},
          {"driveLetter", "Y"}, {"hotkey", true},    {"openExplorer", true}};
}

core::Answer HeadlessApp::choose_local_storage() {
  return call("save_storage_settings", {{"input", local_storage_input()}});
}

}  // namespace kelpo::test
