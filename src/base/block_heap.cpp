#include "base/block_heap.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include <pthread.h>
#include <sys/mman.h>

namespace kavlo::base {

namespace {

constexpr std::size_t kChunk = std::size_t{2} << 20;  // a huge page
constexpr std::size_t kPage = std::size_t{64} << 10;
constexpr std::size_t kPages = kChunk / kPage;
constexpr std::size_t kDescriptorBytes = 128;
constexpr std::size_t kStep = 16;
// A page's free map: a bit per block, set while the block is free.
constexpr std::size_t kMapWords = kPage / kStep / 64;
constexpr std::size_t kMapBytes = kMapWords * sizeof(std::uint64_t);
static_assert(kMapWords <= 64, "a page's summary word has a bit per map word");
// The descriptors and the free maps lead the chunk; page 0 starts after them.
constexpr std::size_t kHeader = kPages * (kDescriptorBytes + kMapBytes);
constexpr std::size_t kClasses = kLargestBlock / kStep + 1;  // class c holds blocks of c * kStep bytes
// Chunks are looked up by address in a bitmap over the user address space
// of x86-64 and AArch64 with 4-level tables; a chunk mapped above it is
// given back and the heap serves nothing more from the system.
constexpr unsigned kAddressBits = 47;
constexpr std::size_t kChunkSlots = (std::uintptr_t{1} << kAddressBits) / kChunk;
// Empty pages a thread keeps before handing some to the shared pool.
constexpr std::size_t kKeptEmptyPages = 64;

struct Block {
  Block* next;
};

struct Heap;

enum class PageState : std::uint8_t { kEmpty, kAvailable, kFull, kAbandoned };

// A page's descriptor, in its chunk's header. Its map, lists and counts are
// its owner's alone, except `remote`, `queued` and `reclaim_next`, which any
// thread changes under the shared lock, and `owner`, which changes under the
// lock too and which a thread reads without it only to see whether the
// page is its own.
//
// Blocks are handed out from the free map, lowest address first: taking a
// block reads nothing of it (a freed block of a large deck is long out of
// the caches), and the blocks of one burst of allocations follow each
// other in memory. What the owner's work reads comes first, in one line.
struct alignas(64) Page {
  std::uint64_t* map = nullptr;  // the free map, in the chunk's header
  char* start = nullptr;         // block 0
  std::atomic<Heap*> owner{nullptr};
  std::uint32_t block_size = 0;  // 0 while empty
  std::uint32_t capacity = 0;    // blocks in the page
  std::uint32_t used = 0;        // blocks out, counting those waiting in `remote`
  std::uint32_t reciprocal = 0;  // ceil(2^32 / block_size): a block's index by multiplication
  std::uint64_t summary = 0;     // bit w set while map word w has a bit set
  std::uint16_t size_class = 0;
  PageState state = PageState::kEmpty;
  bool queued = false;           // in its owner's reclaim list
  Page* prev = nullptr;          // in the list the page is in
  Page* next = nullptr;
  Block* remote = nullptr;       // blocks freed by other threads
  Page* reclaim_next = nullptr;
};
static_assert(sizeof(Page) <= kDescriptorBytes);

struct Chunk {
  Page pages[kPages];
  std::uint64_t maps[kPages][kMapWords];
};
static_assert(sizeof(Chunk) <= kHeader);

char* page_start(Page* p) {
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(p) & ~(kChunk - 1));
  const std::size_t index = static_cast<std::size_t>(p - chunk->pages);
  return reinterpret_cast<char*>(chunk) + (index == 0 ? kHeader : index * kPage);
}

std::size_t page_area(Page* p) {
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(p) & ~(kChunk - 1));
  return p == chunk->pages ? kPage - kHeader : kPage;
}

Page* page_of(const void* at) {
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  auto* chunk = reinterpret_cast<Chunk*>(address & ~(kChunk - 1));
  return &chunk->pages[(address & (kChunk - 1)) / kPage];
}

// A doubly linked list of pages through `prev` and `next`.
struct PageList {
  Page* head = nullptr;
  std::size_t size = 0;

  void push(Page* p) {
    p->prev = nullptr;
    p->next = head;
    if (head != nullptr) head->prev = p;
    head = p;
    ++size;
  }
  void remove(Page* p) {
    if (p->prev != nullptr) p->prev->next = p->next;
    else head = p->next;
    if (p->next != nullptr) p->next->prev = p->prev;
    p->prev = p->next = nullptr;
    --size;
  }
  Page* pop() {
    Page* p = head;
    if (p != nullptr) remove(p);
    return p;
  }
};

