#pragma once
// The local times the sync engine writes: record times in RFC 3339 with the local offset, and
// the stamps of conflict copies and conflict rows.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo::sync {

using SysTime = std::chrono::system_clock::time_point;

// Seconds east of UTC of the local time zone at `t`.
std::chrono::seconds local_utc_offset(SysTime t);

// RFC 3339 at the given offset, e.g. 2026-03-04T17:05:09.125+03:00. The fraction of a second
// is left out when zero, else written with 3, 6 or 9 digits, the fewest that hold it exactly.
std::string rfc3339_at_offset(SysTime t, std::chrono::seconds offset);
void append_rfc3339_at_offset(std::string& out, SysTime t, std::chrono::seconds offset);
std::string local_rfc3339(SysTime t);

// The instant and offset of a text that is exactly what rfc3339_at_offset writes for them;
// none for any other text (another form of the same time included).
struct TimeAtOffset {
  SysTime time;
  std::chrono::seconds offset;
};
std::optional<TimeAtOffset> read_rfc3339_at_offset(std::string_view text);

// "%Y-%m-%d %H-%M-%S" at the given offset, e.g. 2026-03-04 17-05-09.
std::string stamp_at_offset(SysTime t, std::chrono::seconds offset);
std::string local_stamp(SysTime t);

}  // namespace kelpo::sync
