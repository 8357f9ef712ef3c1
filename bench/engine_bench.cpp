// The sync engine against the dev service on loopback, with a baseline for every figure measured
// in the same run:
//   - first upload of a tree by the engine vs curl uploading the same files one by one (one curl
//     process, one connection, one request after the other);
//   - a pass over an unchanged tree vs a walk of the same tree that only reads metadata;
//   - resident memory per tracked file (an engine on the large tree vs one on an empty job);
//   - bytes the job's state writer wrote (journal groups and whole state files) during the first
//     upload, against the size of the state file it leaves, and while a few files are edited;
//   - time from saving a file to the end of its upload by a running engine (watcher, loop, real
//     clock), with the settle delay shown apart, vs curl uploading the same file alone.
// Engines run in child processes of this program (--child), so memory and time are their own.
//
//   kelpo_bench_engine [--files=1000] [--size=65536] [--tracked=10000] [--tracked-size=4096]
//                      [--edits=20] [--rounds=5] [--saves=5] [--dir=PATH]

#include <fcntl.h>
#include <malloc.h>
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
#include <map>
#include <mutex>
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
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "runtime/clock.hpp"
#include "support/dev_service.hpp"
#include "support/service_client.hpp"
#include "support/sync_job.hpp"
#include "support/temp_dir.hpp"
#include "sync/engine.hpp"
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
  int tracked = 10000;
  std::uint64_t tracked_size = 4096;
  int edits = 20;
  int rounds = 5;
  int saves = 5;
  fs::path dir;
  // First uploads of count x size, each against curl; --files and --size when none is given.
  std::vector<std::pair<int, std::uint64_t>> uploads;
};

struct Usage {
  double wall = 0;  // seconds
  double cpu = 0;
  long max_rss_kib = 0;
};

// Runs a program to its end; its output goes to `log`, and what it printed is answered.
Usage run(const std::vector<std::string>& args, const fs::path& log, std::string* printed = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const fs::path out = log.string() + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  const auto start = SteadyClock::now();
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage ru{};
  if (::wait4(pid, &status, 0, &ru) != pid) throw std::runtime_error("wait4 failed");
  const auto end = SteadyClock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " " + (args.size() > 2 ? args[2] : "") + " failed; see " + log.string() + ":\n" +
                             test::read_text(log));
  if (printed) *printed = test::read_text(out);
  Usage u;
  u.wall = std::chrono::duration<double>(end - start).count();
  u.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  u.max_rss_kib = ru.ru_maxrss;
  return u;
}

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

// A walk of the job folder that reads each entry's metadata and nothing else.
std::uint64_t metadata_walk(const fs::path& folder) {
  auto root = platform::JobFolder::open(folder);
  if (!root) throw std::runtime_error("cannot open " + folder.string());
  std::uint64_t bytes = 0;
  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::JobFolder& parent, const std::string&, const platform::FolderEntry& entry) {
    if (entry.kind == platform::EntryKind::file)
      if (auto st = parent.stat(entry.name)) bytes += static_cast<std::uint64_t>(st->st_size);
    return platform::WalkStep::next;
  };
  visitor.failed = [](const std::string&, std::error_code) { return platform::WalkStep::stop; };
  if (!platform::walk_folder(*root, visitor)) throw std::runtime_error("walk failed");
  return bytes;
}

