// The moves of a pocket run's POF and their geometry, shared by the pocket
// tests that check where the tool goes: the moves read back from the
// geometry channel, the distance from a point to a move, and points along
// the moves.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace pocket_paths_test {

// One move of the POF's geometry channel.
struct Move {
  char kind = 'L';   // 'M' rapid, 'L' line, 'A' arc
  bool cut = false;  // inside a contour bracket
  double x = 0.0, y = 0.0, z = 0.0;
  double cx = 0.0, cy = 0.0;
  int direction = 0;  // arcs: +1 counter-clockwise, -1 clockwise
  bool xy = false;    // the move changes x or y
};

// The value of axis a in body: "a[/v]" for a line, "a[/v/c]" for an arc
// (end and centre).
inline bool axisValue(const std::string& body, char a, double* end, double* centre) {
  const std::string key = std::string(" ") + a + "[/";
  const std::size_t p = body.find(key);
  if (p == std::string::npos) return false;
  char* next = nullptr;
  *end = std::strtod(body.c_str() + p + key.size(), &next);
  if (centre != nullptr && *next == '/') *centre = std::strtod(next + 1, nullptr);
  return true;
}

inline std::vector<Move> movesOf(const std::vector<std::string>& pof) {
  std::vector<Move> moves;
  Move at;
  bool cut = false;
  for (const std::string& line : pof) {
    if (line.rfind("31: oContour(", 0) == 0) cut = true;
    if (line == "31: }") cut = false;
    char kind = 0;
    for (const char k : {'M', 'L', 'A'}) {
      if (line.rfind(std::string("31: o") + k + "[", 0) == 0) kind = k;
    }
    if (kind == 0) continue;
    Move m = at;
    m.kind = kind;
    m.cut = cut;
    const bool hx = axisValue(line, 'x', &m.x, &m.cx);
    const bool hy = axisValue(line, 'y', &m.y, &m.cy);
    axisValue(line, 'z', &m.z, nullptr);
    m.xy = hx || hy;
    m.direction = line.find("o[-]") != std::string::npos ? -1 : 1;
    moves.push_back(m);
    at = m;
  }
  return moves;
}

// Distance from p to the move from (x0, y0) (a line, or an arc about its
// centre from its start to its end in its direction).
inline double distanceToMove(double px, double py, double x0, double y0, const Move& m) {
  if (m.kind == 'A') {
    const double r = std::hypot(x0 - m.cx, y0 - m.cy);
    const double a0 = std::atan2(y0 - m.cy, x0 - m.cx);
    const double a1 = std::atan2(m.y - m.cy, m.x - m.cx);
    const double a = std::atan2(py - m.cy, px - m.cx);
    const double turn = 2.0 * M_PI;
    const auto sweep = [&](double from, double to) {
      const double d = m.direction > 0 ? to - from : from - to;
      return std::fmod(std::fmod(d, turn) + turn, turn);
    };
    if (sweep(a0, a) <= sweep(a0, a1)) return std::fabs(std::hypot(px - m.cx, py - m.cy) - r);
    return std::min(std::hypot(px - x0, py - y0), std::hypot(px - m.x, py - m.y));
  }
  const double dx = m.x - x0, dy = m.y - y0;
  const double len2 = dx * dx + dy * dy;
  const double t =
      len2 > 0.0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

// A cutting move from its start point.
struct Piece {
  double x0, y0;
  Move m;
};

// The points of the piece from its start to its end, arcs with a chord
// error below 1e-4.
inline std::vector<std::pair<double, double>> piecePoints(const Piece& c) {
  std::vector<std::pair<double, double>> pts = {{c.x0, c.y0}};
  if (c.m.kind == 'A') {
    const double r = std::hypot(c.x0 - c.m.cx, c.y0 - c.m.cy);
    const double a0 = std::atan2(c.y0 - c.m.cy, c.x0 - c.m.cx);
    double sweep = std::atan2(c.m.y - c.m.cy, c.m.x - c.m.cx) - a0;
    if (c.m.direction > 0 && sweep <= 0.0) sweep += 2.0 * M_PI;
    if (c.m.direction < 0 && sweep >= 0.0) sweep -= 2.0 * M_PI;
    const int k = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) * r / 0.05)));
    for (int i = 1; i < k; ++i) {
      const double a = a0 + sweep * i / k;
      pts.emplace_back(c.m.cx + r * std::cos(a), c.m.cy + r * std::sin(a));
    }
  }
  pts.emplace_back(c.m.x, c.m.y);
  return pts;
}

