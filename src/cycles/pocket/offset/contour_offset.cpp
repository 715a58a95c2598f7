#include "cycles/pocket/offset/contour_offset.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

#include "cycles/pocket/elements/contour_distance.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/elements/element_intersect.h"
#include "cycles/pocket/elements/element_repair.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/contour_reduce.h"
#include "cycles/pocket/offset/loop_trace.h"
#include "cycles/pocket/offset/offset_split.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/offset/raw_offset.h"
#include "cycles/pocket/offset/self_crossings.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"
#include "cycles/pocket/run/working_scale.h"
#include "geometry/primitives/primitives.h"

namespace {

constexpr double kCopyDistance = 0.0005;       // below it the input is copied unchanged
constexpr double kUntestedDistance = 0.00011;  // below it the distance test is skipped
constexpr double kNearShare = 0.9;             // x d: loops must keep this far from the input
constexpr double kScaledSnapGap = 0.02;  // x working scale: one joint gap closed in the middle
constexpr double kScaleForSnap = 2.0;
constexpr double kGapSnapLimit = 0.05;
constexpr double kFrontPointTolX = 0.005;    // a first crossing on the raw start (pocketContour)
constexpr double kRotateCrossingGap = 0.15;  // the first two crossings closer: rotate
constexpr double kAlmostFullCircle = 0.9;
constexpr int kRawManyElements = 100;
constexpr int kShortLoop = 3;
constexpr double kSimplifyTol = 0.1;
constexpr double kSameEnd = 0.00001;
constexpr double kDoubtfulShrink = 0.001;
// A loop point nearer to the input than the distance less this band makes
// a pass doubtful: a fixed part and a share of the distance (a joint that
// turns by less than the corner tolerance moves the offset's ends by up to
// that share).  Farther points are allowed the simplification's merge
// length besides.
constexpr double kDistanceBand = 0.002;
constexpr double kDistanceBandShare = 0.005;
// Retries.
constexpr int kRotations = 20;
constexpr int kPerturbations = 20;
constexpr int kTolerantFrom = 10;  // perturbation from which the crossing tolerance is widened
constexpr double kOuterGrowth = 0.0006;
constexpr double kInnerShrink = 0.9;
constexpr double kPerturbedCornerFactor = 10.0;
constexpr double kNarrowReversedLimit = 4.0;
constexpr double kNarrowLimit = 1.0;
constexpr int kNarrowFewElements = 50;
// x pktTolerance: the fitting tolerance of the reduction after the last
// perturbation.
constexpr double kLastReductionTols = 100.0;

Vec2d contourOffsetPointOf(const PktElement* e, int kind) {
  Vec2d p{0.0, 0.0};
  pktElementPoint(e, &p, kind);
  return p;
}

// A block of n zeroed records mapped straight from the system: a page is
// cleared when a pass first writes it, so a run touches only the pages its
// largest pass writes.  (From the allocator, a block that reuses freed
// memory is cleared in full when it is handed out.)
template <class T>
class ZeroedBlock {
 public:
  static_assert(std::is_trivial_v<T>);
  explicit ZeroedBlock(std::size_t n) : bytes_(n * sizeof(T)) {
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    records_ = static_cast<T*>(p);
  }
  ~ZeroedBlock() { munmap(records_, bytes_); }
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;
  T* records() const { return records_; }

 private:
  std::size_t bytes_;
  T* records_ = nullptr;
};

// The process-wide work areas of a pass: the raw offset and the crossings
// (one record in front of the search's).
struct WorkAreas {
  ZeroedBlock<PktElement> raw{kPktMaxElements};
  ZeroedBlock<PktCrossing> crossings{kPktMaxCrossings};
};

WorkAreas& workAreas() {
  static WorkAreas w;
  return w;
}

// Whether the loop holds two equal elements that are not neighbours.
bool hasEqualElements(const PktElement* e, int n) {
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::vector<Vec2d> starts(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    starts[static_cast<std::size_t>(i)] = contourOffsetPointOf(&e[i], kPktStart);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return starts[static_cast<std::size_t>(a)].x < starts[static_cast<std::size_t>(b)].x;
  });
  for (std::size_t u = 0; u < order.size(); ++u) {
    const int i = order[u];
    for (std::size_t v = u + 1; v < order.size(); ++v) {
      const int j = order[v];
      const Vec2d& si = starts[static_cast<std::size_t>(i)];
      const Vec2d& sj = starts[static_cast<std::size_t>(j)];
      if (sj.x - si.x >= kPktPointTol) break;
      if (std::abs(i - j) == 1 || std::abs(i - j) == n - 1) continue;
      const PktElement* a = &e[i];
      const PktElement* b = &e[j];
      if (a->type != b->type || !pktPointsEqual(&si, &sj)) continue;
      const Vec2d ea = contourOffsetPointOf(a, kPktEnd), eb = contourOffsetPointOf(b, kPktEnd);
      if (!pktPointsEqual(&ea, &eb)) continue;
      if (a->type == kPktArc && (!pktPointsEqual(&a->p0, &b->p0) || a->direction != b->direction)) {
        continue;
      }
      return true;
    }
  }
  return false;
}

