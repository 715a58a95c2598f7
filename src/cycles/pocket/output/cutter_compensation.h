// The cutter compensation records that bracket a cut: its direction at the
// start, its side, and compensation off.  Nothing is sent in collect mode.
// Cycle thread only; all output goes to pktCycle.
#pragma once

#include <string>

#include "cycles/pocket/contours/pocket_records.h"

// The value as numFormat writes it: the numbers of the pocket's labels and
// arguments.
std::string pktNumText(double value);

// Channel-10 "CCdirX" with "+1;" ("-1;" for a negative orientation
// setting) and the unit direction at the element's start as "x;y"; nothing
// for a direction shorter than 1e-6.  0.
int pktSendCutterDirection(const PktElement* element);
// Channel-10 "CCX" "leftOfContour" ("rightOfContour" for a negative
// orientation setting), then "tr" "CCX".  0.
int pktSendCutterSide();
// "tr" "CC0X".  0.
int pktSendCutterOff();
