// Process-wide switches and values of the pocket cycle that its parameters
// set and its offset and strategy code reads.  Each run starts them from
// the values below (pktResetSettings).
#pragma once

struct PktSwitches {
  int pocketContour = 0;       // "pocketContour": the input contours are rings themselves
  int axisParallel = 0;        // the axis-parallel strategy runs
  int stockOutin = 0;          // the stock-outside-in strategy runs
  int openPocket = 0;          // the open-pocket strategy runs
  int suppressReduction = 0;   // "suppressReduction": contours are never reduced
  int filletCorners = 0;       // "filletCorners": the rings' corners are rounded
  double filletRadius = 0.0;   // the fillet radius of the rings (working unit)
  int reduceContours = 1;      // "reduceContours": the rings are reduced before their offset
  double reduceFactor = 0.01;  // "reduceFactor": x tool radius, the reduction's tolerance
  int trochoidSteps = 0;       // "trochoidSteps": links between cuts loop in this many steps
  double blendRadius = 0.0;    // the radius of the tangent links between cuts (working unit)
  int rapidStock = 0;  // "stockMovement" "rapid" on this level: the tool may move fast over stock
};

extern PktSwitches pktSwitches;

// The allowance of each contour of the level, index 0 the outer contour; null
// while the cycle has set none (every allowance 0).  It holds
// pktContourAllowanceCount values.
extern double* pktContourAllowance;
extern int pktContourAllowanceCount;

// "forceInside": island rings enter the ring pool reversed.  Clear at the
// start of every run.
extern int pktForceInside;
