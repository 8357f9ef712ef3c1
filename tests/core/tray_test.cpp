// The tray: badge pixels, tooltip and menu over the snapshot, the refresh task's cycles on the
// fake clock (start-up window rule, set-up reaction, waiting shell actions, notifications) and
// what the menu's entries do.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "core/desktop/shell_actions.hpp"
#include "core/desktop/tray.hpp"
#include "core/settings/settings.hpp"
#include "runtime/background_task.hpp"
#include "support/desktop.hpp"
#include "support/headless_app.hpp"
#include "workspace/sync_control.hpp"

namespace kelpo {
namespace {

using core::MenuEntry;
using core::MenuItem;
using core::MenuSeparator;
using core::Rgb;
using core::TraySnapshot;
using sync::Phase;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// Badge

// The badge from whole numbers only: with p = 2j + 1 - 48 and q = 2i + 1 - 48 (both odd), the
// pixel centre's distance d from (24, 24) is sqrt(p² + q²) / 2, so d ≤ 6 is p² + q² ≤ 144 and
// d ≤ 8 is p² + q² ≤ 256. A sum of two odd squares is never a multiple of 4, so no pixel lies
// exactly on a border and rounding cannot matter.
std::array<std::uint8_t, 4> expected_pixel(const core::Image& base, Rgb c, int i, int j) {
  // p and q are twice the offsets of the pixel centre from 24, which keeps the half-pixel step
  // whole. Row 24, column 29 gives p = 11 and q = 1.
  const int p = 2 * j + 1 - 48, q = 2 * i + 1 - 48;
  const int sum = p * p + q * q;
  // Sums to follow on row 24, where q = 1: column 29 gives 122 and is disc, column 30 gives 170
  // and is ring, column 15 gives 290 and keeps the picture. The disc test must come first, because
  // a disc pixel also meets the ring's condition.
  if (sum <= 144) return {c.r, c.g, c.b, 255};
  if (sum <= 256) return {255, 255, 255, 255};
  // Rows are stored one after another with four bytes per pixel, so this holds only for a base 32
  // pixels wide.
  const std::size_t at = static_cast<std::size_t>(i * 32 + j) * 4;
  return {base.rgba[at], base.rgba[at + 1], base.rgba[at + 2], base.rgba[at + 3]};
}

// Five colours are drawn over the same base picture, and the result is compared byte for byte with
// expected_pixel, alpha included. Disc and ring are expected fully opaque whatever the alpha
// beneath them, while the rest has to keep the base's own alpha.
TEST(TrayBadge, EveryPixelOfEveryColourMatchesAnIndependentComputation) {
  test::RecordingTray tray;
  const core::Image base = tray.base_picture();
  const std::vector<Rgb> colours{{140, 148, 160}, {46, 184, 114}, {240, 170, 40}, {226, 62, 62}, {64, 140, 255}};
  for (Rgb c : colours) {
    const core::Image badge = core::badge_icon(base, c);
    ASSERT_EQ(badge.width, 32u);
    ASSERT_EQ(badge.height, 32u);
    // 32 × 32 pixels of 4 bytes. The size checks are ASSERTs because the loops below index the
    // buffer without further checks.
    ASSERT_EQ(badge.rgba.size(), 4096u);
    int disc = 0, ring = 0;
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 32; ++j) {
        const auto want = expected_pixel(base, c, i, j);
        const std::size_t at = static_cast<std::size_t>(i * 32 + j) * 4;
        const std::array<std::uint8_t, 4> got{badge.rgba[at], badge.rgba[at + 1], badge.rgba[at + 2],
                                              badge.rgba[at + 3]};
        // ASSERT ends the test at the first wrong pixel, so a shifted badge reports one position
        // instead of hundreds.
        ASSERT_EQ(got, want) << "row " << i << " column " << j;
        if (want == std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255})
          ++disc;
        else if (want == std::array<std::uint8_t, 4>{255, 255, 255, 255})
          ++ring;
      }
    // The borders on the centre row, both sides: disc, ring, ring, picture.
    const auto px = [&](int i, int j) {
      const std::size_t at = static_cast<std::size_t>(i * 32 + j) * 4;
      return std::array<std::uint8_t, 4>{badge.rgba[at], badge.rgba[at + 1], badge.rgba[at + 2], badge.rgba[at + 3]};
    };
    const std::array<std::uint8_t, 4> colour{c.r, c.g, c.b, 255}, white{255, 255, 255, 255};
    EXPECT_EQ(px(24, 29), colour);                   // d = 5.52
    EXPECT_EQ(px(24, 30), white);                    // d = 6.52
    EXPECT_EQ(px(24, 18), colour);                   // d = 5.52
    EXPECT_EQ(px(24, 16), white);                    // d = 7.52
    // Byte offset of row 24, column 15: pixel 783, so byte 3132. It is computed once because the
    // base picture is read here, whereas px reads the badge.
    const std::size_t outside = (24 * 32 + 15) * 4;  // d = 8.51
    EXPECT_EQ(px(24, 15), (std::array<std::uint8_t, 4>{base.rgba[outside], base.rgba[outside + 1],
                                                       base.rgba[outside + 2], base.rgba[outside + 3]}));
    // Both counts come from the expected values, so these two lines prove that the comparison
    // really covered disc and ring pixels and not just untouched picture.
    EXPECT_GT(disc, 0);
    EXPECT_GT(ring, 0);
  }
}

