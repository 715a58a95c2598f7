// The profile cycle's run: preparation, then the cross-optimisation passes
// (before / main / after), each handed to the driver of the job's infeed
// kind.
#pragma once

#include "cycles/profile/driver/run_pass.h"
#include "cycles/profile/job/profile_job_record.h"
#include "links/params/link_params.h"
#include "model/mesh/model.h"

// Computes the paths of one pass from the working job record, the link
// parameters and the pass's copy of the run's model (jobModel); 0 or more
// done, negative failed (-2 cancelled).
using ProfDriver = int (*)(JobRecord& job, LinkParams& link, ModelRec& model);

// The driver kinds: the parallel driver serves infeed kind 1, the
// sequential driver every other kind.
enum ProfDriverKind { kProfDriverParallel = 0, kProfDriverSequential = 1 };

// Installs the driver of a kind (null: the kind's own driver, the parallel
// or the sequential driver).  Cycle thread, outside a run.
void profSetDriver(ProfDriverKind kind, ProfDriver driver);

// The working record of the current (or last) run, in internal units.
const JobRecord& profRunJob();

// Sends the moves, pieces and cutting-path elements of the link output to
// the output adapter, as a run does.  Cycle thread, outside a run.
void profSetOutputHooks();

// Runs the job: prepares the working record from jobRecord (read first from
// path when not null), sets up the output (move hooks to the output
// adapter, the cycle header), runs the passes and ends the output.  Returns the last driver
// result, -1 when the job file could not be read, kCycResultRefused when
// validation turned the job down (nothing is output then).  jobRecord itself
// is left as read.
int profRunCycle(const char* path);
