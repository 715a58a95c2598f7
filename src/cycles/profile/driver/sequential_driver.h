// The sequential driver of the profile cycle: every infeed kind but the
// constant one.  It shares the parallel driver's set-up (profDriverSetUp)
// and steps the guide curve itself, one line after the other, so that each
// line's stepover can depend on the line before it: by distance (kind 0),
// by the scallop height (kind 2: halving a line whose scallop is too high,
// the next step from the slope met or from probes ahead) and along a 3D
// guide curve (kind 3) and at a constant 3D stepover from the path before
// (kind 4: the first path of a 3D guide profile is dropped with a tool
// thinner by the model tolerance, *XREDUCE_5AX reduces the blended paths,
// and the start a ramp replaced goes out when the next path needs no ramp
// or the curve ends).  Each finished path is emitted at once, or collected
// in a path list and emitted per guide curve, last path first (inverted
// infeed; paths joined by ramps are then made and emitted reversed); the
// tool-life list of *TWIN_TABLE asks for tool changes as the cutting length
// grows.
//
// Threads: the driver steps its lines on the cycle thread inside one task
// team per run (base/parallel_team.h): the samples of each drop and the
// points of each holder check go to the team's other threads as tasks, and
// the output does not depend on the number of threads.  With infeed kind 0
// the lines of a curve after its first one are also dropped ahead of their
// turn, as tasks of the team (lines_ahead.h).  With the scallop infeed
// (kind 2) the next line is dropped ahead on the cycle thread, its samples
// shared as tasks, while the output of the line before runs beside it as
// one task of the team (or on the cycle thread, when no thread took it by
// the end of that drop); its messages come before the next line's.
#pragma once

#include "cycles/profile/infeeds/curve_fence.h"
#include "cycles/profile/job/profile_job_record.h"
#include "links/params/link_params.h"
#include "model/mesh/model.h"

// Messages of the sequential driver.
inline constexpr int kMsgFenceUnreadable = 306;
inline constexpr int kMsgFenceOffsetFailed = 307;
inline constexpr int kMsgNoPathMemory = 311;
inline constexpr int kMsgPathKilobytes = 312;
inline constexpr int kMsgNoRestart = 320;
inline constexpr int kMsgTooManyPoints = 322;
inline constexpr int kMsgSurfaceConstantStrategy = 350;

// The end of the step range of surface-constant stepover (infeed kind 4),
// which steps the guide curve until it cannot: this many job units in the
// direction of the steps.
inline constexpr double kSurfaceConstantEnd = 10000;

// Strategies of *BEARBEITRICHT that surface-constant stepover runs with.
inline constexpr int kSeqStrategyEquidistant = 3;
inline constexpr int kSeqStrategyFlow = 9;

// Computes and emits every path of a pass whose infeed kind is not 1, on
// its own copy of the working record (job), with the link parameters and
// the pass's model (its tool set).  Results as profParallelDriver, plus:
// kDriverNoGuide when the 3D guide curve of infeed kind 3 cannot be read
// (306) or offset (307, naming the file and a curve of fewer than two
// points), and when a level cannot put its guide curve back to its first
// line (320); kDriverNoMemory for a path without memory (311,
// 312); kDriverDiskFull for a line with too many points (322);
// kDriverNoCandidates for surface-constant stepover with a strategy other
// than 3 and 9 (kMsgSurfaceConstantStrategy); kDriverRefused, before any
// work, for a *TWIN_TABLE that cannot be read (900 to 904): the job would
// run without the tool changes it asks for.  Every exit frees what the run
// made.  Cycle thread.
int profSequentialDriver(const JobRecord& job, LinkParams* params, ModelRec* model);

// The last offset the line loop steps to: last, or for infeed kind 4 the
// end kSurfaceConstantEnd job units (scale: internal units per job unit)
// in the direction sign d (+1 or -1), so that the curve steps until it
// cannot.
double seqLastOffset(int infeedKind, double last, double d, double scale);

// The tool dropped along the first profile of the 3D curve file name onto
// the fence's zero-area facets (a copy of model with the fence as its only
// surfaces), reduced, becomes the fence: the path of the tool's centre over
// the curve.  1, or -1 when the facets, the profile or the drop fail.
int fenceOffsetFromProfile(CurveFence* fence, const ModelRec* model, const char* name);

// The drops along the lines of the driver's runs, added to while a record
// is set (for the benchmark): their wall-clock seconds and the lines
// dropped.  Null stops the count.  Cycle thread.
struct SeqDropTimes {
  double seconds = 0;
  long long lines = 0;
};
void seqDriverTimeDrops(SeqDropTimes* times);