double seconds_of(const std::function<void()>& f) {
  const auto start = SteadyClock::now();
  f();
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

//   --child steady CA TOKEN TENANT BASE ROOT PREFIX ROUNDS EDITS
// An engine on a job whose files are all in step: its first pass (every file hashed), then
// unchanged passes timed side by side with metadata walks, the state bytes written while a few
// edited files are synchronised, and last the resident memory of the engine at rest: its loop,
// started on the job as activation starts it (watcher included), after its pass.
int child_steady(char** argv) {
  auto store = connect(argv);
  const int rounds = std::stoi(argv[6]);
  const int edits = std::stoi(argv[7]);
  test::SyncJob job(store, nullptr, argv[4], argv[5]);
  const double first = seconds_of([&] { settle_quiet(job); });
  double best_pass = 1e300, best_remote = 1e300, best_local = 1e300, best_walk = 1e300;
  for (int i = 0; i < rounds; ++i) {
    sync::PassState pass;
    double remote = 0, local = 0;
    remote = seconds_of([&] {
      if (!sync::run_remote_side(job.context(), pass)) throw std::runtime_error("remote side failed");
    });
    local = seconds_of([&] {
      if (!sync::run_local_side(job.context(), pass)) throw std::runtime_error("local side failed");
    });
    if (job.status().matched != job.context().files.size()) throw std::runtime_error("the tree is not in step");
    best_pass = std::min(best_pass, remote + local);
    best_remote = std::min(best_remote, remote);
    best_local = std::min(best_local, local);
    best_walk = std::min(best_walk, seconds_of([&] { metadata_walk(job.job_folder()); }));
  }
  const std::size_t tracked = job.context().files.size();
  std::printf("tracked %zu\nfirst_pass %f\npass %f\nremote_side %f\nlocal_side %f\nwalk %f\n", tracked, first,
              best_pass, best_remote, best_local, best_walk);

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
  std::printf("peak_kib %ld\n", peak_resident_kib());
  return 0;
}

int child(int argc, char** argv) {
  const std::string_view mode = argv[2];
  try {
    if (mode == "upload" && argc == 9) return child_upload(argv + 3);
    if (mode == "steady" && argc == 11) return child_steady(argv + 3);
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

}  // namespace

int main(int argc, char** argv) {
  // As the program does at its start.
  kelpo::platform::use_one_heap();
  if (argc > 2 && std::string_view(argv[1]) == "--child") return child(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const auto value = [&](std::string_view name) { return std::string(a.substr(name.size())); };
    if (a.starts_with("--files="))
      o.files = std::stoi(value("--files="));
    else if (a.starts_with("--size="))
      o.size = std::stoull(value("--size="));
    else if (a.starts_with("--tracked="))
      o.tracked = std::stoi(value("--tracked="));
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
    else if (a.starts_with("--uploads=")) {
      // COUNTxSIZE,COUNTxSIZE,...
      std::string_view list = a.substr(std::string_view("--uploads=").size());
      while (!list.empty()) {
        const std::string item(list.substr(0, list.find(',')));
        list.remove_prefix(std::min(list.size(), item.size() + 1));
        const auto x = item.find('x');
        if (x == std::string::npos) return std::fprintf(stderr, "--uploads wants COUNTxSIZE,...\n"), 2;
        o.uploads.emplace_back(std::stoi(item.substr(0, x)), std::stoull(item.substr(x + 1)));
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--files=N] [--size=BYTES] [--tracked=N] [--tracked-size=BYTES] [--edits=N] "
                   "[--rounds=N] [--saves=N] [--dir=PATH] [--uploads=COUNTxSIZE,...]\n",
                   argv[0]);
      return 2;
    }
  }

  try {
    test::TempDir temp;
    const fs::path work = o.dir.empty() ? temp.path() : o.dir;
    fs::create_directories(work);
    test::DevServiceProcess service;
    test::SignedInClient demo = test::signed_in_client(service);
    const std::string tenant(test::kDemoCompany);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path log = work / "engine.log";
    const fs::path ca = work / "ca.pem";
    const fs::path token_file = work / "token";
    fileio::replace_file(ca, service.ca_pem(), fileio::Flush::no).value();
    // A fresh access token for each child: a file, never an argument.
    const auto token = [&] {
      const std::string value(account::valid_access_token(*demo.client).value().reveal());
      fileio::replace_file(token_file, value, fileio::Flush::no).value();
      ::chmod(token_file.c_str(), 0600);
      return value;
    };
    // The engine's first upload goes to a company of its own, which holds as few objects when it
    // starts as curl's did, so neither side pays for the other's objects.
    const std::string engine_tenant(test::kSecondCompany);
    const auto engine = [&](std::vector<std::string> args, std::string* printed,
                            const std::string& company = std::string(test::kDemoCompany)) {
      token();
      // KELPO_BENCH_CHILD_PREFIX runs each child under another program, e.g. "heaptrack -o FILE".
      std::vector<std::string> all;
      if (const char* prefix = std::getenv("KELPO_BENCH_CHILD_PREFIX")) {
        std::istringstream words(prefix);
        for (std::string word; words >> word;) all.push_back(word);
      }
      all.insert(all.end(), {self, "--child", args[0], ca.string(), token_file.string(), company, service.base_url()});
      all.insert(all.end(), args.begin() + 1, args.end());
      return run(all, log, printed);
    };
    std::printf("Sync engine on loopback against kelpo-devservice\n");

    // First upload: the engine vs curl, the same files, at each size asked for.
    const auto first_upload = [&](int count, std::uint64_t size) {
      const std::string label = fmt::format("{}x{}", count, size);
      const fs::path up_root = work / ("upload-" + label);
      const auto names = tree_names(count);
      for (std::size_t i = 0; i < names.size(); ++i) make_file(job_folder(up_root) / names[i], size, i);
      const fs::path curl_config = work / "curl.config";
      {
        std::string config;
        const std::string bearer = token();
        for (const auto& name : names) {
          if (!config.empty()) config += "next\n";
          config += fmt::format(
              "url = \"{}/api/desktop/workspace/object?{}\"\nrequest = PUT\ncacert = \"{}\"\nsilent\nshow-error\n"
              "fail\noutput = /dev/null\nheader = \"Authorization: Bearer {}\"\nheader = \"x-tenant-id: {}\"\n"
              "header = \"If-None-Match: *\"\nform = \"file=@\\\"{}\\\";type=application/octet-stream\"\n",
              service.base_url(), encoding::form_encode({{"path", "Bench/curl-" + label + "/" + name}}), ca.string(),
              bearer, tenant, (job_folder(up_root) / name).string());
        }
        fileio::replace_file(curl_config, config, fileio::Flush::no).value();
        ::chmod(curl_config.c_str(), 0600);
      }
      const Usage curl = run({"curl", "--config", curl_config.string()}, log);
      fs::remove(curl_config);
      std::string printed;
      const Usage first = engine({"upload", up_root.string(), "Bench/engine-" + label + "/"}, &printed, engine_tenant);
      const auto up = read_values(printed);
      if (static_cast<int>(up.at("matched")) != count) throw std::runtime_error("the engine did not upload every file");
      const double files = count;
      std::printf("\nFirst upload of %d files of %llu bytes\n", count, static_cast<unsigned long long>(size));
      std::printf(
          "  engine  %6.2f s (passes %.2f s) %7.1f files/s  cpu %5.2f s  peak rss %.1f MiB (%.0f bytes per file)\n",
          first.wall, up.at("seconds"), files / first.wall, first.cpu, up.at("peak_kib") / 1024,
          up.at("peak_kib") * 1024 / files);
      std::printf("  curl    %6.2f s                 %7.1f files/s  cpu %5.2f s\n", curl.wall, files / curl.wall,
                  curl.cpu);
      std::printf("  engine/curl files per second: %.2fx (goal at least 0.5x)\n", curl.wall / first.wall);
      std::printf(
          "  state writer: %.0f bytes (%.0f per file) in %.0f journal groups and %.0f whole files, the final state "
          "file %.0f bytes: %.2fx its size (goal at most 5x)\n",
          up.at("state_bytes"), up.at("state_bytes") / files, up.at("state_groups"), up.at("state_folds"),
          up.at("state_file"), up.at("state_bytes") / std::max(1.0, up.at("state_file")));
      platform::remove_tree(up_root);
    };
    if (o.uploads.empty()) o.uploads.push_back({o.files, o.size});
    for (const auto& [count, size] : o.uploads) first_upload(count, size);

    // The large tree in step: its objects stored and its state file written as a finished first
    // upload leaves them (set up directly; an engine's first upload of it is not what is measured).
    const fs::path big_root = work / "tracked";
    const std::string big_prefix = "Bench/tracked/";
    {
      account::TolvuStore store(demo.tenant(tenant));
      sync::FileMap files_map;
      const auto big_names = tree_names(o.tracked);
      for (std::size_t i = 0; i < big_names.size(); ++i) {
        const fs::path path = job_folder(big_root) / big_names[i];
        make_file(path, o.tracked_size, 5'000'000 + i);
        auto etag = store.upload_remote_object(sync::object_key(big_prefix, big_names[i]), path, std::nullopt, {}, {});
        if (!etag) throw std::runtime_error("seeding failed: " + etag.error().detail());
        const auto fp = sync::file_fingerprint(path);
        files_map.insert_or_assign(sync::Entry(big_names[i], *etag, *fp, false, "2026-12-14T18:00:00+00:00"));
      }
      const fs::path state = big_root / "cache" / "tenant" / "job.v2.state.json";
      // With --tracked=0 no file has made the folder yet.
      fs::create_directories(state.parent_path());
      if (!sync::write_state_file(state, files_map, fileio::Flush::yes))
        throw std::runtime_error("cannot write the state file");
      // Change times settle into the past, so the digest cache may answer for them.
      std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    std::string printed;
    engine({"steady", big_root.string(), big_prefix, std::to_string(o.rounds), std::to_string(o.edits)}, &printed);
    const auto big = read_values(printed);
    const fs::path empty_root = work / "empty";
    fs::create_directories(job_folder(empty_root));
    engine({"steady", empty_root.string(), "Bench/empty/", std::to_string(o.rounds), "0"}, &printed);
    const auto empty = read_values(printed);
    const double tracked = big.at("tracked");
    std::printf("\nA job of %.0f files in step (%llu bytes each), best of %d passes\n", tracked,
                static_cast<unsigned long long>(o.tracked_size), o.rounds);
    std::printf("  first pass after start (every file hashed) %.3f s\n", big.at("first_pass"));
    std::printf("  unchanged pass %.3f s = listing, walk and downloads %.3f s + uploads, checks and state %.3f s\n",
                big.at("pass"), big.at("remote_side"), big.at("local_side"));
    std::printf("  metadata walk  %.3f s\n", big.at("walk"));
    std::printf("  unchanged pass / metadata walk: %.2fx (goal at most 2x); its local side alone: %.2fx\n",
                big.at("pass") / big.at("walk"), big.at("local_side") / big.at("walk"));
    std::printf(
        "  resident memory %.1f MiB vs %.1f MiB for an engine on an empty job: %.0f bytes per tracked file "
        "(goal at most 512)\n",
        big.at("rss_kib") / 1024, empty.at("rss_kib") / 1024,
        (big.at("rss_kib") - empty.at("rss_kib")) * 1024 / tracked);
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
    std::printf(
        "  state writer: %.0f bytes written for %d edited files (%.0f per file, %.0f journal groups); "
        "the state file is %llu bytes\n",
        big.at("edit_state_bytes"), o.edits, big.at("edit_state_bytes") / std::max(1, o.edits),
        big.at("edit_state_groups"),
        static_cast<unsigned long long>(fs::file_size(big_root / "cache" / "tenant" / "job.v2.state.json")));

    // The same listing pages as the unchanged pass reads, fetched by one curl process over one
    // connection: the cursors are taken first, so that curl sends exactly the pass's requests.
    {
      std::vector<std::optional<std::string>> cursors = {std::nullopt};
      {
        account::TolvuStore store(demo.tenant(tenant));
        for (;;) {
          auto page = store.list_page(big_prefix, sync::kListPageLimit, cursors.back(), {});
          if (!page) throw std::runtime_error("listing failed: " + page.error().detail());
          if (!page->next || !page->has_more || page->next == cursors.back()) break;
          cursors.push_back(page->next);
        }
      }
      const fs::path config_path = work / "curl-listing.config";
      std::string config = fmt::format(
          "cacert = \"{}\"\nsilent\nshow-error\nfail\nheader = \"Authorization: Bearer {}\"\n"
          "header = \"x-tenant-id: {}\"\n",
          ca.string(), token(), tenant);
      for (const auto& cursor : cursors) {
        std::vector<std::pair<std::string, std::string>> query = {{"prefix", big_prefix},
                                                                  {"limit", std::to_string(sync::kListPageLimit)}};
        if (cursor) query.emplace_back("after", *cursor);
        config += fmt::format("url = \"{}/api/desktop/workspace/objects?{}\"\noutput = /dev/null\n", service.base_url(),
                              encoding::form_encode(query));
      }
      fileio::replace_file(config_path, config, fileio::Flush::no).value();
      ::chmod(config_path.c_str(), 0600);
      double curl_listing = 1e300;
      for (int i = 0; i < std::max(1, o.rounds); ++i)
        curl_listing = std::min(curl_listing, run({"curl", "--config", config_path.string()}, log).wall);
      fs::remove(config_path);
      std::printf("  curl fetching the same %zu listing pages over one connection %.3f s (best of %d)\n",
                  cursors.size(), curl_listing, std::max(1, o.rounds));
      std::printf(
          "  unchanged pass / curl's listing: %.2fx (goal at most 1.25x); its remote side (listing beside the "
          "walk, plan) alone: %.2fx\n",
          big.at("pass") / curl_listing, big.at("remote_side") / curl_listing);
    }

    // Save to end of upload with a running engine, against curl sending the same bytes alone.
    const Latency latency = save_to_upload(std::make_shared<account::TolvuStore>(demo.tenant(engine_tenant)),
                                           work / "latency", o.saves, o.size);
    const fs::path single = work / "single.bin";
    make_file(single, o.size, 99);
    const std::string bearer = token();
    const fs::path headers = work / "headers";
    fileio::replace_file(headers, "Authorization: Bearer " + bearer + "\nx-tenant-id: " + engine_tenant + "\n",
                         fileio::Flush::no)
        .value();
    ::chmod(headers.c_str(), 0600);
    double curl_single = 1e300;
    for (int i = 0; i < o.saves; ++i)
      curl_single = std::min(
          curl_single,
          run({"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", ca.string(), "-H", "@" + headers.string(), "-H",
               "If-None-Match: *", "-X", "PUT", "-F", "file=@" + single.string() + ";type=application/octet-stream",
               service.base_url() + "/api/desktop/workspace/object?" +
                   encoding::form_encode({{"path", fmt::format("Bench/single-{}.bin", i)}})},
              log)
              .wall);
    fs::remove(headers);
    const double settle = std::chrono::duration<double>(sync::kSettleDelay).count();
    std::printf("\nSave to end of upload, running engine (watcher, loop, real clock), %d saves of %llu bytes\n",
                o.saves, static_cast<unsigned long long>(o.size));
    std::printf("  best %.3f s (median %.3f s) = settle delay %.3f s + waiting for passes %.3f s + upload %.3f s\n",
                latency.save_to_upload_end, latency.median, settle, latency.save_to_upload_start - settle,
                latency.upload);
    std::printf(
        "  without the settle delay %.3f s vs curl sending the file alone (process, handshake, request) "
        "%.3f s: %.2fx\n",
        latency.save_to_upload_end - settle, curl_single, (latency.save_to_upload_end - settle) / curl_single);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelpo_bench_engine: %s\n", e.what());
    return 1;
  }
}
