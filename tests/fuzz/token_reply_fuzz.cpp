// What the client reads from the service's token replies and access tokens: the token record,
// the e-mail inside an access token and the reason code of a refusal.

#include "account/http.hpp"
#include "account/tokens.hpp"
#include "fuzz.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::text(data, size);
  (void)account::read_tokens(body);
  if (auto email = account::email_from_access_token(body)) FUZZ_CHECK(!email->empty());
  account::http::Response reply;
  reply.status = 401;
  reply.body = Secret(std::string(body));
  (void)account::session_end_message(account::read_error_code(reply));
  return 0;
}
