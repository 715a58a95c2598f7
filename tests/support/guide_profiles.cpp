/*
 * Writes the two point lists as profile 1 of "a.prf" and "b.prf" with Z0, and returns the flow
 * guide curve between them in an owning pointer. Unlike flowCurveBetween, it installs no guide
 * steppers.
 */
#include "support/guide_profiles.h"

#include <gtest/gtest.h>

#include "cycles/profile/guides/flow_curve.h"

namespace tsupport {

std::string writeGuideProfile(const TempDir& dir, const std::string& name,
                              const std::vector<Vec2d>& points) {
  std::string text = "**PRF 1\n";
  for (const Vec2d& p : points) {
    text += "X" + std::to_string(p.x) + " Y" + std::to_string(p.y) + " Z0\n";
  }
  EXPECT_TRUE(writeFile(dir.file(name), text + "**END\n"));
  return dir.file(name);
}

CurveRecPtr flowGuideBetween(const TempDir& dir, const std::vector<Vec2d>& a,
                             const std::vector<Vec2d>& b) {
  const std::string fa = writeGuideProfile(dir, "a.prf", a);
  const std::string fb = writeGuideProfile(dir, "b.prf", b);
  // The null argument means no sync file is used.
  return CurveRecPtr(guideFlowNew(fa.c_str(), fb.c_str(), nullptr, 0, 0, 0, 0, 0.0));
}

}  // namespace tsupport
