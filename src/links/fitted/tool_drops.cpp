/*
 * Fits macros and links to the model with thin wrappers: a start height below the model for point
 * drops, one tool drop at a point that hands back its contact, a model copy set up for dropping
 * along a curve, and a dispatch of the along-curve drop to the triangle or facet engine by model
 * kind.
 */
#include "links/fitted/tool_drops.h"

#include <cmath>

#include "model/drop/curve/drop_along_curve.h"
#include "model/drop/point/contact_drop.h"

double linkDropStartZ(const ModelRec* model) {
  return model->floorZ > model->boxMin.z ? model->floorZ : model->boxMin.z;
}

int linkDropToolAt(const ModelRec* model, Vec3d* position, Vec3d* contact) {
  Vec3d touch{};
  int kind = 0;
  // The contact kind reported by the drop is read into kind and then discarded.
  const int r = contactDropAtPoint(model, position, &touch, &kind);
  if (contact != nullptr) *contact = touch;
  return r;
}

ModelRec* linkCurveModelCopy(const ModelRec* model, CurveRec* curve, double stepTols) {
  ModelRec* copy = modelCopy(model);
  if (copy == nullptr) return nullptr;
  copy->boundaryChain = nullptr;
  copy->slopeMode = 0;
  copy->guideCurve = curve;
  const double length = std::fabs(curve->t1 - curve->t0);
  const double most = stepTols * copy->minStep;
  // Only curves shorter than twice the step shrink it, and it is never raised. For example, length
  // 4, maxStep 3, minStep 0.1 and stepTols 5 give most 0.5; 6 > 4 and 3 > 0.5, so maxStep becomes
  // 0.5.
  if (stepTols > 0 && 2 * copy->maxStep > length && copy->maxStep > most) copy->maxStep = most;
  return copy;
}

int linkDropAlongByKind(ModelRec* model, Pline* path) {
  return model->kind == kModelKindTriangles ? projDropAlongCurve(model, path)
                                            : contactDropAlongCurve(model, path);
}

int linkDropAlongByKindIn(ContactContext* ctx, ModelRec* model, Pline* path) {
  return model->kind == kModelKindTriangles ? projDropAlongCurveParallel(ctx, model, path)
                                            : contactDropAlongCurveParallel(ctx, model, path);
}
