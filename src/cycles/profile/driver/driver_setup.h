// The set-up and the level steps that the parallel and the sequential
// profile drivers share: the run's stop word, the driver's results, the
// model, stock, boundaries and guide curves of a pass, the level heights and
// count, the contact switches of a level, the output of a level's paths
// (raised stock-height passes included) and the post-processing after a
// failed level.
//
// Threads: the cycle thread only; the stop word is also read and set by the
// lines of a parallel level.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "boundaries/records/boundary_rec.h"
#include "cycle_kernel/cycle_descriptor.h"
#include "cycles/profile/job/profile_job_record.h"
#include "cycles/profile/paths/pline_list.h"
#include "links/params/link_params.h"
#include "model/mesh/model.h"

// Results of the driver.
inline constexpr int kDriverDone = 0;
inline constexpr int kDriverHolderFailed = -1;
inline constexpr int kDriverCancelled = -2;
inline constexpr int kDriverNoMemory = -3;
inline constexpr int kDriverModelFailed = -4;
inline constexpr int kDriverNoBoundary = -5;
inline constexpr int kDriverNoGuide = -6;
inline constexpr int kDriverDiskFull = -7;
inline constexpr int kDriverNoCandidates = -8;
// A line of a level failed (a holder collision cut it, or it could not be
// computed) or the level's output failed: the run fails, it was not stopped.
inline constexpr int kDriverLineFailed = -9;
inline constexpr int kDriverRefused = kCycResultRefused;

// Message of a model file that cannot be read (with its name).
inline constexpr int kMsgModelUnreadable = 332;

// Added to *VERTZUSTEL when the number of raised stock-height passes is
// counted.
inline constexpr double kStockHeightSlack = 0.00001;

// Entries of the model's candidate list.
inline constexpr int kDriverCandidateCapacity = 3000;

// Strategies of *BEARBEITRICHT that step a guide curve other than the
// standard X and Y lines.
inline constexpr int kStrategyEquidistant = 3;
inline constexpr int kStrategyEngraving = 4;
inline constexpr int kStrategyPerpendicular = 5;
inline constexpr int kStrategyRegular = 6;
inline constexpr int kStrategyProfiles = 8;
inline constexpr int kStrategyFlow = 9;
inline constexpr int kStrategyPocket = 10;
// Note of the profile strategy: how many of the offsets its range asks for
// can reach the boundary or the model and are made.
inline constexpr int kMsgProfileOffsetsMade = 367;

// The run's stop word: 0 at the start of a run, set once a line sees a break
// or a drop reports that it was stopped.  Once set, no later line, level or
// boundary starts.
std::atomic<int>& profStopWord();

// Post-processing after a level with failures, by holder check mode: 2: in
// the first path with a special point, every later point of that path and
// every point of the later paths become special unless they are gaps; 0 with
// a negative smallest result: every path after position failedIndex is
// emptied (count 0); other modes: nothing.
void pathListAfterFailure(PlineList* list, int holderCheckMode, int smallest, int failedIndex);

// Where a gap point and a cut point are neighbours closer than tolerance in
// plan view and topZ lies strictly between the gap's z and the cut point's z
// (the cut point below), inserts a point with the cut point's x and y, z =
// topZ and the mean parameter between them, so that the path rises to the top
// of the level where the model leaves it.  Null allowed.  Returns the number
// of points inserted, or -1 when an insert fails.
int plineInsertTopPoints(Pline* path, double topZ, double tolerance);

// Marks the air moves of every path of list against the stock model: each
// path is densified to the stock's sample step (maxStep), given arc-length
// parameters, and its points where the tool body does not touch the stock
// become gaps, the changes between cutting and air refined along the path
// (stockMarkAirPoints with refinement).  Paths with no points are passed
// over; a null list or stock does nothing.  1, or -1 when a path cannot be
// densified (memory): the paths before it are marked, the others not.
// Cycle thread, outside parallel regions (the marking uses the process-wide
// contact settings).
int stockTrimPaths(PlineList* list, const ModelRec* stock);

// Appends to out a copy of every path of list (null entries passed over)
// with every point raised by dz in z; parameters, status words, axes and
// flags are copied.  With a stock model each copy is marked against it as
// stockTrimPaths does.  list is not changed.  1, or -1 when memory runs out
// (out then holds the copies made so far).  Cycle thread.
int pathListRaisedCopy(const PlineList* list, double dz, PlineList* out, const ModelRec* stock);

// Number of infeed levels from the start height s down to bottom with the
// level step v: (int)((s - bottom - 0.001) / v) + 1, at least 1; one level
// when s <= bottom (*warnedDepth set to 1), when the stock height is set or
// when v is not positive (a non-positive step cannot be counted down).  A
// count beyond the int range gives INT_MAX.
int profLevelCount(double s, double bottom, double v, int stockHeight, int* warnedDepth);

// The same count as a real number, however large (what a job asks for).
double profLevelsAskedFor(double s, double bottom, double v, int stockHeight);

// Frees the run state of the driver: the model's surfaces and candidate
// list, the boundary list, the level's path list, the holder data, the
// offset model, the contact boundary set and the stock model; every pointer
// is cleared.  Safe to call twice.
void profDriverCleanup(ModelRec* model);

