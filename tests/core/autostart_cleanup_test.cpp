/*
 * Checks how the command-line switches are read and what the uninstall clean-up removes and keeps,
 * for a made-up user whose whole state lies in a temp folder. The clean-up tests first put that
 * state in place, partly through the program's own writers, then call uninstall_cleanup and look
 * at the files, the drive table or the credential store. Its flag chooses between keeping the data
 * folder's remaining files and deleting the folder whole.
 */
#include <gtest/gtest.h>

#include "account/token_store.hpp"
#include "core/desktop/autostart.hpp"
#include "core/desktop/shell_actions.hpp"
#include "core/life/cleanup.hpp"
#include "core/life/startup.hpp"
#include "core/settings/settings.hpp"
#include "places/drives.hpp"
#include "platform/drives.hpp"
#include "platform/executable.hpp"
#include "support/desktop.hpp"
#include "support/memory_credentials.hpp"
#include "support/recording_launcher.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::core {
namespace {

using test::write_text;

// A whole user: data folder, desktop folders, drive table and credential store in a temp folder.
class UserFixture : public ::testing::Test {
 protected:
  Context make_context() {
    auto store = std::make_unique<test::MemoryCredentialStore>();
    // The context takes ownership of the store just below, so this plain pointer is taken first;
    // it stays valid as long as the context keeps that store.
    creds = store.get();
    return Context{platform::DataFolder::from_variables(std::nullopt, (dir.path() / "home").string()),
                   platform::DesktopFiles::at(desktop), std::move(store),
                   platform::make_file_drive_table(dir.path() / "drives"), std::make_unique<test::RecordingLauncher>()};
  }
  // The same user without a data folder.
  void forget_data_folder() { context.data = platform::DataFolder::none(); }

