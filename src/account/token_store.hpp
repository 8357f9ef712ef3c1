#pragma once
// Where the refresh token is kept between runs: the credential "KelpoDesktop/refresh-token"
// of the per-user credential store.

#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "platform/credentials.hpp"

namespace kelpo::account {

inline constexpr std::string_view kRefreshTokenTarget = "KelpoDesktop/refresh-token";
inline constexpr std::string_view kRefreshTokenUser = "Kelpo Desktop";
inline constexpr std::string_view kRefreshTokenWriteFailed = "Masaüstü anahtarlığına yazılamadı.";
inline constexpr std::string_view kRefreshTokenDeleteFailed = "Kayıtlı oturum masaüstü anahtarlığından silinemedi.";

// The store of the refresh token, as the session sees it.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The stored token; none when there is none, or when what is stored is empty or not UTF-8.
  virtual Result<std::optional<Secret>> read() = 0;
  // Creates or replaces the stored token.
  virtual Result<void> write(const Secret& token) = 0;
  // Success also when nothing was stored.
  virtual Result<void> remove() = 0;
};

// The token as the credential above in the application's credential store.
class CredentialTokenStore final : public TokenStore {
 public:
  explicit CredentialTokenStore(platform::CredentialStore& store) : m_store(store) {}
  Result<std::optional<Secret>> read() override;
  Result<void> write(const Secret& token) override;
  Result<void> remove() override;

 private:
  platform::CredentialStore& m_store;
};

// Deletes the stored refresh token; success also when none was stored.
Result<void> delete_refresh_token(platform::CredentialStore& store);

}  // namespace kelpo::account
