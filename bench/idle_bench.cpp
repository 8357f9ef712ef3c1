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
// user plus system time. Run it on a display of its own (bench/run-startup does):
//   kelpo_bench_idle --product=PATH --baseline=PATH [--seconds=N] [--files=N] [--settle=SECONDS]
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
#include "core/settings.hpp"
#include "support/dev_service.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelpo::json::Json;
using namespace std::chrono_literals;

constexpr std::string_view kUploadPath = "/api/desktop/workspace/object";

struct Options {
  std::string product;
  std::string baseline;
  int seconds = 60;
  int files = 20;
  int settle = 20;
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
    if (product)
      o.product = *product;
    else if (baseline)
      o.baseline = *baseline;
    else if (seconds)
      o.seconds = std::max(1, std::atoi(seconds->c_str()));
    else if (files)
      o.files = std::max(1, std::atoi(files->c_str()));
    else if (settle)
      o.settle = std::max(0, std::atoi(settle->c_str()));
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      std::exit(2);
    }
  }
  if (o.product.empty() || o.baseline.empty()) {
    std::fprintf(stderr,
                 "usage: %s --product=PATH --baseline=PATH [--seconds=N] [--files=N] [--settle=SECONDS]\n"
                 "  PATH of the product: kelpodesktop-webdriver, the program with a dev service's address\n",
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
    kelpo::test::TempDir temp;
    const fs::path root = temp.path();
    const fs::path folder = set_up(service, root);
    // Work the user saved before the program was started again: it uploads these, then rests.
    for (int i = 0; i < o.files; ++i)
      kelpo::fileio::replace_file(folder / ("çizim-" + std::to_string(i) + ".dat"),
                                  std::string(64 * 1024, static_cast<char>('a' + i % 26)), kelpo::fileio::Flush::no)
          .value();
    service.clear_requests();

    const fs::path home = root / "home";
    const fs::path run = root / "run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view var(*e);
      if (var.starts_with("HOME=") || var.starts_with("XDG_RUNTIME_DIR=") || var.starts_with("LOCALAPPDATA=")) continue;
      env.emplace_back(var);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_RUNTIME_DIR=" + run.string());
    const fs::path data = service.data_dir();

    std::printf(
        "At rest for %d s: the program in the tray with an active job (%d files uploaded first), "
        "and the one-window baseline with its page shown\n",
        o.seconds, o.files);
    const auto started = Clock::now();
    const pid_t product = launch(o.product, {"--dev-service", service.base_url(), data.string(), "--kelpo-autostart"},
                                 env, root / "product.log");
    const bool uploaded = eventually(
        [&] { return service.count("PUT", std::string(kUploadPath)) >= static_cast<std::size_t>(o.files); }, 120s);
    if (!uploaded) {
      std::fprintf(stderr, "the program did not upload the job's files; its output:\n%s\n",
                   kelpo::fileio::read_file(root / "product.log").value_or("").c_str());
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

    const pid_t baseline = launch(o.baseline, {}, env, root / "baseline.log");
    std::this_thread::sleep_for(std::chrono::seconds(o.settle));
    const Cost baseline_cost = measure_rest("baseline", baseline, o.seconds);
    end(baseline);

    std::printf("product at rest: %.3f %% of one core (goal < 1), %.2f wake-ups/s (goal < 5)\n",
                product_cost.cpu_percent, product_cost.wakeups_per_s);
    if (baseline_cost.wakeups_per_s > 0)
      std::printf("ratio wake-ups product/baseline = %.2f\n", product_cost.wakeups_per_s / baseline_cost.wakeups_per_s);
    if (baseline_cost.cpu_percent > 0)
      std::printf("ratio cpu product/baseline = %.2f\n", product_cost.cpu_percent / baseline_cost.cpu_percent);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "idle benchmark: %s\n", e.what());
    return 1;
  }
}
