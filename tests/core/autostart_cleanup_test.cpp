#include <gtest/gtest.h>

#include "account/token_store.hpp"
#include "core/autostart.hpp"
#include "core/cleanup.hpp"
#include "core/settings.hpp"
#include "core/startup.hpp"
#include "platform/drives.hpp"
#include "platform/executable.hpp"
#include "platform/registry.hpp"
#include "support/memory_credentials.hpp"
#include "support/recording_launcher.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::core {
namespace {

using test::write_text;

// A whole user: data folder, registry file, drive table and credential store in a temp folder.
class UserFixture : public ::testing::Test {
 protected:
  Context make_context() {
    auto store = std::make_unique<test::MemoryCredentialStore>();
    creds = store.get();
    return Context{platform::DataFolder::from_variables(std::nullopt, (dir.path() / "home").string()),
                   std::make_unique<platform::FileRegistry>(dir.path() / "reg.json"), std::move(store),
                   platform::make_file_drive_table(dir.path() / "drives"), std::make_unique<test::RecordingLauncher>()};
  }
  platform::Registry& registry() { return *context.registry; }
  // The same user without a data folder.
  void forget_data_folder() { context.data = platform::DataFolder::none(); }

  test::TempDir dir;
  std::filesystem::path data = dir.path() / "home" / ".local" / "share" / "KelpoDesktop";
  test::MemoryCredentialStore* creds = nullptr;
  Context context = make_context();
};

using Autostart = UserFixture;

TEST_F(Autostart, FollowsTheSetting) {
  const std::string expected = "\"" + platform::executable_path()->string() + "\" --kelpo-autostart";
  apply_autostart(registry(), context.data);  // no settings file: on by default
  EXPECT_EQ(registry().read_value(kRunKey, "KelpoDesktop"), expected);

  Settings s;
  s.autostart = false;
  ASSERT_TRUE(save_settings(data, s).has_value());
  apply_autostart(registry(), context.data);
  EXPECT_EQ(registry().read_value(kRunKey, "KelpoDesktop"), std::nullopt);

  // Something else wrote it meanwhile: removed again at the next start.
  registry().set_value(kRunKey, "KelpoDesktop", "\"/elsewhere\" --kelpo-autostart");
  apply_autostart(registry(), context.data);
  EXPECT_EQ(registry().read_value(kRunKey, "KelpoDesktop"), std::nullopt);

  s.autostart = true;
  ASSERT_TRUE(save_settings(data, s).has_value());
  registry().set_value(kRunKey, "KelpoDesktop", "\"/old/place\" --kelpo-autostart");  // a moved executable
  apply_autostart(registry(), context.data);
  EXPECT_EQ(registry().read_value(kRunKey, "KelpoDesktop"), expected);
}

TEST_F(Autostart, WithoutDataFolderNothingChanges) {
  forget_data_folder();
  registry().set_value(kRunKey, "KelpoDesktop", "kept");
  apply_autostart(registry(), context.data);
  EXPECT_EQ(registry().read_value(kRunKey, "KelpoDesktop"), "kept");
}

TEST(Switches, MatchWholeArgumentsFromTheSecondOn) {
  const struct {
    std::vector<std::string_view> args;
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
  for (const char* name : {"resume.json", "tray-hint-shown", "job-folders.json", "window.json", "diagnostics.log",
                           "archive-readonly.json"})
    write_text(data / name, "x");
  Settings s;
  s.network_root = " \\\\Sunucu\\isler\\ ";
  ASSERT_TRUE(save_settings(data, s).has_value());
  std::filesystem::create_directories(data / "cache" / "t1" / "job");
  std::filesystem::create_directories(dir.path() / "elsewhere");

  auto& drives = *context.drives;
  ASSERT_TRUE(drives.subst('Y', data / "cache" / "t1" / "job"));
  ASSERT_TRUE(drives.subst('X', dir.path() / "elsewhere"));
  ASSERT_TRUE(drives.connect('N', "\\\\srv\\share", dir.path() / "elsewhere"));
  registry().set_value("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\Y\\DefaultLabel",
                       std::nullopt, "Kelpo – 1");
  registry().set_value("Software\\Classes\\Directory\\Background\\shell\\Kelpo\\shell\\open\\command", std::nullopt,
                       "x");
  registry().set_value(kRunKey, "KelpoDesktop", "x");
  registry().set_value(kRunKey, "Other", "kept");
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
  EXPECT_FALSE(registry().key_exists("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\Y"));
  EXPECT_FALSE(registry().key_exists("Software\\Classes\\Directory\\Background\\shell\\Kelpo"));
  EXPECT_TRUE(registry().key_exists("Software\\Classes\\Directory\\Background\\shell"));
  EXPECT_EQ(registry().read_value(kRunKey, "KelpoDesktop"), std::nullopt);
  EXPECT_EQ(registry().read_value(kRunKey, "Other"), "kept");
  EXPECT_FALSE(store.contains("KelpoDesktop/refresh-token"));
  EXPECT_FALSE(store.contains("Sunucu"));
  EXPECT_TRUE(store.contains("other-server"));

  uninstall_cleanup(context, false);  // a second run changes nothing
  EXPECT_TRUE(std::filesystem::exists(data / "window.json"));
}

TEST_F(Cleanup, DeletingFilesRemovesTheFolderWithoutFollowingLinks) {
  std::filesystem::create_directories(data / "cache" / "t1");
  write_text(data / "cache" / "t1" / "a.txt", "x");
  write_text(dir.path() / "outside" / "precious.txt", "keep me");
  std::filesystem::create_directory_symlink(dir.path() / "outside", data / "cache" / "link");
  creds->fail_all(true);  // a failing credential store stops nothing

  uninstall_cleanup(context, true);

  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_EQ(test::read_text(dir.path() / "outside" / "precious.txt"), "keep me");
}

TEST_F(Cleanup, EmptyDataFolderGoesAndNoFolderChangesNothing) {
  std::filesystem::create_directories(data);
  write_text(data / "settings.json", "{}");
  uninstall_cleanup(context, false);
  EXPECT_FALSE(std::filesystem::exists(data));

  forget_data_folder();
  registry().set_value(kRunKey, "KelpoDesktop", "x");
  uninstall_cleanup(context, true);
  EXPECT_EQ(registry().read_value(kRunKey, "KelpoDesktop"), "x");
}

}  // namespace
}  // namespace kelpo::core
