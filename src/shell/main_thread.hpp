#pragma once
// Carries work to the GLib main thread: posted tasks, and calls whose caller waits for the
// result. Once closed, posted tasks are dropped and waiting callers get a failure, so no thread
// waits for a main loop that has ended.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace kelpo::shell {

inline constexpr std::string_view kMainLoopEnded = "the main loop has ended";

class MainThread {
 public:
  // A copyable way to reach the main thread that stays valid after the MainThread is gone (its
  // posts are then dropped).
  class Handle {
   public:
    bool is_current() const { return std::this_thread::get_id() == m_thread; }
    // Runs the task on the main thread later, in the order of posting; false when dropped.
    bool post(std::function<void()> task) const;

    struct Shared;

   private:
    friend class MainThread;
    std::thread::id m_thread;
    std::shared_ptr<Shared> m_shared;
  };

  // The calling thread becomes the main thread.
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  const Handle& handle() const { return m_handle; }
  bool is_current() const { return m_handle.is_current(); }
  bool post(std::function<void()> task) const { return m_handle.post(std::move(task)); }

  // Runs f (returning a Result) on the main thread and returns its result; at once when called
  // there.
  template <class F>
  auto call(F f) const -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (is_current()) return f();
    struct Waiter {
      std::mutex mutex;
      std::condition_variable cv;
      std::optional<R> result;
    };
    // Answers the caller when the task goes away, run or dropped.
    struct Finish {
      std::shared_ptr<Waiter> w = std::make_shared<Waiter>();
      ~Finish() {
        std::lock_guard lock(w->mutex);
        if (!w->result) w->result.emplace(fail(std::string(kMainLoopEnded)));
        w->cv.notify_all();
      }
    };
    auto finish = std::make_shared<Finish>();
    const std::shared_ptr<Waiter> waiter = finish->w;
    post([f = std::move(f), finish]() mutable {
      R r = f();
      std::lock_guard lock(finish->w->mutex);
      finish->w->result.emplace(std::move(r));
    });
    finish.reset();
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->result.has_value(); });
    return std::move(*waiter->result);
  }

  // From now on tasks are dropped; what is still queued is dropped at once.
  void close();

 private:
  Handle m_handle;
};

}  // namespace kelpo::shell
