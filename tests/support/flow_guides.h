// Guide profiles for the tests of the flow strategy: profile files written
// into a test directory, and the flow guide curve between two of them.
#pragma once

#include <string>
#include <vector>

#include "geometry/curves/curve.h"
#include "support/temp_dir.h"

namespace tsupport {

// Writes pts as profile 1 of a profile file ("**PRF 1", one "X.. Y.. Z1"
// line per point, "**END") named name in dir; returns the file's path.
std::string writeProfileFile(const TempDir& dir, const std::string& name,
                             const std::vector<Vec2d>& pts);

// The flow guide curve between the profiles a and b (written to "a.prf" and
// "b.prf" in dir), without a sync file; null when it cannot be made.  The
// guide-curve steppers are installed first.
CurveRecPtr flowCurveBetween(const TempDir& dir, const std::vector<Vec2d>& a,
                             const std::vector<Vec2d>& b);

}  // namespace tsupport
