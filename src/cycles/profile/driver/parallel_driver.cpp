#include "cycles/profile/driver/parallel_driver.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/files/input_files.h"
#include "base/files/run_dir.h"
#include "base/job_scale.h"
#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "boundaries/bnd_active.h"
#include "boundaries/bnd_intervals.h"
#include "boundaries/generated/curve_boundary.h"
#include "boundaries/generated/curve_fit.h"
#include "boundaries/generated/guide_boundary.h"
#include "boundaries/records/bnd_file.h"
#include "cycles/profile/driver/height_grid.h"
#include "cycles/profile/driver/run_pass.h"
#include "cycles/profile/driver/run_safety.h"
#include "cycles/profile/filters/zfillet_filter.h"
#include "cycles/profile/guides/contact_profiles.h"
#include "cycles/profile/guides/flow_curve.h"
#include "cycles/profile/guides/guide_curves.h"
#include "cycles/profile/guides/guide_steppers.h"
#include "cycles/profile/job/job_checks.h"
#include "cycles/profile/job/profile_job_record.h"
#include "cycles/profile/output/level_output.h"
#include "cycles/profile/paths/plist_store.h"
#include "cycles/profile/pocket_strategy/pocket_strategy.h"
#include "geometry/pline/filters/pline_reduce.h"
#include "geometry/pline/filters/pline_thin.h"
#include "links/checks/holder_check.h"
#include "links/fitted/steep_run_ends.h"
#include "model/bounds/optimisation_bounds.h"
#include "model/bounds/outline_clip.h"
#include "model/bounds/slope_bounds.h"
#include "model/collision/holder_clearance.h"
#include "model/collision/holder_meshes.h"
#include "model/collision/stock_model.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "model/drop/curve/path_gaps.h"
#include "model/drop/point/contact_drop.h"
#include "model/io/model_load.h"
#include "model/mesh/diagonal_extents.h"
#include "model/mesh/model_grid.h"
#include "model/mesh/offset_model.h"
#include "output/pof/pof_writer.h"

int profLineFilters(const ProfLevelInput& in, ContactContext* ctx, ModelRec* model, Pline* path,
                    const BoundaryRec* boundary, double maxLinkDistance) {
  if (in.outlineWalls != 0) {
    // The walls kept the drop inside the outline; the clip surfaces are
    // tested on this line's own context without them.
    ctx->boundWalls = 0;
    bndCutPathEndsAndBelowZ(path, model->floorZ);
    if (bndExtendPathRuns(path, model->tool, 2 * in.precision) < 0 ||
        bndMarkUnderGroupSurfaces(ctx, model, path) < 0) {
      return -1;
    }
  }
  profLineZFillet(path, in.zfillet, in.precision, in.edgeMode, in.infeedKind);
  // A reversed macro would start on a steep run end inside a wall.
  if (in.dropSteepEnds != 0 && model->tool != nullptr) {
    linkDropSteepRunEnds(path, model->tool->radius, model->minStep);
  }
  if (in.slopeMode == 0 && model->boxMax.z > model->topZ &&
      plineInsertTopPoints(path, model->topZ, model->minStep) < 0) {
    return -1;
  }
  if (in.crossPass != 0) bndTrimLineToSteepPart(path, 2 * in.stepover);
  if (in.edgeMode == 1 && in.infeedKind != 4) plineGapUnflagged(path);
  plineBridgeShortGaps(path, maxLinkDistance);
  if (in.slopeMode != 0) {
    if (in.clipSort == 0 && boundary != nullptr) {
      static_assert(sizeof(BndPair) == 2 * sizeof(double), "intervals are pairs of doubles");
      projWidenGapIntervals(path, in.stepover, reinterpret_cast<const double*>(boundary->intervals),
                            boundary->intervalCount);
    }
    projGapShortRuns(path, in.shortRun);
  }
  return 0;
}

