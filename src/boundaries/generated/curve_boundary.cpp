/*
 * Builds curves and boxes from boundary data: a two-point straight guide line along one side of a
 * boundary's bounding box, enlarged by its contact offset, and a list of axis-aligned boxes
 * covering consecutive pieces of a curve, each widened by a margin. Piece boxes are stored as four
 * doubles each (x min, y min, x max, y max) in a counted array. When the boundary carries
 * intervals, they narrow the span the boxes cover.
 */
#include "boundaries/generated/curve_boundary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages/messages.h"

namespace {

// Level of the cycle's numbered messages.
constexpr int kMsgLevelCycle = 9;

// Most boxes one call makes; a finer request is refused rather than
// allocated.
constexpr double kMaxPieceBoxes = 1e7;

// box holds x min, y min, x max and y max, in that order.
void widenBox(double box[4], const Vec2d& p) {
  box[0] = std::min(box[0], p.x);
  box[1] = std::min(box[1], p.y);
  box[2] = std::max(box[2], p.x);
  box[3] = std::max(box[3], p.y);
}

}  // namespace

CurveRec* curveNewStandardLine(int kind, const BoundaryRec* bnd, int reverse, int side) {
  if (kind != kCurveKindLineX && kind != kCurveKindLineY) {
    msgNumberedReal(kMsgLevelCycle, kMsgWrongProfileMode, "* Fehler: falscher Profil Modus", 0.0);
    return nullptr;
  }
  if (bnd == nullptr) return nullptr;
  const double g = bnd->contactOffset;
  // The box grows by the contact offset on every side: xMin 0, xMax 10 and offset 1 give x from -1
  // to 11.
  const double x0 = bnd->xMin - g;
  const double y0 = bnd->yMin - g;
  const double x1 = bnd->xMax + g;
  const double y1 = bnd->yMax + g;
  // c is true for side 0 without reverse, or for a nonzero side with reverse; it puts an X line on
  // the low y edge and a Y line on the high x edge, with lastStep on the opposite edge.
  const bool c = reverse ? side != 0 : side == 0;
  CurveRec* curve = curveNewOwned(2, kind, false);
  if (curve == nullptr) return nullptr;
  double h;
  if (kind == kCurveKindLineX) {
    h = c ? y0 : y1;
    curve->lastStep = c ? y1 : y0;
    const double from = reverse ? x1 : x0;
    const double to = reverse ? x0 : x1;
    curve->points[0] = Vec2d{from, h};
    curve->points[1] = Vec2d{to, h};
  } else {
    h = c ? x1 : x0;
    curve->lastStep = c ? x0 : x1;
    const double from = reverse ? y1 : y0;
    const double to = reverse ? y0 : y1;
    curve->points[0] = Vec2d{h, from};
    curve->points[1] = Vec2d{h, to};
  }
  curve->firstStep = h;
  curve->box = CurveBox{x0, y0, x1, y1};
  curve->reverse = static_cast<int16_t>(reverse);
  curve->side = static_cast<int16_t>(side);
  // The lengths are recomputed after the points are set, so evaluation by parameter matches the
  // new line.
  curveUpdateLengths(curve);
  return curve;
}

CountedArray* curvePieceBoxes(const CurveRec* curve, double margin, const BoundaryRec* bnd,
                              double pieceLen) {
  if (curve == nullptr || curve->count < 2) return nullptr;
  // The negated comparisons also catch NaN: a margin that is not positive becomes 0, and a piece
  // length below kCurveTol or NaN becomes 1.
  if (!(margin > 0.0)) margin = 0.0;
  if (!(pieceLen >= kCurveTol)) pieceLen = 1.0;
  double start = curve->t0;
  double end = curve->t1;
  if (bnd != nullptr && bnd->intervalCount > 0 && bnd->intervals != nullptr) {
    // With intervals, the span runs from the first interval's start to the last one's end, gaps
    // included.
    start = bnd->intervals[0].first;
    end = bnd->intervals[bnd->intervalCount - 1].second;
  }
  if (curve->kind == kCurveKindLineX || curve->kind == kCurveKindLineY) {
    // A straight line gets one piece: for the span 0 to 10 the piece length becomes 11, and
    // floor(10 / 11) + 1 = 1.
    pieceLen = (end - start) + 1.0;
  }
  // Example: span 10 with piece length 3 gives floor(3.33) + 1 = 4 pieces, ending at 3, 6, 9 and
  // 10; capacity adds one spare box.
  const double pieces = std::floor((end - start) / pieceLen) + 1.0;
  // The negated comparison refuses NaN as well as too many pieces.
  if (!(pieces <= kMaxPieceBoxes)) return nullptr;
  const int capacity = std::max(static_cast<int>(pieces), 1) + 1;

  Vec2d prev;
  if (curveEvalAt(curve, start, &prev, nullptr) < 0) return nullptr;
  auto* result = static_cast<CountedArray*>(std::calloc(1, sizeof(CountedArray)));
  auto* boxes =
      static_cast<double*>(std::calloc(static_cast<std::size_t>(capacity) * 4, sizeof(double)));
  if (result == nullptr || boxes == nullptr) {
    std::free(result);
    std::free(boxes);
    return nullptr;
  }
  result->data = boxes;

  double pos = start;
  double prevT = start;
  // For a span of zero length, starting half a piece early makes the loop run exactly once, and it
  // ends at end.
  if (end - start < kCurveTol) pos = start - 0.5 * pieceLen;
  int made = 0;
  int k = 0;
  const double* lengthsEnd = curve->lengths + curve->count;
  while (pos < end - kCurveTol && made < capacity) {
    pos = std::min(pos + pieceLen, end);
    Vec2d p;
    if (curveEvalAt(curve, pos, &p, nullptr) < 0) {
      // A failed evaluation releases everything built so far and returns null.
      countedArrayFree(result);
      return nullptr;
    }
    double* box = boxes + 4 * made;
    box[0] = box[2] = prev.x;
    box[1] = box[3] = prev.y;
    widenBox(box, p);
    // Vertices strictly inside the piece (the lengths ascend).
    k = static_cast<int>(
        std::upper_bound(static_cast<const double*>(curve->lengths) + k, lengthsEnd, prevT) -
        curve->lengths);
    for (; k < curve->count && curve->lengths[k] < pos; ++k) widenBox(box, curve->points[k]);
    // The margin is added only after the box covers both ends and every vertex in between.
    box[0] -= margin;
    box[1] -= margin;
    box[2] += margin;
    box[3] += margin;
    ++made;
    prev = p;
    prevT = pos;
  }
  result->count = made;
  return result;
}
