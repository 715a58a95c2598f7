/*
 * Sends a level's toolpath polylines to output through a replaceable table of emitter functions. A
 * trim emitter takes every path when one is set; otherwise the triangle or facet emitter is chosen
 * by the model's kind. pathListOutputInOrder emits the list's paths as they stand and drops link
 * lookahead in batches. pathListOutputSorted first drops short runs, then emits the runs of normal
 * points in repeated sweeps and the runs of special points after them. Each run is chosen by how
 * near it lies to the piece just emitted, and its points are then marked as gaps, so the paths are
 * consumed and freed. For infeed kind 4 the tool radius is lowered while paths are emitted and
 * then restored.
 */
#include "cycles/profile/output/level_output.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/tolerances.h"
#include "geometry/primitives/nearest3d.h"
#include "links/output/link_output.h"
#include "links/trim/trim_link_output.h"

namespace {

// Process-wide table shared by every output call; a null entry for the model's kind makes
// linkOutputPathByKind fail with kPathOutputNoEmitter.
PathEmitters gEmitters;

using PlineOwner = std::unique_ptr<Pline, PlineFree>;

// Deleters route the work lists to their own free functions, so every early return from
// pathListOutputSorted releases them.
struct RunListFree {
  void operator()(IntPairList* list) const { itemArrayFree(list); }
};
using RunListOwner = std::unique_ptr<IntPairList, RunListFree>;

struct PlineListFree {
  void operator()(PlineList* list) const { plineListFree(list); }
};
using PlineListOwner = std::unique_ptr<PlineList, PlineListFree>;

// Lowers the tool radius for the output of an infeed-kind-4 level and puts it
// back when it goes out of scope or on restore(), whichever comes first.
class ToolRadiusCut {
 public:
  // Only an infeed kind of 4 with a tool changes the radius; in every other case the object does
  // nothing.
  ToolRadiusCut(ModelRec* model, int infeedKind) {
    if (infeedKind == 4 && model != nullptr && model->tool != nullptr) {
      tool_ = model->tool;
      saved_ = tool_->radius;
      tool_->radius -= kPathOutputInfeed4RadiusCut;
    }
  }
  ~ToolRadiusCut() { restore(); }
  ToolRadiusCut(const ToolRadiusCut&) = delete;
  ToolRadiusCut& operator=(const ToolRadiusCut&) = delete;
  // tool_ is cleared so that the destructor after an explicit restore cannot write the saved
  // radius back a second time.
  void restore() {
    if (tool_ != nullptr) tool_->radius = saved_;
    tool_ = nullptr;
  }

