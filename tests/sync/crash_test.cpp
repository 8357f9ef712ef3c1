// The engine killed with SIGKILL at random moments of its passes, over and over (in the middle of
// uploads, of the state writer's journal writes and of its rewrites of the whole state file, which
// the child makes every few kilobytes), and the user saving files while it is down: after every
// kill a new engine on the same folder and state must bring the folder and the store into
// agreement without losing a content or storing one twice. A file that only the user changed
// holds the user's last save under its own name in both places, one that only the other side
// changed holds the other side's, and a conflict copy is made only of a file both changed.
//
// KELPO_CRASH_SEEDS (how many seeds, default 1) and KELPO_CRASH_FIRST_SEED (default 20260304)
// choose the seeds, KELPO_CRASH_KILLS (default 12) how many times each seed's engine is killed.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/sha256.hpp"
#include "support/directory_store.hpp"
#include "support/sync_job.hpp"

extern char** environ;

namespace kelpo::sync {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 200;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// The file a conflict copy keeps a version of: "a/b (çakışma – ayse – ...).txt" -> "a/b.txt".
std::optional<std::string> conflict_origin(const std::string& name) {
  const std::size_t at = name.find(" (çakışma – ");
  const std::size_t close = name.rfind(')');
  if (at == std::string::npos || close == std::string::npos || close < at) return std::nullopt;
  return name.substr(0, at) + name.substr(close + 1);
}

// Waits until the store has made `count` versions current (each is the rename of its index) or
// the child has ended; at most `longest`.
void wait_for_store_commits(int watch, int count, pid_t child, Clock::duration longest) {
  alignas(inotify_event) char buffer[4096];
  const auto deadline = Clock::now() + longest;
  while (count > 0 && Clock::now() < deadline) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child)
        return;
      continue;
    }
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n && count > 0;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string_view(event->name) == "index.json") --count;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Starts the child on the job and the store, its clock `minutes` later than a new SyncJob's;
// answers its pid.
pid_t spawn_child(const fs::path& root, const fs::path& store, int minutes) {
  const std::string exe = KELPO_CRASH_CHILD;
  std::vector<std::string> args = {exe, root.string(), store.string(), std::to_string(minutes)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// Waits for the child; answers whether it ended on its own with success.
bool reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One seed's run: the first upload, then rounds of changes on both sides, a kill, saves while the
// engine is down and a new engine that brings both sides into agreement.
void crash_run(std::uint64_t seed) {
  test::TempDir dir{fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()};
  const fs::path root = dir.path() / "job";
  const fs::path store_root = dir.path() / "store";
  auto store = std::make_shared<test::DirectoryStore>(store_root);
  std::mt19937_64 rng(seed);
  int next_content = 0;
  std::set<std::string> written;
  std::set<std::string> replaced;
  // The last content each side gave each name, and the names each side changed in this round.
  std::map<std::string, std::string> latest;
  std::set<std::string> user_changed;
  std::set<std::string> other_changed;

  // The user's files on one side and another client's on the other.
  const auto file_name = [](int n) { return fmt::format("Klasör {}/dosya {:03}.txt", n % 10, n); };
  auto recover = std::make_unique<test::SyncJob>(store, store, root);
  const auto write_local = [&](const std::string& name) {
    if (fs::exists(recover->local(name))) replaced.insert(recover->read(name));
    ++next_content;
    const std::string content = fmt::format("L{} {}", next_content, std::string(next_content % 200, 'x'));
    recover->write(name, content);
    written.insert(content);
    latest[name] = content;
    user_changed.insert(name);
  };
  for (int n = 0; n < kFiles; ++n) write_local(file_name(n));

  // A run that is not killed shows how long a pass over the first upload takes.
  auto started = Clock::now();
  // Every engine starts at a time of its own, as a real program's do: the child of each round,
  // then the engine that recovers after it, an hour apart.
  int minutes = 0;
  const pid_t first = spawn_child(root, store_root, minutes);
  ASSERT_TRUE(reap(first));
  auto longest = Clock::now() - started;
  std::set<std::string> copies;  // conflict copies made so far

  const int kills = static_cast<int>(env_number("KELPO_CRASH_KILLS", 12));
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE(fmt::format("seed {}, kill {}", seed, kill + 1));
    user_changed.clear();
    other_changed.clear();
    // Changes on both sides for the killed engine to work on.
    std::vector<std::string> saved;
    for (int i = 0; i < 25; ++i) {
      saved.push_back(file_name(std::uniform_int_distribution<int>(0, kFiles + 40)(rng)));
      write_local(saved.back());
    }
    for (int i = 0; i < 5; ++i) {
      const std::string name = file_name(std::uniform_int_distribution<int>(0, kFiles - 1)(rng));
      const std::string key = std::string(test::SyncJob::kPrefix) + name;
      if (auto contents = store->contents(key); contents.contains(key)) replaced.insert(contents[key]);
      const std::string content = fmt::format("R{}", ++next_content);
      store->put(key, content);
      written.insert(content);
      latest[name] = content;
      other_changed.insert(name);
    }
    recover.reset();

    // Every other kill falls right after the store took one of the child's uploads (most often
    // before the child recorded it); the others after a random time.
    const bool after_upload = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    const int uploads = std::uniform_int_distribution<int>(1, 25)(rng);
    const auto delay = std::uniform_int_distribution<long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count())(rng);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, store_root.c_str(), IN_MOVED_TO), 0);
    started = Clock::now();
    minutes += 60;
    const pid_t child = spawn_child(root, store_root, minutes);
    if (after_upload)
      wait_for_store_commits(watch, uploads, child, longest);
    else
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::close(watch);
    ::kill(child, SIGKILL);
    if (reap(child)) longest = std::max(longest, Clock::now() - started);

    // The user saves again while the engine is down, above all files whose last save the killed
    // engine had sent.
    recover = std::make_unique<test::SyncJob>(store, store, root);
    minutes += 60;
    recover->clock().advance(std::chrono::minutes(minutes));
    const auto stored = recover->remote_files();
    std::vector<std::string> sent;
    for (const std::string& name : saved)
      if (const auto it = stored.find(name); it != stored.end() && it->second == latest[name]) sent.push_back(name);
    for (int i = 0; i < 5; ++i) {
      const bool again = !sent.empty() && std::uniform_int_distribution<int>(0, 3)(rng) > 0;
      write_local(again ? sent[std::uniform_int_distribution<std::size_t>(0, sent.size() - 1)(rng)]
                        : file_name(std::uniform_int_distribution<int>(0, kFiles + 40)(rng)));
    }

    // A new engine on the same folder and state file.
    for (int pass = 0; pass < 40 && !(recover->settle() && is_sync_quiet(recover->status())); ++pass) {
    }
    ASSERT_TRUE(is_sync_quiet(recover->status())) << recover->status().phase << [&] {
      std::string rows;
      for (const ErrorRow& row : recover->status().errors) rows += "\n" + row.path + ": " + row.message;
      return rows;
    }();

    const auto local = recover->local_files();
    const auto remote = recover->remote_files();
    ASSERT_EQ(local, remote);
    std::set<std::string> present;
    for (const auto& [name, content] : local) present.insert(content);
    for (const std::string& content : written) {
      if (replaced.contains(content)) continue;
      ASSERT_TRUE(present.contains(content)) << "lost: " << content.substr(0, 8);
    }
    std::map<std::string, std::string> stored_as;
    for (const auto& [key, versions] : store->history())
      for (const std::string& digest : versions) {
        const auto [it, fresh] = stored_as.try_emplace(digest, key);
        ASSERT_TRUE(fresh) << "one content stored under " << it->second << " and " << key;
      }
    // A name changed on one side only holds that side's last content, in both places.
    for (const auto& [name, content] : latest) {
      if (user_changed.contains(name) && other_changed.contains(name)) continue;
      const auto found = local.find(name);
      ASSERT_TRUE(found != local.end()) << name << " is gone";
      EXPECT_TRUE(found->second == content)
          << name << " holds " << found->second.substr(0, 12) << " instead of "
          << (user_changed.contains(name) ? "the user's last save " : "the other side's ") << content.substr(0, 12);
    }
    // Only a file both sides changed gets a conflict copy.
    for (const auto& [name, content] : local) {
      if (latest.contains(name) || copies.contains(name)) continue;
      const auto origin = conflict_origin(name);
      ASSERT_TRUE(origin.has_value()) << "a file nobody saved: " << name;
      EXPECT_TRUE(user_changed.contains(*origin) && other_changed.contains(*origin))
          << "a conflict copy of " << *origin << ", which only "
          << (other_changed.contains(*origin) ? "the other side" : "the user") << " changed";
      copies.insert(name);
    }
    if (::testing::Test::HasFailure()) return;
    // A name both sides changed holds either side's content from now on.
    for (const std::string& name : user_changed)
      if (other_changed.contains(name)) latest[name] = local.at(name);
  }
}

TEST(CrashSync, KilledAtRandomMomentsNothingIsLostOrStoredTwice) {
  const std::uint64_t first = env_number("KELPO_CRASH_FIRST_SEED", 20260304);
  const std::uint64_t count = env_number("KELPO_CRASH_SEEDS", 1);
  for (std::uint64_t seed = first; seed < first + count && !::testing::Test::HasFailure(); ++seed) crash_run(seed);
}

}  // namespace
}  // namespace kelpo::sync
