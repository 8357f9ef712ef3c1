// The sync engine's state file reader: every entry it accepts names a valid path and is filed
// under that path's key, and a map it accepts is written and read back unchanged, to the byte.

#include "fuzz.hpp"
#include "sync/names.hpp"
#include "sync/state_file.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto files = sync::read_state_json(fuzz::text(data, size));
  if (!files) return 0;
  for (const sync::Entry& entry : *files) {
    FUZZ_CHECK(sync::validate_file_name(entry.path()));
    FUZZ_CHECK(entry.key() == sync::file_key(entry.path()));
  }
  const std::string written = sync::write_state_json(*files);
  auto again = sync::read_state_json(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *files);
  FUZZ_CHECK(sync::write_state_json(*again) == written);
  return 0;
}
