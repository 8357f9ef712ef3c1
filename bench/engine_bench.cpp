// The sync engine against the dev service on loopback, with a baseline for every figure measured
// in the same run:
//   - first upload of a tree by the engine vs curl uploading the same files one by one (one curl
//     process, one connection, one request after the other): files per second and processor
//     time;
//   - passes over an unchanged tree, round after round, each interleaved with its baseline: the
//     whole pass vs curl fetching the same listing pages; the pass with its listing answered from
//     memory (its local side: walk, index, plan, local decisions) vs a plain nftw+lstat walk of
//     the same tree; a pass right after one file was edited vs the unchanged pass;
//   - resident memory per tracked file (an engine on the large tree vs one on an empty job);
//   - bytes the job's state writer wrote (journal groups and whole state files) during the first
//     upload, against the size of the state file it leaves, and while a few files are edited;
//   - time from saving a file to the end of its upload by a running engine (watcher, loop, real
//     clock), with the settle delay shown apart, vs curl uploading the same file alone.
// The dev service keeps its objects in memory (/dev/shm) unless --service-dir names another
// folder: it stands in for a service on another machine, and its own work on this machine's
// disk is no part of either side's upload. On an ext4 without a journal it would weigh on one
// side more than the other: creating a file there is slow while many files were removed nearby
// in the last minute, which depends on where the file system put each company's folder.
// Engines run in child processes of this program (--child), so memory and time are their own.
// Every figure is printed with the processor cores the run may use (bench/run --cpus=LIST pins
// every process of the run to them).
//
//   kelpo_bench_engine [--uploads=COUNTxSIZE,...] [--tracked=N,...] [--tracked-size=BYTES]
//                      [--edits=20] [--rounds=15] [--saves=5] [--dir=PATH] [--service-dir=PATH]
//                      [--allocator=one-heap|default|mimalloc]

#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "account/tolvu.hpp"
#include "base/encoding.hpp"
#include "base/fileio.hpp"
#include "base/unique_fd.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "runtime/clock.hpp"
#include "support/dev_service.hpp"
#include "support/service_client.hpp"
#include "support/sync_job.hpp"
#include "support/temp_dir.hpp"
#include "sync/engine.hpp"
#include "sync/local_walk.hpp"
#include "sync/names.hpp"
#include "sync/pass.hpp"
#include "sync/state_file.hpp"
#include "sync/state_writer.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace kelpo;
using SteadyClock = std::chrono::steady_clock;

}  // namespace

namespace {

struct Options {
  int files = 1000;
  std::uint64_t size = 65536;
  std::vector<int> tracked;  // jobs in step, one after the other; 10,000 files when none is given
  std::uint64_t tracked_size = 4096;
  int edits = 20;
  int rounds = 15;
  int saves = 5;
  fs::path dir;
  // Where the dev service keeps its data: /dev/shm by default (see the top).
  fs::path service_dir = "/dev/shm";
  bool service_dir_given = false;
  // First uploads of count x size, each against curl; --files and --size when none is given.
  std::vector<std::pair<int, std::uint64_t>> uploads;
  // The heap the engine's children use: the program's own setting, glibc's default, or mimalloc.
  std::string allocator = "one-heap";
};

struct Usage {
  double wall = 0;  // seconds
  double cpu = 0;
  long max_rss_kib = 0;
};

// `key value` lines printed by a child.
std::map<std::string, double> read_values(const std::string& printed) {
  std::map<std::string, double> out;
  std::size_t pos = 0;
  while (pos < printed.size()) {
    const std::size_t end = std::min(printed.find('\n', pos), printed.size());
    const std::string line = printed.substr(pos, end - pos);
    // Other lines (a program the child runs under may print its own) are not figures.
    const auto blank = line.find(' ');
    if (blank != std::string::npos && blank > 0 && line.find(' ', blank + 1) == std::string::npos) {
      const std::string value = line.substr(blank + 1);
      char* parsed = nullptr;
      const double number = std::strtod(value.c_str(), &parsed);
      if (!value.empty() && parsed == value.c_str() + value.size()) out[line.substr(0, blank)] = number;
    }
    pos = end + 1;
  }
  return out;
}

// The environment of a child: this program's, with `extra` ("NAME=value") put over it.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const auto name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.starts_with(name); }))
      out.emplace_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

Usage usage_of(const rusage& ru, SteadyClock::time_point start) {
  Usage u;
  u.wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  u.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  u.max_rss_kib = ru.ru_maxrss;
  return u;
}

// Runs a program to its end; its output goes to `log`, and what it printed is answered.
Usage run(std::vector<std::string> args, const fs::path& log, std::string* printed = nullptr,
          const std::vector<std::string>& extra_env = {}) {
  std::vector<char*> argv = pointers(args);
  std::vector<std::string> env = child_environment(extra_env);
  std::vector<char*> envp = pointers(env);
  const fs::path out = log.string() + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  const auto start = SteadyClock::now();
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage ru{};
  if (::wait4(pid, &status, 0, &ru) != pid) throw std::runtime_error("wait4 failed");
  const Usage u = usage_of(ru, start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " " + (args.size() > 2 ? args[2] : "") + " failed; see " + log.string() + ":\n" +
                             test::read_text(log));
  if (printed) *printed = test::read_text(out);
  return u;
}

// A child that runs while this program talks to it: a command line at a time, each answered with
// `key value` lines and a line "done", so that its work can be timed in turn with the baselines.
class Conversation {
 public:
  Conversation(std::vector<std::string> args, fs::path log, const std::vector<std::string>& extra_env)
      : m_log(std::move(log)) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    std::vector<char*> argv = pointers(args);
    std::vector<std::string> env = child_environment(extra_env);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    m_start = SteadyClock::now();
    const int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    m_to = to_child[1];
    m_from = ::fdopen(from_child[0], "r");
  }
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;
  ~Conversation() {
    if (m_to >= 0) ::close(m_to);
    if (m_from) std::fclose(m_from);
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
  }

  std::map<std::string, double> ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(m_to, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("the child is gone; see " + m_log.string() + ":\n" + test::read_text(m_log));
    return answer(command);
  }

  // What the child says next, up to its "done".
  std::map<std::string, double> answer(const std::string& command = "its start") {
    std::string answer;
    char* text = nullptr;
    std::size_t room = 0;
    for (;;) {
      const ssize_t got = ::getline(&text, &room, m_from);
      if (got < 0) {
        std::free(text);
        throw std::runtime_error("the child ended at \"" + command + "\"; see " + m_log.string() + ":\n" +
                                 test::read_text(m_log));
      }
      const std::string_view read(text, static_cast<std::size_t>(got));
      if (read == "done\n") break;
      answer += read;
    }
    std::free(text);
    return read_values(answer);
  }

