// Flow paths: with the flow strategy and the stepover measured from the
// previous path, the region between the two guide profiles is machined
// along them.  Cross profiles are dropped across the whole region, cut at
// equal distances, and the cut points joined into paths that run along the
// guide curves; each path is refined, filtered, checked against the holder
// and emitted in turn.
//
// Threads: cycle thread only.
#pragma once

#include "cycles/profile/job/job_record.h"
#include "geometry/pline/pline.h"
#include "links/params/link_params.h"
#include "model/mesh/model_rec.h"

// Polyline capacity of each layer.
inline constexpr int kFlowPathCapacity = 1000;
// Smallest tolerance at which a cross profile's point is left out of a path.
inline constexpr double kFlowPathMinTolerance = 0.02;
// The tool radius is this much smaller (and the shank twice as much) while a
// path is emitted.
inline constexpr double kFlowPathOutputShrink = 0.008;

inline constexpr int kMsgFlowMemory = 310;
inline constexpr int kMsgFlowNotClosed = 1102;

// The flow paths of the level.  model's guide curve is the flow guide curve
// ('f'); job is the pass's own record (*SPIRAL over open guide curves is
// switched off in it, message 1102); link is read, and its copy for the
// output has no return to the start with *SPIRAL.  The tool radius and shank
// come back after every path.  1; -1 on failure (a sync or guide length
// below 0.00001 gives -1 with no output; message 310 without memory; a path
// the output cannot emit); -2 when cancelled or stopped by a holder
// collision (messages 6007, 6012: the output ends after that path).
int flowAlongPaths(JobRecord& job, const LinkParams* link, ModelRec* model);

// Refines a path along the guide curves: its parameters become 3D arc
// lengths, and in passes while a pass inserts, the middle of every segment
// longer than 2 s (or of one between s and 2 s where the path turns by more
// than 5 degrees, neither end a gap) is dropped again on a working copy of
// model and inserted; segments shorter than the model tolerance (in
// parameter or plan) and than s stay.  1, -1 when the working copy cannot
// be made, -2 when cancelled.
int flowLayerPathRefine(Pline* path, ModelRec* model, double minSpacing);

// Parameters := 3D arc lengths; then, for every pair of neighbours (neither
// of them dropped) at most minGap apart, one is dropped: the first of the
// pair when the second is the last point or the gap before the first is
// smaller, else the second.  The dropped points are removed.  1, or -2 when
// cancelled.  O(n).
int plineDropCloseParams(Pline* path, double minGap);
