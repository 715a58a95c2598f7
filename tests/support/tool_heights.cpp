/*
 * Finds, for a round-ended tool of radius R and corner rc, the lowest tip height at which the tool
 * clears a triangle mesh at a plan point, and measures straight moves against those heights;
 * pofMoves turns POF text into such moves. The constructor must run first: it fills the
 * per-triangle top heights, the grid extents and the plan bins that at reads. at visits only the
 * bins under the tool's square and calls triangle for each candidate. triangle takes the largest
 * of the vertex, edge and face contacts. move calls at once per sample, and four more times where
 * it needs the slope.
 */
#include "support/tool_heights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/temp_dir.h"

namespace tsupport {

namespace {

// Cell size of the plan bins.
constexpr double kCell = 1.0;
// Slack of the inside test of a face contact.
constexpr double kInside = 1e-9;
// Half step of the slope of the admissible heights (central differences).
constexpr double kSlopeStep = 0.005;
// Vertical gaps below this are taken as they are (no slope needed).
constexpr double kSlopeFrom = 0.0005;
// Golden-section steps of a torus edge (0.618^40, 4e-9 of the edge).
constexpr int kGoldenSteps = 40;

// Each coordinate passes through float, so the mesh matches what a single-precision file stores;
// the result stays a double.
Vec3d asFloat(const Vec3d& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

}  // namespace

ToolHeights::ToolHeights(const std::vector<Tri>& tris, ToolEnd tool, bool toFloat)
    : tris_(tris), tool_(tool) {
  if (toFloat) {
    for (Tri& t : tris_) {
      for (Vec3d& v : t.v) v = asFloat(v);
    }
  }
  // The extremes start opposite each other so that the first vertex sets both bounds.
  double x1 = -1e300, y1 = -1e300;
  x0_ = y0_ = 1e300;
  for (const Tri& t : tris_) {
    for (const Vec3d& v : t.v) {
      x0_ = std::min(x0_, v.x);
      y0_ = std::min(y0_, v.y);
      x1 = std::max(x1, v.x);
      y1 = std::max(y1, v.y);
    }
    top_.push_back(std::max({t.v[0].z, t.v[1].z, t.v[2].z}));
  }
  cell_ = kCell;
  // The +1 keeps the largest coordinate's index in range: x from 0 to 2.5 with cell 1 gives
  // int(2.5) + 1 = 3 cells, indices 0 to 2.
  nx_ = static_cast<int>((x1 - x0_) / cell_) + 1;
  ny_ = static_cast<int>((y1 - y0_) / cell_) + 1;
  bins_.assign(static_cast<std::size_t>(nx_ * ny_), {});
  for (std::size_t k = 0; k < tris_.size(); ++k) {
    const Tri& t = tris_[k];
    const double lx = std::min({t.v[0].x, t.v[1].x, t.v[2].x});
    const double hx = std::max({t.v[0].x, t.v[1].x, t.v[2].x});
    const double ly = std::min({t.v[0].y, t.v[1].y, t.v[2].y});
    const double hy = std::max({t.v[0].y, t.v[1].y, t.v[2].y});
    // A triangle goes into every bin that its plan bounding box overlaps, so it may sit in several
    // bins.
    for (int j = static_cast<int>((ly - y0_) / cell_); j <= static_cast<int>((hy - y0_) / cell_);
         ++j) {
      for (int i = static_cast<int>((lx - x0_) / cell_); i <= static_cast<int>((hx - x0_) / cell_);
           ++i) {
        bins_[static_cast<std::size_t>(j * nx_ + i)].push_back(k);
      }
    }
  }
  // Sorting each bin by top z, highest first, lets at stop reading a bin once no remaining
  // triangle can beat the current best.
  for (std::vector<std::size_t>& bin : bins_) {
    std::sort(bin.begin(), bin.end(),
              [&](std::size_t a, std::size_t b) { return top_[a] > top_[b]; });
  }
}

double ToolHeights::at(double x, double y) const {
  const double r = tool_.radius;
  // These are the bins overlapping the square [x - r, x + r] x [y - r, y + r], clamped to the
  // grid. floor rather than truncation makes a point left of x0_ give a negative index before the
  // clamp.
  const int i0 = std::max(0, static_cast<int>(std::floor((x - r - x0_) / cell_)));
  const int i1 = std::min(nx_ - 1, static_cast<int>(std::floor((x + r - x0_) / cell_)));
  const int j0 = std::max(0, static_cast<int>(std::floor((y - r - y0_) / cell_)));
  const int j1 = std::min(ny_ - 1, static_cast<int>(std::floor((y + r - y0_) / cell_)));
  double best = kNone;
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      for (const std::size_t t : bins_[static_cast<std::size_t>(j * nx_ + i)]) {
        // Every contact height is at most the triangle's top z, and the bin is sorted, so no later
        // triangle in this bin can raise best. The break ends only this bin; the other bins are
        // still read.
        if (top_[t] <= best) break;  // the tool's end never lies below its tip
        // triangle receives best and returns the maximum of it and its own contacts. A triangle
        // held in several bins may be evaluated again, which changes nothing.
        best = std::max(best, triangle(t, x, y, best));
      }
    }
  }
  return best;
}

