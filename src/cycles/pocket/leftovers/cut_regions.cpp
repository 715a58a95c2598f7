#include "cycles/pocket/leftovers/cut_regions.h"

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/offset/contour_clean.h"
#include "cycles/pocket/offset/offset_state.h"
#include "cycles/pocket/rings/cut_hooks.h"
#include "cycles/pocket/rings/island_subtract.h"
#include "cycles/pocket/run/kernel_errors.h"

namespace {

// Mark values of the subtraction with marks.
constexpr int kMarkRemove = -1;
constexpr int kMarkKeep = 1;

// The crossings of a by b into cross from its second record on (the first
// is left for the record of a's start); their number, -1 after a kernel
// code.
int crossingsOf(const PktHeldContour& a, const PktHeldContour& b, std::vector<PktCrossing>* cross) {
  cross->resize(static_cast<std::size_t>(kPktMaxRegionCrossings) + 1);
  return pktFindCrossingsChecked(a.elements.data(), a.count(), b.elements.data(), b.count(),
                                 cross->data() + 1, kPktMaxRegionCrossings);
}

bool inside(const PktHeldContour& a, const PktHeldContour& b) {
  return pktContourInside(a.elements.data(), a.count(), b.elements.data(), b.count()) != 0;
}

// The pieces of the trace of a against b over their n crossings (in cross
// from its second record), each with a's header and its own orientation
// byte.  A trace that finds no way round gives a itself and 1.  0, or -1.
int tracePieces(const PktHeldContour& a, const PktHeldContour& b, std::vector<PktCrossing>* cross,
                int n, std::vector<PktHeldContour>* out) {
  (*cross)[0] = pktTraceStartRecord(a.elements.data());
  std::vector<PktElement> work = a.elements;
  PktTracedLoops loops;
  const int failedBefore = pktOffsetState.subtractFailed;
  pktOffsetState.subtractFailed = 0;
  const int k = pktSubtractTrace(&work, a.header, b.elements.data(), b.count(), b.header,
                                 cross->data(), n + 1, &loops);
  const bool failed = pktOffsetState.subtractFailed != 0;
  pktOffsetState.subtractFailed = failedBefore;
  if (k < 0) return -1;
  if (failed) {
    out->push_back(a);
    return 1;
  }
  for (int l = 0; l < k; ++l) out->push_back(pktTracedLoop(loops, l, a.header));
  return 0;
}

// The outline of a and b together over their n crossings.  The trace of
// two hole regions keeps what lies outside the other contour; two outer
// regions are traced as holes for that, and their pieces take a's kind
// back.  (Taken for outer regions, two holes would give what both hold,
// the part between them, and a stock level's swept regions, which are
// holes, would stand for material about the rings that one of them
// sweeps.)  0, or -1.
int unionPieces(const PktHeldContour& a, const PktHeldContour& b, std::vector<PktCrossing>* cross,
                int n, std::vector<PktHeldContour>* out) {
  if (!pktRegionIsOuter(a.header) && !pktRegionIsOuter(b.header)) {
    return tracePieces(a, b, cross, n, out);
  }
  PktHeldContour fa = a;
  PktHeldContour fb = b;
  fa.header.side = static_cast<uint8_t>(a.header.side == 0 ? 1 : 0);
  fb.header.side = static_cast<uint8_t>(b.header.side == 0 ? 1 : 0);
  const std::size_t first = out->size();
  if (tracePieces(fa, fb, cross, n, out) < 0) return -1;
  for (std::size_t i = first; i < out->size(); ++i) (*out)[i].header.side = a.header.side;
  return 0;
}

}  // namespace

bool pktRegionIsOuter(const PktContour& h) { return h.orientation == h.side; }

std::vector<PktHeldContour> pktRegionsOf(PktList list) {
  std::vector<PktHeldContour> out(static_cast<std::size_t>(pktListCount(list)));
  for (std::size_t i = 0; i < out.size(); ++i) {
    pktHoldContour(list, static_cast<int>(i), &out[i]);
  }
  return out;
}

int pktStoreRegions(PktList list, const std::vector<PktHeldContour>& regions) {
  pktListRemoveAll(list);
  for (const PktHeldContour& r : regions) {
    if (r.count() == 0) continue;
    if (pktInsertHeld(list, r, -1) == 0) {
      pktKernelError(kPktCodeNoMemory);
      return -1;
    }
  }
  return 1;
}

int pktSecStep(const PktHeldContour& a, const PktHeldContour& b, std::vector<PktHeldContour>* out) {
  if (a.count() == 0 || b.count() == 0) return 0;
  std::vector<PktCrossing> cross;
  const int n = crossingsOf(a, b, &cross);
  if (n < 0) return -1;
  if (n >= 2) return tracePieces(a, b, &cross, n, out);
  const bool aOuter = pktRegionIsOuter(a.header);
  const bool bOuter = pktRegionIsOuter(b.header);
  const bool aInB = inside(a, b);
  const bool bInA = !aInB && inside(b, a);
  if (aOuter && bOuter) {
    if (aInB) out->push_back(a);
    if (bInA) out->push_back(b);
  } else if (aOuter) {
    if (aInB) return 0;
    out->push_back(a);
    if (bInA) out->push_back(b);
  } else if (bOuter) {
    if (aInB) {
      out->push_back(a);
      out->push_back(b);
    } else if (!bInA) {
      out->push_back(b);
    }
  } else if (!aInB && !bInA) {
    out->push_back(a);
    out->push_back(b);
  } else {
    out->push_back(aInB ? b : a);
  }
  return 0;
}

