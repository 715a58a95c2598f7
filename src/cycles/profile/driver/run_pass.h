// The pass counters of a profile run, kept by the run (profile_run.h) and
// read by the drivers.  Cycle thread; the descriptor puts them back to 0 at
// the start of every run.
#pragma once

// 1 while the swapped pass of a cross optimisation runs.
extern int crossPassActive;

// The number of the pass that runs, counted from 1 for the first pass of
// each run (whichever passes the job skips); 0 outside a run.
extern int passOfRun;

// Message sent (level 9, with the infeed kind) when a pass reaches a
// driver kind that has none; the pass then fails with -1.
constexpr int kMsgNoDriver = 4310;
