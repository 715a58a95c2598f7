// Reads the input as a macro file: the whole-file check, and the macro it
// describes at a level path end and at a sloped one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "links/macros/macro_build.h"
#include "links/macros/macro_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzzWriteInput(data, size, "input.mac");
  MacroFileFault fault;
  macroFileCheck(path.c_str(), &fault);
  MacroParams params = linkParamsDefaults().macro;
  params.stepAngle = 0.1;
  macroFree(macroReadFile(kMacroApproach, Vec3d{1, 2, 3}, Vec3d{0, 2, 3}, &params, path.c_str()));
  macroFree(macroReadFile(kMacroRetract, Vec3d{1, 2, 3}, Vec3d{0, 1, 2}, &params, path.c_str()));
  return 0;
}
