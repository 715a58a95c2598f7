// The parallel level of the profile cycle: the tool is dropped along every
// line of a level at once (one OpenMP loop, dynamic schedule, one line per
// iteration), each line is filtered and stored in the per-thread line store,
// and the finished lines are collected in line order for the path output.
//
// Determinism: a line's result depends on the line alone (its own model
// copy, Pline and contact snapshot; the sample positions of random mode come
// from a generator seeded per curve), the store collects in line order and
// the display records of the finished lines are sent in line order, one
// thread at a time, while the loop runs (a line is shown once every line
// before it is).  The output is therefore the same for any number of threads
// and any spill setting.
//
// Threads: profParallelLevel runs on the cycle thread and opens the parallel
// region itself; the stop word is shared with the lines.  The display
// records of a level reach the host from the loop's threads, never two at
// once.
#pragma once

#include <atomic>
#include <vector>

#include "boundaries/records/boundary_rec.h"
#include "cycle_kernel/cycle_descriptor.h"
#include "cycles/profile/job/job_record.h"
#include "cycles/profile/paths/line_set.h"
#include "cycles/profile/paths/pline_list.h"
#include "links/params/link_params.h"
#include "model/contact/contact_settings.h"
#include "model/mesh/model.h"

// Per-line results: done, cancelled (a stop was asked for), cut by a holder
// collision (holder check mode 0), and not computed (an error inside the
// line: memory, a drop that failed, a line the store could not take).
inline constexpr int kLineDone = 0;
inline constexpr int kLineCancelled = -2;
inline constexpr int kLineFailed = -3;
inline constexpr int kLineError = -5;
// Result of a level whose line store lost lines to a spill file that could
// not be written or read back.
inline constexpr int kLineOutputLost = -4;

// Message of a line that could not be computed (kLineError): "level L, line
// N of M" (line numbers from 1 in the order the lines were built).  The run
// fails (status 1) and nothing of the level is emitted.
inline constexpr int kMsgLineFailed = 359;
// The lines of a guide curve cannot all be made: an offset or a step of the
// curve failed between its first and its last line.
inline constexpr int kMsgGuideLinesFailed = 362;

// Capacity of a line's first Pline.
inline constexpr int kLinePlineCapacity = 1000;
// Lines of this many points or more skip the last reduction and compaction.
inline constexpr int kLineReduceLimit = 50000;
// The parallel driver's fixed run direction code for zigzag.
inline constexpr int kRunDirectionZigzag = 2;

// The run's stop word: 0 at the start of a run, set once a line sees a break
// or a drop reports that it was stopped.  Once set, no later line, level or
// boundary starts.
std::atomic<int>& profStopWord();

// What one level needs.  Everything is shared read-only by the lines.
struct ProfLevelInput {
  const LineSet* lines;         // the level's lines (guide curves with crossings)
  const ModelRec* model;        // the job's model: each line works on a copy
  const LinkParams* params;     // each line works on a copy
  const BoundaryRec* boundary;  // the current boundary, or null
  int runDirection;             // *LAUF (2 zigzag)
  int infeedKind;               // *ZUSTELL_ART
  int clipSort;                 // *CLIP_SORT
  int direction;                // *BEARBEITRICHT
  const char* tmpDir;           // directory of the spill files (the run's own)
  int cacheCount;               // lines a store slot keeps before it spills (0: never)
  int slopeMode = 0;            // *SLOPE_MODE
  int edgeMode = 0;             // *BEARBEITRAND (1: points without contact are gaps)
  int thinRuns = 0;             // *PLRED
  double holderWiden = 0;       // length a holder collision widens over (the
                                // job's holder clearance diameter)
  int dropSteepEnds = 0;        // *ALLOW_MACRO_REVERSE: steep run ends become gaps
  int outlineWalls = 0;         // 1: automatic outline boundaries with walls
                                // clip every line (model/bounds/outline_clip.h)
  double precision = 0;         // *PRECISION: the walls' runs grow by the reach
                                // of twice this depth; the z fillet's tolerance
  double zfillet = 0;           // *ZFILLET: dips narrower than this radius are
                                // bridged (0: no z fillet filter)
  int crossPass = 0;            // 1: a cross-optimisation pass (lines are
                                // trimmed to their steep part)
  double stepover = 0;          // *HORIZUSTEL
  double shortRun = 0;          // slope mode: cutting runs shorter than this
                                // become gaps
  // The boundaries the job read while the lines run over optimisation
  // boundaries (or null): each thread gets its own copy, and a line's drop
  // keeps to the copy's intervals of that line.
  const BoundaryRec* savedBoundaries = nullptr;
};

