// What the program costs the desktop while it rests with an active job: processor time and
// wake-ups per second of the program, its web process and its other helper processes, over a
// quiet minute, beside the minimal one-window WebKitGTK program (webview_baseline.cpp) resting for
// the same time in the same run.
//
// The set-up is the one a user leaves behind: signed in through the browser (the refresh token in
// the desktop keyring), the demo company, the local cache, an active job with files in its folder.
// It is made once through the application's own commands against a dev service on loopback; then
// the program itself is started as the autostart value starts it (it stays in the tray), resumes
// the sign-in and the job, uploads the files, and rests. Only after every file is in the store
// and a settling time has passed does the minute start.
//
// A wake-up is a context switch of one of the processes' threads (voluntary: the thread slept and
// was woken; involuntary: it was preempted), counted from /proc over the minute; processor time is
// user plus system time.
//
// With --panel-rounds=N it then measures the panel's opening time on the same set-up: from a
// second launch of the program without arguments (which hands over to the running instance, and
// that opens the panel) until the panel is on screen with its page painted in it (more than one
// colour, as the start-up benchmark's first paint). Each round starts the program afresh (as the
// autostart value does) twice: once the panel is asked for as soon as set-up is complete (the
// running program resumed the sign-in and the job, seen as the job's first listing request at
// the service), while the program is still starting; once after the program has rested
// --panel-rest seconds (its panel's page loaded in the background meanwhile). With --before=PATH
// another build of the program (of an earlier tree) is measured the same way in every round, on a
// set-up of its own, the order of the two alternating, and the medians are compared.
// --seconds=0 leaves out the resting minute and the baseline.
//
// Run it on a display of its own (bench/run-startup and bench/run-panel do):
//   kelpo_bench_idle --product=PATH --baseline=PATH [--seconds=N] [--files=N] [--settle=SECONDS]
//                    [--panel-rounds=N] [--panel-rest=SECONDS] [--before=PATH]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fileio.hpp"
#include "core/settings/settings.hpp"
#include "support/dev_service.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib defines names such as None and Status as macros.
#include "screen.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelpo::json::Json;
using namespace std::chrono_literals;

constexpr std::string_view kUploadPath = "/api/desktop/workspace/object";
// The job's listing: the engine sends it once the job is active, that is once set-up is complete.
constexpr std::string_view kListingPath = "/api/desktop/workspace/objects";
constexpr std::string_view kMainTitle = "Kelpo Desktop";
constexpr std::string_view kPanelTitle = "Aktif İş Kontrolü";

struct Options {
  std::string product;
  std::string baseline;
  int seconds = 60;
  int files = 20;
  int settle = 20;
  int panel_rounds = 0;
  int panel_rest = 10;
  std::string before;
};

// One thread's context switches so far: all of them, and those where it was preempted.
struct ThreadSwitches {
  std::string name;
  unsigned long long switches = 0;
  unsigned long long preempted = 0;
  unsigned long long cpu_ticks = 0;  // user plus system time, in clock ticks
};

// One process's counters at one moment, and its threads' context switches by thread id.
struct Counters {
  std::string name;
  double cpu_s = 0;
  std::map<pid_t, ThreadSwitches> threads;
};

std::string process_name(pid_t pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string first;
  if (!std::getline(cmdline, first, '\0')) return "?";
  return fs::path(first).filename().string();
}

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    out[std::stoi(name)] = ppid;
  }
  return out;
}

std::set<pid_t> process_tree(pid_t root) {
  const auto links = parents();
  std::set<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : links)
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

// User plus system time in clock ticks from a "stat" file of /proc: of the whole process (all its
// threads, ended ones included) or of one thread.
unsigned long long cpu_ticks(const fs::path& stat_file) {
  std::ifstream stat(stat_file);
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the command: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return utime + stime;
}

double ticks_to_seconds(double ticks) { return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK)); }

double cpu_seconds(pid_t pid) {
  return ticks_to_seconds(static_cast<double>(cpu_ticks(fs::path("/proc") / std::to_string(pid) / "stat")));
}

