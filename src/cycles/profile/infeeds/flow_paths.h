// Flow paths along the guide curves (the flow strategy with infeed kind 4).
//
// Instead of machining across the region between the two guide profiles,
// the paths run along it: cross profiles are dropped over the whole region
// (one per layer of a cross layer set, from the first guide curve to the
// second), each is cut at equal fractions of its length, and the cut points
// of one fraction, taken from every cross profile in turn, make one path (a
// layer of the path set).  Each path is refined where its points lie far
// apart or turn, thinned where they crowd, checked against the holder and
// handed to the link output, one after the other.
//
// Threads: cycle thread only.
#pragma once

#include "boundaries/records/boundary_rec.h"
#include "cycles/profile/job/profile_job_record.h"
#include "geometry/pline/pline.h"
#include "geometry/pline/pline_layers.h"
#include "links/params/link_params.h"
#include "model/mesh/model.h"

// Room of every layer's polyline.
inline constexpr int kFlowLayerCapacity = 1000;
// Points of a path layer closer than this (or the model tolerance, if
// larger) to a point already there are left out.
inline constexpr double kFlowSpreadTol = 0.02;
// Turn angle step of a path's refinement, in degrees.
inline constexpr double kFlowTurnAngle = 5.0;
// A guide length below this gives no paths.
inline constexpr double kFlowMinLength = 0.00001;

// Messages: no memory for a layer set (value 1: the cross set, 2: the path
// set); *SPIRAL asked for on guide curves that are not closed.
inline constexpr int kMsgFlowNoMemory = 310;
inline constexpr int kMsgFlowNotClosed = 1102;

// How the paths of a flow region are cut and output.
struct FlowPathsSetup {
  int spiral = 0;       // 1: the paths wind into each other (closed guides)
  int alternate = 0;    // 1: successive paths run in opposite directions
  double length = 0;    // the guide length c the cross profiles spread over
  double stepover = 0;  // the distance between the paths across the region
  int thinRuns = 0;     // *PLRED: thin and reduce every path
  double holderWiden = 0;
  const JobRecord* job = nullptr;         // the run's job: its paths are refined by
                                          // further cross profiles (none: as they are)
  const BoundaryRec* boundary = nullptr;  // where the paths cut (none: everywhere)
};

// Makes and outputs the flow paths of model's guide curve (a flow curve of
// kind 'f').  job is the run's own working copy: *SPIRAL on guide curves that
// are not closed is switched off there (message kMsgFlowNotClosed), never in
// the job record that later runs start from; on closed ones the link
// output's return flag is cleared and the paths all run one way.  The
// paths are made over the whole region and cut to boundary (null: none) as
// surfaceConstantClip cuts the rings of this infeed kind.  Returns 1; -1
// when the guide length is below kFlowMinLength (nothing is output), a layer
// set cannot be made or the cross profiles fail; -2 when a stop was asked
// for or a holder collision stopped the output.
int flowAlongPaths(JobRecord& job, LinkParams* params, ModelRec* model,
                   const BoundaryRec* boundary);

// The rest of flowAlongPaths once the cross profiles exist: the path set over
// the longest cross profile, the cross profiles spread over it, then every
// path refined, cut to the setup's boundary, thinned, checked and output in
// layer order.  cross is not changed.  Results as flowAlongPaths; -1 also
// when an output fails.
int flowPathsFromProfiles(const PlineLayerSet* cross, const FlowPathsSetup& setup,
                          LinkParams* params, ModelRec* model);

// Refines path (parameters become its 3D arc length) until no neighbours lie
// more than 2 s apart (3D) and, where both lie at least s apart, the path
// turns by no more than kFlowTurnAngle at either: the middle point of such a
// gap, dropped onto a working copy of model, is inserted.  Gaps shorter than
// the model tolerance in the plane or in parameter stay.  1; -2 when a stop
// was asked for; -1 when the working copy cannot be made or an insert fails.
int flowLayerPathRefine(Pline* path, const ModelRec* model, double s);

// Drops one point of every pair of neighbours whose arc-length parameters
// (set here) lie at most m apart, the earlier one when the gap before it is
// smaller (or the pair ends the path), and compacts the path.  1; -2 when a
// stop was asked for (the path keeps its marks, not compacted).
int plineDropCloseParams(Pline* path, double m);
