#include "sync/local_time.hpp"

#include <ctime>

#include <fmt/format.h>

namespace kelpo::sync {
namespace {

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  long long nanos;
};

Civil civil_at(SysTime t, std::chrono::seconds offset) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()) + offset;
  const auto secs = floor<seconds>(ns);
  const auto days = floor<std::chrono::days>(secs);
  const year_month_day ymd{sys_days{days}};
  const auto in_day = secs - days;
  return Civil{static_cast<int>(ymd.year()),
               static_cast<unsigned>(ymd.month()),
               static_cast<unsigned>(ymd.day()),
               static_cast<unsigned>(in_day.count() / 3600),
               static_cast<unsigned>(in_day.count() / 60 % 60),
               static_cast<unsigned>(in_day.count() % 60),
               (ns - secs).count()};
}

}  // namespace

std::chrono::seconds local_utc_offset(SysTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  if (!::localtime_r(&secs, &tm)) return std::chrono::seconds(0);
  return std::chrono::seconds(tm.tm_gmtoff);
}

std::string rfc3339_at_offset(SysTime t, std::chrono::seconds offset) {
  const Civil c = civil_at(t, offset);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (c.nanos != 0) {
    if (c.nanos % 1'000'000 == 0)
      out += fmt::format(".{:03}", c.nanos / 1'000'000);
    else if (c.nanos % 1'000 == 0)
      out += fmt::format(".{:06}", c.nanos / 1'000);
    else
      out += fmt::format(".{:09}", c.nanos);
  }
  const long long off = offset.count();
  const long long mag = off < 0 ? -off : off;
  out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', mag / 3600, mag / 60 % 60);
  return out;
}

std::string local_rfc3339(SysTime t) { return rfc3339_at_offset(t, local_utc_offset(t)); }

std::string stamp_at_offset(SysTime t, std::chrono::seconds offset) {
  const Civil c = civil_at(t, offset);
  return fmt::format("{:04}-{:02}-{:02} {:02}-{:02}-{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string local_stamp(SysTime t) { return stamp_at_offset(t, local_utc_offset(t)); }

}  // namespace kelpo::sync