// Context switches of every living thread of the process, with the thread's name.
std::map<pid_t, ThreadSwitches> thread_switches(pid_t pid) {
  std::map<pid_t, ThreadSwitches> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string key, name;
    unsigned long long value = 0, total = 0, preempted = 0;
    while (status >> key) {
      if (key == "Name:") {
        std::getline(status, name);
        name.erase(0, name.find_first_not_of(" \t"));
        continue;
      }
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        status >> value;
        total += value;
        if (key == "nonvoluntary_ctxt_switches:") preempted = value;
      }
      status.ignore(1 << 12, '\n');
    }
    out[std::stoi(task.path().filename().string())] = {name, total, preempted, cpu_ticks(task.path() / "stat")};
  }
  return out;
}

std::map<pid_t, Counters> sample(pid_t root) {
  std::map<pid_t, Counters> out;
  for (pid_t pid : process_tree(root)) {
    out[pid] = Counters{process_name(pid), cpu_seconds(pid), thread_switches(pid)};
  }
  return out;
}

pid_t launch(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars = env;
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      std::this_thread::sleep_for(300ms);
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

struct Cost {
  double cpu_percent = 0;  // of one core
  double wakeups_per_s = 0;
};

// Measures the resting process tree of `pid` for `seconds`, printing a line per kind of process
// (the program, its web process, its network process, ...), and returns the whole tree's cost.
//
// A thread's switches vanish from /proc when it ends (idle pool and collector threads come and
// go), so the wake-ups are added up thread by thread from samples half a second apart: a sum over
// the living threads taken only at the start and the end would lose all of an ended thread's
// count, and more than the rest woke. A thread that ends loses at most its last half second.
Cost measure_rest(const char* who, pid_t pid, int seconds) {
  const auto first = sample(pid);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);
  std::map<std::string, double> woken_by_kind;    // switches
  std::map<std::string, double> woken_by_thread;  // switches, by kind/thread name
  std::map<std::string, double> ticks_by_thread;  // processor time in clock ticks, by kind/thread name
  double preempted = 0;                           // of all the switches, preemptions
  auto previous = first;
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(left, 500ms));
    const auto now = sample(pid);
    for (const auto& [p, counters] : now) {
      const auto was = previous.find(p);
      const std::string kind = p == pid ? std::string("program") : counters.name;
      for (const auto& [tid, named] : counters.threads) {
        ThreadSwitches earlier;  // a thread (or process) born since the last sample woke only within the rest
        if (was != previous.end())
          if (auto t = was->second.threads.find(tid); t != was->second.threads.end()) earlier = t->second;
        const auto woken = static_cast<double>(named.switches - std::min(earlier.switches, named.switches));
        woken_by_kind[kind] += woken;
        woken_by_thread[kind + "/" + named.name] += woken;
        ticks_by_thread[kind + "/" + named.name] +=
            static_cast<double>(named.cpu_ticks - std::min(earlier.cpu_ticks, named.cpu_ticks));
        preempted += static_cast<double>(named.preempted - std::min(earlier.preempted, named.preempted));
      }
    }
    previous = now;
  }
  const auto after = previous;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::map<std::string, Cost> by_kind;
  Cost total;
  for (const auto& [p, now] : after) {
    const auto was = first.find(p);
    const double cpu = now.cpu_s - (was == first.end() ? 0 : was->second.cpu_s);
    const std::string kind = p == pid ? std::string("program") : now.name;
    by_kind[kind].cpu_percent += 100.0 * cpu / elapsed;
    total.cpu_percent += 100.0 * cpu / elapsed;
  }
  for (const auto& [kind, woken] : woken_by_kind) {
    by_kind[kind].wakeups_per_s = woken / elapsed;
    total.wakeups_per_s += woken / elapsed;
  }
  for (const auto& [kind, cost] : by_kind)
    std::printf("%-8s %-22s cpu %6.3f %% of one core  wake-ups %6.2f /s\n", who, kind.c_str(), cost.cpu_percent,
                cost.wakeups_per_s);
  // Which threads wake, by name across the tree: where the wake-ups come from.
  std::map<std::string, double> by_thread;
  for (const auto& [name, woken] : woken_by_thread) by_thread[name] = woken / elapsed;
  std::vector<std::pair<double, std::string>> busiest;
  for (const auto& [name, rate] : by_thread)
    if (rate >= 0.05) busiest.emplace_back(rate, name);
  std::sort(busiest.rbegin(), busiest.rend());
  for (std::size_t i = 0; i < busiest.size() && i < 8; ++i)
    std::printf("%-8s   thread %-34s wake-ups %6.2f /s\n", who, busiest[i].second.c_str(), busiest[i].first);
  // And which threads take the processor time (a thread that ends loses its last half second).
  std::vector<std::pair<double, std::string>> costliest;
  for (const auto& [name, ticks] : ticks_by_thread) {
    const double percent = 100.0 * ticks_to_seconds(ticks) / elapsed;
    if (percent >= 0.01) costliest.emplace_back(percent, name);
  }
  std::sort(costliest.rbegin(), costliest.rend());
  for (std::size_t i = 0; i < costliest.size() && i < 8; ++i)
    std::printf("%-8s   thread %-34s cpu %6.3f %% of one core\n", who, costliest[i].second.c_str(), costliest[i].first);
  std::printf("%-8s %-22s cpu %6.3f %% of one core  wake-ups %6.2f /s\n", who, "total", total.cpu_percent,
              total.wakeups_per_s);
  // On a loaded machine a thread that runs is also preempted more often: this part is the load's.
  std::printf("%-8s   of the wake-ups, preemptions %6.2f /s\n", who, preempted / elapsed);
  std::fflush(stdout);
  return total;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](const char* key) -> std::optional<std::string> {
      const std::string prefix = std::string(key) + "=";
      if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
      return std::nullopt;
    };
    const auto product = value("--product");
    const auto baseline = value("--baseline");
    const auto seconds = value("--seconds");
    const auto files = value("--files");
    const auto settle = value("--settle");
    const auto panel_rounds = value("--panel-rounds");
    const auto panel_rest = value("--panel-rest");
    const auto before = value("--before");
    if (product)
      o.product = *product;
    else if (baseline)
      o.baseline = *baseline;
    else if (seconds)
      o.seconds = std::max(0, std::atoi(seconds->c_str()));
    else if (files)
      o.files = std::max(1, std::atoi(files->c_str()));
    else if (settle)
      o.settle = std::max(0, std::atoi(settle->c_str()));
    else if (panel_rounds)
      o.panel_rounds = std::max(0, std::atoi(panel_rounds->c_str()));
    else if (panel_rest)
      o.panel_rest = std::max(0, std::atoi(panel_rest->c_str()));
    else if (before)
      o.before = *before;
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      std::exit(2);
    }
  }
  if (o.product.empty() || (o.baseline.empty() && o.seconds > 0)) {
    std::fprintf(stderr,
                 "usage: %s --product=PATH --baseline=PATH [--seconds=N] [--files=N] [--settle=SECONDS]\n"
                 "          [--panel-rounds=N] [--panel-rest=SECONDS] [--before=PATH]\n"
                 "  PATH of the product and of --before: kelpodesktop-webdriver, the program with a dev\n"
                 "  service's address; --seconds=0 leaves out the rest and the baseline\n",
                 argv[0]);
    std::exit(2);
  }
  return o;
}

