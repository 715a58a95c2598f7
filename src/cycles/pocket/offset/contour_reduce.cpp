/*
 * Turns each run of short lines of one tag in a closed contour into arcs and lines fitted by the
 * arc-fit filter, and copies arcs and short runs as they are. reduced builds the copy run by run
 * through appendFit. pktReduceInto checks that copy for self-crossings and rebuilds it once with a
 * fifth of the tolerance, then cleans it and halves its quarter-circle arcs. pktReduceContour
 * writes the result over the input, and pktReduceList does the same for each held contour of a
 * list.
 */
#include "cycles/pocket/offset/contour_reduce.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/self_crossings.h"
#include "cycles/pocket/run/run_state.h"
#include "geometry/pline/filters/arc_fit.h"

namespace {

// The arc fitting's radius limits and longest chord.
constexpr double kFitMinRadius = 0.1;
constexpr double kFitMaxRadius = 9999.9;
constexpr double kFitMaxLength = 9999.9;
// The tolerance of the second try, for a result that crosses itself.
constexpr double kRetryShare = 0.2;

// Appends the fit of the run of k lines from first; false when the fit found
// nothing (or memory is short): the caller copies the run.
bool appendFit(const PktElement* first, int k, double t, std::vector<PktElement>* out) {
  // The fit sees k+1 points, the start of each line and the end of the last, so a run of 10 lines
  // gives 11 points.
  std::vector<Vec2d> xy(static_cast<std::size_t>(k) + 1);
  for (int i = 0; i < k; ++i) xy[static_cast<std::size_t>(i)] = first[i].p0;
  xy[static_cast<std::size_t>(k)] = first[k - 1].p1;
  const int count = k + 1;
  PathPoint* pts = arcfitMakePoints(xy.data(), count);
  if (pts == nullptr) return false;
  bool fitted = arcfitRun(pts, count, t, kFitMinRadius, kFitMaxRadius, kFitMaxLength) != 0;
  if (fitted) {
    const int tag = first[0].tag;
    const std::size_t mark = out->size();
    Vec2d prev{};
    Vec2d end{};
    Vec2d centre{};
    double z = 0.0;
    int type = -1;
    arcfitFirstPoint(pts, count, &prev.x, &prev.y, &z);
    int i = 0;
    int reached = 0;
    // arcfitNextElement returns the index of the point where each element ends, and a negative
    // value when none remain; reached keeps the last index it returned.
    while ((i = arcfitNextElement(i, pts, count, &type, &end.x, &end.y, &z, &centre.x,
                                  &centre.y)) >= 0) {
      if (type == kArcfitLine) {
        out->push_back(pktLineElement(prev, end, tag));
      } else {
        // The radius is measured from the start point to the centre, and a clockwise fit gives
        // direction -1.
        out->push_back(pktArcElement(centre, prev, end,
                                     std::hypot(prev.x - centre.x, prev.y - centre.y),
                                     type == kArcfitArcCw ? -1 : 1, tag));
      }
      prev = end;
      reached = i;
    }
    // A fit that does not reach the run's end is no fit.
    if (reached != count - 1) {
      // Only this run's partial elements are dropped; the caller then copies the run's lines
      // instead.
      out->resize(mark);
      fitted = false;
    }
  }
  // The points are freed whether or not the fit succeeded.
  arcfitFreePoints(pts);
  return fitted;
}

// The reduced copy of the contour with tolerance t.
std::vector<PktElement> reduced(const PktElement* elements, int n, double t) {
  std::vector<PktElement> out;
  out.reserve(static_cast<std::size_t>(n));
  int i = 0;
  while (i < n) {
    if (elements[i].type != kPktLine) {
      out.push_back(elements[i++]);
      continue;
    }
    int j = i + 1;
    while (j < n && elements[j].type == kPktLine && elements[j].tag == elements[i].tag) ++j;
    const int k = j - i;
    if (k < kPktReduceMinRun || !appendFit(&elements[i], k, t, &out)) {
      out.insert(out.end(), elements + i, elements + j);
    }
    i = j;
  }
  return out;
}

bool crossesItself(const std::vector<PktElement>& c) {
  PktCrossing one[1];
  // Only whether any crossing exists matters, so room for one crossing is enough.
  return pktFindSelfCrossings(c.data(), static_cast<int>(c.size()), one, 1, 1) != 0;
}

}  // namespace

