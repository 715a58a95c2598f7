/*
 * Writes the two point lists as profile files "a.prf" and "b.prf" and builds the flow guide curve
 * between them, wrapped in an owning CurveRecPtr. The steppers are installed before the curve is
 * made, and every point is written with Z1.
 */
#include "support/flow_guides.h"

#include <gtest/gtest.h>

#include "cycles/profile/guides/flow_curve.h"
#include "cycles/profile/guides/guide_steppers.h"

namespace tsupport {

std::string writeProfileFile(const TempDir& dir, const std::string& name,
                             const std::vector<Vec2d>& pts) {
  std::string text = "**PRF 1\n";
  for (const Vec2d& p : pts) {
    // std::to_string prints six decimals, so the point (1.5, 2) becomes "X1.500000 Y2.000000 Z1".
    text += "X" + std::to_string(p.x) + " Y" + std::to_string(p.y) + " Z1\n";
  }
  EXPECT_TRUE(writeFile(dir.file(name), text + "**END\n"));
  return dir.file(name);
}

CurveRecPtr flowCurveBetween(const TempDir& dir, const std::vector<Vec2d>& a,
                             const std::vector<Vec2d>& b) {
  guideInstallSteppers();
  const std::string fa = writeProfileFile(dir, "a.prf", a);
  const std::string fb = writeProfileFile(dir, "b.prf", b);
  return CurveRecPtr(guideFlowNew(fa.c_str(), fb.c_str(), nullptr, 0, 0, 0, 0, 0.0));
}

}  // namespace tsupport
