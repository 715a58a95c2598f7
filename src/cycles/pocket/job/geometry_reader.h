// The pocket cycle's geometry: the contours of a kFY geometry file read
// into the contour store (INPUT, or CLAMPS for the clamp file), and the
// tool reference that lifts their z range.  Cycle thread only.
#pragma once

#include "base/cycle_context.h"
#include "cycles/pocket/contours/pocket_records.h"

// The height the tool reference adds to every z of the job: when the
// parameter "toolReference" is exactly "center", half the tool diameter for
// a ball mill and the corner radius for a radius mill; 0 otherwise.
double pktToolReferenceOffset(const CycleDescriptor* ctx);

// Joins each line with the line before it when both carry one tag, the
// earlier ends where the later starts (within 1e-7 in x and y) and the later
// goes on straight in the same direction (its joint within 1e-7 of the
// joined line): pieces of one straight edge become one line, corners stay.
// Returns the new count (n for 0 or 1 elements).
int pktMergeLinePieces(PktElement* elements, int n);

// Reads the geometry file (clampsFlag 0: pktSettings.geometryFile into
// INPUT, which is opened empty first; else the clamp file into CLAMPS).
// Objects "Contour" hold "L" lines, "A" arcs (name "-..." clockwise) and
// "P" points (the first point sets the start point when none is given; the
// contour that holds it is not stored); values set the contour's side,
// allowance, depth, surface, stock, pocket and reverse flags and its edge
// tags ("clip", "bnd").  Each contour gets its z range (top: the tool
// reference offset + surface + surfaceOffset; bottom: top - depth) and its
// own allowance in its header; a contour of exactly two lines is dropped.
// Errors go out as channel-0 error records: "5" no file name, "6,(<name>)"
// the file cannot be opened, "7,(<name>)" it opens but its header is not
// that of a kFY file (another kind of file, a damaged or newer one), "4" no
// value store, "103" INPUT cannot be
// opened, "1107" (kernel code 3025) a damaged file, "1107,(<file>: <what>
// <value>)" a coordinate or a contour's allowance, depth or surface that is
// not finite or lies beyond kPktMaxLength (pktCheckGeometryValue), "1500"
// (kernel code 3029) a contour of more than kPktMaxElements elements.  1
// read, 0 failure.
int pktReadGeometry(CycleDescriptor* ctx, int clampsFlag);

// 1 when the last read took the start point from a point object.
int pktGeometryStartGiven();