double ToolHeights::triangle(std::size_t k, double x, double y, double best) const {
  const Tri& t = tris_[k];
  const double R = tool_.radius;
  const double rc = tool_.corner;
  const double ring = R - rc;
  // Height of the tool's end above its tip at plan distance d from its axis.
  auto lower = [&](double d) {
    if (d <= ring) return 0.0;
    const double e = d - ring;
    return rc - std::sqrt(std::max(0.0, rc * rc - e * e));
  };
  // Vertices.
  for (const Vec3d& v : t.v) {
    const double d = std::hypot(v.x - x, v.y - y);
    // A vertex within the radius in plan lets the tip sit at v.z minus the end's rise at that
    // distance.
    if (d <= R) best = std::max(best, v.z - lower(d));
  }
  // Edges.
  for (int e = 0; e < 3; ++e) {
    const Vec3d& a = t.v[e];
    const Vec3d& b = t.v[(e + 1) % 3];
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double l2 = ux * ux + uy * uy;
    if (l2 < 1e-18) continue;  // vertical: its vertices decide
    const double ax = a.x - x, ay = a.y - y;
    // |a + t u - p|^2 <= R^2 in plan: t in [lo, hi].
    const double bq = ax * ux + ay * uy;
    const double cq = ax * ax + ay * ay - R * R;
    const double disc = bq * bq - l2 * cq;
    if (disc <= 0) continue;
    const double lo = std::max(0.0, (-bq - std::sqrt(disc)) / l2);
    const double hi = std::min(1.0, (-bq + std::sqrt(disc)) / l2);
    if (lo >= hi) continue;
    auto zAt = [&](double s) { return a.z + s * uz; };
    auto height = [&](double s) { return zAt(s) - lower(std::hypot(ax + s * ux, ay + s * uy)); };
    // With a flat end, lower is zero inside R, so the height is linear in s and peaks at one end
    // of [lo, hi].
    if (rc == 0.0) {
      best = std::max({best, zAt(lo), zAt(hi)});
    } else if (ring == 0.0) {
      // Ball: in the vertical plane of the edge the ball is a circle of
      // radius sqrt(R^2 - d^2) about the foot of the axis.
      const double len = std::sqrt(l2);
      // foot is the edge parameter nearest the axis in plan; cq + R^2 is |a - p|^2, so d2 is the
      // squared plan distance from the axis to the edge's line.
      const double foot = -bq / l2;
      const double d2 = std::max(0.0, cq + R * R - bq * bq / l2);
      const double rr = std::sqrt(std::max(0.0, R * R - d2));
      const double m = uz / len;
      const double w = std::sqrt(1.0 + m * m);
      // The ball's circle meets a line of slope m at its tangent point, which lies rr * m / w plan
      // length beyond the foot. The height is the line's z at the foot plus rr * w, minus R from
      // the ball's centre to the tip. A tangent point outside the edge is left to the vertex
      // contacts.
      const double s = foot + rr * m / w / len;
      if (s >= 0.0 && s <= 1.0) best = std::max(best, a.z + m * foot * len + rr * w - R);
    } else {
      // Torus: the height is concave in s (the tool's end is convex).
      double l = lo, h = hi;
      const double g = 0.5 * (std::sqrt(5.0) - 1.0);
      double m1 = h - g * (h - l), m2 = l + g * (h - l);
      double f1 = height(m1), f2 = height(m2);
      for (int n = 0; n < kGoldenSteps; ++n) {
        // The bracket is kept around the peak; each step reuses one interior value, so only one
        // height is evaluated per step.
        if (f1 < f2) {
          l = m1;
          m1 = m2;
          f1 = f2;
          m2 = l + g * (h - l);
          f2 = height(m2);
        } else {
          h = m2;
          m2 = m1;
          f2 = f1;
          m1 = h - g * (h - l);
          f1 = height(m1);
        }
      }
      // lo and hi are included because the peak may lie at the clipped interval's ends.
      best = std::max({best, f1, f2, height(lo), height(hi)});
    }
  }
  // Face: the plane's contact point lies where its normal meets the end.
  const Vec3d& a = t.v[0];
  const double e1x = t.v[1].x - a.x, e1y = t.v[1].y - a.y, e1z = t.v[1].z - a.z;
  const double e2x = t.v[2].x - a.x, e2y = t.v[2].y - a.y, e2z = t.v[2].z - a.z;
  double nx = e1y * e2z - e1z * e2y;
  double ny = e1z * e2x - e1x * e2z;
  double nz = e1x * e2y - e1y * e2x;
  const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (nl < 1e-18) return best;
  nx /= nl;
  ny /= nl;
  nz /= nl;
  // Turning the normal upward makes the offsets below point from the axis toward the side where
  // the end touches the plane.
  if (nz < 0) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  if (nz < 1e-9) return best;  // vertical: its edges decide
  const double nh = std::hypot(nx, ny);
  double qx = x - rc * nx, qy = y - rc * ny;
  // With a horizontal plane the ring offset has no direction; the contact then lies under the
  // axis, less nothing.
  if (nh > 1e-12) {
    qx -= ring * nx / nh;
    qy -= ring * ny / nh;
  }
  // u and v are the barycentric coordinates of the contact point in the triangle's plan
  // projection; det is zero when that projection is degenerate.
  const double det = e1x * e2y - e1y * e2x;
  if (std::fabs(det) < 1e-18) return best;
  const double px = qx - a.x, py = qy - a.y;
  const double u = (px * e2y - py * e2x) / det;
  const double v = (e1x * py - e1y * px) / det;
  if (u < -kInside || v < -kInside || u + v > 1.0 + kInside) return best;
  const double z = a.z + u * e1z + v * e2z;
  // The corner's centre lies rc * nz above the plane at the contact point and rc above the tip.
  return std::max(best, z + rc * nz - rc);
}