// Trays draw the icon at their own size: the badge comes at every size, drawn to its scale (the
// centre at three quarters of the side, the disc 6/32 of it, the white ring to 8/32), each pixel
// checked against the distance computed here in double precision.
TEST(TrayBadge, EverySizeCarriesTheBadgeToItsScale) {
  // One colour is enough here, since the colours are covered by the test above and only the
  // geometry changes with the size.
  const Rgb colour{226, 62, 62};
  for (const std::uint32_t side : test::RecordingTray::kBaseSizes) {
    const core::Image base = test::RecordingTray::base_picture(side);
    const core::Image badge = core::badge_icon_at(base, colour);
    ASSERT_EQ(badge.width, side);
    ASSERT_EQ(badge.height, side);
    ASSERT_EQ(badge.rgba.size(), std::size_t{side} * side * 4);
    // Scale against the 32-pixel drawing. A side of 64 gives k = 2: centre at 48, disc radius 12,
    // ring out to 16.
    const double k = side / 32.0;
    int disc = 0, ring = 0, kept = 0;
    for (std::uint32_t i = 0; i < side; ++i)
      for (std::uint32_t j = 0; j < side; ++j) {
        // The added 0.5 measures from the middle of the pixel, not its corner. With side 64, row
        // 48, column 59 has dx = 11.5 and dy = 0.5, so d is about 11.51 and lies in the disc;
        // column 60 has d of about 12.51 and lies in the ring.
        const double dx = j + 0.5 - 24 * k, dy = i + 0.5 - 24 * k, d = std::sqrt(dx * dx + dy * dy);
        const std::size_t at = (std::size_t{i} * side + j) * 4;
        // Starts as the base pixel and is overwritten only inside the badge, so the last branch
        // has nothing to assign and just counts.
        std::array<std::uint8_t, 4> want{base.rgba[at], base.rgba[at + 1], base.rgba[at + 2], base.rgba[at + 3]};
        if (d <= 6 * k)
          want = {colour.r, colour.g, colour.b, 255}, ++disc;
        else if (d <= 8 * k)
          want = {255, 255, 255, 255}, ++ring;
        else
          ++kept;
        const std::array<std::uint8_t, 4> got{badge.rgba[at], badge.rgba[at + 1], badge.rgba[at + 2],
                                              badge.rgba[at + 3]};
        ASSERT_EQ(got, want) << side << " px, row " << i << " column " << j;
      }
    EXPECT_GT(disc, 0) << side;
    EXPECT_GT(ring, 0) << side;
    // The badge may not swallow the picture. A circle with a quarter of the side as radius covers
    // about a fifth of the area, so the kept pixels clearly outnumber disc and ring together.
    EXPECT_GT(kept, disc + ring) << side;
  }
  // At 32 px it is the badge itself.
  EXPECT_EQ(core::badge_icon_at(test::RecordingTray::base_picture(32), colour),
            core::badge_icon(test::RecordingTray::base_picture(32), colour));
}

// A table of snapshots against colours. Only sign-in and phase are set, the other fields keep
// their defaults, so the colour has to come from these two alone.
TEST(TrayBadge, StatusColourFollowsSignInAndPhase) {
  struct Case {
    bool signed_in;
    std::optional<Phase> phase;
    Rgb colour;
  };
  const Rgb grey{140, 148, 160}, green{46, 184, 114}, amber{240, 170, 40}, red{226, 62, 62}, blue{64, 140, 255};
  // Sign-in is decided before the phase: an error while signed out is still grey. A missing phase
  // and Phase::none are different inputs: signed in, the first is green like idle, the second blue
  // like stopped.
  const std::vector<Case> cases{
      {false, std::nullopt, grey},      {false, Phase::error, grey},   {true, std::nullopt, green},
      {true, Phase::idle, green},       {true, Phase::network, green}, {true, Phase::paused, amber},
      {true, Phase::mismatch, amber},   {true, Phase::error, red},     {true, Phase::offline, red},
      {true, Phase::attention, red},    {true, Phase::starting, blue}, {true, Phase::syncing, blue},
      {true, Phase::downloading, blue}, {true, Phase::stopped, blue},  {true, Phase::none, blue},
  };
  for (const Case& c : cases) {
    TraySnapshot s;
    s.signed_in = c.signed_in;
    s.phase = c.phase;
    // The fallback serves the failure message only, so there a missing phase prints the same as
    // Phase::none.
    EXPECT_EQ(core::status_colour(s), c.colour) << c.signed_in << " " << c.phase.value_or(Phase::none);
  }
}

// ---------------------------------------------------------------------------------------------
// Tooltip and menu