  // Ends the conversation and waits for the child.
  Usage finish() {
    ::close(std::exchange(m_to, -1));
    int status = 0;
    rusage ru{};
    if (::wait4(std::exchange(m_pid, -1), &status, 0, &ru) < 0) throw std::runtime_error("wait4 failed");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("a child failed; see " + m_log.string() + ":\n" + test::read_text(m_log));
    return usage_of(ru, m_start);
  }

 private:
  fs::path m_log;
  pid_t m_pid = -1;
  int m_to = -1;
  std::FILE* m_from = nullptr;
  SteadyClock::time_point m_start;
};

// A file of `bytes` bytes that no other file of the run shares.
void make_file(const fs::path& path, std::uint64_t bytes, std::uint64_t seed) {
  std::string data(bytes, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ULL ^ (seed * 0xff51afd7ed558ccdULL);
  for (std::size_t i = 0; i < data.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    data[i] = static_cast<char>(x);
  }
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Relative paths of a tree of `count` files, 100 to a folder.
std::vector<std::string> tree_names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(fmt::format("Klasör {:03}/dosya {:05}.bin", i / 100, i));
  return names;
}

// The job folder SyncJob uses below a company root.
fs::path job_folder(const fs::path& root) {
  return root / "cache" / "tenant" / "Müşteriler" / "ACME" / "2024" / "1234";
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// The process's own peak resident memory. Not wait4's figure: a child started by posix_spawn
// shares this program's memory until it runs its own, and the kernel counts this program's peak
// as the child's.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

// Resident memory by kind of mapping: the main thread's heap, other anonymous memory (the
// other threads' heaps, large blocks, stacks) and files (the program, its libraries).
struct ResidentParts {
  long heap_kib = 0;
  long anon_kib = 0;
  long file_kib = 0;
};

ResidentParts resident_parts() {
  std::ifstream smaps("/proc/self/smaps");
  ResidentParts parts;
  std::string line;
  long* current = nullptr;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    // A mapping's first line: "start-end perms offset dev inode [name]".
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode, name;
      fields >> range >> perms >> offset >> dev >> inode;
      std::getline(fields >> std::ws, name);
      current = name == "[heap]" ? &parts.heap_kib : inode != "0" ? &parts.file_kib : &parts.anon_kib;
    } else if (current && line.starts_with("Rss:")) {
      *current += std::stol(line.substr(4));
    }
  }
  return parts;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
double lowest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}
double highest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The processor cores this process may run on, as a list ("2,3"), and how many the machine has.
std::string cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
  std::string out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) out += (out.empty() ? "" : ",") + std::to_string(cpu);
  return fmt::format("{} ({} of the machine's {})", out, CPU_COUNT(&set), std::thread::hardware_concurrency());
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// --- the children ------------------------------------------------------------------------------

// The connection a child is given: base URL, CA file, access-token file, company.
std::shared_ptr<account::TolvuStore> connect(char** argv) {
  auto ca = fileio::read_file(argv[0]);
  auto token = fileio::read_file(argv[1]);
  if (!ca || !token) throw std::runtime_error("cannot read the connection files");
  account::http::HttpClient::Settings settings;
  settings.trust_pem = *ca;
  auto http = account::http::HttpClient::create(std::move(settings));
  if (!http) throw std::runtime_error("cannot make a client");
  auto tokens = std::make_shared<test::FakeTokenStore>();
  auto session = std::make_shared<account::SessionClient>(argv[3], std::move(*http), tokens);
  {
    auto lock = session->lock();
    if (!account::store_session(*session, lock, {Secret(*token), 900, Secret("unused")}))
      throw std::runtime_error("cannot keep the session");
  }
  return std::make_shared<account::TolvuStore>(account::TenantClient{session, argv[2]});
}

// Passes until the job is quiet; the fake clock jumps over the settle delay, so only the
// engine's own work is timed.
void settle_quiet(test::SyncJob& job) {
  for (int i = 0; i < 50; ++i) {
    auto settled = job.settle();
    if (!settled) throw std::runtime_error("pass failed: " + sync::sync_error_message(settled.error()));
    const auto status = job.status();
    if (!status.errors.empty())
      throw std::runtime_error("pass left errors: " + status.errors[0].path + ": " + status.errors[0].message);
    if (sync::is_sync_quiet(status)) return;
  }
  throw std::runtime_error("the job did not become quiet");
}

//   --child upload CA TOKEN TENANT BASE ROOT PREFIX
int child_upload(char** argv) {
  auto store = connect(argv);
  test::SyncJob job(store, nullptr, argv[4], argv[5]);
  const auto start = SteadyClock::now();
  settle_quiet(job);
  const double passes = std::chrono::duration<double>(SteadyClock::now() - start).count();
  // As the engine does when its job stops: the journal folded into one whole state file.
  if (!sync::finish_sync_state(job.context())) throw std::runtime_error("the state could not be written");
  const sync::StateWriter* writer = job.context().state_writer.get();
  std::printf(
      "seconds %f\nstate_bytes %llu\nstate_groups %llu\nstate_folds %llu\nstate_file %llu\nmatched %llu\npeak_kib "
      "%ld\n",
      passes, static_cast<unsigned long long>(writer ? writer->bytes_written() : 0),
      static_cast<unsigned long long>(writer ? writer->groups_written() : 0),
      static_cast<unsigned long long>(writer ? writer->folds() : 0),
      static_cast<unsigned long long>(fs::file_size(job.context().state_path)),
      static_cast<unsigned long long>(job.status().matched), peak_resident_kib());
  return 0;
}

// The baseline of the pass's local side: a plain walk of the tree with nftw, which reads every
// entry's metadata with lstat and nothing else.
std::uint64_t g_walked_bytes = 0;
int walk_entry(const char*, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_F) g_walked_bytes += static_cast<std::uint64_t>(st->st_size);
  return 0;
}
std::uint64_t nftw_walk(const fs::path& folder) {
  g_walked_bytes = 0;
  if (::nftw(folder.c_str(), walk_entry, 64, FTW_PHYS) != 0) throw std::runtime_error("nftw failed");
  return g_walked_bytes;
}