namespace {

// Work that asks for every thread a region may have.
constexpr long long kLevelEveryThread = 1LL << 30;

struct StoreFree {
  void operator()(PlistStore* store) const { plistStoreFree(store); }
};

// Drops the tool along line i on a private model copy, filters the points
// and stores the line in this thread's slot; a stored line is also left in
// *stored for the display.  The result of the line.
int computeLine(const ProfLevelInput& in, int i, PlistStore* store, int slot,
                BoundaryRec* threadBoundaries, std::unique_ptr<Pline, PlineFree>* stored) {
  if (cycCheckBreak() != 0) {
    profStopWord().store(1);
    return kLineCancelled;
  }
  if (profStopWord().load() != 0) return kLineDone;

  std::unique_ptr<ModelRec, ModelCopyFree> model(modelCopy(in.model));
  std::unique_ptr<Pline, PlineFree> path(plineNewCapped(kLinePlineCapacity, 1));
  if (!model || !path) return kLineError;
  LinkParams params = *in.params;
  if (params.holderCheckMode == 2) params.holderCheckMode = 3;

  // The line's own boundary record: the shared boundary with this line's
  // crossings as its inside intervals.
  BoundaryRec boundary{};
  model->boundaryChain = nullptr;
  if (in.boundary != nullptr && in.boundary->segCount > 0) {
    boundary = *in.boundary;
    boundary.next = nullptr;
    boundary.intervalCount = in.lines->crossings[i].count;
    boundary.intervals = in.lines->crossings[i].points;
    model->boundaryChain = &boundary;
  }
  model->guideCurve = in.lines->curves[i];

  ContactContext ctx;
  contactContextLoad(&ctx);
  if (threadBoundaries != nullptr) {
    // The job's own boundaries on this thread's copy keep the drop inside
    // them while the line runs over an optimisation boundary.
    for (BoundaryRec* b = threadBoundaries; b != nullptr; b = b->next) {
      if (b->isOuter != 0 && bndSetCurveIntervals(b, in.lines->curves[i]) < 0) return kLineError;
    }
    ctx.slopeBoundaries = threadBoundaries;
  }
  std::vector<DropMoveDeviation> measured;
  // Without a precision the reduction takes no figures: none are made.
  const int drop = contactDropAlongCurveMeasured(&ctx, model.get(), path.get(),
                                                 in.precision > 0.0 ? &measured : nullptr);
  if (profLineFilters(in, &ctx, model.get(), path.get(),
                      model->boundaryChain != nullptr ? &boundary : nullptr,
                      params.maxLinkDistance) < 0) {
    return kLineError;
  }
  // The reduction keeps every move within the precision that the drop's
  // chord test measured (the points the filters added have no figures).
  PlineMoveBudget budget;
  dropMoveBudget(measured, path.get(), in.precision, &budget);

  int result = kLineDone;
  if (drop == -3) profStopWord().store(1);  // the level reads as cancelled
  if (drop < 0) result = kLineError;

  bool reduced = false;
  if (params.climbMode < kPlineClimbUpward) {
    plineReduceWithin(path.get(), params.stepMax, params.stepMin, &budget);
    reduced = true;
    if (i % 2 == 1 && in.runDirection == kRunDirectionZigzag && in.infeedKind != 4 &&
        (in.clipSort == 0 || in.direction > 2)) {
      plineReverse(path.get());
      std::reverse(budget.moves.begin(), budget.moves.end());
    }
  } else {
    // The climb moves the points off the heights the drop measured.
    plineApplyClimbMode(path.get(), params.climbMode);
    budget.moves.clear();
    plineReduce(path.get(), params.stepMax, params.stepMin);
    reduced = true;
  }
  if (params.holderCheck == 1 || params.holderCheck == 2) {
    const int holder = params.holderCheck == 1
                           ? holderCheckPath(model.get(), &params, path.get(),
                                             params.holderCheckMode, in.holderWiden)
                           : holderCheckPathShank(model.get(), &params, path.get(),
                                                  params.holderCheckMode, in.holderWiden);
    plineReduceWithin(path.get(), params.stepMax, params.stepMin, &budget);
    if (holder == -2) result = kLineFailed;
  }
  if (in.thinRuns != 0) {
    if (reduced) plineCompact(path.get());
    plineThinRuns(path.get(), params.stepMin, params.stepMax);
  }
  model.reset();
  if (path->count < kLineReduceLimit) {
    if (!reduced) plineReduce(path.get(), params.stepMax, params.stepMin);
    plineCompact(path.get());
  }
  // A line that cannot be stored would be missing from the output: the
  // level fails instead.
  if (plistStoreAdd(store, slot, path.get(), i) < 0) return kLineError;
  // Shown as it is stored: without its dropped points.
  plineCompact(path.get());
  *stored = std::move(path);
  return result;
}

// The display of the finished lines in line order while the loop runs.  A
// line that is done hands its path over; whichever thread finds the next
// line of the sequence ready shows it and every ready line after it, one
// thread at a time.  The host sees the same sequence for any team, and no
// thread waits for another to show its line.
class OrderedDisplay {
 public:
  explicit OrderedDisplay(int count)
      : paths_(static_cast<size_t>(count), nullptr),
        ready_(std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(count))) {}
  ~OrderedDisplay() {
    for (Pline* p : paths_) plineFree(p);
  }
  OrderedDisplay(const OrderedDisplay&) = delete;
  OrderedDisplay& operator=(const OrderedDisplay&) = delete;