int pktSplitQuarterArcs(PktElement* elements, int n, int capacity) {
  int splits = 0;
  for (int i = 0; i < n; ++i) {
    if (elements[i].type == kPktArc && std::fabs(pktArcSweep(&elements[i])) >= kPktPi / 2.0) {
      ++splits;
    }
  }
  // With no qualifying arc, the array is left untouched.
  if (splits == 0) return n;
  std::vector<PktElement> out;
  out.reserve(static_cast<std::size_t>(n + splits));
  for (int i = 0; i < n; ++i) {
    const PktElement& e = elements[i];
    // An arc is split only while the copied elements, the rest including this one, and one extra
    // half fit. Example: capacity 10, n 9, three copied at i 3 gives 3 + 6 + 1 = 10, so it splits.
    const bool room = static_cast<int>(out.size()) + (n - i) + 1 <= capacity;
    if (room && e.type == kPktArc && std::fabs(pktArcSweep(&e)) >= kPktPi / 2.0) {
      Vec2d mid{};
      pktElementPoint(&e, &mid, kPktMid);
      PktElement first = e;
      PktElement second = e;
      // The first half takes the midpoint as its end (p2) and the second as its start (p1); centre
      // and radius stay.
      first.p2 = mid;
      second.p1 = mid;
      out.push_back(first);
      out.push_back(second);
    } else {
      out.push_back(e);
    }
  }
  std::copy(out.begin(), out.end(), elements);
  return static_cast<int>(out.size());
}

int pktReduceInto(const PktElement* elements, int n, int capacity, double t, int force,
                  std::vector<PktElement>* result) {
  // Returning n with *result untouched tells callers that nothing changed.
  if (pktSwitches.suppressReduction != 0 || n <= 0) return n;
  if (force == 0 && n <= kPktReduceAbove) return n;
  try {
    std::vector<PktElement> out = reduced(elements, n, t);
    if (crossesItself(out)) {
      out = reduced(elements, n, kRetryShare * t);
      if (crossesItself(out)) return 0;
    }
    int m = static_cast<int>(out.size());
    // Room for every arc to be halved.
    out.resize(2 * out.size());
    m = pktCleanContour(out.data(), m);
    m = pktSplitQuarterArcs(out.data(), m, static_cast<int>(out.size()));
    // A result too large for the caller's room or for the element limit counts as no change.
    if (m > capacity || m > kPktMaxElements) return n;
    *result = std::move(out);
    return m;
  } catch (const std::bad_alloc&) {
    return n;
  }
}

int pktReduceContour(PktElement* elements, int n, int capacity, double t, int force) {
  std::vector<PktElement> out;
  const int m = pktReduceInto(elements, n, capacity, t, force, &out);
  // An empty out means nothing changed, so the input stays as it is.
  if (m > 0 && !out.empty()) std::copy(out.begin(), out.begin() + m, elements);
  return m;
}

int pktReduceList(PktList list, double t, int force) {
  const int count = pktListCount(list);
  for (int i = 0; i < count; ++i) {
    PktHeldContour c;
    if (!pktHoldContour(list, i, &c)) continue;
    std::vector<PktElement> out;
    const int m = pktReduceInto(c.elements.data(), c.count(), kPktMaxElements, t, force, &out);
    // A reduction that crosses itself leaves the contour as it is, as does
    // one that did nothing.
    if (m == 0 || out.empty()) continue;
    // Trims the spare room before the contour is stored.
    out.resize(static_cast<std::size_t>(m));
    c.elements = std::move(out);
    // The first contour that cannot be stored back ends the walk; earlier contours keep their
    // reductions.
    if (pktReplaceHeld(list, c, i) == 0) return -1;
  }
  return 1;
}
