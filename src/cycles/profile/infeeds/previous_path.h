// Paths at a constant 3D stepover from the previous path (infeed kind 4).
//
// The sequential driver drops each new path along its guide curve, then
// blendToPreviousPath moves every point to the stepover from the path before
// it (each point gets a partner on the previous path, stored as its axis
// entry), refines the path where it turns or where the status changes,
// removes spikes and, around a closed previous path, starts the path at its
// top.  blendStartRamp blends the start of the path onto the previous path
// along a half cosine, and guideFromPath makes the next guide curve from the
// finished path.
//
// Threads: the partner pass and the refinement passes are OpenMP loops with a
// static schedule, on a team sized by the path's points (a short path runs on
// the calling thread).  Each thread of a refinement pass writes only its own
// polyline, gap list and status; the passes merge the polylines in parameter
// order afterwards, so the path is the same for any number of threads.
// Inside a task team (the sequential driver) the passes, and those of
// blendFollowSurface, go out as tasks of short ranges, many per thread: the
// cost of a point varies several times over along a path.  A range of the
// partner pass also does the first refinement pass on the gaps between its
// own points, and a range of blendFollowSurface's drops samples the moves
// between its own points; the gaps or moves between two ranges are done by
// the range that gets there second.  The refinement passes after the
// first, and blendFollowSurface's passes after its drops, go out in one
// round of the team each, whose threads wait for the end of every pass
// spinning a moment before they sleep (a pass is often shorter than waking
// them).  The functions themselves run on the cycle thread: they set the
// contact settings' surface selection to the model's.
#pragma once

#include <vector>

#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "model/drop/curve/team/thread_plines.h"
#include "model/mesh/model.h"

// A previous path whose first and last point lie at most this far apart (3D)
// counts as closed.
inline constexpr double kBlendClosedGap = 1.0;
// Points whose nearest previous-path points in the plane and in space lie
// closer than this share the nearest point in space as partner.
inline constexpr double kBlendSamePartner = 0.01;
// The path's parameters (and its guide curve's lengths) are stretched by this
// before the refinement, so that the refinement's parameter tolerance is
// finer than the model tolerance.
inline constexpr double kBlendParamScale = 5.0;
// Turn angle steps of the refinement, in degrees: flat tools and tori whose
// corner radius is below the sample step, and all others.
inline constexpr double kBlendAngleSharp = 3.0;
inline constexpr double kBlendAngleRound = 5.0;
// A path whose start lies within this many stepovers of the previous path's
// end is not restarted at its top.
inline constexpr double kBlendRestartStepovers = 2.5;
// The start ramp applies when the two start points lie within this many
// stepovers.
inline constexpr double kBlendRampReach = 1.5;
// Points of the partner pass and gaps of a refinement pass a thread should
// get before a team is worth opening (every point costs a dozen drops).
inline constexpr int kBlendPointsPerThread = 8;
// Steep-climb factor of the refinement's turn test (contactNeedsRefine).
inline constexpr double kBlendSlopeFactor = 3.0;
// Shares of the model tolerance by which a placed point may stand above the
// surface, and by which a sample of a move may lie off it, in
// blendFollowSurface (a single crease lies at most twice a sample's
// distance from the move).
inline constexpr double kBlendAirShare = 0.5;
inline constexpr double kBlendChordShare = 0.5;
// Guide curves made from a path: the reduction's chord length, its
// tolerances (by the larger plane extent of the path), and the gap between
// the ends below which the curve is closed by moving its last point.
inline constexpr double kGuideReduceLength = 10.0;
inline constexpr double kGuideReduceTolWide = 0.1;
inline constexpr double kGuideReduceTolMid = 0.01;
inline constexpr double kGuideReduceTolSmall = 0.001;
inline constexpr double kGuideExtentMid = 40.0;
inline constexpr double kGuideExtentSmall = 8.0;
inline constexpr double kGuideCloseGap = 0.1;

