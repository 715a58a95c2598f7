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

// The circle of an arc piece and the angles it covers: from a0 through the
// signed sweep (a whole turn when it ends where it starts).
struct ArcSpan {
  double cx, cy, r, a0, sweep;

  explicit ArcSpan(const Piece& c) : cx(c.m.cx), cy(c.m.cy) {
    r = std::hypot(c.x0 - cx, c.y0 - cy);
    a0 = std::atan2(c.y0 - cy, c.x0 - cx);
    const double turn = 2.0 * M_PI;
    const double d = std::atan2(c.m.y - cy, c.m.x - cx) - a0;
    const double ahead = std::fmod(std::fmod(c.m.direction > 0 ? d : -d, turn) + turn, turn);
    const bool whole = std::hypot(c.m.x - c.x0, c.m.y - c.y0) <= 1e-9 * std::max(1.0, r);
    sweep = (whole || ahead == 0.0 ? turn : ahead) * (c.m.direction > 0 ? 1.0 : -1.0);
  }
  // Whether the direction a from the centre meets the arc.
  bool holds(double a) const {
    const double turn = 2.0 * M_PI;
    const double d = sweep > 0.0 ? a - a0 : a0 - a;
    return std::fmod(std::fmod(d, turn) + turn, turn) <= std::fabs(sweep) + 1e-12;
  }
  bool holdsPoint(double x, double y) const { return holds(std::atan2(y - cy, x - cx)); }
};

// Distance from p to the piece (a whole circle where an arc ends where it
// starts).
inline double distanceToPiece(double px, double py, const Piece& c) {
  if (c.m.kind != 'A') return distanceToMove(px, py, c.x0, c.y0, c.m);
  const ArcSpan s(c);
  if (s.holdsPoint(px, py)) return std::fabs(std::hypot(px - s.cx, py - s.cy) - s.r);
  return std::min(std::hypot(px - c.x0, py - c.y0), std::hypot(px - c.m.x, py - c.m.y));
}

// The points where the piece's line or circle meets the circle about
// (cx, cy) of radius r.
inline std::vector<std::pair<double, double>> circleMeets(const Piece& c, double cx, double cy,
                                                          double r) {
  std::vector<std::pair<double, double>> out;
  if (c.m.kind == 'A') {
    const ArcSpan s(c);
    const double dx = cx - s.cx, dy = cy - s.cy, d = std::hypot(dx, dy);
    if (d == 0.0 || d > s.r + r || d < std::fabs(s.r - r)) return out;
    const double a = (s.r * s.r - r * r + d * d) / (2.0 * d);
    const double h = std::sqrt(std::max(0.0, s.r * s.r - a * a));
    const double mx = s.cx + a * dx / d, my = s.cy + a * dy / d;
    out.emplace_back(mx - h * dy / d, my + h * dx / d);
    out.emplace_back(mx + h * dy / d, my - h * dx / d);
    return out;
  }
  const double dx = c.m.x - c.x0, dy = c.m.y - c.y0, len2 = dx * dx + dy * dy;
  if (len2 == 0.0) return out;
  const double t = ((cx - c.x0) * dx + (cy - c.y0) * dy) / len2;
  const double fx = c.x0 + t * dx, fy = c.y0 + t * dy;
  const double q = r * r - ((cx - fx) * (cx - fx) + (cy - fy) * (cy - fy));
  if (q < 0.0) return out;
  const double h = std::sqrt(q / len2);
  out.emplace_back(fx - h * dx, fy - h * dy);
  out.emplace_back(fx + h * dx, fy + h * dy);
  return out;
}

// Whether a point of the piece's line or circle lies on the piece itself.
inline bool pieceHolds(const Piece& c, double x, double y) {
  if (c.m.kind == 'A') return ArcSpan(c).holdsPoint(x, y);
  const double dx = c.m.x - c.x0, dy = c.m.y - c.y0;
  const double t = (x - c.x0) * dx + (y - c.y0) * dy;
  return t >= 0.0 && t <= dx * dx + dy * dy;
}

// The least distance between two pieces, exact for lines and arcs: the
// nearest points are ends, or crossings, or points where the joining line
// stands square on both (on the line through the two centres, or through a
// centre square to a line).
inline double distanceBetweenPieces(const Piece& a, const Piece& b) {
  double d = std::min({distanceToPiece(a.x0, a.y0, b), distanceToPiece(a.m.x, a.m.y, b),
                       distanceToPiece(b.x0, b.y0, a), distanceToPiece(b.m.x, b.m.y, a)});
  if (a.m.kind != 'A' && b.m.kind != 'A') {
    const double ux = a.m.x - a.x0, uy = a.m.y - a.y0, vx = b.m.x - b.x0, vy = b.m.y - b.y0;
    const double den = ux * vy - uy * vx;
    if (den != 0.0) {
      const double wx = b.x0 - a.x0, wy = b.y0 - a.y0;
      const double s = (wx * vy - wy * vx) / den, t = (wx * uy - wy * ux) / den;
      if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) return 0.0;
    }
    return d;
  }
  // An arc against the other piece: where the other one meets its circle,
  // and the points square to both.
  const Piece& arc = a.m.kind == 'A' ? a : b;
  const Piece& other = a.m.kind == 'A' ? b : a;
  const ArcSpan s(arc);
  for (const auto& [x, y] : circleMeets(other, s.cx, s.cy, s.r)) {
    if (pieceHolds(other, x, y) && s.holdsPoint(x, y)) return 0.0;
  }
  if (other.m.kind != 'A') {
    const double dx = other.m.x - other.x0, dy = other.m.y - other.y0, len2 = dx * dx + dy * dy;
    if (len2 > 0.0) {
      const double t = ((s.cx - other.x0) * dx + (s.cy - other.y0) * dy) / len2;
      if (t > 0.0 && t < 1.0)
        d = std::min(d, distanceToPiece(other.x0 + t * dx, other.y0 + t * dy, arc));
    }
    return d;
  }
  const ArcSpan o(other);
  const double dx = o.cx - s.cx, dy = o.cy - s.cy, len = std::hypot(dx, dy);
  if (len == 0.0) return d;
  for (const double k : {-1.0, 1.0}) {
    const double sx = s.cx + k * s.r * dx / len, sy = s.cy + k * s.r * dy / len;
    if (s.holdsPoint(sx, sy)) d = std::min(d, distanceToPiece(sx, sy, other));
    const double ox = o.cx + k * o.r * dx / len, oy = o.cy + k * o.r * dy / len;
    if (o.holdsPoint(ox, oy)) d = std::min(d, distanceToPiece(ox, oy, arc));
  }
  return d;
}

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