TEST(TrayTexts, TooltipNamesOrderAndPhase) {
  struct Case {
    bool signed_in;
    std::optional<std::string> order;
    std::optional<Phase> phase;
    std::string tooltip;
  };
  // Four shapes of text: signed out is fixed and ignores order and phase; order and phase together
  // give "order: phase"; a phase without an order drops the prefix; neither gives the ready text.
  // Phases stopped and none share one wording.
  const std::vector<Case> cases{
      {false, "K-1", Phase::idle, "Kelpo \u2013 oturum yok"},
      {true, std::nullopt, std::nullopt, "Kelpo \u2013 Hazır"},
      {true, "K-1", Phase::idle, "Kelpo \u2013 K-1: Güncel"},
      {true, "K-1", Phase::syncing, "Kelpo \u2013 K-1: Eşitleniyor"},
      {true, "K-1", Phase::downloading, "Kelpo \u2013 K-1: Dosyalar indiriliyor"},
      {true, "K-1", Phase::starting, "Kelpo \u2013 K-1: Başlatılıyor"},
      {true, "K-1", Phase::paused, "Kelpo \u2013 K-1: Duraklatıldı"},
      {true, "K-1", Phase::error, "Kelpo \u2013 K-1: Eşitleme durdu"},
      {true, "K-1", Phase::offline, "Kelpo \u2013 K-1: Tolvu'a ulaşılamıyor"},
      {true, "K-1", Phase::mismatch, "Kelpo \u2013 K-1: Yerel ve Tolvu dosyaları eşleşmiyor"},
      {true, "K-1", Phase::attention, "Kelpo \u2013 K-1: Yüklenemeyen dosyalar var"},
      {true, "K-1", Phase::network, "Kelpo \u2013 K-1: Ağ klasörüne bağlı"},
      {true, "K-1", Phase::stopped, "Kelpo \u2013 K-1: Durduruldu"},
      {true, "K-1", Phase::none, "Kelpo \u2013 K-1: Durduruldu"},
      {true, std::nullopt, Phase::idle, "Kelpo \u2013 Güncel"},
  };
  for (const Case& c : cases) {
    TraySnapshot s;
    s.signed_in = c.signed_in;
    s.order_number = c.order;
    s.phase = c.phase;
    EXPECT_EQ(core::tray_tooltip_text(s), c.tooltip);
  }
}

// The menu flattened to one line per entry: "id|label|on" or "id|label|off", "-" for a separator.
std::vector<std::string> flat(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  for (const MenuEntry& e : menu) {
    // Whatever is not a separator is read as an item; std::get throws if the variant ever holds a
    // third kind, which fails the calling test instead of skipping the entry.
    if (std::holds_alternative<MenuSeparator>(e)) {
      out.push_back("-");
      continue;
    }
    const auto& item = std::get<MenuItem>(e);
    out.push_back(item.id + "|" + item.label + "|" + (item.enabled ? "on" : "off"));
  }
  return out;
}

// Comparing the whole flattened list checks ids, labels, enabling and order at once, and an
// additional entry or separator would fail it too.
TEST(TrayTexts, SignedOutMenuHasThreeEntriesAndNoSeparator) {
  TraySnapshot s;
  s.order_number = "K-1";  // ignored while signed out
  EXPECT_EQ(flat(core::build_tray_menu(s)),
            (std::vector<std::string>{"login|Giriş yap|on", "show|Pencereyi göster|on", "quit|Uygulamadan çık|on"}));
}