// Moves every point of path (which must have axes) to the 3D distance d from
// prev, as the header describes; model's guide curve is the one path was
// dropped along (its lengths and range are stretched by kBlendParamScale,
// like path's parameters).  A working copy of the model with a tool thinner
// by the model tolerance drops the middle points of jumps (neighbours whose
// guide parameters agree but that moved apart); it is freed on every exit.
// lists, when given, holds the refinement's per-thread polylines from call to
// call (null at first; the caller frees it with threadPlinesFree).
// Returns 1; -2 when a stop was asked for (polled before the partner pass,
// which does the first refinement pass, and before every later one; inside
// a task team before the round of the later ones); -1 when a drop, curve
// evaluation or insertion failed in a pass (the path keeps that pass's
// points), when the working copy or a pass's per-thread state cannot be
// made, or for a path without axes, an empty previous path or a model
// without a tool.
// Wall-clock seconds of the phases of one blend, added to (for the
// benchmark): the partner pass (with the first refinement pass) and the
// refinement passes after it, with the passes run (the first included), the
// gaps they refined and the passes that opened a team.
struct BlendTimes {
  double partners = 0;
  double refinement = 0;
  long long passes = 0;
  long long gaps = 0;
  long long teamPasses = 0;
};

int blendToPreviousPath(ModelRec* model, Pline* path, const Pline* prev, double d,
                        BlendTimes* times = nullptr, ThreadPlines** lists = nullptr);

// The refinement tests the gap between points i - 1 and i of a path from its
// points i - 2 to i + 1 (their positions, and the parameters and status words
// of the gap's ends).  After points were inserted at the ascending indices
// inserted of a path of count points, gaps gets (ascending, each once) the
// gaps whose test reads one of them: only these can change their class.
void blendGapsToRetest(int count, const std::vector<int>& inserted, std::vector<int>* gaps);

// Restarts path at its highest point (the first of equal ones) unless its
// first point lies within kBlendRestartStepovers x d of prev's last point:
// an open path is closed first (its last point becomes a copy of its first).
void blendCloseAtTop(Pline* path, double d, const Pline* prev);

// Blends the start of path onto prev over the ramp length b (the driver
// passes 2 x *CONNECT_FACTOR x tool radius), at most half of either path:
// each point with arc length p <= L moves toward the point of prev at the
// same arc length to (1 - cos(pi p / L)) / 2 of their distance, and that
// point becomes its axis.  The original points go to out (emptied first).
// Both paths get 3D arc-length parameters.  Returns 1; 0 with nothing changed
// when |b| < 0.00001, prev has fewer than 2 points or the start points lie
// more than kBlendRampReach x a apart; -1 when out cannot take a point; -2
// when a stop was asked for.
int blendStartRamp(ModelRec* model, Pline* path, Pline* prev, double a, double b, Pline* out);

// Keeps the moves of a placed path (after blendToPreviousPath or
// blendStartRamp) on the surface within the model tolerance on both sides.
// The placement sets heights from the previous path (a point moved in the
// plane keeps its height, a height on the stepover sphere), which can put a
// point into the part (beyond the model's edge at the depth limit, moved
// back over the part) or leave it in the air.  Every point that is not a gap
// is dropped on model where it stands: one below the tool's height is raised
// to it, one more than kBlendAirShare of the tolerance above it is lowered
// to it.  Then every move between two such points is sampled at its middle
// and its quarters: where the tool's height there lies off the move by more
// than kBlendChordShare of the tolerance, or where one end touches the model
// and the other does not, the middle is dropped and inserted (its parameter
// and axis between those of the ends), until the moves pass or are shorter
// in the plan than the tolerance.  Where the tool leaves the model's reach
// between two points and the one without contact lies lower, a point above
// it at the other's height makes the climb upright (the tool's heights end
// in a cliff there).  Returns 1, or -1 when memory runs out
// (the path keeps the heights and points of the passes before).  Cycle
// thread: it loads the model's surfaces into the contact settings.
int blendFollowSurface(const ModelRec* model, Pline* path);

// The turn angle step of the refinement, in degrees: kBlendAngleSharp for a
// flat tool and for a torus whose corner radius is below the sample step,
// else kBlendAngleRound.
double blendAngleStep(const ToolShape* tool, double sampleStep);

// The reduction tolerance of guideFromPath for path.
double pathReduceTolerance(const Pline* path);

// Replaces the points of curve by the plane points of path that survive a
// reduction (plineReduce, which marks path's points) and closes it: the first
// point is appended when the ends lie more than kGuideCloseGap apart, and
// replaces the last one when they lie closer (but not within 0.00001).  The
// guide of an open profile (kind 'p') stays open: its paths run from one end
// to the other, and a closing side would add a path along the chord between
// their ends and a loop that the open curve's offset cannot step.
// Lengths and range run from 0.  A single point leaves a curve of count 0.
// 1, or -1 when memory runs out (curve unchanged).
int guideFromPath(CurveRec* curve, Pline* path);
