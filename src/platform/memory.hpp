#pragma once
// The process's heap as the operating system sees it.

namespace kelpo::platform {

// Gives the pages that the allocator holds free back to the system, in every thread's heap, so
// that a large piece of work that has ended does not keep its peak resident. The first call
// also stops the allocator from keeping ever more free memory at the top of its heaps (glibc's
// trim threshold stays at its default instead of growing with the blocks freed). Costs a walk
// over the free lists, and the next large piece of work touches fresh pages again: meant for
// when such work is over for a while, not for every free.
void release_free_memory();

}  // namespace kelpo::platform
