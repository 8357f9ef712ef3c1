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
  // Never destroyed: the program ends with tasks still sleeping on it (a quit that waits for
  // uploads), and a clock torn down by the exit's static destructors would be used after its end.
  static RealClock* const clock = new RealClock;
  return *clock;
}

}  // namespace kelpo::runtime
