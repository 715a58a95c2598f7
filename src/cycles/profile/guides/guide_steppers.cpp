/*
 * Registers the step, reset and end-test functions of the kinds 'e', 'n', 'r' and 'f' with the
 * line set. Only 'e' has an end test, and only 'e' has no reset.
 */
#include "cycles/profile/guides/guide_steppers.h"

#include "cycles/profile/guides/flow_curve.h"
#include "cycles/profile/guides/guide_curves.h"
#include "cycles/profile/paths/line_set.h"

void guideInstallSteppers() {
  curveSetGuideSteppers(kCurveKindEquidistant,
                        {guideEquidistantStep, nullptr, guideEquidistantStepEnded});
  curveSetGuideSteppers(kCurveKindNormal, {guidePerpStep, guidePerpReset, nullptr});
  curveSetGuideSteppers(kCurveKindSync, {guideRegularStep, guideRegularReset, nullptr});
  curveSetGuideSteppers(kCurveKindFlow, {guideFlowStep, guideFlowReset, nullptr});
}
