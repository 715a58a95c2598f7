#include "boundaries/records/bnd_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/files/input_files.h"
#include "base/files/text_helpers.h"
#include "base/messages/messages.h"
#include "base/number_format.h"
#include "boundaries/records/bnd_offset_retry.h"
#include "boundaries/records/winding_index.h"
#include "geometry/frame/working_frame.h"
#include "geometry/offset2d/planar_offset.h"
#include "geometry/offset2d/seg2_crossings.h"
#include "geometry/primitives/primitives.h"

namespace {

constexpr int kBndFileMsgLevel = 9;
constexpr int kMsgClnFailed = 706;

// Distance in x and y below which two points of a block are one.
constexpr double kBndPointTol = 0.00001;
// Smallest reduce offset that is applied.
constexpr double kBndMinOffset = 0.00001;
// Bytes read from a boundary file at once.
constexpr std::size_t kReadBlock = 1 << 16;

double gInternalScale = 1.0;
double gOuterExtraOffset = 0.0;
bool gDetectIslands = true;

enum class LineKind { kNone, kBnd, kCln, kEnd, kNext, kPoint };

// What the first token of a line makes of it.
LineKind classify(const std::string& line) {
  std::size_t a = line.find_first_not_of(" \t\r\f\v");
  if (a == std::string::npos) return LineKind::kNone;
  std::size_t b = line.find_first_of(" \t\r\f\v", a);
  const std::string token = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
  if (token == "**BND") return LineKind::kBnd;
  if (token == "**CLN") return LineKind::kCln;
  if (token == "**END") return LineKind::kEnd;
  if (token == "**NEXT") return LineKind::kNext;
  return LineKind::kPoint;
}

enum class Coordinate { kAbsent, kRead, kBad };

// The coordinate after the first capital letter that is followed by a
// digit, "-" or a blank: a decimal number (sign, digits, point, exponent).
// kBad when the letter is followed by something else ("Xnan", "Xinf"), the
// number does not fit a double ("X1e999") or lies beyond
// kMaxFileCoordinate; kAbsent when the line lacks the letter.
Coordinate readCoordinate(const std::string& line, char letter, double* out) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] != letter) continue;
    const char c = line[i + 1];
    if (!((c >= '0' && c <= '9') || c == '-' || c == ' ')) return Coordinate::kBad;
    std::size_t p = i + 1;
    while (p < line.size() && line[p] == ' ') ++p;
    const std::size_t start = p;
    if (p < line.size() && (line[p] == '+' || line[p] == '-')) ++p;
    while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) ++p;
    if (p < line.size() && line[p] == '.') ++p;
    while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) ++p;
    if (p < line.size() && (line[p] == 'e' || line[p] == 'E')) {
      std::size_t q = p + 1;
      if (q < line.size() && (line[q] == '+' || line[q] == '-')) ++q;
      if (q < line.size() && std::isdigit(static_cast<unsigned char>(line[q]))) {
        while (q < line.size() && std::isdigit(static_cast<unsigned char>(line[q]))) ++q;
        p = q;
      }
    }
    const std::string number = line.substr(start, p - start);
    char* end = nullptr;
    const double v = strToDoubleC(number.c_str(), &end);
    *out = end == number.c_str() ? 0.0 : v;
    if (!std::isfinite(*out) || std::fabs(*out) > kMaxFileCoordinate) return Coordinate::kBad;
    return Coordinate::kRead;
  }
  return Coordinate::kAbsent;
}

// A point line in file coordinates.  A coordinate whose letter is missing
// keeps the file value of the line before (0 on the first line of a block).
// False when a coordinate is bad (readCoordinate).
bool readPoint(const std::string& line, Vec3d* previous, Vec3d* point) {
  Vec3d p = *previous;
  if (readCoordinate(line, 'X', &p.x) == Coordinate::kBad ||
      readCoordinate(line, 'Y', &p.y) == Coordinate::kBad ||
      readCoordinate(line, 'Z', &p.z) == Coordinate::kBad) {
    return false;
  }
  *previous = p;
  *point = p;
  return true;
}

