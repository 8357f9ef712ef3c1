/*
 * Decides which monitor a window belongs to and where it goes when centred, by plain arithmetic
 * without any state. Centring uses the functions in turn: outer_of() gives the rectangle,
 * monitor_for() picks the monitor, centered_in() gives the position. Sums are made in 64 bits, so
 * coordinates near the 32-bit limits do not overflow.
 */
#include "shell/geometry.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kelpo::shell {

namespace {

struct Span {
  std::int64_t begin;
  std::int64_t end;
};

Span xs(const core::Rect& r) { return {r.x, std::int64_t{r.x} + r.width}; }
Span ys(const core::Rect& r) { return {r.y, std::int64_t{r.y} + r.height}; }

std::int64_t overlap(Span a, Span b) {
  return std::max<std::int64_t>(0, std::min(a.end, b.end) - std::max(a.begin, b.begin));
}

// Distance between two spans along one axis; 0 when they touch or overlap.
std::int64_t gap(Span a, Span b) {
  if (a.end <= b.begin) return b.begin - a.end;
  if (b.end <= a.begin) return a.begin - b.end;
  return 0;
}

}  // namespace

std::optional<std::size_t> monitor_for(const core::Rect& window, std::span<const core::Monitor> monitors) {
  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const core::Rect& m = monitors[i].bounds;
    // A window from x 1800 to 2200 across two monitors 1920 wide shares 120 columns with the first
    // and 280 with the second, so at equal heights the second wins. On a tie the earlier monitor
    // stays.
    const std::int64_t area = overlap(xs(window), xs(m)) * overlap(ys(window), ys(m));
    if (area > best_area) {
      best_area = area;
      best = i;
    }
  }
  if (best) return best;

  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const core::Rect& m = monitors[i].bounds;
    const std::int64_t dx = gap(xs(window), xs(m));
    const std::int64_t dy = gap(ys(window), ys(m));
    const std::int64_t distance = dx * dx + dy * dy;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

core::Rect outer_of(const core::Rect& frame, const core::Rect& client) {
  return frame.width >= client.width && frame.height >= client.height ? frame : client;
}

core::Point centered_in(const core::Rect& area, const core::Size& outer) {
  // An area 1920 wide starting at 0 puts a window 1100 wide at 410; one 2000 wide would land at
  // -40 and is moved to 0.
  const std::int64_t x = area.x + (std::int64_t{area.width} - std::int64_t{outer.width}) / 2;
  const std::int64_t y = area.y + (std::int64_t{area.height} - std::int64_t{outer.height}) / 2;
  // A window larger than the area starts at the area's top left corner, so its frame stays
  // reachable.
  return {static_cast<std::int32_t>(std::max<std::int64_t>(x, area.x)),
          static_cast<std::int32_t>(std::max<std::int64_t>(y, area.y))};
}

}  // namespace kelpo::shell
