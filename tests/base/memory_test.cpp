#include "base/memory.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(Memory, DuplicateKeepsASpareZeroByte) {
  char* empty = strDuplicate("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  EXPECT_EQ(empty[1], '\0');  // the block holds 2 bytes (ASan checks the size)
  memFree(empty);

  char* copy = strDuplicate("abc");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  copy[3] = 'd';  // the spare byte lets a caller append one character
  EXPECT_STREQ(copy, "abcd");
  memFree(copy);

  EXPECT_EQ(strDuplicate(nullptr), nullptr);
}

TEST(Memory, AllocResizeAndFree) {
  auto* block = static_cast<unsigned char*>(memAllocZeroed(64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0);
  block[63] = 7;
  block = static_cast<unsigned char*>(memResize(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[63], 7);
  // A zero size still yields a block, so null keeps meaning failure.
  block = static_cast<unsigned char*>(memResize(block, 0));
  EXPECT_NE(block, nullptr);
  memFree(block);

  void* fresh = memResize(nullptr, 16);
  EXPECT_NE(fresh, nullptr);
  memFree(fresh);
  memFree(nullptr);
  EXPECT_EQ(memAllocZeroed(0), nullptr);
}

// Large blocks start on a huge-page boundary; every block of any size is
// used, grown and freed like the others (one of many huge pages is mapped by
// a team of threads).
TEST(Memory, LargeBlocksAreAlignedAndBehaveAsAnyOther) {
  for (const std::size_t n : {std::size_t{100}, kMemLargeBlock - 1, kMemLargeBlock,
                              3 * kMemLargeBlock + 5, 33 * kMemLargeBlock + 1}) {
    auto* block = static_cast<unsigned char*>(memAllocLarge(n));
    ASSERT_NE(block, nullptr) << n;
    if (n >= kMemLargeBlock) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kMemLargeBlock, 0u) << n;
    }
    std::memset(block, 0xab, n);
    block = static_cast<unsigned char*>(memResize(block, n + 4096));
    ASSERT_NE(block, nullptr) << n;
    EXPECT_EQ(block[n - 1], 0xab) << n;
    block[n + 4095] = 1;
    memFree(block);
  }
  EXPECT_EQ(memAllocLarge(0), nullptr);
}

// Whether the memory page holding p is mapped.
bool pageMapped(const unsigned char* p) {
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) / pageSize * pageSize;
  unsigned char resident = 0;
  return mincore(reinterpret_cast<void*>(at), 1, &resident) == 0 && (resident & 1) != 0;
}

// A large block comes back with every one of its huge pages mapped, whatever
// the team that maps them (the calling thread for a few pages, a team for
// many, its threads' shares uneven).  The blocks stay alive until all are
// looked at, so no block takes over pages another one mapped; those above
// the C library's largest own-mapping threshold (32 MiB) are always fresh
// mappings.
TEST(Memory, LargeBlocksComeBackWithEveryHugePageMapped) {
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 3, 8}) {
    omp_set_num_threads(threads);
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (const std::size_t pages : {1, 2, 3, 4, 7, 17, 33}) {
      const std::size_t n = pages * kMemLargeBlock - (pages > 1 ? kMemLargeBlock / 3 : 0);
      blocks.emplace_back(static_cast<unsigned char*>(memAllocLarge(n)), pages);
      ASSERT_NE(blocks.back().first, nullptr) << threads << " threads, " << pages << " pages";
    }
    for (const auto& [block, pages] : blocks) {
      for (std::size_t page = 0; page < pages; ++page) {
        EXPECT_TRUE(pageMapped(block + page * kMemLargeBlock))
            << threads << " threads, page " << page << " of " << pages;
      }
    }
    for (const auto& block : blocks) memFree(block.first);
  }
  omp_set_num_threads(saved);
}

}  // namespace
