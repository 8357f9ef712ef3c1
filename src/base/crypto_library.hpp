#pragma once
// How long the crypto library (OpenSSL: the hashes here, TLS under the HTTP client) lives.

namespace kelpo {

// OpenSSL frees its state from an exit handler of its own by default. The program ends without
// waiting for its background tasks (they are asked to stop, never waited for), so a task hashing
// a file or in the middle of a TLS handshake while the process ends would use that freed state
// and crash the process on its way out. Call it first thing, before any other use of OpenSSL and
// before a second thread runs: its state then lasts as long as the process.
void keep_crypto_library_to_the_end();

}  // namespace kelpo
