#include "platform/folder_watcher.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {
namespace fs = std::filesystem;
using Kind = WatchEvent::Kind;
using test::eventually;
using test::kPatience;

// Records what a watcher reports; the callback can be held to let the kernel's queue fill up.
class Recorder {
 public:
  FolderWatcher::OnEvent on_event() {
    return [this](const WatchEvent& e) {
      std::unique_lock lock(m_mutex);
      m_events.push_back(e);
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return !m_held; });
    };
  }
  FolderWatcher::OnGiveUp on_give_up() {
    return [this](const std::string& reason) {
      std::lock_guard lock(m_mutex);
      m_give_up = reason;
      m_changed.notify_all();
    };
  }

  bool wait_until(const std::function<bool(const std::vector<WatchEvent>&)>& done) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kPatience, [&] { return done(m_events); });
  }
  bool wait_for_count(std::size_t n) {
    return wait_until([n](const auto& events) { return events.size() >= n; });
  }
  std::size_t count(Kind kind) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_events.begin(), m_events.end(), [&](auto& e) { return e.kind == kind; }));
  }
  std::size_t size() const {
    std::lock_guard lock(m_mutex);
    return m_events.size();
  }
  std::string give_up() const {
    std::lock_guard lock(m_mutex);
    return m_give_up;
  }
  void hold(bool held) {
    std::lock_guard lock(m_mutex);
    m_held = held;
    m_changed.notify_all();
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<WatchEvent> m_events;
  std::string m_give_up;
  bool m_held = false;
};

// Waits (in real time, for the watcher's thread) until the watch count is `n`.
bool wait_for_watches(const FolderWatcher& watcher, std::size_t n) {
  return eventually([&] { return watcher.watch_count() == n; });
}

class Watcher : public ::testing::Test {
 protected:
  fs::path root() const { return dir.path() / "job"; }
  void SetUp() override { fs::create_directories(root() / "a" / "b"); }

  std::unique_ptr<FolderWatcher> start(WatcherOptions options = {}) {
    auto w = FolderWatcher::start(root(), recorder.on_event(), recorder.on_give_up(), options);
    EXPECT_TRUE(w) << (w ? "" : w.error().message());
    return w ? std::move(*w) : nullptr;
  }

  test::TempDir dir;
  Recorder recorder;
};

TEST_F(Watcher, EveryKindOfChangeAtAnyDepthIsReported) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  EXPECT_EQ(watcher->watch_count(), 3u);
  const fs::path deep = root() / "a" / "b" / "f.txt";
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"create", [&] { test::write_text(deep, "1"); }},
      {"append", [&] { std::ofstream(deep, std::ios::app) << "2"; }},
      {"attributes", [&] { fs::permissions(deep, fs::perms::owner_read); }},
      {"rename", [&] { fs::rename(deep, root() / "a" / "g.txt"); }},
      {"delete", [&] { fs::remove(root() / "a" / "g.txt"); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    const std::size_t before = recorder.size();
    step();
    EXPECT_TRUE(recorder.wait_for_count(before + 1));
  }
  EXPECT_EQ(recorder.count(Kind::error), 0u);
  EXPECT_EQ(recorder.count(Kind::access), 0u);
}

TEST_F(Watcher, ReadsAreNotReportedAndLinkedFoldersNotWatched) {
  test::write_text(root() / "read-me.txt", "content");
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root() / "link");
  auto watcher = start();
  ASSERT_TRUE(watcher);
  EXPECT_EQ(watcher->watch_count(), 3u);

  for (int i = 0; i < 20; ++i) EXPECT_EQ(test::read_text(root() / "read-me.txt"), "content");
  test::write_text(outside / "elsewhere.txt", "x");
  // One change that is reported; once its new folder is watched, everything before it in the
  // kernel's queue has been handled.
  fs::create_directory(root() / "marker");
  ASSERT_TRUE(wait_for_watches(*watcher, 4));
  EXPECT_EQ(recorder.size(), 1u);
}

TEST_F(Watcher, FoldersMadeLaterAreFollowedWithWhatTheyAlreadyHold) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  // Made in one go: the inner folders exist before the watcher sees the outer one.
  fs::create_directories(root() / "new" / "x" / "y");
  ASSERT_TRUE(wait_for_watches(*watcher, 6));
  const std::size_t before = recorder.size();
  test::write_text(root() / "new" / "x" / "y" / "deep.txt", "1");
  EXPECT_TRUE(recorder.wait_for_count(before + 1));

  // A folder moved in from outside is followed too; one moved out or removed is let go.
  fs::create_directories(dir.path() / "elsewhere" / "inner");
  fs::rename(dir.path() / "elsewhere", root() / "moved-in");
  ASSERT_TRUE(wait_for_watches(*watcher, 8));
  fs::rename(root() / "new", dir.path() / "moved-out");
  fs::remove_all(root() / "a");
  ASSERT_TRUE(wait_for_watches(*watcher, 3));
  EXPECT_FALSE(watcher->gave_up());
}

TEST_F(Watcher, AnOverflowIsAnErrorAndFoldersMadeMeanwhileAreWatched) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  recorder.hold(true);
  test::write_text(root() / "first.txt", "1");
  ASSERT_TRUE(recorder.wait_for_count(1));  // the watcher's thread now waits in the callback
  const fs::path files[2] = {root() / "one.txt", root() / "two.txt"};
  for (const auto& f : files) test::write_text(f, "");
  fs::create_directories(root() / "during" / "inner");
  // More events than the kernel queues by default (16,384); alternating files, because the
  // kernel merges an event with an identical one just before it.
  for (int i = 0; i < 40'000; ++i) ::utimensat(AT_FDCWD, files[i % 2].c_str(), nullptr, 0);
  recorder.hold(false);
  ASSERT_TRUE(recorder.wait_until([](const auto& events) {
    return std::any_of(events.begin(), events.end(), [](auto& e) { return e.kind == Kind::error; });
  }));
  EXPECT_TRUE(wait_for_watches(*watcher, 5));
  EXPECT_FALSE(watcher->gave_up());
}

TEST_F(Watcher, StaysWithinItsWatchLimit) {
  // Three folders do not fit two watches: nothing is started.
  auto refused = FolderWatcher::start(root(), recorder.on_event(), recorder.on_give_up(), {.max_watches = 2});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::no_space_on_device);

  // They fit three; a fourth folder makes the watcher give every watch back and say why.
  auto watcher = start({.max_watches = 3});
  ASSERT_TRUE(watcher);
  fs::create_directory(root() / "fourth");
  ASSERT_TRUE(recorder.wait_until([](const auto& events) {
    return std::any_of(events.begin(), events.end(), [](auto& e) { return e.kind == Kind::error; });
  }));
  EXPECT_TRUE(watcher->gave_up());
  EXPECT_EQ(watcher->watch_count(), 0u);
  EXPECT_EQ(recorder.give_up(), "more folders than the 3 watches allowed");
}

TEST_F(Watcher, TheRootGoingAwayEndsWatching) {
  auto watcher = start();
  ASSERT_TRUE(watcher);
  fs::rename(root(), dir.path() / "renamed");
  ASSERT_TRUE(recorder.wait_until([](const auto& events) {
    return std::any_of(events.begin(), events.end(), [](auto& e) { return e.kind == Kind::error; });
  }));
  EXPECT_TRUE(watcher->gave_up());
  EXPECT_EQ(recorder.give_up(), "the watched folder was removed or moved");
}

TEST_F(Watcher, AMissingRootCannotBeWatched) {
  auto missing = FolderWatcher::start(dir.path() / "none", recorder.on_event());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace kelpo::platform