TEST(TrayTexts, SignedInMenuLabelsAndEnablingFollowTheSnapshot) {
  struct Case {
    std::string what;
    TraySnapshot s;
    // The expected lines for the six entries that depend on the snapshot. The remaining ones are
    // the same in all cases and are written out in the comparison below.
    std::string job, panel, select, drive, downloads, pause;
  };
  // Builds a signed-in snapshot. The three flags at the end share one type, so their order
  // matters: ready, complete, paused.
  const auto snap = [](std::optional<std::string> order, std::optional<Phase> phase, std::optional<char> drive,
                       bool ready, bool complete, bool paused) {
    TraySnapshot s;
    s.signed_in = true;
    s.order_number = std::move(order);
    s.phase = std::move(phase);
    s.drive_letter = drive;
    s.job_ready = ready;
    s.setup_complete = complete;
    s.paused = paused;
    return s;
  };
  // How the cases separate the conditions: "dropped job only" is complete but not ready, which
  // turns on panel and select-job while downloads and pause stay off. A drive letter alone decides
  // the drive label, but "drive but not ready" shows that it does not enable the entry. A network
  // job keeps everything on except pause. The job line is information and stays off even when
  // ready.
  const std::vector<Case> cases{
      {"set-up incomplete", snap({}, {}, {}, false, false, false), "job|Kurulum tamamlanmadı|off",
       "panel|Aktif İş Kontrolü (Ctrl+Alt+Y)|off", "select-job|İş seç…|off", "drive|Sürücü bağlı değil|off",
       "downloads|İndirilenleri aktif işe taşı|off", "pause|Eşitlemeyi duraklat|off"},
      {"dropped job only", snap({}, {}, {}, false, true, false), "job|Aktif iş seçilmedi|off",
       "panel|Aktif İş Kontrolü (Ctrl+Alt+Y)|on", "select-job|İş seç…|on", "drive|Sürücü bağlı değil|off",
       "downloads|İndirilenleri aktif işe taşı|off", "pause|Eşitlemeyi duraklat|off"},
      {"ready with a drive", snap("K-7", Phase::idle, 'Y', true, true, false), "job|Aktif iş: K-7|off",
       "panel|Aktif İş Kontrolü (Ctrl+Alt+Y)|on", "select-job|İş seç…|on", "drive|Y: sürücüsünü aç|on",
       "downloads|İndirilenleri aktif işe taşı|on", "pause|Eşitlemeyi duraklat|on"},
      {"ready, no drive, paused", snap("K-7", Phase::paused, {}, true, true, true), "job|Aktif iş: K-7|off",
       "panel|Aktif İş Kontrolü (Ctrl+Alt+Y)|on", "select-job|İş seç…|on", "drive|Sürücü bağlı değil|off",
       "downloads|İndirilenleri aktif işe taşı|on", "pause|Eşitlemeyi devam ettir|on"},
      {"network job", snap("K-7", Phase::network, 'Z', true, true, false), "job|Aktif iş: K-7|off",
       "panel|Aktif İş Kontrolü (Ctrl+Alt+Y)|on", "select-job|İş seç…|on", "drive|Z: sürücüsünü aç|on",
       "downloads|İndirilenleri aktif işe taşı|on", "pause|Eşitlemeyi duraklat|off"},
      {"drive but not ready", snap({}, {}, 'Y', false, false, false), "job|Kurulum tamamlanmadı|off",
       "panel|Aktif İş Kontrolü (Ctrl+Alt+Y)|off", "select-job|İş seç…|off", "drive|Y: sürücüsünü aç|off",
       "downloads|İndirilenleri aktif işe taşı|off", "pause|Eşitlemeyi duraklat|off"},
  };
  for (const Case& c : cases) {
    // The separators are part of the expected list: one after the job line and one on either side
    // of the sign-out entry.
    EXPECT_EQ(flat(core::build_tray_menu(c.s)),
              (std::vector<std::string>{c.job, "-", c.panel, c.select, c.drive, c.downloads, c.pause,
                                        "show|Pencereyi göster|on", "-", "signout|Çıkış yap|on", "-",
                                        "quit|Uygulamadan çık|on"}))
        << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// The refresh task's cycles

// A sync loop that only waits to be ended.
std::unique_ptr<runtime::BackgroundTask> idle_loop(std::stop_token cancel) {
  // The task body gets two stop tokens and ends on either: c is the ordinary request, watched by
  // the predicate, and abort is handed to the wait itself.
  return std::make_unique<runtime::BackgroundTask>(cancel, [](std::stop_token c, std::stop_token abort) {
    std::mutex m;
    std::condition_variable_any cv;
    // Must be registered before the mutex is locked below. If c is already stopped, the callback
    // runs at once on this thread, and locking m a second time there would deadlock. On leaving,
    // the lock is released before the callback is destroyed, so a callback still running on
    // another thread can finish.
    std::stop_callback on_cancel(c, [&] {
      // Taking the mutex closes the gap between the predicate's check and the start of the wait; a
      // notification sent in that gap would be lost and the loop would sleep on.
      std::lock_guard g(m);
      cv.notify_all();
    });
    std::unique_lock lock(m);
    // The result is ignored because both outcomes, predicate true or abort requested, mean the
    // same here: the body returns.
    cv.wait(lock, abort, [&] { return c.stop_requested(); });
  });
}

// Fixture for tests that change the workspace by hand, call cycle() themselves and then read what
// the recording host and tray noted. Time passes only where a test advances the clock, so limits
// can be hit exactly. The host and tray references point into app, which therefore has to stay
// declared first.
class TrayCycles : public ::testing::Test {
 protected:
  test::HeadlessApp app;
  test::RecordingHost& host = app.host();
  test::RecordingTray& tray = host.recording_tray();

  // Signed in, company chosen, storage chosen: set-up then lacks only the job.
  void sign_in_and_choose() {
    app.sign_in();
    app.select_company("t1", "Firma");
    // ASSERT leaves only this helper. The failure is recorded, but the calling test carries on
    // with its next line.
    ASSERT_TRUE(app.choose_local_storage().has_value());
  }
  // Makes `order` the active job with a running loop; its shared block is returned.
  std::shared_ptr<sync::SyncShared> activate(std::string order, Phase phase = Phase::idle) {
    // The job is filled in completely before it is installed, so a reader of the active job cannot
    // meet one without a phase or a loop.
    auto job = std::make_unique<workspace::JobRuntime>();
    job->order_number = std::move(order);
    job->job_id = "j-" + job->order_number;
    job->tenant_id = "t1";
    job->shared = sync::make_sync_shared();
    job->shared->status.lock()->phase = phase;
    job->sync_task = idle_loop(job->cancel.get_token());
    // Copied before the job is moved away. Tests write to this block in the place of the sync
    // loop, which never touches it.
    auto shared = job->shared;
    // The guard returned by lock() lives until the end of this statement, so the swap happens
    // under the lock while stop_job on the next line runs after it has been released.
    std::unique_ptr<workspace::JobRuntime> old = std::exchange(*app.workspace().active.lock(), std::move(job));
    if (old) workspace::stop_job(std::move(old), app.clock());
    return shared;
  }
  void deactivate() {
    // Same order as in activate: swap under the lock, then stop the old job outside it. Afterwards
    // the active pointer is null.
    auto old = std::exchange(*app.workspace().active.lock(), nullptr);
    if (old) workspace::stop_job(std::move(old), app.clock());
  }
  std::vector<std::string> window_ops() {
    // Window operations can come from queued tasks, so the queue is drained before reading. The
    // records are then cleared, which makes each call return only what happened since the previous
    // one.
    app.application().tasks().wait_idle();
    auto ops = host.operations();
    host.clear_records();
    return ops;
  }
  // The payload must match exactly as a JSON string: "" is a panel opened without a named section,
  // "jobs" and "downloads" name one.
  bool panel_opened(const std::string& payload) {
    for (const auto& e : host.emitted())
      if (e.label == "panel" && e.event == "panel-open" && e.payload == json::Json(payload)) return true;
    return false;
  }
};

TEST_F(TrayCycles, FirstCycleSignedOutHidesTheGreyIconAndDeletesALeftOverSubmenu) {
  // The submenu is written before the refresher exists and checked as present, so its absence
  // after the first cycle is the cycle's doing.
  core::write_explorer_menu(app.desktop().folders, std::filesystem::path("/an/earlier/run/kelpodesktop"));
  ASSERT_TRUE(test::folder_menu_present(*app.desktop().folders));
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  EXPECT_TRUE(test::folder_menu_absent(*app.desktop().folders));
  EXPECT_FALSE(tray.visible());
  EXPECT_EQ(tray.tooltip(), "Kelpo \u2013 oturum yok");
  EXPECT_EQ(tray.icon(), core::badge_icon(tray.base_picture(), core::kSignedOutColour));
  // The same picture at every size the tray may draw.
  std::vector<core::Image> sizes;
  for (const core::Image& base : tray.base_pictures())
    sizes.push_back(core::badge_icon_at(base, core::kSignedOutColour));
  EXPECT_EQ(tray.icons(), sizes);
  // Without this count two empty lists would compare equal above and the size check would pass on
  // nothing.
  EXPECT_EQ(sizes.size(), std::size(test::RecordingTray::kBaseSizes));
  EXPECT_EQ(flat(tray.menu()).size(), 3u);
  EXPECT_FALSE(host.recording_keys().grabbed());
  // The panel is hidden; no window is shown.
  for (const std::string& op : window_ops()) EXPECT_FALSE(op.starts_with("show")) << op;
}

// Uses the tray's count of menu updates to tell a rebuild from a cycle that found the same
// snapshot.
TEST_F(TrayCycles, RebuildsOnlyWhenTheSnapshotChanges) {
  sign_in_and_choose();
  auto shared = activate("K-1", Phase::syncing);
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  EXPECT_TRUE(tray.visible());
  EXPECT_EQ(tray.tooltip(), "Kelpo \u2013 K-1: Eşitleniyor");
  // Taken after the first cycle and compared relatively, so the test does not depend on how many
  // updates the start itself needs.
  const int updates = tray.menu_updates();

  shared->status.lock()->pending = {"a.dwg", "b.dwg"};  // waiting files alone change nothing
  refresher.cycle();
  EXPECT_EQ(tray.menu_updates(), updates);

  shared->status.lock()->phase = Phase::idle;
  refresher.cycle();
  // Exactly one more: the phase change from syncing to idle costs a single rebuild, not one per
  // changed tooltip, icon and menu.
  EXPECT_EQ(tray.menu_updates(), updates + 1);
  EXPECT_EQ(tray.tooltip(), "Kelpo \u2013 K-1: Güncel");
  EXPECT_EQ(tray.icon(), core::badge_icon(tray.base_picture(), Rgb{46, 184, 114}));
  EXPECT_TRUE(app.application().flags().close_hides_main.load());
}

// A failed pass leaves its requested scan open: the tray names the problem, red, between passes
// and while the next pass runs.
TEST_F(TrayCycles, AfterAFailedPassTheTrayNamesTheProblem) {
  const struct {
    Phase phase;
    const char* problem;
    const char* tooltip;
  } cases[] = {
      {Phase::offline, "Tolvu şu anda yanıt vermiyor. Daha sonra yeniden denenecek.",
       "Kelpo \u2013 K-1: Tolvu'a ulaşılamıyor"},
      {Phase::error, "Oturum sona erdi. Yeniden giriş yapın.", "Kelpo \u2013 K-1: Eşitleme durdu"},
      {Phase::attention, "Dosya yerelde okunamadı veya yazılamadı.", "Kelpo \u2013 K-1: Yüklenemeyen dosyalar var"},
  };
  sign_in_and_choose();
  auto shared = activate("K-1", Phase::idle);
  core::TrayRefresher refresher(app.app());
  for (const auto& c : cases) {
    // Both values of scanning are tried for each phase, six rounds in all, because a running pass
    // must not cover the problem with a syncing text.
    for (const bool scanning : {false, true}) {
      SCOPED_TRACE(fmt::format("{} scanning {}", c.problem, scanning));
      {
        // The inner block releases the status lock before cycle() runs, since the refresher reads
        // the same status. Only the phase is reset; from the second round on, the old problem text
        // and scan numbers are still there and the tray has to follow the phase regardless.
        auto s = shared->status.lock();
        s->phase = Phase::idle;
      }
      refresher.cycle();
      ASSERT_EQ(tray.tooltip(), "Kelpo \u2013 K-1: Güncel");
      {
        auto s = shared->status.lock();
        s->phase = c.phase;
        s->problem = c.problem;
        s->scanning = scanning;
        // Requested 4 against completed 3 means one scan is still owed, the state a failed pass
        // leaves behind.
        s->requested_scan = 4;
        s->completed_scan = 3;
      }
      refresher.cycle();
      EXPECT_EQ(tray.tooltip(), c.tooltip);
      EXPECT_EQ(tray.icon(), core::badge_icon(tray.base_picture(), Rgb{226, 62, 62}));
    }
  }
}

// Set-up completes at 19 s, inside the window. The choice then falls on the panel, so main is
// hidden and never shown, yet main_window_shown is set: the flag records that the choice was made.
TEST_F(TrayCycles, NormalStartOpensThePanelWhenSetUpCompletesWithin20Seconds) {
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  app.clock().advance(19s);
  sign_in_and_choose();
  activate("K-1");
  refresher.cycle();
  EXPECT_TRUE(app.application().flags().main_window_shown.load());
  app.application().tasks().wait_idle();
  EXPECT_TRUE(panel_opened(""));
  const auto ops = window_ops();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "hide main"), ops.end());
  EXPECT_EQ(std::find(ops.begin(), ops.end(), "show main"), ops.end());
}

