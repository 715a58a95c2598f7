// The reduction of a contour: long runs of short lines, as faceted input
// gives them, become fitted arcs and lines, so that later offsets stay small
// and smooth.
//
// Cycle thread only.
#pragma once

#include <vector>

#include "cycles/pocket/contours/contour_store.h"

// Contours of at most this many elements are reduced only when forced.
inline constexpr int kPktReduceAbove = 64;
// Runs of fewer lines than this are copied as they are.
inline constexpr int kPktReduceMinRun = 10;

// Reduces the closed contour of n elements in place (room for capacity
// elements) with the fitting tolerance t: every run of kPktReduceMinRun or
// more consecutive lines of one tag is fitted with arcs and lines (each new
// element keeps the run's tag); arcs and shorter runs are copied.  A result
// that crosses itself is made again with 0.2 t.  The result is cleaned and
// its arcs of a quarter circle or more are split at their middle.
//
// Returns the new count; n when nothing was done (the "suppressReduction"
// setting, n <= kPktReduceAbove without force, a result that does not fit
// into capacity, or no memory); 0 when both results cross themselves (the
// elements are then unchanged).
int pktReduceContour(PktElement* elements, int n, int capacity, double t, int force);

// pktReduceContour with the elements left as they are: the count it
// returns; when the elements change, *out holds the new ones from its start
// (and may hold more after them), otherwise *out stays as it was.
int pktReduceInto(const PktElement* elements, int n, int capacity, double t, int force,
                  std::vector<PktElement>* out);

// pktReduceContour on every contour of the named list, each stored back with
// its new count; a contour whose reduction crosses itself keeps its
// elements.  1, or -1 when a contour cannot be stored back.
int pktReduceList(PktList list, double t, int force);

// Splits every arc that sweeps a quarter circle or more into two halves at
// its middle (out has room for capacity elements; the arcs stay whole from
// where it would overflow).  Returns the new count.
int pktSplitQuarterArcs(PktElement* elements, int n, int capacity);
