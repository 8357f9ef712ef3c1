#pragma once
// Desktop notifications through libnotify. Notifications are shown by a thread of their own, so
// a slow or missing notification service never holds up the caller; failures are dropped.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/seam/host.hpp"

namespace kelpo::shell {

class DesktopNotifier final : public core::Notifier {
 public:
  // More waiting than this and new ones are dropped: they would come far too late.
  static constexpr std::size_t kQueueLimit = 32;

  explicit DesktopNotifier(std::string app_name);
  ~DesktopNotifier() override;

  void notify(std::string title, std::string body) override;

 private:
  void worker(std::stop_token stop);

  std::string m_app_name;
  std::mutex m_mutex;
  std::condition_variable_any m_cv;
  std::deque<std::pair<std::string, std::string>> m_queue;
  std::jthread m_thread;
};

}  // namespace kelpo::shell
