/*
 * Declares an incremental SHA-256 hasher and one-call helpers that return the 32-byte digest or
 * its hex text.
 */
#pragma once
// SHA-256 through OpenSSL.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kelpo {

using Digest = std::array<unsigned char, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const unsigned char> bytes);
  void update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  }
  // Finishes the digest; the object starts over afterwards.
  Digest finish();

 private:
  struct State;
  // Moving a hasher takes this pointer and leaves the source null, so a moved-from hasher may only
  // be assigned to or destroyed.
  std::unique_ptr<State> m_state;
};

Digest sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
std::string to_hex(const Digest& digest);

}  // namespace kelpo
