// A listing page read by the program's fast reader and by the strict reading it replaced: both
// take it or both refuse it, and what they take is the same page.

#include "account/tolvu.hpp"
#include "fuzz.hpp"
#include "support/listing_reference.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::text(data, size);
  const auto fast = account::read_object_page(body);
  const auto reference = test::read_object_page_reference(body);
  FUZZ_CHECK(fast.has_value() == reference.has_value());
  if (!fast) return 0;
  FUZZ_CHECK(fast->items == reference->items);
  FUZZ_CHECK(fast->has_more == reference->has_more);
  FUZZ_CHECK(fast->next == reference->next);
  return 0;
}
