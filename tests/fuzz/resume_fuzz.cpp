// The resume record reader: a record it accepts is written and read back unchanged.

#include "fuzz.hpp"
#include "workspace/resume.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto resume = workspace::parse_resume(fuzz::text(data, size));
  if (!resume) return 0;
  auto again = workspace::parse_resume(workspace::resume_to_json(*resume));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *resume);
  return 0;
}
