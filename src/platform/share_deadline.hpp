#pragma once
// One limit for all the work of a command on a network share. A server that accepts connections
// but never answers makes every call on the share wait: GIO's for a mount, and each plain file
// call on GVfs's FUSE folder for about 20 s, which nothing can cancel. A command puts its share
// work under a ShareDeadline; the share calls of that thread then end by its time, and answer as
// a share that did not answer in time.
//
// The time runs from the first share call under it, so what a command does before (asking the
// order service) costs the share nothing. The deadline belongs to the thread that made it: a
// command runs on one thread from its start to its answer.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace kelpo::platform {

inline constexpr std::chrono::milliseconds kShareWorkLimit = std::chrono::seconds(30);

class ShareDeadline {
 public:
  // Bounds this thread's share calls by `limit` from the first of them, unless an outer deadline
  // is already in force: a command's parts share the command's one.
  explicit ShareDeadline(std::chrono::milliseconds limit = kShareWorkLimit);
  ~ShareDeadline();
  ShareDeadline(const ShareDeadline&) = delete;
  ShareDeadline& operator=(const ShareDeadline&) = delete;

 private:
  bool m_outermost;
};

// The time this thread's share work has left, started now when it had not begun; `otherwise`
// without a deadline. Never below zero.
std::chrono::milliseconds share_time_left(std::chrono::milliseconds otherwise);
// Whether this thread's share work is under a deadline that has passed.
bool share_time_up();
// Whether this thread's share work is under a deadline at all.
bool under_share_deadline();

// Runs `work` (a call that may block on the share) and answers its result, or none when the
// deadline passed first. Under a deadline it runs on a thread of its own that the caller stops
// waiting for: a call given up goes on to its end there and its result is dropped, so `work`
// must own everything it touches (capture copies, never references). Without a deadline it runs
// on the calling thread; when no thread can be started it counts as not answered.
template <class Work>
std::optional<std::invoke_result_t<Work&>> on_share(Work work) {
  using Answer = std::invoke_result_t<Work&>;
  if (!under_share_deadline()) return work();
  if (share_time_up()) return std::nullopt;
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Answer> answer;
  };
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, work = std::move(work)]() mutable {
      Answer answer = work();
      const std::lock_guard lock(pending->mutex);
      pending->answer = std::move(answer);
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock lock(pending->mutex);
  const auto until = std::chrono::steady_clock::now() + share_time_left(std::chrono::milliseconds::zero());
  pending->done.wait_until(lock, until, [&] { return pending->answer.has_value(); });
  return std::move(pending->answer);
}

}  // namespace kelpo::platform
