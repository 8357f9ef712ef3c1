// The real program with a control channel for the GUI tests of the windows' life; never part of
// a release build. Each line on standard input is one request; each answer is one line
// "KELPO-LIFE <n> <json>" on standard output, n counting the requests from 1.
//
//   state                 the windows' places and sizes, the work area of main's monitor
//   show_main             shows the main window as the page's focus_main does
//   sign_in | sign_out    a signed-in user with complete set-up (no service needed), or none
//   open_panel [view]     asks for the panel as the tray and the hotkey do
//   hold_quit             a job with a file still waiting, and a quit_app that waits for it
//   busy_host             a thread that keeps turning to the shell (windows, tray, notifier)
//                         until the process has ended, as the tray's refresh task does
//   job                   an active job "K-1" whose sync runs (idle) until it is stopped
//   map <letter>          a job folder mapped to the letter; answers the letter's path
//   hide                  hides both windows
//   pending               the shell action waiting for set-up, left in place
//   advance <s>           with --fake-clock only: moves the clock on one second at a time, each
//                         time waiting until the tray refresh task has run its cycle
//
// With --fake-clock (taken out of the arguments) every period of the program runs on a fake clock
// that only `advance` moves.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>

#include "account/auth_state.hpp"
#include "base/fileio.hpp"
#include "base/json.hpp"
#include "core/desktop/hotkey.hpp"
#include "core/desktop/quit.hpp"
#include "core/desktop/shell_actions.hpp"
#include "core/desktop/windows.hpp"
#include "core/life/application.hpp"
#include "runtime/background_task.hpp"
#include "runtime/fake_clock.hpp"
#include "shell/run.hpp"
#include "sync/status.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::shell {
const AssetTable& startup_fixture_page();
}

