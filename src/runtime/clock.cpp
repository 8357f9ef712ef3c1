#include "runtime/clock.hpp"

namespace kelpo::runtime {

bool Clock::sleep_for(Duration d, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  wait_for(lock, cv, d, stop, [] { return false; });
  return !stop.stop_requested();
}

bool RealClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, TimePoint deadline,
                           std::stop_token stop, const std::function<bool()>& ready) {
  return cv.wait_until(lock, stop, deadline, ready);
}

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace kelpo::runtime
