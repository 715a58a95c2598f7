// Refinement of a path that runs along the guide curves by further cross
// profiles.
//
// A path layer of the flow paths holds, from every cross profile, the point
// at its proportional length; its parameters are the positions of those
// profiles.  Where two neighbouring points lie far apart in plan, or the
// path turns between them, a cross profile is computed halfway and spread
// over the path layers, which puts a point between them.
//
// Threads: cycle thread.
#pragma once

#include "cycles/profile/job/profile_job_record.h"
#include "geometry/curves/curve.h"
#include "geometry/pline/pline_layers.h"
#include "model/mesh/model.h"

// Gaps shorter than this many tolerances in plan are never refined.
inline constexpr double kFlowRefineMinGapTols = 10.0;
// Turn angle steps (degrees): flat tools and tori with a corner radius
// below the sample step, and the others.
inline constexpr double kFlowRefineFineAngle = 3.0;
inline constexpr double kFlowRefineAngle = 5.0;
// Smallest tolerance of the spread of a refining profile.
inline constexpr double kFlowRefineSpreadTol = 0.002;

// Refines the path of layer index of the set (see above) in passes until a
// pass inserts nothing; the profiles are spread over the layers from index
// on with the set's blend factors.  1; -1 when a cross profile cannot be
// made (the path keeps what was inserted); -2 when a stop was asked for.
int flowLayerRefine(PlineLayerSet* set, int index, ModelRec* model, CurveRec* flow,
                    const JobRecord& job);
