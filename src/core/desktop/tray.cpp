/*
 * Turns the sign-in, the set-up and the active job's sync into the tray's icon, tooltip and menu,
 * and carries out what the user picks there. Each cycle of TrayRefresher gathers that state into a
 * TraySnapshot; status_colour, tray_tooltip_text and build_tray_menu depend on the snapshot alone,
 * and rebuild hands their results to the tray. The menu's ids come back through
 * on_tray_menu_event, so both sides must agree on them.
 */
#include "core/desktop/tray.hpp"

#include <fmt/format.h>
#include <cmath>

#include "core/desktop/hotkey.hpp"
#include "core/desktop/quit.hpp"
#include "core/desktop/shell_actions.hpp"
#include "core/desktop/windows.hpp"
#include "core/seam/app.hpp"
#include "core/settings/setup_state.hpp"
#include "platform/executable.hpp"
#include "workspace/explorer.hpp"
#include "workspace/sync_control.hpp"

namespace kelpo::core {
namespace {

constexpr std::uint32_t kSide = 32;

// Texts that stand in more than one menu or notice.
constexpr std::string_view kShowWindow = "Pencereyi göster";
constexpr std::string_view kQuitApp = "Uygulamadan çık";
constexpr std::string_view kUploadFailed = "Dosya yüklenemedi";

// An absent phase reads as ready, unlike none and stopped, which leave the switch and read as
// stopped.
std::string_view phase_word(const std::optional<sync::Phase>& phase) {
  if (!phase) return "Hazır";
  switch (*phase) {
    case sync::Phase::idle:
      return "Güncel";
    case sync::Phase::syncing:
      return "Eşitleniyor";
    case sync::Phase::downloading:
      return "Dosyalar indiriliyor";
    case sync::Phase::starting:
      return "Başlatılıyor";
    case sync::Phase::paused:
      return "Duraklatıldı";
    case sync::Phase::error:
      return "Eşitleme durdu";
    case sync::Phase::offline:
      return "Tolvu'a ulaşılamıyor";
    case sync::Phase::mismatch:
      return "Yerel ve Tolvu dosyaları eşleşmiyor";
    case sync::Phase::attention:
      return "Yüklenemeyen dosyalar var";
    case sync::Phase::network:
      return "Ağ klasörüne bağlı";
    case sync::Phase::none:
    case sync::Phase::stopped:
      break;
  }
  return "Durduruldu";
}

MenuEntry item(std::string id, std::string label, bool enabled) {
  return MenuItem{std::move(id), std::move(label), enabled};
}

}  // namespace

// The sign-in is checked first, so a phase left in the snapshot cannot colour a signed-out icon.
// Blue takes whatever no test above it names: syncing, downloading and starting, but also none and
// stopped.
Rgb status_colour(const TraySnapshot& s) {
  if (!s.signed_in) return kSignedOutColour;
  constexpr Rgb green{46, 184, 114}, amber{240, 170, 40}, red{226, 62, 62}, blue{64, 140, 255};
  if (!s.phase) return green;
  const sync::Phase p = *s.phase;
  if (p == sync::Phase::idle || p == sync::Phase::network) return green;
  if (p == sync::Phase::paused || p == sync::Phase::mismatch) return amber;
  if (p == sync::Phase::error || p == sync::Phase::offline || p == sync::Phase::attention) return red;
  return blue;
}

namespace {

// draw_badge writes through a computed index without a bounds check, so the buffer must hold
// exactly four bytes for each pixel. The widening to size_t keeps the product from wrapping at 32
// bits.
bool square_picture(const Image& image) {
  return image.width > 0 && image.width == image.height &&
         image.rgba.size() == std::size_t{image.width} * image.height * 4;
}

// The badge on a square picture of `side` pixels, to the scale of the 32 px one.
Image draw_badge(Image out, std::uint32_t side, Rgb colour) {
  // At side 64 the scale is 2: centre 48, disc 12, ring 16. The ring's far edge then falls on 64,
  // the picture's border, as 24 + 8 falls on 32 at the base size.
  const float scale = static_cast<float>(side) / static_cast<float>(kSide);
  const float centre = 24.0f * scale, disc = 6.0f * scale, ring = 8.0f * scale;
  for (std::uint32_t i = 0; i < side; ++i) {
    for (std::uint32_t j = 0; j < side; ++j) {
      // Half a pixel is added to measure from the pixel's middle. Columns 23 and 24 then lie 0.5
      // to either side of a centre at 24, which keeps the disc symmetric.
      const float dx = static_cast<float>(j) + 0.5f - centre;
      const float dy = static_cast<float>(i) + 0.5f - centre;
      const float d = std::sqrt(dx * dx + dy * dy);
      std::uint8_t* px = &out.rgba[(i * side + j) * 4];
      if (d <= disc) {
        px[0] = colour.r, px[1] = colour.g, px[2] = colour.b, px[3] = 255;
      } else if (d <= ring) {
        px[0] = 255, px[1] = 255, px[2] = 255, px[3] = 255;
      }
    }
  }
  return out;
}

}  // namespace

Image badge_icon(const Image& base, Rgb colour) {
  if (base.width == kSide && square_picture(base)) return draw_badge(base, kSide, colour);
  return draw_badge(Image{kSide, kSide, std::vector<std::uint8_t>(kSide * kSide * 4, 0)}, kSide, colour);
}

Image badge_icon_at(const Image& base, Rgb colour) {
  if (!square_picture(base)) return badge_icon(base, colour);
  return draw_badge(base, base.width, colour);
}

std::vector<Image> badge_icons(const std::vector<Image>& bases, Rgb colour) {
  std::vector<Image> out;
  out.reserve(bases.size());
  for (const Image& base : bases) out.push_back(badge_icon_at(base, colour));
  if (out.empty()) out.push_back(badge_icon(Image{}, colour));
  return out;
}

std::string tray_tooltip_text(const TraySnapshot& s) {
  if (!s.signed_in) return "Kelpo \u2013 oturum yok";
  if (s.order_number) return fmt::format("Kelpo \u2013 {}: {}", *s.order_number, phase_word(s.phase));
  return fmt::format("Kelpo \u2013 {}", phase_word(s.phase));
}

std::vector<MenuEntry> build_tray_menu(const TraySnapshot& s) {
  if (!s.signed_in)
    return {item("login", "Giriş yap", true), item("show", std::string(kShowWindow), true),
            item("quit", std::string(kQuitApp), true)};
  // A known order number wins over the set-up state. If a job switch leaves no active job while
  // setup_complete stays true, the line says that none is selected, not that the set-up is
  // unfinished.
  const std::string job = s.order_number     ? fmt::format("Aktif iş: {}", *s.order_number)
                          : s.setup_complete ? "Aktif iş seçilmedi"
                                             : "Kurulum tamamlanmadı";
  const std::string drive =
      s.drive_letter ? fmt::format("{}: sürücüsünü aç", *s.drive_letter) : std::string("Sürücü bağlı değil");
  const bool can_pause = s.job_ready && s.order_number && s.phase != sync::Phase::network;
  return {item("job", job, false),
          MenuSeparator{},
          item("panel", "Aktif İş Kontrolü (Ctrl+Alt+Y)", s.setup_complete),
          item("select-job", "İş seç…", s.setup_complete),
          item("drive", drive, s.drive_letter.has_value() && s.job_ready),
          item("downloads", std::string(kMoveDownloadsLabel), s.job_ready),
          item("pause", s.paused ? "Eşitlemeyi devam ettir" : "Eşitlemeyi duraklat", can_pause),
          item("show", std::string(kShowWindow), true),
          MenuSeparator{},
          item("signout", "Çıkış yap", true),
          MenuSeparator{},
          item("quit", std::string(kQuitApp), true)};
}

std::optional<char> mapped_drive_letter(workspace::Workspace& workspace) {
  const workspace::DriveMapping mapping = workspace.drive_mapping();
  if (const auto* local = std::get_if<workspace::DriveLocal>(&mapping)) return local->letter;
  if (const auto* share = std::get_if<workspace::DriveShare>(&mapping)) return share->letter;
  return std::nullopt;
}

void open_drive_in_explorer(App& app, char letter) {
  // The braces make a two-character string such as "K:". With parentheses the letter would be
  // taken as a count, giving 75 colons for 'K'.
  workspace::open_in_explorer(app.browser, app.drives, std::string{letter, ':'});
}

void toggle_active_pause(App& app) {
  // The paused flag is read anew here, not from the snapshot, so the choice reverses the job's
  // present state even if the menu's label is a cycle old.
  const auto job = workspace::tray_job_status(app.workspace);
  if (!job) return;
  (void)workspace::set_active_paused(app.workspace, !job->paused);
}

void on_tray_menu_event(App& app, std::string_view id) {
  if (id == "show") {
    show_main_window(app.host);
  } else if (id == "panel") {
    spawn_open_panel(app, panel_view::card);
  } else if (id == "select-job") {
    spawn_open_panel(app, panel_view::jobs);
  } else if (id == "downloads") {
    spawn_open_panel(app, panel_view::downloads);
  } else if (id == "drive") {
    if (const auto letter = mapped_drive_letter(app.workspace)) open_drive_in_explorer(app, *letter);
  } else if (id == "pause") {
    app.tasks.spawn([&app] { toggle_active_pause(app); });
  } else if (id == "quit") {
    spawn_tray_quit(app);
  } else if (id == "login" || id == "signout") {
    // Neither entry signs in or out here: the window comes forward first, then the matching event
    // is emitted.
    show_main_window(app.host);
    (void)app.host.emit(id == "login" ? "tray-login" : "tray-signout", nullptr);
  }
}

void on_tray_icon_event(App& app, TrayIconEvent event) {
  if (event == TrayIconEvent::activate) toggle_panel(app);
}

Result<void> create_tray_icon(App& app) {
  Tray& tray = app.host.tray();
  const TraySnapshot signed_out;
  TRY(tray.set_icon(badge_icons(tray.base_pictures(), kSignedOutColour)));
  (void)tray.set_tooltip(tray_tooltip_text(signed_out));
  TRY(tray.set_menu(build_tray_menu(signed_out)));
  tray.set_menu_handler([&app](std::string_view id) { on_tray_menu_event(app, id); });
  tray.set_icon_handler([&app](TrayIconEvent event) { on_tray_icon_event(app, event); });
  // The icon stays hidden until a rebuild finds a user signed in.
  TRY(tray.set_visible(false));
  return {};
}

TrayRefresher::TrayRefresher(App& app) : m_app(app), m_task_started(app.clock.now()) {}

void TrayRefresher::cycle() {
  const SetupState setup = read_setup_state(m_app.data, m_app.auth, m_app.workspace);
  std::optional<workspace::TrayJobStatus> job;
  if (setup.signed_in) job = workspace::tray_job_status(m_app.workspace);

  TraySnapshot snapshot;
  if (job) {
    snapshot.order_number = job->order_number;
    snapshot.phase = job->status.phase;
    snapshot.drive_letter = job->drive_letter;
    snapshot.paused = job->paused;
  }
  snapshot.signed_in = setup.signed_in;
  snapshot.job_ready = setup.job_ready();
  // While a job switch runs, no job is active for a moment: the set-up stays complete, so the
  // panel, the submenu and the hotkey stay where they are.
  const bool switching = m_app.workspace.job_switches.load() > 0 && setup.storage_ready();
  snapshot.setup_complete = setup.complete() || switching;

  startup_window_rule(snapshot);
  // m_last_setup_complete starts empty, which differs from both true and false, so the reaction
  // runs in the first cycle whatever the state.
  if (m_last_setup_complete != snapshot.setup_complete) setup_change_reaction(snapshot.setup_complete);
  if (snapshot.job_ready) pending_shell_action();
  if (m_last_snapshot != snapshot) {
    rebuild(snapshot);
    m_last_snapshot = snapshot;
  }
  std::optional<std::pair<std::string, sync::SyncStatus>> active;
  // The status is moved out here, so everything the snapshot needs from it must have been copied
  // above.
  if (job) active.emplace(job->order_number, std::move(job->status));
  notifications(active);
}

// main_window_shown records that the question of the first window is settled, not that "main" is
// on screen: an automatic launch with a complete set-up sets it and opens nothing.
void TrayRefresher::startup_window_rule(const TraySnapshot& s) {
  Flags& flags = m_app.flags;
  const runtime::TimePoint now = m_app.clock.now();
  const runtime::Duration elapsed = now > m_task_started ? now - m_task_started : runtime::Duration::zero();
  // An automatic launch stays in the tray if the set-up is complete in time; otherwise the first
  // cycle past 30 seconds opens "main". Clearing autostart_launch ends this branch, and
  // main_window_shown keeps the ordinary rule below from acting afterwards.
  if (flags.autostart_launch.load()) {
    if (s.setup_complete) {
      flags.autostart_launch.exchange(false);
      flags.main_window_shown.exchange(true);
    } else if (elapsed > std::chrono::seconds(30)) {
      flags.autostart_launch.exchange(false);
      flags.main_window_shown.exchange(true);
      show_main_window(m_app.host);
    }
    return;
  }
  if (flags.main_window_shown.load()) return;
  if (s.setup_complete) {
    flags.main_window_shown.exchange(true);
    if (m_app.host.has_window("main")) (void)m_app.host.hide("main");
    spawn_open_panel(m_app, panel_view::card);
  }
  // The flag is read again because the block above may just have set it. An incomplete set-up thus
  // gets 20 seconds to become complete before "main" appears.
  if (!flags.main_window_shown.load() && elapsed > std::chrono::seconds(20)) {
    flags.main_window_shown.exchange(true);
    show_main_window(m_app.host);
  }
}

void TrayRefresher::setup_change_reaction(bool complete) {
  if (complete)
    write_explorer_menu(m_app.desktop.folders, platform::executable_path());
  else
    delete_explorer_menu(m_app.desktop.folders);
  apply_hotkey(m_app);
  if (!complete) {
    hide_panel(m_app.host);
    // An empty optional is not equal to true, so the first cycle does not open "main" here; that
    // is left to startup_window_rule. Only a set-up that was complete and no longer is brings the
    // window up.
    if (m_last_setup_complete == true) show_main_window(m_app.host);
  }
  // Stored last, because the test above needs the previous value.
  m_last_setup_complete = complete;
}

void TrayRefresher::pending_shell_action() {
  // The action is taken out before its age is checked, so one past its life is dropped, not tried
  // again.
  const auto pending = m_app.shell_action.take();
  if (!pending) return;
  const runtime::TimePoint now = m_app.clock.now();
  const runtime::Duration age = now > pending->second ? now - pending->second : runtime::Duration::zero();
  if (age < kPendingActionLife) perform_shell_action(m_app, pending->first);
}

void TrayRefresher::rebuild(const TraySnapshot& s) {
  Tray& tray = m_app.host.tray();
  // on_window_event reads this flag: signed out there is no icon to bring "main" back, so a close
  // must not hide it.
  m_app.flags.close_hides_main.exchange(s.signed_in);
  (void)tray.set_menu(build_tray_menu(s));  // a refused menu leaves the old one
  (void)tray.set_icon(badge_icons(tray.base_pictures(), status_colour(s)));
  (void)tray.set_tooltip(tray_tooltip_text(s));
  (void)tray.set_visible(s.signed_in);
}

void TrayRefresher::notifications(const std::optional<std::pair<std::string, sync::SyncStatus>>& job) {
  if (!job) {
    m_notified_order.clear();
    m_error_paths.clear();
    m_conflicts_seen = 0;
    return;
  }
  const auto& [order, status] = *job;
  if (order != m_notified_order) {
    m_notified_order = order;
    m_error_paths.clear();
    m_conflicts_seen = 0;
  }
  Notifier& notifier = m_app.host.notifier();

  const std::size_t conflicts = status.conflicts.size();
  // Rows are told apart by position, so this counts on new conflicts being appended. With 2 seen
  // and 5 now, n is 3: the row at index 2 is named and the tail counts the other 2.
  if (conflicts > m_conflicts_seen) {
    const std::size_t n = conflicts - m_conflicts_seen;
    const sync::ConflictRow& row = status.conflicts[m_conflicts_seen];
    const std::string tail = n == 1 ? std::string() : fmt::format(" (+{} dosya daha)", n - 1);
    notifier.notify("Dosya çakışması",
                    fmt::format("{} dosyası Tolvu'da değişmişti. Sizin sürümünüz \"{}\" adıyla saklandı{}.", row.path,
                                row.copy, tail));
  }
  m_conflicts_seen = conflicts;  // also when the list has become shorter

  std::vector<const sync::ErrorRow*> fresh;
  for (const sync::ErrorRow& row : status.errors)
    if (!m_error_paths.contains(row.path)) fresh.push_back(&row);
  if (fresh.size() == 1)
    notifier.notify(std::string(kUploadFailed), fmt::format("{}: {}", fresh[0]->path, fresh[0]->message));
  else if (fresh.size() > 1)
    notifier.notify(std::string(kUploadFailed),
                    fmt::format("{} dosya yüklenemedi (ör. {}).", fresh.size(), fresh[0]->path));
  // The set is replaced, not added to: a path whose error goes away and returns is announced
  // again, while one that stays, even with a new message, is not.
  m_error_paths.clear();
  for (const sync::ErrorRow& row : status.errors) m_error_paths.insert(row.path);
}

void start_tray_refresh_task(App& app) {
  // The refresher lives inside the task, so its memory needs no lock. The loop watches app.ending,
  // not the token passed in.
  app.tasks.spawn([&app](std::stop_token) {
    TrayRefresher refresher(app);
    while (!app.ending.stop_requested()) {
      refresher.cycle();
      app.clock.sleep_for(TrayRefresher::kPeriod, app.ending);
    }
  });
}

}  // namespace kelpo::core
