// The settings file with which the profile cycle's pocket strategy runs the
// pocket cycle: the job's pocket geometry, stepover and offset turned into
// the pocket's tool diameter, plane allowance and infeed factor, so that the
// pocket's first ring lies the offset inside the geometry, its rings a
// stepover apart, and what they leave is planned for a tool no wider than
// the job's ball.
#pragma once

#include <string>

struct JobRecord;

// The text of the settings file for job (its lengths in internal units, as
// the prepared job holds them; scale is the job's length scale, by which
// every length written is divided).  counterClockwise chooses the
// orientation of the rings.  Backslashes of the two file names are written
// as slashes.
std::string pocketPcfText(const JobRecord& job, double scale, bool counterClockwise,
                          const char* pofPath);

// Writes pocketPcfText into pcfPath (replacing it whole).  1, or -1 when the
// file cannot be written.
int pocketWritePcf(const JobRecord& job, double scale, bool counterClockwise, const char* pcfPath,
                   const char* pofPath);
