// Draws the top view of an example job as plain SVG: the model as height
// contour lines (eight levels between its lowest and highest point, darker
// higher up) and the tool path of the run's POF file over it, each move
// coloured by its kind (cutting, approach and retract, link, rapid).
//
//   example_picture MODEL.stl RUN.pof OUT.svg "TITLE"
//
// The picture depends only on the two files: numbers are written with two
// decimals, so a run that writes the same POF draws the same bytes.
// Exit status 0 when written, 1 on a model or POF that cannot be read or a
// file that cannot be written, 2 on a usage error.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/lists/lists.h"
#include "model/io/stl_file.h"

namespace {

constexpr int kContourLevels = 8;
constexpr double kPictureWidth = 800.0;
constexpr double kMarginFraction = 0.04;

struct Point3 {
  double x, y, z;
};

enum class MoveKind { kCut, kMacro, kLink, kRapid };

struct Move {
  Point3 from, to;
  MoveKind kind;
};

struct Style {
  const char* colour;
  const char* width;
  const char* dash;
  const char* label;
};

constexpr std::array<Style, 4> kStyles = {{
    {"#1f5fbf", "1.2", "", "cutting move"},
    {"#2a9d3a", "1.2", "", "approach, retract"},
    {"#e08a00", "1.2", "", "link"},
    {"#c0392b", "0.8", "4 3", "rapid"},
}};

// The kind a POF move-kind marker ("12: G 1 pth", "12: G 0 z+") gives the
// moves after it.  Rapid moves are told by their record (oM), not here.
MoveKind kindOfMarker(const std::string& marker) {
  if (marker.find("pth") != std::string::npos) return MoveKind::kCut;
  if (marker.find("apprch") != std::string::npos || marker.find("rtrct") != std::string::npos)
    return MoveKind::kMacro;
  return MoveKind::kLink;
}

// The moves of the geometry channels 31 and 36 in file order.  A move
// record names only the axes that change; "oM" is a rapid move.
bool readMoves(const char* path, std::vector<Move>* moves) {
  std::ifstream in(path);
  if (!in) return false;
  // Moves are drawn from the first position whose x and y are both known.
  Point3 at{0, 0, 0};
  bool knownX = false, knownY = false, started = false;
  MoveKind kind = MoveKind::kLink;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("12: G ", 0) == 0) {
      kind = kindOfMarker(line);
      continue;
    }
    const bool geometry = line.rfind("31: o", 0) == 0 || line.rfind("36: o", 0) == 0;
    if (!geometry) continue;
    const bool rapid = line.size() > 5 && line[5] == 'M';
    Point3 to = at;
    for (const char axis : {'x', 'y', 'z'}) {
      const std::size_t k = line.find(std::string(1, axis) + "[/");
      if (k == std::string::npos) continue;
      const double v = std::strtod(line.c_str() + k + 3, nullptr);
      (axis == 'x' ? to.x : axis == 'y' ? to.y : to.z) = v;
      knownX |= axis == 'x';
      knownY |= axis == 'y';
    }
    if (started) moves->push_back({at, to, rapid ? MoveKind::kRapid : kind});
    at = to;
    started = knownX && knownY;
  }
  return true;
}

struct Box {
  double minX, minY, maxX, maxY;
};

// Maps model coordinates to the picture (y up in the model, down in SVG).
struct View {
  Box box;
  double scale;
  double width, height;
  double px(double x) const { return (x - box.minX) * scale; }
  double py(double y) const { return (box.maxY - y) * scale; }
};

std::string fixed2(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
  return text;
}

// The segment where the plane z = level cuts the triangle, if it does.
bool contourSegment(const Tri& t, double level, Point3* a, Point3* b) {
  Point3 hits[3];
  int n = 0;
  for (int i = 0; i < 3 && n < 2; ++i) {
    const Vec3d& p = t.v[i];
    const Vec3d& q = t.v[(i + 1) % 3];
    const bool below = p.z < level;
    if (below == (q.z < level)) continue;
    const double s = (level - p.z) / (q.z - p.z);
    hits[n++] = {p.x + s * (q.x - p.x), p.y + s * (q.y - p.y), level};
  }
  if (n < 2) return false;
  *a = hits[0];
  *b = hits[1];
  return true;
}