// Sends message number with "<path>:<lineNumber>: <line>" (the line cut to
// what a message holds).
void reportLine(int number, const char* catalogue, const char* path, std::size_t lineNumber,
                const std::string& line) {
  std::string value = std::string(path) + ":" + std::to_string(lineNumber) + ": " + line;
  if (value.size() >= static_cast<std::size_t>(kMsgMaxText)) value.resize(kMsgMaxText - 1);
  msgNumbered(kBndFileMsgLevel, number, catalogue, value.c_str());
}

// How a block ended: read whole, a point refused by take, or a point line
// with a bad coordinate (*i then names that line).
enum class BlockEnd { kDone, kRefused, kBadPoint };

// Hands the points of the block that starts at line *i (file coordinates)
// to take, up to "**END" (which is passed over), the next "**BND" or
// "**CLN", or the end of the file; *i ends behind the block, or at the line
// where it stopped.
template <typename Take>
BlockEnd forEachBlockPoint(const std::vector<std::string>& lines, std::size_t* i, Take take) {
  Vec3d previous{0, 0, 0};
  for (; *i < lines.size(); ++*i) {
    const LineKind k = classify(lines[*i]);
    if (k == LineKind::kEnd) {
      ++*i;
      return BlockEnd::kDone;
    }
    if (k == LineKind::kBnd || k == LineKind::kCln) return BlockEnd::kDone;
    if (k != LineKind::kPoint) continue;
    Vec3d p;
    if (!readPoint(lines[*i], &previous, &p)) return BlockEnd::kBadPoint;
    if (!take(p)) return BlockEnd::kRefused;
  }
  return BlockEnd::kDone;
}

// The lines of the file that hold more than blanks, with their line numbers
// (from 1): a file of millions of empty lines takes no memory for them.
bool readLines(const char* path, std::vector<std::string>* lines,
               std::vector<std::size_t>* numbers) {
  std::FILE* file = fileOpenInput(path, "r");
  if (file == nullptr) return false;
  std::string line;
  std::size_t number = 1;
  const auto keep = [&] {
    if (classify(line) != LineKind::kNone) {
      lines->push_back(line);
      numbers->push_back(number);
    }
    line.clear();
  };
  // In blocks, not byte by byte: files of tens of megabytes are read.
  std::vector<char> buffer(kReadBlock);
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    const char* at = buffer.data();
    const char* end = at + got;
    while (at < end) {
      const char* eol = static_cast<const char*>(std::memchr(at, '\n', end - at));
      if (eol == nullptr) {
        line.append(at, end);
        break;
      }
      line.append(at, eol);
      keep();
      ++number;
      at = eol + 1;
    }
  }
  if (!line.empty()) keep();
  std::fclose(file);
  return true;
}

// Points of a contour that are distinct: the kept points (no point repeats
// the one before), less a last point that closes on the first.
std::size_t distinctPoints(const std::vector<Vec3d>& kept) {
  if (kept.size() < 2) return kept.size();
  const bool closes = std::fabs(kept.back().x - kept.front().x) < kBndPointTol &&
                      std::fabs(kept.back().y - kept.front().y) < kBndPointTol;
  return closes ? kept.size() - 1 : kept.size();
}

BoundaryRec* newRecord() { return static_cast<BoundaryRec*>(std::calloc(1, sizeof(BoundaryRec))); }

void freeRecord(BoundaryRec* b) {
  BoundaryIslandNode* node = b->islands;
  while (node != nullptr) {
    BoundaryIslandNode* next = node->next;
    std::free(node);
    node = next;
  }
  std::free(b->segs);
  std::free(b->intervals);
  std::free(b->clnPoints);
  bndFreeList(b->holes);
  std::free(b);
}

