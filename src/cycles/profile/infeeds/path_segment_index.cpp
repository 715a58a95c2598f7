/*
 * Answers nearest-segment and near-span queries on one polyline through a tree of boxes that build
 * lays over runs of consecutive segments. The constructor builds the tree and a coordinate scale.
 * search walks the boxes nearest first and skips any box farther than the best distance plus
 * slack. firstNear walks them in segment order to find the first or last segment near a move.
 * Every query falls back to the plain scans when nodes_ is empty, which happens for fewer than two
 * points or a non-finite coordinate.
 */
#include "cycles/profile/infeeds/path_segment_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cycles/profile/infeeds/stepover_place.h"
#include "geometry/primitives/nearest3d.h"

namespace {

// How far p lies outside [lo, hi] along one axis.
double outside(double v, double lo, double hi) { return std::max({lo - v, 0.0, v - hi}); }

// The gap between [aLo, aHi] and [bLo, bHi] along one axis.
double gap(double aLo, double aHi, double bLo, double bHi) {
  return std::max({bLo - aHi, 0.0, aLo - bHi});
}

}  // namespace

PathSegmentIndex::PathSegmentIndex(const Vec3d* pts, int count)
    : pts_(pts), count_(std::max(count, 0)) {
  // With nodes_ left empty, every query takes the scan path, so no box is ever read.
  if (count_ < 2) return;
  // Boxes of points that are not numbers order nothing: such a path is
  // scanned.
  for (int i = 0; i < count_; ++i) {
    if (!std::isfinite(pts_[i].x + pts_[i].y + pts_[i].z)) return;
  }
  nodes_.reserve(static_cast<std::size_t>(2 * (count_ / kSegmentIndexLeaf + 1)));
  // The root covers segments 1 .. count_ - 1; segment i runs from point i - 1 to point i.
  build(1, count_);
  const Box& root = nodes_.front().box;
  const double extent =
      std::max({root.hi.x - root.lo.x, root.hi.y - root.lo.y, root.hi.z - root.lo.z});
  const double largest =
      std::max({std::fabs(root.lo.x), std::fabs(root.lo.y), std::fabs(root.lo.z),
                std::fabs(root.hi.x), std::fabs(root.hi.y), std::fabs(root.hi.z)});
  // Example: a root box from (-10, 0, 0) to (90, 20, 5) gives extent 100 and largest 90, so scale_
  // is 190.
  scale_ = extent + largest;
}

int PathSegmentIndex::build(int begin, int end) {
  const int at = static_cast<int>(nodes_.size());
  // The box starts at the first segment's start point, so a leaf's box covers every end of its
  // segments.
  nodes_.push_back({{pts_[begin - 1], pts_[begin - 1]}, begin, end, -1, -1});
  // Runs of at most kSegmentIndexLeaf segments become leaves; the children share only the point at
  // mid - 1.
  if (end - begin > kSegmentIndexLeaf) {
    const int mid = begin + (end - begin) / 2;
    const int left = build(begin, mid);
    const int right = build(mid, end);
    const Box& a = nodes_[static_cast<std::size_t>(left)].box;
    const Box& b = nodes_[static_cast<std::size_t>(right)].box;
    // The reference is taken only after both children are built, because their push_back calls may
    // have moved nodes_.
    Node& node = nodes_[static_cast<std::size_t>(at)];
    node.left = left;
    node.right = right;
    node.box.lo = {std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)};
    node.box.hi = {std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)};
    return at;
  }
  Box& box = nodes_[static_cast<std::size_t>(at)].box;
  for (int i = begin; i < end; ++i) {
    const Vec3d& q = pts_[i];
    box.lo = {std::min(box.lo.x, q.x), std::min(box.lo.y, q.y), std::min(box.lo.z, q.z)};
    box.hi = {std::max(box.hi.x, q.x), std::max(box.hi.y, q.y), std::max(box.hi.z, q.z)};
  }
  return at;
}

double PathSegmentIndex::slack(const Vec3d& p) const {
  const Box& root = nodes_.front().box;
  const double dx = outside(p.x, root.lo.x, root.hi.x);
  const double dy = outside(p.y, root.lo.y, root.hi.y);
  const double dz = outside(p.z, root.lo.z, root.hi.z);
  const double largest = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  // Example: scale_ 190 and p inside the root box at (50, 3, 1) give 1e-6 * (190 + 50), i.e.
  // 2.4e-4.
  return kSegmentIndexRoundingShare * (scale_ + dx + dy + dz + largest);
}

double PathSegmentIndex::nearest(const Vec3d& p, bool plan, int first, int last, Vec3d* out,
                                 int* index) const {
  // Minus infinity as below never ends the walk early, so the answer is the exact nearest one.
  return search(p, plan, first, last, -std::numeric_limits<double>::infinity(), out, index);
}

double PathSegmentIndex::nearestUnless(const Vec3d& p, int first, int last, double below) const {
  Vec3d foot{};
  int at = 0;
  return search(p, false, first, last, below, &foot, &at);
}

