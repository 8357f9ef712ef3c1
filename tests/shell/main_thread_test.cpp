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
  auto main = std::make_unique<MainThread>();
  std::atomic<bool> ran = false;
  std::promise<void> started;
  auto result = std::async(std::launch::async, [&] {
    started.set_value();
    return main->call([&]() -> Result<int> {
      ran = true;
      return 1;
    });
  });
  started.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the call is queued by now
  main->close();                                               // the loop ended without running it
  const Result<int> r = result.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, kMainLoopEnded);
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
