// Reads the input as the contours of a kFY geometry file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "geometry/curves/curve.h"
#include "geometry/curves/kfy_contours.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzzWriteInput(data, size, "input.kfy");
  curveFree(kfyReadContours(path.c_str(), 0.01));
  return 0;
}