struct Heap {
  Page* current[kClasses] = {};   // the page the class's blocks come from
  PageList available[kClasses];   // pages with blocks to hand out, `current` among them
  PageList full[kClasses];        // pages with none
  PageList empty;                 // empty pages, for any class
  // Pages other threads freed blocks into (under the lock), and whether
  // there are any (read without it).
  Page* reclaim = nullptr;
  std::atomic<bool> pending{false};
  Heap* next_spare = nullptr;
};

// What all threads share, under `lock`.
struct Shared {
  std::mutex lock;
  PageList pool;                   // empty pages
  PageList abandoned[kClasses];    // pages of ended threads
  Heap* spare_heaps = nullptr;     // heaps of ended threads, for new ones
  std::size_t chunks = 0;
  bool exhausted = false;          // the system maps chunks beyond the address map
};

Shared& shared() {
  // Never destroyed: blocks are freed until the process is gone.
  alignas(Shared) static unsigned char storage[sizeof(Shared)];
  static Shared* const instance = new (storage) Shared();
  return *instance;
}

std::atomic<std::uint64_t> chunk_bits[kChunkSlots / 64];

bool chunk_registered(std::uintptr_t address) {
  if (address >> kAddressBits) return false;
  const std::uintptr_t slot = address / kChunk;
  return (chunk_bits[slot / 64].load(std::memory_order_acquire) >> (slot % 64)) & 1;
}

void register_chunk(const void* chunk) {
  const std::uintptr_t slot = reinterpret_cast<std::uintptr_t>(chunk) / kChunk;
  chunk_bits[slot / 64].fetch_or(std::uint64_t{1} << (slot % 64), std::memory_order_release);
}

// A new chunk's pages, all empty, or null. Under the lock.
Chunk* map_chunk(Shared& s) {
  if (s.exhausted) return nullptr;
  // Twice the size, so that an aligned chunk lies inside; the rest is given back.
  // A failure (a memory limit, say) leaves this request to the C allocator;
  // a later one tries again.
  void* mapped = mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kChunk - 1) & ~(kChunk - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  if (start + 2 * kChunk > aligned + kChunk)
    munmap(reinterpret_cast<void*>(aligned + kChunk), start + 2 * kChunk - (aligned + kChunk));
  if ((aligned + kChunk - 1) >> kAddressBits) {
    munmap(reinterpret_cast<void*>(aligned), kChunk);
    s.exhausted = true;
    return nullptr;
  }
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), kChunk, MADV_HUGEPAGE);
#endif
  auto* chunk = new (reinterpret_cast<void*>(aligned)) Chunk();
  for (std::size_t i = 0; i < kPages; ++i) chunk->pages[i].map = chunk->maps[i];
  register_chunk(chunk);
  ++s.chunks;
  return chunk;
}

// Marks block `b` of `p` free in the map.
void mark_free(Page* p, const void* b) {
  const auto offset = static_cast<std::uint64_t>(static_cast<const char*>(b) - p->start);
  const auto index = static_cast<std::uint32_t>((offset * p->reciprocal) >> 32);
  const std::uint32_t word = index / 64;
  p->map[word] |= std::uint64_t{1} << (index % 64);
  p->summary |= std::uint64_t{1} << word;
  --p->used;
}

// Takes the blocks other threads freed into `p`. Under the lock.
void take_remote(Page* p) {
  Block* b = p->remote;
  p->remote = nullptr;
  while (b != nullptr) {
    Block* next = b->next;
    mark_free(p, b);
    b = next;
  }
}

bool has_blocks(const Page* p) { return p->summary != 0; }

// Marks a page that holds no block as empty, for any class.
void empty_out(Page* p) {
  p->state = PageState::kEmpty;
  p->block_size = 0;
  p->capacity = 0;
  p->summary = 0;
}

// Hands an empty page to the shared pool. Under the lock.
void to_pool(Shared& s, Page* p) {
  p->owner.store(nullptr, std::memory_order_relaxed);
  s.pool.push(p);
}

// --- The calling thread's heap

struct ThreadSlot {
  Heap* heap = nullptr;
  bool ended = false;
};
thread_local ThreadSlot slot;

void abandon(Heap* h);

// Gives the thread's pages away when it ends.
struct ThreadEnd {
  ThreadEnd() = default;
  ThreadEnd(const ThreadEnd&) = delete;
  ThreadEnd& operator=(const ThreadEnd&) = delete;
  ~ThreadEnd() {
    slot.ended = true;
    if (Heap* h = slot.heap) {
      slot.heap = nullptr;
      abandon(h);
    }
  }
  void arm() {}
};
thread_local ThreadEnd thread_end;

