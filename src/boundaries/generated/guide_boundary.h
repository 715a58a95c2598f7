// The boundary enclosed by the two guide curves of a regular ('r') or flow
// ('f') guide curve: the region a regular job machines when it names no
// boundary file.
#pragma once

#include "boundaries/records/boundary_rec.h"
#include "geometry/curves/curve.h"

// A new outer boundary (origin kind kBndOriginRead) along the first guide
// curve from its first to its last point, across to the last point of the
// second, back along the second to its first point and across to the start:
// as many segments as the two curves have points.  contactOffset and
// reduceOffset are stored; with |reduceOffset| >= 0.00001 the contour is
// shrunk by it (bndOffset with -reduceOffset) and its box set anew; when
// that fails message kBndMsgNotReducible is sent and the result is null.
// Null also for another kind, a guide curve without points or no memory.
// Free with bndFreeList.
BoundaryRec* bndFromGuideCurves(const CurveRec* profile, double contactOffset, double reduceOffset);