// Checks both sides of the limit: at 20 s the choice is still open and the flag false, at 21 s
// main is shown and the flag true.
TEST_F(TrayCycles, NormalStartShowsMainOnlyAfterMoreThan20Seconds) {
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  app.clock().advance(20s);  // exactly 20 s does not count
  refresher.cycle();
  auto ops = window_ops();
  EXPECT_EQ(std::find(ops.begin(), ops.end(), "show main"), ops.end());
  EXPECT_FALSE(app.application().flags().main_window_shown.load());
  app.clock().advance(1s);
  refresher.cycle();
  ops = window_ops();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "show main"), ops.end());
  EXPECT_TRUE(app.application().flags().main_window_shown.load());
  // Chosen once: nothing more after that.
  refresher.cycle();
  EXPECT_TRUE(window_ops().empty());
}

TEST_F(TrayCycles, NormalStartShowsNothingWhenThePageAskedForMainAlready) {
  core::TrayRefresher refresher(app.app());
  app.application().flags().main_window_shown = true;
  // Well past the 20 s limit, so that the flag set above is the only thing left that can keep main
  // from being shown.
  app.clock().advance(25s);
  refresher.cycle();
  const auto ops = window_ops();
  EXPECT_EQ(std::find(ops.begin(), ops.end(), "show main"), ops.end());
}

