// Hints that ask the processor to bring memory toward the core before it is
// read. A writer that walks many records, each in storage of its own, can
// name the next record's storage while it writes the current one: the loads
// it will make then hit the cache instead of waiting on memory. A hint never
// faults and changes no result; a wrong one costs a little bandwidth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kavlo::base {

inline constexpr std::size_t kCacheLine = 64;

// The line holding `at`, for reading. Null is allowed (a hint never faults).
// On x86 the instruction is written out: the compiler drops a loop whose
// only work is __builtin_prefetch as a loop without effect.
inline void prefetch(const void* at) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 (%0)" : : "r"(at));
#else
  __builtin_prefetch(at, 0, 3);
#endif
}

// Every line of the `bytes` bytes from `at`, for reading, at most `most`
// lines: a span larger than that is hinted only in its first `most` lines.
// Nothing for a null `at`: a hint at an unmapped page still costs a walk of
// the page tables.
inline void prefetch_span(const void* at, std::size_t bytes, std::size_t most = 64) {
  if (at == nullptr || bytes == 0) return;
  const auto start = reinterpret_cast<std::uintptr_t>(at) & ~static_cast<std::uintptr_t>(kCacheLine - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(at) + bytes;
  std::size_t lines = 0;
  for (std::uintptr_t line = start; line < end && lines < most; line += kCacheLine, ++lines)
    prefetch(reinterpret_cast<const void*>(line));
}

// Every line of an object, without a loop: its size is known, so the hints
// are a fixed run of instructions. Nothing for null.
template <class T>
inline void prefetch_object(const T* object) {
  if (object == nullptr) return;
  const char* at = reinterpret_cast<const char*>(object);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (prefetch(at + I * kCacheLine), ...);
  }(std::make_index_sequence<(sizeof(T) + kCacheLine - 1) / kCacheLine>{});
  // The last byte's line, which a start within a line pushes one further.
  if constexpr (sizeof(T) % kCacheLine != 1) prefetch(at + sizeof(T) - 1);
}

}  // namespace kavlo::base