double seconds_of(const std::function<void()>& f) {
  const auto start = SteadyClock::now();
  f();
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The listing pages of a job as the store gave them once, answered from memory (each answer a
// fresh copy, as a reading makes it): a pass with this store does all of its own work but the
// requests. Everything else goes to the store.
class PagesInMemory final : public sync::ObjectStore {
 public:
  PagesInMemory(std::shared_ptr<sync::ObjectStore> store, std::string prefix)
      : m_store(std::move(store)), m_prefix(std::move(prefix)) {
    std::optional<std::string> cursor;
    for (;;) {
      auto page = m_store->list_page(m_prefix, sync::kListPageLimit, cursor, {});
      if (!page) throw std::runtime_error("listing failed: " + page.error().detail());
      m_pages.emplace(cursor.value_or(""), *page);
      if (!page->next || !page->has_more || page->next == cursor) break;
      cursor = page->next;
    }
    m_store->listing_ended();
  }

  sync::SyncResult<sync::ObjectPage> list_page(std::string_view prefix, std::uint32_t limit,
                                               const std::optional<std::string>& after, std::stop_token stop) override {
    if (prefix != m_prefix) return m_store->list_page(prefix, limit, after, std::move(stop));
    const auto page = m_pages.find(after.value_or(""));
    if (page == m_pages.end()) return std::unexpected(sync::SyncError(sync::SyncErrorKind::Unavailable, "no page"));
    return page->second;
  }
  sync::SyncResult<std::string> download_remote_object(std::string_view key, const fs::path& destination,
                                                       const sync::ByteProgress& progress,
                                                       std::stop_token stop) override {
    return m_store->download_remote_object(key, destination, progress, std::move(stop));
  }
  sync::SyncResult<std::string> upload_remote_object(std::string_view key, const fs::path& source,
                                                     const std::optional<std::string>& if_match,
                                                     const sync::ByteProgress& progress,
                                                     std::stop_token stop) override {
    return m_store->upload_remote_object(key, source, if_match, progress, std::move(stop));
  }
  sync::SyncResult<void> delete_remote_object(std::string_view key, std::string_view etag,
                                              std::stop_token stop) override {
    return m_store->delete_remote_object(key, etag, std::move(stop));
  }

 private:
  std::shared_ptr<sync::ObjectStore> m_store;
  std::string m_prefix;
  std::map<std::string, sync::ObjectPage> m_pages;  // by the cursor that asks for each ("" first)
};

void answer_done() {
  std::printf("done\n");
  std::fflush(stdout);
}

//   --child steady CA TOKEN TENANT BASE ROOT PREFIX EDITS
// An engine on a job whose files are all in step. It makes its first pass (every file hashed),
// then answers commands read from its standard input, one a line:
//   pass      an unchanged pass, timed by its remote side (listing beside the walk, plan) and its
//             local side (decisions, checks, state, status);
//   memory    a whole pass with its listing answered from memory;
//   walk      the pass's walk of the folder alone; listing  its listing alone (requests, index);
//   edit      one file rewritten now (the pass after it is timed with `pass-edited`);
//   quiet     passes until the job is in step again, then a pause and a pass that lets the digest
//             cache keep the edited file's new version, as it keeps every settled version;
//   rest      the state bytes written while EDITS files are edited and synchronised, and the
//             resident memory of the engine at rest: its loop, started on the job as activation
//             starts it (watcher included), after its pass. The child ends after it.
int child_steady(char** argv) {
  auto store = connect(argv);
  const int edits = std::stoi(argv[6]);
  test::SyncJob job(store, nullptr, argv[4], argv[5]);
  std::printf("first_pass %f\ntracked %zu\n", seconds_of([&] { settle_quiet(job); }), job.context().files.size());
  // The peak so far is the engine's own; the rounds' answers from memory are the benchmark's.
  const long first_peak_kib = peak_resident_kib();
  answer_done();
  std::shared_ptr<sync::ObjectStore> from_memory;
  int edited = 0;
  const auto timed_pass = [&](bool in_step) {
    sync::PassState pass;
    const double remote = seconds_of([&] {
      if (!sync::run_remote_side(job.context(), pass)) throw std::runtime_error("remote side failed");
    });
    const double local = seconds_of([&] {
      if (!sync::run_local_side(job.context(), pass)) throw std::runtime_error("local side failed");
    });
    if (in_step && job.status().matched != job.context().files.size())
      throw std::runtime_error("the tree is not in step");
    std::printf("pass %f\nremote %f\nlocal %f\n", remote + local, remote, local);
  };
  for (std::string command; std::getline(std::cin, command);) {
    if (command == "pass" || command == "pass-edited") {
      timed_pass(command == "pass");
    } else if (command == "memory") {
      // Taken anew each time: an edit since the last one changed the listing.
      from_memory = std::make_shared<PagesInMemory>(store, argv[5]);
      job.context().store = from_memory;
      const double seconds = seconds_of([&] {
        if (!sync::run_sync_pass(job.context())) throw std::runtime_error("pass failed");
      });
      job.context().store = store;
      if (const auto status = job.status(); status.matched != job.context().files.size())
        throw std::runtime_error(fmt::format("the tree is not in step from memory: {} of {} matched, {} rows{}",
                                             status.matched, job.context().files.size(), status.errors.size(),
                                             status.errors.empty() ? "" : ": " + status.errors[0].message));
      std::printf("memory %f\n", seconds);
    } else if (command == "walk") {
      // The pass's own walk of the folder alone, to tell the walk from the rest of a pass.
      std::printf("walk %f\n", seconds_of([&] {
                    if (!sync::walk_job_folder(job.job_folder())) throw std::runtime_error("walk failed");
                  }));
    } else if (command == "listing") {
      // The pass's own listing alone (requests, reading, index), to tell it from the walk beside it.
      std::printf(
          "listing %f\n", seconds_of([&] {
            sync::RemoteIndexBuilder index(job.context().key_prefix, &job.context().files);
            if (!sync::for_each_listed_page(*store, job.context().key_prefix, {},
                                            [&index](const std::vector<sync::RemoteObject>& page) { index.add(page); }))
              throw std::runtime_error("listing failed");
            index.finish(nullptr);
          }));
    } else if (command == "edit") {
      // The first file in the walk's order: every file after it would pay for a slow path.
      const std::string name(job.context().files.begin()->path());
      make_file(job.local(name), fs::file_size(job.local(name)), 2'000'000 + static_cast<std::uint64_t>(edited++));
    } else if (command == "quiet") {
      settle_quiet(job);
      std::this_thread::sleep_for(std::chrono::milliseconds(2100));
      settle_quiet(job);
    } else if (command == "rest") {
      break;
    } else {
      throw std::runtime_error("unknown command " + command);
    }
    answer_done();
  }
  const std::size_t tracked = job.context().files.size();

  if (edits > 0) {
    {
      // Only the edited files' names are copied: a copy of every name would be the benchmark's
      // memory counted in the engine's peak.
      const sync::FileMap& files = job.context().files;
      std::vector<std::string> names;
      for (int i = 0; i < edits && !files.empty(); ++i)
        names.emplace_back((files.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * files.size() /
                                                                        static_cast<std::size_t>(edits)))
                               ->path());
      for (std::size_t i = 0; i < names.size(); ++i)
        make_file(job.local(names[i]), fs::file_size(job.local(names[i])), 1'000'000 + i);
    }
    const auto written = [&](auto figure) -> std::uint64_t {
      const sync::StateWriter* writer = job.context().state_writer.get();
      return writer ? (writer->*figure)() : 0;
    };
    const std::uint64_t bytes_before = written(&sync::StateWriter::bytes_written);
    const std::uint64_t groups_before = written(&sync::StateWriter::groups_written);
    settle_quiet(job);
    std::printf("edit_state_bytes %llu\nedit_state_groups %llu\n",
                static_cast<unsigned long long>(written(&sync::StateWriter::bytes_written) - bytes_before),
                static_cast<unsigned long long>(written(&sync::StateWriter::groups_written) - groups_before));
  }
  from_memory.reset();
  // The peak counts again from here on (the rounds' pages held in memory are gone): writing 5 to
  // clear_refs sets the high-water mark to the present resident memory.
  {
    const UniqueFd clear(::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC));
    if (!clear || ::write(clear.get(), "5\n", 2) != 2)
      throw std::runtime_error("cannot reset the peak resident memory");
  }

  // The engine itself takes the job over, as after activation, and runs until it rests.
  std::stop_source cancel;
  sync::SyncShared& shared = job.shared();
  sync::request_scan(shared);
  const std::uint64_t requested = sync::clone_sync_status(shared).requested_scan;
  sync::RunningSync running = sync::start_sync(std::move(job.context()), cancel.get_token());
  if (!job.clock().wait_for_sleepers(1, std::chrono::seconds(600)))
    throw std::runtime_error("the engine did not come to rest");
  const auto status = sync::clone_sync_status(shared);
  if (status.completed_scan < requested || status.matched != tracked || status.problem)
    throw std::runtime_error("the engine's pass did not complete in step");
  // A program on mimalloc would give back its free memory after a pass through mimalloc's own
  // call, as it does through malloc_trim on glibc's heap.
  if (const char* allocator = std::getenv("KELPO_BENCH_ALLOCATOR");
      allocator && std::string_view(allocator) == "mimalloc")
    if (auto* collect = reinterpret_cast<void (*)(bool)>(::dlsym(RTLD_DEFAULT, "mi_collect"))) collect(true);
  const long rss = resident_kib();
  // Where the resident memory is: blocks the program holds, and free blocks malloc keeps (those
  // given back to the system page by page are counted here too).
  const struct mallinfo2 heap = ::mallinfo2();
  const ResidentParts parts = resident_parts();
  std::printf("rss_kib %ld\nheap_used %zu\nheap_free %zu\nrss_main_heap_kib %ld\nrss_anon_kib %ld\nrss_file_kib %ld\n",
              rss, heap.uordblks + heap.hblkhd, heap.fordblks, parts.heap_kib, parts.anon_kib, parts.file_kib);
  cancel.request_stop();
  running.task.reset();
  running.watcher.reset();
  // Its stop folds the journal in: part of the peak.
  std::printf("peak_kib %ld\n", std::max(first_peak_kib, peak_resident_kib()));
  answer_done();
  return 0;
}