  // Takes line i's path (null: nothing to show) and shows what is ready.
  void offer(int i, Pline* path) {
    paths_[static_cast<size_t>(i)] = path;
    ready_[static_cast<size_t>(i)].store(true);
    drain();
  }

  // Shows the ready lines from the next one on.  The flag and the ready
  // marks are sequentially consistent: a thread that marks its line and
  // then finds the flag taken can rely on the holder seeing the mark after
  // it lets the flag go.
  void drain() {
    for (;;) {
      if (busy_.exchange(true)) return;
      size_t next = next_;
      while (next < paths_.size() && ready_[next].load()) {
        Pline*& path = paths_[next];
        // A cancelled level shows nothing more.
        if (path != nullptr && profStopWord().load() == 0) plineDisplayRuns(path);
        plineFree(path);
        path = nullptr;
        ++next;
      }
      next_ = next;
      busy_.store(false);
      if (next >= paths_.size() || !ready_[next].load()) return;
    }
  }

 private:
  std::vector<Pline*> paths_;
  std::unique_ptr<std::atomic<bool>[]> ready_;
  size_t next_ = 0;  // guarded by busy_
  std::atomic<bool> busy_{false};
};

// One line: drop the tool along line i on a private model copy, filter the
// points, store the line in this thread's slot and hand it to the display.
// The result of the line.
int profParallelLineBody(const ProfLevelInput& in, int i, PlistStore* store, int slot,
                         BoundaryRec* threadBoundaries, OrderedDisplay& display) {
  std::unique_ptr<Pline, PlineFree> stored;
  const int result = computeLine(in, i, store, slot, threadBoundaries, &stored);
  display.offer(i, stored.release());
  return result;
}

}  // namespace

namespace {

// Whether a spill file of the store failed; then message
// kMsgOutputNotWritten names it with the system's reason.  Cycle thread.
bool profReportLostSpill(const PlistStore* store) {
  const char* file = "";
  const int err = plistStoreFileError(store, &file);
  if (err == 0) return false;
  char value[kMsgMaxText];
  msgNumbered(9, kMsgOutputNotWritten, "* Error: output file %s could not be written",
              msgOutputNotWrittenText(value, sizeof value, file, err));
  return true;
}

}  // namespace

