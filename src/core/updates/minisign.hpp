#pragma once
// Minisign signatures, as update packages carry them: an Ed25519 signature over the file ("Ed")
// or over its BLAKE2b-512 digest ("ED"), and a global signature binding that signature to the
// trusted comment.
//
// Public key text: an optional line "untrusted comment: …" and the Base64 line of "Ed", the
// 8-byte key id and the 32-byte public key.
// Signature text: four lines, "untrusted comment: …", the Base64 of the algorithm, the key id
// and the 64-byte signature, "trusted comment: …" and the Base64 of the 64-byte global signature
// over the signature followed by the trusted comment's text.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelpo::core::minisign {

// Why a verification failed, for tests and logs; the user sees one text for all of them.
enum class Failure {
  malformed_key,         // the public key text cannot be read
  malformed_signature,   // the signature text cannot be read (also a truncated one)
  unknown_algorithm,     // neither "Ed" nor "ED"
  key_id_mismatch,       // signed with another key
  bad_signature,         // the file does not match its signature
  bad_global_signature,  // the trusted comment or the signature line was changed
};
std::string_view describe(Failure failure);

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { plain, prehashed };  // "Ed", "ED"

struct Signature {
  Algorithm algorithm = Algorithm::plain;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

std::expected<PublicKey, Failure> parse_public_key(std::string_view text);
std::expected<Signature, Failure> parse_signature(std::string_view text);

// Checks the key id, the signature over `data` and the global signature.
std::expected<void, Failure> verify(const PublicKey& key, const Signature& signature,
                                    std::span<const std::uint8_t> data);

// Both texts parsed, then verified.
std::expected<void, Failure> verify(std::string_view public_key_text, std::string_view signature_text,
                                    std::string_view data);

// Standard Base64 with padding and nothing around it; none when the text is anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace kelpo::core::minisign