 private:
  ToolShape* tool_ = nullptr;
  double saved_ = 0.0;
};

// A run point is any point that is neither a gap nor special.
bool isRunPoint(const Pline* path, int i) {
  const int code = pointStatusCode(path->status[i]);
  return code != kPointGap && code != kPointSpecial;
}

bool isSpecialPoint(const Pline* path, int i) {
  return pointStatusCode(path->status[i]) == kPointSpecial;
}

template <class Member>
int collectRuns(const Pline* path, IntPairList* runs, Member member) {
  if (runs == nullptr) return -1;
  listClear(runs);
  if (path == nullptr) return 1;
  int i = 0;
  while (i < path->count) {
    if (!member(path, i)) {
      ++i;
      continue;
    }
    int end = i;
    while (end + 1 < path->count && member(path, end + 1)) ++end;
    if (end > i && listIntPairAppend(runs, IntPair{i, end}) < 0) return -1;
    i = end + 1;
  }
  return 1;
}

// Distance from p to the polyline of count points (a single point: to it).
double pointToPolyline(const Vec3d* pts, int count, const Vec3d& p) {
  Vec3d nearest{};
  int index = 0;
  // Only the distance is used; the nearest point and its index are discarded.
  return vec3ArrayNearestPoint(pts, count, &p, &nearest, &index);
}

// The smallest of the six end and middle point distances between the
// polylines a (na points) and b (nb points), both non-empty.
double polylinePairDistance(const Vec3d* a, int na, const Vec3d* b, int nb) {
  // An estimate rather than the exact minimum: three sample points of each polyline are measured
  // against the whole of the other. With na = 5 these are indices 0, 4 and 2.
  double d = pointToPolyline(b, nb, a[0]);
  d = std::min(d, pointToPolyline(b, nb, a[na - 1]));
  d = std::min(d, pointToPolyline(b, nb, a[na / 2]));
  d = std::min(d, pointToPolyline(a, na, b[0]));
  d = std::min(d, pointToPolyline(a, na, b[nb - 1]));
  d = std::min(d, pointToPolyline(a, na, b[nb / 2]));
  return d;
}

int emit(Pline* path, LinkParams* params, ModelRec* model) {
  // An installed trim emitter overrides the kind-based choice for every path.
  if (gEmitters.trim != nullptr) return gEmitters.trim(path, params, model);
  return linkOutputPathByKind(model, path, params);
}

void markConsumed(Pline* path, int a, int b) {
  // Turning emitted points into gaps removes them from later collectRuns calls, which is what
  // eventually ends the sweep loops.
  for (int i = a; i <= b; ++i) path->status[i] = pointStatusWithCode(path->status[i], kPointGap);
}

// Copies the run [a, b] of path into w, reversed when asked, and emits it.
int emitRun(Pline* path, int a, int b, int reverse, Pline* w, LinkParams* params, ModelRec* model) {
  // w is overwritten with the run and only the copy is reversed, so path keeps its order.
  if (plineCopyPoints(a, path, w, b) < 0) return -1;
  if (reverse != 0) plineReverse(w);
  return emit(w, params, model);
}

bool anyPointSpecial(const Pline* path) {
  for (int i = 0; i < path->count; ++i) {
    if (isSpecialPoint(path, i)) return true;
  }
  return false;
}

int installedPath(Pline* path, LinkParams* params, ModelRec* model);

// Drops the direct links of the paths ahead, kAheadPaths paths at a time,
// when the paths go out through the run's link output; the links ahead end
// with the record.
class LinksAhead {
 public:
  LinksAhead(LinkParams* params, ModelRec* model) : params_(params), model_(model) {
    const PathEmitFn fn = (model != nullptr && model->kind == kModelKindTriangles)
                              ? gEmitters.triangles
                              : gEmitters.facets;
    // Lookahead is on only when paths go straight to the run's link output: no trim emitter, and
    // the kind's emitter is installedPath.
    on_ = gEmitters.trim == nullptr && fn == installedPath;
  }
  ~LinksAhead() {
    if (on_) linkDropLinksAheadEnd(linkRunOutput());
  }
  LinksAhead(const LinksAhead&) = delete;
  LinksAhead& operator=(const LinksAhead&) = delete;

  // The output has come to node: past the paths whose links are ahead, the
  // next paths' links are dropped ahead.
  void reach(const PlineListNode* node) {
    // left_ counts the paths still covered by the last batch. With 300 paths the first call drops
    // links for 256 and sets left_ to 255, the next 255 calls return early, and the 257th call
    // drops the remaining 44.
    if (!on_ || left_-- > 0) return;
    paths_.clear();
    for (; node != nullptr && paths_.size() < kAheadPaths; node = node->next) {
      if (node->pline != nullptr) paths_.push_back(node->pline);
    }
    left_ = static_cast<int>(paths_.size()) - 1;
    linkDropLinksAhead(linkRunOutput(), paths_.data(), static_cast<int>(paths_.size()), params_,
                       model_);
  }

 private:
  static constexpr std::size_t kAheadPaths = 256;
  LinkParams* params_;
  ModelRec* model_;
  bool on_ = false;
  int left_ = 0;
  std::vector<Pline*> paths_;
};

}  // namespace

// Returns the old table so a caller can put it back.
PathEmitters pathOutputSetEmitters(PathEmitters emitters) {
  const PathEmitters previous = gEmitters;
  gEmitters = emitters;
  return previous;
}

PathEmitters pathOutputEmitters() { return gEmitters; }

int linkOutputPathByKind(ModelRec* model, Pline* path, LinkParams* params) {
  const PathEmitFn fn = (model != nullptr && model->kind == kModelKindTriangles)
                            ? gEmitters.triangles
                            : gEmitters.facets;
  if (fn == nullptr) return kPathOutputNoEmitter;
  return fn(path, params, model);
}

