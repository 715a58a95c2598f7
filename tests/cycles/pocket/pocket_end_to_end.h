// What the end-to-end pocket tests share: the fixture that runs each job
// in a working directory of its own, the square job, the POF as one text,
// the plunges of a path, the cutting moves checked against a clearance and
// the share of the reachable material that a path sweeps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cycles/pocket/pocket_paths.h"
#include "support/temp_dir.h"

namespace pocket_end_to_end_test {

using pocket_paths_test::cuttingPieces;
using pocket_paths_test::distanceToMove;
using pocket_paths_test::Move;
using pocket_paths_test::Piece;
using pocket_paths_test::piecePoints;

inline constexpr const char* kSquareJob =
    "pofFilename := out.pof\ngeoSource := geo.kfy\ntoolDiameter := 4\ninfeedFactor := 0.4\n"
    "surface := 0\ndepth := 3\nclearancePlane := 20\nclearanceDistance := 2\n";

inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

inline int plunges(const std::vector<Move>& moves) {
  int n = 0;
  for (const Move& m : moves) n += m.kind == 'L' && !m.xy && !m.cut;
  return n;
}

class PocketEndToEnd : public ::testing::Test {
 protected:
  tsupport::ScopedWorkDir dir_;
};

// The share of a raster over [0, width] x [0, height] (step 0.25) that the
// path's tool of radius r sweeps, among the points it must reach: points in
// the material that a tool centre within r of them can reach, a centre
// being allowed where room (its distance from all the tool must keep off,
// allowances included) is at least r.
inline double sweptShare(const std::vector<Piece>& cuts, double width, double height, double r,
                         const std::function<bool(double, double)>& inMaterial,
                         const std::function<double(double, double)>& room) {
  constexpr double kStep = 0.25;
  constexpr double kTol = 1e-4;
  const int nx = static_cast<int>(std::lround(width / kStep));
  const int ny = static_cast<int>(std::lround(height / kStep));
  std::vector<char> swept(static_cast<std::size_t>(nx * ny), 0);
  for (const Piece& c : cuts) {
    const std::vector<std::pair<double, double>> pts = piecePoints(c);
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const auto& [x, y] : pts) {
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    const int i0 = std::max(0, static_cast<int>((x0 - r) / kStep) - 1);
    const int i1 = std::min(nx - 1, static_cast<int>((x1 + r) / kStep) + 1);
    const int j0 = std::max(0, static_cast<int>((y0 - r) / kStep) - 1);
    const int j1 = std::min(ny - 1, static_cast<int>((y1 + r) / kStep) + 1);
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        char& s = swept[static_cast<std::size_t>(i * ny + j)];
        if (s == 0 &&
            distanceToMove((i + 0.5) * kStep, (j + 0.5) * kStep, c.x0, c.y0, c.m) <= r + kTol) {
          s = 1;
        }
      }
    }
  }
  int reachable = 0, covered = 0;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const double x = (i + 0.5) * kStep, y = (j + 0.5) * kStep;
      if (!inMaterial(x, y)) continue;
      bool reach = false;
      for (int k = 0; k <= 4 && !reach; ++k) {
        for (int a = 0; a < 24 && !reach; ++a) {
          const double t = r * k / 4.0, phi = a * M_PI / 12.0;
          reach = room(x + t * std::cos(phi), y + t * std::sin(phi)) >= r;
        }
      }
      if (!reach) continue;
      ++reachable;
      covered += swept[static_cast<std::size_t>(i * ny + j)];
    }
  }
  return reachable > 0 ? static_cast<double>(covered) / reachable : 0.0;
}

// The cutting moves, each point of them (arcs followed along their circle)
// checked to keep the clearance from the walls and islands, whose signed
// distance depthIn gives (positive inside the pocket).
template <class Depth>
std::vector<Piece> cutsKeeping(const std::vector<Move>& moves, const Depth& depthIn,
                               double clearance) {
  constexpr double kTol = 1e-4;
  const std::vector<Piece> cuts = cuttingPieces(moves);
  for (const Piece& c : cuts) {
    for (const auto& [x, y] : piecePoints(c)) {
      EXPECT_GE(depthIn(x, y), clearance - kTol) << x << " " << y;
    }
  }
  return cuts;
}

// A raster of the pocket in the box from the origin to (width, height): of
// the points a tool circle of radius R inside the pocket less the
// allowance can reach, the share that the cuts' tool sweeps.
template <class Depth>
double sweptShare(const std::vector<Piece>& cuts, const Depth& depthIn, double width, double height,
                  double R, double allowance) {
  return sweptShare(
      cuts, width, height, R, [&](double x, double y) { return depthIn(x, y) > allowance; },
      [&](double x, double y) { return depthIn(x, y) - allowance; });
}

}  // namespace pocket_end_to_end_test