int child(int argc, char** argv) {
  // As the program does at its start, unless another heap is measured.
  const char* allocator = std::getenv("KELPO_BENCH_ALLOCATOR");
  if (!allocator || std::string_view(allocator) == "one-heap") kelpo::platform::use_one_heap();
  const std::string_view mode = argv[2];
  try {
    if (mode == "upload" && argc == 9) return child_upload(argv + 3);
    if (mode == "steady" && argc == 10) return child_steady(argv + 3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child %s: %s\n", argv[2], e.what());
    return 1;
  }
  std::fprintf(stderr, "bad child arguments\n");
  return 2;
}

// --- save to upload ---------------------------------------------------------------------------

// The store of a running engine, noting when each upload ends.
class TimedStore final : public sync::ObjectStore {
 public:
  explicit TimedStore(std::shared_ptr<sync::ObjectStore> inner) : m_inner(std::move(inner)) {}

  // Waits until an upload of `key` has ended after `since`; answers its start and end.
  std::pair<SteadyClock::time_point, SteadyClock::time_point> wait_upload(const std::string& key,
                                                                          SteadyClock::time_point since) {
    std::unique_lock lock(m_mutex);
    const bool done = m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
      auto it = m_uploads.find(key);
      return it != m_uploads.end() && it->second.second > since;
    });
    if (!done) throw std::runtime_error("no upload of " + key);
    return m_uploads[key];
  }

  sync::SyncResult<sync::ObjectPage> list_page(std::string_view prefix, std::uint32_t limit,
                                               const std::optional<std::string>& after, std::stop_token stop) override {
    return m_inner->list_page(prefix, limit, after, std::move(stop));
  }
  sync::SyncResult<std::string> download_remote_object(std::string_view key, const fs::path& destination,
                                                       const sync::ByteProgress& progress,
                                                       std::stop_token stop) override {
    return m_inner->download_remote_object(key, destination, progress, std::move(stop));
  }
  sync::SyncResult<std::string> upload_remote_object(std::string_view key, const fs::path& source,
                                                     const std::optional<std::string>& if_match,
                                                     const sync::ByteProgress& progress,
                                                     std::stop_token stop) override {
    const auto start = SteadyClock::now();
    auto result = m_inner->upload_remote_object(key, source, if_match, progress, std::move(stop));
    if (result) {
      std::lock_guard lock(m_mutex);
      m_uploads[std::string(key)] = {start, SteadyClock::now()};
      m_changed.notify_all();
    }
    return result;
  }
  sync::SyncResult<void> delete_remote_object(std::string_view key, std::string_view etag,
                                              std::stop_token stop) override {
    return m_inner->delete_remote_object(key, etag, std::move(stop));
  }
  void listing_ended() override { m_inner->listing_ended(); }

 private:
  std::shared_ptr<sync::ObjectStore> m_inner;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::string, std::pair<SteadyClock::time_point, SteadyClock::time_point>> m_uploads;
};

struct Latency {
  double save_to_upload_end = 1e300;  // best of the saves
  double save_to_upload_start = 0;
  double upload = 0;
  double median = 0;
};