// Whether two elements of the loop end at one point (within 0.00001).
bool hasSharedEnd(const PktElement* e, int n) {
  std::vector<Vec2d> ends(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    ends[static_cast<std::size_t>(i)] = contourOffsetPointOf(&e[i], kPktEnd);
  std::sort(ends.begin(), ends.end(), [](const Vec2d& a, const Vec2d& b) { return a.x < b.x; });
  for (std::size_t u = 0; u < ends.size(); ++u) {
    for (std::size_t v = u + 1; v < ends.size() && ends[v].x - ends[u].x < kSameEnd; ++v) {
      if (std::fabs(ends[v].y - ends[u].y) < kSameEnd) return true;
    }
  }
  return false;
}

// Whether the loop comes nearer than reach to the input: an element end
// after its first element, or the mid point of a loop of one element.
bool comesNear(const PktElement* loop, int count, PktRingIndex* input, double reach) {
  for (int i = 1; i < count; ++i) {
    const Vec2d p = contourOffsetPointOf(&loop[i], kPktEnd);
    if (input->distanceWithin(&p, reach) < reach) return true;
  }
  if (count == 1) {
    const Vec2d p = contourOffsetPointOf(&loop[0], kPktMid);
    if (input->distanceWithin(&p, reach) < reach) return true;
  }
  return false;
}

// Whether every element start and mid point of the loop lies at the
// distance d from the input, within the band, and its quarter points no
// farther: a joint of two offsets that passes over the offsets between
// them (taken as cut away) runs straight across a dip of the offset, where
// one of its quarter points lies farther from the input than d.
bool keepsDistance(const PktElement* loop, int count, PktRingIndex* input, double d) {
  const double band = kDistanceBand + kDistanceBandShare * d;
  // The element of the input found near the point before.
  int near = -1;
  for (int i = 0; i < count; ++i) {
    for (const int kind : {kPktStart, kPktMid}) {
      const Vec2d p = contourOffsetPointOf(&loop[i], kind);
      if (input->distanceWithin(&p, d - band) < d - band) return false;
      if (!input->anyWithin(&p, d + band + kSimplifyTol, &near)) return false;
    }
    for (const double share : {0.25, 0.75}) {
      Vec2d p{};
      if (loop[i].type == kPktArc) {
        pktArcPointAt(&loop[i], share, &p);
      } else {
        const Vec2d a = contourOffsetPointOf(&loop[i], kPktStart);
        const Vec2d b = contourOffsetPointOf(&loop[i], kPktEnd);
        p = {a.x + (b.x - a.x) * share, a.y + (b.y - a.y) * share};
      }
      if (!input->anyWithin(&p, d + band + kSimplifyTol, &near)) return false;
    }
  }
  return true;
}

bool hasAlmostFullArc(const PktElement* loop, int count) {
  for (int i = 0; i < count; ++i) {
    const PktElement* e = &loop[i];
    if (e->type == kPktArc && pktElementLength(e) > kAlmostFullCircle * kPktTwoPi * e->radius) {
      return true;
    }
  }
  return false;
}

// Step 4 of a pass: a raw offset without crossings whose joints do not all
// close.  true when it can be taken as one loop (one small gap closed in the
// middle when the working scale allows).
bool closesWithoutCrossings(PktElement* raw, int n) {
  int open = -1, openCount = 0;
  double gap = 0.0;
  for (int i = 0; i < n; ++i) {
    const Vec2d e = contourOffsetPointOf(&raw[i], kPktEnd),
                s = contourOffsetPointOf(&raw[(i + 1) % n], kPktStart);
    if (std::fabs(e.x - s.x) < pktTolerance && std::fabs(e.y - s.y) < pktTolerance) continue;
    ++openCount;
    open = i;
    gap = pktPointDistance(&e, &s);
  }
  if (openCount == 0) return true;
  if (openCount == 1 && pktWorkScale >= kScaleForSnap && gap <= kScaledSnapGap * pktWorkScale) {
    PktElement* a = &raw[open];
    PktElement* b = &raw[(open + 1) % n];
    const Vec2d e = contourOffsetPointOf(a, kPktEnd), s = contourOffsetPointOf(b, kPktStart);
    const Vec2d mid{(e.x + s.x) / 2.0, (e.y + s.y) / 2.0};
    pktSetElementEnd(a, &mid, kPktEnd);
    pktSetElementEnd(b, &mid, kPktStart);
    return true;
  }
  return false;
}

// Closes a single loop whose ends are apart; false when the closing line
// does not fit into the output.
bool closeLoop(PktElement* loop, int* n, int capacity) {
  if (pktContourIsClosed(loop, *n)) return true;
  PktElement* first = &loop[0];
  PktElement* last = &loop[*n - 1];
  const Vec2d fs = contourOffsetPointOf(first, kPktStart), le = contourOffsetPointOf(last, kPktEnd);
  if (pktOffsetState.gapSnap && pktPointDistance(&fs, &le) < kGapSnapLimit) {
    if (last->type == kPktLine) {
      pktSetElementEnd(last, &fs, kPktEnd);
      return true;
    }
    if (first->type == kPktLine) {
      pktSetElementEnd(first, &le, kPktStart);
      return true;
    }
  }
  if (*n >= capacity) return false;
  PktElement line{};
  line.type = kPktLine;
  line.tag = last->tag;
  line.p0 = le;
  line.p1 = fs;
  loop[(*n)++] = line;
  return true;
}

void rotateByOne(std::vector<PktElement>* c, int n) {
  if (n > 1) std::rotate(c->begin(), c->begin() + 1, c->begin() + n);
}

// splitOffset: the pieces of the raw offset did not join into loops.
constexpr int kSplitFailed = -2;

// The last resort of the retries: the offset by d whose loop removal keeps
// the pieces of the closed raw offset by their distance to the input.  The
// loops are written as a pass writes them; the result convention is a
// pass's, and kSplitFailed when the loops could not be made.
int splitOffset(const PktElement* elements, int n, int s, double d, PktElement* output,
                int capacity, PktElement** loopStarts, int* loopCounts) {
  const int side = d < 0.0 ? -s : s;
  const int orientation = pktContourOrientation(elements, n);
  std::vector<std::vector<PktElement>> loops;
  loopStarts[0] = output;
  if (!pktSplitOffsetLoops(elements, n, side, std::fabs(d), kSimplifyTol,
                           side * orientation > 0 && !pktOffsetState.pocketContourRule, &loops)) {
    return kSplitFailed;
  }
  if (static_cast<int>(loops.size()) > kPktMaxLoops) return -1;
  const int room = std::min(capacity, kPktMaxElements);
  int used = 0;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    const int count = static_cast<int>(loops[l].size());
    if (count > room - used) {
      pktKernelError(kPktCodeTooManyElements);
      return -1;
    }
    std::copy(loops[l].begin(), loops[l].end(), output + used);
    loopStarts[l] = output + used;
    loopCounts[l] = count;
    used += count;
  }
  loopStarts[loops.size()] = output + used;
  return static_cast<int>(loops.size());
}

}  // namespace

