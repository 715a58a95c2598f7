/*
 * Keeps one set of corner settings for the process, filled by pktSetCornerSettings and read by
 * pktAddCornerMoves, so the settings must be set for the level before its rings get their moves.
 * pktAddCornerMoves rebuilds each ring's element list, putting a line out and a line back in front
 * of every corner that qualifies. cutBack shortens the outward line against the outer ring's
 * elements.
 */
#include "cycles/pocket/rings/corner_moves.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cycles/pocket/elements/contour_crossings.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/rings/ring_pool.h"
#include "cycles/pocket/run/kernel_settings.h"

namespace {

// Left at its defaults, active is false, so no moves are added until pktSetCornerSettings has run.
struct CornerSettings {
  double toolRadius = 0.0;
  double stepover = 0.0;
  int orientation = 1;
  bool active = false;
};
CornerSettings corners;

// Where the move from c to q first crosses the outer ring (the crossings
// come sorted along the move), or q.
Vec2d cutBack(const Vec2d& c, const Vec2d& q, const PktElement* outer, int nOuter) {
  if (outer == nullptr || nOuter <= 0) return q;
  const PktElement move = pktLineElement(c, q, 0);
  // A line crosses an element at most twice.
  std::vector<PktCrossing> found(2 * static_cast<std::size_t>(nOuter));
  // Room for two crossings per outer element matches the most a single line can give.
  const int m = pktFindCrossings(&move, 1, outer, nOuter, found.data(), 2 * nOuter);
  return m > 0 ? Vec2d{found[0].x, found[0].y} : q;
}

}  // namespace

void pktSetCornerSettings(double toolRadius, double stepover, int orientation, int edgeMovement) {
  corners.toolRadius = toolRadius;
  corners.stepover = stepover;
  // Zero or any positive orientation counts as +1.
  corners.orientation = orientation < 0 ? -1 : 1;
  corners.active = edgeMovement == kPktEdgeMovementForce ||
                   (edgeMovement == kPktEdgeMovementOn && stepover >= toolRadius + pktTolerance);
}

int pktAddCornerMoves(int outerRing, std::vector<PktElement>* elements) {
  const int n = static_cast<int>(elements->size());
  if (!corners.active || n < 2) return n;
  const double r = corners.toolRadius;
  const double s = corners.stepover;
  const PktElement* outer = pktRingElements(outerRing);
  const int nOuter = outer != nullptr ? pktRingNode(outerRing)->elementCount : 0;
  std::vector<PktElement> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The predecessor wraps round: for i = 0 it is the last element, so the corner that closes the
    // ring is checked too.
    const PktElement& p = (*elements)[static_cast<std::size_t>((i + n - 1) % n)];
    const PktElement& e = (*elements)[static_cast<std::size_t>(i)];
    int turn = 0;
    Vec2d t1{};
    Vec2d t2{};
    if (pktCornerTurn(&p, &e, &turn) == 1 && turn * corners.orientation > 0 &&
        pktElementTangent(&p, &t1, kPktEnd) == 1 && pktElementTangent(&e, &t2, kPktStart) == 1) {
      Vec2d v{t1.x - t2.x, t1.y - t2.y};
      const double len = std::hypot(v.x, v.y);
      if (len > 0.0) {
        v = Vec2d{v.x / len, v.y / len};
        const double g = std::fabs(pktCross(&v, &t1));
        // Example: r = 1, s = 4 and g = 1 give s / g = 4 >= 2 + tolerance, so u = min(4, tolerance
        // + 2), which is just over 2.
        if (g > 0.0 && 2.0 * r + pktTolerance <= s / g) {
          const double u = std::min(s, pktTolerance + s / g - 2.0 * r);
          const Vec2d c = pktStartOf(&e);
          const Vec2d q = cutBack(c, Vec2d{c.x + u * v.x, c.y + u * v.y}, outer, nOuter);
          // Out to q and back to c, both put before E, so the ring still runs on unbroken into E's
          // start.
          out.push_back(pktLineElement(c, q, e.tag));
          out.push_back(pktLineElement(q, c, e.tag));
        }
      }
    }
    out.push_back(e);
  }
  *elements = std::move(out);
  return static_cast<int>(elements->size());
}
