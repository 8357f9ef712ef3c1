// The shared text and time helpers and the names of conflict copies. Every text made is valid
// UTF-8 when what it was made from is; times read lie within the years the program accepts and
// read back the same; a conflict copy of a valid name is within the name limits (characters
// and bytes). The first line is the text; the second the e-mail address the label comes from;
// the third a date-time.

#include "base/text.hpp"
#include "base/time.hpp"
#include "fuzz.hpp"
#include "sync/conflict.hpp"
#include "sync/context.hpp"
#include "sync/local_time.hpp"
#include "sync/names.hpp"

using namespace kelpo;

namespace {

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) text::next_code_point(s, pos);
  return n;
}

int year_of(timefmt::SysTime t) {
  return static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(t)).year());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = fuzz::lines(fuzz::text(data, size));
  const std::string_view input = lines[0];
  const bool valid = text::is_valid_utf8(input);

  const std::string_view trimmed = text::trim_unicode_space(input);
  FUZZ_CHECK(input.find(trimmed) != std::string_view::npos);
  FUZZ_CHECK(!valid || text::is_valid_utf8(trimmed));
  FUZZ_CHECK(text::is_blank(input) == trimmed.empty());
  FUZZ_CHECK(text::is_valid_utf8(text::to_utf8_lossy(input)));
  FUZZ_CHECK(!valid || text::to_utf8_lossy(input) == input);
  FUZZ_CHECK(!valid || text::is_valid_utf8(text::to_lower_full(input)));
  if (auto nfc = text::to_nfc(input)) FUZZ_CHECK(text::is_nfc(*nfc) && text::is_valid_utf8(*nfc));
  FUZZ_CHECK(text::ascii_lower(input).size() == input.size());
  FUZZ_CHECK(!valid || text::is_valid_utf8(sync::truncate_chars(input, 7)));

  const std::string_view email = lines.size() > 1 ? lines[1] : std::string_view();
  const std::string label = sync::conflict_label_from_email(email);
  FUZZ_CHECK(!label.empty() && text::is_valid_utf8(label));

  const std::string_view when = lines.size() > 2 ? lines[2] : std::string_view();
  timefmt::SysTime stamp_time{};
  if (auto t = timefmt::parse_rfc3339(when)) {
    FUZZ_CHECK(year_of(*t) >= timefmt::kFirstYear - 1 && year_of(*t) <= timefmt::kLastYear + 1);
    const std::string written = timefmt::rfc3339_millis(*t);
    const auto again = timefmt::parse_rfc3339(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(std::chrono::floor<std::chrono::milliseconds>(*t) == *again);
    stamp_time = *t;
  }
  if (auto at = sync::read_rfc3339_at_offset(when)) {
    // The state file's stamps are read only in the form they are written, and read back alike.
    // They may name years (a file's time before 1970) and offsets the general reader refuses;
    // where it takes one too, both read the same moment.
    const std::string written = sync::rfc3339_at_offset(at->time, at->offset);
    FUZZ_CHECK(written == when);
    const auto again = sync::read_rfc3339_at_offset(written);
    FUZZ_CHECK(again && again->time == at->time && again->offset == at->offset);
    if (auto t = timefmt::parse_rfc3339(written)) FUZZ_CHECK(*t == at->time);
  }

  if (sync::validate_file_name(input)) {
    const std::string stamp = sync::stamp_at_offset(stamp_time, std::chrono::seconds(0));
    const std::string copy = sync::conflict_copy_name(input, label, stamp, size);
    FUZZ_CHECK(text::is_valid_utf8(copy));
    // Whatever the name and its extension (one too long to leave the stem room is cut with it),
    // the copy lies in the same folder under a name the rules take, within both limits. Only the
    // name is checked: the folder's path is the user's, and may leave no room for a longer name.
    const std::size_t folder = input.rfind('/') + 1;
    FUZZ_CHECK(copy.compare(0, folder, input.substr(0, folder)) == 0 && copy.find('/', folder) == std::string::npos);
    const std::string_view copy_name = std::string_view(copy).substr(folder);
    FUZZ_CHECK(chars(copy_name) <= sync::kConflictNameChars);
    FUZZ_CHECK(copy_name.size() <= sync::kConflictNameBytes);
    FUZZ_CHECK(sync::validate_file_name(copy_name));
  }
  return 0;
}
