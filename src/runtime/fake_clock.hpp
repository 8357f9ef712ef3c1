#pragma once
// A clock whose time moves only when a test moves it. Waits on it never sleep in real time:
// they end when `advance` reaches their deadline, their condition holds or a stop is requested.

#include <atomic>
#include <list>

#include "runtime/clock.hpp"

namespace kelpo::runtime {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(SysTime wall_start = SysTime(std::chrono::seconds(1'765'000'000)));

  TimePoint now() const override;
  SysTime system_now() const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, TimePoint deadline,
                  std::stop_token stop, const std::function<bool()>& ready) override;

  // Moves time forward and wakes every waiter whose deadline has come.
  void advance(Duration d);
  // Moves time to the earliest deadline of a current waiter (if any is later than now).
  bool advance_to_next_deadline();

  // Blocks (in real time, up to `limit`) until at least `count` waits are in progress.
  bool wait_for_waiters(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The same, counting only waits whose deadline is still ahead: a wait that `advance` has just
  // ended may not have left yet, and is not counted.
  bool wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::size_t waiters() const;

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable_any* cv;
    TimePoint deadline;
  };

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_waiters_changed;
  std::atomic<Duration::rep> m_offset{0};
  TimePoint m_start;
  SysTime m_wall_start;
  std::list<Waiter> m_waiters;
};

}  // namespace kelpo::runtime
