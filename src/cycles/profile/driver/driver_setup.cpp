#include "cycles/profile/driver/driver_setup.h"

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
#include "cycles/profile/paths/line_set.h"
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

std::atomic<int>& profStopWord() {
  static std::atomic<int> word{0};
  return word;
}

namespace {

// The start height must lie this much above the bottom for a second level.
constexpr double kLevelCountSlack = 0.001;
// Links of a level's output per thread of its task team: a link is dropped
// at a few hundred samples at most, so a thread needs several to pay.
constexpr long long kLinksPerOutputThread = 4;

}  // namespace

void pathListAfterFailure(PlineList* list, int holderCheckMode, int smallest, int failedIndex) {
  if (list == nullptr) return;
  if (holderCheckMode == 2) {
    bool marking = false;
    for (PlineListNode* node = list->first; node != nullptr; node = node->next) {
      Pline* path = node->pline;
      if (path == nullptr) continue;
      for (int i = 0; i < path->count; ++i) {
        const int code = pointStatusCode(path->status[i]);
        if (code == kPointSpecial) marking = true;
        if (marking && code != kPointGap) {
          path->status[i] = pointStatusWithCode(path->status[i], kPointSpecial);
        }
      }
    }
  } else if (holderCheckMode == 0 && smallest < 0) {
    int position = 0;
    for (PlineListNode* node = list->first; node != nullptr; node = node->next, ++position) {
      if (position > failedIndex && node->pline != nullptr) node->pline->count = 0;
    }
  }
}

int plineInsertTopPoints(Pline* path, double topZ, double tolerance) {
  if (path == nullptr) return 0;
  int inserted = 0;
  for (int i = 0; i + 1 < path->count; ++i) {
    const bool gapHere = pointStatusCode(path->status[i]) == kPointGap;
    const bool gapNext = pointStatusCode(path->status[i + 1]) == kPointGap;
    if (gapHere == gapNext) continue;
    const int gap = gapHere ? i : i + 1;
    const int kept = gapHere ? i + 1 : i;
    const Vec3d g = path->points[gap];
    const Vec3d k = path->points[kept];
    if (std::hypot(g.x - k.x, g.y - k.y) >= tolerance) continue;
    if (!(topZ > k.z && topZ < g.z)) continue;
    const Vec3d top{k.x, k.y, topZ};
    const double param = 0.5 * (path->params[i] + path->params[i + 1]);
    const Vec3d* axis = path->axes != nullptr ? &path->axes[kept] : nullptr;
    const int flag = path->flags != nullptr ? path->flags[kept] : 0;
    // Stored right after point i; the new point keeps the cut point's status.
    if (plineAppend(path, param, &top, path->status[kept], axis, flag) < 0) return -1;
    const int last = path->count - 1;
    std::rotate(path->points + i + 1, path->points + last, path->points + last + 1);
    std::rotate(path->params + i + 1, path->params + last, path->params + last + 1);
    std::rotate(path->status + i + 1, path->status + last, path->status + last + 1);
    if (path->axes != nullptr)
      std::rotate(path->axes + i + 1, path->axes + last, path->axes + last + 1);
    if (path->flags != nullptr)
      std::rotate(path->flags + i + 1, path->flags + last, path->flags + last + 1);
    ++inserted;
    ++i;  // the pair (top point, next) needs no test
  }
  return inserted;
}

double profLevelsAskedFor(double s, double bottom, double v, int stockHeight) {
  if (s <= bottom || stockHeight != 0 || !(v > 0.0)) return 1;
  const double steps = (s - bottom - kLevelCountSlack) / v;
  // NaN stays NaN: it is no count.
  return steps < 0 ? 1.0 : std::floor(steps) + 1;
}

int profLevelCount(double s, double bottom, double v, int stockHeight, int* warnedDepth) {
  *warnedDepth = s <= bottom ? 1 : 0;
  const double levels = profLevelsAskedFor(s, bottom, v, stockHeight);
  // A step too small to count the range down in an int gets the most
  // levels an int holds, never an undefined conversion.
  if (!(levels < INT_MAX)) return INT_MAX;
  return static_cast<int>(levels);
}

int stockTrimPath(Pline* path, const ModelRec* stock) {
  if (path == nullptr || path->count == 0) return 1;
  // Points one sample step apart at most: a stretch of air between two
  // cutting points is found, and a gap never spans a piece of stock.
  if (plineDensify(path, stock->maxStep) < 0) return -1;
  plineArcLengthParams(path);
  stockMarkAirPoints(path, stock, 1, 0);
  return 1;
}

int stockTrimPaths(PlineList* list, const ModelRec* stock) {
  if (list == nullptr || stock == nullptr) return 1;
  for (PlineListNode* node = list->first; node != nullptr; node = node->next) {
    if (stockTrimPath(node->pline, stock) < 0) return -1;
  }
  return 1;
}

