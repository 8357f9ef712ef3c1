#include "sync/local_time.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace kelpo::sync {
namespace {
using namespace std::chrono;

SysTime at(std::int64_t sec, std::int64_t nsec = 0) {
  return SysTime(duration_cast<system_clock::duration>(seconds(sec) + nanoseconds(nsec)));
}

TEST(LocalTime, Rfc3339FractionAndOffset) {
  const std::int64_t t = 1'772'633'109;  // 2026-03-04 14:05:09 UTC
  const struct {
    SysTime time;
    std::int64_t offset;
    const char* text;
  } cases[] = {
      {at(t), 3 * 3600, "2026-03-04T17:05:09+03:00"},
      {at(t, 125'000'000), 3 * 3600, "2026-03-04T17:05:09.125+03:00"},
      {at(t, 100'000'000), 3 * 3600, "2026-03-04T17:05:09.100+03:00"},
      {at(t, 125'000), 0, "2026-03-04T14:05:09.000125+00:00"},
      {at(t, 1), 0, "2026-03-04T14:05:09.000000001+00:00"},
      {at(t), -(5 * 3600 + 30 * 60), "2026-03-04T08:35:09-05:30"},
      {at(-1, 500'000'000), 0, "1969-12-31T23:59:59.500+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_at_offset(c.time, seconds(c.offset)), c.text);
  EXPECT_EQ(stamp_at_offset(at(t, 999'000'000), hours(3)), "2026-03-04 17-05-09");
  EXPECT_EQ(stamp_at_offset(at(t), hours(10)), "2026-03-05 00-05-09");
}

TEST(LocalTime, UsesTheLocalZone) {
  test::ScopedTimeZone zone("<+03>-3");
  EXPECT_EQ(local_rfc3339(at(1'772'633'109)), "2026-03-04T17:05:09+03:00");
  EXPECT_EQ(local_stamp(at(1'772'633'109)), "2026-03-04 17-05-09");
}

}  // namespace
}  // namespace kelpo::sync
