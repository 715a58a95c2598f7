// Reads the input as a BND boundary file, with island detection and sorted
// by orientation, and as a boundary set (with its 3D profiles).
#include <cstddef>
#include <cstdint>
#include <string>

#include "boundaries/records/bnd_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzzWriteInput(data, size, "input.bnd");
  bndFreeList(bndReadFile(path.c_str(), 0.5, 0.1));
  bndFreeList(bndReadFileSorted(path.c_str(), 0, 0, 1));
  bndSetFree(bndSetLoad(path.c_str()));
  return 0;
}
