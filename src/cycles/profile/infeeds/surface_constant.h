// The paths of one guide curve at a constant 3D stepover (infeed kind 4)
// as the sequential driver makes them, one after the other: each dropped
// path is moved to the stepover from the path before it (previous_path.h),
// its start is ramped onto that path, and the guide curve of the next path
// is made from it.  Where an equidistant guide curve splits into loops, the
// previous path of the loop put aside is kept with it and comes back when
// the curve returns to that loop.
//
// The state lives for one run of the sequential driver and is process-wide
// (the loop hooks of an equidistant curve carry no user data).  Cycle thread
// only.
#pragma once

#include "boundaries/records/boundary_rec.h"
#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "model/mesh/model.h"

// Message of a run whose paths for infeed kind 4 cannot be made.
inline constexpr int kMsgSurfaceConstantNoMemory = 351;

// Makes the state: the previous path, the copy of the current one and the
// piece a ramp replaced (each with axes).  1, or -1 when memory runs out
// (nothing is kept).
int surfaceConstantBegin();

// Frees the state and the loops' saved paths.  Any time.
void surfaceConstantEnd();

// Forgets the previous path and the saved loops: the next path is the first
// of a guide curve.
void surfaceConstantNewCurve();

// 1 while a previous path is kept (the next path is not the first of its
// curve), else 0.
int surfaceConstantHasPrevious();

// The piece of the last ramp that is still to be emitted, or null: the
// start of the last path as it was before the ramp replaced it.  It stays
// pending until the caller empties it.
Pline* surfaceConstantPendingPiece();

// One finished path of curve (an equidistant curve's loop hooks are set at
// its first path), stepover d, ramp length b (2 x *CONNECT_FACTOR x tool
// radius).  The first path of the curve gets its status codes cleared; with
// skipFirst it only becomes the previous path.  Later paths are blended
// onto the previous path (outside the boundary, when one is given, they
// stay where they were dropped) and ramped at their start.  The path (before its
// ramp) becomes the previous path and the curve follows it.  *piece is set
// to the piece of a former ramp that is still to be emitted, or null.
// With a boundary, the path (and the piece its ramp replaced) is cut to it
// as surfaceConstantClip does, after the previous path and the curve were
// taken from it whole.
// Returns 1 (emit the path), 0 (do not), -2 when a stop was asked for, -1
// when memory runs out or the path cannot be placed (a pass of the blend
// failed).
int surfaceConstantPath(ModelRec* model, CurveRec* curve, Pline* path, double d, double b,
                        int skipFirst, const BoundaryRec* boundary, Pline** piece);

// The plan gap between the last path, whole as it was placed, and boundary
// (its islands included) into *gap: 0 when some of the path lies inside the
// boundary (with its contact offset, minus its islands) or there is no
// path or boundary.  The paths of this infeed kind step on from the path
// before, without a last offset known in advance: once a path lies wholly
// outside the boundary and farther from it than the path before, the paths
// have left the boundary.  1, or -1 when memory runs out.
int surfaceConstantGapToBoundary(const BoundaryRec* boundary, double* gap);

// Cuts path to boundary (null: nothing to do) as the drops of the other
// infeed kinds keep to it, by the tool centre: the path's points outside the
// boundary (with its contact offset, minus its islands) become gaps, and
// every move that crosses the boundary gets a point where it crosses it, so
// that the cut ends there; a move that leaves the boundary and comes back
// gets a gap between.  The paths of this infeed kind are made whole, beyond
// the boundary, because each is placed from the one before it.  1, or -1
// when memory runs out (the path is unchanged).
int surfaceConstantClip(Pline* path, const BoundaryRec* boundary);
