// A heap of small blocks for the extension module's own allocations.
//
// An edit of a large deck frees the previous version of every record it
// replaced (thousands of blocks of a few sizes) and allocates as many again.
// The C allocator keeps freed blocks in lists shared by all sizes, merges
// each with its free neighbours and carves the next ones out of the merged
// space: every step reads allocator headers spread over the whole heap, and
// a slide's records end up scattered over many pages. This heap keeps the
// blocks of one size together in pages of their own, 64 KB each, inside
// 2 MB chunks that the kernel may back with huge pages. A page hands out its
// free blocks lowest address first, from a map of them in the chunk's
// header: taking a block reads nothing of it, and the records made together
// lie together. Releasing a block finds its page by the block's address.
//
// Each thread allocates from pages of its own without a lock. A block freed
// by another thread waits in its page until the owner takes it back; the
// pages of a thread that ends go to whichever thread next needs a page of
// their size. Empty pages are kept for any size; the memory stays with the
// process, as the C allocator's small blocks do.
#pragma once

#include <cstddef>

namespace kavlo::base {

// The largest request the heap serves; larger ones go to the C allocator.
inline constexpr std::size_t kLargestBlock = 1024;

// A block of at least `n` bytes (1 <= n <= kLargestBlock; 0 counts as 1),
// 16-byte aligned, or null when the heap cannot serve it (it could not
// grow, or the calling thread is ending). Never throws.
void* block_allocate(std::size_t n) noexcept;

// Releases `p` when it is a block of this heap and says so; false (and
// nothing done) for any other pointer, null included.
bool block_release(void* p) noexcept;

// Whether `p` lies in memory of this heap.
bool block_owned(const void* p) noexcept;

// The usable size of block `p` of this heap.
std::size_t block_usable_size(const void* p) noexcept;

// What the heap holds, for tests and diagnostics.
struct BlockHeapCounts {
  std::size_t chunks = 0;           // 2 MB chunks taken from the system
  std::size_t pooled_pages = 0;     // empty pages any thread may take
  std::size_t abandoned_pages = 0;  // pages of ended threads still holding blocks
};
BlockHeapCounts block_heap_counts() noexcept;

}  // namespace kavlo::base
