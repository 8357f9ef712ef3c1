/*
 * Reads minisign key and signature texts and checks a file against them with libsodium. A text is
 * split into lines, decoded from strict Base64 and checked for its exact length before anything is
 * copied into the fixed-size arrays. Verification then compares the key ids, checks the signature
 * over the file or its digest, and last the global signature; the first step that fails names the
 * failure. Decoding and verification both ask for the library to be started, so callers need no
 * set-up of their own.
 */
#include "core/updates/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <sodium.h>

namespace kelpo::core::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kAlgorithmBytes = 2;
// 2 + 8 + 32 = 42 bytes, which is a Base64 line of 56 characters.
constexpr std::size_t kKeyLineBytes = kAlgorithmBytes + 8 + 32;
// 2 + 8 + 64 = 74 bytes, which is a Base64 line of 100 characters with its padding.
constexpr std::size_t kSignatureLineBytes = kAlgorithmBytes + 8 + 64;

bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  // sodium_init answers 0 on the first start, 1 when the library already runs and -1 on failure.
  // The answer is kept, so a failed start is not tried again.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// The lines of a text; a final line feed ends the last line instead of starting an empty one,
// and a carriage return before a line feed belongs to the line break.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the given text, which must outlive them. "a\r\nb\n" gives "a" and "b",
  // "a\n\nb" keeps its empty middle line, and an empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly N bytes and checks nothing: the caller must have made sure that the source holds
// that many.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string_view describe(Failure failure) {
  switch (failure) {
    case Failure::malformed_key:
      return "the public key cannot be read";
    case Failure::malformed_signature:
      return "the signature cannot be read";
    case Failure::unknown_algorithm:
      return "unknown signature algorithm";
    case Failure::key_id_mismatch:
      return "signed with another key";
    case Failure::bad_signature:
      return "the signature does not match the file";
    case Failure::bad_global_signature:
      return "the global signature does not match the trusted comment";
  }
  // Reached only by a value outside the enumeration; having no default above lets the compiler
  // warn about a new failure without a text.
  return "unknown failure";
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready() || text.empty() || text.size() % 4 != 0) return std::nullopt;
  // Four characters give at most three bytes, so 56 characters need 42. Padding makes the result
  // shorter, and the resize below cuts the rest off.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Without a list of characters to ignore, a space or line break stops the decoder. With an end
  // pointer given it can stop early and still report success, so the end is compared as well.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::expected<PublicKey, Failure> parse_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.empty() || lines.size() > 2) return std::unexpected(Failure::malformed_key);
  // The comment line may be left out, but when there are two lines the first must be one. The key
  // is the last line either way.
  if (lines.size() == 2 && !lines[0].starts_with(kUntrustedPrefix)) return std::unexpected(Failure::malformed_key);
  const auto bytes = decode_base64(lines.back());
  if (!bytes || bytes->size() != kKeyLineBytes || !bytes->starts_with("Ed"))
    return std::unexpected(Failure::malformed_key);
  PublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(kAlgorithmBytes, 8));
  // The length check above leaves exactly 32 bytes after the first ten.
  copy_into(key.key, std::string_view(*bytes).substr(kAlgorithmBytes + 8));
  return key;
}

std::expected<Signature, Failure> parse_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(Failure::malformed_signature);
  const auto line = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  if (!line || line->size() != kSignatureLineBytes || !global || global->size() != 64)
    return std::unexpected(Failure::malformed_signature);
  Signature s;
  // The two algorithms differ only in the case of the second letter. A wrong length is reported
  // earlier, as malformed, so an unknown algorithm is named only for a line of the right size.
  const std::string_view algorithm = std::string_view(*line).substr(0, kAlgorithmBytes);
  if (algorithm == "Ed")
    s.algorithm = Algorithm::plain;
  else if (algorithm == "ED")
    s.algorithm = Algorithm::prehashed;
  else
    return std::unexpected(Failure::unknown_algorithm);
  copy_into(s.key_id, std::string_view(*line).substr(kAlgorithmBytes, 8));
  copy_into(s.signature, std::string_view(*line).substr(kAlgorithmBytes + 8));
  // Kept without the prefix, because the global signature covers only the text after it.
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(s.global_signature, *global);
  return s;
}

std::expected<void, Failure> verify(const PublicKey& key, const Signature& signature,
                                    std::span<const std::uint8_t> data) {
  // If the library cannot start, nothing can be checked, so the answer is a failure.
  if (!sodium_ready()) return std::unexpected(Failure::bad_signature);
  // The id only tells which key to look for and gives a clearer failure; the proof is the
  // signature check below.
  if (signature.key_id != key.key_id) return std::unexpected(Failure::key_id_mismatch);

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> message = data;
  if (signature.algorithm == Algorithm::prehashed) {
    static_assert(crypto_generichash_BYTES_MAX == 64, "BLAKE2b-512");
    if (crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0)
      return std::unexpected(Failure::bad_signature);
    // From here the signature is checked over the 64 digest bytes instead of the file. The span
    // points into `digest`, which is therefore declared outside this block.
    message = digest;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0)
    return std::unexpected(Failure::bad_signature);

  // The signed message is the 64 signature bytes directly followed by the comment: a comment of 20
  // bytes makes 84. Changing the order or adding a separator would make every genuine signature
  // fail.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  const auto comment = as_bytes(signature.trusted_comment);
  global.insert(global.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::unexpected(Failure::bad_global_signature);
  return {};
}

std::expected<void, Failure> verify(std::string_view public_key_text, std::string_view signature_text,
                                    std::string_view data) {
  // The key is read first, so when both texts are malformed the key is the one reported.
  const auto key = parse_public_key(public_key_text);
  if (!key) return std::unexpected(key.error());
  const auto signature = parse_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  return verify(*key, *signature, as_bytes(data));
}

}  // namespace kelpo::core::minisign
