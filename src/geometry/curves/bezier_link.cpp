/*
 * Joins two path ends with a smooth 3D link and returns it as an owned 'p' curve with z values.
 * bezierLinkSpline builds a cubic leaving start along before→start and ending tangent to
 * end→after. curve3DApprox flattens it by adaptive midpoint subdivision, with curveApproxFlat as
 * the flatness test. curveLinkPolyline rejects a flattened link that is too long, and
 * curveLinkCreate copies the points into a curve and can dip its z. gStepover, set by
 * curveLinkSetStepover, is file-wide state that curveLinkCreate and curveLinkLengthOk read, so it
 * must be set before links are made.
 */
#include "geometry/curves/bezier_link.h"

#include <cmath>
#include <cstdlib>

#include "base/messages/messages.h"
#include "geometry/curves/curve.h"
#include "geometry/curves/spline3d.h"

namespace {

// Directions shorter than this give no link.
constexpr double kDirTol = 0.00001;
// Flatness: squared cross products and chords below this count as straight.
constexpr double kFlatTol = 0.00001;
// Links shorter than this share of the stepover are not made.
constexpr double kMinLinkShare = 0.01;
// Links longer than this many stepovers are refused.
constexpr double kMaxLinkStepovers = 6.0;
// Chord tolerance of the link polyline.
constexpr double kLinkTolerance = 0.01;
// First room of the approximation's output.
constexpr int kFirstRoom = 51;
constexpr int kMsgLevel = 9;
constexpr int kMsgNoMemory = 2;
constexpr int kTraceLevel = 3;

// Starts at 0. At 0 the minimum-chord test of curveLinkCreate passes every distance, and any
// magnitude below 0.00001 turns off the length limit of curveLinkLengthOk.
double gStepover = 0.0;

Vec3d bezierLinkSub(const Vec3d& a, const Vec3d& b) {
  return Vec3d{a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3d add(const Vec3d& a, const Vec3d& b) { return Vec3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d scale(const Vec3d& a, double f) { return Vec3d{a.x * f, a.y * f, a.z * f}; }
double bezierLinkDot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const Vec3d& a) { return std::sqrt(bezierLinkDot(a, a)); }
Vec3d bezierLinkCross(const Vec3d& a, const Vec3d& b) {
  return Vec3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Piece {
  Vec3d a, b;
  double ua, ub;
  int depth;
};

}  // namespace

void curveLinkSetStepover(double stepover) { gStepover = stepover; }

// p is the unit direction from before to start, so the link continues the incoming move. s points
// from after to end, so the control point end + s v makes the curve meet end heading toward after.
// Gives null when either direction is shorter than 0.00001.
Spline3dRec* bezierLinkSpline(const Vec3d* start, const Vec3d* before, const Vec3d* end,
                              const Vec3d* after, double h) {
  const Vec3d pd = bezierLinkSub(*start, *before);
  Vec3d sd = bezierLinkSub(*end, *after);
  const double lp = norm(pd);
  const double ls = norm(sd);
  if (lp < kDirTol || ls < kDirTol) return nullptr;
  const Vec3d p = scale(pd, 1.0 / lp);
  Vec3d s = scale(sd, 1.0 / ls);
  // Leaving and arriving the same way would divide by zero: arrive the other
  // way round.
  if (norm(add(s, p)) < kDirTol) s = scale(s, -1.0);
  // v places the cubic's midpoint (start + 3 c1 + 3 c2 + end) / 8 at the chord midpoint plus 3 v
  // (p + s) / 8, an offset of length exactly h. Example: with p = s and h = 1, |p + s| = 2, v =
  // 4/3 and the offset is 3 x (4/3) x 2 / 8 = 1.
  const double v = 8.0 * h / (3.0 * norm(add(s, p)));
  const Vec3d c1 = add(*start, scale(p, v));
  const Vec3d c2 = add(*end, scale(s, v));
  return spline3dFromCubic(start, &c1, &c2, end, 1.0);
}

// |u x w| equals |(m - a) x (b - a)|, so sqrt(f / q) is the distance of m from the chord a-b, and
// the last line accepts it up to tolerance. A turn of more than 90 degrees (negative dot) is never
// flat. A tiny cross product or chord counts as flat without setting ratio. Example: a (0,0,0), m
// (1,0.5,0), b (2,0,0) give f = 1, q = 4, ratio 0.5.
int curveApproxFlat(const Vec3d* a, const Vec3d* m, const Vec3d* b, double tolerance,
                    double* ratio) {
  const Vec3d u = bezierLinkSub(*m, *a);
  const Vec3d w = bezierLinkSub(*b, *m);
  if (bezierLinkDot(u, w) < 0) return 0;
  const Vec3d c = bezierLinkCross(u, w);
  const double f = bezierLinkDot(c, c);
  if (f < kFlatTol) return 1;
  const Vec3d uw = add(u, w);
  const double q = bezierLinkDot(uw, uw);
  if (q < kFlatTol) return 1;
  if (ratio != nullptr) *ratio = std::sqrt(f / q);
  return tolerance * tolerance * q >= f ? 1 : 0;
}

// Emits the start of segment 0 once, then only the end point of each accepted piece, so each
// segment is taken to begin where the previous one ended. A null or empty spline returns 0 with no
// points. On a memory failure everything allocated is freed and *points stays null.
int curve3DApprox(const Spline3dRec* spline, double tolerance, Vec3d** points, int* count) {
  msgTraceReal(kTraceLevel, "* curve3DApprox: start", 0.0);
  *points = nullptr;
  *count = 0;
  if (spline == nullptr || spline->segCount <= 0) return 0;
  int room = kFirstRoom;
  auto* out = static_cast<Vec3d*>(std::malloc(sizeof(Vec3d) * static_cast<std::size_t>(room)));
  if (out == nullptr) {
    msgNumberedReal(kMsgLevel, kMsgNoMemory, "* Error: no memory", 0.0);
    return -1;
  }
  msgTraceInt(kTraceLevel, "* curve3DApprox: %10d", room);
  int n = 0;
  spline3dSegEval(&spline->segs[0], 0.0, &out[n++]);
  // The stack holds at most one piece per depth plus the one being split.
  Piece stack[kBezierMaxDepth + 2];
  for (int k = 0; k < spline->segCount; ++k) {
    const Spline3dSeg& seg = spline->segs[static_cast<std::size_t>(k)];
    int top = 0;
    spline3dSegEval(&seg, 0.0, &stack[0].a);
    spline3dSegEval(&seg, 1.0, &stack[0].b);
    stack[0].ua = 0.0;
    stack[0].ub = 1.0;
    stack[0].depth = 0;
    while (top >= 0) {
      Piece& piece = stack[top];
      const double um = 0.5 * (piece.ua + piece.ub);
      Vec3d m;
      spline3dSegEval(&seg, um, &m);
      double ratio = 0.0;
      // A piece at kBezierMaxDepth is emitted even when it is not flat, which keeps the stack
      // index at or below that depth.
      const bool deep = piece.depth >= kBezierMaxDepth;
      if (deep || curveApproxFlat(&piece.a, &m, &piece.b, tolerance, &ratio) == 1) {
        if (deep) {
          msgTraceReal(kMsgLevel, "* Warning: converting spline to polyline: Stack Overflow", 0.0);
        }
        if (n == room) {
          const int grown = room * 2;
          msgTraceReal(kTraceLevel, "*  curveApprox: realloc", 0.0);
          auto* bigger = static_cast<Vec3d*>(
              std::realloc(out, sizeof(Vec3d) * static_cast<std::size_t>(grown)));
          if (bigger == nullptr) {
            std::free(out);
            msgNumberedReal(kMsgLevel, kMsgNoMemory, "* Error: no memory", 0.0);
            return -1;
          }
          out = bigger;
          room = grown;
        }
        out[n++] = piece.b;
        --top;
        continue;
      }
      // Second half stays, first half on top: points come out in order.
      const Piece first{piece.a, m, piece.ua, um, piece.depth + 1};
      piece = Piece{m, piece.b, um, piece.ub, piece.depth + 1};
      stack[++top] = first;
    }
  }
  *points = out;
  *count = n;
  msgTraceInt(kTraceLevel, "* curve3DApprox: %10d", n);
  return 0;
}

// Stops at the first running sum above limit and reports that partial sum rather than the full
// length.
int polyLengthWithin(const Vec3d* points, int count, double limit, double* length) {
  double sum = 0.0;
  for (int i = 1; i < count; ++i) {
    sum += norm(bezierLinkSub(points[i], points[i - 1]));
    if (sum > limit) {
      if (length != nullptr) *length = sum;
      return -1;
    }
  }
  if (length != nullptr) *length = sum;
  return 0;
}

int curveLinkPolyline(const Vec3d* start, const Vec3d* before, const Vec3d* end, const Vec3d* after,
                      double h, double tolerance, Vec3d** points, int* count) {
  *points = nullptr;
  *count = 0;
  Spline3dRec* spline = bezierLinkSpline(start, before, end, after, h);
  if (spline == nullptr) return -1;
  Vec3d* pts = nullptr;
  int n = 0;
  const int r = curve3DApprox(spline, tolerance, &pts, &n);
  spline3dFree(spline);
  if (r != 0) return -1;
  double length = 0.0;
  // The link may be at most the chord plus 2h. From curveLinkCreate h is half the chord, so a gap
  // of 10 allows a polyline of 20.
  if (polyLengthWithin(pts, n, norm(bezierLinkSub(*start, *end)) + 2.0 * h, &length) != 0) {
    std::free(pts);
    return -1;
  }
  *points = pts;
  *count = n;
  return 0;
}

int curveLinkLengthOk(const CurveRec* link, const Vec3d* /*start*/, const Vec3d* /*end*/) {
  if (std::fabs(gStepover) < kDirTol) return 1;
  return curveLength3d(link) <= kMaxLinkStepovers * gStepover ? 1 : 0;
}

CurveRec* curveLinkCreate(const Vec3d* start, const Vec3d* before, const Vec3d* end,
                          const Vec3d* after, int dip) {
  const double d = norm(bezierLinkSub(*start, *end));
  // Links shorter than 1 % of the stepover are not made.
  if (d < kMinLinkShare * gStepover) return nullptr;
  const double h = 0.5 * d;
  Vec3d* pts = nullptr;
  int n = 0;
  if (curveLinkPolyline(start, before, end, after, h, kLinkTolerance, &pts, &n) != 0) {
    return nullptr;
  }
  CurveRec* link = curveNewOwned(n, kCurveKindPolyline, true);
  if (link == nullptr) {
    std::free(pts);
    return nullptr;
  }
  // m is the middle index. With dip, z drops linearly from 0 at both ends to h at m: n = 5, m = 2
  // gives drops 0, h/2, h, h/2, 0. For n of 2 or less m is 0 and no dip is applied, which also
  // avoids dividing by zero.
  const int m = (n - 1) / 2;
  for (int i = 0; i < n; ++i) {
    link->points[i] = Vec2d{pts[i].x, pts[i].y};
    double z = pts[i].z;
    if (dip && m != 0) z -= h * (i <= m ? i : n - 1 - i) / m;
    link->z[i] = z;
  }
  std::free(pts);
  // curveNewOwned leaves the lengths at 0, so they are set here from the filled points before the
  // curve is returned.
  curveUpdateLengths(link);
  if (curveLinkLengthOk(link, start, end) == 0) {
    curveFree(link);
    return nullptr;
  }
  return link;
}
