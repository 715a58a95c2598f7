// The guide curves of the profile strategies that step across a profile:
// equidistant offsets ('e'), lines normal to a base profile ('n') and lines
// between two guide profiles at synchronised points ('r').
//
// Every path line is the tool dropped along one guide curve.  The driver
// makes the curve once per boundary, moves it on by one stepover per line
// (curveStepOver) and puts it back to its first line at each level
// (curveStepRestart); guide_steppers.h hands the kinds' steps and resets to
// the line set.
//
// - 'e': a closed profile (ends within kGuideClosedGap) offset inward as a
//   polygon; loops that split off wait on the curve's LoopStack and are
//   taken when the current loop vanishes.  An open profile stays kind 'p'.
// - 'n': a two-point line normal to the 2D spline through a base profile,
//   stepped along the base profile's parameter.  The spline is the
//   process's current spline: one perpendicular guide curve at a time.
// - 'r': a two-point line from the first guide profile to the second at a
//   sync parameter (sync_lines.h), lengthened at both ends by an overlap.
//
// Steps: a step below kGuideMinStep in size fails (-1) and leaves the curve
// as it was; steps of either sign are taken (a driver may step back).
// Constructors free what they built and return null on failure.
//
// Threads: cycle thread only.
#pragma once

#include "boundaries/records/boundary_rec.h"
#include "geometry/curves/curve.h"
#include "geometry/primitives/vec.h"

// A profile whose ends lie at most this far apart in plan is closed.
inline constexpr double kGuideClosedGap = 0.1;
// Smallest step of a guide curve.
inline constexpr double kGuideMinStep = 0.00001;
// Step of the profile readers of the 'n' and 'r' base curves.
inline constexpr double kGuideBaseStep = 0.1;
// Fewest points of the result buffer of a closed offset.
inline constexpr int kGuideMinLoopBuffer = 2000;

inline constexpr int kMsgPerpNoStart = 620;
inline constexpr int kMsgRegularNoStart = 650;
inline constexpr int kMsgRegularDegenerate = 651;

// Equidistant guide curve of the first profile of the file, fitted to the
// boundary with the step (its step offsets cover the boundary): kind 'e'
// with an empty LoopStack when closed, else kind 'p'.  withZ keeps the
// profile's z values.
CurveRec* guideEquidistantNew(const char* file, const BoundaryRec* boundary, double step,
                              int reverse, int side, int withZ);

// One step of an 'e' curve by s (negated when the side flag is set): a
// closed loop offset to its inside as a polygon (after thinning by
// |s| x 0.001), else the next waiting loop, else the plain polyline offset.
// 0, or -1 when the step is too small or the offset fails.
int guideEquidistantStep(CurveRec* curve, double step);

// 1 when the last step of the curve on the calling thread failed because
// the curve has no further line (its loop vanished under the inward offset
// and no loop waits), 0 when it failed for any other reason (the offset
// could not be made, memory) or did not fail.  The line set tells the end of
// the steps from a lost line with it.
int guideEquidistantStepEnded(const CurveRec* curve);

// Sets the push and pop hooks of an 'e' curve's LoopStack; nothing for a
// curve without one.
void guideEquidistantSetHooks(CurveRec* curve, void (*push)(const Vec2d*, int),
                              void (*pop)(const Vec2d*, int));

// Re-starts the closed loop pts (n points, last = first; room for n + 1) at
// its point nearest to ref: the loop is rotated to the start of the nearest
// segment; when the nearest point is no vertex it becomes the new first and
// last point.  Returns the new count (n or n + 1).
int guideLoopRestartAt(Vec2d* pts, int n, const Vec2d& ref);

// Perpendicular guide curve over the first profile of the file, fitted to
// the boundary (widened by its contact offset): kind 'n'.  Message 620 when
// the first line cannot be built.
CurveRec* guidePerpNew(const char* file, const BoundaryRec* boundary, int reverse, int side);
int guidePerpStep(CurveRec* curve, double step);
int guidePerpReset(CurveRec* curve);

// Regular guide curve between the first profiles of the two files (swapped
// when swap is set), attached at the lines of the sync file (none: only
// their ends): kind 'r'.  The first guide profile is reversed when
// reverseFirst differs from side, the second likewise.  Messages 651 (the
// sync length is zero) and 650 (no first line), 680 to 684 for the sync
// lines.
CurveRec* guideRegularNew(const char* file1, const char* file2, const char* syncFile, int swap,
                          int side, int reverseFirst, int reverseSecond, double overlap);
int guideRegularStep(CurveRec* curve, double step);
int guideRegularReset(CurveRec* curve);

// The chain of all profiles of the file, each a kind 'p' curve with step
// offsets s0 and s1 (as curveReadPrfOne), read from a file of its own in the
// run's directory so that a restart can read it again.  Null when the file
// cannot be read or split.
CurveRec* guideProfileChainNew(const char* file, int reverse, int side, double s0, double s1);

// Narrows the step range of every curve of a profile chain (strategy
// "profile") to the offsets that can reach the box (minX, minY) - (maxX,
// maxY), which covers the boundary and the model: a point of the box lies
// no farther from the profile than R, the smallest over the profile's
// points of their largest distance to a corner, so an offset by more than
// R plus a step lies wholly beside the box and makes no path.  The range
// keeps its grid of steps (first + k x step) and its direction; a range
// that lies within the reach is left as it is.  Curves with the side flag
// set are left as they are.  Returns the number of offsets of the narrowed
// ranges and sets *asked to the number of the ranges given.
long long guideProfileRangeToBox(CurveRec* chain, double step, double minX, double minY,
                                 double maxX, double maxY, long long* asked);
