// The 2D contour-parallel pocket cycle's descriptor ("qzCCP"), run by the
// profile cycle inside its own run.  Built directly on the kernel.
//
// Its slots: init (channels, header records, and the run's fresh state),
// read parameters (job/read_params.h, or a ".CFG" job's keyword lines
// first), prepare and execute (pocket_run.h), post-process and close.  All
// slots run on the cycle thread.
#pragma once

#include "cycle_kernel/cycle_descriptor.h"

extern CycleDescriptor pktCycleDescriptor;

// Slot 1: starts the run afresh (run state, working scale 1, no last error,
// signal word 0, technology pending, move output at its start, the kernel's
// error messages and the POF reader's error table installed), reads the
// output flags "NCOutp" (forced off in CFG mode), "drillPointsOutp" and
// "originalOutp", "precision" and the geometry source, registers the
// channels with their POF and kFY writers, and sends 103 "cycle" (the
// title), 109 "msgFile", 110 "layers" (3 with NC output, 12, 30 with drill
// points, 32 with NC output, 33 with the original path), the parameter
// comments, the tool axis and, for a positive "ppJobID", the part begin.
// The kernel echoes the parameters after it.  Returns 1.
int pktInitOutput(CycleDescriptor* ctx);
// Slot 11 (".CFG" job): the job lines into the job record, the NC and tool
// systems, the tool reference, the effective PCF "tmp.pcf" in the job's
// temporary directory (the parameter list is filled also when the file
// cannot be written), then slot 10.  Its result.
int pktReadJobLines(CycleDescriptor* ctx);
// Slot 14: INPUT and SPAN emptied; a rapid move up to the clearance plane
// when it lies above the retract plane.  Returns 1.
int pktPostCleanup(CycleDescriptor* ctx);
// Slot 15: the part end of a positive "ppJobID", 104 "cycleEnd" with the
// title; the channel registry freed.  When the run sent an error that fails
// it (pktRunFailed), the signal word becomes 1 (the caller reads it as the
// pocket's failure), a status still 0 becomes 1 before the end record, and
// the result is 0, so that the run's code fails too.  Otherwise 1.
int pktEnd(CycleDescriptor* ctx);
