// The main window's geometry and close rules, and the panel's placement, on the recording host.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "core/desktop/quit.hpp"
#include "core/desktop/window_geometry.hpp"
#include "core/desktop/windows.hpp"
#include "support/eventually.hpp"
#include "support/headless_app.hpp"
#include "sync/status.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {
namespace {

using test::HeadlessApp;
using test::RecordingHost;
namespace fs = std::filesystem;

constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

TEST(SavedGeometry, ReadsTheObjectAndTheArrayForm) {
  const SavedGeometry g{100, 80, 1100, 720};
  const struct {
    std::string_view text;
    std::optional<SavedGeometry> expected;
  } cases[] = {
      {R"({"x":100,"y":80,"width":1100,"height":720})", g},
      {R"({"height":720,"width":1100,"y":80,"x":100})", g},
      {R"({"x":100,"y":80,"width":1100,"height":720,"monitor":"left"})", g},
      {"[100,80,1100,720]\n  ", g},
      {R"({"x":-2147483648,"y":2147483647,"width":4294967295,"height":0})",
       SavedGeometry{kMinInt, kMaxInt, 4294967295u, 0}},
      {R"({"x":100,"y":80,"width":1100})", std::nullopt},
      {R"({"x":100,"x":100,"y":80,"width":1100,"height":720})", std::nullopt},
      {R"({"x":100,"y":80,"width":-1100,"height":720})", std::nullopt},
      {R"({"x":2147483648,"y":80,"width":1100,"height":720})", std::nullopt},
      {R"({"x":100,"y":80,"width":4294967296,"height":720})", std::nullopt},
      {R"({"x":100.5,"y":80,"width":1100,"height":720})", std::nullopt},
      {R"({"x":"100","y":80,"width":1100,"height":720})", std::nullopt},
      {"[100,80,1100]", std::nullopt},
      {"[100,80,1100,720,1]", std::nullopt},
      {R"({"x":100,"y":80,"width":1100,"height":720} x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_saved_geometry(c.text), c.expected) << c.text;
  EXPECT_EQ(saved_geometry_json(g), R"({"x":100,"y":80,"width":1100,"height":720})");
}

TEST(SavedGeometry, PlacesMainOnTheMonitorHoldingItsCorner) {
  const Monitor left{{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}};
  const Monitor right{{0, 0, 1280, 720}, {0, 0, 1280, 680}};
  const Monitor far{{kMinInt, 0, 1920, 1080}, {kMinInt, 0, 1920, 1040}};
  const std::vector<Monitor> both = {left, right};
  const struct {
    SavedGeometry saved;
    std::vector<Monitor> monitors;
    std::optional<Placement> expected;
  } cases[] = {
      // At least the minimum size, at most the monitor's.
      {{100, 80, 500, 300}, {right}, Placement{{100, 80}, {900, 600}}},
      {{-1800, 10, 2500, 1600}, both, Placement{{-1800, 10}, {1920, 1080}}},
      {{100, 80, 2500, 1600}, both, Placement{{100, 80}, {1280, 720}}},
      // The point (x + 80, y + 16) decides; the right and bottom edges are outside.
      {{1199, 0, 1100, 720}, {right}, Placement{{1199, 0}, {1100, 720}}},
      {{1200, 0, 1100, 720}, {right}, std::nullopt},
      {{0, 704, 1100, 720}, {right}, std::nullopt},
      {{-81, -17, 1100, 720}, {right}, std::nullopt},
      // The monitor is gone.
      {{-1800, 10, 1100, 720}, {right}, std::nullopt},
      {{100, 80, 1100, 720}, {}, std::nullopt},
      // Near the 32-bit limit the corner point must not wrap onto a monitor at the far left.
      {{kMaxInt - 40, 0, 1100, 720}, {far}, std::nullopt},
      {{kMinInt, 0, 1100, 720}, {far}, Placement{{kMinInt, 0}, {1100, 720}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(restored_placement(c.saved, c.monitors), c.expected) << c.saved.x << "," << c.saved.y;
}

// "main" shown at this place.
RecordingHost::WindowState main_at(Point position, Size inner = {1100, 720}) {
  RecordingHost::WindowState state;
  state.visible = true;
  state.position = position;
  state.inner = inner;
  return state;
}

// "main" hidden: GTK answers a place it is not at (where it was first put, or 0,0).
RecordingHost::WindowState hidden_at(Point position) {
  RecordingHost::WindowState state = main_at(position);
  state.visible = false;
  return state;
}

std::optional<SavedGeometry> saved_file(HeadlessApp& app) {
  const fs::path file = app.data_dir() / "window.json";
  if (!fs::exists(file)) return std::nullopt;
  return parse_saved_geometry(test::read_text(file));
}

TEST(MainWindowGeometry, MovesAreWrittenAtMostEvery400MsAndTheCloseWritesTheLast) {
  HeadlessApp app;
  auto& host = app.host();
  auto& clock = app.clock();
  host.set_window("main", main_at({10, 20}));
  host.send_window_event("main", WindowEvent::moved);
  EXPECT_EQ(saved_file(app), (SavedGeometry{10, 20, 1100, 720}));

  host.set_window("main", main_at({30, 40}));
  clock.advance(std::chrono::milliseconds(399));
  host.send_window_event("main", WindowEvent::moved);
  host.set_window("main", main_at({50, 60}, {1200, 800}));
  host.send_window_event("main", WindowEvent::resized);
  EXPECT_EQ(saved_file(app), (SavedGeometry{10, 20, 1100, 720}));

  clock.advance(std::chrono::milliseconds(1));
  host.set_window("main", main_at({70, 80}, {1200, 800}));
  host.send_window_event("main", WindowEvent::moved);
  EXPECT_EQ(saved_file(app), (SavedGeometry{70, 80, 1200, 800}));

  // Held back by the pause, then written by the close, which does not wait for it.
  host.set_window("main", main_at({90, 100}, {1200, 800}));
  host.send_window_event("main", WindowEvent::moved);
  EXPECT_EQ(saved_file(app), (SavedGeometry{70, 80, 1200, 800}));
  EXPECT_FALSE(host.send_window_event("main", WindowEvent::close_requested));
  EXPECT_EQ(saved_file(app), (SavedGeometry{90, 100, 1200, 800}));
  EXPECT_FALSE(fs::exists(app.data_dir() / "window.json.tmp"));
}

TEST(MainWindowGeometry, ANeverClosedWindowGetsItsHeldBackChangeAtTheEnd) {
  HeadlessApp app;
  auto& host = app.host();
  host.set_window("main", main_at({10, 20}));
  host.send_window_event("main", WindowEvent::moved);
  host.set_window("main", main_at({30, 40}));
  host.send_window_event("main", WindowEvent::moved);
  EXPECT_EQ(saved_file(app), (SavedGeometry{10, 20, 1100, 720}));
  app.application().stop();
  EXPECT_EQ(saved_file(app), (SavedGeometry{30, 40, 1100, 720}));
}

// Quitting from the tray while "main" is hidden left the place a hidden window answers in
// "window.json", so the next start opened it there.
TEST(MainWindowGeometry, AWindowNotShownSavesNoPlace) {
  HeadlessApp app;
  auto& host = app.host();
  app.application().flags().close_hides_main.store(true);
  host.set_window("main", main_at({260, 170}));
  host.send_window_event("main", WindowEvent::moved);
  EXPECT_TRUE(host.send_window_event("main", WindowEvent::close_requested));
  EXPECT_FALSE(host.window("main")->visible);
  EXPECT_EQ(saved_file(app), (SavedGeometry{260, 170, 1100, 720}));

  // Hidden, the window reports other places; nothing of them is written, now or at the end.
  for (const Point answered : {Point{250, 90}, Point{0, 0}}) {
    host.set_window("main", hidden_at(answered));
    host.send_window_event("main", WindowEvent::moved);
    app.clock().advance(std::chrono::seconds(1));
    host.send_window_event("main", WindowEvent::resized);
  }
  tray_quit(app.app());
  EXPECT_EQ(host.exit_code(), 0);
  app.application().stop();
  EXPECT_EQ(saved_file(app), (SavedGeometry{260, 170, 1100, 720}));
}

TEST(MainWindowGeometry, AChangeHeldBackIsWrittenAsItWasShown) {
  HeadlessApp app;
  auto& host = app.host();
  host.set_window("main", main_at({10, 20}));
  host.send_window_event("main", WindowEvent::moved);
  host.set_window("main", main_at({30, 40}, {1000, 700}));
  host.send_window_event("main", WindowEvent::moved);
  EXPECT_EQ(saved_file(app), (SavedGeometry{10, 20, 1100, 720}));
  // Hidden by the program before the pause ended: the end writes where the window was.
  (void)host.hide("main");
  host.set_window("main", hidden_at({0, 0}));
  app.application().stop();
  EXPECT_EQ(saved_file(app), (SavedGeometry{30, 40, 1000, 700}));
}

TEST(MainWindowGeometry, MinimizedOrMaximizedWritesNothing) {
  for (const bool minimized : {true, false}) {
    HeadlessApp app;
    auto& host = app.host();
    host.set_window("main", main_at({10, 20}));
    host.send_window_event("main", WindowEvent::moved);
    auto state = main_at({0, 0}, {1920, 1040});
    (minimized ? state.minimized : state.maximized) = true;
    host.set_window("main", state);
    app.clock().advance(std::chrono::seconds(1));
    host.send_window_event("main", WindowEvent::resized);
    host.send_window_event("main", WindowEvent::close_requested);
    app.application().stop();
    EXPECT_EQ(saved_file(app), (SavedGeometry{10, 20, 1100, 720})) << minimized;
  }
}

TEST(MainWindowGeometry, RestoresOrCentres) {
  const struct {
    std::optional<std::string> file;
    std::vector<std::string> operations;
  } cases[] = {
      {R"({"x":100,"y":80,"width":500,"height":300})", {"resize main 900x600", "move main 100,80"}},
      {"[100,80,2500,1600]", {"resize main 1920x1080", "move main 100,80"}},
      {R"({"x":3000,"y":80,"width":1100,"height":720})", {"center main"}},
      {R"({"x":100,"y":80,"width":-1,"height":720})", {"center main"}},
      {"not json", {"center main"}},
      {std::nullopt, {"center main"}},
  };
  for (const auto& c : cases) {
    HeadlessApp app;
    if (c.file) test::write_text(app.data_dir() / "window.json", *c.file);
    restore_window_geometry(app.app());
    EXPECT_EQ(app.host().operations(), c.operations) << c.file.value_or("(none)");
  }

  HeadlessApp app;
  app.host().remove_window("main");
  restore_window_geometry(app.app());
  EXPECT_TRUE(app.host().operations().empty());
}

TEST(MainWindowClose, SignedInHidesWithAHintOnceSignedOutLetsItClose) {
  HeadlessApp app;
  auto& host = app.host();
  const fs::path marker = app.data_dir() / "tray-hint-shown";
  host.set_window("main", main_at({10, 20}));
  (void)host.show("main");

  // Signed out: the close goes ahead (the shell then ends the program); no hint.
  EXPECT_FALSE(host.send_window_event("main", WindowEvent::close_requested));
  EXPECT_TRUE(host.window("main")->visible);
  EXPECT_TRUE(host.recording_notifier().shown().empty());
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(saved_file(app).has_value());

  app.application().flags().close_hides_main.store(true);
  for (int close = 0; close < 2; ++close) {
    (void)host.show("main");
    EXPECT_TRUE(host.send_window_event("main", WindowEvent::close_requested));
    EXPECT_FALSE(host.window("main")->visible);
  }
  const auto shown = host.recording_notifier().shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Kelpo çalışmaya devam ediyor");
  EXPECT_EQ(shown[0].body,
            "Pencere kapatıldı ama Kelpo sistem tepsisinde çalışıyor. Tamamen kapatmak için tepsi simgesinden "
            "\"Uygulamadan çık\" seçin.");
  EXPECT_EQ(test::read_text(marker), "1");

  // The panel is only ever hidden.
  (void)host.show("panel");
  EXPECT_TRUE(host.send_window_event("panel", WindowEvent::close_requested));
  EXPECT_FALSE(host.window("panel")->visible);
  EXPECT_FALSE(host.send_window_event("panel", WindowEvent::moved));
}

// A desktop without a tray shows no icon, so its menu's "Uygulamadan çık" is out of reach: closing
// "main" quits as that entry does, and no hint points at the missing icon. The tray may come and go.
TEST(MainWindowClose, WithoutATrayTheCloseQuitsAsTheTrayWould) {
  HeadlessApp app;
  auto& host = app.host();
  auto& tray = host.recording_tray();
  app.application().flags().close_hides_main.store(true);
  host.set_window("main", main_at({10, 20}));
  auto job = std::make_unique<workspace::JobRuntime>();
  job->shared = sync::make_sync_shared();
  job->shared->status.lock()->pending = {"teklif.pdf"};
  *app.workspace().active.lock() = std::move(job);

  // Files wait: the page is asked, as by the tray's quit, and the window stays.
  tray.set_host(false);
  EXPECT_TRUE(host.send_window_event("main", WindowEvent::close_requested));
  ASSERT_TRUE(test::eventually([&] { return !host.emitted().empty(); }));
  EXPECT_EQ(host.emitted()[0], (RecordingHost::Emitted{std::nullopt, "tray-quit", json::Json(1)}));
  EXPECT_TRUE(host.window("main")->visible);
  EXPECT_FALSE(host.exit_code());

  // A tray appears: the close hides into it, with the hint.
  tray.set_host(true);
  EXPECT_TRUE(host.send_window_event("main", WindowEvent::close_requested));
  EXPECT_FALSE(host.window("main")->visible);
  EXPECT_EQ(host.recording_notifier().shown().size(), 1u);

  // It goes again, and no job is left: the close ends the program.
  tray.set_host(false);
  app.workspace().active.lock()->reset();
  (void)host.show("main");
  EXPECT_TRUE(host.send_window_event("main", WindowEvent::close_requested));
  ASSERT_TRUE(test::eventually([&] { return host.exit_code().has_value(); }));
  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_EQ(host.recording_notifier().shown().size(), 1u);
}

TEST(MainWindowClose, WithoutATrayNoHintIsGiven) {
  HeadlessApp app;
  auto& host = app.host();
  host.recording_tray().set_host(false);
  app.application().flags().close_hides_main.store(true);
  host.set_window("main", main_at({10, 20}));
  EXPECT_TRUE(host.send_window_event("main", WindowEvent::close_requested));
  ASSERT_TRUE(test::eventually([&] { return host.exit_code().has_value(); }));
  EXPECT_TRUE(host.recording_notifier().shown().empty());
  EXPECT_FALSE(fs::exists(app.data_dir() / "tray-hint-shown"));
  // The place of the close is kept for the next start.
  EXPECT_EQ(saved_file(app), (SavedGeometry{10, 20, 1100, 720}));
}

TEST(MainWindowClose, WithTheDataFolderUnderHomeTheHintComesOnceAcrossRestarts) {
  test::TempDir dir;
  for (int run = 0; run < 2; ++run) {
    HeadlessApp app({.localappdata = false, .root = dir.path()});
    app.application().flags().close_hides_main.store(true);
    for (int close = 0; close < 2; ++close) {
      (void)app.host().show("main");
      EXPECT_TRUE(app.host().send_window_event("main", WindowEvent::close_requested));
      EXPECT_FALSE(app.host().window("main")->visible);
    }
    // The marker lies in the data folder under HOME, with the rest of the program's files.
    EXPECT_EQ(app.data_dir(), app.home_dir() / ".local" / "share" / "KelpoDesktop");
    EXPECT_EQ(test::read_text(app.data_dir() / "tray-hint-shown"), "1");
    EXPECT_EQ(app.host().recording_notifier().shown().size(), run == 0 ? 1u : 0u) << "run " << run;
    EXPECT_TRUE(saved_file(app).has_value());
  }
}

TEST(PanelWindow, PlacementAtTheWorkAreasBottomRight) {
  const struct {
    Rect area;
    Size panel;
    Point expected;
  } cases[] = {
      {{0, 0, 1920, 1040}, {470, 690}, {1438, 338}},
      {{0, 0, 1280, 680}, {705, 1035}, {563, 0}},
      {{-1920, 0, 1920, 1040}, {470, 690}, {-482, 338}},
      {{100, 50, 300, 200}, {470, 690}, {-82, 50}},
      // Far out at the limits nothing wraps; the position is held within range.
      {{kMaxInt, kMaxInt, 4294967295u, 4294967295u}, {470, 690}, {kMaxInt, kMaxInt}},
      {{kMinInt, kMinInt, 0, 0}, {4294967295u, 690}, {kMinInt, kMinInt}},
  };
  for (const auto& c : cases) EXPECT_EQ(panel_position(c.area, c.panel), c.expected) << c.area.x;
}

// Signed in, a company, storage chosen and a dropped job's notice: set-up counts as complete.
void complete_setup(HeadlessApp& app) {
  app.sign_in();
  app.select_company("t1", "Firma");
  ASSERT_TRUE(app.choose_local_storage().has_value());
  app.workspace().set_dropped_notice("Bu sipariş iptal edilmiş.");
}

TEST(PanelWindow, OpensBesideMainOrOnThePrimaryMonitor) {
  const Monitor primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
  const Monitor second{{1920, 0, 1280, 720}, {1920, 0, 1280, 680}};
  HeadlessApp app;
  auto& host = app.host();
  complete_setup(app);
  host.set_monitors({primary, second}, 0);

  host.set_window("main", main_at({2000, 10}));
  open_panel(app.app(), "jobs");
  EXPECT_EQ(host.operations(),
            (std::vector<std::string>{"move panel 2718,0", "show panel", "unminimize panel", "focus panel"}));
  ASSERT_EQ(host.emitted().size(), 1u);
  EXPECT_EQ(host.emitted()[0], (RecordingHost::Emitted{"panel", "panel-open", "jobs"}));

  host.clear_records();
  host.set_current_monitor("main", std::nullopt);  // the query fails
  open_panel(app.app(), "");
  EXPECT_EQ(host.operations().front(), "move panel 1438,338");
  EXPECT_EQ(host.emitted().back().payload, "");

  host.clear_records();
  host.remove_window("main");
  open_panel(app.app(), "downloads");
  EXPECT_EQ(host.operations().front(), "move panel 1438,338");

  // Without a size the panel stays where it was, and is still shown and told.
  host.clear_records();
  host.fail_queries(true);
  open_panel(app.app(), "downloads");
  EXPECT_EQ(host.operations(), (std::vector<std::string>{"show panel", "unminimize panel", "focus panel"}));
  EXPECT_EQ(host.emitted().back().payload, "downloads");
}

TEST(PanelWindow, IncompleteSetUpShowsMainInstead) {
  HeadlessApp app;
  auto& host = app.host();
  app.sign_in();
  open_panel(app.app(), "jobs");
  EXPECT_EQ(host.operations(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  EXPECT_TRUE(host.emitted().empty());
  EXPECT_FALSE(host.window("panel")->visible);
}

TEST(PanelWindow, ToggleHidesAVisiblePanelAndOpensAHiddenOne) {
  HeadlessApp app;
  auto& host = app.host();
  complete_setup(app);
  toggle_panel(app.app());
  app.application().tasks().wait_idle();
  EXPECT_TRUE(host.window("panel")->visible);
  ASSERT_EQ(host.emitted().size(), 1u);
  EXPECT_EQ(host.emitted()[0].payload, "");

  toggle_panel(app.app());
  EXPECT_FALSE(host.window("panel")->visible);
  EXPECT_EQ(host.emitted().size(), 1u);
}

}  // namespace
}  // namespace kelpo::core
