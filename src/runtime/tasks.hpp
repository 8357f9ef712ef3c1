#pragma once
// The task pool: asynchronous command bodies and short tasks. It grows as needed, so a task
// that waits for a lock never starves the others; idle threads end after a while.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "runtime/clock.hpp"

namespace kelpo::runtime {

class TaskPool {
 public:
  using Task = std::function<void(std::stop_token)>;

  // Idle threads end after `idle_limit` measured on `clock` (which must outlive the pool).
  explicit TaskPool(Duration idle_limit = std::chrono::seconds(30), Clock& clock = real_clock());
  ~TaskPool();  // requests a stop and joins every thread
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(Task task);
  void spawn(std::function<void()> task) {
    spawn(Task([t = std::move(task)](std::stop_token) { t(); }));
  }

  // Waits until no task is queued or running (for tests and shut-down).
  void wait_idle();
  std::size_t threads() const;

 private:
  void worker(std::stop_token stop);
  void reap_finished();  // with m_mutex held

  mutable std::mutex m_mutex;
  std::condition_variable_any m_cv;
  std::condition_variable m_idle_cv;
  std::deque<Task> m_queue;
  std::size_t m_idle = 0;
  std::size_t m_busy = 0;
  std::vector<std::jthread> m_threads;
  std::vector<std::thread::id> m_finished;
  std::stop_source m_stop;
  Duration m_idle_limit;
  Clock& m_clock;
};

}  // namespace kelpo::runtime
