/*
 * Passes title and body pairs through a bounded queue to one worker, which starts libnotify at the
 * first notification and shuts it down when it ends.
 */
#include "shell/notifier.hpp"

#include <libnotify/notify.h>

namespace kelpo::shell {

DesktopNotifier::DesktopNotifier(std::string app_name)
    : m_app_name(std::move(app_name)), m_thread([this](std::stop_token stop) { worker(std::move(stop)); }) {}

// The thread is the last member, so it is joined before the queue and mutex it uses are destroyed.
DesktopNotifier::~DesktopNotifier() {
  m_thread.request_stop();
  m_cv.notify_all();
}

void DesktopNotifier::notify(std::string title, std::string body) {
  {
    std::lock_guard lock(m_mutex);
    if (m_queue.size() >= kQueueLimit) return;
    m_queue.emplace_back(std::move(title), std::move(body));
  }
  m_cv.notify_one();
}

void DesktopNotifier::worker(std::stop_token stop) {
  bool ready = false;
  for (;;) {
    std::pair<std::string, std::string> next;
    {
      std::unique_lock lock(m_mutex);
      // After a stop request this still returns true while something is queued, so the backlog is
      // worked through first.
      if (!m_cv.wait(lock, stop, [&] { return !m_queue.empty(); })) break;
      next = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // libnotify is used from this thread only.
    if (!ready) ready = notify_init(m_app_name.c_str());
    // This notification is lost, but the next one tries to start libnotify again.
    if (!ready) continue;
    NotifyNotification* n = notify_notification_new(next.first.c_str(), next.second.c_str(), nullptr);
    GError* error = nullptr;
    notify_notification_show(n, &error);
    if (error) g_error_free(error);
    g_object_unref(n);
  }
  if (ready) notify_uninit();
}

}  // namespace kelpo::shell
