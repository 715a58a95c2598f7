#include "base/memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "base/parallel_team.h"

namespace {

// Huge pages each thread maps at least when a block is mapped by a team:
// zeroing a page costs far more than handing it to a thread.
constexpr long long kMappedBlocksPerThread = 4;

}  // namespace

void* memAllocZeroed(std::size_t n) {
  if (n == 0) return nullptr;
  return std::calloc(1, n);
}

void* memResize(void* p, std::size_t n) {
  // realloc(p, 0) may free p and return null, which a caller would take for
  // a failure while p is gone; ask for one byte instead.
  return std::realloc(p, n == 0 ? 1 : n);
}

char* strDuplicate(const char* s) {
  if (s == nullptr) return nullptr;
  const std::size_t len = std::strlen(s);
  auto* copy = static_cast<char*>(std::malloc(len + 2));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, s, len);
  copy[len] = '\0';
  copy[len + 1] = '\0';
  return copy;
}

void* memAllocLarge(std::size_t n) {
  if (n == 0) return nullptr;
  if (n < kMemLargeBlock) return std::malloc(n);
  const std::size_t rounded = (n + kMemLargeBlock - 1) / kMemLargeBlock * kMemLargeBlock;
  if (rounded < n) return nullptr;
  void* p = std::aligned_alloc(kMemLargeBlock, rounded);
  if (p == nullptr) return std::malloc(n);
  // Only advice: where huge pages are off the block works as any other.
  madvise(p, rounded, MADV_HUGEPAGE);
  // The pages are mapped here, each by one thread.  Threads that fill
  // parts of one huge page at once would race to map it, and on some
  // systems that costs ten times the mapping itself.  The kernel zeroes
  // every page it maps; on a large model that is a good part of the
  // set-up, so the pages of a large block are shared out to a team, each
  // thread a run of whole pages of its own.
  auto* bytes = static_cast<volatile unsigned char*>(p);
  const auto pages = static_cast<long long>(rounded / kMemLargeBlock);
  const int team = parallelTeam(pages, kMappedBlocksPerThread);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
  for (long long page = 0; page < pages; ++page) {
    bytes[static_cast<std::size_t>(page) * kMemLargeBlock] = 0;
  }
  return p;
}

void memFree(void* p) { std::free(p); }