int pathListRaisedCopy(const PlineList* list, double dz, PlineList* out, const ModelRec* stock) {
  if (list == nullptr) return 1;
  if (out == nullptr) return -1;
  for (const PlineListNode* node = list->first; node != nullptr; node = node->next) {
    const Pline* path = node->pline;
    if (path == nullptr) continue;
    Pline* copy = plineNew(path->count, path->axes != nullptr ? 1 : 0);
    if (copy == nullptr) return -1;
    if (plineCopy(copy, path) < 0) {
      plineFree(copy);
      return -1;
    }
    for (int i = 0; i < copy->count; ++i) copy->points[i].z += dz;
    if (stock != nullptr && stockTrimPath(copy, stock) < 0) {
      plineFree(copy);
      return -1;
    }
    if (plineListAppendOwned(out, copy) < 0) return -1;
  }
  return 1;
}

namespace {

// Run state of the driver, freed by profDriverCleanup on every exit.
struct DriverState {
  BoundaryRec* boundaries = nullptr;
  PlineList* paths = nullptr;
  HeightGrid* heightGrid = nullptr;
  LinkParams* params = nullptr;  // holds heightGrid while the run goes on
  OffsetModel* offsetModel = nullptr;
  BoundarySet* contactSet = nullptr;
  ModelRec* stock = nullptr;  // the stock model of *STOCK_3DF, or null
  // The boundaries read first, while the boundary list holds optimisation
  // (or slope) boundaries; null otherwise.
  BoundaryRec* saved = nullptr;
  // The guide curve of each outer boundary, in chain order (null where
  // none could be made); runBoundary takes each over.
  std::vector<CurveRec*> guides;
};

// The threshold of the optimisation boundaries in stepovers.
constexpr double kCrossThresholdSteps = 1.5;
// A stepover below this is too fine a cell for the slope boundaries: the
// cell becomes ten stepovers.
constexpr double kSlopeFineStepover = 0.2;
constexpr double kSlopeFineCellFactor = 10;

// *LIMIT_HEIGHT at or above this: no z limit on the model.
constexpr double kNoLimitHeight = 99990;

DriverState gDriver;

bool named(const char* text) { return text[0] != '\0' && text[0] != ' '; }

// Loads the job's model: with clip surfaces (or the surfaces of automatic
// boundaries) the clip loaders, with extra surfaces the merged loaders, else
// the part alone, each as one mesh or per surface.  The loader's result.
int loadJobModel(const JobRecord& job, ModelRec* model) {
  const bool clip = named(job.clip3df) || (job.boundStrategy == 1 && named(job.mill3df));
  if (!clip) {
    if (job.extraCount > 0) {
      return job.multiPoly != 0
                 ? modelLoadMultiMerged(model, job.approx, job.extra3df, job.toolTip, 0)
                 : modelLoadMerged(model, job.approx, job.extra3df);
    }
    return job.multiPoly != 0 ? modelLoadMultiFile(model, job.approx, job.toolTip, 0)
                              : modelLoadFile(model, job.approx);
  }
  if (job.multiPoly != 0) {
    return modelLoadMultiWithClip(model, job.approx, job.clip3df, "", job.toolTip, job.clipOffset);
  }
  if (job.usePbound == 2) {
    const int loaded = modelLoadWithClipAndWall(model, job.approx, job.clip3df, "", job.cbndName,
                                                job.toolTip, job.clipOffset, 2 * job.precision);
    contactSetWallSurfaces(1);
    return loaded;
  }
  return modelLoadWithClip(model, job.approx, job.clip3df, "", job.toolTip, job.clipOffset);
}

// The holder and head meshes (with *WCOLL) and the height grid whose
// presence tells the path checks to test them.  -1 when the meshes cannot
// be built, -2 when the grid cannot be made, -3 when it would be too large
// (message kMsgJobTooLarge).
int buildHolderData(JobRecord& job, LinkParams* params, ModelRec* model) {
  int built = 1;
  double cell = holderClearanceMargin();
  if (job.wcoll != 0) {
    built =
        !named(job.holder3df) && !named(job.head3df)
            ? holderBuildDefault(model, &params->holderClearance, cell, 0)
            : holderBuildFromFiles(model, &params->holderClearance, job.aufmassHori + job.aufmass,
                                   job.holder3df, job.head3df, job.holderKfy, job.headKfy,
                                   job.holderClearance, job.headClearance);
    job.wcoll = 0;
    cell = 0;
  }
  const double cells = heightGridCellCount(cell, model->boxMin, model->boxMax);
  if (!(cells < kHeightGridMaxCells)) {
    char text[kMsgMaxText];
    std::snprintf(text, sizeof text,
                  "holder check grid of cell %.6g over the model: %.3g cells (at most %.3g)",
                  cell / jobLengthScale(), cells, kHeightGridMaxCells);
    msgNumbered(9, kMsgJobTooLarge, "* Error: %s", text);
    return -3;
  }
  gDriver.heightGrid = heightGridNew(cell, model->boxMin, model->boxMax);
  if (gDriver.heightGrid == nullptr) return -2;
  gDriver.params = params;
  if (heightGridFill(gDriver.heightGrid, model) < 0) return -2;
  params->holderCollisionData = gDriver.heightGrid;
  return built < 0 ? -1 : 1;
}

struct ListFree {
  void operator()(PlineList* list) const { plineListFree(list); }
};

int finishPass(LinkParams* params, ModelRec* model) {
  const PathEmitters e = pathOutputEmitters();
  return e.finish != nullptr ? e.finish(params, model) : 0;
}

// The output of one level (sorted or in list order).
int outputLevel(PlineList* list, LinkParams* params, ModelRec* model, const JobRecord& job) {
  if (job.clipSort != 0) {
    return pathListOutputSorted(list, params, model, job.zustellArt, job.lauf, job.clipSort,
                                1.5 * job.horizustel);
  }
  return pathListOutputInOrder(list, params, model, job.zustellArt);
}

// The level's paths raised by k x *VERTZUSTEL for k = n down to 1, each set
// output as the level is, before the level itself: the material above the
// part is taken off in steps.  1, or the first negative output result (-1
// when memory runs out).  A *VERTZUSTEL of zero or below never gets here:
// the job's validation replaces it by a positive step.
int stockHeightPasses(ModelRec* model, const PlineList* list, LinkParams* params,
                      const JobRecord& job) {
  const double steps = job.stockHeight / (job.vertzustel + kStockHeightSlack);
  // Truncated as an int; a quotient beyond the int range cannot be counted.
  const int n = steps < static_cast<double>(INT_MAX) ? static_cast<int>(steps) : INT_MAX;
  for (int k = n; k >= 1; --k) {
    std::unique_ptr<PlineList, ListFree> raised(plineListNew());
    if (!raised || pathListRaisedCopy(list, k * job.vertzustel, raised.get(), gDriver.stock) < 0) {
      return -1;
    }
    const int out = outputLevel(raised.get(), params, model, job);
    if (out < 0) return out;
  }
  return 1;
}

// The length of the longest curve of the chain.
double longestCurve(const CurveRec* chain) {
  double longest = 0;
  for (const CurveRec* c = chain; c != nullptr; c = c->next) {
    if (c->count > 0) longest = std::max(longest, c->lengths[c->count - 1]);
  }
  return longest;
}

// The heights the levels of a boundary step between: the start height s
// (from the surface, or the model's top without a boundary), the bottom and
// the top of the first level.  An unset surface becomes the model's top.
using LevelHeights = ProfLevelHeights;

LevelHeights levelHeights(JobRecord& job, const ModelRec& model) {
  const ToolShape& tool = *model.tool;
  if (job.oberfl > 9999.99999) job.oberfl = tool.tipOffset + model.boxMax.z;
  double bottom = job.tief + tool.tipOffset;
  double top = job.oberfl + tool.tipOffset;
  if (job.toolTip == 1) {
    if (job.bottomOk == 0) bottom += job.aufmass;
    if (job.topOk == 0) top += job.aufmass;
  } else {
    bottom += tool.cornerRadius;
    top += tool.cornerRadius;
    if (job.bottomOk != 0) bottom -= job.aufmass;
    if (job.topOk != 0) top -= job.aufmass;
  }
  const double s = model.boundaryFlag != 0 ? top : std::min(top, model.boxMax.z + tool.radius);
  return {s, bottom, top};
}

// The guide curve of the job's strategy over the boundary.  contactOffset
// is the boundaries' contact offset (the overlap of regular lines; flow
// lines take none when the job names its boundary).  Null when it cannot
// be made (the constructor said why).  Owned by the caller.
CurveRec* newGuide(const JobRecord& job, const BoundaryRec* boundary, double contactOffset,
                   bool boundaryFlag) {
  const char* sync = job.syncOk != 0 ? job.nameSync : nullptr;
  switch (job.bearbeitricht) {
    case kStrategyEquidistant: {
      CurveRec* c =
          guideEquidistantNew(job.profil, boundary, job.horizustel, job.invRicht, job.invZust, 0);
      // Inverted infeed around the boundary itself still steps inward; the
      // paths go out last first.  Infeed kind 4 keeps the side it is given.
      if (c != nullptr && job.invZust != 0 && job.zustellArt != 4 &&
          curveMatchesBoundary(c, boundary) != 0) {
        c->side = 0;
      }
      return c;
    }
    case kStrategyPerpendicular:
      return guidePerpNew(job.profil, boundary, job.invRicht, job.invZust);
    case kStrategyRegular:
      return guideRegularNew(job.profil, job.profil2, sync, job.invRicht, job.invZust,
                             job.invProfil1, job.invProfil2, contactOffset);
    case kStrategyProfiles:
      return guideProfileChainNew(job.profil, job.invRicht, job.invZust, job.profilMin,
                                  job.profilMax);
    case kStrategyFlow:
      return guideFlowNew(job.profil, job.profil2, sync, job.invRicht, job.invZust, job.invProfil1,
                          job.invProfil2, boundaryFlag ? 0.0 : contactOffset);
    case kStrategyPocket:
      return pocketStrategyGuides(job);
    default:
      return curveNewStandardLine(job.bearbeitricht == 1 ? 'y' : 'x', boundary, job.invRicht,
                                  job.invZust);
  }
}

void freeGuides() {
  for (CurveRec* c : gDriver.guides) curveFree(c);
  gDriver.guides.clear();
}

// The regular strategy without a boundary file machines the region between
// its two guide curves: it replaces the boundary list, and the guide curve
// is kept for it.  So does the flow strategy in contact mode, whose guide
// curves become the contact profiles over that region.
// kDriverDone, or the driver's result.
int boundaryFromGuides(JobRecord& job, ModelRec* model, double contactOffset, double reduceOffset) {
  CurveRec* guide = newGuide(job, gDriver.boundaries, contactOffset, false);
  if (guide == nullptr) {
    msgNumbered(9, 310, "* Fehler: 1 Kein Speicher fuer Profile", profGuideFilesText(job).c_str());
    return kDriverNoGuide;
  }
  gDriver.guides.push_back(guide);
  const bool flow = job.bearbeitricht == kStrategyFlow;
  BoundaryRec* made = flow ? bndFromGuideCurves(guide, 0.0, 0.0)
                           : bndFromGuideCurves(guide, contactOffset, reduceOffset);
  if (made == nullptr) {
    msgNumbered(9, 309, "* Fehler: Boundary kann aus Leitkurven nicht generiert werden", nullptr);
    return kDriverNoBoundary;
  }
  bndFreeList(gDriver.boundaries);
  gDriver.boundaries = made;
  if (flow) {
    // The lines run between the contact profiles, which keep the tool's
    // contact inside the region: the region's contour no longer clips them.
    if (contactProfilesBuild(guide, made, model, job.tmpDir) < 0) {
      msgNumbered(9, 811, "* Error: cannot compute contact curves", nullptr);
      return kDriverNoBoundary;
    }
    made->segCount = 0;
    job.boundMode = 0;
  }
  model->boundaryFlag = 1;
  return kDriverDone;
}

// The guide curves of the outer boundaries, made once before the first
// line (a curve that cannot be made is reported when its boundary runs).
void makeGuides(const JobRecord& job, const ModelRec& model, double contactOffset) {
  if (!gDriver.guides.empty()) return;
  for (const BoundaryRec* b = gDriver.boundaries; b != nullptr; b = b->next) {
    if (b->isOuter == 0) continue;
    gDriver.guides.push_back(job.bearbeitricht == kStrategyEngraving
                                 ? nullptr
                                 : newGuide(job, b, contactOffset, model.boundaryFlag != 0));
  }
}

// Refuses a job whose stepover cannot step, or one of whose outer boundaries
// asks for more lines, levels or samples than a job may (job_checks.h),
// before the first line of the first boundary is made.  kDriverDone or
// kDriverRefused.  A boundary without a guide curve is left to runBoundary,
// which reports it.
int checkWhatTheJobAsksFor(JobRecord& job, const ModelRec& model) {
  if (profCheckStepover(job) < 0) return kDriverRefused;
  const LevelHeights h = levelHeights(job, model);
  for (const CurveRec* guide : gDriver.guides) {
    if (guide == nullptr) continue;
    const ProfJobCounts counts{
        lineSetCountLines(job.horizustel, guide),
        profLevelsAskedFor(h.s, h.bottom, job.vertzustel, job.stockHeight != 0.0),
        h.s,
        h.bottom,
        std::floor(longestCurve(guide) / model.maxStep) + 1,
        job.stockHeight != 0.0 ? std::floor(job.stockHeight / (job.vertzustel + kStockHeightSlack))
                               : 0.0};
    if (profCheckJobCounts(job, counts) < 0) return kDriverRefused;
  }
  return kDriverDone;
}

// Refuses a job of a strategy that offsets or steps a profile across its
// boundaries when the stepover asks for more lines than a job may across
// the box of an outer boundary, before any offset is made: the offsets of
// a stepover below the fitting tolerance would all lie on the profile, and
// the pocket strategy's rings would be computed before any count.
// kDriverDone or kDriverRefused.
int checkLinesBeforeTheOffsets(JobRecord& job) {
  const int strategy = job.bearbeitricht;
  if (strategy != kStrategyEquidistant && strategy != kStrategyRegular &&
      strategy != kStrategyProfiles && strategy != kStrategyFlow && strategy != kStrategyPocket) {
    return kDriverDone;
  }
  if (profCheckStepover(job) < 0) return kDriverRefused;
  for (const BoundaryRec* b = gDriver.boundaries; b != nullptr; b = b->next) {
    if (b->isOuter == 0) continue;
    const double across = std::max(b->xMax - b->xMin, b->yMax - b->yMin);
    const ProfJobCounts counts{std::floor(across / job.horizustel) + 2, 0, 0, 0, 0, 0};
    if (profCheckJobCounts(job, counts) < 0) return kDriverRefused;
  }
  return kDriverDone;
}

// The boundary list of a cross-optimisation pass: the optimisation
// boundaries of the list read, made with the scan direction of the first
// pass (the lines of this pass cross it).  The list read is kept as the
// saved boundaries when the model's boundary flag is set.  kDriverDone with
// an empty boundary list when no boundary needs a second pass, or
// kDriverCancelled when a stop was asked for while they were made.
int useOptimisationBoundaries(const JobRecord& job, ModelRec* model) {
  const int direction = job.bearbeitricht == 2 ? 2 : job.bearbeitricht == 1 ? 1 : 0;
  contactSetContactBoundaries(nullptr);
  int cancelled = 0;
  // Spill and boundary files go to the run's own directory.
  const char* dir = runDirPath();
  if (dir == nullptr) return kDriverDiskFull;
  BoundaryRec* made = bndMakeOptimizationBoundaries(
      model, gDriver.boundaries, job.horizustel, direction, kCrossThresholdSteps * job.horizustel,
      job.crossMode, dir, &cancelled);
  contactSetContactBoundaries(gDriver.contactSet);
  if (cancelled != 0) {
    profStopWord().store(1);
    return kDriverCancelled;
  }
  if (model->boundaryFlag != 0) {
    gDriver.saved = gDriver.boundaries;
  } else {
    bndFreeList(gDriver.boundaries);
  }
  gDriver.boundaries = made;
  if (made != nullptr) contactSetSlopeLimits(0, 90, 0);
  return kDriverDone;
}

// The boundary list of slope mode: the slope boundaries of the list,
// traced in pieces across the lines (the model's boundary flag is set
// from here on).  The list they were made from is kept as the saved
// boundaries when the model's boundary flag was set and none are saved yet
// (a cross-optimisation pass keeps the boundaries it read).
// kDriverNoCandidates (message 803) when none can be made,
// kDriverCancelled when a stop was asked for.
int useSlopeBoundaries(const JobRecord& job, ModelRec* model) {
  const int mode = job.bearbeitricht == 1   ? kMarksPiecesAlongColumns
                   : job.bearbeitricht == 2 ? kMarksPiecesAlongRows
                                            : kMarksWhole;
  const double cell =
      job.horizustel < kSlopeFineStepover ? kSlopeFineCellFactor * job.horizustel : job.horizustel;
  const char* dir = runDirPath();
  if (dir == nullptr) return kDriverDiskFull;
  int cancelled = 0;
  BoundaryRec* made = bndMakeSlopeBoundaries(model, gDriver.boundaries, cell, mode, job.slopeAngle,
                                             job.slopeFlatAngle, dir, &cancelled);
  if (cancelled != 0) {
    profStopWord().store(1);
    return kDriverCancelled;
  }
  if (made == nullptr) {
    msgNumbered(9, 803, "* Error creating slope boundaries", nullptr);
    return kDriverNoCandidates;
  }
  if (model->boundaryFlag != 0 && gDriver.saved == nullptr) {
    gDriver.saved = gDriver.boundaries;
  } else {
    bndFreeList(gDriver.boundaries);
  }
  model->boundaryFlag = 1;
  gDriver.boundaries = made;
  return kDriverDone;
}

}  // namespace