int plineNormalRuns(const Pline* path, IntPairList* runs) {
  return collectRuns(path, runs, isRunPoint);
}

int plineSpecialRuns(const Pline* path, IntPairList* runs) {
  return collectRuns(path, runs, isSpecialPoint);
}

int plineCopyPoints(int from, const Pline* path, Pline* dst, int to) {
  // from and to are inclusive indices into path; a null pointer or an invalid range gives -1 with
  // dst untouched.
  if (path == nullptr || dst == nullptr || from < 0 || to >= path->count || from > to) return -1;
  dst->count = 0;
  // Appended in index order: the copy keeps the run's direction whatever its
  // parameters do (a reversed line has descending ones).
  for (int i = from; i <= to; ++i) {
    // Without axes the point itself is passed as the axis, and without flags 0 is passed.
    const Vec3d* axis = path->axes != nullptr ? &path->axes[i] : &path->points[i];
    const int flag = path->flags != nullptr ? path->flags[i] : 0;
    if (plineAppend(dst, path->params[i], &path->points[i], path->status[i], axis, flag) < 0) {
      return -1;
    }
  }
  return 1;
}

double plineRunDistance(const Pline* w, const Pline* path, int a, int b) {
  // With nothing emitted yet the distance is 0, which keeps the restart test of sortMode 2 from
  // ever firing.
  if (w == nullptr || w->count == 0) return 0.0;
  return polylinePairDistance(w->points, w->count, path->points + a, b - a + 1);
}

double plineRunsDistance(const Pline* prev, const IntPairList* prevRuns, const Pline* path, int a,
                         int b) {
  // kPathOutputNoPrevious is also the result when there are no previous runs to compare.
  double best = kPathOutputNoPrevious;
  if (prev == nullptr || prevRuns == nullptr) return best;
  for (int r = 0; r < prevRuns->count; ++r) {
    const IntPair run = prevRuns->items[r];
    best = std::min(best, polylinePairDistance(prev->points + run.first, run.second - run.first + 1,
                                               path->points + a, b - a + 1));
  }
  return best;
}

int plineRunRisesFirst(const Pline* path, int a, int b) {
  // The first point whose height differs from the start by more than kPathOutputRiseThreshold
  // decides the result: a rise gives 1 and a drop gives 0. A run that stays within the threshold
  // gives 0.
  const double z0 = path->points[a].z;
  for (int i = a + 1; i <= b; ++i) {
    const double dz = path->points[i].z - z0;
    if (dz > kPathOutputRiseThreshold) return 1;
    if (dz < -kPathOutputRiseThreshold) return 0;
  }
  return 0;
}

int plineChooseRun(const Pline* w, const IntPairList* runs, const Pline* path, double gap) {
  // A single run is the choice whatever the distances say.
  if (w == nullptr || w->count == 0 || runs == nullptr || runs->count <= 1) return 0;
  const Vec3d end = w->points[w->count - 1];
  int nearest = 0;
  double nearestDist = kGeoFarDistance;
  for (int r = 0; r < runs->count; ++r) {
    const IntPair run = runs->items[r];
    const double d = pointToPolyline(path->points + run.first, run.second - run.first + 1, end);
    if (d < nearestDist) {
      nearestDist = d;
      nearest = r;
    }
  }
  // When even the nearest run is farther than gap from the tool's end point, that nearest run is
  // taken.
  if (nearestDist > gap) return nearest;
  // Several runs start close to where the tool stands: take the one beside
  // the piece just cut rather than the one at its end.
  const Vec3d middle = w->points[w->count / 2];
  int chosen = nearest;
  double chosenDist = kGeoFarDistance;
  for (int r = 0; r < runs->count; ++r) {
    const IntPair run = runs->items[r];
    const Vec3d* pts = path->points + run.first;
    const int n = run.second - run.first + 1;
    if (pointToPolyline(pts, n, end) > gap) continue;
    const double d = pointToPolyline(pts, n, middle);
    if (d < chosenDist) {
      chosenDist = d;
      chosen = r;
    }
  }
  return chosen;
}

