// The rest-information file: the finishing rings of a tool written as G-code
// text lines, so that a later run with a smaller tool can find the material
// that this tool left in the corners.
//
// One record per line, lengths divided by the working scale:
//   "G191 R<r>"                 the radius of the tool whose rings follow
//   "G41 X<x> Y<y>"             a contour starts at the point
//   "G1 X<x> Y<y>"              a line to the point
//   "G2 X<x> Y<y> I<i> J<j>"    a clockwise arc to the point about the
//   "G3 X<x> Y<y> I<i> J<j>"    centre (I, J) (absolute); G3 counter-clockwise
//   "G40"                       the contour ends
// Numbers have four decimals.  The file is written with LF line ends and
// read with LF or CRLF, in the C locale whatever locale the host set.  The
// reader also takes "G42" as "G41" and "G192" as "G191".
//
// When the rest name names a contour list of the store (the reference rest
// uses "REST"), the rings go into that list and no file is written.  Only
// REST takes them: every other list is a working list of the level, and a
// name of one is refused as a rest file that cannot be written.
//
// Cycle thread only.
#pragma once

#include <optional>
#include <string>

#include "cycles/pocket/contours/contour_store.h"

// Kernel codes of the file.
inline constexpr int kPktCodeRestWrite = 3250;      // cannot be created or written
inline constexpr int kPktCodeRestOpen = 3251;       // cannot be opened, or no rest region
inline constexpr int kPktCodeRestDamaged = 3252;    // an incomplete line, or a store failure
inline constexpr int kPktCodeRestNotLarger = 3253;  // the previous tool is not larger
inline constexpr int kPktCodeRestShort = 3255;      // a rest region below the minimum length

// Lines longer than this are refused as damaged rather than read into
// memory without bound.
inline constexpr std::size_t kPktRestMaxLine = 4096;

// What the run's settings say about the file; the cycle sets it from
// "generateRif", "evaluateRif" and "rifSource" at the start of every run.
struct PktRestSwitches {
  int generate = 0;  // the rings of this run are written
  int evaluate = 0;  // this run reads the rings of a larger tool
  std::string name;  // the file, or a contour list of the store
};
extern PktRestSwitches pktRestSwitches;

// Starts the file with the radius (working unit): a new file holding the
// line "G191 R...", which replaces a regular file of that name.  1; 0 when
// generating is off; -1 when the file cannot be written or something else
// than a regular file stands at the name (a device, a pipe, a directory, a
// link: left as it is), kernel code 3250.  With the name of REST nothing is
// written and the list is opened where it is not open yet (1; -1 with
// kernel code 3020 when it cannot be); the name of any other list is
// refused with kernel code 3250 (-1), the list left as it is.
int pktRestFileBegin(double radius);
// Appends the contour: with the name of REST to that list (header as
// given); otherwise the lines "G41", one per element and "G40" to the file,
// which is opened and closed for it.  1; 0 when generating is off or the
// contour is empty; -1 when the list refuses it (kernel code 3020), the
// name is that of another list or the file cannot be opened or written
// (kernel code 3250).
int pktRestFileAdd(const PktElement* elements, int n, const PktContour* header);
// Reads the file: its contours go to the list (when not null), each with the
// number of contours read so far as its level and group mark 0, and the
// radius to *radius, both multiplied by the working scale.  2 when the last
// radius record was "G192", 1 for "G191", 0 when there was none or
// evaluating is off; -1 on failure (kernel code 3251 when the file cannot
// be opened, 3252 for an incomplete line, an element outside a contour, a
// line longer than kPktRestMaxLine, or a contour the list refuses).
int pktRestFileRead(std::optional<PktList> list, double* radius);
