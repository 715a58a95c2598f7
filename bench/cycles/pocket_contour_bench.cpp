// The pocket contour searches and the contour offset on a wavy contour: a
// 200 x 120 mm rectangle whose edges carry a sine wave of amplitude 0.4 mm
// and a wavelength of about 3 mm (a whole number of waves per edge), made of
// alternating lines and arcs, at about 1,000, 10,000 and 50,000 elements,
// and a copy of it shifted by half a wavelength along x.
//
// For each size it prints the time of the self-crossing search of the
// contour itself and of its raw offset inward by 2, of the crossing search of the two contours
// (with the peak of the memory it allocates), and of pktOffsetContour inward by 0.5, 2 and 5 with
// the loops and elements it gives and the self-crossings of its raw offset; then the growth of each
// time from the smallest size to the largest, against n log n (about 78 from 1,000 to 50,000
// elements).
//
// Then the reduction of a ring of lines through the points of the same wavy
// contour (one run of lines, fitted with arcs) at 5,000 to 50,000 elements:
// its time, the elements it leaves with their digest (equal digests: the
// same elements bit for bit), and the growth of the time against n log n
// (about 12.7 from 5,000 to 50,000 elements).
//
// A plain program: pocket_contour_bench [largest element count].
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <vector>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/offset/contour_offset.h"
#include "cycles/pocket/offset/contour_reduce.h"
#include "cycles/pocket/offset/offset_shapes.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/offset/raw_offset.h"
#include "cycles/pocket/offset/self_crossings.h"
#include "wavy_outline.h"

// ---- Allocation tracking: the live and peak bytes of operator new ----------

