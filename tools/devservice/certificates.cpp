/*
 * Keeps a private certificate authority and one server certificate as PEM files in the data
 * folder. ensure_certificates first loads or makes the CA pair, because the server certificate is
 * signed with it, and then decides whether the server pair has to be made. Keys and certificates
 * pass between the helpers as owning pointers, and failures the helpers report come back as Result
 * errors that TRY hands up.
 */
#include "certificates.hpp"

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "base/fileio.hpp"
#include "util.hpp"

namespace kelpo::devservice {
namespace {

namespace fs = std::filesystem;

// The free function is a template argument, so the deleter has no state and the pointers below
// stay as small as raw ones.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

constexpr long kDay = 24L * 60 * 60;

// BIO_get_mem_data points into the BIO's own buffer, so the text is copied out before the caller's
// BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// No cipher is given, so the PEM text holds the key unencrypted; ensure_certificates therefore
// stores it with write_private_file.
Result<std::string> key_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return fail("certificates", "cannot write a key");
  return bio_text(bio.get());
}

Result<std::string> cert_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return fail("certificates", "cannot write a certificate");
  return bio_text(bio.get());
}

Result<KeyPtr> read_key(const fs::path& path) {
  const std::string pem = TRY(fileio::read_file(path));
  // The BIO reads from pem without copying it, so pem has to outlive the BIO.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return fail("certificates", "unreadable key " + path.string());
  return key;
}

Result<CertPtr> read_cert(const fs::path& path) {
  const std::string pem = TRY(fileio::read_file(path));
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  CertPtr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) return fail("certificates", "unreadable certificate " + path.string());
  return cert;
}

Result<KeyPtr> new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return fail("certificates", "cannot make a key");
  return key;
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid:always" from the issuer's key identifier. The public key must
// therefore be set before this is called.
Result<void> add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return fail("certificates", std::string("cannot make extension ") + value);
  // X509_add_ext appends (-1) a copy, so ext is freed here whether or not that worked.
  const int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  if (ok != 1) return fail("certificates", "cannot add an extension");
  return {};
}

// A certificate for `subject_key`, signed by `issuer_key` (self-signed when issuer is null).
Result<CertPtr> make_cert(EVP_PKEY* subject_key, const char* common_name, long days, X509* issuer, EVP_PKEY* issuer_key,
                          bool is_ca) {
  CertPtr cert(X509_new());
  if (!cert) return fail("certificates", "out of memory");
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  const std::string serial = random_bytes(16);
  BIGNUM* bn =
      BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.data()), static_cast<int>(serial.size()), nullptr);
  if (bn) BN_set_bit(bn, 0);  // never zero
  // The number is written into the certificate's own serial field, so asn is not freed here.
  ASN1_INTEGER* asn = bn ? BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) : nullptr;
  BN_free(bn);
  if (!asn) return fail("certificates", "cannot set a serial number");
  // Starting a day back lets a client whose clock runs a little behind accept the certificate at
  // once.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay);
  X509_set_pubkey(cert.get(), subject_key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kelpo dev service"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // Clients find the issuer by name, so this must equal the CA's subject; a self-signed
  // certificate repeats its own.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  if (is_ca) {
    // With pathlen:0 the CA can sign server certificates but no further CA below it.
    TRY(add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0"));
    TRY(add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign"));
    // The server certificate's "keyid:always" copies this identifier and fails if the CA has none.
    TRY(add_extension(cert.get(), signer, NID_subject_key_identifier, "hash"));
  } else {
    TRY(add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE"));
    TRY(add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature"));
    TRY(add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth"));
    // Clients match the address they connect to against these entries, so both ways of naming this
    // machine are listed.
    TRY(add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
    TRY(add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always"));
  }
  // Signing comes last because the signature covers all fields set above. X509_sign returns the
  // signature's size, so zero or less is a failure.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) <= 0) return fail("certificates", "cannot sign");
  return cert;
}

bool ends_within(X509* cert, long days) {
  // Later than now + days counts as still fine.
  time_t limit = time(nullptr) + days * kDay;
  // X509_cmp_time returns -1 for earlier or equal and 0 for an unreadable time, so both count as
  // ending.
  return X509_cmp_time(X509_get0_notAfter(cert), &limit) <= 0;
}

}  // namespace

Result<CertificateFiles> ensure_certificates(const fs::path& data_dir) {
  CertificateFiles files{data_dir / "ca.pem", data_dir / "server.pem", data_dir / "server-key.pem"};
  const fs::path ca_key_path = data_dir / "ca-key.pem";

  KeyPtr ca_key;
  CertPtr ca;
  // Both CA files are needed to go on. If one is missing a new pair is made, but a file that
  // exists and cannot be read is an error and is not replaced.
  if (fs::exists(files.ca) && fs::exists(ca_key_path)) {
    ca_key = TRY(read_key(ca_key_path));
    ca = TRY(read_cert(files.ca));
  } else {
    ca_key = TRY(new_key());
    ca = TRY(make_cert(ca_key.get(), "Kelpo dev service CA", 3650, nullptr, ca_key.get(), true));
    const std::string ca_key_text = TRY(key_pem(ca_key.get()));
    const std::string ca_text = TRY(cert_pem(ca.get()));
    TRY(write_private_file(ca_key_path, ca_key_text));
    TRY(fileio::replace_file(files.ca, ca_text, fileio::Flush::no));
    // A server certificate of an older CA is of no use any more.
    std::error_code ec;
    // With this file gone, the check below makes a new server pair. The error code is ignored, as
    // on a first run there is nothing to remove.
    fs::remove(files.server, ec);
  }

  bool renew = !fs::exists(files.server) || !fs::exists(files.server_key);
  if (!renew) {
    auto server = read_cert(files.server);
    // Unlike with the CA, an unreadable server certificate is simply replaced. One made for 397
    // days is renewed by the first start after about day 367.
    renew = !server || ends_within(server->get(), 30);
  }
  if (renew) {
    KeyPtr key = TRY(new_key());
    CertPtr cert = TRY(make_cert(key.get(), "127.0.0.1", 397, ca.get(), ca_key.get(), false));
    const std::string key_text = TRY(key_pem(key.get()));
    const std::string cert_text = TRY(cert_pem(cert.get()));
    TRY(write_private_file(files.server_key, key_text));
    TRY(fileio::replace_file(files.server, cert_text, fileio::Flush::no));
  }
  return files;
}

}  // namespace kelpo::devservice