TEST(TrayAutostart, CompleteSetUpShowsNoWindowAtAll) {
  // This start needs its own app because the launch flag is given at construction; the fixture's
  // app is built without it.
  test::HeadlessApp app({.autostart_launch = true});
  app.sign_in();
  app.select_company("t1", "Firma");
  ASSERT_TRUE(app.choose_local_storage().has_value());
  workspace::set_dropped_job_notice(app.workspace(), "gone");  // complete without a job
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  // Beyond both the 20 s and the 30 s limit, so a window held back only for a time would have
  // appeared by now.
  app.clock().advance(40s);
  refresher.cycle();
  app.application().tasks().wait_idle();
  for (const std::string& op : app.host().operations()) EXPECT_FALSE(op.starts_with("show")) << op;
  // The launch flag is used up and the choice counts as made, although no window was shown.
  EXPECT_FALSE(app.application().flags().autostart_launch.load());
  EXPECT_TRUE(app.application().flags().main_window_shown.load());
}

TEST(TrayAutostart, IncompleteSetUpShowsMainAfterMoreThan30Seconds) {
  test::HeadlessApp app({.autostart_launch = true});
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  // Past the normal 20 s limit but exactly at the autostart limit of 30 s, which does not count
  // yet; one more millisecond below does.
  app.clock().advance(30s);
  refresher.cycle();
  app.application().tasks().wait_idle();
  auto ops = app.host().operations();
  EXPECT_EQ(std::find(ops.begin(), ops.end(), "show main"), ops.end());
  app.clock().advance(1ms);
  refresher.cycle();
  // The records are not cleared in between, so this list still holds everything since the start;
  // the earlier check already proved that no "show main" was in it.
  ops = app.host().operations();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "show main"), ops.end());
  EXPECT_FALSE(app.application().flags().autostart_launch.load());
}

TEST_F(TrayCycles, SetUpTurningIncompleteRemovesTheSubmenuHidesThePanelAndShowsMain) {
  sign_in_and_choose();
  activate("K-1");
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  EXPECT_TRUE(test::folder_menu_present(*app.desktop().folders));
  EXPECT_TRUE(host.recording_keys().grabbed());
  // Discards what the first cycle did, so the operations read below belong to the reaction alone.
  window_ops();

  // No job and no dropped-job notice remain, and that combination makes a set-up incomplete that
  // has company and storage chosen.
  deactivate();
  refresher.cycle();
  EXPECT_TRUE(test::folder_menu_absent(*app.desktop().folders));
  EXPECT_FALSE(host.recording_keys().grabbed());
  const auto ops = window_ops();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "hide panel"), ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "show main"), ops.end());
}

TEST_F(TrayCycles, AJobSwitchIsNoEndOfTheSetUpUnlessItEndsWithoutAJob) {
  sign_in_and_choose();
  activate("K-1");
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  window_ops();

  {
    // The switch has taken the old job out and not yet installed the new one.
    const workspace::JobSwitchMark switching(app.workspace(), true);
    // While the mark lives, the missing job must not be taken for an incomplete set-up: submenu
    // and key stay, and not a single window operation is allowed.
    deactivate();
    refresher.cycle();
    EXPECT_TRUE(test::folder_menu_present(*app.desktop().folders));
    EXPECT_TRUE(host.recording_keys().grabbed());
    EXPECT_EQ(window_ops(), std::vector<std::string>{});
    // The new job is in place before the closing brace ends the mark, so no cycle ever sees "no
    // job" without it.
    activate("K-2");
  }
  refresher.cycle();
  EXPECT_TRUE(test::folder_menu_present(*app.desktop().folders));
  EXPECT_EQ(window_ops(), std::vector<std::string>{});

  {
    // A switch that fails and leaves no job: once it has ended, the set-up is incomplete.
    const workspace::JobSwitchMark switching(app.workspace(), true);
    deactivate();
    refresher.cycle();
    EXPECT_EQ(window_ops(), std::vector<std::string>{});
  }
  // Nothing has changed since the previous cycle except that the mark is gone, and this alone sets
  // off the reaction.
  refresher.cycle();
  EXPECT_TRUE(test::folder_menu_absent(*app.desktop().folders));
  const auto ops = window_ops();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "hide panel"), ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "show main"), ops.end());
}

// ---------------------------------------------------------------------------------------------
// Notifications

using Shown = test::RecordingNotifier::Shown;