// The closed contour of the kept points: segments between consecutive
// points, and a closing segment unless the last point repeats the first.
BoundaryRec* recordFromPoints(const std::vector<Vec3d>& kept) {
  if (kept.size() < 2) return nullptr;
  const Vec3d& first = kept.front();
  const Vec3d& last = kept.back();
  const bool closes =
      std::fabs(last.x - first.x) < kBndPointTol && std::fabs(last.y - first.y) < kBndPointTol;
  const std::size_t n = kept.size();
  const std::size_t segCount = closes ? n - 1 : n;
  BoundaryRec* b = newRecord();
  if (b == nullptr) return nullptr;
  b->segs = static_cast<Seg2*>(std::calloc(segCount, sizeof(Seg2)));
  if (b->segs == nullptr) {
    std::free(b);
    return nullptr;
  }
  for (std::size_t i = 0; i < segCount; ++i) {
    const Vec3d& a = kept[i];
    const Vec3d& c = kept[(i + 1) % n];
    b->segs[i] = Seg2{a.x, a.y, c.x, c.y};
  }
  b->segCount = static_cast<int32_t>(segCount);
  return b;
}

Vec2d firstPoint(const BoundaryRec* b) { return Vec2d{b->segs[0].x0, b->segs[0].y0}; }

// The winding index of each contour, in the same order.
std::vector<WindingIndex> windingIndexes(const std::vector<BoundaryRec*>& rec) {
  std::vector<WindingIndex> index;
  index.reserve(rec.size());
  for (const BoundaryRec* b : rec) index.emplace_back(b->segs, b->segCount);
  return index;
}

bool contoursCross(const BoundaryRec* a, const BoundaryRec* b) {
  Seg2Isect one;
  return seg2ChainIntersect(a->segs, a->segCount, b->segs, b->segCount, &one, 1) != 0;
}

// Reduces every record by its reduce offset and sets its box anew.
void applyReduceOffsets(BoundaryRec* chain) {
  for (BoundaryRec* b = chain; b != nullptr; b = b->next) {
    double d = b->isOuter ? -b->reduceOffset : b->reduceOffset;
    if (std::fabs(d) < kBndMinOffset) continue;
    if (b->isOuter) d += gOuterExtraOffset;
    if (bndOffset(b, d) < 0)
      msgNumberedInt(kBndFileMsgLevel, kBndMsgNotReducible,
                     "* Boundary fuer Kontaktpunkt nicht verkleinerbar", 0);
    bndSetBox(b);
  }
}

BoundaryRec* readFile(const char* path, double contactOffset, double reduceOffset) {
  std::vector<std::string> lines;
  std::vector<std::size_t> numbers;
  if (path == nullptr || path[0] == '\0' || !readLines(path, &lines, &numbers)) return nullptr;
  BoundaryRec* chain = nullptr;
  BoundaryRec** tail = &chain;
  BoundaryRec* lastKept = nullptr;  // record of the last "**BND" block, null when it failed
  int blocks = 0;
  std::size_t i = 0;
  // A point line that is no point, or lies beyond the coordinate limit,
  // refuses the whole file.
  auto refuseBadPoint = [&]() -> BoundaryRec* {
    reportLine(kMsgBadCoordinate, "* Error: %s: a coordinate is not a number or lies beyond 1e6 mm",
               path, numbers[i], lines[i]);
    bndFreeList(chain);
    return nullptr;
  };
  while (i < lines.size()) {
    const std::size_t head = i;
    const LineKind kind = classify(lines[i++]);
    if (kind == LineKind::kBnd) {
      ++blocks;
      std::vector<Vec3d> kept;
      double zMin = 0.0;
      const BlockEnd end = forEachBlockPoint(lines, &i, [&](Vec3d p) {
        framePtWorldToTool(&p);
        zMin = kept.empty() ? p.z : std::min(zMin, p.z);
        const bool repeats = !kept.empty() && std::fabs(p.x - kept.back().x) < kBndPointTol &&
                             std::fabs(p.y - kept.back().y) < kBndPointTol;
        if (!repeats) kept.push_back(p);
        return true;
      });
      if (end == BlockEnd::kBadPoint) return refuseBadPoint();
      if (distinctPoints(kept) < kBndMinPoints) {
        reportLine(kBndMsgTooFewPoints, "* Error: %s: a boundary needs three distinct points", path,
                   numbers[head], lines[head]);
        bndFreeList(chain);
        return nullptr;
      }
      lastKept = recordFromPoints(kept);
      if (lastKept == nullptr) {
        bndFreeList(chain);
        return nullptr;
      }
      BoundaryRec* b = lastKept;
      b->zMin = zMin / gInternalScale;
      b->isOuter = 1;
      b->contactOffset = contactOffset;
      b->reduceOffset = reduceOffset;
      b->originKind = kBndOriginRead;
      bndSetBox(b);
      *tail = b;
      tail = &b->next;
    } else if (kind == LineKind::kCln) {
      std::vector<Vec3d> points;
      const BlockEnd end = forEachBlockPoint(lines, &i, [&](const Vec3d& p) {
        if (static_cast<int>(points.size()) >= kBndClnMaxPoints) return false;
        points.push_back(p);
        return true;
      });
      if (end == BlockEnd::kBadPoint) return refuseBadPoint();
      if (end == BlockEnd::kRefused) {
        msgNumberedInt(kBndFileMsgLevel, kMsgClnFailed, "* Fehler beim Einlesen von Curve %d",
                       blocks);
        bndFreeList(chain);
        return nullptr;
      }
      if (lastKept == nullptr) continue;  // no boundary to attach it to
      std::free(lastKept->clnPoints);
      lastKept->clnPoints = nullptr;
      lastKept->clnCount = 0;
      if (!points.empty()) {
        lastKept->clnPoints = static_cast<Vec3d*>(std::malloc(points.size() * sizeof(Vec3d)));
        if (lastKept->clnPoints == nullptr) {
          bndFreeList(chain);
          return nullptr;
        }
        std::memcpy(lastKept->clnPoints, points.data(), points.size() * sizeof(Vec3d));
        lastKept->clnCount = static_cast<int32_t>(points.size());
      }
    }
  }
  return chain;
}

}  // namespace

