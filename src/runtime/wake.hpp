#pragma once
// A one-permit wake-up signal: `notify` leaves at most one permit, a wait takes it.

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "runtime/clock.hpp"

namespace kelpo::runtime {

class WakeSignal {
 public:
  void notify();
  // Waits until a permit is there (taking it), the period passes or a stop is requested.
  // True when woken by a permit.
  bool wait_for(Clock& clock, Duration d, std::stop_token stop);
  // Waits without a timer.
  bool wait(std::stop_token stop);
  bool try_take();
  // How many threads wait on the signal right now (for tests that wait for a loop to rest).
  std::size_t waiters() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable_any m_cv;
  bool m_permit = false;
  std::size_t m_waiters = 0;
};

}  // namespace kelpo::runtime
