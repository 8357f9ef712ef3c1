// The single-instance hand-over message as the running instance reads it: the same bytes give
// the same result whole or in two pieces, and a complete message is exactly what the launching
// side would have sent.

#include "fuzz.hpp"
#include "shell/single_instance.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  shell::HandoverDecoder whole;
  const auto state = whole.feed(bytes);

  shell::HandoverDecoder pieces;
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  pieces.feed(bytes.substr(0, cut));
  const auto split = pieces.feed(bytes.substr(cut));
  FUZZ_CHECK(split == state);

  if (state == shell::HandoverDecoder::State::complete) {
    FUZZ_CHECK(pieces.args() == whole.args());
    FUZZ_CHECK(shell::encode_handover(whole.args()) == bytes);
  }
  return 0;
}
