#pragma once

// Bounds of how far the tool's heights between two path points can stand off
// the straight move between them, in the plane of curve parameter and height,
// from the heights and slopes at the ends (and at a middle sample).  They
// decide where the drop along a curve samples again; all are plain
// arithmetic, the same on every thread.

#include <algorithm>
#include <cmath>

// A line in the plane of curve parameter and height.
struct ProfileLine {
  double t0, z0, slope;
  double at(double t) const { return z0 + slope * (t - t0); }
};

// The largest amount by which the lower of the lines a and b lies above the
// line c over [t0, t1].  min(a, b) - c is concave and piecewise linear, so the
// largest value lies at an end or where a and b cross.
inline double profileGapAbove(const ProfileLine& a, const ProfileLine& b, const ProfileLine& c,
                              double t0, double t1) {
  auto gap = [&](double t) { return std::min(a.at(t), b.at(t)) - c.at(t); };
  double best = std::max(gap(t0), gap(t1));
  if (a.slope != b.slope) {
    const double t = (b.z0 - a.z0 + a.slope * a.t0 - b.slope * b.t0) / (a.slope - b.slope);
    if (t > t0 && t < t1) best = std::max(best, gap(t));
  }
  return best;
}

// A bound of how far a path with slope s1 at the start of a segment, chord
// slope sc and slope s2 at its end rises above the chord over span.  Where it
// bends down at both ends, a turn of s1 - s2 at one crease rises highest at
// the middle, a quarter of the turn times the span: the triangle of the two
// end slopes shows less where one end bends little, but a hollow next to that
// end lets the path turn by more inside the segment.  Else the larger bend
// times the span.
inline double chordRiseBound(double s1, double sc, double s2, double span) {
  const double downA = s1 - sc;
  const double downB = sc - s2;
  if (downA > 0.0 && downB > 0.0) return 0.25 * (downA + downB) * span;
  return std::max(std::fabs(downA), std::fabs(downB)) * span;
}

// What a smooth profile through the ends of a segment, with slope s1 at the
// start and s2 at the end, leaves above and below the chord of slope sc over
// span: the largest offsets of the cubic that those ends and slopes define
// (exact for a profile of constant curvature, where the offsets of one bend
// are an eighth of its turn times the span).
struct ChordOffsets {
  double above = 0.0;
  double below = 0.0;
};
inline ChordOffsets chordCubicOffsets(double s1, double sc, double s2, double span) {
  constexpr int kSteps = 20;
  const double d1 = s1 - sc;
  const double d2 = s2 - sc;
  ChordOffsets o;
  for (int k = 1; k < kSteps; ++k) {
    const double u = static_cast<double>(k) / kSteps;
    const double h = span * u * (1.0 - u) * (d1 * (1.0 - u) - d2 * u);
    o.above = std::max(o.above, h);
    o.below = std::max(o.below, -h);
  }
  return o;
}

// A bound of chordCubicOffsets(s1, sc, s2, span).below that costs no walk
// over the cubic: u (1 - u) is at most a quarter and the cubic's last factor
// lies between its values at the ends.  The small share of the slopes covers
// the rounding of the sampled offsets, so the bound is never below them.
inline double chordCubicBelowBound(double s1, double sc, double s2, double span) {
  constexpr double kRoundingShare = 1e-12;
  const double d1 = s1 - sc;
  const double d2 = s2 - sc;
  const double slack = kRoundingShare * (std::fabs(d1) + std::fabs(d2));
  return 0.25 * span * (std::max({0.0, d2, -d1}) + slack);
}

// How far a profile with slope s1 at the start of a segment, chord slope sc
// and slope s2 at its end can lie below the chord when both ends turn up and
// the turn comes at a single crease anywhere inside (a quarter of the turn
// times the span at most); 0 when the ends do not both turn up.
inline double creaseBelow(double s1, double sc, double s2, double span) {
  return s1 < sc && sc < s2 ? 0.25 * (s2 - s1) * span : 0.0;
}

// How far the slope s at a path point lies outside the range of the slopes
// of the chords on either side of it (0 inside the range).  On a smooth
// profile the slope at a point lies between them.
inline double chordSlopeOutside(double s, double left, double right) {
  const double lo = std::min(left, right);
  const double hi = std::max(left, right);
  return s < lo ? lo - s : (s > hi ? s - hi : 0.0);
}
