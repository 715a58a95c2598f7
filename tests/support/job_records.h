// Comparison of job records field by field: a byte comparison of whole
// records would also compare the padding between fields, which copies need
// not keep.
#pragma once

#include <string>

#include "cycles/profile/job/profile_job_record.h"

namespace tsupport {

// The keywords (one per field) whose values differ between a and b; empty
// when the records hold the same values.
std::string jobRecordDifferences(const JobRecord& a, const JobRecord& b);

// Writes the roof (testmodels::roofStl) as roof.stl and the square
// (5,5)-(35,35) as square.bnd into dir, and sets the working record for a
// profile run over them: a ball of radius 3, zigzag, depth -1, retract
// plane 50, precision 0.01, temporary files in dir.  The strategy, the
// stepover and the infeed are the caller's.  False when a file cannot be
// written.
bool setRoofJob(const std::string& dir);

}  // namespace tsupport
