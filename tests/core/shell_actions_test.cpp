// "--kelpo-action=" on the command line, and the actions carried out on a first or later launch
// (the file managers' submenu that starts them: desktop_entries_test.cpp).

#include <gtest/gtest.h>

#include <condition_variable>

#include "core/desktop/shell_actions.hpp"
#include "core/settings/settings.hpp"
#include "runtime/background_task.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace kelpo {
namespace {

using core::ShellAction;

// Arguments without the prefix are skipped, but the first one carrying it ends the search even
// when its value is unknown: nope followed by open-drive gives nullopt, not open_drive. The value
// must match exactly, so a trailing space or Toggle-Pause gives nullopt too.
TEST(ShellActionArguments, TheFirstPrefixedArgumentAloneDecides) {
  struct Case {
    std::vector<std::string> args;
    std::optional<ShellAction> action;
  };
  const std::vector<Case> cases{
      {{}, std::nullopt},
      {{"/opt/kelpo"}, std::nullopt},
      {{"/opt/kelpo", "--kelpo-action=open-drive"}, ShellAction::open_drive},
      {{"/opt/kelpo", "--kelpo-action=select-job"}, ShellAction::select_job},
      {{"/opt/kelpo", "--kelpo-action=toggle-pause"}, ShellAction::toggle_pause},
      {{"/opt/kelpo", "--kelpo-action=move-downloads"}, ShellAction::move_downloads},
      {{"/opt/kelpo", "--kelpo-autostart", "--kelpo-action=select-job"}, ShellAction::select_job},
      {{"/opt/kelpo", "--kelpo-action=toggle-pause "}, std::nullopt},
      {{"/opt/kelpo", "--kelpo-action=Toggle-Pause"}, std::nullopt},
      {{"/opt/kelpo", "--kelpo-action="}, std::nullopt},
      {{"/opt/kelpo", "--kelpo-action=nope", "--kelpo-action=open-drive"}, std::nullopt},
      {{"/opt/kelpo", "x--kelpo-action=open-drive"}, std::nullopt},
      // The program path is never read as an argument.
      {{"--kelpo-action=open-drive"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(core::parse_shell_action(c.args), c.action) << joined;
  }
}

// ---------------------------------------------------------------------------------------------
// Carrying actions out

class ShellActions : public ::testing::Test {
 protected:
  test::HeadlessApp app;

  // A failed ASSERT here returns from this helper alone, and the calling test runs on without a
  // job. with_loop decides whether the job gets a running sync_task or stays without one.
  void complete_set_up(bool with_loop) {
    app.sign_in();
    app.select_company("t1", "Firma");
    ASSERT_TRUE(app.choose_local_storage().has_value());
    auto job = std::make_unique<workspace::JobRuntime>();
    job->order_number = "K-1";
    job->shared = sync::make_sync_shared();
    job->shared->status.lock()->phase = sync::Phase::idle;
    if (with_loop)
      job->sync_task = std::make_unique<runtime::BackgroundTask>(
          job->cancel.get_token(), [](std::stop_token cancel, std::stop_token abort) {
            std::mutex m;
            std::condition_variable_any cv;
            // The wait below watches abort itself but is not woken by cancel, so this callback has
            // to do it; without it a cancel would leave the thread asleep.
            std::stop_callback on_cancel(cancel, [&] {
              // Taking m first means a cancel cannot slip in between the predicate's check and the
              // sleep and be lost.
              std::lock_guard g(m);
              cv.notify_all();
            });
            // Locked after on_cancel is made, because a cancel requested earlier runs the callback
            // at once on this thread, and it needs m. Being declared later, the lock is also
            // released first at the end, so a callback still running elsewhere can finish while
            // on_cancel's destructor waits for it.
            std::unique_lock lock(m);
            cv.wait(lock, abort, [&] { return cancel.stop_requested(); });
          });
    // Kept before the job moves into the workspace, so a test can still read its pause flag
    // afterwards.
    shared = job->shared;
    *app.workspace().active.lock() = std::move(job);
  }
  // Through the handler the application installs on the host.
  void second_launch(std::vector<std::string> args) {
    // Records of earlier launches go first, so shown() and panel_payloads() tell of this launch
    // alone.
    app.host().clear_records();
    app.host().send_second_instance(std::move(args));
    // The action is carried out in the application's tasks; without this wait the assertions could
    // look before it has finished.
    app.application().tasks().wait_idle();
  }
  std::vector<json::Json> panel_payloads() {
    std::vector<json::Json> out;
    for (const auto& e : app.host().emitted())
      if (e.event == "panel-open") out.push_back(e.payload);
    return out;
  }
  bool shown(std::string_view label) {
    const auto ops = app.host().operations();
    return std::find(ops.begin(), ops.end(), "show " + std::string(label)) != ops.end();
  }

  std::shared_ptr<sync::SyncShared> shared;
};

TEST_F(ShellActions, TogglePauseOnASecondLaunchPausesAndResumesWithoutAWindow) {
  complete_set_up(true);
  second_launch({"/opt/kelpo", "--kelpo-action=toggle-pause"});
  EXPECT_TRUE(shared->control.lock()->paused);
  EXPECT_FALSE(shown("main"));
  EXPECT_FALSE(shown("panel"));
  second_launch({"/opt/kelpo", "--kelpo-action=toggle-pause"});
  EXPECT_FALSE(shared->control.lock()->paused);
}

TEST_F(ShellActions, EachActionOnASecondLaunchWithCompleteSetUp) {
  complete_set_up(false);
  second_launch({"/opt/kelpo", "--kelpo-action=select-job"});
  EXPECT_EQ(panel_payloads(), std::vector<json::Json>{"jobs"});
  second_launch({"/opt/kelpo", "--kelpo-action=move-downloads"});
  EXPECT_EQ(panel_payloads(), std::vector<json::Json>{"downloads"});
  // No letter mapped: the job list instead.
  second_launch({"/opt/kelpo", "--kelpo-action=open-drive"});
  EXPECT_EQ(panel_payloads(), std::vector<json::Json>{"jobs"});
  // With a letter mapped, open-drive opens that letter's folder and leaves the panel alone;
  // before, the same argument fell back to the job list.
  app.workspace().exchange_drive_mapping(workspace::DriveLocal{'Y'});
  second_launch({"/opt/kelpo", "--kelpo-action=open-drive"});
  EXPECT_TRUE(panel_payloads().empty());
  EXPECT_EQ(app.browser().folders(), std::vector<std::filesystem::path>{app.drives().letter_path('Y')});
  // No usable action: the panel on its card.
  second_launch({"/opt/kelpo", "--kelpo-action=Open-Drive"});
  EXPECT_EQ(panel_payloads(), std::vector<json::Json>{""});
}

TEST_F(ShellActions, WhileSetUpIsIncompleteTheActionWaitsAndMainShows) {
  second_launch({"/opt/kelpo", "--kelpo-action=select-job"});
  second_launch({"/opt/kelpo", "--kelpo-action=move-downloads"});
  EXPECT_TRUE(shown("main"));
  EXPECT_TRUE(panel_payloads().empty());
  // Only the later one waits.
  const auto pending = app.app().shell_action.take();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->first, ShellAction::move_downloads);
  // A launch without an action shows main while set-up is incomplete.
  second_launch({"/opt/kelpo"});
  EXPECT_TRUE(shown("main"));
  // The take() above also emptied the slot, so an action found here could come from the plain
  // launch alone.
  EXPECT_FALSE(app.app().shell_action.take());
}

// The list here begins with the action itself, whereas parse_shell_action skips its first element
// as the program path. Set-up is incomplete in this test, so a recognised action ends up waiting
// in shell_action.
TEST_F(ShellActions, AStartActionIsDispatchedOnlyWhenItNamesOne) {
  core::run_start_action(app.app(), std::vector<std::string>{"--kelpo-action=nothing"});
  app.application().tasks().wait_idle();
  // An unknown action leaves the host untouched at a start, while on a second launch with complete
  // set-up it opens the panel.
  EXPECT_TRUE(app.host().operations().empty());
  core::run_start_action(app.app(), std::vector<std::string>{"--kelpo-action=select-job"});
  app.application().tasks().wait_idle();
  EXPECT_TRUE(app.app().shell_action.take().has_value());
}

}  // namespace
}  // namespace kelpo
