/*
 * Turns instants into text at a given UTC offset and reads the RFC 3339 form back. Both kinds of
 * text, the exact stamp and the plain one to the second, start from civil_at, which splits a
 * shifted instant into calendar fields. The local variants first ask the system for the offset in
 * force at that instant. The reader finishes by writing its result again and comparing, so a
 * change to the written form also changes what is accepted.
 */
#include "sync/local_time.hpp"

#include <ctime>
#include <iterator>

#include <fmt/format.h>

namespace kelpo::sync {
namespace {

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  long long nanos;
};

// Floors rather than truncates, so that instants before 1970 keep non-negative parts: one
// millisecond before the epoch at offset 0 gives second -1 and 999'000'000 nanoseconds, hence
// 1969-12-31 23:59:59.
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

// Milliseconds, microseconds or nanoseconds, whichever is the shortest that is exact.
std::string fraction_digits(long long nanos) {
  if (nanos % 1'000'000 == 0) return fmt::format("{:03}", nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format("{:06}", nanos / 1'000);
  return fmt::format("{:09}", nanos);
}

}  // namespace

// The offset belongs to the instant asked about, not to now, so summer and winter times each get
// their own. A failed conversion counts as UTC.
std::chrono::seconds local_utc_offset(SysTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  if (!::localtime_r(&secs, &tm)) return std::chrono::seconds(0);
  return std::chrono::seconds(tm.tm_gmtoff);
}

void append_rfc3339_at_offset(std::string& out, SysTime t, std::chrono::seconds offset) {
  const Civil c = civil_at(t, offset);
  const long long off = offset.count();
  // Sign and size are kept apart so that the divisions work on a non-negative number: -12600
  // seconds is written as '-', 03 and 30.
  const long long mag = off < 0 ? -off : off;
  if (c.year < 0 || c.year > 9999 || mag >= 100 * 3600) {
    // Outside what the fixed widths below hold: the general formatter.
    auto it = std::back_inserter(out);
    it = fmt::format_to(it, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
    if (c.nanos != 0) it = fmt::format_to(it, ".{}", fraction_digits(c.nanos));
    fmt::format_to(it, "{}{:02}:{:02}", off < 0 ? '-' : '+', mag / 3600, mag / 60 % 60);
    return;
  }
  // Stamps are written for every entry of every state save: digits are placed by hand.
  char text[40];
  // The longest text is 35 characters: 19 for date and time, 10 for a nine-digit fraction and 6
  // for the offset.
  char* p = text;
  // Fills the field from its right end, padding with zeros: 7 at width 3 gives 007. Digits beyond
  // the width would be lost, which is why the range check above comes first.
  const auto put = [&p](unsigned long long n, int width) {
    for (int i = width - 1; i >= 0; --i, n /= 10) p[i] = static_cast<char>('0' + n % 10);
    p += width;
  };
  put(static_cast<unsigned>(c.year), 4);
  *p++ = '-';
  put(c.month, 2);
  *p++ = '-';
  put(c.day, 2);
  *p++ = 'T';
  put(c.hour, 2);
  *p++ = ':';
  put(c.minute, 2);
  *p++ = ':';
  put(c.second, 2);
  // A whole second gets no fraction at all; 5'000'000 nanoseconds gives .005.
  if (c.nanos != 0) {
    *p++ = '.';
    if (c.nanos % 1'000'000 == 0)
      put(static_cast<unsigned long long>(c.nanos / 1'000'000), 3);
    else if (c.nanos % 1'000 == 0)
      put(static_cast<unsigned long long>(c.nanos / 1'000), 6);
    else
      put(static_cast<unsigned long long>(c.nanos), 9);
  }
  *p++ = off < 0 ? '-' : '+';
  put(static_cast<unsigned long long>(mag / 3600), 2);
  *p++ = ':';
  put(static_cast<unsigned long long>(mag / 60 % 60), 2);
  out.append(text, p);
}

std::string rfc3339_at_offset(SysTime t, std::chrono::seconds offset) {
  std::string out;
  append_rfc3339_at_offset(out, t, offset);
  return out;
}

std::optional<TimeAtOffset> read_rfc3339_at_offset(std::string_view text) {
  using namespace std::chrono;
  std::size_t pos = 0;
  // Moves pos only on success and never past the end, so the subtraction of sizes cannot wrap.
  const auto number = [&](std::size_t digits) -> std::optional<long long> {
    if (text.size() - pos < digits) return std::nullopt;
    long long n = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text[pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    pos += digits;
    return n;
  };
  const auto literal = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };
  const auto y = number(4);
  if (!y || !literal('-')) return std::nullopt;
  const auto mo = number(2);
  if (!mo || !literal('-')) return std::nullopt;
  const auto d = number(2);
  if (!d || !literal('T')) return std::nullopt;
  const auto h = number(2);
  if (!h || !literal(':')) return std::nullopt;
  const auto mi = number(2);
  if (!mi || !literal(':')) return std::nullopt;
  const auto s = number(2);
  if (!s) return std::nullopt;
  long long nanos = 0;
  if (literal('.')) {
    std::size_t digits = 0;
    while (pos + digits < text.size() && text[pos + digits] >= '0' && text[pos + digits] <= '9') ++digits;
    if (digits != 3 && digits != 6 && digits != 9) return std::nullopt;
    // The digits were just counted, so this cannot come back empty.
    nanos = *number(digits);
    // Scales the fraction to nanoseconds: .005 is read as 5 and multiplied by ten six times,
    // giving 5'000'000.
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
  const bool west = text[pos++] == '-';
  const auto oh = number(2);
  if (!oh || !literal(':')) return std::nullopt;
  const auto om = number(2);
  if (!om || pos != text.size()) return std::nullopt;
  // Within the clock's range with room to spare; other years stay text.
  if (*y < 1700 || *y > 2200 || *h > 23 || *mi > 59 || *s > 59 || *om > 59) return std::nullopt;
  const year_month_day date{year(static_cast<int>(*y)), month(static_cast<unsigned>(*mo)),
                            day(static_cast<unsigned>(*d))};
  // Refuses days that the month does not have, such as 30 February.
  if (!date.ok()) return std::nullopt;
  const seconds offset((west ? -1 : 1) * (*oh * 3600 + *om * 60));
  // The fields are local time, so the offset is taken off to reach UTC: 12:00 at +03:00 is 09:00.
  // The rewriting below then refuses spellings such as .000 or -00:00, which the writer does not
  // produce.
  const auto local = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
  const SysTime t(duration_cast<SysTime::duration>(local.time_since_epoch() - offset + nanoseconds(nanos)));
  // Only the one form this program writes: anything else would not be written back as it was.
  if (rfc3339_at_offset(t, offset) != text) return std::nullopt;
  return TimeAtOffset{t, offset};
}

std::string local_rfc3339(SysTime t) { return rfc3339_at_offset(t, local_utc_offset(t)); }

// Leaves out the fraction and the offset, so instants within one second share a stamp and the text
// alone does not give the instant back.
std::string stamp_at_offset(SysTime t, std::chrono::seconds offset) {
  const Civil c = civil_at(t, offset);
  return fmt::format("{:04}-{:02}-{:02} {:02}-{:02}-{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string local_stamp(SysTime t) { return stamp_at_offset(t, local_utc_offset(t)); }

}  // namespace kelpo::sync
