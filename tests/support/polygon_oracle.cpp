// The oracle's answers from Boost.Geometry, every template of it that the
// tests use instantiated here once.  The file is a library of its own
// (tests/CMakeLists.txt), built only for the programs that link it.
#include "support/polygon_oracle.h"

// Some of the headers Boost.Geometry pulls in are marked deprecated by the
// distribution's Boost; the note they print says nothing about this project.
#define BOOST_ALLOW_DEPRECATED_HEADERS
// GCC's flow analysis loses track of a scale factor that Boost's rescale
// policy, and of a box that its buffer and area strategies, set before they
// read it.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/geometry.hpp>
#pragma GCC diagnostic pop

namespace tsupport {
namespace {

namespace bg = boost::geometry;
using Point = bg::model::d2::point_xy<double>;
using OpenRing = bg::model::ring<Point, false, false>;  // counter-clockwise, closing edge implied
using Polyline = bg::model::linestring<Point>;
using Segment = bg::model::segment<Point>;

Point toPoint(Vec2d p) { return Point(p.x, p.y); }

template <typename Range>
Range pointsOf(const std::vector<Vec2d>& pts) {
  Range r;
  for (const Vec2d& p : pts) r.push_back(toPoint(p));
  return r;
}

std::vector<Vec2d> vecsOf(const std::vector<Point>& pts) {
  std::vector<Vec2d> out;
  out.reserve(pts.size());
  for (const Point& p : pts) out.push_back({p.x(), p.y()});
  return out;
}

}  // namespace

double oracleRingArea(const std::vector<Vec2d>& ring) { return bg::area(pointsOf<OpenRing>(ring)); }

bool oracleInsideRing(Vec2d p, const std::vector<Vec2d>& ring) {
  return bg::within(toPoint(p), pointsOf<OpenRing>(ring));
}

double oracleDistanceToRing(Vec2d p, const std::vector<Vec2d>& ring) {
  Polyline boundary = pointsOf<Polyline>(ring);
  if (!ring.empty()) boundary.push_back(toPoint(ring.front()));
  return bg::distance(toPoint(p), boundary);
}

std::vector<Vec2d> oraclePolylineCrossings(const std::vector<Vec2d>& a,
                                           const std::vector<Vec2d>& b) {
  std::vector<Point> pts;
  bg::intersection(pointsOf<Polyline>(a), pointsOf<Polyline>(b), pts);
  return vecsOf(pts);
}

bool oraclePolylinesMeet(const std::vector<Vec2d>& a, const std::vector<Vec2d>& b) {
  return bg::intersects(pointsOf<Polyline>(a), pointsOf<Polyline>(b));
}

std::vector<Vec2d> oracleSegmentCrossings(Vec2d a0, Vec2d a1, Vec2d b0, Vec2d b1) {
  std::vector<Point> pts;
  bg::intersection(Segment(toPoint(a0), toPoint(a1)), Segment(toPoint(b0), toPoint(b1)), pts);
  return vecsOf(pts);
}

bool oracleSegmentsMeet(Vec2d a0, Vec2d a1, Vec2d b0, Vec2d b1) {
  return bg::intersects(Segment(toPoint(a0), toPoint(a1)), Segment(toPoint(b0), toPoint(b1)));
}

std::vector<Vec2d> oracleConvexHull(const std::vector<Vec2d>& points) {
  OpenRing hull;
  bg::convex_hull(pointsOf<bg::model::multi_point<Point>>(points), hull);
  return vecsOf(std::vector<Point>(hull.begin(), hull.end()));
}

bool oracleValidRing(const std::vector<Vec2d>& ring, std::string* why) {
  bg::model::ring<Point> closed = pointsOf<bg::model::ring<Point>>(ring);
  bg::correct(closed);
  std::string reason;
  const bool valid = bg::is_valid(closed, reason);
  if (why) *why = reason;
  return valid;
}

OracleBuffer oracleRoundBuffer(const std::vector<Vec2d>& ring, double delta, int pointsPerCircle) {
  namespace strategy = bg::strategy::buffer;
  using Polygon = bg::model::polygon<Point, false>;  // counter-clockwise, closed
  Polygon region;
  for (const Vec2d& p : ring) bg::append(region.outer(), toPoint(p));
  bg::correct(region);
  bg::model::multi_polygon<Polygon> out;
  bg::buffer(region, out, strategy::distance_symmetric<double>(delta), strategy::side_straight(),
             strategy::join_round(pointsPerCircle), strategy::end_round(pointsPerCircle),
             strategy::point_circle(pointsPerCircle));
  OracleBuffer r;
  for (const Polygon& p : out) r.loops += 1 + static_cast<int>(p.inners().size());
  r.area = bg::area(out);
  return r;
}

}  // namespace tsupport
