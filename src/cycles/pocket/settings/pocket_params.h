// Process-wide switches and values of the pocket cycle that its parameters
// set and its offset and strategy code reads.  All clear at load.
#pragma once

struct PktSwitches {
  int pocketContour;      // "pocketContour": the input contours are rings themselves
  int axisParallel;       // the axis-parallel strategy runs
  int stockOutin;         // the stock-outside-in strategy runs
  int openPocket;         // the open-pocket strategy runs
  int suppressReduction;  // "suppressReduction": contours are never reduced
  int filletCorners;      // "filletCorners": the rings' corners are rounded
  double filletRadius;    // the fillet radius of the rings (working unit)
  int reduceContours;     // "reduceContours": the rings are reduced before their offset
  double reduceFactor;    // "reduceFactor": x tool radius, the reduction's tolerance
  int trochoidSteps;      // "trochoidSteps": links between cuts loop in this many steps
  double blendRadius;     // the radius of the tangent links between cuts (working unit)
  int rapidStock;  // "stockMovement" "rapid" on this level: the tool may move fast over stock
};

extern PktSwitches pktSwitches;

// The allowance of each contour of the level, index 0 the outer contour; null
// while the cycle has set none (every allowance 0).  It holds
// pktContourAllowanceCount values.
extern double* pktContourAllowance;
extern int pktContourAllowanceCount;

// "forceInside": island rings enter the ring pool reversed.  Clear at load.
extern int pktForceInside;
