/*
 * Calls the application's small commands by name on a headless app and compares the answers,
 * largely as compact JSON text, with the state arranged beforehand. That state has two sides: the
 * files in the app's data folder, and the sign-in, company and job held in memory. Several tests
 * change one of them and repeat the same call, so they also show that the answer follows the
 * current state. The test of the set-up stages climbs from login to ready, each step building on
 * what the step before left.
 */
#include <gtest/gtest.h>

#include "core/commands/small_commands.hpp"
#include "core/desktop/autostart.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/setup_state.hpp"
#include "support/headless_app.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {
namespace {

using json::Json;
using test::HeadlessApp;
namespace fs = std::filesystem;

// A failed call turns into text as well, so a comparison shows its error instead of reading an
// answer that is not there.
std::string compact(const Answer& a) { return a ? json::dump_compact(*a) : "failure: " + a.error(); }

void write_settings(HeadlessApp& app, const std::string& text) {
  test::write_text(app.data_dir() / "settings.json", text);
}

TEST(SmallCommands, SectionsFollowTheStorageMode) {
  HeadlessApp app;
  const std::string all =
      R"([{"id":"jobs","label":"İşler"},{"id":"customers","label":"Müşteriler"},{"id":"sync","label":"Eşitleme"},)"
      R"({"id":"settings","label":"Ayarlar"},{"id":"account","label":"Hesap"},{"id":"about","label":"Hakkında"}])";
  // The unknown member is ignored, so the request still succeeds.
  EXPECT_EQ(compact(app.call("shell_sections", Json{{"extra", 1}})), all);
  write_settings(app, R"({"storage":"network"})");
  EXPECT_EQ(
      compact(app.call("shell_sections")),
      R"([{"id":"jobs","label":"İşler"},{"id":"customers","label":"Müşteriler"},)"
      R"({"id":"settings","label":"Ayarlar"},{"id":"account","label":"Hesap"},{"id":"about","label":"Hakkında"}])");
  // An id that is hidden, empty or in the wrong case falls back to the first section. sync is a
  // real id, but network mode hides it.
  for (const char* requested : {"sync", "", "Jobs"})
    EXPECT_EQ(compact(app.call("shell_resolve", Json{{"requested", requested}})), R"({"id":"jobs","label":"İşler"})");
  EXPECT_EQ(compact(app.call("shell_resolve", Json{{"requested", "about"}})), R"({"id":"about","label":"Hakkında"})");
  write_settings(app, R"({"storage":"Network"})");  // unusable file: the defaults
  EXPECT_EQ(compact(app.call("shell_sections")), all);
}

TEST(SmallCommands, OpenSectionShowsMainAndNamesAVisibleSection) {
  HeadlessApp app;
  write_settings(app, R"({"storage":"network"})");
  // The two calls produce one event each, in this order: settings from the command, then jobs,
  // because the hidden sync is resolved like an unknown id.
  ASSERT_TRUE(app.call("open_settings").has_value());
  open_section(app.app(), "sync");  // not visible in network mode
  const auto events = app.host().emitted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].label, std::optional<std::string>("main"));
  EXPECT_EQ(events[0].event, "open-section");
  EXPECT_EQ(events[0].payload, "settings");
  EXPECT_EQ(events[1].payload, "jobs");
  const auto main = app.host().window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  ASSERT_TRUE(app.call("panel_hide").has_value());
  EXPECT_FALSE(app.host().window("panel")->visible);
}

// While the autostart flag is set, startup_needs_main succeeds but neither shows main nor sets
// main_window_shown; once the flag is clear the same call does both.
TEST(SmallCommands, StartupNeedsMainUnlessAutostarted) {
  HeadlessApp app({.autostart_launch = true});
  Flags& flags = app.application().flags();
  ASSERT_TRUE(app.call("startup_needs_main").has_value());
  EXPECT_FALSE(app.host().window("main")->visible);
  EXPECT_FALSE(flags.main_window_shown);
  flags.autostart_launch = false;  // as the tray refresh task clears it
  ASSERT_TRUE(app.call("startup_needs_main").has_value());
  EXPECT_TRUE(app.host().window("main")->visible);
  EXPECT_TRUE(flags.main_window_shown);

  // A count, not a flag: two cancels leave 2, so repeated requests stay distinguishable.
  EXPECT_EQ(flags.quit_cancel_count.load(), 0u);
  app.call("cancel_quit");
  app.call("cancel_quit");
  EXPECT_EQ(flags.quit_cancel_count.load(), 2u);

  HeadlessApp normal;  // not started by the autostart value: the flag is clear from the start
  EXPECT_FALSE(normal.application().flags().autostart_launch);
  ASSERT_TRUE(normal.call("startup_needs_main").has_value());
  EXPECT_TRUE(normal.host().window("main")->visible);
}