int pathOutputPath(Pline* path, LinkParams* params, ModelRec* model) {
  return emit(path, params, model);
}

// Both guards span the whole loop, so an error return still restores the radius and ends the links
// ahead.
int pathListOutputInOrder(PlineList* list, LinkParams* params, ModelRec* model, int infeedKind) {
  if (list == nullptr) return 1;
  ToolRadiusCut radiusCut(model, infeedKind);
  LinksAhead ahead(params, model);
  for (PlineListNode* node = list->first; node != nullptr; node = node->next) {
    if (node->pline == nullptr) continue;
    ahead.reach(node);
    const int result = emit(node->pline, params, model);
    if (result < 0) return result;
  }
  return 1;
}

namespace {

// The sweeps over the normal runs (the list's paths are consumed).
int outputNormalRuns(PlineList* list, LinkParams* params, ModelRec* model, int runDirection,
                     int sortMode, double gap, Pline* w, IntPairList* runs, IntPairList* prevRuns) {
  // Each sweep starts a fresh w and walks the list once, emitting at most one chosen run per path.
  // The loop ends when a sweep finds no run left; a path with no runs is freed and its node
  // cleared.
  for (;;) {
    bool anyRun = false;
    w->count = 0;
    const Pline* prev = nullptr;
    listClear(prevRuns);
    int reverse = 0;
    for (PlineListNode* node = list->first; node != nullptr; node = node->next) {
      Pline* path = node->pline;
      if (path == nullptr) continue;
      if (plineNormalRuns(path, runs) < 0) return -1;
      if (runs->count == 0) {
        plineFree(path);
        node->pline = nullptr;
        continue;
      }
      anyRun = true;
      const int k = plineChooseRun(w, runs, path, gap);
      const IntPair run = runs->items[k];
      if (sortMode == 2) {
        const double toPrev = plineRunsDistance(prev, prevRuns, path, run.first, run.second);
        // With sortMode 2, a run that lies nearer the previous path's leftover runs than the piece
        // just emitted ends the sweep early. The next sweep starts again from the list head with
        // all pieces still in place.
        if (toPrev < kPathOutputRestartFactor * plineRunDistance(w, path, run.first, run.second)) {
          break;  // this run belongs beside the previous path: sweep again
        }
      }
      prev = path;
      listClear(prevRuns);
      // prevRuns keeps this path's runs other than the one chosen, for the restart test on the
      // next path.
      for (int r = 0; r < runs->count; ++r) {
        if (r != k && listIntPairAppend(prevRuns, runs->items[r]) < 0) return -1;
      }
      // With direction 2 the first run of a sweep is reversed when it climbs first, and each later
      // run alternates direction.
      if (runDirection == 2 && w->count == 0)
        reverse = plineRunRisesFirst(path, run.first, run.second);
      const int result = emitRun(path, run.first, run.second, reverse, w, params, model);
      if (result < 0) return result;
      if (runDirection == 2) reverse = 1 - reverse;
      markConsumed(path, run.first, run.second);
    }
    if (!anyRun) return 1;
  }
}

// The special runs of the paths of s, after all normal runs.
int outputSpecialRuns(PlineList* s, LinkParams* params, ModelRec* model, int runDirection,
                      double gap, Pline* w, IntPairList* runs) {
  // Unlike the normal sweeps, w and reverse carry over from one sweep to the next.
  w->count = 0;
  int reverse = 0;
  for (;;) {
    bool anyRun = false;
    for (PlineListNode* node = s->first; node != nullptr; node = node->next) {
      Pline* path = node->pline;
      if (path == nullptr) continue;
      if (plineSpecialRuns(path, runs) < 0) return -1;
      if (runs->count == 0) {
        plineFree(path);
        node->pline = nullptr;
        continue;
      }
      anyRun = true;
      const IntPair run = runs->items[plineChooseRun(w, runs, path, gap)];
      int a = run.first;
      int b = run.second;
      // A neighbour on either side that is not a gap is taken in and marked special. The piece
      // then reaches one point further, and that point is consumed with the run.
      if (a > 0 && pointStatusCode(path->status[a - 1]) != kPointGap) {
        --a;
        path->status[a] = pointStatusWithCode(path->status[a], kPointSpecial);
      }
      if (b + 1 < path->count && pointStatusCode(path->status[b + 1]) != kPointGap) {
        ++b;
        path->status[b] = pointStatusWithCode(path->status[b], kPointSpecial);
      }
      const int result = emitRun(path, a, b, reverse, w, params, model);
      if (result < 0) return result;
      if (runDirection == 2) reverse = 1 - reverse;
      markConsumed(path, a, b);
    }
    if (!anyRun) return 1;
  }
}

}  // namespace

