#include "links/fitted/tool_drops.h"

#include "model/drop/contact_drop.h"
#include "model/drop/drop_along_curve.h"

double linkDropStartZ(const ModelRec* model) {
  return model->floorZ > model->boxMin.z ? model->floorZ : model->boxMin.z;
}

int linkDropToolAt(const ModelRec* model, Vec3d* position, Vec3d* contact) {
  Vec3d touch{};
  int kind = 0;
  const int r = contactDropAtPoint(model, position, &touch, &kind);
  if (contact != nullptr) *contact = touch;
  return r;
}

int linkDropAlongByKind(ModelRec* model, Pline* path) {
  return model->kind == kModelKindTriangles ? projDropAlongCurve(model, path)
                                            : contactDropAlongCurve(model, path);
}