std::vector<std::string> bndLinesWithoutCln(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  bool inCln = false;
  for (const std::string& line : lines) {
    const LineKind kind = classify(line);
    if (kind == LineKind::kCln) {
      inCln = true;
      continue;
    }
    if (inCln && kind == LineKind::kEnd) {
      inCln = false;
      continue;
    }
    if (kind == LineKind::kBnd) inCln = false;
    if (!inCln) kept.push_back(line);
  }
  return kept;
}

void bndSetInternalScale(double scale) { gInternalScale = scale != 0.0 ? scale : 1.0; }

void bndSetOuterExtraOffset(double d) { gOuterExtraOffset = d; }

void bndFileReset() {
  gInternalScale = 1.0;
  gOuterExtraOffset = 0.0;
  gDetectIslands = true;
}

void bndSetBox(BoundaryRec* b) {
  if (b == nullptr || b->segCount <= 0 || b->segs == nullptr) return;
  b->xMin = b->xMax = b->segs[0].x0;
  b->yMin = b->yMax = b->segs[0].y0;
  for (int i = 0; i < b->segCount; ++i) {
    b->xMin = std::min(b->xMin, b->segs[i].x1);
    b->xMax = std::max(b->xMax, b->segs[i].x1);
    b->yMin = std::min(b->yMin, b->segs[i].y1);
    b->yMax = std::max(b->yMax, b->segs[i].y1);
  }
}

BoundaryRec* bndReadFile(const char* path, double contactOffset, double reduceOffset) {
  BoundaryRec* chain = readFile(path, contactOffset, reduceOffset);
  if (chain == nullptr) return nullptr;
  if (gDetectIslands) bndDetectIslands(chain);
  applyReduceOffsets(chain);
  return chain;
}