TEST(SmallCommands, AutostartIsWhatTheDesktopWillStart) {
  HeadlessApp app;
  // This entry file decides what get_autostart reports; the stored setting is a separate record,
  // read below through load_settings.
  const fs::path entry = app.home_dir() / ".config" / "autostart" / "com.kelpo.desktop.desktop";
  // Nothing written yet (the setup hook writes it at a start): the desktop starts nothing.
  EXPECT_EQ(compact(app.call("get_autostart")), "false");
  ASSERT_TRUE(app.call("set_autostart", Json{{"enabled", true}}).has_value());
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_EQ(compact(app.call("get_autostart")), "true");
  ASSERT_TRUE(app.call("set_autostart", Json{{"enabled", false}}).has_value());
  EXPECT_EQ(compact(app.call("get_autostart")), "false");
  EXPECT_EQ(load_settings(app.data_dir()).autostart, false);
  EXPECT_FALSE(fs::exists(entry));
  ASSERT_TRUE(app.call("set_autostart", Json{{"enabled", true}}).has_value());
  EXPECT_EQ(compact(app.call("get_autostart")), "true");

  // Switched off in the desktop's own settings: off, and left as the user left it.
  const std::string off = test::read_text(entry) + "X-GNOME-Autostart-enabled=false\n";
  test::write_text(entry, off);
  EXPECT_EQ(compact(app.call("get_autostart")), "false");
  // The call succeeds without rewriting the entry, so turning autostart on here does not override
  // the choice made on the desktop.
  ASSERT_TRUE(app.call("set_autostart", Json{{"enabled", true}}).has_value());
  EXPECT_EQ(test::read_text(entry), off);

  EXPECT_FALSE(app.call("set_autostart", Json{{"enabled", nullptr}}).has_value());
  EXPECT_EQ(load_settings(app.data_dir()).autostart, true);  // untouched

  // Without a data folder set_autostart fails, while get_autostart still answers with false.
  HeadlessApp no_folder({.data_folder = false});
  EXPECT_EQ(no_folder.call("set_autostart", Json{{"enabled", false}}).error(), "Ayar konumu bulunamadı.");
  EXPECT_EQ(compact(no_folder.call("get_autostart")), "false");
  EXPECT_FALSE(fs::exists(no_folder.home_dir() / ".config" / "autostart"));
}

TEST(SmallCommands, PendingUpdate) {
  HeadlessApp app;
  EXPECT_EQ(compact(app.call("pending_update")), "null");
  // The last two members of the release are left out of the answer, and missing notes become null
  // rather than being dropped.
  app.app().pending.set(updates::Release{"1.4.0", std::nullopt, "https://x/p", "sig"});
  EXPECT_EQ(compact(app.call("pending_update")), R"({"version":"1.4.0","notes":null})");
  app.app().pending.set(updates::Release{"1.5.0", "Düzeltmeler", "", ""});
  EXPECT_EQ(compact(app.call("pending_update")), R"({"version":"1.5.0","notes":"Düzeltmeler"})");
}

