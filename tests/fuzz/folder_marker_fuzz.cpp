// Folder markers ".kelpo-job.json": any bytes give a verdict, and bytes that are there are never
// "no marker". A marker the clean-up's strict reading accepts names a company; the company and
// order it names are this job for the lenient reading too.

#include "base/json.hpp"
#include "fuzz.hpp"
#include "workspace/folder_names.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  constexpr std::string_view tenant = "7d0e6b1c-2f3a-4b5c-8d9e-0a1b2c3d4e5f";
  constexpr std::string_view job = "0f8fad5b-d9cb-469f-a165-70867728950e";
  FUZZ_CHECK(workspace::marker_state_of(bytes, tenant, job) != workspace::MarkerState::none);
  if (workspace::read_marker_json(bytes, tenant)) {
    const auto doc = json::parse_strict(bytes);
    FUZZ_CHECK(doc && doc->is_object());
    const auto order = doc->find("orderId");
    FUZZ_CHECK(order != doc->end() && order->is_string());
    FUZZ_CHECK(workspace::marker_state_of(bytes, tenant, order->get<std::string>()) ==
               workspace::MarkerState::this_job);
  }
  return 0;
}
