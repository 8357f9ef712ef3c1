#include "shell/subscriptions.hpp"

#include <gtest/gtest.h>

namespace kelpo::shell {
namespace {

TEST(Subscriptions, ListenUnlistenAndReload) {
  Subscriptions s;
  EXPECT_TRUE(s.add("main", "tray-quit", 1));
  EXPECT_TRUE(s.add("main", "tray-quit", 2));
  EXPECT_TRUE(s.add("panel", "panel-open", 1));
  EXPECT_TRUE(s.listens("main", "tray-quit"));
  EXPECT_FALSE(s.listens("main", "tray"));  // whole names only
  EXPECT_FALSE(s.listens("main", "tray-quit-x"));
  EXPECT_FALSE(s.listens("panel", "tray-quit"));

  s.remove("main", "tray-quit", 1);
  EXPECT_TRUE(s.listens("main", "tray-quit"));  // the second listener remains
  s.remove("main", "tray-quit", 2);
  EXPECT_FALSE(s.listens("main", "tray-quit"));
  s.remove("main", "tray-quit", 2);  // again: nothing happens

  s.forget_window("panel");
  EXPECT_FALSE(s.listens("panel", "panel-open"));
  EXPECT_EQ(s.count("panel"), 0u);
}

TEST(Subscriptions, BoundedPerWindow) {
  Subscriptions s;
  for (std::size_t i = 0; i < Subscriptions::kLimitPerWindow; ++i)
    ASSERT_TRUE(s.add("main", "e", static_cast<std::int64_t>(i)));
  EXPECT_FALSE(s.add("main", "e", -1));
  EXPECT_TRUE(s.add("panel", "e", -1));  // another window has its own room
}

}  // namespace
}  // namespace kelpo::shell
