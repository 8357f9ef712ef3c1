// The archive record file "archive-readonly.json": records it accepts are written and read back
// unchanged; adding one keeps all others; a file that does not parse is moved aside whole.

#include <algorithm>

#include "base/fileio.hpp"
#include "fuzz.hpp"
#include "workspace/archive_records.hpp"

using namespace kelpo;
namespace fs = std::filesystem;

// Parses the input in memory first, then puts the same bytes on disk and adds one fixed record
// through the file functions. The in-memory result predicts what the file must hold afterwards.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  const auto parsed = workspace::parse_archive_records(bytes);
  if (parsed) {
    const auto again = workspace::parse_archive_records(workspace::archive_records_json(*parsed));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *parsed);
  }

  // Without this, a ".damaged" file from an earlier input could be taken for this one's.
  fuzz::empty_scratch();
  const fs::path file = fuzz::scratch() / "archive-readonly.json";
  FUZZ_CHECK(fileio::replace_file(file, bytes, fileio::Flush::no).has_value());
  const workspace::Downloaded added{"Müşteriler/A/2024/SO-1/a.pdf", "\"e1\"", 3, 1700000000000};
  FUZZ_CHECK(workspace::add_archive_record(platform::DataFolder::at(fuzz::scratch()), file, added).has_value());
  std::vector<workspace::Downloaded> expected;
  if (parsed) {
    // A record with the added key is replaced, not kept beside the new one: two records, one with
    // that key, leave one expected here and two in the file.
    for (const auto& record : *parsed)
      if (record.key != added.key) expected.push_back(record);
  } else {
    FUZZ_CHECK(fileio::read_file(fuzz::scratch() / "archive-readonly.json.damaged").value_or("") == bytes);
  }
  const auto after = workspace::read_archive_records(file);
  // The count rules out extra records; the searches below ignore order.
  FUZZ_CHECK(after.size() == expected.size() + 1);
  for (const auto& record : expected) FUZZ_CHECK(std::find(after.begin(), after.end(), record) != after.end());
  FUZZ_CHECK(std::find(after.begin(), after.end(), added) != after.end());
  return 0;
}
