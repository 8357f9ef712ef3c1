#pragma once
// The process's heap as the operating system sees it.

namespace kelpo::platform {

// Gives the pages that the allocator holds free back to the system (every thread's heap), so
// that a large piece of work that has ended does not keep its peak resident. Costs a walk over
// the free lists; meant for after such work, not for every small free.
void release_free_memory();

}  // namespace kelpo::platform