int pktCutSubtractSec(PktList a, PktList b, int move) {
  std::vector<PktHeldContour> as = pktRegionsOf(a);
  const std::vector<PktHeldContour> bs = pktRegionsOf(b);
  for (const PktHeldContour& hole : bs) {
    if (pktRegionIsOuter(hole.header)) continue;
    std::vector<PktHeldContour> sec;
    for (const PktHeldContour& r : as) {
      if (pktRegionIsOuter(r.header) && pktSecStep(r, hole, &sec) < 0) return -1;
    }
    // The holes of A go back into the outer regions that are left, and the
    // outer regions lose what those holes hold.
    std::vector<PktHeldContour> outers;
    std::vector<PktHeldContour> next;
    for (PktHeldContour& r : sec) {
      (pktRegionIsOuter(r.header) ? outers : next).push_back(std::move(r));
    }
    for (const PktHeldContour& h : as) {
      if (pktRegionIsOuter(h.header)) continue;
      std::vector<PktHeldContour> kept;
      bool holeUsed = false;
      for (const PktHeldContour& o : outers) {
        std::vector<PktHeldContour> step;
        if (pktSecStep(o, h, &step) < 0) return -1;
        for (PktHeldContour& s : step) {
          if (pktRegionIsOuter(s.header)) {
            kept.push_back(std::move(s));
          } else if (!holeUsed) {
            holeUsed = true;
            next.push_back(std::move(s));
          }
        }
      }
      outers = std::move(kept);
    }
    for (PktHeldContour& o : outers) next.push_back(std::move(o));
    as = std::move(next);
  }
  if (move != 0) {
    for (const PktHeldContour& r : bs) {
      if (pktRegionIsOuter(r.header)) as.push_back(r);
    }
  }
  if (pktStoreRegions(a, as) < 0) return -1;
  if (move != 0) {
    std::vector<PktHeldContour> rest;
    for (const PktHeldContour& r : bs) {
      if (!pktRegionIsOuter(r.header)) rest.push_back(r);
    }
    if (pktStoreRegions(b, rest) < 0) return -1;
  }
  return pktListCount(a);
}

