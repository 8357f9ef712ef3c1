/*
 * Calls the drive commands of a whole application and checks each reply against what it left
 * behind: the letter's link, the drive table, the resume record and the desktop's bookmarks and
 * submenu. A mount needs the full set-up and an active job, then checks the letter, gives up the
 * letter held before and takes the new one. Giving the drive back clears only its entry in the
 * resume record. Labels and the submenu are checked after a cycle of the tray refresher, so the
 * tests run one before looking at them.
 */
#include "core/seam/app.hpp"

#include <gtest/gtest.h>

#include "core/desktop/autostart.hpp"
#include "core/desktop/tray.hpp"
#include "core/settings/settings.hpp"
#include "platform/drives.hpp"
#include "support/desktop.hpp"
#include "support/headless_app.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::HeadlessApp;

constexpr std::string_view kSteps = "Önce giriş ve aktif iş adımlarını tamamlayın.";

// Signed in, a company, a storage place and an active job whose folder is in the cache.
struct ReadyApp {
  HeadlessApp app;
  // Built from app, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  fs::path folder = app.data_dir() / "cache" / "t1" / "Müşteriler" / "Acme" / "2024" / "SO-12";

  ReadyApp() {
    app.sign_in();
    app.select_company("t1", "Kelpo Yapı");
    // An EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    EXPECT_TRUE(app.choose_local_storage().has_value());
    fs::create_directories(folder);
    auto job = std::make_unique<workspace::JobRuntime>();
    job->tenant_id = "t1";
    job->job_id = "j1";
    job->order_number = "SO-12";
    job->folder = folder;
    job->shared = sync::make_sync_shared();
    *app.workspace().active.lock() = std::move(job);
  }
};

TEST(DriveCommands, NeedEveryStepAndAnActiveJob) {
  HeadlessApp app;
  EXPECT_EQ(app.call("mount_drive", {{"letter", "Y"}, {"orderNumber", "1"}}).error(), kSteps);
  EXPECT_EQ(app.call("unmount_drive").error(), kSteps);

  // A dropped-job notice completes the set-up but is no active job.
  app.sign_in();
  app.select_company("t1", "Kelpo Yapı");
  ASSERT_TRUE(app.choose_local_storage().has_value());
  app.workspace().set_dropped_notice("Sipariş iptal edildi.");
  EXPECT_EQ(app.call("mount_drive", {{"letter", "Y"}, {"orderNumber", "1"}}).error(), kSteps);
  EXPECT_EQ(app.call("unmount_drive").error(), kSteps);
}

TEST(DriveCommands, LettersAreCheckedBeforeAnythingChanges) {
  ReadyApp ready;
  // "C" and "c:" have a valid form and are still refused. Blanks are not trimmed, though colons
  // after the letter are: the next test mounts "y::" as Y.
  for (const char* bad : {"C", "c:", "", ":", "YZ", " Y", "Y :", "1"})
    EXPECT_EQ(ready.app.call("mount_drive", {{"letter", bad}, {"orderNumber", "SO-12"}}).error(),
              "Geçerli bir sürücü harfi girin (ör. Y).")
        << bad;
  // The count covers the whole table, so a letter taken by mistake shows up whichever it is.
  EXPECT_EQ(ready.app.drives().used_letters().count(), 1u);
}