int profParallelLevel(const ProfLevelInput& in, PlineList* out, int* failedLine,
                      ProfLevelTimes* times) {
  const double start = omp_get_wtime();
  *failedLine = -1;
  const int count = in.lines != nullptr ? in.lines->count : 0;
  // Slots by the team that will run (not by the processors), so that every
  // thread number has its slot whatever OMP_NUM_THREADS says; a line is the
  // least work a thread gets.
  //
  // A level of fewer lines than threads (the pocket strategy's one chain of
  // rings, say) takes every thread: each line's thread shares the samples
  // of its drop as tasks, which the threads without a line take, so that a
  // long line does not keep the level on one thread.
  const int everyThread = parallelTeam(kLevelEveryThread, 1);
  const bool shareLines = count > 0 && count < everyThread;
  const int slots = shareLines ? everyThread : parallelTeam(count, 1);
  std::unique_ptr<PlistStore, StoreFree> store(plistStoreNew(slots, in.tmpDir, in.cacheCount));
  if (!store) return -1;
  std::vector<int> results(static_cast<size_t>(count), kLineDone);
  // The saved boundaries, one copy per thread of the team.
  BndThreadLists threadLists{0, nullptr};
  struct ThreadListsFree {
    BndThreadLists* lists;
    ~ThreadListsFree() { bndThreadListsFree(lists); }
  } threadListsFree{&threadLists};
  if (in.savedBoundaries != nullptr &&
      bndThreadListsCopy(&threadLists, in.savedBoundaries, slots) == nullptr) {
    return -1;
  }

  // The work of a line (its drop, its holder check) runs on the line's
  // thread, or as its tasks: no nested teams.  A team of one opens no
  // region: inside one, however inactive, a drop would open a nested team of
  // fresh threads for each of its passes.  The lines go out in monotonic
  // order: the line store merges its slots by line index.
  //
  // A line's messages are held with it and sent in line order once the
  // loop is done, from this thread: the host gets the same messages in the
  // same order for any team, and never from a thread of the loop.
  PlistStore* shared = store.get();
  OrderedDisplay display(count);
  std::vector<std::vector<MsgHeld>> messages(static_cast<size_t>(count));
  auto line = [&](int i) {
    const int slot = slots > 1 ? omp_get_thread_num() : 0;
    BoundaryRec* own = threadLists.heads != nullptr ? threadLists.heads[slot] : nullptr;
    MsgHold hold;
    if (!shareLines || slots == 1) {
      results[static_cast<size_t>(i)] = profParallelLineBody(in, i, shared, slot, own, display);
    } else {
      const ParallelTaskShare tasks;
      results[static_cast<size_t>(i)] = profParallelLineBody(in, i, shared, slot, own, display);
    }
    messages[static_cast<size_t>(i)] = hold.take();
  };
  if (slots > 1) {
#pragma omp parallel for schedule(monotonic : dynamic, 1) num_threads(slots)
    for (int i = 0; i < count; ++i) line(i);
  } else {
    for (int i = 0; i < count; ++i) line(i);
  }
  for (const std::vector<MsgHeld>& held : messages) msgSendHeld(held);
  const double loopEnd = omp_get_wtime();
  if (times != nullptr) times->lines = loopEnd - start;

  int smallest = kLineDone;
  for (int i = 0; i < count; ++i) {
    if (results[static_cast<size_t>(i)] < smallest) {
      smallest = results[static_cast<size_t>(i)];
      *failedLine = i;
    }
  }
  // A cancelled level leaves no half level behind.
  if (profStopWord().load() != 0) return kLineCancelled;
  if (profReportLostSpill(shared)) return kLineOutputLost;
  const int collected = plistStoreCollect(shared, out);
  if (times != nullptr) times->collect = omp_get_wtime() - loopEnd;
  if (profReportLostSpill(shared)) return kLineOutputLost;
  return collected < 0 ? -1 : smallest;
}

namespace {

// Slope mode: cutting runs shorter than this many model tolerances (at
// most the tool's diameter) become gaps.
constexpr double kShortRunTolerances = 10;

// Frees the run state when the driver returns, whichever way it does.
struct CleanupOnExit {
  ModelRec* model;
  ~CleanupOnExit() { profDriverCleanup(model); }
};

struct LineSetOnExit {
  LineSet* set;
  ~LineSetOnExit() { lineSetFree(set); }
};

// The contact switches of a level's drops: on from construction until off()
// or the end of the scope, so that no way out of a level (a cancel, a
// failure) leaves them on for the output or the next run.
class LevelContactSwitches {
 public:
  explicit LevelContactSwitches(const JobRecord& job) : job_(job) {
    profLevelContactSwitches(job_, 1);
  }
  ~LevelContactSwitches() { off(); }
  LevelContactSwitches(const LevelContactSwitches&) = delete;
  LevelContactSwitches& operator=(const LevelContactSwitches&) = delete;