namespace {

// Box of a contour in plan view, from its segments.
struct BndBox {
  double xMin, xMax, yMin, yMax;
};

BndBox contourBox(const BoundaryRec* b) {
  BndBox box{b->segs[0].x0, b->segs[0].x0, b->segs[0].y0, b->segs[0].y0};
  for (int i = 0; i < b->segCount; ++i) {
    box.xMin = std::min({box.xMin, b->segs[i].x0, b->segs[i].x1});
    box.xMax = std::max({box.xMax, b->segs[i].x0, b->segs[i].x1});
    box.yMin = std::min({box.yMin, b->segs[i].y0, b->segs[i].y1});
    box.yMax = std::max({box.yMax, b->segs[i].y0, b->segs[i].y1});
  }
  return box;
}

// The pairs (i, j), i < j in chain order, of contours whose boxes meet (or
// touch), sorted as the nested loop over the chain meets them.  Only such a
// pair can cross or hold one first point inside the other: a point inside a
// contour lies in its box.  A sweep over the boxes sorted by xMin finds them
// in n log n plus the number of meeting pairs (n log n for boundaries side
// by side, where the nested loop took n squared).
std::vector<std::pair<int, int>> meetingBoxPairs(const std::vector<BoundaryRec*>& rec) {
  std::vector<BndBox> box;
  box.reserve(rec.size());
  for (const BoundaryRec* b : rec) box.push_back(contourBox(b));
  std::vector<int> byX(rec.size());
  for (std::size_t i = 0; i < byX.size(); ++i) byX[i] = static_cast<int>(i);
  std::sort(byX.begin(), byX.end(), [&](int a, int b) {
    const double xa = box[static_cast<std::size_t>(a)].xMin;
    const double xb = box[static_cast<std::size_t>(b)].xMin;
    return xa < xb || (xa == xb && a < b);
  });
  std::vector<std::pair<int, int>> pairs;
  for (std::size_t k = 0; k < byX.size(); ++k) {
    const BndBox& a = box[static_cast<std::size_t>(byX[k])];
    for (std::size_t m = k + 1; m < byX.size(); ++m) {
      const BndBox& b = box[static_cast<std::size_t>(byX[m])];
      if (b.xMin > a.xMax) break;
      if (b.yMin > a.yMax || b.yMax < a.yMin) continue;
      pairs.emplace_back(std::min(byX[k], byX[m]), std::max(byX[k], byX[m]));
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

}  // namespace

void bndDetectIslands(BoundaryRec* chain) {
  std::vector<BoundaryRec*> rec;
  for (BoundaryRec* b = chain; b != nullptr; b = b->next) {
    if (b->segs == nullptr || b->segCount < 1) continue;  // meets nothing
    rec.push_back(b);
  }
  const std::vector<WindingIndex> index = windingIndexes(rec);
  // The end of each island list, so that appending does not walk it.
  std::vector<BoundaryIslandNode**> tail(rec.size());
  for (std::size_t k = 0; k < rec.size(); ++k) {
    tail[k] = &rec[k]->islands;
    while (*tail[k] != nullptr) tail[k] = &(*tail[k])->next;
  }
  const auto inside = [&](int point, int contour) {
    return index[static_cast<std::size_t>(contour)].winding(
               firstPoint(rec[static_cast<std::size_t>(point)])) != 0;
  };
  const auto append = [&](int outer, int island) {
    auto* node = static_cast<BoundaryIslandNode*>(std::calloc(1, sizeof(BoundaryIslandNode)));
    if (node == nullptr) return;
    node->island = rec[static_cast<std::size_t>(island)];
    *tail[static_cast<std::size_t>(outer)] = node;
    tail[static_cast<std::size_t>(outer)] = &node->next;
  };
  for (const auto& [i, j] : meetingBoxPairs(rec)) {
    BoundaryRec* p = rec[static_cast<std::size_t>(i)];
    BoundaryRec* q = rec[static_cast<std::size_t>(j)];
    // A pair changes nothing unless a first point lies inside an outer
    // contour of the pair, and crossing contours are passed over: the
    // costly crossing test is made only for the pairs that need it (in a
    // deep nesting, each contour with its outermost one).
    const bool qInP = p->isOuter != 0 && inside(j, i);
    const bool pInQ = !qInP && q->isOuter != 0 && inside(i, j);
    if (!qInP && !pInQ) continue;
    if (contoursCross(p, q)) continue;
    if (qInP) {
      q->isOuter = 0;
      append(i, j);
    } else {
      p->isOuter = 0;
      append(j, i);
    }
  }
}

namespace {

// The boxes of a set of contours, asked for those that hold a point (closed
// boxes: a point on a contour lies in its box).  Boxes that cover a few
// cells of a grid over all of them are listed in those cells; wider boxes
// (the outer ones of deep nestings) are asked one by one, since they hold
// most points anyway.  A query costs the boxes of one cell plus the wide
// ones, and memory is linear in the number of boxes.
class BoxStabber {
 public:
  explicit BoxStabber(const std::vector<BoundaryRec*>& rec) {
    const std::size_t n = rec.size();
    box_.reserve(n);
    for (const BoundaryRec* b : rec) box_.push_back(contourBox(b));
    if (n == 0) return;
    all_ = box_[0];
    for (const BndBox& b : box_) {
      all_.xMin = std::min(all_.xMin, b.xMin);
      all_.xMax = std::max(all_.xMax, b.xMax);
      all_.yMin = std::min(all_.yMin, b.yMin);
      all_.yMax = std::max(all_.yMax, b.yMax);
    }
    side_ = static_cast<int>(
        std::clamp(std::ceil(std::sqrt(static_cast<double>(n))), 1.0, double{kMaxSide}));
    cellW_ = (all_.xMax - all_.xMin) / side_;
    cellH_ = (all_.yMax - all_.yMin) / side_;
    // Cells as ranges of one index array (counted, then filled).
    std::vector<int> count(static_cast<std::size_t>(side_) * side_ + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const Range r = range(box_[k]);
      if (r.cells() > kMaxCells) {
        wide_.push_back(static_cast<int>(k));
        continue;
      }
      for (int cy = r.y0; cy <= r.y1; ++cy) {
        for (int cx = r.x0; cx <= r.x1; ++cx) ++count[static_cast<std::size_t>(cy * side_ + cx)];
      }
    }
    start_.assign(count.size(), 0);
    for (std::size_t c = 1; c < count.size(); ++c) start_[c] = start_[c - 1] + count[c - 1];
    items_.resize(static_cast<std::size_t>(start_.back()));
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (std::size_t k = 0; k < n; ++k) {
      const Range r = range(box_[k]);
      if (r.cells() > kMaxCells) continue;
      for (int cy = r.y0; cy <= r.y1; ++cy) {
        for (int cx = r.x0; cx <= r.x1; ++cx) {
          items_[static_cast<std::size_t>(fill[static_cast<std::size_t>(cy * side_ + cx)]++)] =
              static_cast<int>(k);
        }
      }
    }
  }

  // Calls visit(k) for every contour k whose box holds p, each once, in no
  // particular order.
  template <class Visit>
  void forEachHolding(Vec2d p, Visit visit) const {
    if (box_.empty() || !holds(all_, p)) return;
    for (const int k : wide_) {
      if (holds(box_[static_cast<std::size_t>(k)], p)) visit(k);
    }
    // The cell of a coordinate grows with it (rounding keeps the order), so
    // a box that holds p is listed in p's own cell.
    const std::size_t c = static_cast<std::size_t>(cell(p.y, all_.yMin, cellH_) * side_ +
                                                   cell(p.x, all_.xMin, cellW_));
    for (int i = start_[c]; i < start_[c + 1]; ++i) {
      const int k = items_[static_cast<std::size_t>(i)];
      if (holds(box_[static_cast<std::size_t>(k)], p)) visit(k);
    }
  }

 private:
  static constexpr int kMaxSide = 1024;
  static constexpr int kMaxCells = 16;

  struct Range {
    int x0, x1, y0, y1;
    long long cells() const { return static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1); }
  };

  static bool holds(const BndBox& b, Vec2d p) {
    return p.x >= b.xMin && p.x <= b.xMax && p.y >= b.yMin && p.y <= b.yMax;
  }
  int cell(double v, double lo, double size) const {
    if (!(size > 0)) return 0;
    const double c = std::floor((v - lo) / size);
    return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(side_ - 1)));
  }
  Range range(const BndBox& b) const {
    return Range{cell(b.xMin, all_.xMin, cellW_), cell(b.xMax, all_.xMin, cellW_),
                 cell(b.yMin, all_.yMin, cellH_), cell(b.yMax, all_.yMin, cellH_)};
  }

  std::vector<BndBox> box_;
  BndBox all_{};
  int side_ = 1;
  double cellW_ = 0, cellH_ = 0;
  std::vector<int> start_, items_, wide_;
};

}  // namespace

