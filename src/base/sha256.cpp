/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in pieces with update and finish or in
 * one call over a whole text. The heap-held State owns the EVP context, so OpenSSL types stay out
 * of the class's own declaration.
 */
#include "base/sha256.hpp"

#include <stdexcept>

#include <openssl/evp.h>

#include "base/encoding.hpp"

namespace kelpo {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  State() : ctx(EVP_MD_CTX_new()) {
    // EVP_DigestUpdate needs an initialised context, so one that cannot be initialised never
    // leaves the constructor.
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const unsigned char> bytes) {
  EVP_DigestUpdate(m_state->ctx, bytes.data(), bytes.size());
}

Digest Sha256::finish() {
  Digest out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(m_state->ctx, out.data(), &len);
  // Re-initialises the context, because a finalised one takes no more updates until then.
  EVP_DigestInit_ex(m_state->ctx, EVP_sha256(), nullptr);
  return out;
}

Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string to_hex(const Digest& digest) { return encoding::hex_lower(digest); }

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

}  // namespace kelpo
