/*
 * Tests for the link parameter store, which holds shared global state: the `linkParams` record
 * plus macro settings reached through setters and getters. Each test checks one rule: the
 * defaults, the pending flags set by normal-mode switches, what `linkParamsReset` clears, and how
 * long file names are cut. Tests that change the shared state call `linkParamsReset` so later
 * tests start from the defaults.
 */
#include "links/params/link_params.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LinkParamsTest, LoadValues) {
  const LinkParams p = linkParamsDefaults();
  EXPECT_EQ(p.macro.approachKind, 0);
  EXPECT_EQ(p.macro.stepAngle, 0.1);
  EXPECT_EQ(p.macro.approachRadius, 5.0);
  EXPECT_EQ(p.macro.retractAngle, 0.8);
  EXPECT_EQ(p.macro.plungeHeight, 3.0);
  EXPECT_EQ(p.macro.plungeDirection, -1);
  EXPECT_EQ(p.macro.plungeMode, 2);
  EXPECT_EQ(p.maxLinkDistance, 100.0);
  EXPECT_EQ(p.safetyDistance, 5.0);
  EXPECT_EQ(p.stepMin, 0.005);
  EXPECT_EQ(p.stepMax, 10.0);
  EXPECT_EQ(p.pathLinkMode, 1);
  EXPECT_EQ(p.verticalStepCount, 1);
  EXPECT_EQ(p.checkMacroCollision, 1);
  EXPECT_EQ(p.checkHelixCollision, 1);
  EXPECT_EQ(p.cutHeight, 100000.0);
  EXPECT_EQ(p.holderCollisionData, nullptr);
}

// Switching the mode to 1 raises only the pending-off flag, and switching back to 0 raises the
// pending-on flag. The final reset clears both flags.
TEST(LinkParamsTest, NormalModeSwitchesSetTheirPendingFlags) {
  linkParamsReset();
  macroSetNormalMode(1);
  EXPECT_EQ(macroNormalPendingOff(), 1);
  EXPECT_EQ(macroNormalPendingOn(), 0);
  macroSetNormalMode(0);
  EXPECT_EQ(macroNormalPendingOn(), 1);
  EXPECT_EQ(macroNormalMode(), 0);
  linkParamsReset();
}

// Fields written directly and values set through setters both return to their defaults;
// `safetyPlane` comes back as 100.
TEST(LinkParamsTest, ResetForgetsWhatTheLastRunSet) {
  linkParams.macro.approachKind = 9;
  linkParams.safetyPlane = 7;
  macroSetApproachFileName("approach.mac");
  macroSetRampOnPath(1);
  linkSetMacroReverse(1);
  linkParamsReset();
  EXPECT_EQ(linkParams.macro.approachKind, 0);
  EXPECT_EQ(linkParams.safetyPlane, 100.0);
  EXPECT_STREQ(macroApproachFileName(), "");
  EXPECT_EQ(macroRampOnPath(), 0);
  EXPECT_EQ(linkMacroReverse(), 0);
}

// A 5000-character name keeps exactly `kMacroFileNameMax` characters. Passing null afterwards
// leaves an empty name, so no long name is left behind.
TEST(LinkParamsTest, LongFileNamesAreCut) {
  const std::string name(5000, 'm');
  macroSetRetractFileName(name.c_str());
  EXPECT_EQ(std::string(macroRetractFileName()).size(), static_cast<size_t>(kMacroFileNameMax));
  macroSetRetractFileName(nullptr);
  EXPECT_STREQ(macroRetractFileName(), "");
}

}  // namespace
