// Sync-line profiles: cross profiles of the flow region.
//
// Flow paths that run along the guide curves are made from cross profiles:
// at many positions across the flow region the tool is dropped along the
// straight line from the first guide curve to the second, and the polylines
// it leaves are later cut at equal lengths and joined along the guide
// direction.  A profile's line runs from the blend beta0 to the blend beta1
// between the two guide points at its position (the layer set's userValueA
// and userValueB).  Its points are floored at the job's depth plus the
// tool's tip offset, keep no gap status, and have the 3D arc length from
// their first point as parameters; the layer's length is the last of them.
//
// Two variants: the normal one takes the paired points of the sync
// parameter at the layer's position; the flow-direct one (*FLOW_DIRECT)
// takes the point at that parameter on the chosen guide curve (the first,
// the second when the flow curve's reverse flag is set) and its partner on
// the other: the nearest point, or inside a jump interval (*SYNC_FLOW) the
// point the turning direction meets (flow_direct.h).
//
// Threads: cycle thread (the drops change the model's guide curve and the
// contact settings).
#pragma once

#include "cycles/profile/job/profile_job_record.h"
#include "geometry/curves/curve.h"
#include "geometry/pline/pline_layers.h"
#include "model/mesh/model.h"

// Working polyline of a cross profile.
inline constexpr int kCrossProfileCapacity = 1000;

inline constexpr int kMsgSyncProfilesCancelled = 821;
inline constexpr int kMsgSyncProfilesProgress = 3052;
inline constexpr int kMsgSyncProfilesStart = 6081;
inline constexpr int kMsgSyncProfilesFailed = 6082;
inline constexpr int kMsgSyncProfilesDone = 6083;

// Cross profiles of every layer of the set over the flow guide curve, in
// layer order, with the progress in tens of percent (message 3052) and the
// profiles shown on the display channel now and then.  With *PARTIAL_MODE
// the model's sample step is halved first (for the rest of the run).  The
// break check is polled before each layer.  1; -1 after message 6082 when a
// profile cannot be made; -2 after message 821 when a stop was asked for.
// The layers made before a failure keep their profiles; the caller frees
// the set.
int crossProfilesCompute(PlineLayerSet* set, CurveRec* flow, ModelRec* model, const JobRecord& job);

// The cross profile at the layer's position (normal and flow-direct
// variant): the layer's Pline is emptied and filled, its length set.  The
// model's guide curve is the flow curve again afterwards.  1; -1 when a
// guide point cannot be evaluated, the line cannot be made or the drop lost
// points; -2 when the drop was cancelled.
int crossProfileBuild(PlineLayer* layer, CurveRec* flow, ModelRec* model, const JobRecord& job,
                      double beta0, double beta1);
int crossProfileBuildDirect(PlineLayer* layer, CurveRec* flow, ModelRec* model,
                            const JobRecord& job, double beta0, double beta1);

// The profile of the layer in the variant the job asks for.
int crossProfileBuildFor(PlineLayer* layer, CurveRec* flow, ModelRec* model, const JobRecord& job,
                         double beta0, double beta1);

// What the progress report does at layer i of n + 1 layers (n = the last
// index): the tens of percent to report (message 3052 with that value), or
// -1 for none, and whether the profile is shown.  One layer (n = 0) counts
// as complete.
struct SyncProgressStep {
  int percent;
  bool display;
};
SyncProgressStep syncProgressAt(int i, int n);

// Sends what syncProgressAt says for layer i: the message and the profile
// on the display channel.
void syncProfileProgress(int i, int n, const Pline* profile);

// Moves start away from end by d in the plane (z kept); nothing when the
// two lie closer than 0.00001 in plan.
void crossLineExtendStart(Vec3d* start, const Vec3d& end, double d);

// The 2-point 3D line along the plan direction from the line's first to its
// last point: from behind before the first point to ahead after it, both at
// the first point's z (0 without z values).  Owned by the caller; null for
// a line of fewer than 2 points or without a plan direction, or when memory
// runs out.
CurveRec* crossLineWithExtent(const CurveRec* line, double ahead, double behind);
