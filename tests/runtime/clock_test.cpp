/*
 * Checks timed waits that end by time, by a stop request, by a permit or by a condition. The
 * fake-clock tests put the wait on a second thread and call wait_for_waiters before they advance,
 * stop or notify, so that the wait is known to have begun.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/fake_clock.hpp"
#include "runtime/wake.hpp"

namespace kelpo::runtime {
namespace {
using namespace std::chrono_literals;

TEST(FakeClock, DrivesALongWaitWithoutRealSleeping) {
  FakeClock clock;
  const auto real_start = std::chrono::steady_clock::now();
  const auto fake_start = clock.now();
  auto done = std::async(std::launch::async, [&] { return clock.sleep_for(120s, std::stop_token{}); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(119s);
  EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);  // one second short: still asleep
  clock.advance(1s);
  EXPECT_TRUE(done.get());
  EXPECT_EQ(clock.now() - fake_start, 120s);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, 10s);
}

TEST(FakeClock, StopEndsAWaitEarly) {
  FakeClock clock;
  std::stop_source stop;
  auto done = std::async(std::launch::async, [&] { return clock.sleep_for(1h, stop.get_token()); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  stop.request_stop();
  // Nothing advances the clock, so only the stop can end the hour; false tells it from a full
  // sleep.
  EXPECT_FALSE(done.get());
}

TEST(WakeSignal, OnePermitWakesOneWaitAndIsKeptUntilTaken) {
  FakeClock clock;
  WakeSignal wake;
  wake.notify();
  wake.notify();  // permits do not add up
  // Returns without an advance, because the kept permit is taken at once.
  EXPECT_TRUE(wake.wait_for(clock, 15s, {}));
  auto second = std::async(std::launch::async, [&] { return wake.wait_for(clock, 15s, {}); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(15s);
  EXPECT_FALSE(second.get());  // the timer ended it, no permit left

  auto third = std::async(std::launch::async, [&] { return wake.wait_for(clock, 15s, {}); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  wake.notify();
  EXPECT_TRUE(third.get());
  EXPECT_FALSE(wake.try_take());
}

TEST(RealClock, WaitEndsOnCondition) {
  std::mutex m;
  std::condition_variable_any cv;
  bool flag = false;
  // Declared after m, cv and flag, so it is joined before they are destroyed.
  std::jthread setter([&] {
    std::this_thread::sleep_for(20ms);
    {
      std::lock_guard g(m);
      flag = true;
    }
    cv.notify_all();
  });
  // If the setter ran first, the condition already holds and no notification is needed.
  std::unique_lock lock(m);
  EXPECT_TRUE(real_clock().wait_for(lock, cv, 10s, {}, [&] { return flag; }));
}

}  // namespace
}  // namespace kelpo::runtime
