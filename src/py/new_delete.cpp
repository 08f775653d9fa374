// The extension module's operator new and delete: small blocks come from
// the module's block heap (base/block_heap.h), larger ones from the C
// allocator, and delete tells the two apart by address.
//
// The module links the C++ runtime into itself and exports its init
// function only, so these operators serve every allocation of the module's
// code, the runtime's own included, and nothing outside it: the rest of the
// process keeps its allocator. The aligned forms stay the runtime's.
//
// Under AddressSanitizer the sanitizer's operators stay: blocks reused
// here would hide a use after free.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/block_heap.h"

#if defined(__SANITIZE_ADDRESS__)
#define KAVLO_BLOCK_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVLO_BLOCK_HEAP 0
#endif
#endif
#ifndef KAVLO_BLOCK_HEAP
#define KAVLO_BLOCK_HEAP 1
#endif

#if KAVLO_BLOCK_HEAP

namespace {

void* allocate(std::size_t n) {
  if (n <= kavlo::base::kLargestBlock) {
    if (void* p = kavlo::base::block_allocate(n)) return p;
  }
  for (;;) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate_or_null(std::size_t n) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}

void release(void* p) noexcept {
  if (p != nullptr && !kavlo::base::block_release(p)) std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#endif
