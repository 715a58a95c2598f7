// The wavy outline of the pocket benchmarks: a 200 x 120 mm rectangle whose
// edges carry a sine wave of amplitude 0.4 mm and a wavelength of about
// 3 mm (a whole number of waves per edge), made of alternating lines and
// arcs.
#pragma once

#include <vector>

#include "cycles/pocket/offset/offset_shapes.h"

namespace wavybench {

constexpr double kWidth = 200.0;
constexpr double kHeight = 120.0;
constexpr double kAmplitude = 0.4;
constexpr double kWavelength = 3.0;

// The outline from (shift, 0), counter-clockwise, of about n elements.
inline std::vector<PktElement> wavyOutline(int n, double shift) {
  return pocket_offset_test::wavyRectangle(kWidth, kHeight, kAmplitude, kWavelength, n, shift);
}

}  // namespace wavybench
