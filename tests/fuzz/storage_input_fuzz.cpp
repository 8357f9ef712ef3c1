// The storage form's input as the page sends it to be saved: whatever it holds, it is read or
// refused with the reader's message, and what the checks let through is a usable letter, a
// trimmed user name without control characters, a share root that reads back as itself and a
// password only beside a root and a user.

#include "base/json.hpp"
#include "base/text.hpp"
#include "core/storage/storage_settings.hpp"
#include "fuzz.hpp"
#include "places/drives.hpp"

using namespace kelpo;

namespace {

bool has_control_character(std::string_view text, std::size_t& chars) {
  chars = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = text::next_code_point(text, pos);
    ++chars;
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = json::parse_strict(fuzz::text(data, size));
  if (!value) return 0;
  auto input = core::read_storage_input(*value);
  if (!input) {
    FUZZ_CHECK(!input.error().empty());
    return 0;
  }
  const auto checked = core::check_storage_input(*input);
  if (!checked) {
    FUZZ_CHECK(!checked.error().text.empty());
    return 0;
  }
  FUZZ_CHECK(places::parse_drive_letter(std::string(1, checked->letter)) == checked->letter);
  FUZZ_CHECK(checked->user == text::trim_unicode_space(checked->user));
  std::size_t chars = 0;
  FUZZ_CHECK(!has_control_character(checked->user, chars) && chars <= 256);
  if (checked->root) {
    const auto again = places::normalize_network_root(checked->root->root);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->root == checked->root->root && again->server == checked->root->server);
  } else {
    FUZZ_CHECK(input->storage == sync::StorageMode::tolvu);
  }
  if (input->password) FUZZ_CHECK(checked->root && !checked->user.empty() && !input->password->reveal().empty());
  return 0;
}
