#include "model/collision/holder_clearance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/tolerances.h"

namespace {

// A tool type that the clearance takes like a ball.
constexpr int16_t kToolBallAlias = 12;

// File-wide margin state shared by Init and AddHead. The setters change it and
// holderClearanceReset puts it back to zero.
double clearanceMargin = 0.0;
int exactMargin = 0;
int fixedMargin = 0;
double fixedMarginValue = 0.0;

// The clearance offset o for margin m.
double clearanceOffset(double m, double extra) {
  double o = m + extra;
  // The order makes the fixed margin win over exact mode, because it is applied last. Example: m
  // 0.5 and extra 0.1 give 0.6, exact mode gives 0.1, and a fixed value 0.3 gives 0.6.
  if (exactMargin != 0) o = extra;
  if (fixedMargin != 0) o = 2.0 * fixedMarginValue;
  return o;
}

// Widens the clearance angle by the line from the cutter's edge (radius at
// height 0) to the corner (diameter / 2, height).
void widenAngle(HolderClearance* c, double diameter, double height) {
  // Only a larger angle is kept. A part narrower than the cutter gives a negative angle and leaves
  // the stored value as it is.
  c->clearanceAngle = std::max(c->clearanceAngle, std::atan2(diameter / 2.0 - c->radius, height));
}

}  // namespace

void holderClearanceInit(HolderClearance* c, const ToolShape* tool, double extra, double length1,
                         double length2, double totalLength, double diameter1, double diameter2) {
  // Example: radius 5 and body diameter 40 give max(1.0, 1.0) = 1.0, while radius 10 gives 2.0.
  double m = std::max(kHolderMarginRadiusShare * tool->radius, kHolderMarginBodyShare * diameter1);
  if (fixedMargin != 0) m = fixedMarginValue;
  // Kept for holderClearanceAddHead and holderClearanceMargin.
  clearanceMargin = m;
  const double o = clearanceOffset(m, extra);

  c->toolType = tool->type;
  c->radius = tool->radius;
  c->cornerRadius = tool->cornerRadius;
  c->tipOffset = tool->tipOffset;

  double tip = 0.0;
  // Tip height taken off the free length: the radius for ball tools and kToolBallAlias, the corner
  // radius for torus tools, and 0 for all others.
  if (tool->type == kToolBall || tool->type == kToolBallAlias) {
    tip = tool->radius;
  } else if (tool->type == kToolTorus) {
    tip = tool->cornerRadius;
  }
  // Clamped at 0 for a tool shorter than its tip plus the offset. Example: total 50, ball radius 5
  // and o 1 give 44. The nose top then adds length2 and the holder top adds length1.
  c->freeLength = std::max(0.0, totalLength - tip - o);
  c->noseTop = c->freeLength + length2;
  c->holderTop = c->noseTop + length1;
  c->noseDiameter = diameter2 + 2.0 * o;
  c->bodyDiameter = diameter1 + 2.0 * o;
  c->headDiameter1 = c->bodyDiameter;
  c->headStepTop = 0.0;
  c->headTop = 0.0;
  c->headDiameter2 = 0.0;

  c->cuttingLength = c->freeLength;
  c->shankDiameter = 2.0 * c->radius;
  c->shankLength = 0.0;
  c->taperAngle = 0.0;
  c->clearanceAngle = 0.0;
  // An angle is only taken at a non-zero height, because atan2 with height 0 would give plus or
  // minus pi/2.
  if (std::fabs(c->freeLength) >= kGeoEqualTol) {
    c->clearanceAngle = std::atan2(c->noseDiameter / 2.0 - c->radius, c->freeLength);
  }
  if (std::fabs(c->noseTop) >= kGeoEqualTol) widenAngle(c, c->bodyDiameter, c->noseTop);
  std::memset(c->reserved, 0, sizeof c->reserved);

  // The cutting length is capped by the free length, and the shank length by whatever remains
  // above the cutting length.
  c->cuttingLength = std::min(tool->length, c->freeLength);
  // A shank diameter of zero means the shank is as wide as the cutter.
  c->shankDiameter =
      std::fabs(tool->shankDiameter) < kGeoEqualTol ? 2.0 * c->radius : tool->shankDiameter;
  c->shankLength = std::min(tool->taperLength, c->freeLength - c->cuttingLength);
  c->taperAngle = tool->taperAngle;
  // A shank as wide as the cutter adds no corner, so it cannot change the angle.
  if (std::fabs(c->shankDiameter - 2.0 * c->radius) >= kGeoEqualTol) {
    widenAngle(c, c->shankDiameter, c->shankLength + c->cuttingLength);
  }
}

