// The order of the axis-parallel lanes: their common direction, the
// zig-zag sweeps row by row, the connections along the pocket contour
// between consecutive lanes, and the rings around an island that a lane
// reaches.  Everything cut becomes a ring of the ring pool, one ring deeper
// than the last, so that the pool order is the cutting order.
//
// The lanes name the MAIN contours that bound them by position; the
// functions read those contours from main (MAIN as held for the level),
// and the island offsets and island rings from GKT and INSEL by level id.
// Lengths in the kernel's working unit.  Cycle thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/contours/pocket_records.h"
#include "cycles/pocket/strategies/axis_lanes.h"
#include "geometry/primitives/vec.h"

// A sweep ends before a lane that lies nearer to a lane left over in the
// previous row than this many times its distance from the last lane cut.
inline constexpr double kPktLeftoverFactor = 1.2;
// The farthest connection along the contour, in tool radii.
inline constexpr double kPktConnectRadii = 10.0;

// The open length at a lane end bounded by contour c at crossing x: the
// smaller of the lengths of the open elements (negative tag) that follow
// the crossing along the contour and that lead to it, the crossing's
// element counted from the crossing.  0 for an unclipped end or a crossing
// on a wall element.
double pktLaneOpenLength(const std::vector<PktHeldContour>& main, int c, const PktCrossing& x);

// Gives the lanes one direction, the open side first: the first and the
// last lane are each turned to start at their end of the larger open
// length; when the last lane then starts more open than the first, the rows
// are numbered the other way round and the last lane's turn applies to
// every lane, else the first lane's.
void pktOrientLanes(PktLaneTable* table, const std::vector<PktHeldContour>& main);

// The shorter of the two ways along the n elements of contour K from
// crossing from to crossing to (their points and their second element
// numbers), into out; empty when both are longer than limit.  The way
// forward is taken only when it is shorter than the way back.
void pktLaneConnection(const PktElement* K, int n, const PktCrossing& from, const PktCrossing& to,
                       double limit, std::vector<PktElement>* out);

// The contour rotated to start and end at its point nearest to p, the
// nearest element split there.
std::vector<PktElement> pktRotateAtNearest(const std::vector<PktElement>& contour, const Vec2d& p);

// Adds the elements as a ring of the pool, one deeper than the last ring.
// 1, or -1 when the pool is full or memory runs out.
int pktAddLaneRing(const std::vector<PktElement>& elements, const PktContour& header);

// When INSEL holds a contour of level id v and GKT one too, shortens the
// line to end at its crossing with that GKT contour nearest to its end.  1
// when the line was cut, 0 when not, -1 after kernel code 3020.
int pktClipAtIslandOffset(PktElement* line, int v);

// The rings around the contour that lane ends on, the line of the lane
// ending at p: the GKT contour of that level id from its point nearest to p
// (reached by a line), then the INSEL contour of that level id from its
// point nearest to where the GKT contour ended (or to p), and a line back to
// the lane's end when a GKT contour was cut; both are taken out of their
// lists.  1, or -1 when a ring cannot be stored.
int pktIslandRings(const PktLane& lane, const Vec2d& p, const PktContour& header);
// The rings of every island that no lane ended on, so that nothing cut
// them: its GKT contour from its point nearest to the end of the last ring,
// a line to the INSEL contour of the same level id and that contour, both
// taken out of their lists.  1, or -1 when a ring cannot be stored.
int pktRemainingIslandRings(const PktContour& header);

// Orients the lanes and cuts them in sweeps over the rows, smallest row
// first: in each row the lane nearest to the last one, in alternating
// directions, joined to the last one along the contour they share when that
// way is at most limit long; a sweep ends at a lane that lies nearer to a
// lane left over in the previous row than kPktLeftoverFactor times its
// distance from the last one.  The lines of the lanes carry their rows as
// tags; every ring takes header.  1, or -1 after kernel code 3020 when a
// ring cannot be stored.
int pktOrderLanes(PktLaneTable* table, const std::vector<PktHeldContour>& main, double limit,
                  const PktContour& header);
