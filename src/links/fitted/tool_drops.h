// The tool drops that fit macros and links to the model: at one point, and
// along the model's guide curve with the engine of the model's kind.
#pragma once

#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "geometry/primitives/vec.h"
#include "model/contact/contact_settings.h"
#include "model/mesh/model.h"

// The height below every surface of the model that a point drop starts
// from: the box bottom, or the floor when that lies higher.
double linkDropStartZ(const ModelRec* model);

// The model's tool (and the groups' tools) dropped at position's x, y,
// starting at position->z: position->z becomes the tool height (contacts
// only raise it), *contact the contact (when not null).  The drop's result:
// 0 when nothing was touched.
int linkDropToolAt(const ModelRec* model, Vec3d* position, Vec3d* contact);

// A working copy of model for a drop along curve: no boundaries, slope
// mode 0, curve as its guide curve; when stepTols is above 0 and twice the
// sample step exceeds the curve's length, the sample step is at most
// stepTols tolerances.  Null when the copy cannot be made.  Free with
// modelFreeCopy (the curve stays the caller's).
ModelRec* linkCurveModelCopy(const ModelRec* model, CurveRec* curve, double stepTols);

// The tool dropped along model->guideCurve into path (null: probe) with
// the triangle engine for triangle lists (kind 3), the facet engine else.
int linkDropAlongByKind(ModelRec* model, Pline* path);

// The same with the drop's own settings (any thread).
int linkDropAlongByKindIn(ContactContext* ctx, ModelRec* model, Pline* path);
