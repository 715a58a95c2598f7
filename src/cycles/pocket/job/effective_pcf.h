// The settings of a ".CFG" pocket job written out as a PCF file (the
// effective PCF), and the job file's tool reference.  Cycle thread only.
#pragma once

#include <ctime>
#include <string>

#include "base/cycle_context.h"

// The clock of the effective PCF's date line; null restores the system
// clock.  Tests set a fixed one.
using PktClock = std::time_t (*)();
void pktSetPcfClock(PktClock clock);

// The job record's TMP_DIR, "/" when it is not empty, then name.
std::string pktTempPath(const char* name);

// Writes pktJobRecord as a PCF file at path, one "key := value" line per
// setting in a fixed order and spacing, framed by comment lines with the
// local date and time.  Every setting also goes into ctx's parameter list
// (origin 0, numbers by numFormat), whether or not the file could be
// written.  Numbers are written in the C locale, lines end in LF.  1, or 0
// when the file cannot be created or written.
int pktWriteEffectivePcf(CycleDescriptor* ctx, const char* path);

// The job file's tool reference: the last "*TOOL_REFERENCE" line names it
// (none or empty: 0); its "*TREF_<name>" line gives the tool reference
// value, read by pktToolReferenceValue.  Sends error "771,<name>" and
// returns 1 when that line exists, else error "770,<name>" and 0.
int pktReadToolReference(CycleDescriptor* ctx);
double pktToolReferenceValue();
// Forgets the tool reference value (0, as at load).
void pktResetToolReference();
