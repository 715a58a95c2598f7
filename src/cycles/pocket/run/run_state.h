// The pocket cycle's run state: the values one run of the cycle sets and
// every part of the pocket computation reads (the running descriptor, the
// level being cut, the orientation of its outer contours, the modes of the
// level's strategy).  Process-wide; the cycle resets what a run derives at
// the start of every run (pktResetRunState).  Cycle thread only.
#pragma once

#include "base/cycle_context.h"

// The descriptor of the running pocket cycle; every output of the pocket
// computation goes to it.  Null outside a run.
extern CycleDescriptor* pktCycle;
// Top z of the level being cut and its depth below the previous level.
extern double pktLevelTop;
extern double pktLevelDepth;
// +1 or -1: the orientation of the outer contours; islands run the other way.
extern int pktMainOrientation;
// The first and last nesting level to cut (both 1 at the start of a run).
extern int pktFirstNest;
extern int pktLastNest;
// The number of the current output part; -1 when levels are not numbered.
extern int pktPartNumber;
// The last kernel error code in 3000..3199 of the run; 0 when none.
extern int pktLastError;
// 1 while cutting moves are collected to be written backwards.
extern int pktCollectMode;
// 1 when the strategy cuts from the outside in (its orientation inverted).
extern int pktOrientationReversed;
// 1 when the level is cut from a stock contour inwards.
extern int pktStockActive;
// 1 when stock only is cut on the level ("stock" "stockOnly").
extern int pktStockOnly;
// 1 when the level's stock contour was put first in MAIN by the "multi"
// stock mode; 0 at the start of every level.
extern int pktMultiStock;
// The number of depth levels left below the level being cut.
extern int pktLevelsLeft;
// The number of the last group appended to POCKET; 0 at the start of the
// execute slot.
extern int pktLastPocketGroup;

// Puts the run state back to its start values: no descriptor, no error,
// nesting levels 1 to 1, no part numbers, no collect, reversed, stock or
// stock-only mode, main orientation +1, no levels left, no POCKET group.
void pktResetRunState();

// Raises pktPartNumber by one when it is not negative and returns it.
int pktNextPartNumber();

// Process-wide switches and values of the pocket cycle that its parameters
// set and its offset and strategy code reads.  Each run starts them from
// the values below (pktResetSettings).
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
