#include "cycles/profile/infeeds/curve_fence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "cycles/profile/paths/line_set.h"
#include "geometry/curves/text_values.h"
#include "geometry/frame/working_frame.h"
#include "geometry/offset2d/seg2_crossings.h"
#include "geometry/primitives/primitives.h"
#include "model/mesh/model.h"

namespace {

double dist3(const Vec3d& a, const Vec3d& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                   (b.z - a.z) * (b.z - a.z));
}

Vec3d lerp(const Vec3d& a, const Vec3d& b, double s) {
  return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
}

// The point at distance x from a towards b (a when the segment is shorter
// than the tolerance).
Vec3d curveFenceAlong(const Vec3d& a, const Vec3d& b, double x) {
  const double len = dist3(a, b);
  return len < kFenceTol ? a : lerp(a, b, x / len);
}

// Reads one whole line of any length; false at the end of the file.
bool readLine(std::FILE* f, std::string* line) {
  line->clear();
  char piece[129];
  while (std::fgets(piece, sizeof piece, f) != nullptr) {
    *line += piece;
    if (!line->empty() && line->back() == '\n') return true;
  }
  return !line->empty();
}

bool isEndLine(const std::string& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, 5, "**END") != 0) return false;
  const std::size_t after = start + 5;
  return after >= line.size() || line[after] == ' ' || line[after] == '\t' || line[after] == '\r' ||
         line[after] == '\n';
}

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct SegFree {
  void operator()(Seg2* s) const { std::free(s); }
};

struct IsectFree {
  void operator()(Seg2IsectArray* a) const { seg2IsectArrayFree(a); }
};

// The plan distance of p from the curve's segments; *toward gets how far p
// lies on the side a positive step moves the curve to (its left, or its
// right with the side flag), measured at the nearest segment.
double planDistanceToCurve(const Seg2* segs, int count, const Vec3d& p, int side, double* toward) {
  const Vec2d q{p.x, p.y};
  int index = 0;
  Vec2d nearest{};
  const double dist = seg2ArrayNearestPoint(&q, segs, count, &index, &nearest);
  const Seg2& s = segs[index];
  *toward = (side != 0 ? -1.0 : 1.0) *
            ((s.x1 - s.x0) * (q.y - nearest.y) - (s.y1 - s.y0) * (q.x - nearest.x));
  return dist;
}

}  // namespace

