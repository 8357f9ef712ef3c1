#pragma once
// A session client of the dev service with a signed-in session, for tests of signed requests.

#include <memory>
#include <string_view>

#include "account/session.hpp"
#include "runtime/clock.hpp"
#include "support/dev_service.hpp"
#include "support/fake_token_store.hpp"

namespace kelpo::test {

struct SignedInClient {
  std::shared_ptr<FakeTokenStore> store;
  std::shared_ptr<account::SessionClient> client;

  account::TenantClient tenant(std::string_view tenant_id) const { return {client, std::string(tenant_id)}; }
};

// Signs `email` in on the service and keeps the tokens in a fresh client. `max_body` limits the
// reply bodies the client keeps in memory.
SignedInClient signed_in_client(DevServiceProcess& service, std::string_view email = kDemoUser,
                                runtime::Clock& clock = runtime::real_clock(),
                                std::size_t max_body = std::size_t{64} << 20);

}  // namespace kelpo::test
