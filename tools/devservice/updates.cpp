/*
 * Builds signature texts with libsodium and keeps one release with its signature ready to serve.
 * start() makes the keys, signs the default package through set_release() and hands the channel
 * over by move. set_release() later swaps in another release, which manifest() and package() read
 * back. One mutex guards the release and its signature, while the key fields stay unchanged once
 * start() has filled them.
 */
#include "updates.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "util.hpp"

namespace kelpo::devservice {
namespace {

std::string base64(std::string_view bytes) {
  // The length macro counts the terminating NUL, so 3 bytes get a buffer of 5 for 4 characters;
  // the resize below drops the extra.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The view borrows the array, which must outlive it.
template <std::size_t N>
std::string_view view(const std::array<std::uint8_t, N>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), N};
}

std::string_view this_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

}  // namespace

std::string default_update_package() {
  return "#!/bin/sh\n"
         "echo \"kelpo dev update package started with: $*\" >&2\n"
         "exit 0\n";
}

Result<UpdateChannel> UpdateChannel::start(const std::filesystem::path& data_dir) {
  // A negative result means failure; repeated initialisation gives 1 and passes.
  if (sodium_init() < 0) return fail("update key", "libsodium cannot start");
  UpdateChannel channel;
  crypto_sign_keypair(channel.m_public.data(), channel.m_secret.data());
  randombytes_buf(channel.m_key_id.data(), channel.m_key_id.size());
  UpdateRelease release;
  release.package = default_update_package();
  // Needs the key pair and key id above, since this call signs the package with them.
  channel.set_release(std::move(release));
  if (auto written = write_private_file(data_dir / "update-key.pub", channel.key_setting() + "\n"); !written)
    return std::unexpected(written.error());
  return channel;
}

UpdateChannel::UpdateChannel(UpdateChannel&& other) noexcept
    : m_key_id(other.m_key_id), m_public(other.m_public), m_secret(other.m_secret) {
  // A mutex cannot be moved, so this object starts with its own and locks the source's only to
  // take the release.
  std::lock_guard g(other.m_mutex);
  m_release = std::move(other.m_release);
  m_signature = std::move(other.m_signature);
  // Moving a std::array copies its bytes, so the source's secret key has to be wiped here.
  sodium_memzero(other.m_secret.data(), other.m_secret.size());
}

UpdateChannel::~UpdateChannel() { sodium_memzero(m_secret.data(), m_secret.size()); }

std::string UpdateChannel::public_key_text() const {
  // The key id in the comment is the little-endian number, as hexadecimal digits.
  std::string id;
  // Walks the id from its last byte: 01 02 03 04 05 06 07 08 prints as 0807060504030201. The
  // Base64 line keeps the stored order.
  for (auto it = m_key_id.rbegin(); it != m_key_id.rend(); ++it) id += fmt::format("{:02X}", *it);
  return "untrusted comment: minisign public key " + id + "\n" +
         base64(std::string("Ed") + std::string(view(m_key_id)) + std::string(view(m_public))) + "\n";
}

std::string UpdateChannel::key_setting() const { return base64(public_key_text()); }

// Makes two signatures: one over the data or its digest, one binding the trusted comment to the
// first. The comment must be a single line because the result is line-based.
std::string UpdateChannel::sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
  std::array<std::uint8_t, 64> digest{};
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t length = data.size();
  if (prehashed) {
    // Unkeyed BLAKE2b with a 64-byte output; the signature then covers this digest instead of the
    // data.
    crypto_generichash(digest.data(), digest.size(), message, length, nullptr, 0);
    message = digest.data();
    length = digest.size();
  }
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, message, length, m_secret.data());

  // The second signature covers the 64 raw signature bytes followed by the comment, so altering
  // either one breaks it.
  std::string global_message(view(signature));
  global_message += trusted_comment;
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), m_secret.data());

  // The tag tells a verifier whether to hash first. Tag, key id and signature make 2 + 8 + 64 = 74
  // bytes, or 100 Base64 characters.
  return "untrusted comment: signature from the kelpo dev service\n" +
         base64(std::string(prehashed ? "ED" : "Ed") + std::string(view(m_key_id)) + std::string(view(signature))) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(view(global)) + "\n";
}

void UpdateChannel::set_release(UpdateRelease release) {
  // A signature supplied with the release is served unchanged, even if it doesn't match the
  // package. This must run before the release is moved from, and it needs no lock because signing
  // reads only the keys.
  std::string signature = release.signature.value_or(
      base64(sign(release.package, release.prehashed,
                  fmt::format("timestamp:{}\tfile:kelpodesktop-{}-installer", unix_now(), release.version))));
  std::lock_guard g(m_mutex);
  m_release = std::move(release);
  m_signature = std::move(signature);
}

json::Json UpdateChannel::manifest(std::string_view package_url) const {
  // Held throughout so that the version and signature come from the same release.
  std::lock_guard g(m_mutex);
  json::Json entry = json::Json::object();
  entry["url"] = std::string(package_url);
  entry["signature"] = m_signature;
  json::Json platforms = json::Json::object();
  // The entry is keyed by platform name; an empty one falls back to the architecture this service
  // was compiled for.
  platforms[m_release.platform.empty() ? std::string(this_platform()) : m_release.platform] = std::move(entry);
  json::Json manifest = json::Json::object();
  manifest["version"] = m_release.version;
  manifest["notes"] = m_release.notes ? json::Json(*m_release.notes) : json::Json(nullptr);
  manifest["pub_date"] = m_release.pub_date;
  manifest["platforms"] = std::move(platforms);
  return manifest;
}

std::string UpdateChannel::package() const {
  std::lock_guard g(m_mutex);
  return m_release.package;
}

}  // namespace kelpo::devservice