// A set-up that leaves nothing to machine (a cross-optimisation pass
// without a boundary that needs it).
inline constexpr int kDriverNothingToMachine = 1;

// The set-up of a pass that both drivers share, on the driver's own copy
// of the working record: the model and stock files, the floor of the part,
// the offset model, the boundary offsets and list (or the model's box), the
// holder data, the guide curve of every outer boundary, the check of what
// the job asks for, the contact boundaries (when contactBoundaries is set),
// the candidate list, the link state of a run's first pass, and the
// optimisation, slope and order of the boundaries.  kDriverDone,
// kDriverNothingToMachine, or the result the driver ends with (the messages
// are out).  The caller frees the run state with profDriverCleanup on every
// exit.  Cycle thread.
int profDriverSetUp(JobRecord& job, LinkParams* params, ModelRec* model, bool contactBoundaries);

// The run state the set-up made: the boundary list, the boundaries read
// while optimisation or slope boundaries replace them (or null), the guide
// curve of each outer boundary in chain order (a driver takes each over),
// the path list of a level (made by the driver when it needs one; freed by
// profDriverCleanup) and the stock model (or null).
struct ProfDriverShared {
  BoundaryRec* boundaries;
  BoundaryRec* saved;
  std::vector<CurveRec*>* guides;
  PlineList** paths;
  const ModelRec* stock;
};
ProfDriverShared profDriverShared();

// The contact switches of a level's drops on (on 1) or off (0): slope
// limits with *SLOPE_MODE, slope boundaries, the clip pass, the contact
// boundaries and the bound walls of automatic boundaries with walls.
void profLevelContactSwitches(const JobRecord& job, int on);

// The start height s of a boundary's levels (from *OBERFL, which becomes the
// model's top when it is unset, or the model's top without a boundary), the
// bottom and the top of the first level, with the tool's tip offset and
// the allowance.
struct ProfLevelHeights {
  double s, bottom, top;
};
ProfLevelHeights profLevelHeights(JobRecord& job, const ModelRec& model);

// The infeed levels of a boundary between the heights: their number
// (profLevelCount), with the warnings of a retract plane below the part
// (run_safety.h) and of a depth at or above the surface (317) and the note of the
// count (318, not for infeed kind 4); the link parameters get the count,
// and more than one level sets the model's boundary flag.
int profLevelPlan(const JobRecord& job, LinkParams* params, ModelRec* model,
                  const ProfLevelHeights& heights);

// Starts level (1 .. n): the safety distance grows by one level step at
// the second level, the link output starts a section, and the model's
// floor and top heights become the level's (*VERTZUSTEL below the start
// height, at most the bottom, or the n-th part of the range with a stock
// height; the top follows the levels with the feed jump).
void profLevelStart(const JobRecord& job, LinkParams* params, ModelRec* model,
                    const ProfLevelHeights& heights, int n, int level);

// The output of a path list: sorted by *CLIP_SORT or in list order.  1, or
// the first negative emitter result.
int profOutputPathList(PlineList* list, LinkParams* params, ModelRec* model, const JobRecord& job);

// Tells why an output failed (out < 0): message 325 when the disk is full
// (-3), else 807 unless a stop of the host cut the output short.
void profTellOutputFailure(int out);

// The list's paths raised by k x *VERTZUSTEL for k = n down to 1 (n from
// *STOCK_HEIGHT), each set output as the list is, marked against the stock
// model.  1, or the first negative output result (-1 when memory runs out).
int profStockHeightPasses(ModelRec* model, const PlineList* list, LinkParams* params,
                          const JobRecord& job);

// Ends the pass of the link output (0 or more, -3 when the output is full).
int profFinishPass(LinkParams* params, ModelRec* model);

// Densifies path to the stock's sample step, gives it arc-length
// parameters and makes its points in the air gaps (stockTrimPaths for one
// path).  1 (also for an empty path), or -1 when it cannot be densified.
int stockTrimPath(Pline* path, const ModelRec* stock);

// Runs run(boundary, guide, &last) for every outer boundary of the set-up's
// list in chain order, each with its guide curve (taken over; null where
// none could be made), until a run ends with other than kDriverDone, the
// stop word is set, or a run sets last.  The first result other than
// kDriverDone, else kDriverDone.  Cycle thread.
template <class Run>
int profRunOuterBoundaries(Run&& run) {
  const ProfDriverShared shared = profDriverShared();
  std::size_t outer = 0;
  for (BoundaryRec* b = shared.boundaries; b != nullptr && profStopWord().load() == 0;
       b = b->next) {
    if (b->isOuter == 0) continue;
    CurveRec* guide = nullptr;
    if (outer < shared.guides->size()) std::swap(guide, (*shared.guides)[outer]);
    ++outer;
    bool last = false;
    const int result = run(b, guide, &last);
    if (result != kDriverDone || last) return result;
  }
  return kDriverDone;
}

// Ends a run whose boundaries are done: the link output's pass ends (325
// and kDriverDiskFull when the output is full); then kDriverCancelled when
// the stop word is set, else kDriverDone.  Cycle thread.
int profEndRun(LinkParams* params, ModelRec* model);