CurveFence* curveFenceRead(const char* name) {
  auto fence = std::unique_ptr<CurveFence>(new (std::nothrow) CurveFence);
  if (!fence) return nullptr;
  if (name == nullptr || name[0] == '\0') return fence.release();
  const std::unique_ptr<std::FILE, FileClose> f(std::fopen(name, "r"));
  if (!f) return nullptr;
  try {
    std::string line;
    Vec3d p{0, 0, 0};
    while (readLine(f.get(), &line)) {
      if (isEndLine(line)) break;
      if (line.empty() || line[0] == '*') continue;
      textGetLetterValue('X', line.c_str(), &p.x);
      textGetLetterValue('Y', line.c_str(), &p.y);
      textGetLetterValue('Z', line.c_str(), &p.z);
      Vec3d q = p;
      framePtWorldToTool(&q);
      fence->points.push_back(q);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (std::ferror(f.get()) != 0) return nullptr;
  return fence.release();
}

int curveFenceFacets(const CurveFence& fence, FenceFacets* out) {
  const int n = fence.segCount();
  if (n < 1) return -1;
  out->facets.assign(static_cast<std::size_t>(n), Facet{});
  for (int k = 0; k < n; ++k) {
    Facet& f = out->facets[static_cast<std::size_t>(k)];
    const Vec3d& a = fence.points[static_cast<std::size_t>(k)];
    const Vec3d& b = fence.points[static_cast<std::size_t>(k) + 1];
    f.v[0] = a;
    f.v[1] = b;
    f.v[2] = b;
    f.v[3] = a;
  }
  std::stable_sort(out->facets.begin(), out->facets.end(),
                   [](const Facet& a, const Facet& b) { return facetCompareTopZ(&a, &b) < 0; });
  out->minCorners.resize(static_cast<std::size_t>(n));
  out->maxCorners.resize(static_cast<std::size_t>(n));
  modelFacetCorners(out->facets.data(), n, out->minCorners.data(), out->maxCorners.data());
  out->lowZ = out->highZ = fence.points[0].z;
  for (const Vec3d& p : fence.points) {
    out->lowZ = std::min(out->lowZ, p.z);
    out->highZ = std::max(out->highZ, p.z);
  }
  return 1;
}

int curveFenceFromPline(CurveFence* fence, const Pline* path) {
  if (path == nullptr || path->count < 2) return -1;
  fence->points.assign(path->points, path->points + path->count);
  fence->crossing = -1;
  fence->crossPoint = Vec3d{0, 0, 0};
  return 1;
}

FenceWalk curveFenceWalk(const CurveFence& fence, double x) {
  FenceWalk walk;
  const int n = fence.segCount();
  const auto pt = [&](int i) { return fence.points[static_cast<std::size_t>(i)]; };
  // Ahead: from the crossing to the ends of the segments after it.
  int k = fence.crossing;
  Vec3d start = fence.crossPoint;
  double remaining = x;
  for (;;) {
    const double rest = dist3(start, pt(k + 1));
    if (remaining - rest < kFenceTol) break;
    remaining -= rest;
    if (++k >= n) {
      k = -1;
      break;
    }
    start = pt(k);
  }
  if (k >= 0) {
    walk.ahead = k;
    walk.aheadPoint = remaining < kFenceTol ? start : curveFenceAlong(start, pt(k + 1), remaining);
  }
  // Behind: from the crossing back to the starts of the segments before it.
  k = fence.crossing;
  start = fence.crossPoint;
  remaining = x;
  for (;;) {
    const double rest = dist3(start, pt(k));
    if (remaining - rest < kFenceTol) break;
    remaining -= rest;
    if (--k < 0) break;
    start = pt(k + 1);
  }
  if (k >= 0) {
    walk.behind = k;
    walk.behindPoint = remaining < kFenceTol ? start : curveFenceAlong(start, pt(k), remaining);
  }
  return walk;
}

double curveFenceZAt(const CurveFence& fence, int k, double x, double y) {
  const Vec3d& a = fence.points[static_cast<std::size_t>(k)];
  const Vec3d& b = fence.points[static_cast<std::size_t>(k) + 1];
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  if (len < kFenceTol) return a.z;
  return a.z + (b.z - a.z) * std::hypot(x - a.x, y - a.y) / len;
}

int curveFenceStepSize(const CurveRec* guide, const CurveFence& fence, double a, double b,
                       double* size) {
  if (guide == nullptr) return -1;
  double d = a;
  if (fence.crossing >= 0 && fence.crossing < fence.segCount()) {
    const FenceWalk walk = curveFenceWalk(fence, std::fabs(a));
    if (walk.ahead >= 0 || walk.behind >= 0) {
      int segCount = 0;
      const std::unique_ptr<Seg2, SegFree> segs(curveToSeg2(guide, 1, &segCount));
      if (!segs) return -1;
      // The point one step along the fence in the direction of the step:
      // ahead in the fence's order, or behind for a fence that runs against
      // the step.  None of them on the side the step moves the curve to
      // (its left, or its right with the side flag, for a positive step):
      // the plain step.
      const struct {
        int index;
        Vec3d point;
      } tries[] = {{walk.ahead, walk.aheadPoint}, {walk.behind, walk.behindPoint}};
      for (const auto& t : tries) {
        if (t.index < 0 || segCount < 1) continue;
        double toward = 0;
        const double dist =
            planDistanceToCurve(segs.get(), segCount, t.point, guide->side, &toward);
        const bool stepSide = a >= 0 ? toward > -kFenceTol : toward < kFenceTol;
        if (stepSide) {
          d = std::copysign(dist, a);
          break;
        }
      }
    }
  }
  *size = a < 0 ? std::min(d, -b) : std::max(d, b);
  return 0;
}

int curveFenceCross(const CurveRec* guide, CurveFence* fence) {
  // The first of the guide curve's segments with the fence.
  fence->crossing = -1;
  const int n = fence->segCount();
  if (n < 1) return 0;
  int segCount = 0;
  const std::unique_ptr<Seg2, SegFree> segs(curveToSeg2(guide, 1, &segCount));
  std::vector<Seg2> fenceSegs(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const Vec3d& p = fence->points[static_cast<std::size_t>(k)];
    const Vec3d& q = fence->points[static_cast<std::size_t>(k) + 1];
    fenceSegs[static_cast<std::size_t>(k)] = Seg2{p.x, p.y, q.x, q.y};
  }
  const std::unique_ptr<Seg2IsectArray, IsectFree> hits(seg2IsectArrayNew(4));
  if (!segs || !hits) return -1;
  if (seg2ChainIntersectList(segs.get(), segCount, fenceSegs.data(), n, hits.get()) < 0) return -1;
  if (hits->count > 0) {
    // Segment numbers of the crossings count from 1.
    const Seg2Isect& hit = hits->items[0];
    fence->crossing = hit.second - 1;
    fence->crossPoint = Vec3d{hit.x, hit.y, curveFenceZAt(*fence, hit.second - 1, hit.x, hit.y)};
  }
  return 0;
}

int curveFenceStep(CurveRec* guide, CurveFence* fence, double a, double b, double* taken) {
  double d = a;
  if (curveFenceStepSize(guide, *fence, a, b, &d) < 0) return -1;
  if (curveStepOver(guide, d) < 0) return -1;
  *taken = d;
  return curveFenceCross(guide, fence);
}
