#pragma once
// Every period of the program goes through a Clock, so tests can run them on a fake one.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace kelpo::runtime {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;
using SysTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic time for periods and deadlines.
  virtual TimePoint now() const = 0;
  // Wall-clock time for records and logs.
  virtual SysTime system_now() const = 0;

  // Waits on `cv` (with `lock` held on entry and on return) until `ready()` holds, the
  // deadline passes or a stop is requested. Returns ready() as seen last.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, TimePoint deadline,
                          std::stop_token stop, const std::function<bool()>& ready) = 0;

  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration d, std::stop_token stop,
                const std::function<bool()>& ready) {
    return wait_until(lock, cv, now() + d, std::move(stop), ready);
  }

  // Sleeps for `d` unless stopped first. True when the full period passed.
  bool sleep_for(Duration d, std::stop_token stop);
};

class RealClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  SysTime system_now() const override { return std::chrono::system_clock::now(); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, TimePoint deadline,
                  std::stop_token stop, const std::function<bool()>& ready) override;
};

// The process's real clock.
Clock& real_clock();

}  // namespace kelpo::runtime
