#pragma once
// The certificates the service client trusts.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpo::account {

// The public root certificates embedded at build time (PEM blocks, one after the other).
std::string_view embedded_trust_roots();
std::size_t embedded_trust_root_count();

// What the product's own client trusts: the embedded roots and, only in a development build
// configured with an extra CA file, that file's certificates. The file is read on every call
// because the dev service creates it on its first run, possibly after the build; a missing or
// unreadable file adds nothing.
std::string service_trust_anchors();

// How many certificates of a PEM text OpenSSL reads; 0 when there is none or one is damaged.
std::size_t count_pem_certificates(std::string_view pem);

// Whether OpenSSL reads a first certificate from a PEM text. Cheap where counting is not: the
// client checks its roots on every start, before any window shows, and the embedded ones are
// counted by the tests of the build.
bool has_pem_certificate(std::string_view pem);

}  // namespace kelpo::account
