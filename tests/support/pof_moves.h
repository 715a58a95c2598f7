// The tool positions of POF text as the end-to-end tests read them back.
#pragma once

#include <string>
#include <vector>

namespace tsupport {

struct PofPoint {
  double x, y, z;
};

// Sets the axes that a contour record of the POF file names ("x[/12.5]");
// the others keep their value.
void pofReadAxes(const std::string& line, PofPoint* at);

// The cutting moves of the POF text, one vector per piece (the piece's
// first point is where the link left the tool).  Contour records name only
// the axes that change.
std::vector<std::vector<PofPoint>> pofCuttingPieces(const std::string& pof);

}  // namespace tsupport
