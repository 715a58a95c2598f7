// Reading and classifying large BND files: a file of 20,000 blocks (10,000
// circles of 30 points, each holding a smaller circle turned the other way,
// about 20 MB) and one of 3,000 nested circles of 800 points whose turning
// alternates (about 80 MB).  Each file is read with island detection
// (bndReadFile) and sorted by orientation (bndReadFileSorted with sign -1),
// as the drivers read *BOUNDARY.  For each read it prints the wall and
// processor seconds and a digest of what the read made (every record's
// segments, box, outer flag and the order of its islands): a change to the
// reading or the nesting must keep the digests.
//
// A plain program: bnd_read_bench [scale], scale (0 < scale <= 1, default
// 1) shrinking both files in the number of boundaries.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "boundaries/records/bnd_file.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// FNV-1a over raw bytes.
struct Digest {
  uint64_t h = 1469598103934665603ULL;
  void add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  }
};

// What a read made: the chain in order, each record with its contour, box,
// outer flag and the chain positions of its islands.
uint64_t chainDigest(const BoundaryRec* chain, int* records, int* outers) {
  std::vector<const BoundaryRec*> order;
  for (const BoundaryRec* b = chain; b != nullptr; b = b->next) order.push_back(b);
  std::unordered_map<const BoundaryRec*, int64_t> place;
  for (std::size_t i = 0; i < order.size(); ++i) place[order[i]] = static_cast<int64_t>(i);
  Digest d;
  *records = static_cast<int>(order.size());
  *outers = 0;
  for (const BoundaryRec* b : order) {
    *outers += b->isOuter;
    d.add(&b->isOuter, sizeof b->isOuter);
    d.add(&b->segCount, sizeof b->segCount);
    d.add(b->segs, sizeof(Seg2) * static_cast<std::size_t>(b->segCount));
    const double box[4] = {b->xMin, b->yMin, b->xMax, b->yMax};
    d.add(box, sizeof box);
    for (const BoundaryIslandNode* n = b->islands; n != nullptr; n = n->next) {
      const int64_t at = place.count(n->island) != 0 ? place[n->island] : -1;
      d.add(&at, sizeof at);
    }
    const int64_t end = -2;
    d.add(&end, sizeof end);
  }
  return d.h;
}

// A circle of n points about (cx, cy), counter-clockwise or clockwise.
void writeCircle(std::FILE* f, int block, double cx, double cy, double r, int n, bool ccw) {
  std::fprintf(f, "**BND %d\n", block);
  for (int a = 0; a < n; ++a) {
    const double t = 2 * kPi * a / n * (ccw ? 1 : -1);
    std::fprintf(f, "X%.6f Y%.6f Z0.000000\n", cx + r * std::cos(t), cy + r * std::sin(t));
  }
  std::fprintf(f, "**END\n");
}

// 2 x pairs blocks on a grid of 1 mm: circles of radius 0.45, each with a
// circle of radius 0.2 inside, turned the other way.
bool writeBlocks(const std::string& path, int pairs) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const int columns = 100;
  int block = 0;
  for (int k = 0; k < pairs; ++k) {
    const double cx = 5.0 + k % columns, cy = 5.0 + k / columns;
    writeCircle(f, ++block, cx, cy, 0.45, 30, false);
    writeCircle(f, ++block, cx + 0.1, cy, 0.2, 30, true);
  }
  return std::fclose(f) == 0;
}

// count circles of 800 points about one centre, from radius 300 inward,
// alternately clockwise and counter-clockwise.
bool writeNested(const std::string& path, int count) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  for (int k = 0; k < count; ++k) {
    writeCircle(f, k + 1, 150.0, 150.0, 300.0 - 0.09 * k * (3000.0 / count), 800, k % 2 != 0);
  }
  return std::fclose(f) == 0;
}

double processorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void timeRead(const char* name, const std::string& path, bool sorted) {
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = processorSeconds();
  BoundaryRec* chain =
      sorted ? bndReadFileSorted(path.c_str(), 0, 0, -1) : bndReadFile(path.c_str(), 0, 0);
  const double cpu = processorSeconds() - cpu0;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  int records = 0, outers = 0;
  const uint64_t digest = chainDigest(chain, &records, &outers);
  bndFreeList(chain);
  std::printf("%-8s %-7s %6d records %6d outer  wall %7.3f s  cpu %7.3f s  digest %016llx\n", name,
              sorted ? "sorted" : "islands", records, outers, wall, cpu,
              static_cast<unsigned long long>(digest));
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (!(scale > 0 && scale <= 1)) {
    std::fprintf(stderr, "usage: bnd_read_bench [scale, 0 < scale <= 1]\n");
    return 2;
  }
  char dir[] = "/tmp/bnd_read_benchXXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string blocks = std::string(dir) + "/blocks.bnd";
  const std::string nested = std::string(dir) + "/nested.bnd";
  const int pairs = std::max(1, static_cast<int>(10000 * scale));
  const int rings = std::max(2, static_cast<int>(3000 * scale));
  const bool written = writeBlocks(blocks, pairs) && writeNested(nested, rings);
  if (written) {
    std::printf("blocks.bnd %d blocks, %.1f MB; nested.bnd %d boundaries, %.1f MB\n", 2 * pairs,
                std::filesystem::file_size(blocks) / 1e6, rings,
                std::filesystem::file_size(nested) / 1e6);
    for (const bool sorted : {false, true}) {
      timeRead("blocks", blocks, sorted);
      timeRead("nested", nested, sorted);
    }
  }
  std::filesystem::remove_all(dir);
  return written ? 0 : 1;
}
