// Partners on the other guide curve for the flow-direct cross profiles.
//
// A flow-direct cross profile starts at a point of the chosen guide curve
// and runs to its partner on the other one: normally the nearest point.
// Where the nearest points of neighbouring samples jump (a corner of the
// other curve, a bay), the interval between the two samples is a jump
// interval, and inside it the partner is where the other curve meets the
// vertical plane whose direction turns evenly from the one at the
// interval's start to the one at its end.
//
// Jump intervals are kept as the chosen curve's SyncParams: pairs (t0, t1)
// of its parameters, one after the other.
//
// Threads: reads the curves only, except flowDirectJumpIntervals.
#pragma once

#include "geometry/curves/curve.h"
#include "geometry/primitives/vec.h"

// Nearest points of two samples farther apart than this many sample steps
// mark a jump interval.
inline constexpr double kFlowJumpSteps = 4.0;

// The chosen guide curve of the flow guide curve (the first, the second
// when its reverse flag is set) and the other one; null without an
// extension.
const CurveRec* flowDirectChosen(const CurveRec* flow);
const CurveRec* flowDirectOther(const CurveRec* flow);

// Nearest point in plan to p on the curve's polyline: the nearest foot
// point over its segments (the first segment on a tie), the single point of
// a one-point curve.  False for a curve without points.
bool polylineNearestPoint2d(const CurveRec* curve, const Vec2d& p, Vec2d* out);

// The jump interval of the chosen curve (its SyncParams as pairs) that
// holds t strictly inside: true with its ends.
bool jumpIntervalFind(const CurveRec* chosen, double t, double* t0, double* t1);

// The partner of p (the chosen curve's point at t) inside the jump interval
// [t0, t1]; both curves need z values.  1 with the point (on the other
// curve, with its z) in *out; -1 without z values, for an interval without
// length, when an end cannot be evaluated or the plane meets nothing.
int flowDirectPartner(const CurveRec* chosen, const CurveRec* other, double t, double t0, double t1,
                      const Vec3d& p, Vec3d* out);

// Samples the chosen curve every step from 0 while below its length (3D
// points with flag3d) and records as jump intervals the pairs of
// neighbouring samples whose nearest points on the other curve lie more
// than kFlowJumpSteps steps apart in plan.  The intervals replace the chosen
// curve's SyncParams; the other curve's are freed.  The number of
// intervals, or -1 (nothing changed) for a missing curve, a step below
// 0.00001, a sample that cannot be evaluated or no memory.
int flowDirectJumpIntervals(CurveRec* flow, double step, int flag3d);
