// Reads the input as a profile file: the first profile's points, every
// profile as a chain, the count of profiles.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "geometry/curves/curve.h"
#include "geometry/curves/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzzWriteInput(data, size, "input.prf");
  constexpr int kCap = 64;
  Vec2d points[kCap];
  double z[kCap];
  prfReadPoints(points, z, path.c_str(), kCap);
  prfCountProfiles(path.c_str());
  curveFree(curveReadPrfChain(path.c_str(), nullptr, 0, 1, 1, 0.5, -0.5));
  return 0;
}