// The resume record is written before the first call, so `remembered` is null at first because no
// company is selected, not for want of a record. Once t1 is selected it appears, even without a
// sign-in.
TEST(SetupState, ReplyForEveryStage) {
  HeadlessApp app;
  workspace::write_resume(app.data(),
                          {workspace::Company{"t1", "Kelpo"},
                           workspace::ResumeJob{"0f8fad5b-d9cb-469f-a165-70867728950e", "SO-7", "Ağaç"}, "Y"});
  const std::string remembered =
      R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","orderNumber":"SO-7","customerName":"Ağaç"})";

  EXPECT_EQ(compact(app.call("setup_state")),
            R"({"stage":"login","company":null,"job":null,"unavailable":null,"remembered":null,"shareProblem":null})");
  app.select_company("t1", "Kelpo");  // a company without a sign-in is still reported
  EXPECT_EQ(
      compact(app.call("setup_state")),
      R"({"stage":"login","company":{"tenantId":"t1","tenantName":"Kelpo"},"job":null,"unavailable":null,"remembered":)" +
          remembered + R"(,"shareProblem":null})");
  // Takes the company away again, so that signing in leads to the company stage and not past it.
  app.auth().lock()->company.reset();
  app.sign_in();
  EXPECT_EQ(
      compact(app.call("setup_state")),
      R"({"stage":"company","company":null,"job":null,"unavailable":null,"remembered":null,"shareProblem":null})");
  app.select_company("t1", "Kelpo");
  EXPECT_EQ(
      compact(app.call("setup_state")),
      R"({"stage":"storage","company":{"tenantId":"t1","tenantName":"Kelpo"},"job":null,"unavailable":null,"remembered":)" +
          remembered + R"(,"shareProblem":null})");
  test::write_text(app.data_dir() / "settings.json", R"({"networkRoot":"  "})");  // blanks count as chosen
  EXPECT_EQ(
      compact(app.call("setup_state")),
      R"({"stage":"job","company":{"tenantId":"t1","tenantName":"Kelpo"},"job":null,"unavailable":null,"remembered":)" +
          remembered + R"(,"shareProblem":null})");

  // A dropped job without an active one: still "job", the notice as `unavailable`.
  workspace::set_dropped_job_notice(app.workspace(), "Bu sipariş iptal edilmiş.");
  // The record loses its job here, which is why `remembered` is null from this point on.
  workspace::write_resume(app.data(), {workspace::Company{"t1", "Kelpo"}, std::nullopt, std::nullopt});
  EXPECT_EQ(
      compact(app.call("setup_state")),
      R"({"stage":"job","company":{"tenantId":"t1","tenantName":"Kelpo"},"job":null,"unavailable":"Bu sipariş iptal edilmiş.","remembered":null,"shareProblem":null})");

  // An active job turns the stage to ready. `remembered` can serve as the expected job text
  // because the id, order number and customer name set here are the same as in the first record.
  auto job = std::make_unique<workspace::JobRuntime>();
  job->job_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  job->order_number = "SO-7";
  job->order_info.customer_name = "Ağaç";
  *app.workspace().active.lock() = std::move(job);
  EXPECT_EQ(compact(app.call("setup_state")),
            R"({"stage":"ready","company":{"tenantId":"t1","tenantName":"Kelpo"},"job":)" + remembered +
                R"(,"unavailable":"Bu sipariş iptal edilmiş.","remembered":null,"shareProblem":null})");
}

// Storage counts as chosen when storageChosen is true or the mode is network. In the last row the
// unusable mode discards the whole file, so its networkRoot does not count either, though a
// networkRoot in a usable file does.
TEST(SetupState, CompletenessAndStorageRules) {
  HeadlessApp app;
  app.sign_in();
  app.select_company("t1", "Kelpo");
  const struct {
    const char* settings;
    bool chosen;
  } cases[] = {{"", false},
               {R"({"storageChosen":null})", false},
               {R"({"storageChosen":false})", false},
               {R"({"storageChosen":true})", true},
               {R"({"storage":"network"})", true},
               {R"({"networkRoot":"x","storage":"Tolvu"})", false}};  // unusable file: defaults
  for (const auto& c : cases) {
    // Each row starts without the file; the empty text writes none, so that row tests a missing
    // file and not an empty one.
    std::filesystem::remove(app.data_dir() / "settings.json");
    if (*c.settings) test::write_text(app.data_dir() / "settings.json", c.settings);
    EXPECT_EQ(read_setup_state(app.data(), app.auth(), app.workspace()).storage_chosen, c.chosen) << c.settings;
  }
  test::write_text(app.data_dir() / "settings.json", R"({"storageChosen":true})");
  EXPECT_FALSE(read_setup_state(app.data(), app.auth(), app.workspace()).complete());  // no job yet
  // The notice of a dropped job stands in for an active one: complete() turns true although the
  // stage reported by setup_state would still be job.
  workspace::set_dropped_job_notice(app.workspace(), "x");
  EXPECT_TRUE(read_setup_state(app.data(), app.auth(), app.workspace()).complete());
  // Without a data folder there are no settings to read, so storage counts as not chosen and
  // set-up stops at that stage.
  HeadlessApp no_folder({.data_folder = false});
  no_folder.sign_in();
  no_folder.select_company("t1", "Kelpo");
  EXPECT_FALSE(read_setup_state(no_folder.data(), no_folder.auth(), no_folder.workspace()).storage_chosen);
  EXPECT_EQ(json::dump_compact(setup_state_view(no_folder.data(), no_folder.auth(), no_folder.workspace())["stage"]),
            R"("storage")");
}

}  // namespace
}  // namespace kelpo::core
