#pragma once
// The dev service's own certificate authority and its server certificate for 127.0.0.1 and
// localhost, made with OpenSSL in the data folder on first run. Clients trust "ca.pem".

#include <filesystem>

#include "base/error.hpp"

namespace kelpo::devservice {

struct CertificateFiles {
  std::filesystem::path ca;          // ca.pem, the certificate clients add to their trust
  std::filesystem::path server;      // server.pem
  std::filesystem::path server_key;  // server-key.pem, owner-only
};

// Creates what is missing: the CA on first run, the server certificate when it is missing or
// close to its end.
Result<CertificateFiles> ensure_certificates(const std::filesystem::path& data_dir);

}  // namespace kelpo::devservice
