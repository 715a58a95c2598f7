// Process-wide switches and values of the pocket cycle that its parameters
// set and its offset and strategy code reads.  All clear at load.
#pragma once

struct PktSwitches {
  int pocketContour;  // "pocketContour": the input contours are rings themselves
  int axisParallel;   // the axis-parallel strategy runs
  int stockOutin;     // the stock-outside-in strategy runs
  int openPocket;     // the open-pocket strategy runs
};

extern PktSwitches pktSwitches;

// The allowance of each contour of the level, index 0 the outer contour; null
// while the cycle has set none (every allowance 0).
extern double* pktContourAllowance;

// "forceInside": island rings enter the ring pool reversed.  Clear at load.
extern int pktForceInside;
// The move output collects a level's path and emits it reversed; the island
// offsets of the level are kept for it.  Clear at load.
extern int pktCollectMode;
// The side every offset of the level's contours is made on (+1 or -1); 0
// until the cycle sets it for a level.
extern int pktMainOrientation;
