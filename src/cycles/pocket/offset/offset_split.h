// The loop removal that decides by distance: the closed raw offset of a
// contour is cut at its self-crossings into pieces, a piece that comes
// nearer than the offset distance to the contour is dropped, and the pieces
// that remain are joined at their crossings into loops.  A piece must also
// lie on the offset's side of the contour: where the contour is narrower
// than twice the distance, the raw offset folds over to its far side.  Every point of a
// loop it gives lies at the offset distance from the contour; it does not
// depend on the shape of the raw offset between the crossings, so it holds
// where elements are short against the distance and the raw offset folds
// over itself many times.
//
// Cycle thread only: the crossing search writes into its own buffer.
#pragma once

#include <vector>

#include "cycles/pocket/contours/pocket_records.h"

// The loops of the offset of the closed chain of n elements by d (> 0) to
// side s (+1 left, -1 right), into loops.  Each loop is cleaned, simplified
// with tolerance simplifyTol (contours of 40 or more elements, as the offset
// passes do) and has its arc centres fixed.  A loop whose orientation
// differs from the chain's is left out when keepOrientation is set.
//
// Returns false, with loops empty, when the pieces do not join up into
// loops (a crossing was missed or lies on three branches), when the raw
// offset has more crossings than the self-crossing search records, or when
// an element has no direction.
bool pktSplitOffsetLoops(const PktElement* elements, int n, int s, double d, double simplifyTol,
                         bool keepOrientation, std::vector<std::vector<PktElement>>* loops);