void profLevelContactSwitches(const JobRecord& job, int on) {
  const bool boundWalls = job.boundStrategy == 1 && job.usePbound == 2;
  const bool slopeBoundaries = crossPassActive != 0 || (job.clipSort == 0 && job.slopeMode != 0);
  if (job.slopeMode != 0) contactSetSlopeLimits(on, job.slopeAngle, job.slopeFlatAngle);
  if (slopeBoundaries) contactSetSlopeBoundaries(on, gDriver.saved);
  contactSetClipPass(on);
  contactSetContactBoundaries(on != 0 ? gDriver.contactSet : nullptr);
  if (boundWalls) contactSetBoundWalls(on);
}

ProfDriverShared profDriverShared() {
  return {gDriver.boundaries, gDriver.saved, &gDriver.guides, &gDriver.paths, gDriver.stock};
}

ProfLevelHeights profLevelHeights(JobRecord& job, const ModelRec& model) {
  return levelHeights(job, model);
}

int profOutputPathList(PlineList* list, LinkParams* params, ModelRec* model, const JobRecord& job) {
  // The links between the paths go out one after another (each starts where
  // the last move ended), but the tool is dropped along each of them: the
  // samples of those drops go to a task team of at most a thread per
  // kLinksPerOutputThread links, as the sequential driver's line drops do.
  long long links = 0;
  for (const PlineListNode* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
    ++links;
  int out = 1;
  parallelTaskTeam(links, kLinksPerOutputThread,
                   [&]() { out = outputLevel(list, params, model, job); });
  return out;
}

void profTellOutputFailure(int out) {
  if (out == -3) {
    msgNumbered(9, 325, "* Fehler: Kein Plattenplatz mehr verfuegbar", nullptr);
  } else if (out < 0 && cycCheckBreak() == 0) {
    msgNumbered(9, 807, "* Error: No memory for pline list", nullptr);
  }
}

int profStockHeightPasses(ModelRec* model, const PlineList* list, LinkParams* params,
                          const JobRecord& job) {
  return stockHeightPasses(model, list, params, job);
}

int profFinishPass(LinkParams* params, ModelRec* model) { return finishPass(params, model); }

int profLevelPlan(const JobRecord& job, LinkParams* params, ModelRec* model,
                  const ProfLevelHeights& heights) {
  profWarnRetractPlaneBelowPart(*model, params->safetyPlane);
  int warnedDepth = 0;
  const int n = profLevelCount(heights.s, heights.bottom, job.vertzustel, job.stockHeight != 0.0,
                               &warnedDepth);
  if (warnedDepth != 0) msgNumbered(9, 317, "* Warnung: Tiefe >= Oberflaeche", nullptr);
  params->verticalStepCount = n;
  if (job.zustellArt != 4) msgNumberedInt(3, 318, "* Zahl der vertikalen Zustellungen: %d", n);
  if (n > 1) model->boundaryFlag = 1;
  return n;
}

void profLevelStart(const JobRecord& job, LinkParams* params, ModelRec* model,
                    const ProfLevelHeights& heights, int n, int level) {
  const double s = heights.s;
  const double bottom = heights.bottom;
  if (level == 2) params->safetyDistance += n > 1 ? (s - bottom) / n : 0.0;
  double levelTop = params->feedJump == 1 ? s - (s - bottom) * (level - 1) / n : heights.top;
  const PathEmitters hooks = pathOutputEmitters();
  if (hooks.startSection != nullptr) hooks.startSection(model);
  double z;
  if (job.stockHeight == 0.0) {
    z = std::max(s - level * job.vertzustel, bottom);
    if (params->feedJump == 1) levelTop = s - (level - 1) * job.vertzustel;
  } else {
    z = s - (s - bottom) * level / n;
  }
  model->floorZ = z;
  model->topZ = levelTop;
}

void profDriverCleanup(ModelRec* model) {
  bndClearActive();
  if (model != nullptr) {
    modelFreeSurfaces(model);
    contactListFree(model->candidates);
    model->candidates = nullptr;
  }
  bndFreeList(gDriver.boundaries);
  gDriver.boundaries = nullptr;
  contactSetSlopeBoundaries(0, nullptr);
  bndFreeList(gDriver.saved);
  gDriver.saved = nullptr;
  plineListFree(gDriver.paths);
  gDriver.paths = nullptr;
  freeGuides();
  holderFreeModels();
  // The loader switches of the run end with it.
  modelSetDiagonalBoxes(0);
  modelSetLoadZLimit(kModelNoZLimit);
  contactSetOffsetModel(nullptr);
  offsetModelFreeData(gDriver.offsetModel);
  gDriver.offsetModel = nullptr;
  contactSetContactBoundaries(nullptr);
  bndSetFree(gDriver.contactSet);
  gDriver.contactSet = nullptr;
  if (gDriver.params != nullptr) gDriver.params->holderCollisionData = nullptr;
  gDriver.params = nullptr;
  heightGridFree(gDriver.heightGrid);
  gDriver.heightGrid = nullptr;
  stockFreeModel(gDriver.stock);
  gDriver.stock = nullptr;
}

namespace {

// Message kMsgModelUnreadable for the model file of key: "KEY FILE:
// REASON", the system's reason when the file cannot be opened.
void reportUnreadableModel(const char* key, const char* file) {
  std::string reason = fileUnreadableReason(file);
  if (reason.empty()) reason = "no model can be read from it";
  std::string text = std::string(key) + " " + file + ": " + reason;
  if (text.size() >= static_cast<std::size_t>(kMsgMaxText)) text.resize(kMsgMaxText - 1);
  msgNumbered(9, kMsgModelUnreadable, "* Fehler beim lesen der Datei %s", text.c_str());
}

// The finest step a macro's points are measured by when the model has none.
constexpr double kMacroMinStep = 0.00001;

// The diagonal of the model's box raised to the retract plane: the space
// the moves of a run lie in.
double modelReach(const ModelRec& model, const JobRecord& job) {
  const double top = std::max(model.boxMax.z, job.sichebene);
  return std::hypot(model.boxMax.x - model.boxMin.x, model.boxMax.y - model.boxMin.y,
                    top - model.boxMin.z);
}

}  // namespace

int profDriverSetUp(JobRecord& job, LinkParams* params, ModelRec* model, bool contactBoundaries) {
  assert(params != nullptr && model != nullptr && model->tool != nullptr);
  profStopWord().store(0);
  // The run's POF file cannot take its lines (it cannot be opened, or
  // another run writes to it; the message is out): it ends before any work.
  if (pofLevelFileFailed()) return kDriverDiskFull;
  model->randomPoints = job.randomPoints != 0 ? 1 : 0;
  if (job.randomPoints != 0) {
    msgNumbered(9, 340, "* Zufallsmodus fuer Punkteverteilung aktiviert", nullptr);
  }
  if (job.clipCount == 0) modelSetDiagonalBoxes(job.optDia);
  if (job.limitHeight < kNoLimitHeight) modelSetLoadZLimit(job.tief + job.limitHeight);
  // A model that cannot be read fails the run with a message; the loader's
  // own code for an unreadable file would read as a cancelled run.
  if (loadJobModel(job, model) < 0) {
    // A job without a model name was told so by its validation.
    if (job.approx[0] != '\0' && job.approx[0] != ' ') reportUnreadableModel("*APPROX", job.approx);
    return kDriverModelFailed;
  }
  if (profCheckMacroSizes(job, params->macro.stepAngle, modelReach(*model, job),
                          std::max(model->minStep, kMacroMinStep)) < 0) {
    return kDriverRefused;
  }
  // The added surface file joins each pass's own model: a group shared
  // with the job's model would be freed twice.
  if (named(job.add3df) &&
      modelAddSurfaceFile(model, job.add3df, job.addOffset, job.toolTip, kModelKindFacets, 0) < 0) {
    msgNumbered(9, 509, "* Fehler: Keine Polyederdatei angegeben", nullptr);
  }
  if (modelBuildGrids(model) < 0) {
    // Without its grids no drop finds the surfaces under the tool.
    msgNumbered(9, 305, "* Fehler: Optimierungsliste kann nicht generiert werden", nullptr);
    return kDriverNoCandidates;
  }
  if (named(job.stock3df)) {
    // The stock is read without rotated extents; the model's own stay in
    // force (and are freed with its surfaces) when the switch is on.
    const int diagonal = modelDiagonalBoxesOn();
    gDriver.stock = stockLoadModel(job.stock3df, model);
    modelSetDiagonalBoxes(diagonal);
    // Without its stock the job would cut air as if it were material.
    if (gDriver.stock == nullptr) {
      reportUnreadableModel("*STOCK_3DF", job.stock3df);
      return kDriverModelFailed;
    }
    stockSetActive(1);
  }
  if (job.bottomOk == 0) {
    job.tief = model->boxMin.z - std::fabs(job.aufmass) - model->minStep;
    if (job.boundStrategy == 1 && job.usePbound == 2) job.tief -= model->tool->radius;
  }
  if (job.testOpti == 1 && model->tool->type == kToolBall && job.multiPoly == 0) {
    gDriver.offsetModel = modelBuildOffsetModel(model, model->tool->radius);
    contactSetOffsetModel(gDriver.offsetModel);
  }
  const double r = model->tool->radius;
  model->boxMax.z += r;
  if (job.bearbeitrand == 1) {
    model->boxMin.x -= r;
    model->boxMin.y -= r;
    model->boxMax.x += r;
    model->boxMax.y += r;
  }

  double contactOffset = 0.0;
  double reduceOffset = 0.0;
  if (job.boundMode == 1) {
    contactOffset = r;
    reduceOffset = job.bndReduction;
  } else if (job.boundMode == 2 || job.boundMode == 3) {
    reduceOffset = job.boundMode == 2 ? job.frradius : -job.frradius;
    model->contactMode = 0;
    if (job.boundMode == 3 && job.bearbeitricht == 5) bndSetOuterExtraOffset(job.bndReduction);
  }
  if (model->contactMode == 1 && job.contactFast != 0) model->contactMode = 0;
  model->slopeLimit = 0.0;

  // A job that asks for the holder check never runs without it.
  if (params->holderCheck != 0) {
    const int holder = buildHolderData(job, params, model);
    if (holder == -2) {
      msgNumbered(9, 305, "* Fehler: Optimierungsliste kann nicht generiert werden", nullptr);
      return kDriverNoMemory;
    }
    if (holder == -3) return kDriverRefused;
    if (holder < 0) return kDriverHolderFailed;
  }

  if (model->boundaryFlag != 0) {
    gDriver.boundaries = job.bndSort != 0
                             ? bndReadFileSorted(job.boundary, contactOffset, reduceOffset, -1)
                             : bndReadFile(job.boundary, contactOffset, reduceOffset);
  }
  // Nothing of the part lies in a boundary beside it: its paths would be
  // cut in the air at the model's bottom.
  if (gDriver.boundaries != nullptr &&
      profCheckBoundariesMeetModel(gDriver.boundaries, *model, job.boundary) < 0) {
    return kDriverRefused;
  }
  if (gDriver.boundaries == nullptr && model->boundaryFlag != 0 && job.boundary[0] != '\0') {
    // A named boundary file that cannot be read is an error of the job,
    // never a licence to machine the whole model.  The message names the
    // file.
    msgNumbered(9, 304, "* Fehler: Boundary kann nicht generiert werden", job.boundary);
    return kDriverNoBoundary;
  }
  if (gDriver.boundaries == nullptr) {
    if (model->boundaryFlag != 0) {
      msgNumbered(9, 303, "* Keine Boundary angegeben: Es wird alles bearbeitet", nullptr);
      model->boundaryFlag = 0;
    }
    gDriver.boundaries =
        bndNewRect(model->boxMin.x, model->boxMax.x, model->boxMin.y, model->boxMax.y);
    if (gDriver.boundaries == nullptr) {
      msgNumbered(9, 304, "* Fehler: Boundary kann nicht generiert werden", nullptr);
      return kDriverNoBoundary;
    }
  }
  guideInstallSteppers();
  if (model->boundaryFlag == 0 && (job.bearbeitricht == kStrategyRegular ||
                                   (job.bearbeitricht == kStrategyFlow && job.boundMode == 1))) {
    const int made = boundaryFromGuides(job, model, contactOffset, reduceOffset);
    if (made != kDriverDone) return made;
  }
  if (const int asked = checkLinesBeforeTheOffsets(job); asked != kDriverDone) return asked;
  makeGuides(job, *model, contactOffset);
  // A guide curve of a long profile may have been abandoned by a stop.
  if (std::find(gDriver.guides.begin(), gDriver.guides.end(), nullptr) != gDriver.guides.end() &&
      cycCheckBreak() != 0) {
    profStopWord().store(1);
    return kDriverCancelled;
  }
  if (const int asked = checkWhatTheJobAsksFor(job, *model); asked != kDriverDone) return asked;
  if (profCheckRetractPlane(*model, gDriver.boundaries, params->safetyPlane) < 0) {
    return kDriverRefused;
  }
  if (contactBoundaries && named(job.cbndName) && job.usePbound != 2) {
    gDriver.contactSet = bndSetLoad(job.cbndName);
    contactSetContactBoundaries(gDriver.contactSet);
  }
  if (job.taperAvoid == 0 && model->tool->type == kToolBall) {
    model->candidates = modelCandidateListNew(kDriverCandidateCapacity);
    if (model->candidates == nullptr) {
      msgNumbered(9, 305, "* Fehler: Optimierungsliste kann nicht generiert werden", nullptr);
      return kDriverNoCandidates;
    }
  }
  // The link state starts afresh on the first pass of a run only (also
  // when the job skips the main pass): the second pass of a cross
  // optimisation links on from the first.
  const PathEmitters hooks = pathOutputEmitters();
  if (passOfRun <= 1 && hooks.reset != nullptr) hooks.reset();
  bool replaced = false;
  if (crossPassActive != 0) {
    const int made = useOptimisationBoundaries(job, model);
    if (made != kDriverDone) return made;
    if (gDriver.boundaries == nullptr) return kDriverNothingToMachine;
    replaced = true;
  }
  if (job.clipSort == 0 && job.slopeMode != 0 && job.bearbeitricht != 10) {
    const int made = useSlopeBoundaries(job, model);
    if (made != kDriverDone) return made;
    replaced = true;
  }
  // Optimisation or slope boundaries replaced the list: each of their outer
  // boundaries gets a guide curve of its own.
  if (replaced) {
    freeGuides();
    makeGuides(job, *model, contactOffset);
  }
  if (crossPassActive != 0 && job.clipSort != 0) lpoOrderBoundaryList(&gDriver.boundaries, 0, 0, 0);
  return kDriverDone;
}

int profEndRun(LinkParams* params, ModelRec* model) {
  if (finishPass(params, model) < 0) {
    msgNumbered(9, 325, "* Fehler: Kein Plattenplatz mehr verfuegbar", nullptr);
    return kDriverDiskFull;
  }
  return profStopWord().load() != 0 ? kDriverCancelled : kDriverDone;
}
