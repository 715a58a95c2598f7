/*
 * Runs the checks a profile run makes before its first path. One check tests whether each outer
 * boundary meets the model in plan view. The other tests whether the retract plane clears the part
 * where the tool can move. Both send their message through sendCut and return -1 to refuse the
 * job, or 1 to go on.
 */
#include "cycles/profile/driver/run_safety.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "base/job_scale.h"
#include "base/messages/messages.h"
#include "geometry/lists/lists.h"
#include "model/mesh/model_rec.h"

namespace {

constexpr int kMsgLevel = 9;

// Converts an internal length to the job's units, printed with %g.
std::string lengthText(double internal) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", internal / jobLengthScale());
  return text;
}

// A value of kMsgMaxText characters or more is cut to kMsgMaxText - 1 before it is sent.
void sendCut(int number, const char* catalogue, std::string value) {
  if (value.size() >= static_cast<std::size_t>(kMsgMaxText)) value.resize(kMsgMaxText - 1);
  msgNumbered(kMsgLevel, number, catalogue, value.c_str());
}

struct PlanBox {
  double x0, y0, x1, y1;
};

// Highest z of the items (facets or triangles, with their corner boxes)
// whose plan box meets where; -infinity when none does.
double itemsTopWithin(int kind, int facetCount, const TriList* triangles, const Vec3d* minCorners,
                      const Vec3d* maxCorners, const PlanBox& where) {
  // Facet models count facetCount items; any other kind counts the triangle list, or nothing when
  // it is null.
  const int count = kind == kModelKindFacets ? facetCount
                    : triangles != nullptr   ? triangles->count
                                             : 0;
  double top = -std::numeric_limits<double>::infinity();
  if (minCorners == nullptr || maxCorners == nullptr) return top;
  for (int i = 0; i < count; ++i) {
    const Vec3d& lo = minCorners[i];
    const Vec3d& hi = maxCorners[i];
    // The edges count: an item box that only touches where along its border still sets the top.
    if (hi.x < where.x0 || lo.x > where.x1 || hi.y < where.y0 || lo.y > where.y1) continue;
    top = std::max(top, hi.z);
  }
  return top;
}

// Highest z of the part's surfaces (the model's own and its groups, clip
// surfaces aside) under where.
double partTopWithin(const ModelRec& m, const PlanBox& where) {
  double top = itemsTopWithin(m.kind, m.facetCount, m.triangles, m.minCorners, m.maxCorners, where);
  for (const SurfaceGroup* g = m.groups; g != nullptr; g = g->next) {
    if (g->clip != 0) continue;
    top = std::max(top, itemsTopWithin(g->kind, g->facetCount, g->triangles, g->minCorners,
                                       g->maxCorners, where));
  }
  return top;
}

}  // namespace

int profCheckBoundariesMeetModel(const BoundaryRec* chain, const ModelRec& model,
                                 const char* file) {
  int number = 0;
  for (const BoundaryRec* b = chain; b != nullptr; b = b->next) {
    // Counted before inner boundaries are skipped, so the message number is the boundary's place
    // in the whole chain.
    ++number;
    if (b->isOuter == 0) continue;
    if (b->xMax >= model.boxMin.x && b->xMin <= model.boxMax.x && b->yMax >= model.boxMin.y &&
        b->yMin <= model.boxMax.y) {
      continue;
    }
    sendCut(kMsgBoundaryBesideModel, "* Error: %s lies beside the model",
            std::string(file != nullptr ? file : "") + ": boundary " + std::to_string(number));
    // Stops at the first outer boundary beside the model; a chain with no outer boundary passes.
    return -1;
  }
  return 1;
}

int profCheckRetractPlane(const ModelRec& model, const BoundaryRec* chain, double safetyPlane) {
  // The test is written as !(a > b), so a NaN top or plane also passes, as does a box top at or
  // below the plane.
  if (!(model.boxMax.z > safetyPlane) || model.tool == nullptr) return 1;
  const double r = model.tool->radius;
  PlanBox where{model.boxMin.x, model.boxMin.y, model.boxMax.x, model.boxMax.y};
  bool first = true;
  for (const BoundaryRec* b = chain; b != nullptr; b = b->next) {
    if (b->isOuter == 0) continue;
    // The first outer boundary replaces the model box and later ones widen the union; with none,
    // the model box stays.
    if (first) where = PlanBox{b->xMin, b->yMin, b->xMax, b->yMax};
    where.x0 = std::min(where.x0, b->xMin);
    where.y0 = std::min(where.y0, b->yMin);
    where.x1 = std::max(where.x1, b->xMax);
    where.y1 = std::max(where.y1, b->yMax);
    first = false;
  }
  where = PlanBox{where.x0 - r, where.y0 - r, where.x1 + r, where.y1 + r};
  // When no item meets the box, the top is -infinity and the check passes. Example: top 50, r 3
  // and plane 52 give height 53, and the job is refused.
  const double height = partTopWithin(model, where) + r;
  if (!(height > safetyPlane)) return 1;
  sendCut(kMsgRetractPlaneThroughPart, "* Fehler: Sicherheitsebene unterhalb des Teils",
          "*SICHEBENE " + lengthText(safetyPlane) + " below " + lengthText(height));
  return -1;
}

void profWarnRetractPlaneBelowPart(const ModelRec& model, double safetyPlane) {
  if (model.boxMax.z > safetyPlane) {
    msgNumbered(kMsgLevel, kMsgRetractPlaneBelowPart,
                "* Warnung: Kollisionsgefahr, da Sicherheitsebene unterhalb der Teilgrenze",
                nullptr);
  }
}
