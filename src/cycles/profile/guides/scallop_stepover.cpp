/*
 * Turns a scallop height into a stepover for ball, torus and other tools. In the torus case, the
 * ellipse angle of the tool's section is bisected until torusSectionAt gives the height sought,
 * and the half-width is read there.
 */
#include "cycles/profile/guides/scallop_stepover.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Half-width of the torus section at height target, by bisection over the
// ellipse angle; false when target lies outside the section's heights.
bool torusSectionHalfWidth(double a, double p, double rc, double target, double* half) {
  double zLo = 0.0;
  double zHi = 0.0;
  double x = 0.0;
  double lo = 0.0;
  // The search covers the quarter from 0 to pi/2. It takes the height as rising from lo to hi and
  // keeps as lo the angle whose height is below the target.
  double hi = std::numbers::pi / 2;
  if (!torusSectionAt(a, p, rc, lo, &zLo, &x) || !torusSectionAt(a, p, rc, hi, &zHi, &x)) {
    return false;
  }
  // A target outside the end heights, allowing for the tolerance, has no crossing on the quarter.
  if (target + kScallopBisectTol < zLo || zHi < target - kScallopBisectTol) return false;
  for (int i = 0; i < kScallopMaxBisections && std::fabs(zHi - zLo) > kScallopBisectTol; ++i) {
    const double mid = 0.5 * (lo + hi);
    double z = 0.0;
    if (!torusSectionAt(a, p, rc, mid, &z, &x)) return false;
    if (z < target) {
      lo = mid;
      zLo = z;
    } else {
      hi = mid;
      zHi = z;
    }
  }
  double z = 0.0;
  // The half-width is read at the middle of the last bracket.
  if (!torusSectionAt(a, p, rc, 0.5 * (lo + hi), &z, half)) return false;
  return true;
}

}  // namespace

bool torusSectionAt(double a, double p, double rc, double phi, double* z, double* x) {
  const double s = std::sin(phi);
  const double c = std::cos(phi);
  // With slope 0, p is 0, so n vanishes at phi 0 and the search fails at its first end.
  const double n = std::sqrt(a * a * s * s + p * p * c * c);
  if (n < 0.00001) return false;
  *z = p * s + rc * a * s / n;
  *x = a * c + rc * p * c / n;
  return true;
}

double stepoverFromScallop(const ToolShape& tool, double h, double slope) {
  const double r = tool.radius;
  const double fallback = kScallopFallbackRadii * r;
  if (tool.type == kToolBall) {
    if (h > r) return fallback;
    // For example, r 5 and h 0.1 give 2 sqrt(1 - 0.01), about 1.99, well under the cap of 9.
    return std::min(fallback, 2 * std::sqrt(2 * r * h - h * h));
  }
  if (tool.type == kToolTorus) {
    const double rc = tool.cornerRadius;
    const double a = r - rc;
    const double p = a * std::sin(slope);
    // The target lies h below the section's top p + rc. h is capped at 0.9 of that height, so the
    // target stays at least a tenth of it above zero.
    const double target = (p + rc) - std::min(h, 0.9 * (p + rc));
    double half = 0.0;
    if (!torusSectionHalfWidth(a, p, rc, target, &half)) return fallback;
    return 2 * half;
  }
  const double d = r * std::sin(slope);
  if (h > d || d < 0.00001) return fallback;
  return std::min(fallback, 2 * (r / d) * std::sqrt(2 * d * h - h * h));
}
