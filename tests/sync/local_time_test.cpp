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
      {at(t, 999'999'999), 14 * 3600, "2026-03-05T04:05:09.999999999+14:00"},
      {at(-5'000'000'000), 0, "1811-07-23T15:06:40+00:00"},
      {at(4'000'000'000, 10'000), -(9 * 3600 + 45 * 60), "2096-10-01T21:21:40.000010-09:45"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_at_offset(c.time, seconds(c.offset)), c.text);
    // And back: the instant and the offset, not only a text that formats the same.
    const auto read = read_rfc3339_at_offset(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->time, c.time) << c.text;
    EXPECT_EQ(read->offset, seconds(c.offset)) << c.text;
  }
  EXPECT_EQ(stamp_at_offset(at(t, 999'000'000), hours(3)), "2026-03-04 17-05-09");
  EXPECT_EQ(stamp_at_offset(at(t), hours(10)), "2026-03-05 00-05-09");
}

TEST(LocalTime, ReadsOnlyTheFormItWrites) {
  // Each would be written differently, so none may stand for an instant and an offset.
  const char* const texts[] = {
      "",
      "t",
      "2026-03-04T17:05:09.1+03:00",       // one digit of fraction
      "2026-03-04T17:05:09.125000+03:00",  // six digits where three hold it
      "2026-03-04T17:05:09.000+03:00",     // a zero fraction is left out
      "2026-03-04T17:05:09Z",
      "2026-03-04T14:05:09-00:00",
      "2026-03-04t17:05:09+03:00",
      "2026-03-04 17:05:09+03:00",
      "2026-02-30T17:05:09+03:00",
      "2026-03-04T24:00:00+03:00",
      "2026-12-31T23:59:60+00:00",  // a leap second
      "2026-03-04T17:05:09+03:60",
      "2026-03-04T17:05:09+0300",
      "2026-03-04T17:05:09+03:00 ",
      "+2026-03-04T17:05:09+03:00",
      "1600-03-04T17:05:09+03:00",  // beyond the clock's range
      "9999-12-31T23:59:59+00:00",
      "2026-03-04T17:05:09.1250000000+03:00",
  };
  for (const char* text : texts) EXPECT_FALSE(read_rfc3339_at_offset(text)) << text;
}

TEST(LocalTime, UsesTheLocalZone) {
  test::ScopedTimeZone zone("<+03>-3");
  EXPECT_EQ(local_rfc3339(at(1'772'633'109)), "2026-03-04T17:05:09+03:00");
  EXPECT_EQ(local_stamp(at(1'772'633'109)), "2026-03-04 17-05-09");
}

}  // namespace
}  // namespace kelpo::sync
