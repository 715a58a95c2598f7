// An independent planar geometry library (Boost.Geometry, header-only, test
// use only) as an oracle for the library's own 2D code.  Its templates
// compile once, in polygon_oracle.cpp; the tests see only plain point lists.
// A suite that uses it links tessaro_polygon_oracle (its folder's
// tests.cmake).
//
// A ring is the list of its corners in order, the edge from the last corner
// back to the first implied: a last corner that repeats the first adds a
// zero-length edge and changes no answer.  A polyline is open: its edges run
// from each point to the next.
#pragma once

#include <string>
#include <vector>

#include "geometry/primitives/vec.h"

namespace tsupport {

// Signed area of a ring: positive counter-clockwise, negative clockwise.
double oracleRingArea(const std::vector<Vec2d>& ring);

// Whether p lies inside the ring, not on its boundary.  The ring's
// orientation does not matter.
bool oracleInsideRing(Vec2d p, const std::vector<Vec2d>& ring);

// Distance from p to the ring's boundary (its edges, the closing edge
// included).
double oracleDistanceToRing(Vec2d p, const std::vector<Vec2d>& ring);

// The points where two polylines meet, as the oracle reports them (an
// overlap as its ends).
std::vector<Vec2d> oraclePolylineCrossings(const std::vector<Vec2d>& a,
                                           const std::vector<Vec2d>& b);

// Whether two polylines touch or cross anywhere.
bool oraclePolylinesMeet(const std::vector<Vec2d>& a, const std::vector<Vec2d>& b);

// The points where segment a0-a1 meets segment b0-b1: none, one, or the two
// ends of their overlap.
std::vector<Vec2d> oracleSegmentCrossings(Vec2d a0, Vec2d a1, Vec2d b0, Vec2d b1);

// Whether segment a0-a1 touches or crosses segment b0-b1.
bool oracleSegmentsMeet(Vec2d a0, Vec2d a1, Vec2d b0, Vec2d b1);

// The convex hull of the points as a counter-clockwise ring, each corner
// once (no repeated first corner).
std::vector<Vec2d> oracleConvexHull(const std::vector<Vec2d>& points);

// Whether the closed polyline (a last point that repeats the first, or the
// closing edge implied), in either orientation, is a valid polygon ring: no
// edge crosses or touches another, no spike, enough distinct corners.  On
// failure *why says what is wrong.
bool oracleValidRing(const std::vector<Vec2d>& ring, std::string* why);

// The ring's region grown (delta > 0) or shrunk (delta < 0) by |delta| with
// round joins drawn with pointsPerCircle points per full circle: how many
// boundary loops it has (outer boundaries and holes) and its area (outer
// areas less hole areas).  The ring's orientation does not matter.
struct OracleBuffer {
  int loops = 0;
  double area = 0.0;
};
OracleBuffer oracleRoundBuffer(const std::vector<Vec2d>& ring, double delta, int pointsPerCircle);

}  // namespace tsupport
