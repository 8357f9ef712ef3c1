/*
 * A flag under a mutex holds the permit, so several notifications before a wait count as one, and
 * of several woken threads only the first to get the lock takes it.
 */
#include "runtime/wake.hpp"

namespace kelpo::runtime {

void WakeSignal::notify() {
  {
    std::lock_guard g(m_mutex);
    m_permit = true;
  }
  m_cv.notify_all();
}

bool WakeSignal::wait_for(Clock& clock, Duration d, std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  ++m_waiters;
  const bool woken = clock.wait_for(lock, m_cv, d, std::move(stop), [this] { return m_permit; });
  --m_waiters;
  // A clock may release the lock after it saw the permit, as FakeClock does, and another thread
  // can take it meanwhile, so the flag is read again.
  const bool took = woken && m_permit;
  if (took) m_permit = false;
  return took;
}

bool WakeSignal::wait(std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  ++m_waiters;
  m_cv.wait(lock, stop, [this] { return m_permit; });
  --m_waiters;
  const bool took = m_permit;
  m_permit = false;
  return took;
}

bool WakeSignal::try_take() {
  std::lock_guard g(m_mutex);
  const bool took = m_permit;
  m_permit = false;
  return took;
}

std::size_t WakeSignal::waiters() const {
  std::lock_guard g(m_mutex);
  return m_waiters;
}

}  // namespace kelpo::runtime
