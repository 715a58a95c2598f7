// Reads the input as a spill file of the line store, line after line, as
// the store reads its files back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cycles/profile/paths/plist_store.h"
#include "fuzz_input.h"
#include "geometry/pline/pline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzzWriteInput(data, size, "plist_1");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  std::unique_ptr<Pline, int (*)(Pline*)> line(plineNew(0, 1), plineFree);
  while (line != nullptr && plistReadPline(line.get(), file) > 0) {
  }
  std::fclose(file);
  return 0;
}
