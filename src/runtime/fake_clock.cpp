/*
 * Keeps time as an offset that moves only through `advance`, and a registry of the waits in
 * progress. A wait registers its mutex, condition variable and deadline, sleeps on the caller's
 * own condition variable, and leaves the registry before it returns. `advance` moves the offset
 * and wakes the waits that are due, while the counting methods let a test hold back until its
 * threads are asleep.
 */
#include "runtime/fake_clock.hpp"

#include <algorithm>

namespace kelpo::runtime {

// Starting 1000 hours after the time point's zero leaves room to subtract periods from now()
// without going negative.
FakeClock::FakeClock(SysTime wall_start) : m_start(TimePoint(std::chrono::hours(1000))), m_wall_start(wall_start) {}

TimePoint FakeClock::now() const { return m_start + Duration(m_offset.load()); }

SysTime FakeClock::system_now() const {
  return m_wall_start + std::chrono::duration_cast<SysTime::duration>(Duration(m_offset.load()));
}

bool FakeClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, TimePoint deadline,
                           std::stop_token stop, const std::function<bool()>& ready) {
  // The registry is always taken before a waiter's lock (see `advance`), so register with the
  // caller's lock released; the condition is checked again under it before any sleep.
  std::list<Waiter>::iterator self;
  lock.unlock();
  {
    std::lock_guard g(m_mutex);
    self = m_waiters.insert(m_waiters.end(), Waiter{lock.mutex(), &cv, deadline});
  }
  m_waiters_changed.notify_all();
  lock.lock();
  // The predicate also ends the wait at the deadline, so ready() is asked once more to tell the
  // two apart.
  const bool result = cv.wait(lock, stop, [&] { return ready() || now() >= deadline; }) && ready();
  lock.unlock();
  {
    std::lock_guard g(m_mutex);
    // Once erased, `advance` can no longer reach the caller's mutex and condition variable, which
    // may go away after the return.
    m_waiters.erase(self);
  }
  m_waiters_changed.notify_all();
  lock.lock();
  return result || ready();
}

void FakeClock::advance(Duration d) {
  // Held throughout, so no entry can be erased while its pointers are in use below.
  std::lock_guard g(m_mutex);
  m_offset.fetch_add(d.count());
  const TimePoint t = now();
  for (auto& w : m_waiters) {
    if (w.deadline > t) continue;
    // Taking the waiter's lock orders this wake-up after its check of the time.
    { std::lock_guard wl(*w.mutex); }
    w.cv->notify_all();
  }
}

bool FakeClock::advance_to_next_deadline() {
  TimePoint next;
  {
    std::lock_guard g(m_mutex);
    if (m_waiters.empty()) return false;
    next = std::min_element(m_waiters.begin(), m_waiters.end(), [](const Waiter& a, const Waiter& b) {
             return a.deadline < b.deadline;
           })->deadline;
  }
  const TimePoint t = now();
  // A deadline already passed moves time by zero, yet its waiter is notified again. At 5 s with
  // deadlines of 8 s and 12 s, time moves by 3 s.
  advance(next > t ? next - t : Duration::zero());
  return true;
}

bool FakeClock::wait_for_waiters(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock g(m_mutex);
  return m_waiters_changed.wait_for(g, limit, [&] { return m_waiters.size() >= count; });
}

bool FakeClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock g(m_mutex);
  return m_waiters_changed.wait_for(g, limit, [&] {
    const TimePoint t = now();
    return static_cast<std::size_t>(std::count_if(m_waiters.begin(), m_waiters.end(),
                                                  [t](const Waiter& w) { return w.deadline > t; })) >= count;
  });
}

std::size_t FakeClock::waiters() const {
  std::lock_guard g(m_mutex);
  return m_waiters.size();
}

}  // namespace kelpo::runtime
