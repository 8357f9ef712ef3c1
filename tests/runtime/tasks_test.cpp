#include "runtime/tasks.hpp"

#include <atomic>
#include <future>
#include <latch>

#include <gtest/gtest.h>

#include "runtime/fake_clock.hpp"
#include "support/eventually.hpp"

namespace kelpo::runtime {
namespace {
using namespace std::chrono_literals;
using test::eventually;

TEST(TaskPool, GrowsSoABlockedTaskNeverStarvesTheOthers) {
  TaskPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::latch blocked(3);
  for (int i = 0; i < 3; ++i)
    pool.spawn([&, released] {
      blocked.count_down();
      released.wait();
    });
  blocked.wait();
  std::promise<int> answer;
  pool.spawn([&] { answer.set_value(42); });
  auto f = answer.get_future();
  EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), 42);
  release.set_value();
  pool.wait_idle();
}

TEST(TaskPool, ReusesIdleThreadsAndRetiresThemOnItsClock) {
  FakeClock clock;
  TaskPool pool(50ms, clock);
  std::atomic<int> count{0};
  for (int i = 0; i < 20; ++i) {
    pool.spawn([&] { ++count; });
    pool.wait_idle();
  }
  EXPECT_EQ(count.load(), 20);
  EXPECT_EQ(pool.threads(), 1u);  // one thread served every task

  // The idle thread waits on the clock: just short of the limit it stays.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(49ms);
  pool.spawn([&] { ++count; });
  pool.wait_idle();
  EXPECT_EQ(pool.threads(), 1u);

  // Its wait starts again after each task; once the limit passes unused, it ends.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(50ms);
  EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
  pool.spawn([&] { ++count; });  // a new thread after all retired
  pool.wait_idle();
  EXPECT_EQ(count.load(), 22);
}

TEST(TaskPool, DestructionStopsWaitingTasks) {
  std::atomic<bool> saw_stop{false};
  {
    TaskPool pool;
    std::latch started(1);
    pool.spawn(TaskPool::Task([&](std::stop_token stop) {
      started.count_down();
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      saw_stop = stop.stop_requested();
    }));
    started.wait();
  }
  EXPECT_TRUE(saw_stop.load());
}

}  // namespace
}  // namespace kelpo::runtime
