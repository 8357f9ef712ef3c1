// The strict JSON reader that every record and message goes through, and the writers: what it
// accepts is written back and read again to the same value.

#include "base/json.hpp"
#include "fuzz.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = json::parse_strict(fuzz::text(data, size));
  if (!value) return 0;
  const std::string compact = json::dump_compact(*value);
  auto again = json::parse_strict(compact);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *value);
  FUZZ_CHECK(json::parse_strict(json::dump_pretty(*value)).has_value());
  if (value->is_object()) {
    for (const auto& [key, member] : value->items()) {
      (void)json::member_presence(*value, key);
      (void)json::optional_string(*value, key);
      (void)json::optional_bool(*value, key);
      (void)json::optional_int(*value, key);
      (void)json::optional_uint(*value, key);
    }
  }
  return 0;
}
