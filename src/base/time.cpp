/*
 * Converts between the system clock and date text or Unix milliseconds. Both formatters split the
 * time through to_civil and differ just in the fraction they write. Parsing works by fixed
 * positions up to the seconds, then walks the optional fraction and the mandatory zone, and must
 * end exactly at the end of the text.
 */
#include "base/time.hpp"

#include <fmt/format.h>

namespace kelpo::timefmt {
namespace {
using namespace std::chrono;

struct Civil {
  int year;
  unsigned month, day, hour, minute, second, millis;
};

// Rounds down instead of toward zero, so times before 1970 stay right: one millisecond before the
// epoch falls on day -1 and gives 1969-12-31 23:59:59.999, with no negative part.
Civil to_civil(SysTime t) {
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss hms{ms - day};
  return {static_cast<int>(ymd.year()),
          static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()),
          static_cast<unsigned>(hms.hours().count()),
          static_cast<unsigned>(hms.minutes().count()),
          static_cast<unsigned>(hms.seconds().count()),
          static_cast<unsigned>(hms.subseconds().count())};
}

// Accepts plain digits alone, without sign or space, and checks the length itself, so callers may
// pass any position.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}
}  // namespace

std::string utc_seconds(SysTime t) {
  const Civil c = to_civil(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string rfc3339_millis(SysTime t) {
  const Civil c = to_civil(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", c.year, c.month, c.day, c.hour, c.minute, c.second,
                     c.millis);
}

std::int64_t unix_millis(SysTime t) { return duration_cast<milliseconds>(t.time_since_epoch()).count(); }

SysTime from_unix_millis(std::int64_t ms) { return SysTime(duration_cast<SysTime::duration>(milliseconds(ms))); }

std::optional<SysTime> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  // Far years would overflow the clock's nanoseconds (past 2262) and mean nothing to this program.
  if (y < kFirstYear || y > kLastYear) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Second 60 is let through for leap seconds; the sum below carries it, so 23:59:60 becomes
  // 00:00:00 of the next day.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  std::size_t pos = 19;
  nanoseconds frac{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    std::int64_t value = 0;
    int count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (count < 9) {
        value = value * 10 + (s[pos] - '0');
        ++count;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Scales to nanoseconds: ".5" has value 5 and count 1, and eight multiplications give
    // 500000000. Digits past the ninth were skipped.
    for (; count < 9; ++count) value *= 10;
    frac = nanoseconds(value);
  }
  if (pos >= s.size()) return std::nullopt;
  minutes offset{0};
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    offset = hours(oh) + minutes(om);
    if (s[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const auto local = sys_days{ymd} + hours(h) + minutes(mi) + seconds(se) + frac;
  // The text gives local time, so the offset is subtracted: 10:00+02:00 is 08:00 UTC.
  return time_point_cast<SysTime::duration>(local - offset);
}

}  // namespace kelpo::timefmt