void holderClearanceAddHead(HolderClearance* c, double extra, double diameter3, double length3,
                            double diameter4, double length4) {
  // Uses the margin of the last holderClearanceInit, so Init must run first. Extra and the margin
  // switches are read again here.
  const double o = clearanceOffset(clearanceMargin, extra);
  bool wider = false;
  c->headDiameter1 = diameter3 + 2.0 * o;
  // Each head section is made at least as wide as the part beneath it. Example: body 40 and
  // diameter3 30 with o 1 give 32, which becomes 40. wider records whether either section really
  // exceeded the part beneath it.
  if (c->bodyDiameter + kGeoEqualTol > c->headDiameter1) {
    c->headDiameter1 = c->bodyDiameter;
  } else {
    wider = true;
  }
  c->headDiameter2 = diameter4 + 2.0 * o;
  if (c->headDiameter1 + kGeoEqualTol > c->headDiameter2) {
    c->headDiameter2 = c->headDiameter1;
  } else {
    wider = true;
  }
  c->headStepTop = c->holderTop + length3;
  c->headTop = c->headStepTop + length4;
  // Sections no wider than the body cannot raise the angle.
  if (!wider) return;
  // Each section's corner is taken at its bottom height: holderTop for the first section and
  // headStepTop for the second.
  if (std::fabs(c->holderTop) >= kGeoEqualTol) widenAngle(c, c->headDiameter1, c->holderTop);
  if (std::fabs(c->headStepTop) >= kGeoEqualTol) widenAngle(c, c->headDiameter2, c->headStepTop);
}

void holderClearanceSetExact(int flag) { exactMargin = flag; }

void holderClearanceSetMargin(double margin) {
  fixedMargin = 1;
  // A fixed margin of 0 or below becomes kHolderMinFixedMargin.
  fixedMarginValue = std::max(margin, kHolderMinFixedMargin);
}

double holderClearanceMargin() { return clearanceMargin; }

void holderClearanceReset() {
  clearanceMargin = 0.0;
  exactMargin = 0;
  fixedMargin = 0;
  fixedMarginValue = 0.0;
}

ModelGrid* holderClearanceGrid(const ModelRec* model, double length, double angle) {
  if (model == nullptr || model->tool == nullptr) return nullptr;
  const ToolShape* tool = model->tool;
  double a = angle;
  // Example: angle 0 becomes 0.001. With the taper on, 2 degrees adds about 0.0349. The cap at
  // pi/2 keeps sin(a) at 1 or below.
  if (std::fabs(a) < kHolderGridZeroAngle) a = kHolderGridMinAngle;
  if (tool->taperOn) a += tool->taperAngle * std::numbers::pi / 180.0;
  a = std::min(a, std::numbers::pi / 2.0);
  // Example: length 100 and a 0.1 give reach ≈ 9.98 + radius 5 = 14.98, so cells ≈ 29.97 wide.
  const double reach = length * std::sin(a) + tool->radius;
  const double s = 2.0 * reach;
  double dx;
  double dy;
  int count;
  // Triangle models take their extent and count from the triangle list. Other kinds use the model
  // box and the facet count.
  if (model->kind == kModelKindTriangles) {
    if (model->triangles == nullptr || model->triangles->count <= 0) return nullptr;
    dx = model->triangles->maxX - model->triangles->minX;
    dy = model->triangles->maxY - model->triangles->minY;
    count = model->triangles->count;
  } else {
    if (model->facets == nullptr || model->facetCount <= 0) return nullptr;
    dx = model->boxMax.x - model->boxMin.x;
    dy = model->boxMax.y - model->boxMin.y;
    count = model->facetCount;
  }
  // A cell size of 0 (no reach) divides into an infinite count, which the
  // side limit caps; an extent of 0 then stays one cell.
  const auto side = [s](double extent) {
    const double e = std::fabs(extent);
    if (e == 0.0) return 1;
    const double n = std::floor(e / s) + 1.0;
    // A NaN count fails this test and gives one cell.
    if (!(n >= 1.0)) return 1;
    return n > kHolderGridMaxSide ? kHolderGridMaxSide : static_cast<int>(n);
  };
  // Rows come from the y extent and columns from the x extent.
  ModelGrid* g = modelGridNew(side(dy), side(dx), kModelGridCellCapacity);
  if (g == nullptr) return nullptr;
  // On a failed fill the grid is freed and null is returned. On success the caller owns g.
  if (modelGridFill(g, count, &model->boxMin, &model->boxMax, model->minCorners, model->maxCorners,
                    reach) < 0) {
    modelGridFree(g);
    return nullptr;
  }
  return g;
}