  test::TempDir dir;
  platform::DesktopFolders desktop = test::desktop_under(dir.path() / "home");
  // Spelled out by hand and must equal the folder make_context gets from the home path alone: the
  // tests write here, while the clean-up goes through the context.
  std::filesystem::path data = dir.path() / "home" / ".local" / "share" / "KelpoDesktop";
  // Must stay above context: make_context sets it while context is being initialized, and a later
  // declaration would put it back to null.
  test::MemoryCredentialStore* creds = nullptr;
  Context context = make_context();
};

TEST(Switches, MatchWholeArgumentsFromTheSecondOn) {
  const struct {
    std::vector<std::string_view> args;
    // Empty when no clean-up is asked for, otherwise whether files are deleted too. The first of
    // the two switches decides: delete-files before the plain one gives true, the reverse order
    // gives false.
    std::optional<bool> cleanup;
    bool autostart;
  } cases[] = {
      {{"--kelpo-cleanup"}, std::nullopt, false},  // argument 0 is the program
      {{"app", "--kelpo-cleanup"}, false, false},
      {{"app", "--kelpo-cleanup-delete-files"}, true, false},
      {{"app", "x", "--kelpo-cleanup-delete-files", "--kelpo-cleanup"}, true, false},
      {{"app", "--kelpo-cleanup", "--kelpo-cleanup-delete-files"}, false, false},
      {{"app", "--KELPO-CLEANUP"}, std::nullopt, false},
      {{"app", "--kelpo-cleanup=1"}, std::nullopt, false},
      {{"app", "--kelpo-cleanupx"}, std::nullopt, false},
      {{"app", "--kelpo-autostart"}, std::nullopt, true},
      {{"app", "--kelpo-autostart=yes"}, std::nullopt, false},
      {{"--kelpo-autostart"}, std::nullopt, false},
      {{"app", "--kelpo-autostart", "--kelpo-cleanup"}, false, true},
  };
  for (const auto& c : cases) {
    const Switches s = read_switches(c.args);
    EXPECT_EQ(s.cleanup_delete_files, c.cleanup) << c.args.back();
    EXPECT_EQ(s.autostart, c.autostart) << c.args.back();
  }
}

using Cleanup = UserFixture;

TEST_F(Cleanup, UndoesWhatTheApplicationLeftAndKeepsTheRest) {
  // The content is not valid JSON, so these files have to be handled by name, without being
  // parsed.
  for (const char* name : {"resume.json", "tray-hint-shown", "job-folders.json", "window.json", "diagnostics.log",
                           "archive-readonly.json"})
    write_text(data / name, "x");
  Settings s;
  // The blanks and the closing backslash must not hide the server: the credential stored under
  // "Sunucu" is expected to go, and only this setting ties it to the program.
  s.network_root = " \\\\Sunucu\\isler\\ ";
  ASSERT_TRUE(save_settings(data, s).has_value());
  std::filesystem::create_directories(data / "cache" / "t1" / "job");
  std::filesystem::create_directories(dir.path() / "elsewhere");

  auto& drives = *context.drives;
  // Y leads into the data folder and X outside it. Only Y may be removed, so the target decides,
  // not the mere presence of a mapping.
  ASSERT_TRUE(drives.subst('Y', data / "cache" / "t1" / "job"));
  ASSERT_TRUE(drives.subst('X', dir.path() / "elsewhere"));
  ASSERT_TRUE(drives.connect('N', "\\\\srv\\share", dir.path() / "elsewhere"));
  // What the program writes into the desktop's folders, beside the user's own.
  const std::string users_bookmarks = "file:///home/u/Belgeler Belgeler\nsftp://sunucu/ Uzak";
  write_text(desktop.bookmarks(), users_bookmarks);
  for (char letter : {'Y', 'N'}) places::set_drive_label(context.desktop.bookmarks, drives, letter, "Kelpo – 1");
  apply_autostart(desktop, context.data, dir.path() / "opt" / "kelpodesktop");
  write_explorer_menu(desktop, dir.path() / "opt" / "kelpodesktop");
  // Without these two checks the later ones for absence would also pass if nothing had been
  // written.
  ASSERT_TRUE(std::filesystem::exists(desktop.autostart() / kAutostartEntryName));
  ASSERT_TRUE(test::folder_menu_present(desktop));
  write_text(desktop.autostart() / "other.desktop", "[Desktop Entry]\n");
  auto& store = *creds;
  ASSERT_TRUE(store.write("KelpoDesktop/refresh-token", "", Secret("rt")).has_value());
  ASSERT_TRUE(store.write("Sunucu", "ali", Secret("pw")).has_value());
  ASSERT_TRUE(store.write("other-server", "veli", Secret("pw2")).has_value());

  uninstall_cleanup(context, false);

  for (const char* gone : {"resume.json", "settings.json", "tray-hint-shown", "job-folders.json"})
    EXPECT_FALSE(std::filesystem::exists(data / gone)) << gone;
  for (const char* kept : {"window.json", "diagnostics.log", "archive-readonly.json", "cache"})
    EXPECT_TRUE(std::filesystem::exists(data / kept)) << kept;
  EXPECT_EQ(drives.subst_target('Y'), std::nullopt);
  EXPECT_TRUE(drives.subst_target('X').has_value());
  EXPECT_TRUE(drives.connection('N').has_value());
  // Every drive's label goes, also the one of a share left connected; the user's lines stay as
  // they were, the last one still without its line feed.
  EXPECT_EQ(test::read_text(desktop.bookmarks()), users_bookmarks + "\n");
  EXPECT_TRUE(test::folder_menu_absent(desktop));
  EXPECT_FALSE(std::filesystem::exists(desktop.autostart() / kAutostartEntryName));
  EXPECT_TRUE(std::filesystem::exists(desktop.autostart() / "other.desktop"));
  EXPECT_FALSE(store.contains("KelpoDesktop/refresh-token"));
  EXPECT_FALSE(store.contains("Sunucu"));
  EXPECT_TRUE(store.contains("other-server"));

  // The saved settings went with the first run, so this one has to manage without them.
  uninstall_cleanup(context, false);  // a second run changes nothing
  EXPECT_TRUE(std::filesystem::exists(data / "window.json"));
}

TEST_F(Cleanup, DeletingFilesRemovesTheFolderWithoutFollowingLinks) {
  std::filesystem::create_directories(data / "cache" / "t1");
  write_text(data / "cache" / "t1" / "a.txt", "x");
  write_text(dir.path() / "outside" / "precious.txt", "keep me");
  // A deletion that went through this link would take precious.txt with it; only the link itself
  // may go.
  std::filesystem::create_directory_symlink(dir.path() / "outside", data / "cache" / "link");
  creds->fail_all(true);  // a failing credential store stops nothing

  uninstall_cleanup(context, true);

  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_EQ(test::read_text(dir.path() / "outside" / "precious.txt"), "keep me");
}

TEST_F(Cleanup, EmptyDataFolderGoesAndNoFolderChangesNothing) {
  std::filesystem::create_directories(data);
  write_text(data / "settings.json", "{}");
  // Files are to be kept here, yet the folder goes, because settings.json was all it held. In the
  // first clean-up test window.json and others keep it in place.
  uninstall_cleanup(context, false);
  EXPECT_FALSE(std::filesystem::exists(data));

  forget_data_folder();
  // The run above removed the folder, so this creates it anew. Autostart gets the path directly,
  // while the context no longer knows it; the entry therefore exists, and even a deleting clean-up
  // must leave it.
  write_text(data / "settings.json", R"({"autostart":true})");
  apply_autostart(desktop, platform::DataFolder::at(data), dir.path() / "opt" / "kelpodesktop");
  uninstall_cleanup(context, true);
  EXPECT_TRUE(std::filesystem::exists(desktop.autostart() / kAutostartEntryName));
}

}  // namespace
}  // namespace kelpo::core
