// Guide profiles written as profile files, and the flow guide curves made
// from them, for the tests of the guide curves and what is built on them.
#pragma once

#include <string>
#include <vector>

#include "geometry/curves/curve.h"
#include "geometry/primitives/vec.h"
#include "support/temp_dir.h"

namespace tsupport {

// Writes the points as the single profile of the profile file dir/name, at
// z 0; returns its path.
std::string writeGuideProfile(const TempDir& dir, const std::string& name,
                              const std::vector<Vec2d>& points);

// The flow guide curve between the profiles of the points a and b (files
// "a.prf" and "b.prf" in dir), without sync lines; null when it cannot be
// made.
CurveRecPtr flowGuideBetween(const TempDir& dir, const std::vector<Vec2d>& a,
                             const std::vector<Vec2d>& b);

}  // namespace tsupport
