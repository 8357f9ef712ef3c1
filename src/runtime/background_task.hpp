#pragma once
// A long-lived task on its own thread (a job's sync loop), ended in two steps: its owner's
// cancellation token asks it to finish the step it is in and stop; an abort ends it at its next
// wait or transfer. The body receives both tokens and must honour them.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "runtime/clock.hpp"

namespace kelpo::runtime {

class BackgroundTask {
 public:
  using Body = std::function<void(std::stop_token cancel, std::stop_token abort)>;

  // Starts the body at once. An exception that leaves it ends the task like a return.
  BackgroundTask(std::stop_token cancel, Body body);
  // A task still running is aborted and waited for: no thread outlives its handle.
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Waits until the task has ended or the deadline (on `clock`) has passed; true when ended.
  bool wait_until(Clock& clock, TimePoint deadline);
  // Ends the task at its next wait or transfer; it still has to be waited for.
  void abort();
  // Waits without a limit.
  void join();
  bool ended() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable_any m_cv;
  bool m_ended = false;
  std::jthread m_thread;  // last: started after, and joined before, everything it touches
};

}  // namespace kelpo::runtime
