#include "base/time.hpp"

#include <gtest/gtest.h>

namespace kelpo::timefmt {
namespace {
using namespace std::chrono;

TEST(TimeFormat, UtcPatterns) {
  const SysTime t = from_unix_millis(1'765'702'287'123);  // 2025-12-14T08:51:27.123Z
  EXPECT_EQ(utc_seconds(t), "2025-12-14T08:51:27Z");
  EXPECT_EQ(rfc3339_millis(t), "2025-12-14T08:51:27.123Z");
  EXPECT_EQ(utc_seconds(from_unix_millis(-1)), "1969-12-31T23:59:59Z");
  EXPECT_EQ(unix_millis(from_unix_millis(-1500)), -1500);
}

TEST(TimeFormat, ParsesRfc3339WithOffsets) {
  EXPECT_EQ(unix_millis(parse_rfc3339("2025-12-14T08:51:27.123Z").value()), 1'765'702'287'123);
  EXPECT_EQ(unix_millis(parse_rfc3339("2025-12-14T11:51:27+03:00").value()), 1'765'702'287'000);
  for (const char* bad : {"2025-12-14", "2025-13-01T00:00:00Z", "2025-12-14T08:51:27", "2025-12-14T08:51:27Zx",
                          "2025-02-30T00:00:00Z", "2025-12-14T08:51:27.Z"})
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
}

TEST(TimeFormat, YearsOutsideTheRangeAreRefusedBeforeAnyArithmetic) {
  struct Case {
    const char* text;
    bool read;
  } cases[] = {
      {"1969-12-31T23:59:59Z", false},          {"1970-01-01T00:00:00Z", true},
      {"1970-01-01T00:30:00+01:00", true},  // the year as written counts, not the UTC one
      {"2200-12-31T23:59:59.999999999Z", true}, {"2201-01-01T00:00:00Z", false},
      {"2262-04-12T00:00:00Z", false},  // would overflow the clock's nanoseconds
      {"9999-12-31T23:59:60-23:59", false},     {"0000-01-01T00:00:00Z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text).has_value(), c.read) << c.text;
  EXPECT_EQ(rfc3339_millis(parse_rfc3339("2200-12-31T23:59:59.999Z").value()), "2200-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace kelpo::timefmt
