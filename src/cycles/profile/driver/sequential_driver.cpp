#include "cycles/profile/driver/sequential_driver.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/job_scale.h"
#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "boundaries/bnd_active.h"
#include "boundaries/bnd_intervals.h"
#include "boundaries/generated/curve_fit.h"
#include "cycles/profile/driver/lines_ahead.h"
#include "cycles/profile/driver/parallel_driver.h"
#include "cycles/profile/driver/run_pass.h"
#include "cycles/profile/guides/scallop_stepover.h"
#include "cycles/profile/infeeds/flow_paths.h"
#include "cycles/profile/infeeds/scallop_infeed.h"
#include "cycles/profile/infeeds/surface_constant.h"
#include "cycles/profile/infeeds/tool_list.h"
#include "cycles/profile/job/job_checks.h"
#include "cycles/profile/output/level_output.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "geometry/pline/filters/pline_thin.h"
#include "links/checks/holder_check.h"
#include "links/output/link_output.h"
#include "links/trim/trim_link_output.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"

namespace {

// Positions and steps within this are equal; a rest of the range below
// kLineLastStepMin gets no shortened last step.
constexpr double kPosTol = kLineStepTol;
// The scallop infeed's first stepover: this share of the flat-ground one.
constexpr double kScallopFirstShare = 0.2;
// Capacity of a line's path beyond its curve length in tolerances.
constexpr int kPathExtraPoints = 10;
// The tool list: entries made at first, and the length limit per unit of
// *TWIN_MAX.
constexpr int kToolListCapacity = 100;
constexpr double kToolLengthPerMax = 1000;
// The drop's result when the scallop check stops a line.
constexpr int kDropScallopStop = 0;
// A strategy 8 line is never closer to the last one than this.
constexpr double kProfilesLastStepMin = 0.01;
// The drop's result of a cancelled line.
constexpr int kDropCancelled = -3;
// Reduction of the tool's centre path over the 3D guide curve.
constexpr double kFenceReduceLength = 1;
constexpr double kFenceReduceTolerance = 0.05;
// Run direction code of zigzag.
constexpr int kRunZigzag = 2;
// The surface height of infeed kind 4: above any part, so that the level
// starts at the top of the model.
constexpr double kSurfaceConstantTop = 10000;
// A *CONNECT_FACTOR below this connects no paths of infeed kind 4.
constexpr double kConnectFactorMin = 0.00001;
// The work of a run for its task team: every thread the run may have (the
// lines are not known before they are stepped to, and each holds samples
// for many tasks).
constexpr long long kSeqTaskTeamWork = 1LL << 30;

// The benchmark's record of the drops along the lines, or null.
SeqDropTimes* gDropTimes = nullptr;

// What the driver holds beyond the shared run state, freed on every exit.
struct SeqState {
  ModelRec* model = nullptr;
  std::unique_ptr<CurveFence> fence;
  // Infeed kind 4 drops its paths whole; they are cut to the boundary after
  // they were placed when the job keeps to one.
  bool clipSurfaceConstant = false;
  ToolList* tools = nullptr;
  ~SeqState() {
    toolListFree(tools);
    profDriverCleanup(model);
  }
};

bool sequentialDriverNamed(const char* text) { return text[0] != '\0' && text[0] != ' '; }

// Infeed kind 4 whose paths are connected by start ramps.
bool rampsConnect(const JobRecord& job) {
  return job.zustellArt == 4 && std::fabs(job.connectFactor) >= kConnectFactorMin;
}

// The tools of the model (its own and every group's) thinner by delta while
// it lives; they are put back as they were on every exit.
class ThinnerTools {
 public:
  ThinnerTools(ModelRec* model, double delta) : model_(model) {
    if (delta == 0.0) return;
    saved_.push_back(*model->tool);
    for (const SurfaceGroup* g = model->groups; g != nullptr; g = g->next)
      saved_.push_back(g->tool);
    modelGrowTool(model, -delta);
  }
  ~ThinnerTools() {
    if (saved_.empty()) return;
    std::size_t k = 0;
    *model_->tool = saved_[k++];
    for (SurfaceGroup* g = model_->groups; g != nullptr; g = g->next) g->tool = saved_[k++];
  }
  ThinnerTools(const ThinnerTools&) = delete;
  ThinnerTools& operator=(const ThinnerTools&) = delete;

