// The shell with a test page and test commands, for the GUI tests. Built with the tests only.
//
//   kelpodesktop-e2e --e2e-out=DIR
//
// The page's reports go to DIR/report-<window label>.json, each later launch's arguments to
// DIR/handover-<n>.json.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "core/seam/host.hpp"
#include "shell/start.hpp"

namespace kelpo::shell {
const AssetTable& e2e_fixture_page();
}

namespace {

namespace fs = std::filesystem;
using kelpo::json::Json;

// Set once by main before the shell starts and only read afterwards, so the handlers and worker
// threads use it without a lock.
fs::path g_out;

// Writes the text to a ".part" file beside the target and then renames it over the target, so an
// earlier file of the same name is replaced in one step.
void write_file(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".part";
  {
    // The inner scope closes the stream, and so flushes it, before the rename gives the file its
    // final name.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::rename(temporary, path);  // the test reads only whole files
}

// Null stands for a missing key and for arguments that are not an object, so callers need no check
// of their own.
Json member(const Json& args, const char* key) { return args.is_object() && args.contains(key) ? args[key] : Json(); }

// A value of another type counts as absent: {"to": 5} gives empty text instead of a type error.
std::string text_arg(const Json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
}

Json rect_json(const kelpo::core::Rect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// A failed query becomes null in its own field, so one failure does not cost the page the other
// answers.
template <class T, class F>
Json or_null(const kelpo::Result<T>& r, F to_json) {
  return r ? to_json(*r) : Json();
}

// The window and monitor operations the core uses, asked from a worker thread as its tasks do.
Json geometry(kelpo::core::Host& host) {
  using namespace kelpo::core;
  const auto monitor = [](const Monitor& m) {
    return Json{{"bounds", rect_json(m.bounds)}, {"work", rect_json(m.work_area)}};
  };
  const auto size = [](const Size& s) { return Json{{"width", s.width}, {"height", s.height}}; };
  const auto point = [](const Point& p) { return Json{{"x", p.x}, {"y", p.y}}; };
  const auto flag = [](bool b) { return Json(b); };
  Json r = Json::object();
  r["primary"] = or_null(host.primary_monitor(), monitor);
  r["monitors"] = or_null(host.monitors(), [](const std::vector<Monitor>& list) { return Json(list.size()); });
  r["mainMonitor"] = or_null(host.current_monitor("main"), monitor);
  r["mainVisible"] = or_null(host.is_visible("main"), flag);
  r["mainInner"] = or_null(host.inner_size("main"), size);
  r["mainOuter"] = or_null(host.outer_size("main"), size);
  r["mainPosition"] = or_null(host.outer_position("main"), point);
  r["mainMinimized"] = or_null(host.is_minimized("main"), flag);
  r["mainMaximized"] = or_null(host.is_maximized("main"), flag);
  r["panelOuter"] = or_null(host.outer_size("panel"), size);
  // True only if showing an unknown label reports an error and the label is also not listed as a
  // window.
  r["unknownWindowFails"] = !host.show("nowhere") && !host.has_window("nowhere");
  return r;
}

// A failed visibility query reads as visible, so a check that a window is hidden cannot pass just
// because the query failed.
Json window_state(kelpo::core::Host& host, std::string_view label) {
  const bool exists = host.has_window(label);
  const auto visible = host.is_visible(label);
  return Json{{"exists", exists}, {"visible", visible.value_or(true)}};
}

void install(kelpo::core::Host& host) {
  // The count lives in the handler and is raised before use, so the first later launch writes
  // handover-1.json.
  host.set_second_instance_handler([count = 0](std::vector<std::string> args) mutable {
    write_file(g_out / ("handover-" + std::to_string(++count) + ".json"), kelpo::json::dump_compact(args));
  });
  // Returns true for each command known here, even if its answer comes later from a thread, and
  // false for other names. The detached threads below copy the reply and the values they need,
  // since they can outlive this call; host is held by reference and must outlive them.
  host.set_command_handler(
      [&host](std::string_view label, std::string_view command, const Json& args, kelpo::core::Reply reply) {
        if (command == "e2e_echo") {
          reply.ok(member(args, "value"));
        } else if (command == "e2e_fail") {
          reply.fail(text_arg(args, "text"));
        } else if (command == "e2e_later") {
          const Json delay = member(args, "ms");
          // A missing or non-integer "ms" means no delay, though the answer still comes from the
          // other thread.
          const int ms = delay.is_number_integer() ? delay.get<int>() : 0;
          std::thread([reply, value = member(args, "value"), ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            reply.ok(value);
          }).detach();
        } else if (command == "e2e_drop") {
          // The reply goes away unanswered.
        } else if (command == "e2e_emit") {
          // From a worker thread, as the application's tasks emit.
          std::thread([&host, reply, event = text_arg(args, "event"), to = text_arg(args, "to"),
                       payload = member(args, "payload")] {
            // An empty or missing "to" sends the event without a target window; otherwise only the
            // named window is addressed.
            const auto sent = to.empty() ? host.emit(event, payload) : host.emit_to(to, event, payload);
            if (sent)
              reply.ok(nullptr);
            else
              reply.fail(sent.error().describe());
          }).detach();
        } else if (command == "e2e_windows") {
          reply.ok(Json{{"main", window_state(host, "main")}, {"panel", window_state(host, "panel")}});
        } else if (command == "e2e_show") {
          (void)host.show("main");
          (void)host.focus("main");
          reply.ok(nullptr);
        } else if (command == "e2e_geometry") {
          std::thread([&host, reply] { reply.ok(geometry(host)); }).detach();
        } else if (command == "e2e_move_panel") {
          std::thread([&host, reply] {
            // Answers the position the host reports after the move, not the one asked for, and
            // null if either the move or the query fails.
            const auto moved = host.set_outer_position("panel", {1118, 198});
            const auto at = host.outer_position("panel");
            reply.ok(moved && at ? Json{{"x", at->x}, {"y", at->y}} : Json());
          }).detach();
        } else if (command == "e2e_panel_shown") {
          // Shown for a moment: its size and place on screen, then hidden again. Once the panel's
          // page has reported: its checks hide the panel.
          std::thread([&host, reply] {
            // Waits at most 300 times 100 ms, about 30 seconds, and then goes on even without the
            // report.
            for (int i = 0; i < 300 && !std::filesystem::exists(g_out / "report-panel.json"); ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            (void)host.show("panel");
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            const auto size = host.outer_size("panel");
            const auto at = host.outer_position("panel");
            const auto visible = host.is_visible("panel");
            (void)host.hide("panel");
            // Asked again after the hide; "hiddenAgain" is true only if this query succeeds and
            // says not visible, so a failed query does not count as hidden.
            const auto hidden = host.is_visible("panel");
            reply.ok(Json{{"size", size ? Json{{"width", size->width}, {"height", size->height}} : Json()},
                          {"position", at ? Json{{"x", at->x}, {"y", at->y}} : Json()},
                          {"visible", visible.value_or(false)},
                          {"hiddenAgain", hidden && !*hidden}});
          }).detach();
        } else if (command == "e2e_notify") {
          host.notifier().notify(text_arg(args, "title"), text_arg(args, "body"));
          reply.ok(nullptr);
        } else if (command == "e2e_tray") {
          // Without a tray host every operation still succeeds and nothing shows.
          kelpo::core::Tray& tray = host.tray();
          // 32 by 32 pixels of four bytes make 4096 bytes; with all of them 0xff the order of the
          // channels does not matter.
          const std::vector<kelpo::core::Image> picture{{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0xff)}};
          std::vector<kelpo::core::MenuEntry> menu = {kelpo::core::MenuItem{"show", "Pencereyi göster", true},
                                                      kelpo::core::MenuSeparator{},
                                                      kelpo::core::MenuItem{"quit", "Uygulamadan çık", false}};
          std::string failures;
          // The list is evaluated in full, left to right, before the loop starts, so a failed call
          // does not stop the later ones and all errors are gathered. The icon is set once before
          // the tray is made visible and once after.
          for (const auto& r : {tray.set_menu(menu), tray.set_icon(picture), tray.set_tooltip("Kelpo – oturum yok"),
                                tray.set_visible(true), tray.set_icon(picture), tray.set_visible(false)})
            if (!r) failures += r.error().describe() + "; ";
          if (failures.empty())
            reply.ok(nullptr);
          else
            reply.fail(failures);
        } else if (command == "e2e_report") {
          Json report = Json::object();
          // The label is that of the calling window, not an argument, and it also names the file:
          // the panel's report is the report-panel.json that e2e_panel_shown waits for.
          report["label"] = std::string(label);
          report["results"] = member(args, "results");
          report["failed"] = member(args, "failed");
          // Written before the reply, so the file is complete once the page has its answer. A
          // second report from the same window replaces the first.
          write_file(g_out / ("report-" + std::string(label) + ".json"), kelpo::json::dump_compact(report));
          reply.ok(nullptr);
        } else {
          return false;
        }
        return true;
      });
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The prefix is 10 characters long, so "--e2e-out=/tmp/a" gives "/tmp/a". If the option is
    // repeated, the last one counts.
    if (arg.starts_with("--e2e-out=")) g_out = std::string(arg.substr(10));
  }
  // A missing option and an empty DIR both end here, before any window is opened.
  if (g_out.empty()) {
    std::fprintf(stderr, "usage: kelpodesktop-e2e --e2e-out=DIR\n");
    return 2;
  }
  kelpo::shell::StartOptions options;
  options.page = &kelpo::shell::e2e_fixture_page();
  options.console_to_stdout = true;
  // Puts the test handlers on the host the shell passes in.
  options.configure = [](kelpo::core::Host& host, const kelpo::shell::ShellContext&) -> kelpo::Result<void> {
    install(host);
    return {};
  };
  // The arguments go on unchanged, --e2e-out included.
  return kelpo::shell::start(std::span<char* const>(argv, static_cast<std::size_t>(argc)), options);
}