BoundaryRec* bndReadFileSorted(const char* path, double contactOffset, double reduceOffset,
                               int sign) {
  gDetectIslands = false;
  BoundaryRec* chain = readFile(path, contactOffset, reduceOffset);
  gDetectIslands = true;
  if (chain == nullptr) return nullptr;
  std::vector<BoundaryRec*> outers;
  std::vector<BoundaryRec*> islands;
  for (BoundaryRec* b = chain; b != nullptr; b = b->next) {
    b->isOuter = sign * seg2ChainOrientation(b->segs, b->segCount) > 0 ? 1 : 0;
    (b->isOuter ? outers : islands).push_back(b);
  }
  // The nesting of the outers: depth[i] is the number of outers that hold
  // the first point of outer i, and its parent is the first outer (in chain
  // order) that holds the point and lies one level less deep.  Only outers
  // whose box holds the point are tested.
  const int n = static_cast<int>(outers.size());
  const BoxStabber stabber(outers);
  const std::vector<WindingIndex> outerIndex = windingIndexes(outers);
  const auto inside = [&](const BoundaryRec* point, int outer) {
    return outerIndex[static_cast<std::size_t>(outer)].winding(firstPoint(point)) != 0;
  };
  std::vector<int> depth(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    stabber.forEachHolding(firstPoint(outers[i]), [&](int j) {
      if (j != i && inside(outers[i], j)) ++depth[static_cast<std::size_t>(i)];
    });
  }
  std::vector<int> parent(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    const int d = depth[static_cast<std::size_t>(i)];
    if (d == 0) continue;
    int& p = parent[static_cast<std::size_t>(i)];
    stabber.forEachHolding(firstPoint(outers[i]), [&](int j) {
      if (j == i || (p >= 0 && j > p) || depth[static_cast<std::size_t>(j)] != d - 1) return;
      if (inside(outers[i], j)) p = j;
    });
  }
  // Depth-first order: the outers without a container, each followed by its
  // children, both in chain order.  rank[k] is k's place in it.
  std::vector<std::vector<int>> children(static_cast<std::size_t>(n));
  std::vector<int> stack;
  for (int c = n - 1; c >= 0; --c) {
    const int p = parent[static_cast<std::size_t>(c)];
    if (p < 0) {
      stack.push_back(c);
    } else {
      children[static_cast<std::size_t>(p)].push_back(c);  // descending: popped ascending
    }
  }
  std::vector<int> rank(static_cast<std::size_t>(n), 0);
  int next = 0;
  while (!stack.empty()) {
    const int k = stack.back();
    stack.pop_back();
    rank[static_cast<std::size_t>(k)] = next++;
    for (const int c : children[static_cast<std::size_t>(k)]) stack.push_back(c);
  }
  // Each island belongs to the outer that holds its first point and comes
  // last in that order (the innermost one).
  std::vector<std::vector<BoundaryRec*>> owned(static_cast<std::size_t>(n));
  for (BoundaryRec* island : islands) {
    int owner = -1;
    stabber.forEachHolding(firstPoint(island), [&](int j) {
      if (owner >= 0 && rank[static_cast<std::size_t>(j)] < rank[static_cast<std::size_t>(owner)]) {
        return;
      }
      if (inside(island, j)) owner = j;
    });
    if (owner >= 0) owned[static_cast<std::size_t>(owner)].push_back(island);
  }
  for (int k = 0; k < n; ++k) {
    BoundaryIslandNode** tail = &outers[static_cast<std::size_t>(k)]->islands;
    while (*tail != nullptr) tail = &(*tail)->next;
    for (BoundaryRec* island : owned[static_cast<std::size_t>(k)]) {
      auto* node = static_cast<BoundaryIslandNode*>(std::calloc(1, sizeof(BoundaryIslandNode)));
      if (node == nullptr) {
        bndFreeList(chain);
        return nullptr;
      }
      node->island = island;
      *tail = node;
      tail = &node->next;
    }
  }
  applyReduceOffsets(chain);
  return chain;
}