 private:
  ModelRec* model_;
  std::vector<ToolShape> saved_;
};

// The tool list of *TWIN_TABLE (null without one, after a table error, or
// for a table of blanks only).  *failed tells a table error: the job would
// run without the tool changes it asks for.
ToolList* makeToolList(const JobRecord& job, bool* failed) {
  *failed = false;
  if (job.twinTable[0] == '\0') return nullptr;
  const double limit = kToolLengthPerMax * job.twinMax * (job.twinMode != 0 ? job.xvorschub : 1.0);
  ToolList* list = toolListNew(kToolListCapacity, limit);
  if (list == nullptr) {
    toolListReportError(kToolListNoMemory, job.twinTable);
    *failed = true;
    return nullptr;
  }
  const int parsed = toolListParse(job.twinTable);
  if (parsed != kToolListOk) {
    toolListReportError(parsed, job.twinTable);
    *failed = true;
    return nullptr;
  }
  // A table without a tool changes nothing.
  if (list->tools.empty()) {
    toolListFree(list);
    return nullptr;
  }
  return list;
}

// The boundary intervals of the curve at its current position, and those
// of the saved boundaries that keep the drops inside them.  -1 when an
// interval list cannot be made.
int setCurveIntervals(BoundaryRec* boundary, BoundaryRec* saved, const CurveRec* curve) {
  if (boundary != nullptr && bndSetCurveIntervals(boundary, curve) < 0) return -1;
  for (BoundaryRec* b = saved; b != nullptr; b = b->next) {
    if (b->isOuter != 0 && bndSetCurveIntervals(b, curve) < 0) return -1;
  }
  return 0;
}

// Lines made ahead per thread of the team: enough that a thread that
// finishes a line finds the next one waiting.
constexpr int kLinesAheadPerThread = 2;
// Starts of the lines ahead on one curve: after the first line, and again
// after lines whose inputs changed.
constexpr int kLinesAheadStarts = 3;

// The stepover after a line at p with stepover s: a strategy 8 line never
// steps past the last offset when the rest is above *ZUST_MIN.
double profilesStep(const JobRecord& job, double p, double last, double s) {
  if (job.bearbeitricht != kStrategyProfiles) return s;
  const double rest = std::fabs(last - p);
  return rest < s - kPosTol && rest > job.zustMin ? std::max(rest, kProfilesLastStepMin) : s;
}

// Moves st on from the line at st->p by the stepover given.  The last line
// lies at the end of the range, unless the rest is too small for a line of
// its own (below *ZUST_MIN with the scallop infeed) or clip surfaces decide
// where the lines end.
void stepToNextLine(const JobRecord& job, double last, double d, double stepover, LineSteps* st) {
  st->s = stepover;
  st->step = stepover;
  const double rest = std::fabs(last - st->p);
  if (!st->shortened && d * (st->p + d * st->step) > d * last && rest > kLineLastStepMin &&
      !sequentialDriverNamed(job.clip3df) && (job.zustellArt != 2 || rest >= job.zustMin)) {
    st->step = rest;
    st->shortened = true;
  }
  st->p += d * st->step;
}

// Whether lines may be dropped ahead of their turn: the drops share the
// samples of a task team, and no drop reads the saved boundaries' intervals
// of the driver's current line.
bool dropsGoAhead(const JobRecord& job) {
  return parallelInTaskTeam() && crossPassActive == 0 && !(job.clipSort == 0 && job.slopeMode != 0);
}
// Whether the lines of a curve may be dropped ahead of their turn as tasks:
// their places do not depend on the lines before them (infeed kinds 0 and
// 3).
bool linesGoAhead(const JobRecord& job) {
  return (job.zustellArt == 0 || job.zustellArt == 3) && dropsGoAhead(job);
}

// Whether a scallop line's output runs beside the drop of the next line: a
// scallop line's place follows from the slope its drop recorded, so the
// next line is known before the line goes out, and it is dropped ahead on
// copies (lines_ahead.h) while the output runs as one task of the team.
bool outputGoesBeside(const JobRecord& job) { return job.zustellArt == 2 && dropsGoAhead(job); }
// A curve's scallop lines stop going ahead after this many lines whose
// inputs the output before them changed.
constexpr int kBesideMisses = 3;
// After a line whose output the driver waited for longer than its drop of
// the next line took (the output's thread was held off its core: on an idle
// machine the output is the shorter), this many lines go out on the
// driver's thread as they would without the team, so that a busy machine
// does not leave the driver waiting line after line.
constexpr int kBesideRestLines = 16;

// The model's slope mode for a line at the stepover s: the scallop infeed
// records the slope of its lines, and stops a line whose scallop with the
// one before is too high while the stepover is above *ZUST_MIN (unless
// probes ahead set it, *SCAL_MODE).
int32_t lineSlopeMode(const JobRecord& job, double s) {
  return job.zustellArt != 2 ? 0 : job.scalMode != 0 ? 1 : job.zustMin + kPosTol < s ? 2 : 1;
}

// The steps of the lines ahead along the 3D guide curve (infeed kind 3): the
// fence with the crossing of the line the stepped curve stands at, and what
// the step along the fence adds to the position of the next line.
struct FenceSteps {
  CurveFence fence;
  double shift = 0.0;
};

// Turns the stepover of st, from the line where the curve at stands, into
// the step along the fence that the driver takes in that line's turn
// (curveFenceStep).  The position stays where the driver's loop test finds
// it until the next line is stepped to; the rest of the move waits in the
// shift.  False when the step cannot be worked out.
bool stepAlongFence(const CurveRec* at, double minStep, double d, FenceSteps* fs, LineSteps* st) {
  double size = st->step;
  if (curveFenceStepSize(at, fs->fence, st->step, minStep, &size) < 0) return false;
  fs->shift = d * (size - st->step);
  st->step = size;
  return true;
}

// The run: the job copy, the links, the model and what a line needs.
struct SeqRun {
  JobRecord& job;
  LinkParams* params;
  ModelRec* model;
  SeqState& state;
  double stepover;  // the path stepover of a curve's first line
};

// Emits one finished line or puts it into the path list.  The output's
// result (1 when something went out, 0 when the line held nothing), -1
// when the list cannot take it.  The list is emitted from its front, last
// path first: paths joined by start ramps go into it reversed, so that each
// still ends where the next one (the path before it) begins.
int sequentialDriverEmitLine(SeqRun& run, Pline* path) {
  PlineList* list = *profDriverShared().paths;
  if (list == nullptr) return pathOutputPath(path, run.params, run.model);
  if (rampsConnect(run.job)) {
    plineReverse(path);
    plineArcLengthParams(path);
  }
  return plineListPrependReduced(list, path) < 0 ? -1 : 1;
}

// The holder check (messages 6007 and 6012 on a collision), the reduction
// (unless reduce is false; within the budget of the drop's moves when there
// is one) and the thinning of *PLRED of a finished path.  The holder check's
// result.
int checkAndReduce(SeqRun& run, Pline* path, bool reduce, const PlineMoveBudget* budget) {
  const JobRecord& job = run.job;
  LinkParams* params = run.params;
  ModelRec* model = run.model;
  int holder = 0;
  if (params->holderCheck == 1 || params->holderCheck == 2) {
    holder = params->holderCheck == 1
                 ? holderCheckPath(model, params, path, params->holderCheckMode,
                                   job.holdcheckClearDiameter)
                 : holderCheckPathShank(model, params, path, params->holderCheckMode,
                                        job.holdcheckClearDiameter);
  }
  if (reduce) plineReduceWithin(path, params->stepMax, params->stepMin, budget);
  if (holder == -2) {
    msgNumbered(9, 6007, "* Tool holder Collision", nullptr);
    msgNumbered(9, 6012, "* Stop calculation", nullptr);
  }
  if (job.plred != 0) {
    plineCompact(path);
    plineThinRuns(path, params->stepMin, params->stepMax);
  }
  return holder;
}

// Emits a checked path.  kDriverDone with *emitted 1 when something went
// out, else the driver's result: a failed output or a holder collision ends
// the pass (what was made goes out) and the run.
int outputChecked(SeqRun& run, Pline* path, int holder, int* emitted) {
  const int out = sequentialDriverEmitLine(run, path);
  profTellOutputFailure(out);
  if (out == -3) return kDriverDiskFull;
  if (out < 0 || holder < 0) {
    PlineList* list = *profDriverShared().paths;
    if (out >= 0 && list != nullptr) profOutputPathList(list, run.params, run.model, run.job);
    profFinishPass(run.params, run.model);
    return kDriverLineFailed;
  }
  *emitted = out > 0 ? 1 : 0;
  return kDriverDone;
}

// Emits the piece a ramp of infeed kind 4 left pending, if any, and empties
// it.  kDriverDone, or the driver's result.
int emitPendingPiece(SeqRun& run) {
  Pline* piece = surfaceConstantPendingPiece();
  if (piece == nullptr) return kDriverDone;
  const int holder = checkAndReduce(run, piece, true, nullptr);
  int emitted = 0;
  const int result = outputChecked(run, piece, holder, &emitted);
  piece->count = 0;
  return result;
}

// Adds the line's cutting length to the tool list and, once the tool has
// done its length, asks for the next one before the next path.
void countToolLife(SeqRun& run, double cutLength) {
  ToolList* tools = run.state.tools;
  if (tools == nullptr || toolListAddLength(tools, cutLength / jobLengthScale()) != 0) return;
  const int tool = toolListNextTool(tools);
  msgNumberedInt(9, kMsgToolChange, "* Tool change to %d required", tool);
  if (run.job.macroAvoidance == 1) {
    linkTrimSetPendingTool(tool);
  } else {
    linkRunOutput().pendingTool = tool;
  }
}

// The top of the drops of infeed kind 4, whose one level reaches a tool
// diameter above the model.
double surfaceConstantTop(const ModelRec& model) {
  return 2.0 * model.tool->radius + model.boxMax.z;
}

// The boundary the paths of infeed kind 4 are cut to: the run's boundary
// when the job names one, else none (the paths are made whole).
BoundaryRec* surfaceConstantCut(const SeqRun& run, BoundaryRec* boundary) {
  return run.state.clipSurfaceConstant && boundary != nullptr && boundary->segCount > 0 ? boundary
                                                                                        : nullptr;
}

// Infeed kind 4: the path moves to the stepover from the one before it
// (surface_constant.h); a ramp's pending piece goes out first, and zigzag
// reverses the path for its output only.  1 to go on with the path, 0 when
// it is not emitted, else the driver's result.
int surfaceConstantLine(SeqRun& run, Pline* path, bool reverse) {
  const JobRecord& job = run.job;
  ModelRec* model = run.model;
  Pline* piece = nullptr;
  const int blended = surfaceConstantPath(
      model, model->guideCurve, path, job.horizustel, 2.0 * job.connectFactor * model->tool->radius,
      job.skipFirstPath, surfaceConstantCut(run, model->boundaryChain), &piece);
  if (blended == -2) {
    profStopWord().store(1);
    return kDriverCancelled;
  }
  if (blended < 0) {
    msgNumbered(9, kMsgSurfaceConstantNoMemory, "* Error: No memory for constant profile", nullptr);
    return kDriverNoMemory;
  }
  if (piece != nullptr) {
    const int emitted = emitPendingPiece(run);
    if (emitted != kDriverDone) return emitted;
  }
  if (blended == 1 && reverse && job.lauf == kRunZigzag) plineReverse(path);
  return blended;
}

// The filters, reduction, holder check and output of a dropped line.
// kDriverDone, or the driver's result (the messages are out).
int finishLine(SeqRun& run, Pline* path, ContactContext* ctx, BoundaryRec* lineBoundary,
               bool reverse, const std::vector<DropMoveDeviation>& measured, int* emitted) {
  JobRecord& job = run.job;
  LinkParams* params = run.params;
  ModelRec* model = run.model;
  ProfLevelInput in{};
  in.model = model;
  in.params = params;
  in.infeedKind = job.zustellArt;
  in.clipSort = job.clipSort;
  in.slopeMode = job.slopeMode;
  in.edgeMode = job.bearbeitrand;
  in.outlineWalls = job.boundStrategy == 1 && job.usePbound == 2 ? 1 : 0;
  in.precision = job.precision;
  in.zfillet = job.zfillet;
  in.crossPass = crossPassActive;
  in.stepover = job.horizustel;
  in.shortRun = std::min(2 * model->tool->radius, 10 * model->minStep);
  in.dropSteepEnds = job.allowMacroReverse;
  if (profLineFilters(in, ctx, model, path, lineBoundary, params->maxLinkDistance) < 0) {
    msgNumbered(9, 804, "* Error: No memory for pline list", nullptr);
    return kDriverNoMemory;
  }
  if (cycCheckBreak() != 0) {
    profStopWord().store(1);
    return kDriverCancelled;
  }
  // The reduction keeps every move within the precision that the drop's
  // chord test measured (the points the filters added have no figures).
  PlineMoveBudget budget;
  dropMoveBudget(measured, path, job.precision, &budget);
  // Whether the path is still as this reduction left it: reduced again by
  // the same rule, it would stay so.
  bool asReduced = false;
  if (params->climbMode < kPlineClimbUpward) {
    plineReduceWithin(path, params->stepMax, params->stepMin, &budget);
    asReduced = plineReduceMode() == kPlineReduceChord;
    if (reverse && job.lauf == kRunZigzag && job.zustellArt != 4 &&
        (job.clipSort == 0 || job.bearbeitricht > 2)) {
      plineReverse(path);
      std::reverse(budget.moves.begin(), budget.moves.end());
      asReduced = false;
    }
  } else {
    // The climb moves the points off the heights the drop measured.
    plineApplyClimbMode(path, params->climbMode);
    budget.moves.clear();
  }
  if (job.zustellArt == 4) {
    const int blended = surfaceConstantLine(run, path, reverse);
    if (blended != 1) return blended == 0 ? kDriverDone : blended;
  }
  // A path of infeed kind 4 was blended after its reduction above: it is
  // reduced again when *XREDUCE_5AX asks for it (or after a holder check).
  // After a holder check the path is reduced as it stands.
  const bool holderCheck = params->holderCheck == 1 || params->holderCheck == 2;
  const bool reduce =
      job.zustellArt != 4 ? !asReduced || holderCheck : job.xreduce5ax != 0 || holderCheck;
  const int holder = checkAndReduce(run, path, reduce, job.zustellArt != 4 ? &budget : nullptr);
  const ModelRec* stock = profDriverShared().stock;
  if (stock != nullptr && stockTrimPath(path, stock) < 0) {
    msgNumbered(9, 807, "* Error: No memory for pline list", nullptr);
    return kDriverNoMemory;
  }
  const double cutLength = plineCutLength(path);
  const int result = outputChecked(run, path, holder, emitted);
  if (result == kDriverDone && *emitted != 0) countToolLife(run, cutLength);
  return result;
}

// A line's output run beside the drop of the next line: whichever thread
// claims it first runs it.
struct OutputBeside {
  OutputBeside(SeqRun* r, const LineDropped* l, BoundaryRec* b, bool rev)
      : run(r), line(l), boundary(b), reverse(rev) {}
  SeqRun* run;
  const LineDropped* line;
  BoundaryRec* boundary;
  bool reverse;
  int result = kDriverDone;
  int emitted = 0;
  std::vector<MsgHeld> messages;  // held by the task for the loop
  std::exception_ptr failure;     // thrown in the task
  std::atomic<int> claimed{0};

