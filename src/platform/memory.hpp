#pragma once
// The process's heap as the operating system sees it.

namespace kelpo::platform {

// Keeps every thread's allocations in one heap, and gives every large block a mapping of its
// own, given back whole when it is freed. glibc gives threads heaps of their own, and gives back
// the free memory at the top of such a heap only in passing, never through release_free_memory:
// a thread that built a large listing, walk or state text once keeps it resident for good. One
// heap is given back whole; small blocks are still taken and freed without a lock through each
// thread's cache. glibc would also raise the size from which a block is mapped to that of each
// large block freed, so that a growing array's later steps come from the heap and leave holes
// there that stay resident. Call it first thing, before a second thread runs: heaps made before
// it stay.
void use_one_heap();

// Gives the pages that the allocator holds free back to the system, so that a large piece of
// work that has ended does not keep its peak resident (in every heap, but only the main heap's
// top: see use_one_heap). The first call also stops the allocator from keeping ever more free
// memory at the top of its heaps (glibc's trim threshold stays at its default instead of growing
// with the blocks freed). Costs a walk over the free lists, and the next large piece of work
// touches fresh pages again: meant for when such work is over for a while, not for every free.
void release_free_memory();

}  // namespace kelpo::platform