int pktOffsetContourOnce(const PktElement* elements, int n, int s, double d, PktElement* output,
                         int capacity, PktElement** loopStarts, int* loopCounts) {
  PktOffsetState& st = pktOffsetState;
  if (pktSwitches.pocketContour) st.pocketContourRule = 1;
  const bool rule = st.pocketContourRule != 0;
  const bool checks = !pktSwitches.axisParallel && !rule;
  const double ad = std::fabs(d);
  const int side = d < 0.0 ? -s : s;
  if (loopStarts != nullptr) loopStarts[0] = output;
  if (n <= 0) return 0;
  if (n > kPktMaxElements) {
    pktKernelError(kPktCodeTooManyElements);
    return -1;
  }
  WorkAreas& w = workAreas();
  PktElement* raw = w.raw.records();
  int rawN = 0;
  int rawResult = 1;
  if (ad < kCopyDistance) {
    std::copy(elements, elements + n, raw);
    rawN = n;
  } else {
    rawResult = pktRawOffset(ad, elements, n, raw, &rawN, side);
    if (rawResult == kPktRawOverlap && rule) rawResult = 0;
  }
  if (rawN == 0) return 0;

  // The search leaves room for the record of the raw start in front.
  PktCrossing* c = w.crossings.records() + 1;
  int m = 0;
  if (rawN >= 2 && d != 0.0)
    m = pktFindSelfCrossings(raw, rawN, c, kPktMaxCrossings - 1, rawResult);
  if (m == 0 && (rawResult < 0 || rawN == 1)) {
    if (!closesWithoutCrossings(raw, rawN)) {
      if (!pktSwitches.axisParallel && !pktSwitches.openPocket) st.offsetNotClosed = 1;
      return 0;
    }
  }
  if (m < 0) {
    st.offsetDoubtful = 1;
    return 0;
  }
  const int inputOrientation = pktContourOrientation(elements, n);
  PktRingIndex inputIndex;
  bool indexed = false;
  auto index = [&]() {
    if (!indexed) {
      inputIndex.build(elements, n);
      indexed = true;
    }
    return &inputIndex;
  };
  auto nearInput = [&](const PktElement* loop, int count) {
    return comesNear(loop, count, index(), kNearShare * ad);
  };
  if (output == nullptr) return 0;

  if (m == 0) {
    // One loop: the raw offset itself.
    if (rawN > capacity) {
      pktKernelError(kPktCodeTooManyElements);
      return -1;
    }
    std::copy(raw, raw + rawN, output);
    int count = rawN;
    if (!closeLoop(output, &count, capacity)) {
      pktKernelError(kPktCodeTooManyElements);
      return -1;
    }
    pktSimplifyContour(output, &count, kSimplifyTol);
    pktFixArcCentres(output, count);
    if (checks) {
      const int o = pktContourOrientation(output, count);
      if (o != inputOrientation && !(inputOrientation == 0 && pktStockActive)) return 0;
      if (ad >= kUntestedDistance && nearInput(output, count)) return 0;
      if (ad >= kUntestedDistance && !keepsDistance(output, count, index(), ad)) {
        st.offsetDoubtful = 1;
        return 0;
      }
    }
    loopStarts[0] = output;
    loopCounts[0] = count;
    loopStarts[1] = output + count;
    return 1;
  }

  const Vec2d rawStart = contourOffsetPointOf(&raw[0], kPktStart);
  if (!(pktSwitches.pocketContour && std::fabs(c[0].x - rawStart.x) < kFrontPointTolX &&
        std::fabs(c[0].y - rawStart.y) < pktTolerance)) {
    --c;
    c[0] = {rawStart.x, rawStart.y, 0.0, 1, rawN, kPktCrossingForward};
    ++m;
  }
  pktClassifyCrossings(c, m, raw, rawN, elements, n, st.offsetDoubtful ? ad - kDoubtfulShrink : ad,
                       side);
  if (m >= 2 && c[0].state == kPktCrossingForward) {
    const Vec2d a{c[0].x, c[0].y}, b{c[1].x, c[1].y};
    if (pktPointDistance(&a, &b) < kRotateCrossingGap) st.offsetRotate = 1;
  }
  if (rawN > 4 && raw[0].type == kPktArc &&
      pktElementLength(&raw[0]) > kAlmostFullCircle * kPktTwoPi * raw[0].radius) {
    st.offsetRotate = 1;
  }

  // Crossings on the point of an invalid one are invalid too.
  for (int k = 0; k < m; ++k) {
    if (c[k].state != kPktCrossingUsed) continue;
    const Vec2d p{c[k].x, c[k].y};
    for (int q = 0; q < m; ++q) {
      const Vec2d qp{c[q].x, c[q].y};
      if (pktPointsEqual(&p, &qp)) c[q].state = kPktCrossingUsed;
    }
  }
  int loops = 0;
  PktElement* pos = output;
  PktElement* const limit = output + std::min(capacity, kPktMaxElements);
  for (;;) {
    PktElement* end = pktExtractLoop(c, m, raw, rawN, pos, limit, elements, n, ad);
    if (end == nullptr) break;
    int count = static_cast<int>(end - pos);
    if (count == 0) {
      const Vec2d a{c[0].x, c[0].y}, b{c[m - 1].x, c[m - 1].y};
      if (m == 2 && pktPointsEqual(&a, &b)) st.offsetDoubtful = 1;
      continue;
    }
    if (loops >= kPktMaxLoops) return -1;
    if (hasEqualElements(pos, count)) {
      st.offsetDoubtful = 1;
      continue;
    }
    pktSimplifyContour(pos, &count, kSimplifyTol);
    if (side * inputOrientation > 0 && !rule &&
        pktContourOrientation(pos, count) != inputOrientation) {
      continue;
    }
    if (loops > 0) {
      const Vec2d prev = contourOffsetPointOf(&loopStarts[loops - 1][0], kPktEnd);
      if (pktPointRingDistance(&prev, pos, count) < pktTolerance) continue;
    }
    loopStarts[loops] = pos;
    loopCounts[loops] = count;
    ++loops;
    pos += count;
  }
  if (loops == 1 && m == 2 && loopCounts[0] <= kShortLoop && rawN > kRawManyElements) {
    st.offsetDoubtful = 1;
  }
  for (int l = 0; l < loops; ++l) {
    PktElement* loop = loopStarts[l];
    const int count = loopCounts[l];
    pktFixArcCentres(loop, count);
    if ((count > 4 && hasAlmostFullArc(loop, count)) || hasSharedEnd(loop, count) ||
        nearInput(loop, count) || !keepsDistance(loop, count, index(), ad)) {
      st.offsetDoubtful = 1;
    }
  }
  if (loops == 0) {
    bool open = pktSwitches.pocketContour && st.outerMode;
    for (int k = 1; k < m && !open; ++k) open = c[k].state == 0 || c[k].state == 1;
    if (open) st.offsetDoubtful = 1;
  }
  loopStarts[loops] = pos;
  return loops;
}