TEST_F(TrayCycles, ConflictAndErrorNotificationsWithTheirMemory) {
  sign_in_and_choose();
  auto shared = activate("K-1");
  core::TrayRefresher refresher(app.app());
  auto& notifier = host.recording_notifier();
  // Returns the notices from an index on. The running totals in this test are 0, 2, 4 and 5, and
  // the index passed is the total before the step.
  const auto shown_since = [&](std::size_t from) {
    const auto all = notifier.shown();
    return std::vector<Shown>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  };
  refresher.cycle();
  ASSERT_TRUE(notifier.shown().empty());

  // One conflict and one error in the same cycle: the conflict first.
  {
    auto st = shared->status.lock();
    st->conflicts.push_back({"a/plan.dwg", "a/plan (çakışma).dwg", "2026-12-14 10-00-00"});
    st->errors.push_back({"b.pdf", "Erişim reddedildi"});
  }
  // One new row of each kind gives the detailed wording, with the file and its message instead of
  // a count.
  refresher.cycle();
  EXPECT_EQ(shown_since(0),
            (std::vector<Shown>{{"Dosya çakışması",
                                 "a/plan.dwg dosyası Tolvu'da değişmişti. Sizin sürümünüz \"a/plan (çakışma).dwg\" "
                                 "adıyla saklandı."},
                                {"Dosya yüklenemedi", "b.pdf: Erişim reddedildi"}}));

  // Three new conflicts: one notice naming the first with the tail; errors that stay are not repeated.
  {
    auto st = shared->status.lock();
    st->conflicts.push_back({"c1.txt", "c1 (kopya).txt", "x"});
    st->conflicts.push_back({"c2.txt", "c2 (kopya).txt", "x"});
    st->conflicts.push_back({"c3.txt", "c3 (kopya).txt", "x"});
    st->errors.push_back({"d.pdf", "x"});
    st->errors.push_back({"e.pdf", "y"});
  }
  // The conflict list grew from 1 to 4, so three are new: c1.txt is named and "+2" stands for the
  // others. Of three error rows b.pdf is already known, which leaves two, with d.pdf as the
  // example.
  refresher.cycle();
  EXPECT_EQ(
      shown_since(2),
      (std::vector<Shown>{
          {"Dosya çakışması",
           "c1.txt dosyası Tolvu'da değişmişti. Sizin sürümünüz \"c1 (kopya).txt\" adıyla saklandı (+2 dosya daha)."},
          {"Dosya yüklenemedi", "2 dosya yüklenemedi (ör. d.pdf)."}}));

  // Quiet cycle: nothing.
  refresher.cycle();
  EXPECT_EQ(notifier.shown().size(), 4u);

  // An error path missing for one cycle and then back is announced again.
  shared->status.lock()->errors = {{"d.pdf", "x"}, {"e.pdf", "y"}};
  refresher.cycle();
  // b.pdf has left the list. A disappearing row is not announced, but its path is forgotten from
  // here on.
  EXPECT_EQ(notifier.shown().size(), 4u);
  shared->status.lock()->errors = {{"e.pdf", "y"}};
  refresher.cycle();
  shared->status.lock()->errors = {{"e.pdf", "y"}, {"b.pdf", "tekrar"}};
  refresher.cycle();
  // e.pdf stayed throughout and is silent; b.pdf returned after being away and is treated as new,
  // with its new message.
  EXPECT_EQ(shown_since(4), (std::vector<Shown>{{"Dosya yüklenemedi", "b.pdf: tekrar"}}));
}

