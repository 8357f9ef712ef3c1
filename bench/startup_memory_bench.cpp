// Start-up time and idle memory of the whole program against a minimal one-window WebKitGTK
// program that shows the same page files (webview_baseline.cpp), measured in one run on one
// display. Each round starts both programs in turn, fresh (which one first alternates from round
// to round), and measures:
//
//   first paint: from the start of the process until its window named "Kelpo Desktop" is on
//                screen with page content in it (its pixels are no longer all one colour);
//   memory:      the proportional set size (PSS) of the program and all its descendants (the
//                web, network and other helper processes) after it has been idle for a while.
//
// The product is started with a file-manager action, which shows its main window at once, as the
// page does at a normal start once it has asked for the set-up state; without a window to show,
// the program waits for its start-up rule to show one after 20 s. Both windows' pages must share
// one web process: the run fails when the product's tree holds more web processes than the
// baseline's.
//
// The result is the ratio product / baseline of the medians. Run it on a display of its own:
//   bench/run-startup [--rounds=N] [--idle=SECONDS]
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kWindowName = "Kelpo Desktop";
constexpr const char* kWebProcessName = "WebKitWebProcess";
// Shows the product's main window at start (set-up is not complete on a fresh desktop).
constexpr const char* kShowMainArgument = "--kelpo-action=select-job";

struct Options {
  std::string product;
  std::string baseline;
  int rounds = 5;
  int idle_seconds = 10;
};

struct Sample {
  double paint_ms = 0;
  double pss_mib = 0;
  int web_processes = 0;
};

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks and brackets.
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

double pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 16, '\n');
  }
  return 0;
}

// The process and all its descendants.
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

double tree_pss_mib(const std::set<pid_t>& tree) {
  double total = 0;
  for (pid_t pid : tree) total += pss_kib(pid);
  return total / 1024.0;
}

int web_processes(const std::set<pid_t>& tree) {
  int n = 0;
  for (pid_t pid : tree) {
    // The command's first word: "comm" is cut at 15 characters.
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    if (std::getline(cmdline, first, '\0') && fs::path(first).filename() == kWebProcessName) ++n;
  }
  return n;
}

pid_t launch(const std::string& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(rc));
    std::exit(1);
  }
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // Helper processes end with their parent's connection; give them a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::optional<Sample> measure(Display* d, const std::string& program, const std::vector<std::string>& args,
                              int idle_seconds) {
  const auto start = Clock::now();
  const pid_t pid = launch(program, args);
  // Generous for sanitizer builds on a loaded machine; an optimised start takes about a second.
  const auto limit = start + std::chrono::seconds(90);
  bool ended = false;
  const auto shown = kelpo::bench::wait_until_painted(d, kWindowName, limit, [&] {
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    return ended;
  });
  if (!shown) {
    if (!ended) end(pid);
    return std::nullopt;
  }
  const double paint_ms = std::chrono::duration<double, std::milli>(*shown - start).count();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const std::set<pid_t> tree = process_tree(pid);
  Sample s{paint_ms, tree_pss_mib(tree), web_processes(tree)};
  end(pid);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
    const auto rounds = value("--rounds");
    const auto idle = value("--idle");
    if (product)
      o.product = *product;
    else if (baseline)
      o.baseline = *baseline;
    else if (rounds)
      o.rounds = std::max(1, std::atoi(rounds->c_str()));
    else if (idle)
      o.idle_seconds = std::max(0, std::atoi(idle->c_str()));
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      std::exit(2);
    }
  }
  if (o.product.empty() || o.baseline.empty()) {
    std::fprintf(stderr, "usage: %s --product=PATH --baseline=PATH [--rounds=N] [--idle=SECONDS]\n", argv[0]);
    std::exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  Display* d = kelpo::bench::open_display();
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  // One start of each first, unmeasured: caches on disk warm up for both alike.
  const std::vector<std::string> args[2] = {{}, {kShowMainArgument}};
  for (int which = 0; which < 2; ++which) {
    const std::string& program = which ? options.product : options.baseline;
    if (!measure(d, program, args[which], 0)) {
      std::fprintf(stderr, "%s never showed its page\n", program.c_str());
      return 1;
    }
  }

  cpu_set_t cores;
  CPU_ZERO(&cores);
  std::string core_list;
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &cores)) core_list += (core_list.empty() ? "" : ",") + std::to_string(cpu);
  std::printf("processor cores of the run (both programs and every process they start): %s (%d of %u)\n",
              core_list.c_str(), CPU_COUNT(&cores), std::thread::hardware_concurrency());

  std::vector<double> paint[2], pss[2];
  int web[2] = {0, 0};
  for (int round = 0; round < options.rounds; ++round) {
    // The pair's order alternates, so that neither program always starts right after the other.
    for (int turn = 0; turn < 2; ++turn) {
      const int which = round % 2 == 0 ? turn : 1 - turn;
      const std::string& program = which ? options.product : options.baseline;
      const auto s = measure(d, program, args[which], options.idle_seconds);
      if (!s) {
        std::fprintf(stderr, "%s never showed its page\n", program.c_str());
        return 1;
      }
      paint[which].push_back(s->paint_ms);
      pss[which].push_back(s->pss_mib);
      web[which] = std::max(web[which], s->web_processes);
      std::printf("round %d %-8s first paint %7.1f ms  PSS %7.1f MiB  web processes %d\n", round + 1,
                  which ? "product" : "baseline", s->paint_ms, s->pss_mib, s->web_processes);
      std::fflush(stdout);
    }
    std::printf("round %d ratio product/baseline: first paint %.3f, PSS %.3f\n", round + 1,
                paint[1].back() / paint[0].back(), pss[1].back() / pss[0].back());
  }
  const double paint_ratio = median(paint[1]) / median(paint[0]);
  const double pss_ratio = median(pss[1]) / median(pss[0]);
  std::printf("median first paint: baseline %.1f ms, product %.1f ms\n", median(paint[0]), median(paint[1]));
  std::printf("median PSS after %d s idle: baseline %.1f MiB, product %.1f MiB\n", options.idle_seconds, median(pss[0]),
              median(pss[1]));
  std::printf("ratio first_paint product/baseline = %.3f (goal <= 1.10)\n", paint_ratio);
  std::printf("ratio idle_pss product/baseline = %.3f (goal <= 1.15)\n", pss_ratio);
  XCloseDisplay(d);
  if (web[1] > web[0]) {
    std::printf("FAIL: the product ran %d web processes, the one-window baseline %d: its windows do not share one\n",
                web[1], web[0]);
    return 1;
  }
  std::printf("web processes: product %d, baseline %d (the windows share one)\n", web[1], web[0]);
  return 0;
}
