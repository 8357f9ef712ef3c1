#include "account/token_store.hpp"

#include "base/text.hpp"
#include "platform/credentials.hpp"

namespace kelpo::account {

Result<std::optional<Secret>> token_store_read() {
  auto found = platform::credential_store().read(kRefreshTokenTarget);
  if (!found) return fail(std::string(kRefreshTokenReadFailed), found.error().detail);
  if (!*found) return std::optional<Secret>();
  Secret& token = (*found)->secret;
  // Only a usable token counts; anything else is as good as none.
  if (token.empty() || !text::is_valid_utf8(token.reveal())) return std::optional<Secret>();
  return std::optional<Secret>(std::move(token));
}

Result<void> token_store_write(const Secret& token) {
  auto written = platform::credential_store().write(kRefreshTokenTarget, kRefreshTokenUser, token);
  if (!written) return fail(std::string(kRefreshTokenWriteFailed), written.error().detail);
  return {};
}

Result<void> delete_refresh_token() {
  auto removed = platform::credential_store().remove(kRefreshTokenTarget);
  if (!removed) return fail(std::string(kRefreshTokenDeleteFailed), removed.error().detail);
  return {};
}

Result<std::optional<Secret>> CredentialTokenStore::read() { return token_store_read(); }
Result<void> CredentialTokenStore::write(const Secret& token) { return token_store_write(token); }
Result<void> CredentialTokenStore::remove() { return delete_refresh_token(); }

}  // namespace kelpo::account