Heap* make_heap() {
  if (slot.ended) return nullptr;
  Shared& s = shared();
  Heap* h = nullptr;
  {
    std::lock_guard guard(s.lock);
    if (s.spare_heaps != nullptr) {
      h = s.spare_heaps;
      s.spare_heaps = h->next_spare;
    }
  }
  if (h == nullptr) {
    void* at = mmap(nullptr, sizeof(Heap), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    h = new (at) Heap();
  }
  thread_end.arm();  // registers the thread's end
  slot.heap = h;
  return h;
}

Heap* thread_heap() {
  Heap* h = slot.heap;
  return h != nullptr ? h : make_heap();
}

// Readies empty page `p` for class `c` of heap `h`.
void start_page(Heap* h, Page* p, std::size_t c) {
  p->size_class = static_cast<std::uint16_t>(c);
  p->block_size = static_cast<std::uint32_t>(c * kStep);
  p->reciprocal = static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + p->block_size - 1) / p->block_size);
  p->start = page_start(p);
  p->capacity = static_cast<std::uint32_t>(page_area(p) / p->block_size);
  const std::uint32_t full_words = p->capacity / 64;
  p->summary = 0;
  for (std::uint32_t w = 0; w < kMapWords; ++w) {
    p->map[w] = w < full_words ? ~std::uint64_t{0}
                               : w == full_words ? (std::uint64_t{1} << (p->capacity % 64)) - 1 : 0;
    if (p->map[w] != 0) p->summary |= std::uint64_t{1} << w;
  }
  p->used = 0;
  p->state = PageState::kAvailable;
  p->owner.store(h, std::memory_order_relaxed);
  h->available[c].push(p);
}

// An empty page of `h`'s own, from the shared pool or from a new chunk.
Page* empty_page(Heap* h) {
  if (Page* p = h->empty.pop()) return p;
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (Page* p = s.pool.pop()) {
    p->owner.store(h, std::memory_order_relaxed);
    return p;
  }
  Chunk* chunk = map_chunk(s);
  if (chunk == nullptr) return nullptr;
  for (std::size_t i = kPages; i-- > 1;) {
    chunk->pages[i].owner.store(h, std::memory_order_relaxed);
    h->empty.push(&chunk->pages[i]);
  }
  chunk->pages[0].owner.store(h, std::memory_order_relaxed);
  return &chunk->pages[0];
}

void retire_page(Heap* h, Page* p) {
  empty_out(p);
  h->empty.push(p);
  if (h->empty.size <= kKeptEmptyPages) return;
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  while (h->empty.size > kKeptEmptyPages / 2) to_pool(s, h->empty.pop());
}

// A full page of `h` that has blocks again.
void make_available(Heap* h, Page* p) {
  const std::size_t c = p->size_class;
  h->full[c].remove(p);
  h->available[c].push(p);
  p->state = PageState::kAvailable;
}

// Takes back what other threads freed into `h`'s pages. Under the lock: a
// page let out of the reclaim list may be queued again at once.
void reclaim_locked(Heap* h) {
  Page* p = h->reclaim;
  h->reclaim = nullptr;
  h->pending.store(false, std::memory_order_relaxed);
  while (p != nullptr) {
    Page* next = p->reclaim_next;
    p->reclaim_next = nullptr;
    p->queued = false;
    take_remote(p);
    const std::size_t c = p->size_class;
    if (p->state == PageState::kFull && has_blocks(p)) make_available(h, p);
    if (p->state == PageState::kAvailable && p->used == 0 && h->current[c] != p) {
      h->available[c].remove(p);
      empty_out(p);
      h->empty.push(p);
    }
    p = next;
  }
}

void reclaim(Heap* h) {
  std::lock_guard guard(shared().lock);
  reclaim_locked(h);
}

// A page of class `c` with blocks to hand out, made current, or null.
Page* refill(Heap* h, std::size_t c) {
  if (h->pending.load(std::memory_order_acquire)) reclaim(h);
  if (Page* p = h->current[c]) {
    if (has_blocks(p)) return p;
    h->available[c].remove(p);
    h->full[c].push(p);
    p->state = PageState::kFull;
    h->current[c] = nullptr;
  }
  if (Page* p = h->available[c].head) {
    h->current[c] = p;
    return p;
  }
  // A page an ended thread left, with its blocks freed since taken back.
  Shared& s = shared();
  {
    std::lock_guard guard(s.lock);
    while (Page* p = s.abandoned[c].pop()) {
      p->owner.store(h, std::memory_order_relaxed);
      p->queued = false;
      take_remote(p);
      if (p->used == 0) {
        empty_out(p);
        h->empty.push(p);
        continue;
      }
      if (has_blocks(p)) {
        p->state = PageState::kAvailable;
        h->available[c].push(p);
        h->current[c] = p;
        return p;
      }
      p->state = PageState::kFull;
      h->full[c].push(p);
    }
  }
  Page* p = empty_page(h);
  if (p == nullptr) return nullptr;
  start_page(h, p, c);
  h->current[c] = p;
  return p;
}