namespace {

using kelpo::json::Json;
namespace core = kelpo::core;

core::Application* g_application = nullptr;
core::Host* g_host = nullptr;
kelpo::runtime::FakeClock* g_fake_clock = nullptr;
int g_requests = 0;

Json rect_json(const core::Rect& r) { return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

Json window_json(std::string_view label) {
  core::Host& host = *g_host;
  Json w = Json::object();
  const auto position = host.outer_position(label);
  const auto outer = host.outer_size(label);
  const auto inner = host.inner_size(label);
  w["visible"] = host.is_visible(label).value_or(false);
  w["x"] = position ? Json(position->x) : Json();
  w["y"] = position ? Json(position->y) : Json();
  w["outerWidth"] = outer ? Json(outer->width) : Json();
  w["outerHeight"] = outer ? Json(outer->height) : Json();
  w["width"] = inner ? Json(inner->width) : Json();
  w["height"] = inner ? Json(inner->height) : Json();
  return w;
}

void answer(const Json& value, int request = g_requests) {
  std::printf("KELPO-LIFE %d %s\n", request, kelpo::json::dump_compact(value).c_str());
  std::fflush(stdout);
}

void sign_in(bool in) {
  core::App& app = g_application->app();
  {
    auto lock = app.auth.client().lock();
    if (in)
      lock.state().email = "ayse@example.com";
    else
      lock.state().email.reset();
  }
  app.auth.lock()->company =
      in ? std::optional<kelpo::account::Company>(kelpo::account::Company{"t1", "Firma"}) : std::nullopt;
  if (in) {
    const auto& dir = *app.data.root();
    std::filesystem::create_directories(dir);
    (void)kelpo::fileio::replace_file(dir / "settings.json", R"({"storageChosen":true})", kelpo::fileio::Flush::no);
  }
  app.workspace.set_dropped_notice(in ? std::optional<std::string>("Bu sipariş iptal edilmiş.") : std::nullopt);
  // What the tray's refresh does once a user is signed in.
  app.flags.close_hides_main.store(in);
}

void hold_quit() {
  core::App& app = g_application->app();
  auto job = std::make_unique<kelpo::workspace::JobRuntime>();
  job->shared = kelpo::sync::make_sync_shared();
  job->shared->status.lock()->pending = {"rapor.pdf"};
  *app.workspace.active.lock() = std::move(job);
  app.tasks.spawn([&app, request = g_requests] { answer(Json{{"quitApp", core::quit_app(app, true)}}, request); });
}

// The application's tasks are never awaited at the end: one may turn to the shell while the
// process ends, which the shell must outlive.
void busy_host() {
  std::thread([] {
    for (;;) {
      (void)g_host->is_visible("main");
      (void)g_host->tray().set_tooltip("Kelpo");
      (void)&g_host->notifier();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }).detach();
}

// A job whose sync loop does nothing but wait to be stopped: enough for the tray, the pause and
// the set-up state to see a running job.
void start_job() {
  core::App& app = g_application->app();
  auto job = std::make_unique<kelpo::workspace::JobRuntime>();
  job->order_number = "K-1";
  job->shared = kelpo::sync::make_sync_shared();
  job->shared->status.lock()->phase = kelpo::sync::Phase::idle;
  job->sync_task = std::make_unique<kelpo::runtime::BackgroundTask>(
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
  *app.workspace.active.lock() = std::move(job);
}

// Takes the waiting action out and puts it back with its own time.
Json peek_pending() {
  core::App& app = g_application->app();
  const auto pending = app.shell_action.take();
  if (!pending) return nullptr;
  app.shell_action.store(pending->first, pending->second);
  return std::string(core::shell_action_name(pending->first));
}

// Each second starts with every wait on the clock asleep (the tray refresh task's, and the update
// check's when updates are on) and ends once as many sleep again: the cycles of that second are
// done. Off the main thread, which a cycle may need.
void advance(int seconds) {
  std::thread([seconds, request = g_requests] {
    bool settled = true;
    for (int i = 0; i < seconds && settled; ++i) {
      settled = g_fake_clock->wait_for_sleepers(1);
      const std::size_t asleep = g_fake_clock->waiters();
      g_fake_clock->advance(std::chrono::seconds(1));
      settled = settled && g_fake_clock->wait_for_sleepers(asleep);
    }
    answer(Json{{"settled", settled}}, request);
  }).detach();
}

void handle(const std::string& line) {
  ++g_requests;
  const auto blank = line.find(' ');
  const std::string command = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  core::App& app = g_application->app();
  if (command == "state") {
    const auto monitor = g_host->current_monitor("main");
    std::optional<bool> paused;
    {
      auto active = app.workspace.active.lock();
      if (*active && (*active)->shared) paused = (*active)->shared->control.lock()->paused;
    }
    const auto problem = core::read_hotkey_problem(app.hotkey);
    answer(Json{{"main", window_json("main")},
                {"panel", window_json("panel")},
                {"work", monitor ? rect_json(monitor->work_area) : Json()},
                {"paused", paused ? Json(*paused) : Json()},
                {"hotkey", app.hotkey.running()},
                {"hotkeyProblem", problem ? Json(*problem) : Json()}});
  } else if (command == "show_main") {
    core::show_main_window(*g_host);
    answer(nullptr);
  } else if (command == "sign_in" || command == "sign_out") {
    sign_in(command == "sign_in");
    answer(nullptr);
  } else if (command == "open_panel") {
    core::spawn_open_panel(app, rest);
    answer(nullptr);
  } else if (command == "hold_quit") {
    hold_quit();
  } else if (command == "busy_host") {
    busy_host();
    answer(nullptr);
  } else if (command == "job") {
    start_job();
    answer(nullptr);
  } else if (command == "map" && rest.size() == 1) {
    // The letter stands for a folder of the job's, as a real mapping would.
    const auto folder = *app.data.root() / "K-1";
    std::filesystem::create_directories(folder);
    (void)app.drives.subst(rest[0], folder);
    (void)app.workspace.exchange_drive_mapping(kelpo::workspace::DriveLocal{rest[0]});
    answer(Json{{"path", app.drives.letter_path(rest[0]).string()}});
  } else if (command == "hide") {
    core::hide_panel(*g_host);
    (void)g_host->hide("main");
    answer(nullptr);
  } else if (command == "pending") {
    answer(Json{{"pending", peek_pending()}});
  } else if (command == "advance" && g_fake_clock) {
    advance(std::stoi(rest));
  } else {
    answer(Json{{"unknown", command}});
  }
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (condition & G_IO_IN) {
    gchar* text = nullptr;
    gsize length = 0;
    while (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) == G_IO_STATUS_NORMAL && text) {
      std::string line(text, length);
      g_free(text);
      text = nullptr;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (!line.empty()) handle(line);
      if (!(g_io_channel_get_buffer_condition(channel) & G_IO_IN)) break;
    }
  }
  return (condition & (G_IO_HUP | G_IO_ERR)) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  kelpo::RunHooks hooks;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--fake-clock") {
      // Never released: tasks may still wait on it while the process ends.
      g_fake_clock = new kelpo::runtime::FakeClock();
      hooks.clock = g_fake_clock;
      // The clock reaches the start-up check's period too: its job here is no order of the
      // service's, so the service has nothing to say about it.
      hooks.check_order = [](kelpo::account::Auth&, const kelpo::workspace::JobSnapshot&) {
        return core::OrderCheck{};
      };
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  hooks.started = [](core::Application& application, core::Host& host) {
    g_application = &application;
    g_host = &host;
    GIOChannel* channel = g_io_channel_unix_new(0);
    g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
    g_io_channel_unref(channel);
  };
  return kelpo::run_with_page(static_cast<int>(args.size() - 1), args.data(), kelpo::shell::startup_fixture_page(),
                              /*console_to_stdout=*/true, hooks);
}
