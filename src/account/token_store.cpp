#include "account/token_store.hpp"

#include "platform/credentials.hpp"

namespace kelpo::account {

Result<void> delete_refresh_token() {
  auto removed = platform::credential_store().remove(kRefreshTokenTarget);
  if (!removed) return fail(std::string(kRefreshTokenDeleteFailed), removed.error().detail);
  return {};
}

}  // namespace kelpo::account
