#include "base/guarded.hpp"

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kelpo {
namespace {

TEST(Guarded, TheValueIsReachedOnlyWhileTheLockIsHeld) {
  Guarded<std::vector<std::string>> list;
  auto held = list.lock();
  held->push_back("a");

  // Another thread finds the lock taken and waits for it.
  auto attempt = std::async(std::launch::async, [&] { return list.try_lock().has_value(); });
  EXPECT_FALSE(attempt.get());
  auto waiting = std::async(std::launch::async, [&] {
    auto l = list.lock();
    l->push_back("b");
    return l->size();
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  held.unlock();
  EXPECT_EQ(waiting.get(), 2u);

  const auto& read_only = list;
  EXPECT_EQ(read_only.copy(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_only.with([](const auto& v) { return v.front(); }), "a");
  EXPECT_TRUE(list.try_lock().has_value());
}

}  // namespace
}  // namespace kelpo