  void off() {
    if (!on_) return;
    on_ = false;
    profLevelContactSwitches(job_, 0);
  }

 private:
  const JobRecord& job_;
  bool on_ = true;
};

// The profile strategy steps its profiles from *PROFIL_MIN to *PROFIL_MAX
// (by default from 10 m on one side to 1 m on the other): only the offsets
// that can reach the boundary or the model are made, and a note tells how
// many of those asked for.
void narrowProfileRange(const JobRecord& job, const ModelRec& model, const BoundaryRec& boundary,
                        CurveRec* chain) {
  long long asked = 0;
  const long long made = guideProfileRangeToBox(
      chain, job.horizustel, std::min(boundary.xMin, model.boxMin.x),
      std::min(boundary.yMin, model.boxMin.y), std::max(boundary.xMax, model.boxMax.x),
      std::max(boundary.yMax, model.boxMax.y), &asked);
  if (made >= asked) return;
  char text[160];
  std::snprintf(text, sizeof text, "%lld of %lld from *PROFIL_MIN %g to *PROFIL_MAX %g", made,
                asked, job.profilMin / jobLengthScale(), job.profilMax / jobLengthScale());
  msgNumbered(9, kMsgProfileOffsetsMade, "* Profile offsets made: %s", text);
}

// The levels of one boundary along its guide curve (taken over; null: none
// could be made).  kDriverDone, or the driver's result.
int runBoundary(LinkParams* params, ModelRec* model, BoundaryRec* boundary, JobRecord& job,
                CurveRec* guideTaken) {
  const CurveRecPtr guide(guideTaken);
  const ProfDriverShared shared = profDriverShared();
  PlineList*& paths = *shared.paths;
  params->safetyDistance = job.sichdist;
  // Without cross optimisation or slope boundaries the contact mode's
  // boundary becomes the active one.
  if (job.boundMode == 1 && (job.slopeMode == 0 || job.clipSort != 0) && crossPassActive == 0 &&
      model->boundaryFlag != 0) {
    bndSetActive(boundary);
  }
  const ProfLevelHeights heights = profLevelHeights(job, *model);

  if (job.bearbeitricht == kStrategyEngraving) {
    msgNumbered(9, 5000, "* Gravur Modus nicht mehr unterstuetzt", nullptr);
    return kDriverNoGuide;
  }
  if (guide == nullptr) {
    msgNumbered(9, 310, "* Fehler: 1 Kein Speicher fuer Profile", profGuideFilesText(job).c_str());
    return kDriverNoGuide;
  }
  if (paths == nullptr) paths = plineListNew();
  if (paths == nullptr) {
    msgNumbered(9, 804, "* Error: No memory for pline list", nullptr);
    return kDriverNoMemory;
  }
  if (job.stockHeight != 0.0) job.clipSort = 2;

  const int n = profLevelPlan(job, params, model, heights);

  // Spill files go to the run's own directory.
  const char* spillDir = job.pathCashCt > 0 ? runDirPath() : "";
  if (spillDir == nullptr) return kDriverDiskFull;  // message kMsgRunDirNotMade is out

  if (job.bearbeitricht == kStrategyProfiles)
    narrowProfileRange(job, *model, *boundary, guide.get());
  LineSet lines{};
  LineSetOnExit linesGuard{&lines};
  const int built = lineSetInit(&lines, 1000) < 0
                        ? -1
                        : lineSetBuild(&lines, job.horizustel, guide.get(), boundary, 0);
  if (built == kLineSetStopped) {
    profStopWord().store(1);
    return kDriverCancelled;
  }
  if (built == kLineSetFailed) {
    // A level short of its lines would end done with part of the region
    // never machined.
    char text[200];
    std::snprintf(text, sizeof text, "%s: offset %g (of %g to %g)", profGuideFilesText(job).c_str(),
                  lineSetFailedOffset() / jobLengthScale(), guide->firstStep / jobLengthScale(),
                  guide->lastStep / jobLengthScale());
    msgNumbered(9, kMsgGuideLinesFailed, "* Error: the lines of the guide curve: %s", text);
    return kDriverNoGuide;
  }
  if (built < 0) {
    msgNumbered(9, 804, "* Error: No memory for pline list", nullptr);
    return kDriverNoMemory;
  }

  for (int level = 1; level <= n && profStopWord().load() == 0; ++level) {
    profLevelStart(job, params, model, heights, n, level);

    LevelContactSwitches switches(job);
    ProfLevelInput in{&lines,        model,
                      params,        boundary,
                      job.lauf,      job.zustellArt,
                      job.clipSort,  job.bearbeitricht,
                      spillDir,      job.pathCashCt,
                      job.slopeMode, job.bearbeitrand,
                      job.plred,     job.holdcheckClearDiameter};
    in.outlineWalls = job.boundStrategy == 1 && job.usePbound == 2 ? 1 : 0;
    in.precision = job.precision;
    in.zfillet = job.zfillet;
    in.crossPass = crossPassActive;
    in.stepover = job.horizustel;
    in.shortRun = std::min(2 * model->tool->radius, kShortRunTolerances * model->minStep);
    in.savedBoundaries = shared.saved;
    in.dropSteepEnds = job.allowMacroReverse;
    int failedLine = -1;
    const int smallest = profParallelLevel(in, paths, &failedLine);
    // Lines that never came back from their spill file: no part of the
    // level goes out (message kMsgOutputNotWritten was sent).
    if (smallest == kLineOutputLost) return kDriverDiskFull;
    // A path list that cannot be collected or marked against the stock
    // would lose paths or cut air.
    if (smallest == -1 || (smallest != kLineCancelled && stockTrimPaths(paths, shared.stock) < 0)) {
      msgNumbered(9, 807, "* Error: No memory for pline list", nullptr);
      return kDriverNoMemory;
    }
    if (smallest == kLineCancelled) break;  // nothing of this level is emitted
    if (smallest == kLineError) {
      // Nothing of a level with a line missing is emitted; the run fails
      // and says which line.
      const std::string value = "level " + std::to_string(level) + ", line " +
                                std::to_string(failedLine + 1) + " of " +
                                std::to_string(lines.count);
      msgNumbered(9, kMsgLineFailed, "* Error: the line %s could not be computed", value.c_str());
      profFinishPass(params, model);
      return kDriverLineFailed;
    }
    pathListAfterFailure(paths, params->holderCheckMode, smallest, failedLine);
    plineListReverse(paths);
    if (smallest == kLineFailed) {
      msgNumbered(9, 6007, "* Tool holder Collision", nullptr);
      msgNumbered(9, 6012, "* Stop calculation", nullptr);
    }
    switches.off();
    int out = 1;
    if (job.stockHeight != 0.0) out = profStockHeightPasses(model, paths, params, job);
    if (out >= 0) out = profOutputPathList(paths, params, model, job);
    profTellOutputFailure(out);
    if (out == -3) return kDriverDiskFull;
    if (out < 0 || smallest < 0) {
      // A failed line or output fails the run: only a stop asked for by the
      // host reads as cancelled.
      profFinishPass(params, model);
      return kDriverLineFailed;
    }
    plineListFree(paths);
    paths = plineListNew();
    if (paths == nullptr) {
      msgNumbered(9, 807, "* Error: No memory for pline list", nullptr);
      return kDriverNoMemory;
    }
  }
  return kDriverDone;
}

}  // namespace

int profParallelDriver(const JobRecord& runJob, LinkParams* params, ModelRec* model) {
  // The run's own copy: what the driver derives (the surface from the
  // model's top, the bottom from the model, the sort mode of stock heights)
  // must not become the next run's setting.
  const std::unique_ptr<JobRecord> jobCopy = std::make_unique<JobRecord>(runJob);
  JobRecord& job = *jobCopy;
  CleanupOnExit cleanup{model};
  if (const int set = profDriverSetUp(job, params, model, true); set != kDriverDone) {
    return set == kDriverNothingToMachine ? kDriverDone : set;
  }

  const int result = profRunOuterBoundaries([&](BoundaryRec* b, CurveRec* guide, bool*) {
    return runBoundary(params, model, b, job, guide);
  });
  if (result != kDriverDone) return result;
  return profEndRun(params, model);
}
