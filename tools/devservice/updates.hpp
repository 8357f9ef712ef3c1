#pragma once
// The service's update channel for development: a Minisign key pair made at each start, the
// release that the manifest offers and its package, signed with that key.

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::devservice {

// What the manifest offers; tests replace it through the test control.
struct UpdateRelease {
  std::string version = "0.0.0-dev";  // never newer than a real build: nothing offered at first
  std::optional<std::string> notes = "Geliştirme paketi.";
  std::string pub_date = "2025-01-01T00:00:00Z";
  std::string platform;                  // the manifest's entry name; empty: this system's
  std::string package;                   // the package bytes
  std::optional<std::string> signature;  // Base64 of a signature file to serve instead of ours
  bool prehashed = true;                 // "ED" (BLAKE2b-512 of the file) or "Ed"
};

class UpdateChannel {
 public:
  // A fresh key pair; its public key goes to DIR/update-key.pub as the program's key setting
  // (one Base64 line of the two-line public key text).
  static Result<UpdateChannel> start(const std::filesystem::path& data_dir);

  UpdateChannel(UpdateChannel&& other) noexcept;
  ~UpdateChannel();

  // The key setting's text.
  std::string key_setting() const;

  void set_release(UpdateRelease release);
  // The manifest, with the package at `package_url`.
  json::Json manifest(std::string_view package_url) const;
  std::string package() const;

  // A signature file for `data` in the Minisign text form.
  std::string sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const;

 private:
  UpdateChannel() = default;
  std::string public_key_text() const;

  std::array<std::uint8_t, 8> m_key_id{};
  std::array<std::uint8_t, 32> m_public{};
  std::array<std::uint8_t, 64> m_secret{};
  mutable std::mutex m_mutex;
  UpdateRelease m_release;
  std::string m_signature;  // Base64 of the signature file of m_release.package
};

// The default package: a script that only says it was run.
std::string default_update_package();

}  // namespace kelpo::devservice
