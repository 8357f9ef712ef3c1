/*
 * Builds a client that trusts the dev service's certificate authority, signs the user in and
 * stores the tokens through that client, throwing when creating the client or storing fails.
 */
#include "support/service_client.hpp"

#include <stdexcept>

namespace kelpo::test {

SignedInClient signed_in_client(DevServiceProcess& service, std::string_view email, runtime::Clock& clock,
                                std::size_t max_body) {
  account::http::HttpClient::Settings settings;
  settings.trust_pem = service.ca_pem();
  settings.max_body = max_body;
  auto http = account::http::HttpClient::create(std::move(settings));
  if (!http) throw std::runtime_error("cannot make a client: " + http.error().describe());
  SignedInClient out;
  // Shared with the client, so a test sees the store the client works on.
  out.store = std::make_shared<FakeTokenStore>();
  out.client = std::make_shared<account::SessionClient>(service.base_url(), std::move(*http), out.store, clock);
  const account::Tokens tokens = service.sign_in(email);
  auto lock = out.client->lock();
  if (!account::store_session(*out.client, lock, tokens)) throw std::runtime_error("cannot keep the session");
  return out;
}

}  // namespace kelpo::test
