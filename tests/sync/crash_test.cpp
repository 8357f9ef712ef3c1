// The engine killed with SIGKILL at random moments of its passes, over and over (in the middle of
// uploads, of the state writer's journal writes and of its rewrites of the whole state file, which
// the child makes every few kilobytes): after every kill a new engine on the same folder and state
// must bring the folder and the store into agreement without losing a content or storing one twice.

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <spawn.h>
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
constexpr int kKills = 12;

// Starts the child on the job and the store; answers its pid.
pid_t spawn_child(const fs::path& root, const fs::path& store) {
  const std::string exe = KELPO_CRASH_CHILD;
  std::vector<std::string> args = {exe, root.string(), store.string()};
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

TEST(CrashSync, KilledAtRandomMomentsNothingIsLostOrStoredTwice) {
  test::TempDir dir{fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()};
  const fs::path root = dir.path() / "job";
  const fs::path store_root = dir.path() / "store";
  auto store = std::make_shared<test::DirectoryStore>(store_root);
  std::mt19937_64 rng(20260304);
  int next_content = 0;
  std::set<std::string> written;
  std::set<std::string> replaced;

  // The user's files on one side and another client's on the other.
  const auto file_name = [](int n) { return fmt::format("Klasör {}/dosya {:03}.txt", n % 10, n); };
  auto recover = std::make_unique<test::SyncJob>(store, store, root);
  const auto write_local = [&](const std::string& name) {
    if (fs::exists(recover->local(name))) replaced.insert(recover->read(name));
    ++next_content;
    const std::string content = fmt::format("L{} {}", next_content, std::string(next_content % 200, 'x'));
    recover->write(name, content);
    written.insert(content);
  };
  for (int n = 0; n < kFiles; ++n) write_local(file_name(n));

  // A run that is not killed shows how long a pass over the first upload takes.
  auto started = Clock::now();
  const pid_t first = spawn_child(root, store_root);
  ASSERT_TRUE(reap(first));
  auto longest = Clock::now() - started;

  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(fmt::format("kill {}", kill + 1));
    // Changes on both sides for the killed engine to work on.
    for (int i = 0; i < 25; ++i) write_local(file_name(std::uniform_int_distribution<int>(0, kFiles + 40)(rng)));
    for (int i = 0; i < 5; ++i) {
      const std::string name = file_name(std::uniform_int_distribution<int>(0, kFiles - 1)(rng));
      const std::string key = std::string(test::SyncJob::kPrefix) + name;
      if (auto contents = store->contents(key); contents.contains(key)) replaced.insert(contents[key]);
      const std::string content = fmt::format("R{}", ++next_content);
      store->put(key, content);
      written.insert(content);
    }
    recover.reset();

    started = Clock::now();
    const pid_t child = spawn_child(root, store_root);
    const auto delay = std::uniform_int_distribution<long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count())(rng);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(child, SIGKILL);
    if (reap(child)) longest = std::max(longest, Clock::now() - started);

    // A new engine on the same folder and state file.
    recover = std::make_unique<test::SyncJob>(store, store, root);
    for (int pass = 0; pass < 40 && !(recover->settle() && is_sync_quiet(recover->status())); ++pass) {
    }
    ASSERT_TRUE(is_sync_quiet(recover->status())) << recover->status().phase;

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
  }
}

}  // namespace
}  // namespace kelpo::sync
