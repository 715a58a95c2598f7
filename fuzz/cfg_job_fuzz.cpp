// Reads the input as a CFG job file: its lines, and the profile job record
// they make.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cycles/profile/job/profile_job_record.h"
#include "formats/settings/cfg_lines.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzzWriteInput(data, size, "input.CFG");
  CfgLine* lines = cfgReadFile(nullptr, path.c_str(), 0);
  jobApplyCfgLines(lines);
  cfgLinesFree(lines);
  jobFileRead(path.c_str());
  return 0;
}