BoundaryRec* bndNewRect(double xMin, double xMax, double yMin, double yMax) {
  BoundaryRec* b = newRecord();
  if (b == nullptr) return nullptr;
  b->segs = static_cast<Seg2*>(std::calloc(4, sizeof(Seg2)));
  if (b->segs == nullptr) {
    std::free(b);
    return nullptr;
  }
  b->segs[0] = Seg2{xMin, yMin, xMax, yMin};
  b->segs[1] = Seg2{xMax, yMin, xMax, yMax};
  b->segs[2] = Seg2{xMax, yMax, xMin, yMax};
  b->segs[3] = Seg2{xMin, yMax, xMin, yMin};
  b->segCount = 4;
  b->originKind = kBndOriginRect;
  b->isOuter = 1;
  b->xMin = xMin;
  b->xMax = xMax;
  b->yMin = yMin;
  b->yMax = yMax;
  return b;
}

void bndFreeList(BoundaryRec* chain) {
  while (chain != nullptr) {
    BoundaryRec* next = chain->next;
    freeRecord(chain);
    chain = next;
  }
}

int bndOffset(BoundaryRec* boundary, double d) {
  if (boundary == nullptr || boundary->segs == nullptr || boundary->segCount < 1) return -1;
  const int o = seg2ChainOrientation(boundary->segs, boundary->segCount);
  if (o == 0) return -1;
  const int side = d > 0 ? -o : o;
  const int n = boundary->segCount;
  // Room for the planar offset and for the closed-loop steps of the retry.
  const int capacity = std::max(offset2dResultCapacity(n), bndOffsetRetryCapacity(n));
  auto* out = static_cast<Seg2*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(Seg2)));
  if (out == nullptr) return -1;
  const double dist = std::fabs(d);
  int m = offset2dSegChain(boundary->segs, n, dist, out, capacity, side);
  if (m <= 0) m = bndOffsetRetry(boundary->segs, n, dist, out, capacity, side);
  if (m <= 0) m = bndOffsetRetry(boundary->segs, n, std::fabs(0.8 * d), out, capacity, side);
  if (m <= 0) {
    std::free(out);
    return -1;
  }
  std::free(boundary->segs);
  boundary->segs = out;
  boundary->segCount = m;
  if (d > 0) {
    boundary->xMin -= d;
    boundary->yMin -= d;
    boundary->xMax += d;
    boundary->yMax += d;
  }
  return 1;
}

