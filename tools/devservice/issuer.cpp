/*
 * Makes and checks signed access tokens around one 32-byte key kept in the data folder, and makes
 * refresh tokens and their hashes. Minting and verifying share sign, so an access token is checked
 * by computing its signature again, with no record of it here.
 */
#include "issuer.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/encoding.hpp"
#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/sha256.hpp"
#include "util.hpp"

namespace kelpo::devservice {

// A missing or unreadable key file, or one that is not exactly 32 bytes, leads to a new key, after
// which access tokens signed with the former one no longer verify.
Result<Issuer> Issuer::open(const std::filesystem::path& data_dir) {
  const auto path = data_dir / "signing.key";
  if (auto key = fileio::read_file(path); key && key->size() == 32) return Issuer(std::move(*key));
  std::string key = random_bytes(32);
  TRY(write_private_file(path, key));
  return Issuer(std::move(key));
}

std::string Issuer::sign(std::string_view data) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), m_key.data(), static_cast<int>(m_key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &length);
  return encoding::base64url_encode(std::span<const unsigned char>(mac, length));
}

std::string Issuer::mint_access(std::string_view email, std::string_view session_id, std::int64_t lifetime) const {
  const std::int64_t now = unix_now();
  json::Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  json::Json payload = {{"sub", std::string(email)},      {"email", std::string(email)},
                        {"sid", std::string(session_id)}, {"iat", now},
                        {"exp", now + lifetime},          {"jti", random_hex(8)}};
  // The signature covers the encoded text with its dot, so verify_access can check it before
  // decoding anything.
  const std::string signing_input = encoding::base64url_encode(json::dump_compact(header)) + "." +
                                    encoding::base64url_encode(json::dump_compact(payload));
  return signing_input + "." + sign(signing_input);
}

std::optional<AccessClaims> Issuer::verify_access(std::string_view token) const {
  // The last dot splits off the signature: "h.p.s" gives "h.p" to sign and "s" to compare.
  const auto last = token.rfind('.');
  if (last == std::string_view::npos) return std::nullopt;
  const std::string_view signing_input = token.substr(0, last);
  const std::string expected = sign(signing_input);
  const std::string_view given = token.substr(last + 1);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, but needs equal lengths, hence
  // the size check first.
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0)
    return std::nullopt;
  // The header is skipped unread; the algorithm is fixed by sign, whatever the token names.
  const auto dot = signing_input.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto bytes = encoding::base64url_decode(signing_input.substr(dot + 1));
  if (!bytes) return std::nullopt;
  auto payload = json::parse_object(*bytes);
  if (!payload) return std::nullopt;
  auto email = json::optional_string(*payload, "email");
  auto sid = json::optional_string(*payload, "sid");
  auto exp = json::optional_int(*payload, "exp");
  // Both layers must hold a value before the double dereferences below.
  if (!email || !*email || !sid || !*sid || !exp || !*exp) return std::nullopt;
  // A token with exp 1900 passes at 1899 and is refused at 1900.
  if (**exp <= unix_now()) return std::nullopt;
  return AccessClaims{**email, **sid, **exp};
}

std::string Issuer::new_refresh_token() { return encoding::base64url_encode(random_bytes(32)); }

// Without a salt the same token gives the same hash, so a record can be found by it.
std::string Issuer::refresh_hash(std::string_view token) { return sha256_hex(token); }

}  // namespace kelpo::devservice