int pathListOutputSorted(PlineList* list, LinkParams* params, ModelRec* model, int infeedKind,
                         int runDirection, int sortMode, double gapLimit) {
  if (list == nullptr) return 1;
  const double radius = (model != nullptr && model->tool != nullptr) ? model->tool->radius : 0.0;
  // gap is the larger of gapLimit and kPathOutputGapRadiusShare times the tool radius; without a
  // tool the radius counts as 0.
  const double gap = std::max(gapLimit, kPathOutputGapRadiusShare * radius);
  PlineOwner w(plineNew(kPathOutputWorkCapacity, 1));
  RunListOwner runs(listIntPairNew(16));
  RunListOwner prevRuns(listIntPairNew(16));
  PlineListOwner special(plineListNew());
  // Any failed allocation gives -1, and the owners free whatever was created.
  if (!w || !runs || !prevRuns || !special) return -1;

  // The model's minimum step sets the short-run length; kModelTol is used when there is no model.
  const double tolerance = model != nullptr ? model->minStep : kModelTol;
  for (PlineListNode* node = list->first; node != nullptr; node = node->next) {
    if (node->pline == nullptr) continue;
    plineDropShortRuns(node->pline, kPathOutputShortRunTols * tolerance);
    // Paths holding special points are also added to special, so their special runs can be emitted
    // after every normal run.
    if (anyPointSpecial(node->pline) && plineListPrependShown(special.get(), node->pline) < 0) {
      return -1;
    }
  }

  ToolRadiusCut radiusCut(model, infeedKind);
  const int normal = outputNormalRuns(list, params, model, runDirection, sortMode, gap, w.get(),
                                      runs.get(), prevRuns.get());
  // Restored before the special runs, so the lowered radius applies only to the normal runs.
  radiusCut.restore();
  if (normal < 0) return normal;
  return outputSpecialRuns(special.get(), params, model, runDirection, gap, w.get(), runs.get());
}

namespace {

// The installed emitters run on the run's link output.
int installedPath(Pline* path, LinkParams* params, ModelRec* model) {
  return linkOutputPath(linkRunOutput(), path, params, model);
}
// These forward the table's reset, section start and finish to the run's link output.
void installedReset() { linkResetState(linkRunOutput()); }
void installedStartSection(ModelRec* model) { linkStartNewSection(linkRunOutput(), model); }
int installedFinish(LinkParams* params, ModelRec* model) {
  return linkFinishOutput(linkRunOutput(), params, model);
}

}  // namespace

void linkInstallFacetEmitters() {
  PathEmitters e = pathOutputEmitters();
  // Both model kinds go to the link output, and any trim emitter is removed.
  e.facets = installedPath;
  e.triangles = installedPath;
  e.trim = nullptr;
  e.reset = installedReset;
  e.startSection = installedStartSection;
  e.finish = installedFinish;
  pathOutputSetEmitters(e);
}

void linkInstallTrimEmitters(int on) {
  PathEmitters e = pathOutputEmitters();
  if (on == 0 && e.trim == nullptr) return;  // the table stays as it was set
  // Switching on installs the trim emitter with its section start and finish; switching off
  // returns to the installed ones. reset and the path emitters are left as they are.
  e.trim = on != 0 ? linkTrimOutputPath : nullptr;
  e.startSection = on != 0 ? linkTrimStartNewSection : installedStartSection;
  e.finish = on != 0 ? linkTrimFinishOutput : installedFinish;
  pathOutputSetEmitters(e);
}
