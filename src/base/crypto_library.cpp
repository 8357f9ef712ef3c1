#include "base/crypto_library.hpp"

#include <openssl/crypto.h>

namespace kelpo {

void keep_crypto_library_to_the_end() {
  // Only the first initialisation decides whether the exit handler is registered; should it fail,
  // OpenSSL starts the usual way on first use.
  (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace kelpo
