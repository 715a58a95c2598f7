// The pocket cycle's run: the preparation of the INPUT contours, the loop
// over nesting and depth levels that fills MAIN level by level, and the
// dispatch of one level to its strategy.  Cycle thread only.
//
// The ring computation of a level (offsets, ring pool, sequencing), the
// contour nesting, the depth levels and the working scale are reached
// through pktRunHooks: each hook is the named operation of its part of the
// kernel (pocket_operations.h), in place from load on.  A job that needs an operation
// whose hook is not installed stops with kernel code 3021 (message "1104")
// before it cuts: never a silent different path.
#pragma once

#include <optional>
#include <vector>

#include "base/cycle_context.h"
#include "cycles/pocket/contours/contour_store.h"

// The z range of one contour of a level list.
struct PktLevelRange {
  double top;
  double bottom;
  int allDepths;  // the contour is active at every depth below its top
  int index;      // its position in its list
};

struct PktRunHooks {
  // The depth levels z0 > z1 > ... from the highest top to the lowest
  // bottom of the ranges, at most step apart (a step below 0.00001: one
  // level over the whole range); 1, or 0 when the list cannot be built.
  int (*depthLevels)(const std::vector<PktLevelRange>& ranges, double step,
                     std::vector<double>* levels);
  // Nests the contours of the list into outer contours and islands by
  // level (orientation, the "multi" stock flag); sets *groupReversed when a
  // contour with a group mark had to be reversed.  The last nesting level,
  // or a negative value on failure.
  int (*nestContours)(PktList list, int orientation, int multiStock, int* groupReversed);
  // The working scale for the kernel's tool radius, and the scaling of a
  // value and of every contour of a list by it.
  void (*setWorkScale)();
  void (*scaleValue)(double* value);
  void (*scaleList)(PktList list);
  // The strategies of a level: the contour-parallel driver and the
  // contour-only pass.  Their results (negative: failure).
  int (*contourParallel)();
  int (*contourOnlyPass)();
  // Rest machining: the rings of a larger tool of the radius built into
  // REST (1, or -1), and the rest regions of MAIN cut with the rings of a
  // list or of the rest-information file (1, 0 the tool is not larger, -1).
  int (*referenceRest)(double radius);
  int (*restPockets)(std::optional<PktList> list, double radius);
  // The axis-parallel strategy (lanes across the pocket).
  int (*axisParallel)();
  // The strategies that enter the material from its open edges.
  int (*stockOutsideIn)();
  int (*openPocket)();
  // The pocket collection of rest regions (POCKET): its groups joined
  // region by region, and cut group by group (each 1, or -1).
  int (*joinPocketGroups)(PktList list);
  int (*runPocketGroups)(PktList list);
};

// The operations the run reaches; a null one is not in place.
extern PktRunHooks pktRunHooks;

// Slot 12: strategy modes, the tool type's effective diameter, the retract
// plane, the working scale, the nesting, the check, cleaning and
// orientation of every INPUT contour, and the clamps.  1, or 0 after a
// kernel code (3011 open or bad contour, 3042 nesting failure or a contour
// outside the first, 3024 nothing to cut, 3021 an operation not in place,
// 3251 or 3252 a rest-information file that cannot be read).
int pktPrepareKernel(CycleDescriptor* ctx);
// Slot 13: the level loop.  1, or 0 after message "103" (no list), "207"
// (a level without a contour of the main orientation) or an error that
// fails the run (pktRunFailed): the loop stops at the level that sent it,
// and a run that failed before its levels cuts none.
int pktRunLevels(CycleDescriptor* ctx);
// The level loop over the contours of INPUT, whose z range is the current
// level (pktLevelTop down by pktLevelDepth; nesting level 0: every depth
// below its top), with the main orientation: the loop of branch D without
// its stock-only step.  1 (also when fewer than two levels result), 0 after
// message "103" or "207".
int pktRunInputLevels(int orientation);
// The level dispatch: runs the level's strategy on MAIN and returns its
// result (negative: failure).
int pktRunLevelStrategy();

// Raises every contour allowance of the list (and pktContourAllowance) by
// the width the wall angle adds at the contour's height above the level's
// bottom.  0 when the wall angle is below 0.00001, else 1.
int pktWallAllowances(PktList list);
// With at least two contours: every element of a later contour whose mid
// point lies within 0.07 of the first contour or outside it gets the open
// tag (-1): only stock is cut there.
void pktMarkStockOnlyEdges(PktList list);
// 1 and the centre when the list holds exactly one contour made only of
// arcs of one centre, radius and direction; else 0.
int pktSingleCircleCentre(PktList list, double centre[2]);

// The allowances of the contours of MAIN by their position, taken from
// their headers; pktContourAllowance points into it while a level runs.
const std::vector<double>& pktLevelAllowances();