// Wall-clock seconds of the phases of one level (for the benchmark).
struct ProfLevelTimes {
  double lines = 0;    // the parallel loop over the lines
  double collect = 0;  // the collection of the stored lines in line order
};

// Computes every line of the level into out (appended in ascending line
// order).  The team has omp_get_max_threads() threads and the line store one
// slot per thread of that team.  *failedLine gets the index of the first line
// with the smallest result (-1 when all lines are done).  Returns the smallest
// line result: kLineDone, kLineCancelled (a break was seen: out is left
// empty, no path of the level is to be emitted, and no line is shown after
// the break), kLineFailed (a holder collision cut a line: the lines that were
// made are in out) or kLineError (a line could not be computed: a drop
// failed, memory ran out or a line could not be stored).
// kLineOutputLost when a spill file could not be written or read back
// (message kMsgOutputNotWritten names it; out may be partly filled).
// -1 when the line store cannot be made or collected (out unchanged or
// partly filled; the caller fails the run).
int profParallelLevel(const ProfLevelInput& in, PlineList* out, int* failedLine,
                      ProfLevelTimes* times = nullptr);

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

// Computes and emits every path of a pass with constant infeed: loads the
// model file of job (the run's working record, already scaled and
// validated; the driver works on its own copy) into model, whose tool the
// caller has set, loads the stock file (*STOCK_3DF) when one is named,
// reads the boundaries (or takes the model box), and for every outer
// boundary builds the standard X or Y lines and runs every infeed level
// through profParallelLevel and the path output.  With a stock model the
// air moves of every level become gaps; with a stock height the level's
// paths are first emitted raised by k x *VERTZUSTEL for k = n .. 1, n =
// trunc(*STOCK_HEIGHT / (*VERTZUSTEL + kStockHeightSlack)).  The contact
// switches of a level (slope limits with *SLOPE_MODE, clip pass, contact
// boundaries, bound walls of automatic boundaries with walls) are on only
// for its parallel loop, and off again on every way out.
// Results: kDriverDone; kDriverCancelled only when the stop word was set (a
// stop asked for by the host, or a drop that saw it); kDriverLineFailed when
// a holder collision cut a line (messages 6007 and 6012, the level is
// emitted up to the cut), a line could not be computed (kMsgLineFailed,
// nothing of the level is emitted) or the level's output failed (807);
// kDriverNoMemory,
// kDriverNoBoundary (304), kDriverNoGuide (5000 for the engraving strategy,
// 310 for a guide curve that cannot be made, 362 when its lines cannot all
// be made), kDriverDiskFull (325, or
// kMsgOutputNotWritten for a spill file that lost lines, or at once when
// the run's POF file cannot take its lines: 339, 352),
// kDriverNoCandidates (305), kDriverModelFailed (332 with the key, the file
// and the reason: the model file or the named stock file cannot be read; a
// job never machines without the stock it names), kDriverRefused (343,
// 344: a stepover of zero or below, or an outer boundary that asks for more
// lines, levels or samples than a job may; every boundary is counted once
// the boundaries are read, before the first line is made; 344 and 353 for
// macros from a file beyond the limits of profCheckMacroSizes, checked
// once the model is read).  Every exit frees what the run made
// (profDriverCleanup).
// Cycle thread.
int profParallelDriver(const JobRecord& job, LinkParams* params, ModelRec* model);

// Frees the run state of the driver: the model's surfaces and candidate
// list, the boundary list, the level's path list, the holder data, the
// offset model, the contact boundary set and the stock model; every pointer
// is cleared.  Safe to call twice.
void profDriverCleanup(ModelRec* model);

// ---- Shared with the sequential driver ----------------------------------------------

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

// The filters of a dropped line before its reduction: the outline walls'
// cut and clip-surface marks, the z fillet (profLineZFillet), steep run ends, the points where the
// line rises to the top of the level, the trim of a cross-optimisation pass, the edge mode's gaps,
// the bridged short gaps and the gap filters of slope mode (boundary: the line's boundary with its
// intervals, or null).  ctx is the context the line was dropped with.  0, or -1 when memory runs
// out.
int profLineFilters(const ProfLevelInput& in, ContactContext* ctx, ModelRec* model, Pline* path,
                    const BoundaryRec* boundary, double maxLinkDistance);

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
