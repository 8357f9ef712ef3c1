// The sync engine's state file reader: every entry it accepts names a valid path and is filed
// under that path's key, and a map it accepts is written and read back unchanged.

#include "fuzz.hpp"
#include "sync/names.hpp"
#include "sync/state_file.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto files = sync::read_state_json(fuzz::text(data, size));
  if (!files) return 0;
  for (const auto& [key, entry] : *files) {
    FUZZ_CHECK(sync::validate_file_name(entry.path));
    FUZZ_CHECK(key == sync::file_key(entry.path));
  }
  auto again = sync::read_state_json(sync::write_state_json(*files));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *files);
  return 0;
}
