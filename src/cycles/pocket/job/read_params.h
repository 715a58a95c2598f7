// The pocket cycle's read-parameters slot: the run's parameter list into
// pktSettings, pktParamSwitches and the job record's mirrors, the kernel
// settings text, and the INPUT geometry.  Cycle thread only.
#pragma once

#include "base/cycle_context.h"

// Slot 10.  The mandatory keys "geoSource" (unless a geometry file is kept
// from before) and "toolDiameter" each send a channel-0 record 102 "error"
// "1,(<key>)" when missing, and reading goes on; then the optional keys in
// their fixed order (a later key that writes the same field wins), the
// kernel settings text (pktParseKernelSettings), and the INPUT geometry
// (pktReadGeometry).  Angles stay in degrees in the settings (a setting
// that a later run does not name is kept, and must not be converted twice);
// their radians are derived where they are used.  1 when every mandatory
// key was found and the geometry was read, else 0.
int pktReadParams(CycleDescriptor* ctx);

// The plunge angle and the angle step of helix and ramp in radians.
double pktPlungeAngleRad();
double pktAngleResolutionRad();
