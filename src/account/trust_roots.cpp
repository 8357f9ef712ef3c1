/*
 * Builds the PEM text of the roots the service client trusts, and judges such text by letting
 * OpenSSL parse it from memory. Counting reads on to the end and is also the gate an extra CA file
 * has to pass, while the cheaper check stops after one certificate.
 */
#include "account/trust_roots.hpp"

#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "base/fileio.hpp"

namespace kelpo::account {

std::string service_trust_anchors() {
  std::string pem(embedded_trust_roots());
#ifdef KELPO_EXTRA_CA_FILE
  if (auto extra = fileio::read_file(KELPO_EXTRA_CA_FILE); extra && count_pem_certificates(*extra) > 0) {
    // A PEM marker has to start its own line; without the break the first added BEGIN would stick
    // to the last END.
    if (!pem.ends_with('\n')) pem += '\n';
    pem += *extra;
  }
#endif
  return pem;
}

std::size_t count_pem_certificates(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return 0;
  std::size_t count = 0;
  while (true) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (!cert) break;
    X509_free(cert);
    ++count;
  }
  // The loop ends on "no more certificates" or on a damaged one; only the first is fine.
  const unsigned long err = ERR_peek_last_error();
  const bool clean_end = err == 0 || (ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE);
  // The read that ends the loop leaves its error on the thread's queue, where a later TLS call
  // could take it for its own.
  ERR_clear_error();
  return clean_end ? count : 0;
}

bool has_pem_certificate(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return false;
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  ERR_clear_error();
  if (!cert) return false;
  X509_free(cert);
  return true;
}

}  // namespace kelpo::account
