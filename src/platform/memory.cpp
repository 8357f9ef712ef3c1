#include "platform/memory.hpp"

#include <malloc.h>

#include <mutex>

namespace kelpo::platform {

void use_one_heap() {
  ::mallopt(M_ARENA_MAX, 1);
  // Fixed at glibc's starting value (see the header).
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void release_free_memory() {
  // glibc raises its trim threshold with every large block freed (up to 64 MiB), and a thread's
  // heap gives back the free memory at its top only above that threshold; malloc_trim does not
  // reach it either. Fixed at glibc's own default, a thread that did a large piece of work once
  // gives it back like the main thread.
  static std::once_flag fixed;
  std::call_once(fixed, [] { ::mallopt(M_TRIM_THRESHOLD, 128 * 1024); });
  // What is free inside the heaps, page by page.
  ::malloc_trim(0);
}

}  // namespace kelpo::platform
