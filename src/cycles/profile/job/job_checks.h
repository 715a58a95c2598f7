// The checks that a profile job's values pass before any work is done for
// them: every number is finite.  A job that fails is refused (the run's
// status word kCycStatusRefused) with a numbered message that names the key.
//
// Cycle thread only.
#pragma once

#include "cycles/profile/job/job_record.h"

// Message (level 9) of a job value that is not a finite number: "KEY VALUE"
// as the job gave them ("*SICHEBENE nan").
inline constexpr int kMsgJobValueNotFinite = 342;

// Refuses a job with a value that is not a finite number: the fault of the
// last reading (jobNumberFault), else the first real field of job (the
// record as read) that is NaN or infinite, named by the first keyword of
// its row.  The second catches a value that an earlier reading of the
// process left in the record.  1, or -1 after message kMsgJobValueNotFinite.
int profCheckJobNumbers(const JobRecord& job);