int pktOffsetContour(const PktElement* elements, int n, int s, double d, PktElement* output,
                     int capacity, PktElement** loopStarts, int* loopCounts) {
  PktOffsetState& st = pktOffsetState;
  if (st.pocketContourRule && n > 0 && !pktContourIsClosed(elements, n)) {
    // An open chain (a stretch of wall between open edges) has no inside:
    // its offset is the band around it, the offset of the chain there and
    // back.
    std::vector<PktElement> band;
    try {
      band.assign(elements, elements + n);
      band.insert(band.end(), elements, elements + n);
    } catch (const std::bad_alloc&) {
      pktKernelError(kPktCodeTooManyElements);
      return -1;
    }
    pktReverseContour(band.data() + n, n);
    return pktOffsetContour(band.data(), 2 * n, s, d, output, capacity, loopStarts, loopCounts);
  }
  const double ad = std::fabs(d);
  const double sign = d < 0.0 ? -1.0 : 1.0;
  const bool narrow = st.narrowCheck && ad > pktTolerance &&
                      ((pktOrientationReversed ? ad < kNarrowReversedLimit : ad < kNarrowLimit) ||
                       n <= kNarrowFewElements) &&
                      pktContourNarrowEverywhere(elements, n, ad);
  st.crossingTolerance = kPktCrossingTol;
  st.lastOffsetDistance = d;
  st.offsetDoubtful = st.offsetNotClosed = st.offsetRotate = 0;
  int result = pktOffsetContourOnce(elements, n, s, d, output, capacity, loopStarts, loopCounts);
  if (result < 0) return result;
  const bool pc = pktSwitches.pocketContour != 0;
  const int outerAtStart = st.outerMode;
  try {
    std::vector<PktElement> copy(elements, elements + n);
    int cn = n;
    bool split = false;
    if ((st.offsetDoubtful || st.offsetNotClosed) && pc) {
      st.offsetDoubtful = st.offsetNotClosed = 0;
      st.offsetRotate = 1;
    }
    for (int attempt = 0; st.offsetRotate && attempt < kRotations; ++attempt) {
      rotateByOne(&copy, cn);
      cn = pktCleanContour(copy.data(), cn);
      st.offsetRotate = st.offsetDoubtful = st.offsetNotClosed = 0;
      st.lastOffsetDistance = d;
      result =
          pktOffsetContourOnce(copy.data(), cn, s, d, output, capacity, loopStarts, loopCounts);
      if (result < 0) return result;
      if (attempt < 2 && (st.offsetDoubtful || st.offsetNotClosed) && pc) {
        st.offsetDoubtful = st.offsetNotClosed = 0;
        st.offsetRotate = 1;
      }
    }
    if (st.offsetDoubtful || st.offsetNotClosed) {
      double dd = ad;
      bool foundZero = false;
      for (int attempt = 1; attempt <= kPerturbations; ++attempt) {
        if (attempt >= kTolerantFrom) st.crossingTolerance = kPktCrossingTolRetry;
        if (st.outerMode) {
          dd += kOuterGrowth;
          pktSimplifyContour(copy.data(), &cn, kSimplifyTol);
        } else {
          if (!st.subtractFailed) dd *= kInnerShrink;
          pktSimplifyContour(copy.data(), &cn, kSimplifyTol * dd);
        }
        if (!st.outerMode && !foundZero) {
          foundZero = true;
          st.outerMode = 1;
          attempt = 0;
        } else {
          st.outerMode = outerAtStart;
        }
        cornerFactor = kPerturbedCornerFactor;
        st.lastOffsetDistance = sign * dd;
        st.offsetDoubtful = 0;
        result = pktOffsetContourOnce(copy.data(), cn, s, sign * dd, output, capacity, loopStarts,
                                      loopCounts);
        cornerFactor = 1.0;
        if (result < 0) {
          st.outerMode = outerAtStart;
          return result;
        }
        if (st.offsetRotate) {
          rotateByOne(&copy, cn);
          st.offsetRotate = 0;
        }
        if (!st.offsetDoubtful) break;
      }
      if (st.offsetDoubtful || st.offsetNotClosed) {
        // The copy reduced to arcs and lines, whatever its size, gets one
        // pass more.
        std::vector<PktElement> fitted;
        const int reduced = pktReduceInto(copy.data(), cn, kPktMaxElements,
                                          kLastReductionTols * pktTolerance, 1, &fitted);
        if (reduced > 0 && !fitted.empty()) copy.assign(fitted.begin(), fitted.begin() + reduced);
        if (reduced > 0) cn = reduced;
        st.offsetDoubtful = st.offsetNotClosed = 0;
        st.lastOffsetDistance = sign * dd;
        result = pktOffsetContourOnce(copy.data(), cn, s, sign * dd, output, capacity, loopStarts,
                                      loopCounts);
        if (result < 0) {
          st.outerMode = outerAtStart;
          return result;
        }
      }
      if (st.offsetDoubtful || st.offsetNotClosed) {
        // Still doubtful: the loops are cut out of the raw offset by their
        // distance to the input.
        st.offsetDoubtful = st.offsetNotClosed = 0;
        st.lastOffsetDistance = d;
        // Loops that cannot be made are a failure, not an empty pocket.
        result = splitOffset(elements, n, s, d, output, capacity, loopStarts, loopCounts);
        if (result == kSplitFailed) {
          st.offsetDoubtful = 1;
          result = -1;
        }
        split = true;
      }
      st.outerMode = outerAtStart;
    }
    // A pass that finds no loop may have cut away what remains: the cut by
    // distance decides.
    if (result == 0 && !split && ad >= kCopyDistance && !pktSwitches.axisParallel &&
        !st.pocketContourRule) {
      const int found = splitOffset(elements, n, s, d, output, capacity, loopStarts, loopCounts);
      if (found == kSplitFailed) {
        loopStarts[0] = output;
      } else if (found != 0) {
        result = found;
        st.lastOffsetDistance = d;
      }
    }
  } catch (const std::bad_alloc&) {
    // The first result stays.
    st.outerMode = outerAtStart;
  }
  if (narrow) {
    if (result > 0) {
      const Vec2d c0 = contourOffsetPointOf(&elements[0], kPktStart);
      for (int l = 0; l < result; ++l) {
        const Vec2d l0 = contourOffsetPointOf(&loopStarts[l][0], kPktStart);
        if (pktWindingNumber(loopStarts[l], loopCounts[l], &c0) != 0 ||
            pktWindingNumber(elements, n, &l0) == 0) {
          result = 0;
          loopStarts[0] = output;
          break;
        }
      }
    }
    if (result == 0) st.offsetDoubtful = 0;
  }
  return result;
}
