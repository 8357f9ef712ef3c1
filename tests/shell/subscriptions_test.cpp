#include "shell/subscriptions.hpp"

#include <gtest/gtest.h>

#include <string>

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

// What a page that has not listened yet is sent waits for it; once it has listened, an event it
// no longer listens to is not kept.
TEST(Subscriptions, HeldUntilThePageFirstListens) {
  Subscriptions s;
  EXPECT_TRUE(s.hold("panel", "panel-open", "jobs"));
  EXPECT_TRUE(s.hold("panel", "panel-open", "downloads"));  // the latest of a name
  EXPECT_TRUE(s.hold("panel", "panel-refresh", nullptr));
  EXPECT_FALSE(s.take_held("main", "panel-open"));  // each window has its own
  s.forget_window("panel");                         // the page that was loading commits
  EXPECT_TRUE(s.add("panel", "panel-open", 1));
  EXPECT_EQ(s.take_held("panel", "panel-open"), json::Json("downloads"));
  EXPECT_FALSE(s.take_held("panel", "panel-open"));  // handed over once

  s.remove("panel", "panel-open", 1);
  EXPECT_FALSE(s.hold("panel", "panel-open", "jobs"));  // listened before: not kept
  s.forget_window("panel");                             // reloaded: a new page waits again
  EXPECT_TRUE(s.hold("panel", "panel-open", "jobs"));

  s.remove_window("panel");  // the window went away
  EXPECT_TRUE(s.add("panel", "panel-refresh", 1));
  EXPECT_FALSE(s.take_held("panel", "panel-refresh"));
  EXPECT_FALSE(s.take_held("panel", "panel-open"));
}

TEST(Subscriptions, HeldNamesBoundedPerWindow) {
  Subscriptions s;
  for (std::size_t i = 0; i < Subscriptions::kHeldLimitPerWindow; ++i)
    ASSERT_TRUE(s.hold("panel", "e" + std::to_string(i), static_cast<int>(i)));
  EXPECT_FALSE(s.hold("panel", "one-more", 0));
  EXPECT_TRUE(s.hold("panel", "e0", 100));  // a name already held is still replaced
  EXPECT_TRUE(s.hold("main", "one-more", 0));
  EXPECT_TRUE(s.add("panel", "e0", 1));
  EXPECT_EQ(s.take_held("panel", "e0"), json::Json(100));
}

}  // namespace
}  // namespace kelpo::shell