double PathSegmentIndex::search(const Vec3d& p, bool plan, int first, int last, double below,
                                Vec3d* out, int* index) const {
  // A single point (first == last), an unindexed path or a non-finite p takes the scan itself on
  // pts + first.
  if (last - first < 1 || nodes_.empty() || !std::isfinite(p.x + p.y + p.z)) {
    const Vec3d* from = pts_ + first;
    const int count = last - first + 1;
    return plan ? vec3ArrayNearestPointXY(from, count, &p, out, index)
                : vec3ArrayNearestPoint(from, count, &p, out, index);
  }
  // Segments first + 1 .. last, as the scan of pts + first sees them.
  const int lo = first + 1;
  const int hi = last;
  const double eps = slack(p);
  double best = std::numeric_limits<double>::infinity();
  int bestIndex = -1;
  Vec3d bestPoint{};
  // Segments begin ... end - 1 in order, as the scan takes them; true when
  // one lies nearer than below.
  auto visit = [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      Vec3d q{};
      const double d = plan ? seg3NearestPointXY(&pts_[i - 1], &pts_[i], &p, &q)
                            : seg3NearestPoint(&pts_[i - 1], &pts_[i], &p, &q);
      // The tree visits segments out of index order, so equal distances keep the lowest index, as
      // the scan does.
      if (bestIndex < 0 || d < best || (d == best && i < bestIndex)) {
        best = d;
        bestIndex = i;
        bestPoint = q;
      }
      // best was updated first, so at this point best is at most d and thus below below.
      if (d < below) return true;
    }
    return false;
  };
  auto answer = [&]() {
    *out = bestPoint;
    *index = bestIndex - first;
    return best;
  };
  // A short stretch is scanned: its boxes would cost more than its segments.
  if (hi - lo < kSegmentIndexScanRun) {
    visit(lo, hi + 1);
    return answer();
  }
  int stack[64];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const Node& node = nodes_[static_cast<std::size_t>(stack[--top])];
    // This skips subtrees whose segment range [begin, end) does not meet lo .. hi.
    if (node.end <= lo || node.begin > hi) continue;
    const double dx = outside(p.x, node.box.lo.x, node.box.hi.x);
    const double dy = outside(p.y, node.box.lo.y, node.box.hi.y);
    const double dz = plan ? 0.0 : outside(p.z, node.box.lo.z, node.box.hi.z);
    // The eps margin keeps a box whose true distance ties best, up to rounding, from being
    // skipped.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > best + eps) continue;
    if (node.left < 0) {
      // Nearer than below: the caller's comparison is decided.
      if (visit(std::max(node.begin, lo), std::min(node.end, hi + 1))) return answer();
      continue;
    }
    // The nearer child is taken first: its best distance prunes the other.
    const Node& l = nodes_[static_cast<std::size_t>(node.left)];
    const Node& r = nodes_[static_cast<std::size_t>(node.right)];
    auto boxDistance2 = [&](const Box& b) {
      const double ex = outside(p.x, b.lo.x, b.hi.x);
      const double ey = outside(p.y, b.lo.y, b.hi.y);
      const double ez = plan ? 0.0 : outside(p.z, b.lo.z, b.hi.z);
      return ex * ex + ey * ey + ez * ez;
    };
    // The farther child is pushed first, so it is popped after the nearer one.
    const bool leftFirst = boxDistance2(l.box) <= boxDistance2(r.box);
    stack[top++] = leftFirst ? node.right : node.left;
    stack[top++] = leftFirst ? node.left : node.right;
  }
  return answer();
}

int PathSegmentIndex::firstNear(int at, const Vec3d& a, const Vec3d& b, const Box& move,
                                double limit, double reach, bool fromEnd) const {
  const Node& node = nodes_[static_cast<std::size_t>(at)];
  const double gx = gap(node.box.lo.x, node.box.hi.x, move.lo.x, move.hi.x);
  const double gy = gap(node.box.lo.y, node.box.hi.y, move.lo.y, move.hi.y);
  // The plane gap between two boxes never exceeds the distance between their segments and the
  // move, so a gap beyond limit rules out the whole subtree.
  if (std::sqrt(gx * gx + gy * gy) > limit) return -1;
  if (node.left < 0) {
    for (int k = 0; k < node.end - node.begin; ++k) {
      // Backward from the end, the first hit is the last near segment, as fromEnd asks for.
      const int i = fromEnd ? node.end - 1 - k : node.begin + k;
      if (seg3DistanceXY(&a, &b, &pts_[i - 1], &pts_[i]) < reach) return i;
    }
    return -1;
  }
  // Searching depth-first, with the far child only after the near one returns nothing, gives the
  // first match in segment order.
  const int near = fromEnd ? node.right : node.left;
  const int far = fromEnd ? node.left : node.right;
  const int found = firstNear(near, a, b, move, limit, reach, fromEnd);
  return found >= 0 ? found : firstNear(far, a, b, move, limit, reach, fromEnd);
}

void PathSegmentIndex::nearRange(const Vec3d& p, const Vec3d& partner, double x, int* first,
                                 int* last) const {
  if (nodes_.empty() || !std::isfinite(p.x + p.y + p.z + partner.x + partner.y + partner.z + x)) {
    prevPathNearRange(pts_, count_, p, partner, x, first, last);
    return;
  }
  *first = 0;
  *last = count_ - 1;
  const double reach = x + kStepoverNearMargin;
  const Box move{{std::min(p.x, partner.x), std::min(p.y, partner.y), 0.0},
                 {std::max(p.x, partner.x), std::max(p.y, partner.y), 0.0}};
  const double limit = reach + std::max(slack(p), slack(partner));
  // Example: if segments 5 .. 9 lie within reach, first becomes 4, the start point of segment 5,
  // and last becomes 9.
  const int f = firstNear(0, p, partner, move, limit, reach, false);
  if (f < 0) return;
  *first = f - 1;
  *last = firstNear(0, p, partner, move, limit, reach, true);
}

double pathSegmentStretchDistance(const void* stretch, const Vec3d& point, double below) {
  const auto* s = static_cast<const PathSegmentStretch*>(stretch);
  // This adapter matches the callback's const void* form, so stepoverPlaceXY can take a stretch of
  // the index.
  return s->index->nearestUnless(point, s->first, s->last, below);
}