// The points of a straight piece between its ends, 0.05 apart or less
// (none for an arc).
inline std::vector<std::pair<double, double>> lineInside(const Piece& c) {
  std::vector<std::pair<double, double>> pts;
  if (c.m.kind != 'L') return pts;
  const int k = static_cast<int>(std::hypot(c.m.x - c.x0, c.m.y - c.y0) / 0.05) + 1;
  for (int i = 1; i < k; ++i) {
    pts.emplace_back(c.x0 + (c.m.x - c.x0) * i / k, c.y0 + (c.m.y - c.y0) * i / k);
  }
  return pts;
}

// Points along the cutting move from its start, at most step apart.
inline std::vector<std::pair<double, double>> movePoints(const Piece& c, double step) {
  std::vector<std::pair<double, double>> pts = piecePoints(c);
  std::vector<std::pair<double, double>> out = {pts.front()};
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const auto [x0, y0] = pts[i - 1];
    const auto [x1, y1] = pts[i];
    const int k = std::max(1, static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0) / step)));
    for (int j = 1; j <= k; ++j) out.emplace_back(x0 + (x1 - x0) * j / k, y0 + (y1 - y0) * j / k);
  }
  return out;
}

// The cutting moves that change x or y, each from the point before it.
inline std::vector<Piece> cuttingPieces(const std::vector<Move>& moves) {
  std::vector<Piece> cuts;
  for (std::size_t i = 1; i < moves.size(); ++i) {
    if (moves[i].cut && moves[i].xy) cuts.push_back({moves[i - 1].x, moves[i - 1].y, moves[i]});
  }
  return cuts;
}

// The strategies and the settings that change how rings are made and
// linked, each with its stepover (a share of the tool diameter).  Where the
// outline is a stock outline it is no wall: the tool may reach over it.  As
// an open pocket the bottom and the right side of the outline are open, its
// rings running 1 past them, or an overlap wider than the walls' keep-out
// (the rings still keep off the walls).
struct PocketJobKind {
  const char* name;
  double stepover;
  const char* settings;
  bool stockOutline = false;
  bool openCorner = false;  // the bottom and the right side open ("clip")
  // The islands run against the outline ("multi" stock takes a contour
  // inside the outline that runs with it for a pocket of its own).
  bool islandsClockwise = false;
};

inline const std::vector<PocketJobKind>& pocketJobKinds() {
  static const std::vector<PocketJobKind> kinds = {
      {"contour_parallel", 0.5, ""},
      {"outside_in", 0.5, "strategy := outsideIn\n"},
      {"outside_in_direct", 0.5, "strategy := outsideInDirect\n"},
      {"axis_parallel", 0.5, "strategy := axisParallel\n"},
      // Without open edges stock outside-in falls back to contour parallel
      // on the reversed contours.
      {"stock_outside_in", 0.5, "strategy := stockOutin\n"},
      // The open pocket without open sides is cut inside out.
      {"open_pocket_closed", 0.5, "strategy := openPocket\n"},
      {"split_path", 0.5, "splitPath := true\n"},
      {"wide_stepover", 0.8, ""},
      // Helices down into the rings and the leftovers between them.
      {"helical_entries", 0.8, "plungeType := helical\n"},
      {"stock_contour", 0.5, "stock := true\n", true},
      {"rounded_corners", 0.5, "filletRadius := 0.7\nfilletCorners := true\n"},
      {"tangent_links", 0.5, "infeedRadius := 0.7\n"},
      {"trochoidal_links", 0.5, "infeedRadius := 0.7\ntrochoidSteps := 2\n"},
      {"open_pocket", 0.5, "strategy := openPocket\noverlap := 1\n", false, true},
      {"open_pocket_overlap_past_the_walls_bands", 0.5, "strategy := openPocket\noverlap := 5\n",
       false, true},
  };
  return kinds;
}

}  // namespace pocket_paths_test
