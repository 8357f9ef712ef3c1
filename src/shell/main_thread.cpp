/*
 * Tasks from any thread join one queue, which an idle source on the GLib main loop empties in
 * batches. The handles and that source share ownership of the queue and its flags, so these
 * outlast the MainThread if need be. One mutex guards them, and no task runs while it is held.
 */
#include "shell/main_thread.hpp"

#include <deque>

#include <glib.h>

namespace kelpo::shell {

struct MainThread::Handle::Shared {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool closed = false;
  bool scheduled = false;
};

namespace {

using SharedPtr = std::shared_ptr<MainThread::Handle::Shared>;

gboolean pump(gpointer data) {
  const SharedPtr& shared = *static_cast<SharedPtr*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(shared->mutex);
    // Cleared before the batch runs: a task that posts another then schedules a new pump, and its
    // task is not left stranded.
    shared->scheduled = false;
    if (shared->closed) return G_SOURCE_REMOVE;
    batch.swap(shared->queue);
  }
  for (auto& task : batch) {
    {
      // An earlier task may have closed the queue; the rest are then destroyed unrun.
      std::lock_guard lock(shared->mutex);
      if (shared->closed) break;
    }
    task();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

bool MainThread::Handle::post(std::function<void()> task) const {
  std::lock_guard lock(m_shared->mutex);
  if (m_shared->closed) return false;
  m_shared->queue.push_back(std::move(task));
  if (!m_shared->scheduled) {
    m_shared->scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, pump, new SharedPtr(m_shared),
                    [](gpointer data) { delete static_cast<SharedPtr*>(data); });
  }
  return true;
}

MainThread::MainThread() {
  m_handle.m_thread = std::this_thread::get_id();
  m_handle.m_shared = std::make_shared<Handle::Shared>();
}

MainThread::~MainThread() { close(); }

void MainThread::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_handle.m_shared->mutex);
    m_handle.m_shared->closed = true;
    dropped.swap(m_handle.m_shared->queue);
  }
  // Destroyed outside the lock: a dropped call answers its waiting caller here.
}

}  // namespace kelpo::shell