// Signed in through the browser, the demo company, the local cache, the newest demo order as the
// active job: the data folder and keyring entry a user leaves behind. Answers the job's folder.
fs::path set_up(kelpo::test::DevServiceProcess& service, const fs::path& root) {
  kelpo::test::HeadlessApp app({.localappdata = false,
                                .root = root,
                                .service_url = service.base_url(),
                                .trust_pem = service.ca_pem(),
                                .keyring = true});
  const auto must = [](const kelpo::core::Answer& answer, const char* what) {
    if (!answer) throw std::runtime_error(std::string(what) + ": " + answer.error());
    return *answer;
  };
  must(app.call("begin_login", {{"differentAccount", false}}), "begin_login");
  if (!service.confirm_in_browser(app.browser().last())) throw std::runtime_error("the sign-in was not confirmed");
  if (!eventually(
          [&] {
            auto status = app.call("auth_status");
            return status && (*status)["authenticated"] == true;
          },
          30s))
    throw std::runtime_error("the sign-in did not complete");
  const std::string company(kelpo::test::kDemoCompany);
  must(app.call("select_company", {{"tenantId", company}}), "select_company");
  // The local cache, chosen once for this computer (written as the storage step writes it).
  kelpo::core::Settings settings;
  settings.storage_chosen = true;
  if (!kelpo::core::save_settings(app.data_dir(), settings)) throw std::runtime_error("cannot write the settings");
  must(app.call("activate_job", {{"tenantId", company},
                                 {"jobId", std::string(kelpo::test::kCurrentOrder)},
                                 {"orderNumber", nullptr},
                                 {"customerName", nullptr},
                                 {"confirmFolder", nullptr},
                                 {"openExplorer", false},
                                 {"resume", false}}),
       "activate_job");
  const Json status = must(app.call("sync_status"), "sync_status");
  return fs::path(status.at("folder").get<std::string>());
}