TEST_F(TrayCycles, AnotherOrderResetsTheMemoryAndComingBackDoesNotRepeat) {
  sign_in_and_choose();
  auto first = activate("K-1");
  // Added before the refresher exists, so even its first cycle announces rows that are already
  // there.
  first->status.lock()->conflicts.push_back({"a.txt", "a (1).txt", "x"});
  core::TrayRefresher refresher(app.app());
  auto& notifier = host.recording_notifier();
  refresher.cycle();
  ASSERT_EQ(notifier.shown().size(), 1u);

  // The new job's existing rows are announced at once.
  auto second = activate("K-2");
  // K-2 has one conflict, just as many as K-1 had. Without the reset on a new order the count
  // would look unchanged and this row would go unannounced.
  second->status.lock()->conflicts.push_back({"b.txt", "b (1).txt", "x"});
  second->status.lock()->errors.push_back({"c.txt", "m"});
  refresher.cycle();
  ASSERT_EQ(notifier.shown().size(), 3u);
  EXPECT_EQ(notifier.shown()[1].title, "Dosya çakışması");
  EXPECT_EQ(notifier.shown()[2].body, "c.txt: m");

  // Same order again in the next cycles: no repeat.
  refresher.cycle();
  refresher.cycle();
  EXPECT_EQ(notifier.shown().size(), 3u);

  // A shorter conflict list (a new engine) is taken as the new count, no notice.
  second->status.lock()->conflicts.clear();
  // This cycle has to see the empty list. If the row were cleared and replaced between two cycles,
  // the count would be 1 both times and d.txt would not be noticed.
  refresher.cycle();
  second->status.lock()->conflicts.push_back({"d.txt", "d (1).txt", "x"});
  refresher.cycle();
  ASSERT_EQ(notifier.shown().size(), 4u);
  EXPECT_NE(notifier.shown()[3].body.find("d.txt"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Waiting shell actions

TEST_F(TrayCycles, AWaitingActionIsCarriedOutBelow120SecondsAndDroppedAtThem) {
  struct Case {
    runtime::Duration age;
    bool carried_out;
  };
  // Each age gets an app of its own, since a carried-out or dropped action and an installed job
  // cannot be undone for the next case.
  for (const Case& c : {Case{119'900ms, true}, Case{120s, false}}) {
    test::HeadlessApp a;
    a.sign_in();
    a.select_company("t1", "Firma");
    ASSERT_TRUE(a.choose_local_storage().has_value());
    core::dispatch_shell_action(a.app(), core::ShellAction::select_job);
    a.application().tasks().wait_idle();
    const auto ops = a.host().operations();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "show main"), ops.end());  // set-up incomplete: main

    core::TrayRefresher refresher(a.app());
    refresher.cycle();  // no job yet: the action waits
    // The clock has not moved since the dispatch, so the action is exactly this old when the next
    // cycle looks at it.
    a.clock().advance(c.age);
    auto job = std::make_unique<workspace::JobRuntime>();
    job->order_number = "K-1";
    job->shared = sync::make_sync_shared();
    *a.workspace().active.lock() = std::move(job);
    // Removes the records of the dispatch itself, so that a panel opening found below can only
    // come from the cycle.
    a.host().clear_records();
    refresher.cycle();
    a.application().tasks().wait_idle();
    bool opened = false;
    for (const auto& e : a.host().emitted())
      if (e.event == "panel-open" && e.payload == json::Json("jobs")) opened = true;
    EXPECT_EQ(opened, c.carried_out) << std::chrono::duration_cast<std::chrono::milliseconds>(c.age).count();
    // Taken out either way.
    EXPECT_FALSE(a.app().shell_action.take().has_value());
  }
}

TEST_F(TrayCycles, ADroppedJobNoticeAloneDoesNotCarryAWaitingActionOut) {
  sign_in_and_choose();
  workspace::set_dropped_job_notice(app.workspace(), "gone");
  // Stored with the current time, so its age is zero and expiry cannot be what decides this test.
  app.app().shell_action.store(core::ShellAction::move_downloads, app.clock().now());
  core::TrayRefresher refresher(app.app());
  refresher.cycle();
  // The notice makes the set-up complete, but there is no job to act on. The action must still be
  // in its slot, and take() is what finally empties it.
  EXPECT_TRUE(app.app().shell_action.take().has_value());
}

// ---------------------------------------------------------------------------------------------
// Menu entries

TEST_F(TrayCycles, MenuEntriesDoWhatTheySay) {
  sign_in_and_choose();
  auto shared = activate("K-1");
  app.workspace().exchange_drive_mapping(workspace::DriveLocal{'Y'});
  // No refresher is created in this test: the entries have to work from the icon's creation alone,
  // without a cycle having run.
  ASSERT_TRUE(core::create_tray_icon(app.app()));

  ASSERT_TRUE(tray.choose("pause"));
  app.application().tasks().wait_idle();
  EXPECT_TRUE(shared->control.lock()->paused);
  // The loop behind this job only waits, so the paused phase must have been written by the menu
  // entry's own work.
  EXPECT_EQ(shared->status.lock()->phase, Phase::paused);
  ASSERT_TRUE(tray.choose("pause"));  // each choice reads the flag anew
  app.application().tasks().wait_idle();
  EXPECT_FALSE(shared->control.lock()->paused);

  tray.choose("drive");
  EXPECT_EQ(app.browser().folders(), std::vector<std::filesystem::path>{app.drives().letter_path('Y')});

  tray.choose("downloads");
  tray.choose("select-job");
  // Both choices may leave work in the queue, so it is drained once before the two panel events
  // are looked for.
  app.application().tasks().wait_idle();
  EXPECT_TRUE(panel_opened("downloads"));
  EXPECT_TRUE(panel_opened("jobs"));

  host.clear_records();
  tray.choose("signout");
  // The records were cleared just before, so these operations belong to the sign-out entry.
  EXPECT_NE(host.operations().size(), 0u);
  EXPECT_EQ(host.emitted().back(), (test::RecordingHost::Emitted{std::nullopt, "tray-signout", nullptr}));
  tray.choose("login");
  EXPECT_EQ(host.emitted().back(), (test::RecordingHost::Emitted{std::nullopt, "tray-login", nullptr}));

  // Without a mapping "drive" does nothing.
  app.workspace().exchange_drive_mapping(workspace::DriveNone{});
  // Forgets the folder opened earlier, so the checks below see only what the next two choices do.
  app.browser().clear();
  tray.choose("drive");
  // The job line is a disabled information entry; choosing it must open nothing either.
  tray.choose("job");
  EXPECT_TRUE(app.browser().urls().empty());
  EXPECT_TRUE(app.browser().folders().empty());
}

TEST_F(TrayCycles, QuitEntryEndsTheProgramWhenNoJobHasAnythingLeft) {
  sign_in_and_choose();
  ASSERT_TRUE(core::create_tray_icon(app.app()));
  EXPECT_FALSE(host.exit_code());
  ASSERT_TRUE(tray.choose("quit"));
  app.application().tasks().wait_idle();
  // Compared as an optional: an exit code that was never set is not equal to 0, so this checks
  // both that the program ended and how.
  EXPECT_EQ(host.exit_code(), 0);
}

TEST_F(TrayCycles, CreatingTheIconLeavesItHiddenAndSignedOut) {
  ASSERT_TRUE(core::create_tray_icon(app.app()));
  EXPECT_FALSE(tray.visible());
  EXPECT_EQ(tray.tooltip(), "Kelpo \u2013 oturum yok");
  EXPECT_EQ(flat(tray.menu()).size(), 3u);
  // From here on the tray's operations fail, and creating the icon has to report that as false.
  tray.fail_operations(true);
  EXPECT_FALSE(core::create_tray_icon(app.app()));
}

}  // namespace
}  // namespace kelpo
