// Ctrl+Alt+Y on a pretend desktop: when the grab is held, what a press does, and the problem
// text with its one notification when another program holds the combination.

#include <gtest/gtest.h>

#include "core/desktop/hotkey.hpp"
#include "core/settings/settings.hpp"
#include "support/headless_app.hpp"

namespace kelpo {
namespace {

using Shown = test::RecordingNotifier::Shown;

class Hotkey : public ::testing::Test {
 protected:
  test::HeadlessApp app;
  test::RecordingGlobalKeys& keys = app.host().recording_keys();

  void complete_set_up(std::optional<bool> hotkey) {
    app.sign_in();
    app.select_company("t1", "Firma");
    core::Settings settings;
    settings.storage_chosen = true;
    settings.hotkey = hotkey;
    ASSERT_TRUE(core::save_settings(app.data_dir(), settings));
    workspace::set_dropped_job_notice(app.workspace(), "gone");  // complete for the hotkey
  }
  void set_hotkey(std::optional<bool> on) {
    core::Settings settings = core::load_settings(app.data_dir());
    settings.hotkey = on;
    ASSERT_TRUE(core::save_settings(app.data_dir(), settings));
  }
  // Presses once and waits until the press and the tasks it started are done.
  void press() {
    ASSERT_TRUE(keys.press());
    app.application().tasks().wait_idle();
  }
  bool panel_visible() { return app.host().window("panel")->visible; }
};

TEST_F(Hotkey, PressesTogglePanelWhileSetUpIsComplete) {
  complete_set_up(std::nullopt);  // null means on
  core::apply_hotkey(app.app());
  ASSERT_TRUE(keys.grabbed());
  press();
  EXPECT_TRUE(panel_visible());
  press();
  EXPECT_FALSE(panel_visible());
  // Applying again while it is held: no second grab.
  core::apply_hotkey(app.app());
  EXPECT_EQ(keys.grabs(), 1);
  EXPECT_TRUE(app.host().recording_notifier().shown().empty());
}

TEST_F(Hotkey, NotWantedWhileSetUpIsIncompleteOrTheSettingIsOff) {
  core::apply_hotkey(app.app());
  EXPECT_FALSE(keys.grabbed());
  complete_set_up(false);
  core::apply_hotkey(app.app());
  EXPECT_FALSE(keys.grabbed());
  set_hotkey(true);
  core::apply_hotkey(app.app());
  EXPECT_TRUE(keys.grabbed());
  // Sign-out makes set-up incomplete: the grab goes.
  app.auth().client().lock().state().email.reset();
  core::apply_hotkey(app.app());
  EXPECT_FALSE(keys.grabbed());
  EXPECT_EQ(keys.grabs(), 1);
}

TEST_F(Hotkey, AHeldCombinationIsAnnouncedOnceUntilTheTextIsCleared) {
  const Shown notice{
      "Kısayol kullanılamıyor",
      "Ctrl+Alt+Y kısayolu başka bir uygulama tarafından kullanılıyor; panel tepsi menüsünden açılabilir."};
  keys.hold_elsewhere(true);
  complete_set_up(true);
  core::apply_hotkey(app.app());
  EXPECT_EQ(core::read_hotkey_problem(app.app().hotkey), notice.body);
  EXPECT_EQ(app.host().recording_notifier().shown(), std::vector<Shown>{notice});

  core::apply_hotkey(app.app());  // the same failure again: no second notice
  EXPECT_EQ(app.host().recording_notifier().shown().size(), 1u);

  set_hotkey(false);  // switched off: the text is cleared
  core::apply_hotkey(app.app());
  EXPECT_EQ(core::read_hotkey_problem(app.app().hotkey), std::nullopt);

  set_hotkey(true);  // the next failure is announced again
  core::apply_hotkey(app.app());
  EXPECT_EQ(app.host().recording_notifier().shown(), (std::vector<Shown>{notice, notice}));

  keys.hold_elsewhere(false);  // freed: the grab succeeds and the text goes
  core::apply_hotkey(app.app());
  EXPECT_TRUE(keys.grabbed());
  EXPECT_EQ(core::read_hotkey_problem(app.app().hotkey), std::nullopt);
}

}  // namespace
}  // namespace kelpo