// A running engine (folder watcher, loop, real clock) on a small job; each round saves one file
// and waits for the end of its upload.
Latency save_to_upload(const std::shared_ptr<sync::ObjectStore>& tolvu, const fs::path& root, int saves,
                       std::uint64_t size) {
  auto timed = std::make_shared<TimedStore>(tolvu);
  test::SyncJob job(timed, nullptr, root, "Bench/latency/");
  for (const auto& name : tree_names(20)) make_file(job.local(name), size, std::hash<std::string>{}(name));
  sync::SyncContext& context = job.context();
  context.clock = &runtime::real_clock();
  const std::shared_ptr<sync::SyncShared> shared = context.shared;
  std::stop_source cancel;
  sync::EngineOptions options;
  options.label = "bench";
  sync::RunningSync running = sync::start_sync(std::move(context), cancel.get_token(), options);
  const auto quiet = [&] {
    for (int i = 0; i < 3000; ++i) {
      const auto status = sync::clone_sync_status(*shared);
      if (sync::is_sync_quiet(status) && status.matched == 20) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the running engine did not become quiet");
  };
  quiet();
  std::vector<double> totals;
  Latency best;
  for (int i = 0; i < saves; ++i) {
    const std::string name = fmt::format("Kayıt/kaydedilen {}.bin", i);
    const auto saved = SteadyClock::now();
    make_file(job.local(name), size, 77 + static_cast<std::uint64_t>(i));
    const auto [start, end] = timed->wait_upload(sync::object_key("Bench/latency/", name), saved);
    const double total = std::chrono::duration<double>(end - saved).count();
    totals.push_back(total);
    if (total < best.save_to_upload_end) {
      best.save_to_upload_end = total;
      best.save_to_upload_start = std::chrono::duration<double>(start - saved).count();
      best.upload = std::chrono::duration<double>(end - start).count();
    }
    // The next save comes once this one is recorded and the engine rests again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  cancel.request_stop();
  running.task.reset();
  running.watcher.reset();
  std::sort(totals.begin(), totals.end());
  best.median = totals[totals.size() / 2];
  return best;
}

// --- the run and its sections --------------------------------------------------------------

// Reads the command line; nothing (with a word on standard error) when it is not understood.
std::optional<Options> read_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const auto value = [&](std::string_view name) { return std::string(a.substr(name.size())); };
    if (a.starts_with("--files="))
      o.files = std::stoi(value("--files="));
    else if (a.starts_with("--size="))
      o.size = std::stoull(value("--size="));
    else if (a.starts_with("--tracked=")) {
      std::string_view list = a.substr(std::string_view("--tracked=").size());
      while (!list.empty()) {
        const std::string item(list.substr(0, list.find(',')));
        list.remove_prefix(std::min(list.size(), item.size() + 1));
        o.tracked.push_back(std::stoi(item));
      }
    } else if (a.starts_with("--allocator="))
      o.allocator = value("--allocator=");
    else if (a.starts_with("--tracked-size="))
      o.tracked_size = std::stoull(value("--tracked-size="));
    else if (a.starts_with("--edits="))
      o.edits = std::stoi(value("--edits="));
    else if (a.starts_with("--rounds="))
      o.rounds = std::stoi(value("--rounds="));
    else if (a.starts_with("--saves="))
      o.saves = std::stoi(value("--saves="));
    else if (a.starts_with("--dir="))
      o.dir = value("--dir=");
    else if (a.starts_with("--service-dir=")) {
      o.service_dir = value("--service-dir=");
      o.service_dir_given = true;
    } else if (a.starts_with("--uploads=")) {
      // COUNTxSIZE,COUNTxSIZE,...
      std::string_view list = a.substr(std::string_view("--uploads=").size());
      while (!list.empty()) {
        const std::string item(list.substr(0, list.find(',')));
        list.remove_prefix(std::min(list.size(), item.size() + 1));
        const auto x = item.find('x');
        if (x == std::string::npos) return std::fprintf(stderr, "--uploads wants COUNTxSIZE,...\n"), std::nullopt;
        o.uploads.emplace_back(std::stoi(item.substr(0, x)), std::stoull(item.substr(x + 1)));
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--files=N] [--size=BYTES] [--tracked=N,...] [--tracked-size=BYTES] [--edits=N] "
                   "[--rounds=N] [--saves=N] [--dir=PATH] [--service-dir=PATH] [--uploads=COUNTxSIZE,...] "
                   "[--allocator=one-heap|default|mimalloc]\n",
                   argv[0]);
      return std::nullopt;
    }
  }
  if (o.tracked.empty()) o.tracked.push_back(10000);
  if (o.uploads.empty()) o.uploads.push_back({o.files, o.size});
  if (o.allocator != "one-heap" && o.allocator != "default" && o.allocator != "mimalloc") {
    std::fprintf(stderr, "--allocator is one-heap, default or mimalloc\n");
    return std::nullopt;
  }
  // A folder named for the service's data must be there; without one, a machine without
  // /dev/shm keeps it in the system's temporary folder.
  std::error_code missing;
  if (o.service_dir_given && !fs::is_directory(o.service_dir, missing)) {
    std::fprintf(stderr, "--service-dir: %s is not a folder\n", o.service_dir.c_str());
    return std::nullopt;
  }
  return o;
}

// What the engine's children find in their environment beside this program's: the heap to use.
std::vector<std::string> child_env_of(const Options& o) {
  std::vector<std::string> env = {"KELPO_BENCH_ALLOCATOR=" + o.allocator};
  if (o.allocator == "mimalloc") env.push_back("LD_PRELOAD=libmimalloc.so.2");
  return env;
}

fs::path created(const fs::path& folder) {
  fs::create_directories(folder);
  return folder;
}

bool usable_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

// What every section of a run shares: its folders, the dev service with the demo user signed in,
// and the engine's children.
struct Bench {
  explicit Bench(Options options)
      : o(std::move(options)),
        work(created(o.dir.empty() ? temp.path() : o.dir)),
        service_data(usable_folder(o.service_dir) ? test::TempDir(o.service_dir) : test::TempDir()),
        service({.auto_confirm = false, .data_dir = service_data.path() / "data", .extra_args = {}}),
        demo(test::signed_in_client(service)),
        self(fs::read_symlink("/proc/self/exe").string()),
        log(work / "engine.log"),
        ca(work / "ca.pem"),
        token_file(work / "token"),
        child_env(child_env_of(o)) {
    fileio::replace_file(ca, service.ca_pem(), fileio::Flush::no).value();
  }

