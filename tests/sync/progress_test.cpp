// What the status shows while a pass transfers many files: each finished upload or download is
// counted the moment it ends, not only at the pass's end.

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/eventually.hpp"
#include "support/memory_object_store.hpp"
#include "support/sync_job.hpp"
#include "support/upload_watching_store.hpp"
#include "sync/pass.hpp"

namespace kelpo::sync {
namespace {
namespace fs = std::filesystem;
using test::SyncJob;

// Holds each upload until the test lets it go, so that the test reads the status between two of
// them, as the page does while a pass runs.
class HeldUploads {
 public:
  // Waits until the next upload has come and is held; false when none comes.
  bool wait_for_next() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, test::kPatience, [&] { return m_arrived > m_released; });
  }
  void release_one() {
    std::lock_guard lock(m_mutex);
    ++m_released;
    m_changed.notify_all();
  }
  // Lets every upload go, those to come too.
  void release_all() {
    std::lock_guard lock(m_mutex);
    m_released = SIZE_MAX;
    m_changed.notify_all();
  }

  // Called as an upload goes: waits until it is let go.
  void hold() {
    std::unique_lock lock(m_mutex);
    const std::size_t number = ++m_arrived;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_released >= number; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::size_t m_arrived = 0;
  std::size_t m_released = 0;
};

std::vector<std::string> waiting_paths(const PendingList& pending) { return {pending.begin(), pending.end()}; }

TEST(StatusDuringAPass, AFirstUploadCountsEveryFinishedFileAtOnce) {
  constexpr std::size_t kFiles = 1000;
  auto memory = std::make_shared<test::MemoryObjectStore>();
  HeldUploads held;
  auto store = std::make_shared<test::UploadWatchingStore>(memory, [&held](std::string_view) { held.hold(); });
  SyncJob job(store, memory);
  for (std::size_t i = 0; i < kFiles; ++i)
    job.write(fmt::format("Klasör {}/çizim {:04}.dwg", i % 7, i), fmt::format("plan {}", i));

  // The first pass sees every file and lets it settle.
  ASSERT_TRUE(job.pass());
  const SyncStatus first = job.status();
  ASSERT_EQ(first.pending.size(), kFiles);
  ASSERT_EQ(first.local_count, kFiles);
  ASSERT_EQ(first.remote_count, 0u);
  ASSERT_EQ(first.matched, 0u);
  const std::vector<std::string> order = waiting_paths(first.pending);

  job.clock().advance(kSettleDelay);
  request_scan(job.shared());
  auto pass = std::async(std::launch::async, [&job] { return job.pass(); });
  // Whatever a check finds, the pass is let go before the test ends.
  struct Release {
    HeldUploads& store;
    ~Release() { store.release_all(); }
  } release{held};

  for (std::size_t done = 0; done < kFiles; ++done) {
    SCOPED_TRACE(fmt::format("{} uploads finished", done));
    // The next upload is held: `done` have finished, each of them shown at once.
    ASSERT_TRUE(held.wait_for_next());
    const SyncStatus s = job.status();
    ASSERT_EQ(s.pending.size(), kFiles - done);
    ASSERT_EQ(s.matched, done);
    ASSERT_EQ(s.remote_count, done);
    ASSERT_EQ(s.local_count, kFiles);
    ASSERT_EQ(s.uploading, order[done]);
    ASSERT_TRUE(s.scanning);
    // The scan and the time of the last check belong to the pass's end.
    ASSERT_EQ(s.completed_scan, first.completed_scan);
    ASSERT_EQ(s.last_sync, first.last_sync);
    if (done % 250 == 0 || done == kFiles - 1) {
      ASSERT_EQ(waiting_paths(s.pending),
                std::vector<std::string>(order.begin() + static_cast<std::ptrdiff_t>(done), order.end()));
    }
    held.release_one();
  }
  ASSERT_TRUE(pass.get());

  // The pass's end writes what it always wrote.
  const SyncStatus s = job.status();
  EXPECT_EQ(s.phase, Phase::idle);
  EXPECT_FALSE(s.scanning);
  EXPECT_EQ(s.completed_scan, s.requested_scan);
  EXPECT_TRUE(s.pending.empty());
  EXPECT_TRUE(s.errors.empty());
  EXPECT_FALSE(s.uploading);
  EXPECT_EQ(s.local_count, kFiles);
  EXPECT_EQ(s.remote_count, kFiles);
  EXPECT_EQ(s.matched, kFiles);
  EXPECT_NE(s.last_sync, first.last_sync);
  EXPECT_FALSE(s.problem);
  EXPECT_EQ(job.remote_files(), job.local_files());
}

// Downloads count in the local files and the files in step as each one ends; the store's count
// is the listing's from the moment the downloads are planned.
TEST(StatusDuringAPass, DownloadsCountEveryFinishedFileAtOnce) {
  auto memory = std::make_shared<test::MemoryObjectStore>();
  SyncJob job(memory, memory);
  job.write("a.txt", "alpha");
  job.write("b.txt", "beta");
  ASSERT_TRUE(job.settle());
  ASSERT_EQ(job.status().matched, 2u);

  // A colleague adds five files and changes one this computer has too.
  for (int i = 0; i < 5; ++i) job.put_remote(fmt::format("yeni/{}.pdf", i), fmt::format("new {}", i));
  job.put_remote("a.txt", "alpha, theirs");
  struct Seen {
    std::string key;
    std::uint64_t local_count, remote_count, matched, download_done;
  };
  std::vector<Seen> seen;
  memory->on_download([&](const std::string& key) {
    const SyncStatus s = job.status();
    seen.push_back({key, s.local_count, s.remote_count, s.matched, s.download_done});
  });
  ASSERT_TRUE(job.pass());

  const std::string prefix(SyncJob::kPrefix);
  const std::vector<std::string> keys = {prefix + "a.txt",      prefix + "yeni/0.pdf", prefix + "yeni/1.pdf",
                                         prefix + "yeni/2.pdf", prefix + "yeni/3.pdf", prefix + "yeni/4.pdf"};
  ASSERT_EQ(seen.size(), keys.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].key);
    EXPECT_EQ(seen[i].key, keys[i]);
    EXPECT_EQ(seen[i].download_done, i);
    EXPECT_EQ(seen[i].remote_count, 7u);
    // The changed file was in step already and is not counted again; each new file is.
    const std::uint64_t new_files_done = i == 0 ? 0 : i - 1;
    EXPECT_EQ(seen[i].local_count, 2 + new_files_done);
    EXPECT_EQ(seen[i].matched, 2 + new_files_done);
  }
  const SyncStatus s = job.status();
  EXPECT_EQ(s.phase, Phase::idle);
  EXPECT_EQ(s.local_count, 7u);
  EXPECT_EQ(s.remote_count, 7u);
  EXPECT_EQ(s.matched, 7u);
  EXPECT_EQ(job.local_files(), job.remote_files());
}

}  // namespace
}  // namespace kelpo::sync
