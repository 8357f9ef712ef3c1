#include "platform/memory.hpp"

#include <malloc.h>

namespace kelpo::platform {

void release_free_memory() {
  // glibc keeps freed memory for reuse; large work done once in a while (a sync pass over a big
  // folder) would otherwise leave its peak resident until the process ends.
  ::malloc_trim(0);
}

}  // namespace kelpo::platform
