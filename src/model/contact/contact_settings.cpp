/*
 * Holds the one process-wide set of contact settings and the taper cone behind a single mutex, and
 * hands out per-drop copies of them. Every setter runs through withSettings, which changes
 * gSettings under the lock and then raises gGeneration. contactContextLoad copies gSettings into a
 * per-thread snapshot only when that count has moved, so repeated loads on one thread cost a
 * struct copy. Group contexts copy a parent context and take the extra allowance from an atomic
 * mirror without the lock. Hooks installed at static initialisation let the mesh layer clear freed
 * surfaces from the selection and feed the cone.
 */
#include "model/contact/contact_settings.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "geometry/pline/pline.h"
#include "model/mesh/diagonal_extents.h"
#include "model/mesh/model_grid.h"

namespace {

// Value-initialised first, so every pointer is null and every switch 0. Only sampling, turn
// thresholds and the z range get non-zero defaults. contactForgetModel also reads its default
// field values from here.
ContactContext defaultSettings() {
  ContactContext s{};
  s.vertexSamples = 1;
  s.angleStep = kContactDefaultAngleStep;
  s.cosTwiceStep = kContactDefaultCosTwiceStep;
  s.cosStep = kContactDefaultCosStep;
  s.zFloor = kContactDefaultZFloor;
  s.zTop = kContactDefaultZTop;
  return s;
}

// The one instance of the settings and of the taper cone, and their lock.
std::mutex gLock;
ContactSettings gSettings = defaultSettings();
ToolCone gCone{};
// Mirror of gSettings.extraAllowance for the lock-free read of the group
// contexts (the switch follows from the value).
std::atomic<double> gExtraAllowance{0.0};
// Count of changes to gSettings (written under gLock).  Each thread keeps its
// last snapshot and takes the lock only when the count moved, so the point
// entries that load a context per call from many threads do not queue on the
// lock.
std::atomic<unsigned long long> gGeneration{0};
// Starts at a value different from gGeneration's initial 0, so a thread's first load always copies
// under the lock.
thread_local unsigned long long tSnapshotGeneration = ~0ULL;
thread_local ContactSettings tSnapshot;

// The mesh sits below the contact settings and reaches them through hooks:
// when a model's surfaces are freed and when grids are built for a tapered
// tool.  Installed while the library loads, before any model exists.
[[maybe_unused]] const bool kMeshHooksInstalled = [] {
  modelSetForgetHook(contactForgetModel);
  modelGridSetConeHook(toolShapeSetCone);
  return true;
}();

// The magnitude is compared, so x = -0.00002 switches on while x = 0.000005 stays off.
int extraAllowanceSwitch(double x) { return std::fabs(x) >= kContactExtraAllowanceMin ? 1 : 0; }

// Runs f on the settings under the lock.
template <typename F>
void withSettings(F&& f) {
  std::lock_guard<std::mutex> guard(gLock);
  f(gSettings);
  // Raised while the lock is still held, so a reader that copies under the lock and then stores
  // the count never pairs new settings with an old count.
  gGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace

void contactSettingsReset() {
  std::lock_guard<std::mutex> guard(gLock);
  gSettings = defaultSettings();
  gCone = ToolCone{};
  // The cone record and the lock-free mirror are cleared together with the settings. Otherwise
  // contactEnableTaperCone or contactContextForGroup could still pick up values from the previous
  // run.
  gExtraAllowance.store(0.0, std::memory_order_relaxed);
  gGeneration.fetch_add(1, std::memory_order_release);
}

// ---- Context selection --------------------------------------------------------

namespace {

// The fields that both kinds of selection set.
void setSelectionBounds(ContactContext* ctx, Vec3d* minCorners, Vec3d* maxCorners,
                        CandidateList* candidates, double zFloor, double zTop, int keepUntouched) {
  // These fields are shared by both selection kinds; the facet or triangle pointer itself is set
  // by the caller.
  ctx->minCorners = minCorners;
  ctx->maxCorners = maxCorners;
  ctx->candidates = candidates;
  ctx->zFloor = zFloor;
  ctx->zTop = zTop;
  ctx->keepUntouched = keepUntouched;
}

}  // namespace

void contactContextSetFacetModel(ContactContext* ctx, FacetArray facets, int count,
                                 Vec3d* minCorners, Vec3d* maxCorners, CandidateList* candidates,
                                 double zFloor, double zTop, int keepUntouched) {
  ctx->facets = facets;
  ctx->facetCount = count;
  setSelectionBounds(ctx, minCorners, maxCorners, candidates, zFloor, zTop, keepUntouched);
}

void contactContextSetTriangleModel(ContactContext* ctx, TriList* triangles, Vec3d* minCorners,
                                    Vec3d* maxCorners, CandidateList* candidates, double zFloor,
                                    double zTop, int keepUntouched) {
  ctx->triangles = triangles;
  setSelectionBounds(ctx, minCorners, maxCorners, candidates, zFloor, zTop, keepUntouched);
}

void contactContextSetModel(ContactContext* ctx, const ModelRec* model, int keepUntouched) {
  // Only the triangle kind sets the triangle list; every other kind goes the facet route. In both
  // cases the model's box z range becomes the floor and top.
  if (model->kind == kModelKindTriangles) {
    contactContextSetTriangleModel(ctx, model->triangles, model->minCorners, model->maxCorners,
                                   model->candidates, model->boxMin.z, model->boxMax.z,
                                   keepUntouched);
  } else {
    contactContextSetFacetModel(ctx, model->facets, model->facetCount, model->minCorners,
                                model->maxCorners, model->candidates, model->boxMin.z,
                                model->boxMax.z, keepUntouched);
  }
}

// ---- Setters --------------------------------------------------------------------

void contactSetFacetModel(FacetArray facets, int count, Vec3d* minCorners, Vec3d* maxCorners,
                          CandidateList* candidates, double zFloor, double zTop,
                          int keepUntouched) {
  withSettings([&](ContactSettings& s) {
    contactContextSetFacetModel(&s, facets, count, minCorners, maxCorners, candidates, zFloor, zTop,
                                keepUntouched);
  });
}

// Takes the current selection through the thread's snapshot, so a setter that ran earlier on this
// thread is already included.
ContactSelectionKeeper::ContactSelectionKeeper() { contactContextLoad(&saved_); }

ContactSelectionKeeper::~ContactSelectionKeeper() {
  // Two separate locked updates, each raising the generation. Together they put back both the
  // triangle list and the facet array with its count. The bounds are written twice with the same
  // values.
  contactSetTriangleModel(saved_.triangles, saved_.minCorners, saved_.maxCorners, saved_.candidates,
                          saved_.zFloor, saved_.zTop, saved_.keepUntouched);
  contactSetFacetModel(saved_.facets, saved_.facetCount, saved_.minCorners, saved_.maxCorners,
                       saved_.candidates, saved_.zFloor, saved_.zTop, saved_.keepUntouched);
}

void contactSetTriangleModel(TriList* triangles, Vec3d* minCorners, Vec3d* maxCorners,
                             CandidateList* candidates, double zFloor, double zTop,
                             int keepUntouched) {
  withSettings([&](ContactSettings& s) {
    contactContextSetTriangleModel(&s, triangles, minCorners, maxCorners, candidates, zFloor, zTop,
                                   keepUntouched);
  });
}

void contactSetModel(const ModelRec* model, int keepUntouched) {
  withSettings([&](ContactSettings& s) { contactContextSetModel(&s, model, keepUntouched); });
}

void contactForgetModel(const ModelRec* model) {
  if (model == nullptr) return;
  const auto held = [](const void* selected, const void* own) {
    // A null selection never matches, so a model whose arrays are null clears nothing.
    return selected != nullptr && selected == own;
  };
  std::lock_guard<std::mutex> guard(gLock);
  ContactSettings& s = gSettings;
  const bool facets = held(s.facets.block(), model->facets.block());
  const bool triangles = held(s.triangles, model->triangles);
  // The corners, candidates and z range came with the last selection; they
  // go when they are this model's (a selection of the other kind may still
  // be another model's).
  const bool bounds = held(s.minCorners, model->minCorners) ||
                      held(s.maxCorners, model->maxCorners) ||
                      held(s.candidates, model->candidates);
  // Returning here leaves the generation unchanged, so no thread has to recopy its snapshot.
  if (!facets && !triangles && !bounds) return;
  // The defaults give null pointers, a count of 0, z floor -10000, z top 10000 and keepUntouched
  // 0.
  const ContactContext fresh = defaultSettings();
  if (facets) {
    s.facets = fresh.facets;
    s.facetCount = fresh.facetCount;
  }
  if (triangles) s.triangles = fresh.triangles;
  if (bounds) {
    setSelectionBounds(&s, fresh.minCorners, fresh.maxCorners, fresh.candidates, fresh.zFloor,
                       fresh.zTop, fresh.keepUntouched);
  }
  // The guard is still held here, as in withSettings.
  gGeneration.fetch_add(1, std::memory_order_release);
}

int contactSetVertexSamples(int on) {
  withSettings([&](ContactSettings& s) { s.vertexSamples = on; });
  return on;
}

void contactSetSlopeLimits(int on, double slopeAngle, double flatAngle) {
  withSettings([&](ContactSettings& s) {
    s.slopeSwitch = on;
    s.slopeAngle = slopeAngle;
    s.flatAngle = flatAngle;
  });
}

int contactSetCurveZFloor(int on) {
  withSettings([&](ContactSettings& s) { s.curveZFloor = on; });
  return on;
}

void contactSetSlopeBoundaries(int on, BoundaryRec* chain) {
  withSettings([&](ContactSettings& s) {
    s.slopeBoundariesOn = on;
    s.slopeBoundaries = chain;
  });
}

void contactSetKeepTouch(int on) {
  withSettings([&](ContactSettings& s) { s.keepTouch = on; });
}

void contactEnableTaperCone(int on) {
  // The five cone values are copied from gCone as it stands now. A later toolShapeSetCone reaches
  // the settings only after this setter runs again.
  withSettings([&](ContactSettings& s) {
    s.taperOn = on;
    s.coneInnerRadius = gCone.innerRadius;
    s.coneOuterRadius = gCone.outerRadius;
    s.coneInnerZ = gCone.innerZ;
    s.coneOuterZ = gCone.outerZ;
    s.coneGrowth = gCone.growth;
  });
}

int contactSetClipPass(int on) {
  withSettings([&](ContactSettings& s) { s.clipPass = on; });
  return on;
}

int contactGetClipPass() {
  std::lock_guard<std::mutex> guard(gLock);
  // Reads gSettings directly under the lock rather than through the thread's snapshot.
  return gSettings.clipPass;
}

void contactSetPrecisionAngle(double degrees) {
  withSettings([&](ContactSettings& s) { s.precisionAngle = degrees; });
}

void contactSetOffsetModel(OffsetModel* offsetModel) {
  withSettings([&](ContactSettings& s) { s.offsetModel = offsetModel; });
}

BoundarySet* contactSetContactBoundaries(BoundarySet* set) {
  withSettings([&](ContactSettings& s) { s.contactBoundaries = set; });
  return set;
}

int contactSetToolOverride(int on, const ToolShape* tool) {
  withSettings([&](ContactSettings& s) {
    s.overrideOn = on;
    // A null tool changes only the switch and keeps the stored tool.
    if (tool != nullptr) s.overrideTool = *tool;
  });
  return on;
}

int contactGetToolOverride(ToolShape* out) {
  std::lock_guard<std::mutex> guard(gLock);
  *out = gSettings.overrideTool;
  return gSettings.overrideOn;
}

void contactSetClipFactor(double f) {
  // For example, f = 0.4 is stored as 0.5, and f = 0.8 as 1.
  withSettings([&](ContactSettings& s) { s.clipFactor = f / kContactClipFactorRef; });
}

void contactSetWallSurfaces(int on) {
  withSettings([&](ContactSettings& s) { s.wallSurfaces = on; });
}

void contactSetBoundWalls(int on) {
  withSettings([&](ContactSettings& s) { s.boundWalls = on; });
}

void contactSetExtraAllowance(double x) {
  withSettings([&](ContactSettings& s) {
    s.extraAllowance = x;
    s.extraAllowanceOn = extraAllowanceSwitch(x);
    // Stored under the lock together with the setting, though readers in contactContextForGroup
    // load it without the lock.
    gExtraAllowance.store(x, std::memory_order_relaxed);
  });
}

// ---- Contexts ---------------------------------------------------------------------

ContactContext* contactContextLoad(ContactContext* out) {
  // The acquire load pairs with the release increments of the writers; the lock is taken only when
  // this thread's count is out of date.
  if (gGeneration.load(std::memory_order_acquire) != tSnapshotGeneration) {
    std::lock_guard<std::mutex> guard(gLock);
    tSnapshot = gSettings;
    tSnapshotGeneration = gGeneration.load(std::memory_order_relaxed);
  }
  *out = tSnapshot;
  // The extents come from the model grid's globals on every load and are never part of the cached
  // snapshot.
  out->diagMin = diagMin;
  out->diagMax = diagMax;
  out->callCounter = 0;
  out->coneStale = 0;
  return out;
}

ContactContext* contactContextForGroup(ContactContext* out, const ContactContext* parent,
                                       const SurfaceGroup* group) {
  // A self-copy is skipped so that out may be parent.
  if (out != parent) *out = *parent;
  out->facets = group->facets;
  out->facetCount = group->facetCount;
  out->triangles = group->triangles;
  out->maxCorners = group->maxCorners;
  out->minCorners = group->minCorners;
  // A group's context has no candidate list and no diagonal extents, and its cone must be rebuilt
  // before its next contact.
  out->candidates = nullptr;
  out->diagMin = nullptr;
  out->diagMax = nullptr;
  out->coneStale = 1;
  // Taken from the mirror rather than from parent, so a group sees the latest extra allowance even
  // when the parent's snapshot is older.
  const double extra = gExtraAllowance.load(std::memory_order_relaxed);
  out->extraAllowance = extra;
  out->extraAllowanceOn = extraAllowanceSwitch(extra);
  return out;
}

// ---- Taper cone -----------------------------------------------------------------------

void contactContextSetCone(ContactContext* ctx, const ToolShape* tool) {
  ToolCone cone;
  // Writes ctx only and takes no lock, so drops can set their own cone.
  toolConeFromTool(tool, &cone);
  ctx->taperOn = cone.taperOn;
  ctx->coneInnerRadius = cone.innerRadius;
  ctx->coneOuterRadius = cone.outerRadius;
  ctx->coneInnerZ = cone.innerZ;
  ctx->coneOuterZ = cone.outerZ;
  ctx->coneGrowth = cone.growth;
}

void toolShapeSetCone(const ToolShape* tool) {
  ToolCone cone;
  // The cone is computed outside the lock and only stored under it. The generation is not raised
  // because the settings themselves do not change.
  toolConeFromTool(tool, &cone);
  std::lock_guard<std::mutex> guard(gLock);
  gCone = cone;
}

// Returns the address of the global with no lock, so it reads whatever the last toolShapeSetCone
// or reset stored.
const ToolCone* toolShapeGetCone() { return &gCone; }

// ---- Refinement tests ------------------------------------------------------------------

int contactNeedsRefine(const ContactContext* ctx, const Pline* path, const ToolShape* /*tool*/,
                       double sampleStep, int a, int b, int c, double slopeFactor) {
  if (path == nullptr) return 0;
  const int n = path->count;
  if (a < 0 || a >= n || b < 0 || b >= n || c < 0 || c >= n) return 0;
  const Vec3d& pa = path->points[a];
  const Vec3d& pb = path->points[b];
  const Vec3d& pc = path->points[c];
  Vec3d u{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z};
  const double d = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  // Coincident points would divide by zero, so they count as no turn.
  if (d <= kContactRefineTol) return 0;
  u = {u.x / d, u.y / d, u.z / d};
  const Vec3d v{pc.x - pb.x, pc.y - pb.y, pc.z - pb.z};
  // h is the plan length of the second segment, and lenV its 3D length.
  const double h = std::sqrt(v.x * v.x + v.y * v.y);
  const double lenV = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (lenV <= kContactRefineTol) return 0;
  const double k = (u.x * v.x + u.y * v.y + u.z * v.z) / lenV;
  // A first segment shorter than the step uses the lower threshold (0.985 by default), so the turn
  // must be sharper to count. For example, with sampleStep 1 and d 1.414, cosStep (0.996) applies.
  const double threshold = (sampleStep - kContactRefineTol > d) ? ctx->cosTwiceStep : ctx->cosStep;
  // A sharp turn after a horizontal segment only counts when the second
  // segment climbs or falls steeply (a plain corner of a level path does not
  // need samples).
  if (k <= threshold && std::fabs(u.z) >= kContactRefineTol) return 1;
  // Example: Pa (0,0,0), Pb (1,0,0) and Pc (2,0,1) give u.z 0, so the first test fails; k is 0.707
  // and h is 1. With slopeFactor 0.5, 0.5 < 1 and the result is 1. By contrast, with Pa (0,0,0),
  // Pb (1,0,1) and Pc (1,1,1), k is 0 and u.z is 0.707, so the test on the line above already
  // returns 1.
  if (k <= kContactRefineStraightCos && h * slopeFactor < std::fabs(v.z)) return 1;
  return 0;
}

int contactNeedsRefineAt(const Pline* path, const ToolShape* tool, double sampleStep, int a, int b,
                         int c, double slopeFactor) {
  ContactContext ctx;
  // A fresh load per call is cheap after the first one because of the per-thread snapshot.
  contactContextLoad(&ctx);
  return contactNeedsRefine(&ctx, path, tool, sampleStep, a, b, c, slopeFactor);
}

int contactIsStatusBreak(const ContactContext* /*ctx*/, const Pline* path, int index) {
  // ctx is ignored, so the result depends only on the path's break between index - 1 and index.
  return plineIsBreakBetween(path, index - 1, index) != 0 ? 1 : 0;
}

int contactIsStatusBreakAt(const Pline* path, int index) {
  // Passing a null context is allowed because contactIsStatusBreak does not read it.
  return contactIsStatusBreak(nullptr, path, index);
}
