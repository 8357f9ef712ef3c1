// The object store's error replies: any status and body give a failure whose text can be
// shown (valid UTF-8, no control characters). The first two bytes choose the status.

#include "account/http.hpp"
#include "account/tolvu.hpp"
#include "base/text.hpp"
#include "fuzz.hpp"
#include "sync/sync_error.hpp"

using namespace kelpo;

namespace {

bool showable(std::string_view s) {
  if (!text::is_valid_utf8(s)) return false;
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t cp = text::next_code_point(s, pos);
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  account::http::Response reply;
  reply.status = static_cast<std::uint16_t>(100 + (data[0] << 8 | data[1]) % 500);
  const std::string_view body = fuzz::text(data + 2, size - 2);
  reply.body = Secret(std::string(body));
  const sync::SyncError error = account::parse_object_store_error(reply);
  FUZZ_CHECK(showable(sync::sync_error_message(error)));
  const std::string plain = account::http_error_text(reply.status, body);
  FUZZ_CHECK(showable(plain));
  return 0;
}