namespace {

constexpr std::size_t kHeader = 16;  // keeps the alignment of malloc
std::size_t gLive = 0;
std::size_t gPeak = 0;

// Not inlined: the compiler would otherwise see free() applied to what
// operator new returned.
[[gnu::noinline]] void* trackedAlloc(std::size_t n) {
  void* p = std::malloc(n + kHeader);
  if (p == nullptr) return nullptr;
  *static_cast<std::size_t*>(p) = n;
  gLive += n;
  if (gLive > gPeak) gPeak = gLive;
  return static_cast<char*>(p) + kHeader;
}

[[gnu::noinline]] void trackedFree(void* q) {
  if (q == nullptr) return;
  void* p = static_cast<char*>(q) - kHeader;
  gLive -= *static_cast<std::size_t*>(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = trackedAlloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return trackedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return trackedAlloc(n); }
void operator delete(void* p) noexcept { trackedFree(p); }
void operator delete[](void* p) noexcept { trackedFree(p); }
void operator delete(void* p, std::size_t) noexcept { trackedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { trackedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { trackedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { trackedFree(p); }

namespace {

using wavybench::kAmplitude;
using wavybench::kHeight;
using wavybench::kWavelength;
using wavybench::kWidth;
using wavybench::wavyOutline;

constexpr int kCrossingCapacity = 200000;
const double kOffsets[] = {0.5, 2.0, 5.0};

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of `repeats` runs of f (f returns what it found).
template <typename F>
double bestTime(int repeats, F&& f) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, seconds(t0));
  }
  return best;
}

struct Row {
  int elements = 0;
  double plainTime = 0.0;  // the self-crossing search on the contour itself
  int plainCount = 0;
  double selfTime = 0.0;
  int selfCount = 0;
  double pairTime = 0.0;
  int pairCount = 0;
  std::size_t pairPeak = 0;
  double offsetTime[3] = {};
  int loops[3] = {}, loopElements[3] = {}, rawCrossings[3] = {};
};

Row measure(int n) {
  Row row;
  const std::vector<PktElement> a = wavyOutline(n, 0.0);
  const std::vector<PktElement> b = wavyOutline(n, kWavelength / 2.0);
  const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
  row.elements = na;
  const int repeats = na <= 20000 ? 3 : 1;
  std::vector<PktCrossing> crossings(kCrossingCapacity);
  std::vector<PktElement> raw(kPktMaxElements);
  auto rawCrossingsAt = [&](double d, double* time) {
    int rn = 0;
    const int rr = pktRawOffset(d, a.data(), na, raw.data(), &rn, 1);
    int found = 0;
    const double t = bestTime(repeats, [&] {
      found = pktFindSelfCrossings(raw.data(), rn, crossings.data(), kPktSelfCrossingLimit, rr);
    });
    if (time != nullptr) *time = t;
    return found;
  };
  row.plainTime = bestTime(repeats, [&] {
    row.plainCount = pktFindSelfCrossings(a.data(), na, crossings.data(), kPktSelfCrossingLimit, 1);
  });
  row.selfCount = rawCrossingsAt(2.0, &row.selfTime);
  row.pairTime = bestTime(repeats, [&] {
    gPeak = gLive;
    const std::size_t before = gLive;
    row.pairCount =
        pktFindCrossings(a.data(), na, b.data(), nb, crossings.data(), kCrossingCapacity);
    row.pairPeak = gPeak - before;
  });
  std::vector<PktElement> out(kPktMaxElements);
  std::vector<PktElement*> starts(kPktMaxLoops + 1);
  std::vector<int> counts(kPktMaxLoops);
  for (int k = 0; k < 3; ++k) {
    row.offsetTime[k] = bestTime(repeats, [&] {
      pktOffsetState.outerMode = 1;
      row.loops[k] = pktOffsetContour(a.data(), na, 1, kOffsets[k], out.data(), kPktMaxElements,
                                      starts.data(), counts.data());
    });
    row.loopElements[k] = 0;
    for (int l = 0; l < row.loops[k]; ++l)
      row.loopElements[k] += counts[static_cast<std::size_t>(l)];
    row.rawCrossings[k] = rawCrossingsAt(kOffsets[k], nullptr);
  }
  return row;
}

// The reduction of a ring of n lines through the wavy contour's points.
struct ReduceRow {
  int elements = 0;
  int reduced = 0;
  double time = 0.0;
  unsigned long long digest = 0;
};

// FNV-1a over the fields of the elements (never their padding): equal digests
// show that two builds reduce the ring to the same elements bit for bit.
unsigned long long elementDigest(const PktElement* e, int n) {
  unsigned long long h = 14695981039346656037ULL;
  auto mix = [&h](const void* data, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  };
  for (int i = 0; i < n; ++i) {
    mix(&e[i].type, sizeof e[i].type);
    mix(&e[i].tag, sizeof e[i].tag);
    mix(&e[i].p0, sizeof e[i].p0);
    mix(&e[i].p1, sizeof e[i].p1);
    mix(&e[i].p2, sizeof e[i].p2);
    mix(&e[i].radius, sizeof e[i].radius);
    mix(&e[i].direction, sizeof e[i].direction);
  }
  return h;
}

constexpr double kReduceTolerance = 0.01;
const int kReduceSizes[] = {5000, 10000, 25000, 50000};

ReduceRow measureReduction(int n) {
  std::vector<Vec2d> pts;
  for (const PktElement& e : wavyOutline(n, 0.0)) pts.push_back(pocket_offset_test::startOf(e));
  const std::vector<PktElement> ring = pocket_offset_test::polygon(pts);
  ReduceRow row;
  row.elements = static_cast<int>(ring.size());
  std::vector<PktElement> work(ring.size());
  row.time = bestTime(3, [&] {
    std::copy(ring.begin(), ring.end(), work.begin());
    row.reduced = pktReduceContour(work.data(), row.elements, row.elements, kReduceTolerance, 0);
  });
  row.digest = elementDigest(work.data(), row.reduced);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  // The largest contour stays within the element limit of the offset.
  const int largest = argc > 1 ? std::atoi(argv[1]) : 49900;
  std::vector<int> sizes = {1000, 10000, 49900};
  while (!sizes.empty() && sizes.back() > largest) sizes.pop_back();
  if (sizes.empty() || sizes.back() != largest) sizes.push_back(largest);
  std::printf("wavy contour %.0f x %.0f mm, amplitude %.1f, wavelength %.0f; times in ms\n", kWidth,
              kHeight, kAmplitude, kWavelength);
  std::printf("%8s | %9s %6s | %9s %6s | %9s %6s %9s |", "elements", "self", "found", "self",
              "found", "pair", "found", "peak KiB");
  for (std::size_t k = 0; k < std::size(kOffsets); ++k) {
    std::printf(" %9s %5s %6s %6s |", "", "loops", "elems", "cross");
  }
  std::printf("\n%8s | %16s | %16s | %26s |", "", "the contour", "raw offset by 2", "two contours");
  for (double d : kOffsets) std::printf("   offset inward by %-10.1f |", d);
  std::printf("\n");
  std::vector<Row> rows;
  for (int n : sizes) {
    const Row r = measure(n);
    rows.push_back(r);
    std::printf("%8d | %9.2f %6d | %9.2f %6d | %9.2f %6d %9.1f |", r.elements, r.plainTime * 1e3,
                r.plainCount, r.selfTime * 1e3, r.selfCount, r.pairTime * 1e3, r.pairCount,
                static_cast<double>(r.pairPeak) / 1024.0);
    for (int k = 0; k < 3; ++k) {
      std::printf(" %9.2f %5d %6d %6d |", r.offsetTime[k] * 1e3, r.loops[k], r.loopElements[k],
                  r.rawCrossings[k]);
    }
    std::printf("\n");
  }
  if (rows.size() >= 2) {
    const Row& s = rows.front();
    const Row& l = rows.back();
    const double ratio = static_cast<double>(l.elements) / s.elements;
    std::printf(
        "growth from %d to %d elements (n log n: %.0f, n^2: %.0f): self on the contour %.1f, "
        "on the raw offset %.1f, pair %.1f",
        s.elements, l.elements,
        ratio * std::log(static_cast<double>(l.elements)) /
            std::log(static_cast<double>(s.elements)),
        ratio * ratio, l.plainTime / s.plainTime, l.selfTime / s.selfTime, l.pairTime / s.pairTime);
    for (int k = 0; k < 3; ++k)
      std::printf(", offset %.1f: %.1f", kOffsets[k], l.offsetTime[k] / s.offsetTime[k]);
    std::printf("\n");
  }

  std::printf("\nreduction of a ring of lines (tolerance %.2f); times in ms\n", kReduceTolerance);
  std::printf("%8s | %9s %8s %16s\n", "elements", "reduce", "left", "digest");
  std::vector<ReduceRow> reductions;
  for (int n : kReduceSizes) {
    const ReduceRow r = measureReduction(n);
    reductions.push_back(r);
    std::printf("%8d | %9.2f %8d %016llx\n", r.elements, r.time * 1e3, r.reduced, r.digest);
  }
  if (reductions.size() >= 2) {
    const ReduceRow& s = reductions.front();
    const ReduceRow& l = reductions.back();
    const double ratio = static_cast<double>(l.elements) / s.elements;
    std::printf("growth from %d to %d elements (n log n: %.1f): %.1f\n", s.elements, l.elements,
                ratio * std::log(static_cast<double>(l.elements)) /
                    std::log(static_cast<double>(s.elements)),
                l.time / s.time);
  }
  return 0;
}
