// The window record "window.json": a record it accepts is written and read back unchanged.

#include "core/desktop/window_geometry.hpp"
#include "fuzz.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto geometry = core::parse_saved_geometry(fuzz::text(data, size));
  if (!geometry) return 0;
  auto again = core::parse_saved_geometry(core::saved_geometry_json(*geometry));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *geometry);
  return 0;
}