// The lowest free block of `p`, which has one.
void* take_block(Page* p) {
  const auto word = static_cast<std::uint32_t>(__builtin_ctzll(p->summary));
  const std::uint64_t bits = p->map[word];
  const std::uint64_t rest = bits & (bits - 1);
  p->map[word] = rest;
  if (rest == 0) p->summary &= p->summary - 1;
  ++p->used;
  const std::size_t index = std::size_t{word} * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
  return p->start + index * p->block_size;
}

// The allocation of a block of class `c` when the thread has no heap yet
// or its current page of the class has no block left.
[[gnu::noinline]] void* allocate_slowly(std::size_t c) noexcept {
  Heap* h = thread_heap();
  if (h == nullptr) return nullptr;
  Page* p = refill(h, c);
  return p != nullptr ? take_block(p) : nullptr;
}

// After a block went back to `p`: a full page has blocks again, and a
// page with none out is emptied unless it is current.
[[gnu::noinline]] void settle_page(Heap* h, Page* p) {
  const std::size_t c = p->size_class;
  if (p->state == PageState::kFull) make_available(h, p);
  if (p->used == 0 && h->current[c] != p) {
    h->available[c].remove(p);
    retire_page(h, p);
  }
}

void local_release(Heap* h, Page* p, Block* b) {
  mark_free(p, b);
  if (p->state == PageState::kFull || p->used == 0) [[unlikely]] settle_page(h, p);
}

[[gnu::noinline]] void remote_release(Page* p, Block* b) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  b->next = p->remote;
  p->remote = b;
  Heap* owner = p->owner.load(std::memory_order_relaxed);
  if (owner != nullptr && !p->queued) {
    p->queued = true;
    p->reclaim_next = owner->reclaim;
    owner->reclaim = p;
    owner->pending.store(true, std::memory_order_release);
  }
}

// Blocks freed into an abandoned page stay in it until another thread
// takes the page.
void abandon(Heap* h) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  reclaim_locked(h);
  for (std::size_t c = 0; c < kClasses; ++c) {
    h->current[c] = nullptr;
    for (PageList* list : {&h->available[c], &h->full[c]}) {
      while (Page* p = list->pop()) {
        if (p->used == 0) {
          empty_out(p);
          to_pool(s, p);
          continue;
        }
        p->state = PageState::kAbandoned;
        p->owner.store(nullptr, std::memory_order_relaxed);
        s.abandoned[c].push(p);
      }
    }
  }
  while (Page* p = h->empty.pop()) to_pool(s, p);
  h->next_spare = s.spare_heaps;
  s.spare_heaps = h;
}

// A forked child has one thread: the lock must not stay taken by a thread
// of the parent that the child does not have.
void lock_for_fork() { shared().lock.lock(); }
void unlock_after_fork() { shared().lock.unlock(); }
[[maybe_unused]] const int fork_handlers = [] {
  shared();
  return pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork);
}();

}  // namespace

void* block_allocate(std::size_t n) noexcept {
  const std::size_t c = n <= kStep ? 1 : (n + kStep - 1) / kStep;
  if (c >= kClasses) return nullptr;
  Heap* h = slot.heap;
  if (h != nullptr) [[likely]] {
    Page* p = h->current[c];
    if (p != nullptr && has_blocks(p)) [[likely]]
      return take_block(p);
  }
  return allocate_slowly(c);
}

bool block_owned(const void* p) noexcept { return p != nullptr && chunk_registered(reinterpret_cast<std::uintptr_t>(p)); }

bool block_release(void* p) noexcept {
  if (!block_owned(p)) return false;
  Page* page = page_of(p);
  auto* b = static_cast<Block*>(p);
  Heap* h = slot.heap;
  if (h != nullptr && page->owner.load(std::memory_order_relaxed) == h) local_release(h, page, b);
  else remote_release(page, b);
  return true;
}

std::size_t block_usable_size(const void* p) noexcept { return page_of(p)->block_size; }

BlockHeapCounts block_heap_counts() noexcept {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  BlockHeapCounts counts;
  counts.chunks = s.chunks;
  counts.pooled_pages = s.pool.size;
  for (const PageList& list : s.abandoned) counts.abandoned_pages += list.size;
  return counts;
}

}  // namespace kavlo::base
