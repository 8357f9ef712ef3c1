// Runs against a real gnome-keyring in a private D-Bus session (scripts/keyring-session).

#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "account/token_store.hpp"
#include "core/desktop/autostart.hpp"
#include "core/desktop/shell_actions.hpp"
#include "places/share_root.hpp"
#include "platform/credentials.hpp"
#include "platform/desktop_files.hpp"
#include "support/desktop.hpp"
#include "support/killer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kelpo::platform {
namespace {

TEST(Keyring, StoresReadsReplacesAndDeletes) {
  auto store = make_keyring_store();
  const std::string target = "KelpoTest/" + std::to_string(::getpid());
  EXPECT_EQ(store->read(target).value(), std::nullopt);
  EXPECT_EQ(store->remove(target).value(), false);

  ASSERT_TRUE(store->write(target, "ali", Secret("şifre ✓ 1")).has_value());
  auto read = store->read(target).value();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->user, "ali");
  EXPECT_EQ(read->secret.reveal(), "şifre ✓ 1");

  ASSERT_TRUE(store->write(target, "veli", Secret("")).has_value());  // replaced, not added
  read = store->read(target).value();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->user, "veli");
  EXPECT_EQ(read->secret.reveal(), "");

  EXPECT_EQ(store->remove(target).value(), true);
  EXPECT_EQ(store->read(target).value(), std::nullopt);
}

// A share password the build before stored under the server as it was typed then ("NAS") is the
// server's however it is typed now ("nas"): it is read, replaced by the one spelling when the
// password is stored again, and deleted with the server; another server's stays.
TEST(Keyring, ASharePasswordUnderAnotherLetterCaseIsFoundAndRemoved) {
  auto store = make_keyring_store();
  const std::string server = "nas-" + std::to_string(::getpid());
  const std::string typed_then = "NAS-" + std::to_string(::getpid());
  const std::string other_server = server + "-2";
  ASSERT_TRUE(store->write(typed_then, "ali", Secret("eski şifre")).has_value());
  ASSERT_TRUE(store->write(other_server, "veli", Secret("başka")).has_value());

  const auto read = places::read_network_password(*store, server).value();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->user, "ali");
  EXPECT_EQ(read->password.reveal(), "eski şifre");

  ASSERT_TRUE(places::store_network_password(*store, server, "ali", Secret("yeni şifre")).has_value());
  EXPECT_EQ(store->read(typed_then).value(), std::nullopt);
  EXPECT_EQ(places::read_network_password(*store, typed_then).value()->password.reveal(), "yeni şifre");

  ASSERT_TRUE(store->write("Nas-" + std::to_string(::getpid()), "ali", Secret("eski şifre")).has_value());
  ASSERT_TRUE(places::delete_network_password(*store, server).has_value());
  const std::vector<std::string> targets = store->targets().value();
  for (const std::string& target : targets) EXPECT_NE(places::password_target(target), server) << target;
  EXPECT_EQ(places::read_network_password(*store, typed_then).value(), std::nullopt);
  EXPECT_EQ(store->read(other_server).value()->secret.reveal(), "başka");
  EXPECT_TRUE(store->remove(other_server).value());
}

