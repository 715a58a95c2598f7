/*
 * Reads tool positions back from POF text. pofReadAxes updates a running point from one contour
 * record. pofCuttingPieces walks the lines and starts a piece at each "12: G 1 pth".
 */
#include "support/pof_moves.h"

#include <cstdlib>

#include "support/temp_dir.h"

namespace tsupport {

void pofReadAxes(const std::string& line, PofPoint* at) {
  for (const char axis : {'x', 'y', 'z'}) {
    const std::size_t k = line.find(std::string(1, axis) + "[/");
    if (k == std::string::npos) continue;
    // k + 3 skips the axis letter and "[/", so "x[/12.5]" gives 12.5; strtod stops at the "]".
    const double v = std::strtod(line.c_str() + k + 3, nullptr);
    (axis == 'x' ? at->x : axis == 'y' ? at->y : at->z) = v;
  }
}

std::vector<std::vector<PofPoint>> pofCuttingPieces(const std::string& pof) {
  std::vector<std::vector<PofPoint>> pieces;
  PofPoint at{0, 0, 0};
  bool cutting = false;
  for (const std::string& line : splitLines(pof)) {
    if (line.rfind("12: G ", 0) == 0) {
      // Any other G line ends cutting, but later contour records still move the point, so the next
      // piece starts where they left it.
      cutting = line == "12: G 1 pth";
      if (cutting) pieces.push_back({at});
      continue;
    }
    if (line.rfind("31: o", 0) != 0) continue;
    pofReadAxes(line, &at);
    if (cutting && line.rfind("31: oL", 0) == 0) pieces.back().push_back(at);
  }
  return pieces;
}

}  // namespace tsupport
