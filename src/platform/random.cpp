/*
 * Fills a buffer from getrandom in a loop, since one call may deliver fewer bytes than asked or be
 * interrupted by a signal before delivering any.
 */
#include "platform/random.hpp"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

namespace kelpo::platform {

Result<void> fill_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("random source", std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace kelpo::platform
