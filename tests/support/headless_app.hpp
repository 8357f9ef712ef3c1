#pragma once
// The whole application core around a recording host, in a throw-away user folder: a test
// calls any command by name with JSON arguments, as the page would, and reads the answer, the
// events, the window changes and the notifications.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "account/auth_state.hpp"
#include "core/app.hpp"
#include "core/reply.hpp"
#include "platform/drives.hpp"
#include "platform/registry.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/tasks.hpp"
#include "support/fake_token_store.hpp"
#include "support/memory_credentials.hpp"
#include "support/recording_host.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::test {

class HeadlessApp {
 public:
  HeadlessApp();
  ~HeadlessApp();
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  // Sends a command from the page of `label` and waits (up to 10 s) for its answer. A name that
  // is no command is answered as the shell answers it.
  core::Answer call(std::string_view command, const json::Json& args = json::Json::object(),
                    std::string_view label = "main");

  // The data folder (LOCALAPPDATA/KelpoDesktop), not created until something writes it.
  std::filesystem::path data_dir() const { return m_dir.path() / "local" / "KelpoDesktop"; }
  const std::filesystem::path& root() const { return m_dir.path(); }

  // Marks the session as signed in with this account, without the service.
  void sign_in(std::string email = "ayse@example.com");
  void select_company(std::string tenant_id, std::string tenant_name);

  RecordingHost& host() { return m_host; }
  core::App& app() { return *m_app; }
  account::Auth& auth() { return *m_auth; }
  workspace::Workspace& workspace() { return m_workspace; }
  runtime::FakeClock& clock() { return m_clock; }
  // Switches updates on with these settings (off, with empty settings, until then).
  void enable_updates(core::updates::UpdaterConfig config);
  MemoryCredentialStore& credentials() { return m_credentials.store(); }
  ScopedEnv& env() { return m_env; }

 private:
  TempDir m_dir;
  ScopedEnv m_env;
  ScopedMemoryCredentials m_credentials;
  std::unique_ptr<platform::Registry> m_old_registry;
  std::unique_ptr<platform::DriveTable> m_old_drives;
  runtime::FakeClock m_clock;
  RecordingHost m_host;
  std::shared_ptr<FakeTokenStore> m_tokens;
  std::unique_ptr<account::Auth> m_auth;
  workspace::Workspace m_workspace;
  core::hotkey::State m_hotkey;
  core::updates::Pending m_pending;
  core::updates::UpdaterConfig m_updater;
  runtime::TaskPool m_tasks;
  std::unique_ptr<core::App> m_app;
};

}  // namespace kelpo::test
