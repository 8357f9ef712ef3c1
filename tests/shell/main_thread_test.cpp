#include "shell/main_thread.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace kelpo::shell {
namespace {

// Runs the default main context on this thread until the condition holds (or 10 s pass).
template <class P>
bool iterate_until(P done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits (in real time, up to 10 s) until the default main context has a source ready to run,
// without running it.
bool wait_until_pending() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!g_main_context_pending(nullptr)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(MainThread, CallsFromOtherThreadsRunOnTheMainThread) {
  MainThread main;
  const auto main_id = std::this_thread::get_id();
  auto result = std::async(std::launch::async, [&] {
    return main.call([&]() -> Result<bool> { return std::this_thread::get_id() == main_id; });
  });
  ASSERT_TRUE(iterate_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const Result<bool> r = result.get();
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);

  // On the main thread itself the call runs at once.
  const Result<int> inline_result = main.call([]() -> Result<int> { return 5; });
  EXPECT_EQ(inline_result, 5);
}

TEST(MainThread, PostedTasksRunInOrder) {
  MainThread main;
  std::vector<int> seen;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) main.post([&seen, i] { seen.push_back(i); });
  });
  poster.join();
  ASSERT_TRUE(iterate_until([&] { return seen.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(MainThread, ClosingAnswersWaitingCallers) {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  auto main = std::make_unique<MainThread>();
  std::atomic<bool> ran = false;
  auto result = std::async(std::launch::async, [&] {
    return main->call([&]() -> Result<int> {
      ran = true;
      return 1;
    });
  });
  // The call is queued once the main context has work pending; nothing runs it before close.
  ASSERT_TRUE(wait_until_pending());
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  main->close();  // the loop ended without running it
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The caller was left waiting: fail instead of hanging, and keep what it waits on alive.
    ADD_FAILURE() << "a queued call was not answered when the main thread closed";
    (void)main.release();
    new auto(std::move(result));
    return;
  }
  const Result<int> r = result.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, kMainLoopEnded);
  EXPECT_FALSE(ran);
  // What close dropped stays dropped when the main loop runs again.
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);

  // Later calls and posts are dropped at once.
  auto later = std::async(std::launch::async, [&] { return main->call([]() -> Result<int> { return 2; }); });
  EXPECT_FALSE(later.get());
  EXPECT_FALSE(main->post([] {}));
  const MainThread::Handle handle = main->handle();
  main.reset();
  EXPECT_FALSE(handle.post([] {}));  // a handle outlives the main thread object safely
  g_main_context_iteration(nullptr, FALSE);
}

}  // namespace
}  // namespace kelpo::shell
