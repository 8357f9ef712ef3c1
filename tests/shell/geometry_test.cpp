#include "shell/geometry.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace kelpo::shell {
namespace {

const core::Monitor left{{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}};
const core::Monitor primary{{0, 0, 2560, 1440}, {0, 0, 2560, 1400}};
const core::Monitor above{{0, -1080, 1920, 1080}, {0, -1080, 1920, 1080}};

TEST(Geometry, MonitorSharingTheLargestArea) {
  const std::vector<core::Monitor> monitors = {left, primary, above};
  const struct {
    core::Rect window;
    std::size_t expected;
  } cases[] = {
      {{100, 100, 1100, 720}, 1},  {{-1500, 200, 1100, 720}, 0},
      {{-600, 200, 1100, 720}, 0},  // 600 px on the left one, 500 on the primary
      {{-500, 200, 1100, 720}, 1},  // 500 on the left, 600 on the primary
      {{100, -900, 400, 1000}, 2},  // mostly above
  };
  for (const auto& c : cases) EXPECT_EQ(monitor_for(c.window, monitors), c.expected) << c.window.x << "," << c.window.y;
}

TEST(Geometry, NearestMonitorWhenOnNone) {
  const std::vector<core::Monitor> monitors = {left, primary, above};
  EXPECT_EQ(monitor_for({3000, 100, 100, 100}, monitors), 1u);   // right of the primary
  EXPECT_EQ(monitor_for({-5000, 500, 100, 100}, monitors), 0u);  // far left
  EXPECT_EQ(monitor_for({100, -3000, 100, 100}, monitors), 2u);  // far above
  EXPECT_FALSE(monitor_for({0, 0, 10, 10}, std::vector<core::Monitor>{}));
}

TEST(Geometry, CentredInTheArea) {
  EXPECT_EQ(centered_in({0, 0, 1920, 1040}, {1100, 720}), (core::Point{410, 160}));
  EXPECT_EQ(centered_in({-1920, 0, 1920, 1040}, {1100, 720}), (core::Point{-1510, 160}));
  // Larger than the area: its top left corner stays inside.
  EXPECT_EQ(centered_in({0, 0, 1280, 680}, {1400, 720}), (core::Point{0, 0}));
}

TEST(Geometry, OuterRectangleIsTheFrameOnceItHoldsTheWindow) {
  const core::Rect client{1118, 198, 470, 690};
  const struct {
    core::Rect frame;
    core::Rect expected;
  } cases[] = {
      {{1110, 170, 486, 726}, {1110, 170, 486, 726}},  // framed, with a title bar and borders
      {{1118, 198, 470, 690}, {1118, 198, 470, 690}},  // framed without decorations
      // Just shown: the display still reports the frame the window manager is building.
      {{0, 0, 1, 1}, client},
      {{1553, 831, 35, 57}, client},
      {{0, 0, 470, 57}, client},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outer_of(c.frame, client), c.expected) << c.frame.width << "x" << c.frame.height;
}

}  // namespace
}  // namespace kelpo::shell
