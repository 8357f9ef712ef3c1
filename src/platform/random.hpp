#pragma once
// Bytes from the system's random source, for secrets (proof keys, keys, test payloads).

#include <span>

#include "base/error.hpp"

namespace kelpo::platform {

// Fills the buffer from getrandom(2), waiting for the pool when it is not ready yet. Fails when
// the source fails; there is never a weaker fallback.
Result<void> fill_random(std::span<unsigned char> bytes);

}  // namespace kelpo::platform
