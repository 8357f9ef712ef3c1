/*
 * Runs one body on its own thread and records its end under the mutex, where timed waiters and
 * `ended` read it. The body is handed the owner's token and the thread's own stop token; `abort`
 * and the destructor act through the second.
 */
#include "runtime/background_task.hpp"

namespace kelpo::runtime {

BackgroundTask::BackgroundTask(std::stop_token cancel, Body body)
    : m_thread([this, cancel = std::move(cancel), body = std::move(body)](std::stop_token abort) {
        try {
          body(cancel, abort);
        } catch (...) {
          // A task that failed has ended like any other; its owner reports nothing.
        }
        {
          std::lock_guard g(m_mutex);
          m_ended = true;
        }
        m_cv.notify_all();
      }) {}

BackgroundTask::~BackgroundTask() {
  if (m_thread.joinable()) {
    m_thread.request_stop();
    m_thread.join();
  }
}

bool BackgroundTask::wait_until(Clock& clock, TimePoint deadline) {
  std::unique_lock lock(m_mutex);
  // With an empty stop token, only the task's end or the deadline finishes this wait.
  return clock.wait_until(lock, m_cv, deadline, {}, [this] { return m_ended; });
}

void BackgroundTask::abort() { m_thread.request_stop(); }

void BackgroundTask::join() {
  if (m_thread.joinable()) m_thread.join();
}

bool BackgroundTask::ended() const {
  std::lock_guard g(m_mutex);
  return m_ended;
}

}  // namespace kelpo::runtime