TEST(DriveCommands, MountAndUnmount) {
  ReadyApp ready;
  auto& app = ready.app;
  const auto resume = app.data_dir() / "resume.json";
  // The record starts with another letter, so reading "Y" after the mount proves that it was
  // rewritten, and the job and company can be checked for having survived.
  workspace::write_resume(app.data(),
                          {workspace::Company{"t1", "Kelpo Yapı"}, workspace::ResumeJob{"j1", "SO-12", "Acme"}, "X"});

  auto r = app.call("mount_drive", {{"letter", "y::"}, {"orderNumber", "SO-12"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(json::dump_compact(*r),
            R"({"mounted":true,"letter":"Y","suggestion":null,"message":"Y: sürücüsü bağlandı."})");
  auto& table = app.drives();
  // Both sides are resolved because the letter is a link and its path differs from the folder's.
  EXPECT_EQ(fs::canonical(table.letter_path('Y')), fs::canonical(ready.folder));
  EXPECT_EQ(workspace::read_resume(app.data()).drive, "Y");

  // A letter of somebody else's: not mounted, with a free letter to try.
  ASSERT_TRUE(table.subst('Q', app.root()));
  // A letter in use is an ordinary reply with mounted false, not an error, so the caller has to
  // look at the member.
  r = app.call("mount_drive", {{"letter", "q"}, {"orderNumber", "SO-12"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(
      json::dump_compact(*r),
      R"({"mounted":false,"letter":null,"suggestion":"Z","message":"Q: sürücüsü kullanımda. Z: harfini deneyebilirsiniz."})");
  EXPECT_FALSE(table.subst_target('Y').has_value());  // the earlier letter went first

  // The failed try left no letter mounted; this gives the unmount below something to take away.
  ASSERT_TRUE(app.call("mount_drive", {{"letter", "Y"}, {"orderNumber", "SO-12"}}).has_value());
  r = app.call("unmount_drive");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(table.subst_target('Y').has_value());
  // The link itself is looked at: a plain exists() follows it and would also answer false for a
  // link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(table.letter_path('Y'))));
  const auto record = workspace::read_resume(app.data());
  EXPECT_EQ(record.drive, std::nullopt);
  EXPECT_EQ(record.job->id, "j1");
  EXPECT_EQ(record.company->tenant_id, "t1");

  // With no drive mounted and no record on disk the command still succeeds, and writes a record
  // whose members are all null.
  fs::remove(resume);
  ASSERT_TRUE(app.call("unmount_drive").has_value());
  EXPECT_EQ(test::read_text(resume), R"({"company":null,"job":null,"drive":null})");
}

TEST(DriveCommands, SignOutWithCleanUpTakesTheDrivesLabelAndTheSubmenuOffTheDesktop) {
  ReadyApp ready;
  auto& app = ready.app;
  const auto& desktop = *app.desktop().folders;
  // The user's own bookmark, its last line without a line feed.
  const std::string users = "file:///home/u/Belgeler Belgeler";
  test::write_text(*app.desktop().bookmarks.file(), users);
  ASSERT_TRUE(app.call("mount_drive", {{"letter", "Y"}, {"orderNumber", "SO-12"}}).has_value());
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  ASSERT_EQ(test::bookmark_name(*app.desktop().bookmarks.file(), app.drives().letter_path('Y')), "Kelpo \u2013 SO-12");
  ASSERT_TRUE(test::folder_menu_present(desktop));
  ASSERT_TRUE(app.call("set_autostart", {{"enabled", true}}).has_value());
  ASSERT_TRUE(fs::exists(desktop.autostart() / kAutostartEntryName));

  auto out = app.call("sign_out", {{"deleteFiles", true}});
  ASSERT_TRUE(out.has_value()) << out.error();
  // The desktop is looked at after one more cycle, so the checks cover what sign-out and the
  // refresher leave together.
  refresher.cycle();

  EXPECT_FALSE(fs::exists(fs::symlink_status(app.drives().letter_path('Y'))));
  // The line feed put after the user's last line, so that the drive's bookmark could follow on its
  // own line, stays when that bookmark is removed.
  EXPECT_EQ(test::read_text(*app.desktop().bookmarks.file()), users + "\n");
  EXPECT_TRUE(test::folder_menu_absent(desktop));
  EXPECT_FALSE(fs::exists(app.data_dir() / "cache"));
  // The box is the user's choice for this computer, kept like the rest of the settings: the
  // next session still starts the program, signed out.
  EXPECT_TRUE(fs::exists(desktop.autostart() / kAutostartEntryName));
}

}  // namespace
}  // namespace kelpo::core