  // Whether the calling thread is the first to claim the output.
  bool claim() {
    int free = 0;
    return claimed.compare_exchange_strong(free, 1);
  }
  // The output itself, on the thread that claimed it.
  int finish() {
    return finishLine(*run, line->path, line->ctx, boundary, reverse, *line->measured, &emitted);
  }
};

// The output as a task: it runs as a step of the driver's loop (it writes
// the settings, the output's state and the file as the loop would) and
// holds its messages for the loop, which sends them in their place.
void outputBesideTask(void* item) {
  auto* out = static_cast<OutputBeside*>(item);
  if (!out->claim()) return;
  const ParallelStepBeside step;
  MsgHold hold;
  try {
    out->result = out->finish();
  } catch (...) {
    out->failure = std::current_exception();
  }
  out->messages = hold.take();
}

// finishLine for line while the line made ahead next drops on this thread,
// its samples shared with the team: the output goes out as a task, and when
// no thread has begun it by the end of the drop this thread runs it itself.
// The output's messages come before those of the drop, which the driver
// sends when it takes the line.  *heldOff tells whether this thread waited
// for the output longer than the drop took.  The output's result.
int finishLineBeside(SeqRun& run, const LineDropped& line, BoundaryRec* boundary, bool reverse,
                     LinesAhead* ahead, int* emitted, bool* heldOff) {
  OutputBeside out(&run, &line, boundary, reverse);
  {
    ParallelTasksAhead tasks;
    tasks.add(outputBesideTask, &out);
  }
  const auto start = std::chrono::steady_clock::now();
  ahead->dropHere();
  const auto dropped = std::chrono::steady_clock::now();
  if (out.claim()) out.result = out.finish();
    // The task reads its record until it ends, also when it found the output
    // claimed.
#pragma omp taskwait
  *heldOff = std::chrono::steady_clock::now() - dropped > dropped - start;
  msgSendHeld(out.messages);
  if (out.failure) std::rethrow_exception(out.failure);
  *emitted = out.emitted;
  return out.result;
}

// The next stepover after a line that kept its scallop: from the slope
// factor the drop recorded, or from probes ahead with *SCAL_MODE 2.
double scallopNextStep(SeqRun& run) {
  const JobRecord& job = run.job;
  double step = job.zustMin;
  if (job.scalMode == 2) {
    if (scallopProbedStep(run.model, job.scalCount, job.scalHeight, job.zustMin, &step) < 0) {
      msgNumbered(9, kMsgScallopProbeFailed, "* Fehler: Scallop Height Zustellung nicht moeglich",
                  nullptr);
      step = job.zustMin;
    }
    return step;
  }
  scallopStepFromSlope(job.scalHeight, job.zustMin, run.model->slopeLimit, run.model->tool->radius,
                       &step);
  return step;
}

// The lines of one guide curve of a level, stepped from its first offset
// to its last.  kDriverDone, or the driver's result.
int runCurve(SeqRun& run, CurveRec* curve, BoundaryRec* boundary, Pline* path) {
  JobRecord& job = run.job;
  ModelRec* model = run.model;
  BoundaryRec* saved = profDriverShared().saved;
  const double first = curve->firstStep;
  const double d = curve->lastStep < first ? -1.0 : 1.0;
  const double last = seqLastOffset(job.zustellArt, curve->lastStep, d, jobLengthScale());
  if (setCurveIntervals(boundary, saved, curve) < 0) {
    msgNumbered(9, 804, "* Error: No memory for pline list", nullptr);
    return kDriverNoMemory;
  }
  model->boundaryChain = boundary != nullptr && boundary->segCount > 0 ? boundary : nullptr;
  model->guideCurve = curve;
  // The first line of a curve has no line before it whose slope it keeps.
  model->slopeLimit = 0;
  if (job.zustellArt == 4) {
    model->topZ = surfaceConstantTop(*model);
    surfaceConstantNewCurve();
  }
  double s = run.stepover;
  double step = s;
  double p = first;
  bool zigzag = false;
  bool shortened = false;
  // The lines dropped ahead of their turn, given up on every way out.
  std::unique_ptr<LinesAhead> ahead;
  int aheadStarts = 0;
  const bool beside = outputGoesBeside(job);
  int besideMisses = 0;
  int besideRest = 0;
  // Infeed kind 4: the gap between the last path and the boundary.
  double outsideGap = std::numeric_limits<double>::infinity();
  while (d * p <= d * last + kPosTol && profStopWord().load() == 0) {
    if (std::fabs(p - first) >= kPosTol) {
      if (job.zustellArt == 3) {
        double taken = step;
        if (curveFenceStep(curve, run.state.fence.get(), step, job.zustMin, &taken) < 0) break;
        p += d * (taken - step);
      } else if (curveStepOver(curve, step) < 0) {
        if (cycCheckBreak() != 0) {
          // The offset was abandoned by the stop.
          profStopWord().store(1);
          return kDriverCancelled;
        }
        // The last path's ramp left its start pending: it goes out now.
        if (job.bearbeitricht == kSeqStrategyEquidistant && rampsConnect(job)) {
          const int pending = emitPendingPiece(run);
          if (pending != kDriverDone) return pending;
        }
        break;
      }
      if (setCurveIntervals(boundary, saved, curve) < 0) {
        msgNumbered(9, 804, "* Error: No memory for pline list", nullptr);
        return kDriverNoMemory;
      }
    }
    model->slopeMode = lineSlopeMode(job, s);
    path->count = 0;
    int drop;
    ContactContext ctx;
    std::vector<DropMoveDeviation> measured;
    LineDropped line{0, path, &ctx, &measured, 0.0};
    {
      // The first path of a 3D guide profile is dropped with a tool thinner
      // by the model tolerance.
      const bool thinner =
          job.zustellArt == 4 && job.profil3d != 0 && surfaceConstantHasPrevious() == 0;
      const ThinnerTools tools(model, thinner ? model->minStep : 0.0);
      profLevelContactSwitches(job, 1);
      // Cleared first: a line made ahead compares it byte for byte.
      std::memset(static_cast<void*>(&ctx), 0, sizeof ctx);
      contactContextLoad(&ctx);
      if (ahead == nullptr || !ahead->take(curve, model->boundaryChain, ctx, &line)) {
        const auto start = std::chrono::steady_clock::now();
        // Without a precision the reduction takes no figures: none are made.
        line.result = contactDropAlongCurveMeasured(&ctx, model, path,
                                                    job.precision > 0.0 ? &measured : nullptr);
        line.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      drop = line.result;
      if (gDropTimes != nullptr) {
        gDropTimes->seconds += line.seconds;
        ++gDropTimes->lines;
      }
      profLevelContactSwitches(job, 0);
    }
    if (drop == kDropCancelled) {
      profStopWord().store(1);
      break;
    }
    if (drop < 0) {
      msgNumbered(9, kMsgTooManyPoints, "* Fehler: Zu viele APT-Punkte im Profil", nullptr);
      return kDriverDiskFull;
    }
    if (drop == kDropScallopStop && model->slopeMode == 2) {
      // The scallop between this line and the last is too high: the line
      // moves back to half the stepover from the last one.
      const double halved = std::max(s / 2, job.zustMin);
      step = halved - s;
      s = halved;
      p += d * step;
      // The curve stepped ahead stands at the line given up.
      if (beside) ahead.reset();
      continue;
    }
    LineSteps next{p, s, step, shortened};
    stepToNextLine(job, last, d,
                   job.zustellArt == 2 ? scallopNextStep(run) : profilesStep(job, p, last, s),
                   &next);
    int emitted = 0;
    int finished = kDriverDone;
    bool resting = false;
    if (beside) {
      if (ahead != nullptr && ahead->givenUp()) {
        ahead.reset();
        ++besideMisses;
      }
      if (besideRest > 0) {
        // None goes ahead while the driver rests; the line taken ahead is
        // given up once it went out.
        --besideRest;
        resting = true;
      } else if (d * next.p <= d * last + kPosTol && besideMisses < kBesideMisses) {
        // The next line is made on copies of the model as its drop will find
        // it (with its own slope mode) and of the settings as they stand.
        // What the output changes of them the driver finds in the line's
        // turn, and then drops the line again itself.
        const int32_t mode = model->slopeMode;
        model->slopeMode = lineSlopeMode(job, next.s);
        if (ahead != nullptr) {
          ahead->goOn(next);
        } else {
          LinesAhead::Advance one = [d](const CurveRec*, LineSteps* st) {
            st->p = d * std::numeric_limits<double>::infinity();
          };
          ahead = LinesAhead::begin(job, model, curve, model->boundaryChain, first, last, d, next,
                                    one, 1);
        }
        if (ahead != nullptr) ahead->makeHere();
        model->slopeMode = mode;
      }
    }
    if (beside && !resting && ahead != nullptr && !ahead->givenUp()) {
      bool heldOff = false;
      finished = finishLineBeside(run, line, model->boundaryChain, zigzag, ahead.get(), &emitted,
                                  &heldOff);
      if (heldOff) besideRest = kBesideRestLines;
    } else {
      // The lines ahead go out before this line's output, which they then
      // overlap: each reads what the output of the line before it left.
      if (ahead != nullptr) ahead->topUp();
      finished = finishLine(run, line.path, line.ctx, model->boundaryChain, zigzag, *line.measured,
                            &emitted);
    }
    if (finished != kDriverDone) return finished;
    if (job.zustellArt == 4) {
      // The paths step on until one has left the boundary: wholly outside
      // it and farther from it than the one before.
      double gap = 0;
      if (surfaceConstantGapToBoundary(boundary, &gap) < 0) {
        msgNumbered(9, kMsgSurfaceConstantNoMemory, "* Error: No memory for constant profile",
                    nullptr);
        return kDriverNoMemory;
      }
      if (gap > outsideGap + kPosTol) {
        if (job.bearbeitricht == kSeqStrategyEquidistant && rampsConnect(job)) {
          const int pending = emitPendingPiece(run);
          if (pending != kDriverDone) return pending;
        }
        break;
      }
      outsideGap = gap;
    }
    if (resting) ahead.reset();
    if (emitted != 0 && job.lauf == kRunZigzag) zigzag = !zigzag;
    if ((ahead == nullptr || ahead->givenUp()) && aheadStarts < kLinesAheadStarts &&
        linesGoAhead(job)) {
      // From the line after the first one of the curve on: the first one's
      // drop made the lasting settings that every drop of the curve reads,
      // and its output the link settings.  The first link changes those (a
      // link ends without vertex samples): lines made ahead before it are
      // given up, and the lines go ahead again from the next one.
      ++aheadStarts;
      ahead.reset();
      LinesAhead::Advance advance = [&job, last, d](const CurveRec*, LineSteps* st) {
        stepToNextLine(job, last, d, profilesStep(job, st->p, last, st->s), st);
      };
      LineSteps from = next;
      bool go = true;
      if (job.zustellArt == 3) {
        // The copy of the curve moves by the steps along a copy of the
        // fence; a step that cannot be worked out ends the lines ahead.
        auto fs = std::make_shared<FenceSteps>();
        fs->fence = *run.state.fence;
        go = stepAlongFence(curve, job.zustMin, d, fs.get(), &from);
        advance = [&job, last, d, fs](const CurveRec* stepped, LineSteps* st) {
          st->p += fs->shift;
          stepToNextLine(job, last, d, profilesStep(job, st->p, last, st->s), st);
          if (curveFenceCross(stepped, &fs->fence) < 0 ||
              !stepAlongFence(stepped, job.zustMin, d, fs.get(), st)) {
            st->p = d * std::numeric_limits<double>::infinity();
          }
        };
      }
      if (go) {
        ahead = LinesAhead::begin(job, model, curve, model->boundaryChain, first, last, d, from,
                                  advance, kLinesAheadPerThread * omp_get_num_threads());
      }
      if (ahead != nullptr) ahead->topUp();
    }
    p = next.p;
    s = next.s;
    step = next.step;
    shortened = next.shortened;
  }
  return kDriverDone;
}

// The levels of one boundary along its guide curve (taken over).
int sequentialDriverRunBoundary(SeqRun& run, BoundaryRec* boundary, CurveRec* guideTaken) {
  const CurveRecPtr guide(guideTaken);
  JobRecord& job = run.job;
  LinkParams* params = run.params;
  ModelRec* model = run.model;
  // The model never keeps the curve or boundary of a boundary that is done.
  struct ModelCurveOnExit {
    ModelRec* model;
    ~ModelCurveOnExit() {
      model->guideCurve = nullptr;
      model->boundaryChain = nullptr;
    }
  } modelCurve{model};
  params->safetyDistance = job.sichdist;
  if (job.boundMode == 1 && (job.slopeMode == 0 || job.clipSort != 0) && crossPassActive == 0 &&
      model->boundaryFlag != 0) {
    bndSetActive(boundary);
  }
  if (job.zustellArt == 4) job.oberfl = kSurfaceConstantTop;
  const ProfLevelHeights heights = profLevelHeights(job, *model);
  if (job.zustellArt == 3) {
    run.state.fence.reset(curveFenceRead(job.bahnCrv));
    if (!run.state.fence) {
      msgNumbered(9, kMsgFenceUnreadable, "* Fehler: 3D Leitkurve %s nicht angegeben", job.bahnCrv);
      return kDriverNoGuide;
    }
    if (fenceOffsetFromProfile(run.state.fence.get(), model, job.bahnCrv) < 0) {
      // A curve of fewer than two points has no segment to offset.
      const std::size_t points = run.state.fence->points.size();
      std::string text = std::string("*BAHN_CRV ") + job.bahnCrv;
      if (points < 2) text += ": " + std::to_string(points) + " point(s), at least 2 needed";
      msgNumbered(9, kMsgFenceOffsetFailed, "* Fehler: Kein Memory fuer 3D Leitkurven Offset",
                  text.c_str());
      return kDriverNoGuide;
    }
  }
  if (job.bearbeitricht == kStrategyEngraving) {
    msgNumbered(9, 5000, "* Gravur Modus nicht mehr unterstuetzt", nullptr);
    return kDriverNoGuide;
  }
  if (!guide) {
    msgNumbered(9, 310, "* Fehler: 1 Kein Speicher fuer Profile", profGuideFilesText(job).c_str());
    return kDriverNoGuide;
  }
  if (job.zustellArt == 4 && job.bearbeitricht == kSeqStrategyFlow) {
    // The flow paths along the guide curves make every path of the region.
    model->guideCurve = guide.get();
    model->floorZ = job.tief + model->tool->tipOffset;
    // No level starts here: the drops along the paths and their links take
    // the top of the other paths of this infeed kind, not an unset one that
    // makes every sample above it a gap.
    model->topZ = surfaceConstantTop(*model);
    const int flow = flowAlongPaths(job, params, model, surfaceConstantCut(run, boundary));
    return flow < 0 ? flow : kDriverDone;
  }
  double span = 0;
  for (const CurveRec* c = guide.get(); c != nullptr; c = c->next) {
    span = std::max(span, std::fabs(c->t1 - c->t0));
  }
  const double capacity = span / model->minStep + kPathExtraPoints;
  const PlinePtr path(capacity < 1e8 ? plineNew(static_cast<int>(capacity), 1) : nullptr);
  if (!path) {
    msgNumbered(9, kMsgNoPathMemory, "* Fehler: Kein Speicher fuer APT-Punkte", nullptr);
    msgNumberedInt(9, kMsgPathKilobytes, "* Es fehlen zusaetzliche %d Kbytes",
                   static_cast<int64_t>(capacity / 1024));
    return kDriverNoMemory;
  }
  if (job.stockHeight != 0.0) job.clipSort = 2;
  PlineList** list = profDriverShared().paths;
  // Inverted infeed of infeed kind 4, or of equidistant paths around the
  // boundary itself, collects the paths and emits them last first.
  const bool wantList = job.clipSort != 0 ||
                        (job.invZust != 0 && (job.zustellArt == 4 ||
                                              (job.bearbeitricht == kStrategyEquidistant &&
                                               curveMatchesBoundary(guide.get(), boundary) != 0)));
  if (wantList && *list == nullptr) {
    *list = plineListNew();
    if (*list == nullptr) {
      msgNumbered(9, 804, "* Error: No memory for pline list", nullptr);
      return kDriverNoMemory;
    }
  }

  int n = profLevelPlan(job, params, model, heights);
  if (job.zustellArt == 4) n = std::min(n, 1);
  for (int level = 1; level <= n && profStopWord().load() == 0; ++level) {
    profLevelStart(job, params, model, heights, n, level);
    bool restarted = true;
    for (CurveRec* c = guide.get(); c != nullptr; c = c->next) {
      if (curveStepRestart(c) < 0) restarted = false;
    }
    if (!restarted && cycCheckBreak() != 0) {
      profStopWord().store(1);
      return kDriverCancelled;
    }
    if (!restarted) {
      // A level without its guide curve would end the run short of its
      // paths: the run fails, as the parallel driver's does.
      msgNumbered(9, kMsgNoRestart, "* Fehler: Kein Profil Reset moeglich", nullptr);
      return kDriverNoGuide;
    }
    if (run.state.fence) run.state.fence->crossing = -1;
    for (CurveRec* c = guide.get(); c != nullptr; c = c->next) {
      const int result = runCurve(run, c, boundary, path.get());
      if (result != kDriverDone) return result;
      if (*list == nullptr) continue;
      int out = 1;
      if (job.stockHeight != 0.0) out = profStockHeightPasses(model, *list, params, job);
      if (out >= 0) out = profOutputPathList(*list, params, model, job);
      if (out < 0) {
        if (out == -3) msgNumbered(9, 325, "* Fehler: Kein Plattenplatz mehr verfuegbar", nullptr);
        return kDriverDiskFull;
      }
      plineListFree(*list);
      *list = plineListNew();
      if (*list == nullptr) {
        msgNumbered(9, 807, "* Error: No memory for pline list", nullptr);
        return kDriverNoMemory;
      }
    }
  }
  return kDriverDone;
}

}  // namespace

void seqDriverTimeDrops(SeqDropTimes* times) { gDropTimes = times; }

double seqLastOffset(int infeedKind, double last, double d, double scale) {
  return infeedKind == 4 ? d * kSurfaceConstantEnd * scale : last;
}

int fenceOffsetFromProfile(CurveFence* fence, const ModelRec* model, const char* name) {
  FenceFacets facets;
  if (curveFenceFacets(*fence, &facets) < 0) return -1;
  const CurveRecPtr profile(curveReadPrfFitted(name, nullptr, 0, 0, 0, 0));
  if (!profile) return -1;
  const std::unique_ptr<ModelRec, ModelCopyFree> copy(modelCopy(model));
  if (!copy) return -1;
  modelFreeGroups(copy.get());
  copy->kind = kModelKindFacets;
  copy->facets = facets.facets.data();
  copy->facetCount = static_cast<int32_t>(facets.facets.size());
  copy->triangles = nullptr;
  copy->minCorners = facets.minCorners.data();
  copy->maxCorners = facets.maxCorners.data();
  copy->grid = nullptr;
  copy->candidates = nullptr;
  copy->boundaryChain = nullptr;
  copy->slopeMode = 0;
  copy->guideCurve = profile.get();
  const double r = copy->tool->radius;
  copy->floorZ = facets.lowZ - 2 * r;
  copy->topZ = facets.highZ + 2 * r;
  copy->boxMin.z = facets.lowZ;
  copy->boxMax.z = facets.highZ;
  const PlinePtr path(plineNew(profile->count + kPathExtraPoints, 1));
  if (!path || contactDropAlongCurve(copy.get(), path.get()) < 0) return -1;
  plineReduce(path.get(), kFenceReduceLength, kFenceReduceTolerance);
  plineCompact(path.get());
  return curveFenceFromPline(fence, path.get());
}

int profSequentialDriver(const JobRecord& runJob, LinkParams* params, ModelRec* model) {
  assert(params != nullptr && model != nullptr && model->tool != nullptr);
  const std::unique_ptr<JobRecord> jobCopy = std::make_unique<JobRecord>(runJob);
  JobRecord& job = *jobCopy;
  SeqState state;
  state.model = model;
  profStopWord().store(0);
  if (job.zustellArt == 4) {
    if (job.bearbeitricht != kSeqStrategyEquidistant && job.bearbeitricht != kSeqStrategyFlow) {
      msgNumbered(9, kMsgSurfaceConstantStrategy,
                  "* Error: surface-constant step-over requires equidistant strategy", nullptr);
      return kDriverNoCandidates;
    }
  }
  // Connected rings emitted last first (inverted infeed) are each reversed
  // on output: they are made the other way round, so that they are cut in
  // the direction asked for.
  if (job.bearbeitricht == kSeqStrategyEquidistant && job.invZust != 0 && rampsConnect(job)) {
    job.invRicht = job.invRicht != 0 ? 0 : 1;
  }
  double stepover = job.horizustel;
  if (job.zustellArt == 2) {
    stepover = kScallopFirstShare * stepoverFromScallop(*model->tool, job.scalHeight, 0);
  }
  bool tableFailed = false;
  state.tools = makeToolList(job, &tableFailed);
  if (tableFailed) return kDriverRefused;
  // The paths of infeed kind 4 carry over from one line to the next; they
  // go with the run on every exit.
  struct SurfaceConstantOnExit {
    ~SurfaceConstantOnExit() { surfaceConstantEnd(); }
  } surfaceConstantPaths;
  if (job.zustellArt == 4 && surfaceConstantBegin() < 0) {
    msgNumbered(9, kMsgSurfaceConstantNoMemory, "* Error: No memory for constant profile", nullptr);
    return kDriverNoMemory;
  }
  const int set = profDriverSetUp(job, params, model, job.testBnd != 1);
  if (set != kDriverDone) return set == kDriverNothingToMachine ? kDriverDone : set;
  if (job.zustellArt == 4) {
    state.clipSurfaceConstant = model->boundaryFlag != 0;
    model->boundaryFlag = 0;
  }

  SeqRun run{job, params, model, state, stepover};
  // The lines follow one another on this thread; the work inside each line
  // (the samples of its drop, its holder check) goes to the other threads
  // of the team as tasks.
  int result = kDriverDone;
  parallelTaskTeam(kSeqTaskTeamWork, 1, [&]() {
    result = profRunOuterBoundaries([&](BoundaryRec* b, CurveRec* guide, bool* last) {
      *last = job.zustellArt == 4 && job.bearbeitricht == kSeqStrategyFlow;
      return sequentialDriverRunBoundary(run, b, guide);
    });
  });
  if (result != kDriverDone) return result;
  return profEndRun(params, model);
}
