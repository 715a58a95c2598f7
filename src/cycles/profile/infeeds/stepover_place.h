// Placing a tool position at a 3D distance from a previous path.
//
// The infeed that keeps a constant stepover in space (infeed kind 4) moves
// every point of a freshly dropped path until it lies at the stepover from
// the path before it.  A point is moved in the plane, toward its partner on
// the previous path, with the tool dropped onto the model at every trial
// position (bisection between a far and a near end); where moving in the
// plane cannot reach the distance (steep walls, overhangs of the previous
// path) its height is corrected by the ball of the stepover's radius resting
// on the previous path.
//
// Positions are tool centre points (tip z plus corner radius), lengths in
// the job's internal unit.
//
// Threads: every function reads the model and the previous path and writes
// only the point it is given; any number of threads may call them at once
// (each drop takes its own snapshot of the contact settings).
#pragma once

#include "geometry/primitives/vec.h"
#include "model/mesh/model.h"

// Bisection ends of stepoverPlaceToward: the plane step is a tenth of the
// distance, within these bounds.
inline constexpr double kStepoverStepMin = 0.0001;
inline constexpr double kStepoverStepMax = 0.001;
// Below this distance the height jump that snaps a middle point to the
// target's height is the distance itself, else 1.
inline constexpr double kStepoverSmallDistance = 0.5;
// A middle point this many model tolerances from the near end (in the plane)
// may take the target's height.
inline constexpr double kStepoverSnapTols = 10.0;
// Segments of the previous path nearer than the stepover plus this (in the
// plane) to the move of a point count as nearby.
inline constexpr double kStepoverNearMargin = 0.2;
// Room above the model's top in which the ball of the stepover is searched.
inline constexpr double kStepoverBallHeadroom = 100.0;
// Results of stepoverPlaceXY.
inline constexpr int kStepoverPlaced = 1;
inline constexpr int kStepoverHigher = 0;  // not reached, the point lies above the near end
inline constexpr int kStepoverLower = 2;   // not reached, the point lies below the near end

// Drops the model's tool at point's x and y from the larger of the model
// box's minimum z and its floor height: point->z becomes the tool's height
// there.  1 with contact, 0 without (point->z is then the start height).
int dropToolAtPoint(const ModelRec* model, Vec3d* point);

// Moves *p toward target until it lies x (3D) from it: bisection in the plane
// between p (the far end) and target (the near end), dropping the tool at
// every middle point; a middle point close to the near end whose height jumps
// across the target's height takes the target's height.  A point no farther
// than x plus the plane step from the target keeps its place.  Afterwards p
// snaps to the target's x and y when it lies within the step of it, and its
// height is set on the sphere of radius x about the target (lower side
// first) when the bisection ended within the step but the distance is still
// larger than x; the height stays between p's and the target's heights.
void stepoverPlaceToward(const ModelRec* model, double x, Vec3d* p, const Vec3d& target);

// The range of points [*first, *last] of the previous path (count points)
// around the move from p to its partner: from the first to the last segment
// whose plane distance to that move is below x + kStepoverNearMargin.  The
// whole path when no segment is that near; a single point gives [0, 0].
void prevPathNearRange(const Vec3d* prev, int count, const Vec3d& p, const Vec3d& partner, double x,
                       int* first, int* last);

// Moves *p in the plane toward partner (a point of the previous path) until
// its 3D distance to the nearby points near[0..count-1] is at most x plus the
// step (a tenth of x, at most kStepoverStepMax); the middle points of the
// bisection are dropped onto the model, and p takes the height of the last
// far end (snapping to partner's x and y keeps that height).
// kStepoverPlaced when the distance is reached; otherwise kStepoverLower
// when p lies below the near end, else kStepoverHigher, with *rise the
// height of partner above p.  distance, when given, replaces the scan of
// near that measures a point's 3D distance to it: the previous path's index
// answers in logarithmic time, and a bisection asks a dozen times.  The
// placement only compares a distance with a bound, which it passes as
// below: distance(context, point, below) must return the scan's very bits
// when they are not below below, else any value below it (a search may end
// at the first segment that is nearer).
using StepoverNearDistance = double (*)(const void* context, const Vec3d& point, double below);
int stepoverPlaceXY(const ModelRec* model, double x, const Vec3d* near, int count,
                    const Vec3d& partner, Vec3d* p, double* rise,
                    StepoverNearDistance distance = nullptr, const void* context = nullptr);

// The height of the centre of a ball of radius x on the vertical through p
// that touches one of the segments of near[0..count-1]: resting on them from
// above (below = false: the highest such height) or pushed up from below
// (the lowest), searched between zMin and zMax.  False when no segment can be
// touched within that range.
bool stepoverBallHeight(const Vec3d* near, int count, const Vec3d& p, double x, double zMin,
                        double zMax, bool below, double* height);

// Corrects the height of *p after stepoverPlaceXY gave result (0 or 2) and
// rise: the ball of radius x above p (below it for result 2) on the nearby
// segments, else the height of the 3D nearest nearby point, bounded by p's
// height and p's height + rise (result 0: never higher than p; 2: never
// lower).
void stepoverLift(const ModelRec* model, double x, const Vec3d* near, int count, int result,
                  double rise, Vec3d* p);