  // A fresh access token for each child: a file, never an argument.
  std::string token() const {
    const std::string value(account::valid_access_token(*demo.client).value().reveal());
    fileio::replace_file(token_file, value, fileio::Flush::no).value();
    ::chmod(token_file.c_str(), 0600);
    return value;
  }

  std::vector<std::string> engine_command(std::vector<std::string> args, const std::string& company) const {
    token();
    // KELPO_BENCH_CHILD_PREFIX runs each child under another program, e.g. "heaptrack -o FILE".
    std::vector<std::string> all;
    if (const char* prefix = std::getenv("KELPO_BENCH_CHILD_PREFIX")) {
      std::istringstream words(prefix);
      for (std::string word; words >> word;) all.push_back(word);
    }
    all.insert(all.end(), {self, "--child", args[0], ca.string(), token_file.string(), company, service.base_url()});
    all.insert(all.end(), args.begin() + 1, args.end());
    return all;
  }

  // Runs an engine's child to its end.
  Usage engine(std::vector<std::string> args, std::string* printed,
               const std::string& company = std::string(test::kDemoCompany)) const {
    return run(engine_command(std::move(args), company), log, printed, child_env);
  }

  const Options o;
  test::TempDir temp;
  const fs::path work;
  test::TempDir service_data;
  test::DevServiceProcess service;
  test::SignedInClient demo;
  const std::string tenant = std::string(test::kDemoCompany);
  // The engine's first upload goes to a company of its own, which holds as few objects when it
  // starts as curl's did, so neither side pays for the other's objects.
  const std::string engine_tenant = std::string(test::kSecondCompany);
  const std::string self;
  const fs::path log;
  const fs::path ca;
  const fs::path token_file;
  const std::vector<std::string> child_env;
};

void print_run(const Bench& b) {
  std::printf("Sync engine on loopback against kelpo-devservice\n");
  std::printf("Processor cores of the run (every process of it): %s; the engine's heap: %s\n", cores().c_str(),
              b.o.allocator.c_str());
  std::printf("Load average at the start: %s\n", load_average().c_str());
  std::printf("The dev service's data: %s\n", b.service_data.path().c_str());
}

// curl's configuration for uploading `names` below `folder` one by one over one connection, as
// the engine's first upload sends them.
void write_upload_config(const Bench& b, const fs::path& config_file, const std::string& label, const fs::path& folder,
                         const std::vector<std::string>& names) {
  std::string config;
  const std::string bearer = b.token();
  for (const auto& name : names) {
    if (!config.empty()) config += "next\n";
    config += fmt::format(
        "url = \"{}/api/desktop/workspace/object?{}\"\nrequest = PUT\ncacert = \"{}\"\nsilent\nshow-error\n"
        "fail\noutput = /dev/null\nheader = \"Authorization: Bearer {}\"\nheader = \"x-tenant-id: {}\"\n"
        "header = \"If-None-Match: *\"\nform = \"file=@\\\"{}\\\";type=application/octet-stream\"\n",
        b.service.base_url(), encoding::form_encode({{"path", "Bench/curl-" + label + "/" + name}}), b.ca.string(),
        bearer, b.tenant, (folder / name).string());
  }
  fileio::replace_file(config_file, config, fileio::Flush::no).value();
  ::chmod(config_file.c_str(), 0600);
}

void print_first_upload(int count, std::uint64_t size, const Usage& first, const Usage& curl,
                        const std::map<std::string, double>& up) {
  const double files = count;
  std::printf("\nFirst upload of %d files of %llu bytes\n", count, static_cast<unsigned long long>(size));
  std::printf("  engine  %6.2f s (passes %.2f s) %7.1f files/s  cpu %5.2f s  peak rss %.1f MiB (%.0f bytes per file)\n",
              first.wall, up.at("seconds"), files / first.wall, first.cpu, up.at("peak_kib") / 1024,
              up.at("peak_kib") * 1024 / files);
  std::printf("  curl    %6.2f s                 %7.1f files/s  cpu %5.2f s\n", curl.wall, files / curl.wall, curl.cpu);
  std::printf(
      "  engine/curl files per second: %.2fx (goal at least 0.6x); processor time %.2fx (goal at most "
      "1.5x)\n",
      curl.wall / first.wall, first.cpu / curl.cpu);
  std::printf(
      "  state writer: %.0f bytes (%.0f per file) in %.0f journal groups and %.0f whole files, the final state "
      "file %.0f bytes: %.2fx its size (goal at most 5x)\n",
      up.at("state_bytes"), up.at("state_bytes") / files, up.at("state_groups"), up.at("state_folds"),
      up.at("state_file"), up.at("state_bytes") / std::max(1.0, up.at("state_file")));
}

