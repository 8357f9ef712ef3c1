#pragma once
// The tokens the dev service hands out. Access tokens are signed (HMAC-SHA256, JWT layout) and
// carry the e-mail address and the session; refresh tokens are random and only their SHA-256
// is kept.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kelpo::devservice {

struct AccessClaims {
  std::string email;
  std::string session_id;
  std::int64_t expires = 0;  // unix seconds
};

class Issuer {
 public:
  // Reads the signing key from the data folder, making it on first run.
  static Result<Issuer> open(const std::filesystem::path& data_dir);

  std::string mint_access(std::string_view email, std::string_view session_id, std::int64_t lifetime) const;
  // The claims of a token this service signed that has not expired; none otherwise.
  std::optional<AccessClaims> verify_access(std::string_view token) const;

  static std::string new_refresh_token();
  static std::string refresh_hash(std::string_view token);

 private:
  explicit Issuer(std::string key) : m_key(std::move(key)) {}
  std::string sign(std::string_view data) const;
  std::string m_key;
};

}  // namespace kelpo::devservice