int pktCutSubtract(PktList a, PktList b, int mode) {
  std::vector<PktHeldContour> as = pktRegionsOf(a);
  const std::vector<PktHeldContour> bs = pktRegionsOf(b);
  std::vector<int> markA(as.size(), 0);
  std::vector<int> markB(bs.size(), 0);
  std::vector<PktHeldContour> pieces;
  std::vector<PktCrossing> cross;
  // Replaces the n regions of A from position at by the pieces.
  const auto replace = [&](std::size_t at, std::size_t n, std::vector<PktHeldContour>* with) {
    const auto first = as.begin() + static_cast<std::ptrdiff_t>(at);
    as.erase(first, first + static_cast<std::ptrdiff_t>(n));
    markA.erase(markA.begin() + static_cast<std::ptrdiff_t>(at),
                markA.begin() + static_cast<std::ptrdiff_t>(at + n));
    as.insert(as.begin() + static_cast<std::ptrdiff_t>(at), with->begin(), with->end());
    markA.insert(markA.begin() + static_cast<std::ptrdiff_t>(at), with->size(), 0);
  };
  for (std::size_t j = 0; j < bs.size(); ++j) {
    const PktHeldContour& r = bs[j];
    // Where the pieces that r's first trace left stand in A, and how many.
    // A further region of A that crosses r is traced out of those pieces
    // rather than out of r again: where rings round separate parts have
    // merged, what the merged ring leaves is what none of the rings before
    // it swept, not what each of them left on its own.
    std::size_t traced = 0;
    std::size_t tracedCount = 0;
    bool tracedOnce = false;
    for (std::size_t i = 0; i < as.size();) {
      if (tracedOnce && i >= traced && i < traced + tracedCount) {
        i = traced + tracedCount;
        continue;
      }
      const PktHeldContour& q = as[i];
      const int n = crossingsOf(q, r, &cross);
      if (n < 0) return -1;
      const bool holeInOuter = !pktRegionIsOuter(q.header) && pktRegionIsOuter(r.header);
      if (n >= 2 && tracedOnce && holeInOuter) {
        const PktHeldContour hole = q;
        pieces.clear();
        for (std::size_t k = traced; k < traced + tracedCount; ++k) {
          const PktHeldContour& piece = as[k];
          const int m = crossingsOf(hole, piece, &cross);
          if (m < 0) return -1;
          if (m < 2) {
            // A piece inside the swept region is swept.
            if (!inside(piece, hole)) pieces.push_back(piece);
            continue;
          }
          std::vector<PktHeldContour> rest;
          const int t = tracePieces(hole, piece, &cross, m, &rest);
          if (t < 0) return -1;
          // A trace that finds no way round keeps the piece as it was.
          if (t > 0) {
            pieces.push_back(piece);
          } else {
            pieces.insert(pieces.end(), rest.begin(), rest.end());
          }
        }
        // The pieces stand before the region traced out of them, which has
        // done its part and leaves A.
        const std::size_t at = i + pieces.size() - tracedCount;
        replace(traced, tracedCount, &pieces);
        tracedCount = pieces.size();
        std::vector<PktHeldContour> none;
        replace(at, 1, &none);
        i = at;
        continue;
      }
      if (n >= 2) {
        pieces.clear();
        const int t = tracePieces(q, r, &cross, n, &pieces);
        if (t < 0) return -1;
        replace(i, 1, &pieces);
        markB[j] = kMarkRemove;
        if (holeInOuter && !tracedOnce && t == 0) {
          traced = i;
          tracedCount = pieces.size();
          tracedOnce = true;
        }
        i += pieces.size();
        continue;
      }
      const bool qOuter = pktRegionIsOuter(q.header);
      const bool rOuter = pktRegionIsOuter(r.header);
      if (!rOuter && inside(q, r)) {
        markA[i] = kMarkRemove;
      } else if (inside(r, q)) {
        if (!qOuter) {
          markA[i] = kMarkRemove;
          markB[j] = kMarkRemove;
        } else if (rOuter) {
          markB[j] = q.header.orientation == r.header.orientation ? kMarkRemove : kMarkKeep;
        }
      }
      ++i;
    }
  }
  std::vector<PktHeldContour> result;
  for (std::size_t i = 0; i < as.size(); ++i) {
    if (markA[i] != kMarkRemove) result.push_back(std::move(as[i]));
  }
  const int cutMode = pktCutState.cutMode;
  const bool addAll = cutMode == kPktCutModeEnd || (cutMode == kPktCutModeNoOffset && mode == 1);
  std::vector<PktHeldContour> restB;
  for (std::size_t j = 0; j < bs.size(); ++j) {
    if (markB[j] == kMarkRemove) continue;
    if (pktRegionIsOuter(bs[j].header) && (markB[j] == kMarkKeep || addAll)) {
      result.push_back(bs[j]);
    }
    restB.push_back(bs[j]);
  }
  if (pktStoreRegions(a, result) < 0 || pktStoreRegions(b, restB) < 0) return -1;
  return pktListCount(a);
}

int pktCutMergeOverlaps(PktList list) {
  std::vector<PktHeldContour> rs = pktRegionsOf(list);
  std::vector<PktCrossing> cross;
  bool changed = false;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    for (std::size_t j = i + 1; j < rs.size(); ++j) {
      const int n = crossingsOf(rs[i], rs[j], &cross);
      if (n < 0) return -1;
      if (n < 2) continue;
      std::vector<PktHeldContour> pieces;
      if (unionPieces(rs[i], rs[j], &cross, n, &pieces) < 0) return -1;
      rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(j));
      rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(i));
      rs.insert(rs.end(), pieces.begin(), pieces.end());
      changed = true;
      j = i;  // the region now at i against every later one again
      if (i >= rs.size()) break;
    }
  }
  if (changed && pktStoreRegions(list, rs) < 0) return -1;
  return static_cast<int>(rs.size());
}

int pktCutListsInteract(PktList a, PktList b) {
  const std::vector<PktHeldContour> as = pktRegionsOf(a);
  const std::vector<PktHeldContour> bs = pktRegionsOf(b);
  std::vector<PktCrossing> cross;
  for (const PktHeldContour& q : as) {
    for (const PktHeldContour& r : bs) {
      const int n = crossingsOf(q, r, &cross);
      if (n < 0) return -1;
      if (n >= 2) return 1;
      if (inside(q, r) && r.header.orientation == 0) return 1;
      if (inside(r, q) && q.header.orientation == 0) return 1;
    }
  }
  return 0;
}

int pktCutDropCovered(PktList a, PktList b) {
  std::vector<PktHeldContour> as = pktRegionsOf(a);
  const std::vector<PktHeldContour> bs = pktRegionsOf(b);
  std::vector<PktCrossing> cross;
  std::vector<PktHeldContour> kept;
  for (PktHeldContour& q : as) {
    bool covered = false;
    if (pktRegionIsOuter(q.header)) {
      for (const PktHeldContour& r : bs) {
        if (pktRegionIsOuter(r.header)) continue;
        const int n = crossingsOf(q, r, &cross);
        if (n < 0) return -1;
        if (n >= 2 || inside(q, r)) {
          covered = true;
          break;
        }
      }
    }
    if (!covered) kept.push_back(std::move(q));
  }
  const int removed = static_cast<int>(as.size() - kept.size());
  if (removed > 0 && pktStoreRegions(a, kept) < 0) return -1;
  return removed;
}
