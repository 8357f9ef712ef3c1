/*
 * Queues tasks under one mutex and runs them on workers that count themselves as busy or idle.
 * `spawn` starts a thread when none is idle and otherwise wakes one; a worker empties the queue,
 * then waits for more until the idle limit or a stop.
 */
#include "runtime/tasks.hpp"

#include <algorithm>

namespace kelpo::runtime {

TaskPool::TaskPool(Duration idle_limit, Clock& clock) : m_idle_limit(idle_limit), m_clock(clock) {}

TaskPool::~TaskPool() {
  m_stop.request_stop();
  m_cv.notify_all();
  std::vector<std::jthread> threads;
  {
    std::lock_guard g(m_mutex);
    // The threads are moved out so that the joins run without m_mutex, which the workers need to
    // finish.
    threads = std::move(m_threads);
  }
  threads.clear();  // joins
}

void TaskPool::spawn(Task task) {
  std::lock_guard g(m_mutex);
  m_queue.push_back(std::move(task));
  if (m_idle == 0) {
    reap_finished();
    ++m_busy;  // counted busy until it first looks at the queue
    // The pool's single stop source is used instead of each thread's own token, so one request
    // reaches every worker.
    m_threads.emplace_back([this](std::stop_token) { worker(m_stop.get_token()); });
  } else {
    m_cv.notify_one();
  }
}

void TaskPool::worker(std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    while (!m_queue.empty()) {
      Task task = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      task(stop);
      // Destroys what the task captured while the lock is still released, so those destructors may
      // call into the pool.
      task = nullptr;
      lock.lock();
    }
    --m_busy;
    if (m_busy == 0) m_idle_cv.notify_all();
    // Checked only once the queue is empty: tasks queued before a stop still run, with a token
    // that reports it.
    if (stop.stop_requested()) return;
    ++m_idle;
    const bool got = m_clock.wait_for(lock, m_cv, m_idle_limit, stop, [this] { return !m_queue.empty(); });
    --m_idle;
    if (!got) {
      // Idle too long, or stopping. The next spawn joins this thread; the lock is only
      // released from here on, never taken again.
      m_finished.push_back(std::this_thread::get_id());
      return;
    }
    ++m_busy;
  }
}

void TaskPool::reap_finished() {
  for (const auto id : m_finished) {
    auto it =
        std::find_if(m_threads.begin(), m_threads.end(), [id](const std::jthread& t) { return t.get_id() == id; });
    if (it != m_threads.end()) {
      it->join();
      m_threads.erase(it);
    }
  }
  m_finished.clear();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(m_mutex);
  m_idle_cv.wait(lock, [this] { return m_busy == 0 && m_queue.empty(); });
}

std::size_t TaskPool::threads() const {
  std::lock_guard g(m_mutex);
  return m_busy + m_idle;
}

}  // namespace kelpo::runtime
