/*
 * Keeps the refresh token as one credential under a fixed target name. A failure of the credential
 * store gets a fixed text for the user, while the store's own detail is passed on.
 */
#include "account/token_store.hpp"

#include "base/text.hpp"

namespace kelpo::account {

Result<std::optional<Secret>> CredentialTokenStore::read() {
  auto found = m_store.read(kRefreshTokenTarget);
  if (!found) return fail(std::string(platform::kCredentialsUnreadable), found.error().detail);
  // No credential is a success without a token, distinct from a store that could not be read.
  if (!*found) return std::optional<Secret>();
  Secret& token = (*found)->secret;
  // Only a usable token counts; anything else is as good as none.
  if (token.empty() || !text::is_valid_utf8(token.reveal())) return std::optional<Secret>();
  // Moves the secret out of the credential just read, which is not used afterwards.
  return std::optional<Secret>(std::move(token));
}

Result<void> CredentialTokenStore::write(const Secret& token) {
  auto written = m_store.write(kRefreshTokenTarget, kRefreshTokenUser, token);
  if (!written) return fail(std::string(kRefreshTokenWriteFailed), written.error().detail);
  return {};
}

Result<void> delete_refresh_token(platform::CredentialStore& store) {
  auto removed = store.remove(kRefreshTokenTarget);
  if (!removed) return fail(std::string(kRefreshTokenDeleteFailed), removed.error().detail);
  return {};
}

Result<void> CredentialTokenStore::remove() { return delete_refresh_token(m_store); }

}  // namespace kelpo::account