void writeModel(std::ostream& out, const TriList& model, const View& view) {
  const double low = model.minZ;
  const double high = model.maxZ;
  out << "<g fill=\"none\" stroke-width=\"0.6\">\n";
  for (int level = 1; level <= kContourLevels; ++level) {
    // Levels just inside the model's height range, so flat tops and floors
    // (where every vertex lies on one height) still show their edges.
    const double z = low + (high - low) * (level - 0.5) / kContourLevels;
    const int grey = 200 - level * 120 / kContourLevels;
    out << "<path stroke=\"rgb(" << grey << "," << grey << "," << grey << ")\" d=\"";
    for (int i = 0; i < model.count; ++i) {
      Point3 a, b;
      if (!contourSegment(model.items[i], z, &a, &b)) continue;
      out << "M" << fixed2(view.px(a.x)) << " " << fixed2(view.py(a.y)) << "L"
          << fixed2(view.px(b.x)) << " " << fixed2(view.py(b.y));
    }
    out << "\"/>\n";
  }
  out << "<rect x=\"0\" y=\"0\" width=\"" << fixed2(view.width) << "\" height=\""
      << fixed2(view.height) << "\" fill=\"none\" stroke=\"#999\" stroke-width=\"0.6\"/>\n</g>\n";
}

// Consecutive moves of one kind become one SVG path.
void writeMoves(std::ostream& out, const std::vector<Move>& moves, const View& view) {
  std::size_t i = 0;
  while (i < moves.size()) {
    const MoveKind kind = moves[i].kind;
    const Style& style = kStyles[static_cast<int>(kind)];
    out << "<path fill=\"none\" stroke=\"" << style.colour << "\" stroke-width=\"" << style.width
        << "\"";
    if (*style.dash != '\0') out << " stroke-dasharray=\"" << style.dash << "\"";
    out << " d=\"M" << fixed2(view.px(moves[i].from.x)) << " " << fixed2(view.py(moves[i].from.y));
    for (; i < moves.size() && moves[i].kind == kind; ++i)
      out << "L" << fixed2(view.px(moves[i].to.x)) << " " << fixed2(view.py(moves[i].to.y));
    out << "\"/>\n";
  }
}

void writeLegend(std::ostream& out, const View& view, const std::string& title) {
  const double y0 = view.height + 18;
  out << "<text x=\"4\" y=\"" << fixed2(y0) << "\" font-family=\"sans-serif\" font-size=\"13\">"
      << title << "</text>\n";
  double x = 4;
  for (const Style& style : kStyles) {
    const double y = y0 + 18;
    out << "<line x1=\"" << fixed2(x) << "\" y1=\"" << fixed2(y - 4) << "\" x2=\"" << fixed2(x + 24)
        << "\" y2=\"" << fixed2(y - 4) << "\" stroke=\"" << style.colour << "\" stroke-width=\"2\"";
    if (*style.dash != '\0') out << " stroke-dasharray=\"" << style.dash << "\"";
    out << "/>\n<text x=\"" << fixed2(x + 28) << "\" y=\"" << fixed2(y)
        << "\" font-family=\"sans-serif\" font-size=\"11\">" << style.label << "</text>\n";
    x += 150;
  }
}

std::string escapeXml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: example_picture MODEL.stl RUN.pof OUT.svg TITLE\n";
    return 2;
  }
  const std::unique_ptr<TriList, void (*)(TriList*)> model(stlReadFile(argv[1]),
                                                           [](TriList* t) { listPt3Free(t); });
  if (model == nullptr || model->count == 0) {
    std::cerr << "example_picture: the model " << argv[1] << " cannot be read\n";
    return 1;
  }
  std::vector<Move> moves;
  if (!readMoves(argv[2], &moves)) {
    std::cerr << "example_picture: the POF file " << argv[2] << " cannot be read\n";
    return 1;
  }
  // The picture shows the model's box and every move that leaves it.
  Box box{model->minX, model->minY, model->maxX, model->maxY};
  for (const Move& m : moves) {
    box.minX = std::min({box.minX, m.from.x, m.to.x});
    box.maxX = std::max({box.maxX, m.from.x, m.to.x});
    box.minY = std::min({box.minY, m.from.y, m.to.y});
    box.maxY = std::max({box.maxY, m.from.y, m.to.y});
  }
  const double margin = kMarginFraction * std::max(box.maxX - box.minX, box.maxY - box.minY);
  box = {box.minX - margin, box.minY - margin, box.maxX + margin, box.maxY + margin};
  View view{box, kPictureWidth / (box.maxX - box.minX), kPictureWidth,
            kPictureWidth * (box.maxY - box.minY) / (box.maxX - box.minX)};

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << fixed2(view.width)
      << "\" height=\"" << fixed2(view.height + 44) << "\" viewBox=\"0 0 " << fixed2(view.width)
      << " " << fixed2(view.height + 44) << "\">\n";
  svg << "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  writeModel(svg, *model, view);
  writeMoves(svg, moves, view);
  writeLegend(svg, view, escapeXml(argv[4]));
  svg << "</svg>\n";

  std::ofstream out(argv[3], std::ios::binary);
  out << svg.str();
  out.close();
  if (!out) {
    std::cerr << "example_picture: " << argv[3] << " cannot be written\n";
    return 1;
  }
  return 0;
}