// First upload: the engine vs curl, the same files.
void first_upload(const Bench& b, int count, std::uint64_t size) {
  const std::string label = fmt::format("{}x{}", count, size);
  const fs::path up_root = b.work / ("upload-" + label);
  const auto names = tree_names(count);
  for (std::size_t i = 0; i < names.size(); ++i) make_file(job_folder(up_root) / names[i], size, i);
  // A user's files were on disk long before their first upload: both sides start with them
  // written out, not with the kernel writing them back (and the last run's removal) while
  // one side forces its own writes to disk behind that.
  if (const int fd = ::open(up_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
  // The files of a first upload were saved before the job began, not within the last two
  // seconds: their digests may be kept. (A real engine's settle delay gives any file that
  // time; the fake clock here jumps over it, so without this wait every file would be read
  // again at each step instead.)
  const auto written = SteadyClock::now();
  const fs::path curl_config = b.work / "curl.config";
  write_upload_config(b, curl_config, label, job_folder(up_root), names);
  const Usage curl = run({"curl", "--config", curl_config.string()}, b.log);
  fs::remove(curl_config);
  std::this_thread::sleep_until(written + std::chrono::milliseconds(2100));
  std::string printed;
  const Usage first = b.engine({"upload", up_root.string(), "Bench/engine-" + label + "/"}, &printed, b.engine_tenant);
  const auto up = read_values(printed);
  if (static_cast<int>(up.at("matched")) != count) throw std::runtime_error("the engine did not upload every file");
  print_first_upload(count, size, first, curl, up);
  platform::remove_tree(up_root);
}

// An engine on an empty job, the memory the jobs in step are measured against.
std::map<std::string, double> empty_job(const Bench& b) {
  const fs::path empty_root = b.work / "empty";
  fs::create_directories(job_folder(empty_root));
  std::string printed;
  b.engine({"steady", empty_root.string(), "Bench/empty/", "0"}, &printed);
  return read_values(printed);
}

// A job's objects stored and its state file written as a finished first upload leaves them (set
// up directly; an engine's first upload of it is not what is measured).
void seed_job_in_step(const Bench& b, int count, const fs::path& root, const std::string& prefix) {
  account::TolvuStore store(b.demo.tenant(b.tenant));
  sync::FileMap files_map;
  const auto names = tree_names(count);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path path = job_folder(root) / names[i];
    make_file(path, b.o.tracked_size, 5'000'000 + i);
    auto etag = store.upload_remote_object(sync::object_key(prefix, names[i]), path, std::nullopt, {}, {});
    if (!etag) throw std::runtime_error("seeding failed: " + etag.error().detail());
    const auto fp = sync::file_fingerprint(path);
    files_map.insert_or_assign(sync::Entry(names[i], *etag, *fp, false, "2026-12-14T18:00:00+00:00"));
  }
  const fs::path state = root / "cache" / "tenant" / "job.v2.state.json";
  // With --tracked=0 no file has made the folder yet.
  fs::create_directories(state.parent_path());
  if (!sync::write_state_file(state, files_map, fileio::Flush::yes))
    throw std::runtime_error("cannot write the state file");
  // Change times settle into the past, so the digest cache may answer for them.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// curl's configuration for the same listing pages as the unchanged pass reads, for one curl
// process over one connection: the cursors are taken first, so that curl sends exactly the pass's
// requests. Answers the number of pages.
std::size_t write_listing_config(const Bench& b, const fs::path& config_file, const std::string& prefix) {
  std::vector<std::optional<std::string>> cursors = {std::nullopt};
  account::TolvuStore store(b.demo.tenant(b.tenant));
  for (;;) {
    auto page = store.list_page(prefix, sync::kListPageLimit, cursors.back(), {});
    if (!page) throw std::runtime_error("listing failed: " + page.error().detail());
    if (!page->next || !page->has_more || page->next == cursors.back()) break;
    cursors.push_back(page->next);
  }
  std::string config = fmt::format(
      "cacert = \"{}\"\nsilent\nshow-error\nfail\nheader = \"Authorization: Bearer {}\"\n"
      "header = \"x-tenant-id: {}\"\n",
      b.ca.string(), b.token(), b.tenant);
  for (const auto& cursor : cursors) {
    std::vector<std::pair<std::string, std::string>> query = {{"prefix", prefix},
                                                              {"limit", std::to_string(sync::kListPageLimit)}};
    if (cursor) query.emplace_back("after", *cursor);
    config += fmt::format("url = \"{}/api/desktop/workspace/objects?{}\"\noutput = /dev/null\n", b.service.base_url(),
                          encoding::form_encode(query));
  }
  fileio::replace_file(config_file, config, fileio::Flush::no).value();
  ::chmod(config_file.c_str(), 0600);
  return cursors.size();
}

// Each round's figures of a job in step, and their ratios to the baselines.
struct Rounds {
  std::vector<double> pass, remote, curl, memory, walk, edited, own_walks, own_listings;
  std::vector<double> pass_ratio, memory_ratio, edited_ratio;
};

// The rounds of three pairs, each printed as it ends: the unchanged pass and curl's listing, the
// pass from memory and an nftw walk, the pass after an edit and the unchanged pass.
Rounds measure_rounds(Conversation& steady, const std::function<double()>& curl_listing, const fs::path& folder,
                      int rounds) {
  std::printf(
      "  round | unchanged pass (remote side + local side) / curl's listing | pass from memory / nftw walk | "
      "one file edited 1 s before / unchanged\n");
  Rounds r;
  for (int round = 0; round < rounds; ++round) {
    // The pair's order alternates, so that neither side always follows the other.
    const bool engine_first = round % 2 == 0;
    std::map<std::string, double> p;
    double c = 0;
    if (engine_first) {
      p = steady.ask("pass");
      c = curl_listing();
    } else {
      c = curl_listing();
      p = steady.ask("pass");
    }
    double m = 0, w = 0;
    if (engine_first) {
      m = steady.ask("memory").at("memory");
      w = seconds_of([&] { nftw_walk(folder); });
    } else {
      w = seconds_of([&] { nftw_walk(folder); });
      m = steady.ask("memory").at("memory");
    }
    const double own_walk = steady.ask("walk").at("walk");
    r.own_listings.push_back(steady.ask("listing").at("listing"));
    steady.ask("edit");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double e = steady.ask("pass-edited").at("pass");
    steady.ask("quiet");
    r.pass.push_back(p.at("pass"));
    r.remote.push_back(p.at("remote"));
    r.curl.push_back(c);
    r.memory.push_back(m);
    r.walk.push_back(w);
    r.own_walks.push_back(own_walk);
    r.edited.push_back(e);
    r.pass_ratio.push_back(p.at("pass") / c);
    r.memory_ratio.push_back(m / w);
    r.edited_ratio.push_back(e / p.at("pass"));
    std::printf("  %5d | %.4f s (%.4f + %.4f) / %.4f s = %.2fx | %.4f s / %.4f s = %.2fx | %.4f s / %.4f s = %.2fx\n",
                round + 1, p.at("pass"), p.at("remote"), p.at("local"), c, r.pass_ratio.back(), m, w,
                r.memory_ratio.back(), e, p.at("pass"), r.edited_ratio.back());
  }
  return r;
}

void print_medians(const Rounds& r, int count) {
  std::printf(
      "  medians: unchanged pass %.4f s (remote side %.4f s), curl's listing %.4f s, pass from memory "
      "%.4f s, nftw walk %.4f s (the pass's own walk alone %.4f s, its listing alone %.4f s), pass after an "
      "edit %.4f s\n",
      median(r.pass), median(r.remote), median(r.curl), median(r.memory), median(r.walk), median(r.own_walks),
      median(r.own_listings), median(r.edited));
  std::printf(
      "  unchanged pass / curl's listing: median of the rounds' ratios %.2fx (from %.2fx to %.2fx) "
      "(goal at most %s)\n",
      median(r.pass_ratio), lowest(r.pass_ratio), highest(r.pass_ratio), count >= 100000 ? "2x" : "1.25x");
  std::printf("  pass from memory / nftw walk: %.2fx (from %.2fx to %.2fx) (goal at most 1.5x)\n",
              median(r.memory_ratio), lowest(r.memory_ratio), highest(r.memory_ratio));
  std::printf(
      "  pass with one file edited 1 s before / unchanged pass: %.2fx (from %.2fx to %.2fx) (goal at "
      "most 1.5x)\n",
      median(r.edited_ratio), lowest(r.edited_ratio), highest(r.edited_ratio));
}

// The engine at rest on the job against the one on an empty job, per tracked file.
void print_memory(const std::map<std::string, double>& big, const std::map<std::string, double>& empty,
                  double tracked) {
  std::printf(
      "  resident memory at rest %.1f MiB vs %.1f MiB for an engine on an empty job: %.0f bytes per tracked file "
      "(goal at most 512)\n",
      big.at("rss_kib") / 1024, empty.at("rss_kib") / 1024, (big.at("rss_kib") - empty.at("rss_kib")) * 1024 / tracked);
  std::printf(
      "  peak resident memory of the child %.1f MiB vs %.1f MiB on an empty job: %.0f bytes per tracked file "
      "(goal at most 1024)\n",
      big.at("peak_kib") / 1024, empty.at("peak_kib") / 1024,
      (big.at("peak_kib") - empty.at("peak_kib")) * 1024 / tracked);
  std::printf("    heap in use %.0f bytes per tracked file; free in malloc's heaps (resident or given back) %.0f\n",
              (big.at("heap_used") - empty.at("heap_used")) / tracked,
              (big.at("heap_free") - empty.at("heap_free")) / tracked);
  std::printf("    resident per tracked file: main heap %.0f, other anonymous memory %.0f, files %.0f\n",
              (big.at("rss_main_heap_kib") - empty.at("rss_main_heap_kib")) * 1024 / tracked,
              (big.at("rss_anon_kib") - empty.at("rss_anon_kib")) * 1024 / tracked,
              (big.at("rss_file_kib") - empty.at("rss_file_kib")) * 1024 / tracked);
}

// The job in step of `count` files: an engine on it answers for the passes round after round,
// each pass next to its baseline; then its memory at rest against an engine on an empty job.
void job_in_step(const Bench& b, int count, const std::map<std::string, double>& empty) {
  const fs::path big_root = b.work / fmt::format("tracked-{}", count);
  const std::string big_prefix = fmt::format("Bench/tracked-{}/", count);
  seed_job_in_step(b, count, big_root, big_prefix);
  const fs::path listing_config = b.work / "curl-listing.config";
  const std::size_t pages = write_listing_config(b, listing_config, big_prefix);
  const auto curl_listing = [&] { return run({"curl", "--config", listing_config.string()}, b.log).wall; };

  std::printf("\nA job of %d files in step (%llu bytes each, %zu listing pages), %d rounds on cores %s\n", count,
              static_cast<unsigned long long>(b.o.tracked_size), pages, b.o.rounds, cores().c_str());
  Conversation steady(b.engine_command({"steady", big_root.string(), big_prefix, std::to_string(b.o.edits)},
                                       std::string(test::kDemoCompany)),
                      b.log, b.child_env);
  const auto started = steady.answer();
  std::printf("  first pass after start (every file hashed) %.3f s\n", started.at("first_pass"));
  const Rounds rounds = measure_rounds(steady, curl_listing, job_folder(big_root), b.o.rounds);
  print_medians(rounds, count);
  const auto big = steady.ask("rest");
  steady.finish();
  fs::remove(listing_config);
  print_memory(big, empty, big.count("tracked") ? big.at("tracked") : started.at("tracked"));
  if (b.o.edits > 0)
    std::printf(
        "  state writer: %.0f bytes written for %d edited files (%.0f per file, %.0f journal groups); "
        "the state file is %llu bytes\n",
        big.at("edit_state_bytes"), b.o.edits, big.at("edit_state_bytes") / b.o.edits, big.at("edit_state_groups"),
        static_cast<unsigned long long>(fs::file_size(big_root / "cache" / "tenant" / "job.v2.state.json")));
  platform::remove_tree(big_root);
}

// curl sending one file of the save's size alone (process, handshake, request): the best of
// `saves` runs.
double curl_single_upload(const Bench& b) {
  const fs::path single = b.work / "single.bin";
  make_file(single, b.o.size, 99);
  const std::string bearer = b.token();
  const fs::path headers = b.work / "headers";
  fileio::replace_file(headers, "Authorization: Bearer " + bearer + "\nx-tenant-id: " + b.engine_tenant + "\n",
                       fileio::Flush::no)
      .value();
  ::chmod(headers.c_str(), 0600);
  double best = 1e300;
  for (int i = 0; i < b.o.saves; ++i)
    best = std::min(best, run({"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", b.ca.string(), "-H",
                               "@" + headers.string(), "-H", "If-None-Match: *", "-X", "PUT", "-F",
                               "file=@" + single.string() + ";type=application/octet-stream",
                               b.service.base_url() + "/api/desktop/workspace/object?" +
                                   encoding::form_encode({{"path", fmt::format("Bench/single-{}.bin", i)}})},
                              b.log)
                              .wall);
  fs::remove(headers);
  return best;
}

// Save to end of upload with a running engine, against curl sending the same bytes alone.
void save_to_upload_against_curl(const Bench& b) {
  const Latency latency = save_to_upload(std::make_shared<account::TolvuStore>(b.demo.tenant(b.engine_tenant)),
                                         b.work / "latency", b.o.saves, b.o.size);
  const double curl_single = curl_single_upload(b);
  const double settle = std::chrono::duration<double>(sync::kSettleDelay).count();
  std::printf("\nSave to end of upload, running engine (watcher, loop, real clock), %d saves of %llu bytes\n",
              b.o.saves, static_cast<unsigned long long>(b.o.size));
  std::printf("  best %.3f s (median %.3f s) = settle delay %.3f s + waiting for passes %.3f s + upload %.3f s\n",
              latency.save_to_upload_end, latency.median, settle, latency.save_to_upload_start - settle,
              latency.upload);
  std::printf(
      "  without the settle delay %.3f s vs curl sending the file alone (process, handshake, request) "
      "%.3f s: %.2fx\n",
      latency.save_to_upload_end - settle, curl_single, (latency.save_to_upload_end - settle) / curl_single);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--child") return child(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::optional<Options> options = read_options(argc, argv);
  if (!options) return 2;
  try {
    const Bench bench(*options);
    print_run(bench);
    for (const auto& [count, size] : bench.o.uploads) first_upload(bench, count, size);
    const auto empty = empty_job(bench);
    for (const int count : bench.o.tracked) job_in_step(bench, count, empty);
    if (bench.o.saves > 0) save_to_upload_against_curl(bench);
    std::printf("\nLoad average at the end: %s\n", load_average().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelpo_bench_engine: %s\n", e.what());
    return 1;
  }
}