TEST(Keyring, WithoutASessionBusItFailsAtOnce) {
  auto store = make_keyring_store(std::chrono::seconds(5));
  const auto start = std::chrono::steady_clock::now();
  auto r = store->read("KelpoTest/none");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().text.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A write cut short at any moment leaves the old secret or the new one, never none. Runs in a
// process of its own: the parent never talks to the keyring, whose connection would not
// survive a fork; children write, are killed, and read.
TEST(KeyringKill, AWriteCutShortKeepsTheOldOrTheNewSecret) {
  const std::string target = "KelpoTest/kill-" + std::to_string(::getpid());
  auto write = [&](std::uint64_t i) {
    (void)make_keyring_store()->write(target, "Kelpo Desktop", Secret("token-" + std::to_string(i)));
  };
  auto read = [&] {
    return test::Killer::in_child([&] {
      auto stored = make_keyring_store()->read(target);
      if (!stored) return 2;
      if (!*stored) return 1;
      return (*stored)->secret.reveal().starts_with("token-") && (*stored)->user == "Kelpo Desktop" ? 0 : 4;
    });
  };
  ASSERT_EQ(test::Killer::in_child(
                [&] { return make_keyring_store()->write(target, "Kelpo Desktop", Secret("token-0")) ? 0 : 2; }),
            0);
  // The keyring daemon rewrites its file on every change: a kill right after one lands between
  // the steps of a write far more often than a random delay does.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path keyrings = data_home ? std::filesystem::path(data_home) / "keyrings" : "";
  ASSERT_TRUE(std::filesystem::is_directory(keyrings)) << keyrings;
  test::Killer killer;
  for (int round = 1; round <= 40; ++round) {
    killer.run_and_kill(write, static_cast<std::uint64_t>(round) * 1'000'000, std::chrono::milliseconds(60), keyrings);
    ASSERT_EQ(read(), 0) << "after kill " << round << " (seed " << killer.seed() << ")";
  }
  test::Killer::in_child([&] { return make_keyring_store()->remove(target) ? 0 : 2; });
}

// The uninstaller's call of the real executable, with the real keyring.
TEST(CleanupProgram, RemovesWhatTheApplicationLeft) {
  const char* exe = std::getenv("KELPO_EXE");
  ASSERT_NE(exe, nullptr);
  test::TempDir dir;
  test::ScopedEnv env;
  const auto home = dir.path() / "home";
  env.set("HOME", home.string()).unset("LOCALAPPDATA").unset("XDG_CONFIG_HOME").unset("XDG_DATA_HOME");
  const auto data = home / ".local" / "share" / "KelpoDesktop";
  for (const char* name :
       {"settings.json", "resume.json", "job-folders.json", "tray-hint-shown", "window.json", "diagnostics.log"})
    test::write_text(data / name, std::string(name) == std::string("settings.json") ? "{}" : "x\n");

  // The autostart entry, the file managers' submenu and a drive's label, beside the user's own
  // bookmark.
  const auto desktop = test::desktop_under(home);
  core::apply_autostart(desktop, DataFolder::at(data), std::filesystem::path("/x/kelpodesktop"));
  core::write_explorer_menu(desktop, std::filesystem::path("/x/kelpodesktop"));
  ASSERT_TRUE(test::folder_menu_present(desktop));
  const std::string users_bookmark = "file:///home/u/Belgeler Belgeler\n";
  test::write_text(desktop.bookmarks(), users_bookmark);
  ASSERT_TRUE(
      Bookmarks(desktop.bookmarks())
          .put(home / ".local" / "share" / "kelpo-drives" / "Y", "Kelpo – SO-1", [](std::string_view) { return true; })
          .has_value());
  auto keyring = make_keyring_store();
  ASSERT_TRUE(keyring->write(account::kRefreshTokenTarget, "", Secret("refresh")).has_value());

  for (const char* mode : {"--kelpo-cleanup", "--kelpo-cleanup-delete-files"}) {
    const char* argv[] = {exe, mode, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (std::string(mode) == "--kelpo-cleanup") {
      for (const char* gone : {"settings.json", "resume.json", "job-folders.json", "tray-hint-shown"})
        EXPECT_FALSE(std::filesystem::exists(data / gone)) << gone;
      EXPECT_EQ(test::read_text(data / "window.json"), "x\n");
      EXPECT_EQ(test::read_text(data / "diagnostics.log"), "x\n");  // no log line written
      EXPECT_FALSE(std::filesystem::exists(desktop.autostart() / core::kAutostartEntryName));
      EXPECT_TRUE(test::folder_menu_absent(desktop));
      EXPECT_EQ(test::read_text(desktop.bookmarks()), users_bookmark);
      EXPECT_EQ(keyring->read(account::kRefreshTokenTarget).value(), std::nullopt);
      std::filesystem::create_directories(data / "cache");
      std::filesystem::create_directories(dir.path() / "outside");
      test::write_text(dir.path() / "outside" / "keep.txt", "keep");
      std::filesystem::create_directory_symlink(dir.path() / "outside", data / "cache" / "link");
    } else {
      EXPECT_FALSE(std::filesystem::exists(data));
      EXPECT_EQ(test::read_text(dir.path() / "outside" / "keep.txt"), "keep");
    }
  }
}

}  // namespace
}  // namespace kelpo::platform
