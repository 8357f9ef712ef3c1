#pragma once
// The whole application core around a recording host, in a throw-away user folder: a test
// calls any command by name with JSON arguments, as the page would, and reads the answer, the
// events, the window changes and the notifications. It builds its own context (data folder,
// desktop folders under the home folder, in-memory credentials, drive table under the folder)
// and changes nothing process-wide.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.hpp"
#include "core/life/application.hpp"
#include "core/seam/app.hpp"
#include "core/seam/reply.hpp"
#include "platform/desktop_files.hpp"
#include "platform/drives.hpp"
#include "runtime/fake_clock.hpp"
#include "support/fake_token_store.hpp"
#include "support/folder_shares.hpp"
#include "support/memory_credentials.hpp"
#include "support/recording_host.hpp"
#include "support/recording_launcher.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::test {

class HeadlessApp {
 public:
  struct Options {
    bool data_folder = true;  // false: the data folder cannot be named
    // false: the data folder is named by HOME alone (as on a Linux desktop).
    bool localappdata = true;
    bool autostart_launch = false;
    // The folder of an earlier app, for a second run on the same data; empty: a fresh one.
    std::filesystem::path root = {};
    // The service and the certificates to trust for it; empty: a client that reaches no service.
    std::string service_url = {};
    std::string trust_pem = {};
    // The refresh token in the desktop keyring (under scripts/keyring-session) instead of an
    // in-memory store.
    bool keyring = false;
    // The check of the active job's order; none: the check with the service above.
    core::OrderChecker check_order = {};
    // The desktop's network shares (GVfs in the test's private session bus, for tests against
    // a private SMB server) instead of the stand-in; the time-out of a mount.
    std::optional<std::chrono::milliseconds> gvfs_shares = std::nullopt;
  };

  HeadlessApp() : HeadlessApp(Options{}) {}
  explicit HeadlessApp(Options options);
  ~HeadlessApp();
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  // Sends a command from the page of `label` and waits (up to 10 s) for its answer. A name that
  // is no command is answered as the shell answers it. A reply outside the command's declared
  // shape (core/commands/reply_shapes.hpp) fails the test, as does an event outside its own.
  core::Answer call(std::string_view command, const json::Json& args = json::Json::object(),
                    std::string_view label = "main");

  // The data folder, not created until something writes it.
  std::filesystem::path data_dir() const { return m_data_dir; }
  const std::filesystem::path& root() const { return m_root; }
  // HOME of the user: the Downloads folder is "Downloads" in it unless user-dirs.dirs says
  // otherwise.
  std::filesystem::path home_dir() const { return m_root / "home"; }

  // Marks the session as signed in with this account, without the service.
  void sign_in(std::string email = "ayse@example.com");
  void select_company(std::string tenant_id, std::string tenant_name);
  // Chooses the local cache as the storage place through the settings form's command, as a user
  // does during set-up (the session must be signed in); answers the command's answer.
  core::Answer choose_local_storage();
  // The settings form's input for the local cache with the letter Y and everything on.
  static json::Json local_storage_input();

  RecordingHost& host() { return m_host; }
  core::Application& application() { return *m_application; }
  core::App& app() { return m_application->app(); }
  account::Auth& auth() { return m_application->auth(); }
  workspace::Workspace& workspace() { return m_application->workspace(); }
  const platform::DataFolder& data() const { return m_application->context().data; }
  // The user's desktop folders (below home_dir()) and the bookmarks file in them.
  const platform::DesktopFiles& desktop() { return m_application->context().desktop; }
  platform::DriveTable& drives() { return *m_application->context().drives; }
  // The network shares' stand-in: tests add shares, require passwords and make connections fail.
  // Not with `gvfs_shares`.
  FolderShares& shares();
  platform::NetworkShares& network_shares() { return *m_application->context().shares; }
  // The in-memory credential store (not in keyring mode).
  MemoryCredentialStore& credentials() { return *m_credentials; }
  // The browser: the addresses the application opened.
  RecordingLauncher& browser() { return *m_browser; }
  runtime::FakeClock& clock() { return m_clock; }
  // Switches updates on with these settings (off, with empty settings, until then).
  void enable_updates(core::updates::UpdaterConfig config);

 private:
  std::optional<TempDir> m_dir;
  std::filesystem::path m_root;
  std::filesystem::path m_data_dir;
  runtime::FakeClock m_clock;
  RecordingHost m_host;
  MemoryCredentialStore* m_credentials = nullptr;
  RecordingLauncher* m_browser = nullptr;
  FolderShares* m_folder_shares = nullptr;
  std::unique_ptr<core::Application> m_application;
};

// Fails the running test, naming each place, when `reply` departs from the declared reply of
// `command` (core/commands/reply_shapes.hpp). HeadlessApp::call does this for every answer.
void expect_declared_reply(std::string_view command, const json::Json& reply);

}  // namespace kelpo::test
