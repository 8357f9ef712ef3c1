// The settings file reader: a record it accepts is written and read back unchanged.

#include "core/settings/settings.hpp"
#include "fuzz.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto settings = core::parse_settings(fuzz::text(data, size));
  if (!settings) return 0;
  auto again = core::parse_settings(core::settings_json(*settings));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *settings);
  return 0;
}
