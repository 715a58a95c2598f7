// A job file run through the host program of this build, as the tool tests
// run their jobs.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace tsupport {

// Writes job as dir's job.CFG beside its temporary folder tmp/ and runs
// "tessaro -Sjob.CFG" there with this build's library, OMP_NUM_THREADS
// threads and the extra environment entries env.  Needs the test's
// TESSARO_HOST_PATH and TESSARO_LIBRARY_PATH.
inline ProcessResult runHostCfgJob(const TempDir& dir, const std::string& job, const char* threads,
                                   const std::vector<std::string>& env = {}) {
  if (!writeFile(dir.file("job.CFG"), job)) {
    ProcessResult failed;
    failed.err = "job.CFG cannot be written";
    return failed;
  }
  std::filesystem::create_directory(dir.file("tmp"));
  ProcessOptions options;
  options.workDir = dir.path();
  options.env = {std::string("TESSARO_LIBRARY=") + TESSARO_LIBRARY_PATH,
                 std::string("OMP_NUM_THREADS=") + threads};
  options.env.insert(options.env.end(), env.begin(), env.end());
  return runProcess({TESSARO_HOST_PATH, "-Sjob.CFG"}, options);
}

}  // namespace tsupport
