// The flow guide curve (kind 'f'): path lines that blend from the first
// guide profile to the second.
//
// The two guide profiles are joined by sync lines (sync_lines.h).  The line
// at blend distance d runs over the sync parameter and takes at each sample
// the point (1 - t) P + t Q of the paired points P and Q, t = d / L with L
// the largest gap between the profiles (the curve's last step offset);
// where the line turns, the samples are refined.
//
// Threads: cycle thread only.
#pragma once

#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"

// Working polyline of a flow line.
inline constexpr int kFlowLineCapacity = 1000;
// A sync gap at least this long is refined where the line turns ...
inline constexpr double kFlowRefineGap = 0.20001;
// ... by more than this cosine.
inline constexpr double kFlowTurnCos = 0.985;
// Guide curves whose ends lie this close in x and y are closed.
inline constexpr double kFlowClosedTol = 0.05;

inline constexpr int kMsgFlowNoStart = 650;

// Flow guide curve between the first profiles of the two files (swapped
// when swap is set; read with z values), joined at the lines of the sync
// file (at most kSyncMaxFlowLines; none: only their ends).  The first guide
// profile is reversed when reverseFirst differs from side, the second
// likewise.  Step range 0 to the largest gap; the first line is built at
// blend 0 (message 650 when it cannot be).  Null on failure.
CurveRec* guideFlowNew(const char* file1, const char* file2, const char* syncFile, int swap,
                       int side, int reverseFirst, int reverseSecond, double length);

// The line at blend distance d (t clamped to 0 .. 1) replaces the curve's
// points (no z values; lengths from 0).  0, or -1 after message 684 (a pair
// cannot be evaluated) or 685 (the polyline cannot grow); the curve is then
// unchanged.
int flowBuildLine(CurveRec* curve, double d);

// Step by step (|step| >= 0.00001, either sign) from the current blend
// distance, and back to blend 0.  0 or -1 (the previous line stays).
int guideFlowStep(CurveRec* curve, double step);
int guideFlowReset(CurveRec* curve);

// 1 when the tested guide curves of an 'f' curve are closed within
// kFlowClosedTol (mode 0 both, 1 the first, 2 the second; a curve of fewer
// than 2 points counts as closed), else 0 (also without an extension).
int flowGuidesClosed(const CurveRec* curve, int mode);

// 1 when the polyline turns at b coming from a and going on to c: both legs
// longer than 0.00001 in plan and the cosine between them at most
// kFlowTurnCos.  0 for an index outside the polyline.  Reads only.
int plineTurnsAt(const Pline* pl, int a, int b, int c);

// Refines the polyline where it turns: for every gap of at least
// kFlowRefineGap in parameter at whose ends the polyline turns
// (plineTurnsAt), insertMiddle(middle parameter) is asked for a point
// there.  It returns true once it inserted one (the pass then goes on at
// the point before it) and false to end the pass.  Passes repeat while one
// inserted a point.
template <class InsertMiddle>
void plineRefineAtTurns(Pline* pl, InsertMiddle insertMiddle) {
  bool inserted = true;
  while (inserted) {
    inserted = false;
    for (int m = 1; m < pl->count; ++m) {
      if (pl->params[m] - pl->params[m - 1] < kFlowRefineGap) continue;
      if (plineTurnsAt(pl, m - 1, m, m + 1) == 0 && plineTurnsAt(pl, m, m - 1, m - 2) == 0) {
        continue;
      }
      if (!insertMiddle(0.5 * (pl->params[m - 1] + pl->params[m]))) break;
      inserted = true;
      // The first half of the gap is looked at again.
      --m;
    }
  }
}
