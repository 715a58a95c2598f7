// The records that go out before a level's cutting moves: the technology
// block (feed aliases, tool, spindle, planes, frame) and the cutter
// compensation.  Cycle thread only; all output goes to pktCycle.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"

// Makes the next pktWriteTechnology of the run write the block again; the
// cycle calls it at the start of every run.
void pktResetTechnology();

// Resets the move output's plunge count, sets its plunge-needed flag and,
// once per run and never in collect mode, writes the technology block.
void pktWriteTechnology();
