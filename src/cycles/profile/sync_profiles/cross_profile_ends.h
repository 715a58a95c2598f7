// The ends of a cross profile: settling the drop line's ends where the tool
// stands free, and the partial trim around the point above the first guide
// curve.
//
// Threads: cycle thread (the drops read the contact settings).
#pragma once

#include "geometry/pline/pline.h"
#include "model/mesh/model.h"

// 1 when the tool lowered at the point's x and y (from the model box's
// lowest z, or from 1 below the point when the point lies lower) touches
// nothing or stands no higher than the point's z + tol (the model's
// tolerance); a free point that touches above its own z takes that height.
// 0 when the tool stands higher.
int crossEndFree(const ModelRec* model, Vec3d* point);

// Settles a line end along the unit direction dir: a free end stays;
// otherwise the point 2 tol along dir must be free, and the end becomes the
// free point found by bisecting between the two down to tol / 2.  1, or -1
// (end unchanged) when the point 2 tol along is not free either.
int crossEndSettle(const ModelRec* model, Vec3d* end, const Vec3d& dir);

// Fixes the profile's ends against the drop line's start and end: the first
// point becomes the start settled along the direction from its contact point
// (in the profile's axes) to it; from the end, the first point whose
// contact lies between 0.00001 and the tool radius + tol away becomes the
// line's end settled along its own direction, and the profile ends there.
// Nothing without axes or points.
void crossProfileFixEnds(Pline* profile, const Vec3d& lineStart, const Vec3d& lineEnd,
                         const ModelRec* model);

// Keeps of the profile the 3D length ahead after and behind before the point
// at parameter at (inserted when missing; the last point without one): the
// points beyond are cut, those before removed, and the two new ends
// interpolated at exactly those lengths.  Every status code is cleared.
void crossProfileTrimPartial(Pline* profile, double at, double ahead, double behind);