ToolHeights::Deviation ToolHeights::move(const Vec3d& a, const Vec3d& b, double step) const {
  Deviation out;
  const double len =
      std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  // Example: a 3D length of 10 with step 3 gives n = 4 and samples at s = 0, 0.25, 0.5, 0.75 and
  // 1.
  const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
  for (int k = 0; k <= n; ++k) {
    const double s = static_cast<double>(k) / n;
    const double x = a.x + s * (b.x - a.x), y = a.y + s * (b.y - a.y);
    const double z = a.z + s * (b.z - a.z);
    const double h = at(x, y);
    if (h == kNone) continue;
    double gap = z - h;
    // Across the surface a gap is never larger than upright: only one that
    // could raise a worst figure needs the slope.
    const double worst = gap > 0.0 ? out.air : out.into;
    // Dividing by sqrt(1 + g^2) only shrinks a gap, so tiny gaps and gaps that cannot beat the
    // current worst skip the four extra at calls.
    if (std::fabs(gap) > kSlopeFrom && std::fabs(gap) > worst) {
      const double hx0 = at(x - kSlopeStep, y), hx1 = at(x + kSlopeStep, y);
      const double hy0 = at(x, y - kSlopeStep), hy1 = at(x, y + kSlopeStep);
      // If any neighbour lies over no triangle, the vertical gap is kept unchanged.
      if (hx0 != kNone && hx1 != kNone && hy0 != kNone && hy1 != kNone) {
        const double gx = (hx1 - hx0) / (2 * kSlopeStep), gy = (hy1 - hy0) / (2 * kSlopeStep);
        // Example: a slope of 1 along x divides the gap by sqrt(2).
        gap /= std::sqrt(1.0 + gx * gx + gy * gy);
      }
    }
    // Both figures start at 0, so a sample updates only the one that matches its sign.
    out.into = std::max(out.into, -gap);
    out.air = std::max(out.air, gap);
  }
  return out;
}

std::vector<PofMove> pofMoves(const std::string& pof) {
  std::vector<PofMove> moves;
  Vec3d at{0, 0, 0};
  bool known[3] = {false, false, false};
  std::string label;
  for (const std::string& line : splitLines(pof)) {
    // The marker's text after "12: G " labels every move that follows it until the next marker.
    if (line.rfind("12: G ", 0) == 0) {
      label = line.substr(6);
      continue;
    }
    const bool pos = line.rfind("31: oPos(", 0) == 0;
    // oPos only sets the position and yields no move; other channel-31 records that are not oM, oL
    // or oA are skipped without moving.
    if (!pos && line.rfind("31: o", 0) != 0) continue;
    const char op = pos ? 'P' : line[5];
    if (!pos && op != 'M' && op != 'L' && op != 'A') continue;
    const Vec3d from = at;
    // A move is kept only if all three axes were known before it, so the first records only
    // establish the start.
    const bool wasKnown = known[0] && known[1] && known[2];
    for (const char axis : {'x', 'y', 'z'}) {
      const std::size_t k = line.find(std::string(1, axis) + "[/");
      if (k == std::string::npos) continue;
      // The number starts three characters after the axis letter, past "[/".
      const double v = std::strtod(line.c_str() + k + 3, nullptr);
      (axis == 'x' ? at.x : axis == 'y' ? at.y : at.z) = v;
      known[axis - 'x'] = true;
    }
    if (pos || !wasKnown) continue;
    // Each move starts as a link and carries its arc flag; the marker label or oM then picks its
    // kind.
    PofMove m{PofMove::kLink, from, at, op == 'A'};
    if (op == 'M') {
      m.kind = PofMove::kRapid;
    } else if (label == "1 pth") {
      m.kind = PofMove::kCut;
    } else if (label == "1 apprch" || label == "1 rtrct") {
      m.kind = PofMove::kMacro;
    }
    moves.push_back(m);
  }
  return moves;
}

}  // namespace tsupport
