// Hands the steps and resets of the guide-curve kinds to the line set.
#pragma once

// Installs the steppers of the kinds 'e', 'n', 'r' and 'f' (curveStepOver,
// curveStepRestart).  Cycle thread, outside parallel regions.
void guideInstallSteppers();