// A user's desktop for the programs: the set-up in its own folder, and the environment that
// points them at it (HOME, a runtime folder of its own for the single-instance socket).
struct UserDesktop {
  fs::path root;
  fs::path folder;  // the active job's
  std::vector<std::string> env;
};

UserDesktop prepare_desktop(kelpo::test::DevServiceProcess& service, const fs::path& root) {
  UserDesktop u{root, set_up(service, root), {}};
  const fs::path run = root / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  for (char** e = environ; *e; ++e) {
    const std::string_view var(*e);
    if (var.starts_with("HOME=") || var.starts_with("XDG_RUNTIME_DIR=") || var.starts_with("LOCALAPPDATA=")) continue;
    u.env.emplace_back(var);
  }
  u.env.push_back("HOME=" + (root / "home").string());
  u.env.push_back("XDG_RUNTIME_DIR=" + run.string());
  return u;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct PanelProgram {
  std::string name;
  std::string path;
  UserDesktop desktop;
  std::vector<double> opening_ms[2] = {};  // soon after the start, after resting
  std::vector<double> handed_ms[2] = {};   // of that, until the second launch had handed over and ended
};

struct PanelOpening {
  double opening_ms = 0;   // from the second launch until the panel is painted
  double handed_ms = 0;    // from the second launch until it ended, having handed over
  double asked_ms = 0;     // the second launch, after the program's start
  double complete_ms = 0;  // set-up complete (the job's first listing), after the program's start
};

// Starts the program as the autostart value does, waits until its set-up is complete (and then
// `rest` more), launches it a second time without arguments and waits for the panel.
std::optional<PanelOpening> open_panel_once(Display* d, kelpo::test::DevServiceProcess& service, const PanelProgram& p,
                                            const std::vector<std::string>& service_args, std::chrono::seconds rest) {
  const fs::path log = p.desktop.root / (p.name + ".log");
  const auto fail = [&](const std::string& why) {
    std::string requests;
    for (const auto& r : service.requests())
      requests += "  " + r.value("method", std::string()) + " " + r.value("path", std::string()) + " " +
                  r.value("status", Json()).dump() + "\n";
    std::fprintf(stderr, "%s: %s; its requests to the service:\n%sits output:\n%s\n", p.name.c_str(), why.c_str(),
                 requests.c_str(), kelpo::fileio::read_file(log).value_or("").c_str());
    return std::nullopt;
  };
  service.clear_requests();
  std::vector<std::string> args = service_args;
  args.emplace_back("--kelpo-autostart");
  const auto started = Clock::now();
  const pid_t pid = launch(p.path, args, p.desktop.env, log);
  bool ended = false;
  const auto gone = [&] { return ended || (ended = waitpid(pid, nullptr, WNOHANG) == pid); };
  // Asked often: the sooner it is seen, the sooner after the start the panel is asked for.
  std::optional<Clock::time_point> complete;
  for (const auto deadline = started + 120s; !complete && Clock::now() < deadline && !gone();) {
    if (service.count("GET", kListingPath) > 0)
      complete = Clock::now();
    else
      std::this_thread::sleep_for(20ms);
  }
  if (!complete) {
    if (!gone()) end(pid);
    return fail("set-up was not complete (no listing of the job) within 120 s");
  }
  std::this_thread::sleep_for(rest);
  const auto asked = Clock::now();
  const pid_t second = launch(p.path, service_args, p.desktop.env, log);
  std::string why;
  // The second launch is a whole start of the program up to the single-instance check: how much of
  // the opening time is its own start, and how much the running program's work.
  std::optional<Clock::time_point> handed;
  const auto second_ended = [&] {
    if (!handed && waitpid(second, nullptr, WNOHANG) == second) handed = Clock::now();
  };
  const auto shown = kelpo::bench::wait_until_painted(d, kPanelTitle, asked + 60s, [&] {
    second_ended();
    if (gone()) why = "the program ended";
    // The start-up rule shows the main window when set-up is incomplete.
    else if (kelpo::bench::find_window(d, kMainTitle))
      why = "the main window opened instead of the panel";
    return !why.empty();
  });
  if (!handed) {
    waitpid(second, nullptr, 0);  // it ends once the running instance has taken its arguments
    handed = Clock::now();
  }
  if (!gone()) end(pid);
  if (!shown) return fail(why.empty() ? "the panel was not painted within 60 s" : why);
  return PanelOpening{ms_between(asked, *shown), ms_between(asked, *handed), ms_between(started, asked),
                      ms_between(started, *complete)};
}

// The panel's opening time soon after the start and after a rest, of the product and of an
// earlier build when there is one, in pairs whose order alternates from round to round.
bool measure_panel(kelpo::test::DevServiceProcess& service, std::vector<PanelProgram>& programs,
                   const std::vector<std::string>& service_args, int rounds, int rest_seconds) {
  Display* d = kelpo::bench::open_display();
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return false;
  }
  const std::chrono::seconds rests[2] = {0s, std::chrono::seconds(rest_seconds)};
  const char* situations[2] = {"soon after the start", "after resting"};
  std::printf(
      "The panel's opening time: from a second launch until the panel is painted, asked for as soon as "
      "set-up is complete and after a rest of %d s\n",
      rest_seconds);
  // One opening of each first, unmeasured: caches on disk warm up for all alike.
  for (const auto& p : programs)
    if (!open_panel_once(d, service, p, service_args, 0s)) return false;
  for (int round = 0; round < rounds; ++round) {
    for (int situation = 0; situation < 2; ++situation) {
      for (std::size_t turn = 0; turn < programs.size(); ++turn) {
        const std::size_t which = round % 2 == 0 ? turn : programs.size() - 1 - turn;
        PanelProgram& p = programs[which];
        const auto opened = open_panel_once(d, service, p, service_args, rests[situation]);
        if (!opened) return false;
        p.opening_ms[situation].push_back(opened->opening_ms);
        p.handed_ms[situation].push_back(opened->handed_ms);
        std::printf(
            "round %d %-7s panel %-20s %7.1f ms  (second launch handed over %.0f ms; set-up complete %.0f ms, "
            "asked %.0f ms after the start)\n",
            round + 1, p.name.c_str(), situations[situation], opened->opening_ms, opened->handed_ms,
            opened->complete_ms, opened->asked_ms);
      }
      if (programs.size() == 2)
        std::printf("round %d ratio %s/%s panel %s: %.3f\n", round + 1, programs[0].name.c_str(),
                    programs[1].name.c_str(), situations[situation],
                    programs[0].opening_ms[situation].back() / programs[1].opening_ms[situation].back());
    }
  }
  for (int situation = 0; situation < 2; ++situation) {
    std::printf("median panel opening %s:", situations[situation]);
    for (const auto& p : programs)
      std::printf(" %s %.1f ms (handed over %.1f ms);", p.name.c_str(), median(p.opening_ms[situation]),
                  median(p.handed_ms[situation]));
    std::printf("\n");
  }
  if (programs.size() == 2)
    for (int situation = 0; situation < 2; ++situation)
      std::printf("ratio panel_open %s %s/%s = %.3f (goal: not above 1)\n", situations[situation],
                  programs[0].name.c_str(), programs[1].name.c_str(),
                  median(programs[0].opening_ms[situation]) / median(programs[1].opening_ms[situation]));
  XCloseDisplay(d);
  return true;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The keyring library leaves three small GLib allocations behind when the sign-in is stored.
// GLib is built without frame pointers, so the fast unwinder stops at g_malloc0 and the leak
// suppression for the keyring library cannot see whose they are; the slow unwinder walks the
// whole stack. Only this process unwinds slowly: the programs it starts have their own options.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    kelpo::test::DevServiceProcess service;
    const std::vector<std::string> service_args = {"--dev-service", service.base_url(), service.data_dir().string()};
    kelpo::test::TempDir temp;
    const UserDesktop desktop = prepare_desktop(service, temp.path() / "product");

    if (o.seconds > 0) {
      // Work the user saved before the program was started again: it uploads these, then rests.
      for (int i = 0; i < o.files; ++i)
        kelpo::fileio::replace_file(desktop.folder / ("çizim-" + std::to_string(i) + ".dat"),
                                    std::string(64 * 1024, static_cast<char>('a' + i % 26)), kelpo::fileio::Flush::no)
            .value();
      service.clear_requests();

      std::printf(
          "At rest for %d s: the program in the tray with an active job (%d files uploaded first), "
          "and the one-window baseline with its page shown\n",
          o.seconds, o.files);
      const auto started = Clock::now();
      std::vector<std::string> args = service_args;
      args.emplace_back("--kelpo-autostart");
      const pid_t product = launch(o.product, args, desktop.env, desktop.root / "product.log");
      const bool uploaded = eventually(
          [&] { return service.count("PUT", std::string(kUploadPath)) >= static_cast<std::size_t>(o.files); }, 120s);
      if (!uploaded) {
        std::fprintf(stderr, "the program did not upload the job's files; its output:\n%s\n",
                     kelpo::fileio::read_file(desktop.root / "product.log").value_or("").c_str());
        end(product);
        return 1;
      }
      std::printf("the job resumed and its %d files were uploaded %.1f s after the start\n", o.files,
                  std::chrono::duration<double>(Clock::now() - started).count());
      std::this_thread::sleep_for(std::chrono::seconds(o.settle));
      const std::size_t requests_before = service.requests().size();
      const Cost product_cost = measure_rest("product", product, o.seconds);
      const kelpo::json::Json log = service.requests();
      const std::size_t requests = log.size() - requests_before;
      std::printf("product  requests to the service during the rest: %zu\n", requests);
      std::map<std::string, int> by_request;
      for (std::size_t i = requests_before; i < log.size(); ++i)
        ++by_request[log[i].value("method", std::string()) + " " + log[i].value("path", std::string())];
      for (const auto& [request, count] : by_request) std::printf("product    %3d  %s\n", count, request.c_str());
      end(product);

      const pid_t baseline = launch(o.baseline, {}, desktop.env, desktop.root / "baseline.log");
      std::this_thread::sleep_for(std::chrono::seconds(o.settle));
      const Cost baseline_cost = measure_rest("baseline", baseline, o.seconds);
      end(baseline);

      std::printf("product at rest: %.3f %% of one core (goal < 1), %.2f wake-ups/s (goal < 5)\n",
                  product_cost.cpu_percent, product_cost.wakeups_per_s);
      if (baseline_cost.wakeups_per_s > 0)
        std::printf("ratio wake-ups product/baseline = %.2f\n",
                    product_cost.wakeups_per_s / baseline_cost.wakeups_per_s);
      if (baseline_cost.cpu_percent > 0)
        std::printf("ratio cpu product/baseline = %.2f\n", product_cost.cpu_percent / baseline_cost.cpu_percent);
    }

    if (o.panel_rounds > 0) {
      std::vector<PanelProgram> programs;
      programs.push_back({.name = o.before.empty() ? "product" : "after", .path = o.product, .desktop = desktop});
      // The other build gets a set-up of its own: two builds may keep their records differently.
      if (!o.before.empty())
        programs.push_back(
            {.name = "before", .path = o.before, .desktop = prepare_desktop(service, temp.path() / "before")});
      if (!measure_panel(service, programs, service_args, o.panel_rounds, o.panel_rest)) return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "idle benchmark: %s\n", e.what());
    return 1;
  }
}
