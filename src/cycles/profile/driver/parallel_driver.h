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
#include "cycles/profile/driver/driver_setup.h"
#include "cycles/profile/job/profile_job_record.h"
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

// The filters of a dropped line before its reduction: the outline walls'
// cut and clip-surface marks, the z fillet (profLineZFillet), steep run ends, the points where the
// line rises to the top of the level, the trim of a cross-optimisation pass, the edge mode's gaps,
// the bridged short gaps and the gap filters of slope mode (boundary: the line's boundary with its
// intervals, or null).  ctx is the context the line was dropped with.  0, or -1 when memory runs
// out.
int profLineFilters(const ProfLevelInput& in, ContactContext* ctx, ModelRec* model, Pline* path,
                    const BoundaryRec* boundary, double maxLinkDistance);
