#pragma once
// Time formatting in UTC.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo::timefmt {

using SysTime = std::chrono::system_clock::time_point;

// "%Y-%m-%dT%H:%M:%SZ": whole seconds, UTC.
std::string utc_seconds(SysTime t);

// RFC 3339 in UTC with milliseconds, e.g. "2026-12-14T08:51:27.123Z".
std::string rfc3339_millis(SysTime t);

// Milliseconds since 1970 (negative before it).
std::int64_t unix_millis(SysTime t);
SysTime from_unix_millis(std::int64_t ms);

// The years a date-time may name.
inline constexpr int kFirstYear = 1970;
inline constexpr int kLastYear = 2200;

// Reads an RFC 3339 date-time with any offset (fractions allowed); nullopt when malformed or
// when its year lies outside kFirstYear..kLastYear.
std::optional<SysTime> parse_rfc3339(std::string_view s);

}  // namespace kelpo::timefmt
