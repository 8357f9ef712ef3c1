// HTTP reply heads as they arrive line by line: a status of at most four digits, header names
// in lower case, values without blanks or line ends around them, and an entity tag kept only
// when it can be sent back.

#include "account/http.hpp"
#include "account/tolvu.hpp"
#include "fuzz.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  account::http::Response head;
  bool ended = false;
  for (std::string_view line : fuzz::lines(fuzz::text(data, size))) {
    if (account::http::read_head_line(std::string(line) + "\r\n", head)) {
      ended = true;
      FUZZ_CHECK(head.status >= 200);
      break;
    }
  }
  (void)ended;
  FUZZ_CHECK(head.status <= 9999);
  // A stray carriage return inside a line stays where it is (no name or value the program looks
  // for can hold one); line ends and blanks around a value never do.
  for (const auto& [name, value] : head.headers) {
    FUZZ_CHECK(!name.empty());
    for (char c : name) FUZZ_CHECK(!(c >= 'A' && c <= 'Z') && c != '\n');
    FUZZ_CHECK(value.find('\n') == std::string::npos);
    if (!value.empty()) {
      FUZZ_CHECK(value.front() != ' ' && value.front() != '\t');
      FUZZ_CHECK(value.back() != ' ' && value.back() != '\t' && value.back() != '\r');
    }
    FUZZ_CHECK(head.header(name).has_value());
  }
  if (auto etag = account::usable_etag(head)) {
    FUZZ_CHECK(!etag->empty());
    for (char c : *etag) {
      const auto u = static_cast<unsigned char>(c);
      FUZZ_CHECK(u == '\t' || (u >= 32 && u <= 126));
    }
  }
  return 0;
}
