// The file manager's submenu in the registry, "--kelpo-action=" on the command line, and the
// actions carried out on a first or later launch.

#include <gtest/gtest.h>

#include <condition_variable>

#include "core/settings.hpp"
#include "core/shell_actions.hpp"
#include "runtime/background_task.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace kelpo {
namespace {

using core::ShellAction;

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

const std::string kMenu(core::kExplorerMenuKey);

TEST(ExplorerMenu, WritesElevenValuesWithQuotedCommandLines) {
  test::TempDir dir;
  platform::FileRegistry reg(dir.path() / "hkcu.json");
  core::write_explorer_menu(reg, std::filesystem::path("/opt/Kelpo Desktop/kelpodesktop"));
  const std::string exe = "\"/opt/Kelpo Desktop/kelpodesktop\"";
  EXPECT_EQ(reg.read_value(kMenu, "MUIVerb"), "Kelpo");
  EXPECT_EQ(reg.read_value(kMenu, "SubCommands"), "");
  EXPECT_EQ(reg.read_value(kMenu, "Icon"), exe + ",0");
  const std::vector<std::pair<std::string, std::string>> entries{{"1open-drive", "Aktif işi aç (Y:)"},
                                                                 {"2select-job", "İş seç"},
                                                                 {"3move-downloads", "İndirilenleri aktif işe taşı"},
                                                                 {"4toggle-pause", "Eşitlemeyi duraklat/devam et"}};
  for (const auto& [key, label] : entries) {
    const std::string entry = kMenu + "\\shell\\" + key;
    EXPECT_EQ(reg.read_value(entry, "MUIVerb"), label) << key;
    EXPECT_EQ(reg.read_value(entry + "\\command", std::nullopt), exe + " --kelpo-action=" + key.substr(1)) << key;
  }
  core::delete_explorer_menu(reg);
  EXPECT_FALSE(reg.key_exists(kMenu));
  core::delete_explorer_menu(reg);  // a missing key is no failure
}

TEST(ExplorerMenu, APathThatIsNotUtf8IsWrittenInItsLossyForm) {
  test::TempDir dir;
  platform::FileRegistry reg(dir.path() / "hkcu.json");
  core::write_explorer_menu(reg, std::filesystem::path("/opt/Kelpo\xff/kelpodesktop"));
  const std::string exe = "\"/opt/Kelpo\uFFFD/kelpodesktop\"";
  EXPECT_EQ(reg.read_value(kMenu, "Icon"), exe + ",0");
  EXPECT_EQ(reg.read_value(kMenu + "\\shell\\2select-job\\command", std::nullopt), exe + " --kelpo-action=select-job");
}

TEST(ExplorerMenu, NoPathOrAQuotedPathWritesAndDeletesNothing) {
  test::TempDir dir;
  platform::FileRegistry reg(dir.path() / "hkcu.json");
  ASSERT_TRUE(reg.set_value(kMenu, "MUIVerb", "earlier"));
  core::write_explorer_menu(reg, std::nullopt);
  core::write_explorer_menu(reg, std::filesystem::path("/opt/a\"b/kelpo"));
  EXPECT_EQ(reg.read_value(kMenu, "MUIVerb"), "earlier");
  EXPECT_FALSE(reg.key_exists(kMenu + "\\shell\\1open-drive"));
}

// A registry whose n-th write (counting from 1) fails, and every later one.
class FailingRegistry final : public platform::Registry {
 public:
  FailingRegistry(platform::Registry& inner, int fail_at) : m_inner(inner), m_fail_at(fail_at) {}
  bool set_value(std::string_view key, std::optional<std::string_view> name, std::string_view data) override {
    if (++m_writes >= m_fail_at) return false;
    return m_inner.set_value(key, name, data);
  }
  bool delete_value(std::string_view key, std::string_view name) override { return m_inner.delete_value(key, name); }
  bool delete_key(std::string_view key) override { return m_inner.delete_key(key); }
  bool delete_tree(std::string_view key) override { return m_inner.delete_tree(key); }
  std::optional<std::string> read_value(std::string_view key, std::optional<std::string_view> name) override {
    return m_inner.read_value(key, name);
  }
  bool key_exists(std::string_view key) override { return m_inner.key_exists(key); }
  int writes() const { return m_writes; }

 private:
  platform::Registry& m_inner;
  int m_fail_at;
  int m_writes = 0;
};

TEST(ExplorerMenu, AFailedWriteOfAnyValueLeavesNoMenuAndStopsTheWrites) {
  for (int fail_at = 1; fail_at <= 11; ++fail_at) {
    test::TempDir dir;
    platform::FileRegistry file(dir.path() / "hkcu.json");
    FailingRegistry reg(file, fail_at);
    core::write_explorer_menu(reg, std::filesystem::path("/opt/kelpo"));
    EXPECT_FALSE(file.key_exists(kMenu)) << fail_at;
    EXPECT_EQ(reg.writes(), fail_at) << "no write after the failed one";
  }
}

// ---------------------------------------------------------------------------------------------
// Carrying actions out

class ShellActions : public ::testing::Test {
 protected:
  test::HeadlessApp app;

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
            std::stop_callback on_cancel(cancel, [&] {
              std::lock_guard g(m);
              cv.notify_all();
            });
            std::unique_lock lock(m);
            cv.wait(lock, abort, [&] { return cancel.stop_requested(); });
          });
    shared = job->shared;
    *app.workspace().active.lock() = std::move(job);
  }
  // Through the handler the application installs on the host.
  void second_launch(std::vector<std::string> args) {
    app.host().clear_records();
    app.host().send_second_instance(std::move(args));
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
  EXPECT_FALSE(app.app().shell_action.take());
}

TEST_F(ShellActions, AStartActionIsDispatchedOnlyWhenItNamesOne) {
  core::run_start_action(app.app(), std::vector<std::string>{"--kelpo-action=nothing"});
  app.application().tasks().wait_idle();
  EXPECT_TRUE(app.host().operations().empty());
  core::run_start_action(app.app(), std::vector<std::string>{"--kelpo-action=select-job"});
  app.application().tasks().wait_idle();
  EXPECT_TRUE(app.app().shell_action.take().has_value());
}

}  // namespace
}  // namespace kelpo
