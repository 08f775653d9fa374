#include "base/block_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace kavlo::base {
namespace {

struct Held {
  unsigned char* at;
  std::size_t size;
  unsigned char mark;
};

Held hold(std::size_t size, unsigned char mark) {
  auto* at = static_cast<unsigned char*>(block_allocate(size));
  if (at != nullptr) std::memset(at, mark, size);
  return Held{at, size, mark};
}

// Whether every byte of the block still holds its mark: a block handed out
// twice, or overlapping another, shows as a changed byte.
bool intact(const Held& h) {
  return std::all_of(h.at, h.at + h.size, [&](unsigned char b) { return b == h.mark; });
}

TEST(BlockHeap, EverySizeIsAlignedLargeEnoughAndOwned) {
  std::vector<Held> held;
  for (std::size_t n = 0; n <= kLargestBlock; ++n) {
    Held h = hold(n == 0 ? 1 : n, static_cast<unsigned char>(n));
    ASSERT_NE(h.at, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h.at) % 16, 0u) << n;
    EXPECT_GE(block_usable_size(h.at), h.size) << n;
    EXPECT_TRUE(block_owned(h.at)) << n;
    held.push_back(h);
  }
  for (const Held& h : held) EXPECT_TRUE(intact(h)) << h.size;
  for (const Held& h : held) EXPECT_TRUE(block_release(h.at));
}

TEST(BlockHeap, LeavesOtherMemoryAlone) {
  EXPECT_EQ(block_allocate(kLargestBlock + 1), nullptr);
  EXPECT_FALSE(block_release(nullptr));
  void* from_c = std::malloc(64);
  EXPECT_FALSE(block_owned(from_c));
  EXPECT_FALSE(block_release(from_c));
  std::free(from_c);
  int on_stack = 0;
  EXPECT_FALSE(block_release(&on_stack));
}

TEST(BlockHeap, FreedBlocksServeTheNextRoundsWithoutGrowing) {
  std::size_t chunks_after_first = 0;
  for (int round = 0; round < 6; ++round) {
    std::mt19937 random(7);  // the same sizes every round
    std::vector<Held> held;
    for (int i = 0; i < 40000; ++i) held.push_back(hold(1 + random() % kLargestBlock, static_cast<unsigned char>(i)));
    for (const Held& h : held) ASSERT_TRUE(intact(h));
    std::shuffle(held.begin(), held.end(), random);
    for (const Held& h : held) ASSERT_TRUE(block_release(h.at));
    if (round == 0) chunks_after_first = block_heap_counts().chunks;
  }
  EXPECT_EQ(block_heap_counts().chunks, chunks_after_first);
}

// Blocks allocated by one thread and freed by another come back to the
// first thread's pages; repeated rounds take no new memory.
TEST(BlockHeap, BlocksFreedByAnotherThreadAreTakenBack) {
  std::size_t chunks_after_first = 0;
  std::vector<Held> held;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 30000; ++i) held.push_back(hold(24 + (i % 40) * 16, static_cast<unsigned char>(i)));
    std::thread freer([&] {
      for (const Held& h : held) {
        ASSERT_TRUE(intact(h));
        ASSERT_TRUE(block_release(h.at));
      }
    });
    freer.join();
    held.clear();
    if (round == 0) chunks_after_first = block_heap_counts().chunks;
  }
  EXPECT_EQ(block_heap_counts().chunks, chunks_after_first);
}

// A thread that ends with blocks out leaves its pages; the blocks stay
// valid, are freed from elsewhere, and the pages serve later threads.
TEST(BlockHeap, PagesOfAnEndedThreadAreTakenOver) {
  std::size_t chunks_after_first = 0;
  for (int round = 0; round < 6; ++round) {
    std::vector<Held> held;
    std::thread maker([&] {
      for (int i = 0; i < 20000; ++i) held.push_back(hold(48 + (i % 8) * 16, static_cast<unsigned char>(i)));
    });
    maker.join();
    EXPECT_GT(block_heap_counts().abandoned_pages, 0u);
    // Half freed before another thread takes the pages, half after.
    for (std::size_t i = 0; i < held.size() / 2; ++i) {
      ASSERT_TRUE(intact(held[i]));
      ASSERT_TRUE(block_release(held[i].at));
    }
    std::thread taker([&] {
      std::vector<Held> mine;
      for (int i = 0; i < 20000; ++i) mine.push_back(hold(48 + (i % 8) * 16, 0xA5));
      for (std::size_t i = held.size() / 2; i < held.size(); ++i) {
        ASSERT_TRUE(intact(held[i]));
        ASSERT_TRUE(block_release(held[i].at));
      }
      for (const Held& h : mine) {
        ASSERT_TRUE(intact(h));
        ASSERT_TRUE(block_release(h.at));
      }
    });
    taker.join();
    if (round == 0) chunks_after_first = block_heap_counts().chunks;
  }
  EXPECT_LE(block_heap_counts().chunks, chunks_after_first + 1);
}

// Threads that allocate, hand blocks to each other through a shared
// exchange and free what they receive: every block keeps its contents.
TEST(BlockHeap, ThreadsExchangingBlocksKeepEveryBlockIntact) {
  constexpr int kThreads = 6;
  std::mutex lock;
  std::vector<Held> exchange;
  std::atomic<bool> corrupt{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      std::vector<Held> mine;
      for (int i = 0; i < 60000; ++i) {
        const std::size_t n = 1 + random() % 512;
        mine.push_back(hold(n, static_cast<unsigned char>(random())));
        if (mine.back().at == nullptr) corrupt = true;
        if (random() % 3 == 0) {
          std::lock_guard guard(lock);
          exchange.push_back(mine.back());
          mine.pop_back();
        }
        if (random() % 2 == 0 && !mine.empty()) {
          const std::size_t k = random() % mine.size();
          if (!intact(mine[k]) || !block_release(mine[k].at)) corrupt = true;
          mine[k] = mine.back();
          mine.pop_back();
        }
        if (i % 64 == 0) {
          std::vector<Held> taken;
          {
            std::lock_guard guard(lock);
            taken.swap(exchange);
          }
          for (const Held& h : taken)
            if (!intact(h) || !block_release(h.at)) corrupt = true;
        }
      }
      for (const Held& h : mine)
        if (!intact(h) || !block_release(h.at)) corrupt = true;
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Held& h : exchange)
    if (!intact(h) || !block_release(h.at)) corrupt = true;
  EXPECT_FALSE(corrupt);
}

// Under an address-space limit the heap's growth fails: it gives null (its
// callers then go to the C allocator) and takes memory again once the
// limit is lifted. Run in a child, whose limit the test changes.
TEST(BlockHeap, RefusedMemoryGivesNullAndALaterRequestTriesAgain) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings need the address space";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<void*> held;
        held.reserve(1 << 20);
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        rlimit old{};
        getrlimit(RLIMIT_AS, &old);
        rlimit low = old;
        low.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{16} << 20);
        if (setrlimit(RLIMIT_AS, &low) != 0) std::_Exit(3);
        void* p = nullptr;
        while (held.size() < held.capacity() && (p = block_allocate(kLargestBlock)) != nullptr) held.push_back(p);
        if (p != nullptr || held.empty()) std::_Exit(4);
        if (setrlimit(RLIMIT_AS, &old) != 0) std::_Exit(5);
        if (block_allocate(kLargestBlock) == nullptr) std::_Exit(6);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace kavlo::base