BoundarySet* bndSetLoad(const char* path) {
  BoundaryRec* chain = bndReadFile(path, 0, 0);
  if (chain == nullptr) return nullptr;
  auto* set = static_cast<BoundarySet*>(std::calloc(1, sizeof(BoundarySet)));
  if (set == nullptr) {
    bndFreeList(chain);
    return nullptr;
  }
  set->boundaryChain = chain;
  set->polylines = arcLenPlineListReadFile(path);
  return set;
}

void bndSetFree(BoundarySet* set) {
  if (set == nullptr) return;
  bndFreeList(set->boundaryChain);
  arcLenPlineListFree(set->polylines);
  std::free(set);
}

int pathJoin(char* out, size_t cap, const char* dir, const char* name) {
  const size_t len = std::strlen(dir);
  const bool sep = len == 0 || dir[len - 1] == '/' || dir[len - 1] == '\\';
  const int n = std::snprintf(out, cap, "%s%s%s", dir, sep ? "" : "/", name);
  return (n < 0 || static_cast<size_t>(n) >= cap) ? -1 : 0;
}

std::string bndWorldPointLine(Vec3d p) {
  framePtToolToWorld(&p);
  return std::string("X") + numFixed(p.x, 6) + " Y" + numFixed(p.y, 6) + " Z" + numFixed(p.z, 6) +
         "\n";
}
