// Stand-in for the outside boundary library on Linux: the shared library
// "libqzZbnd.so" with the entry points the boundary client calls
// (boundaries/generated/bnd_library.h).
//
// Surfaces come as 3DF files and boundaries go out as BND files, both in
// world coordinates.  What it makes:
//   OutLineBoundary   the outline of the surfaces seen from above: the plan
//                     view is sampled on a grid of the given step (a cell
//                     counts when its centre lies in the projection of a
//                     triangle) and the marked cells are traced into closed
//                     contours (holes of the projection become islands).
//                     Each point carries the height of the surfaces' edge
//                     there (the highest surface of the cells within two
//                     steps), so that the outline can stand as walls along
//                     the edge.
//   OffsetBoundary    the contours of the input BND file (or, when none is
//                     named, the outline at the default step) grown by the
//                     tool radius plus the value; islands shrink by as much.
//   ComputeZBoundary  the outline at the default step grown by the value.
// Each returns the number of boundaries written, or a negative value when a
// file cannot be read or written or nothing could be made (no output file
// is left then).  The tool arrives in the caller's internal units: its
// radius is divided by the scale of the last SetTransformation.  The
// allow-backdraft switch changes nothing here: the outline is always the
// view from above.
//
// The library keeps its settings between calls only while it stays loaded;
// the client loads it for each call.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/files/output_files.h"
#include "boundaries/generated/marked_contours.h"
#include "boundaries/records/bnd_file.h"
#include "model/io/poly3df_file.h"
#include "model/mesh/model_rec.h"

#define BND_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Results.
constexpr int kCannotRead = -1;
constexpr int kNothingMade = -2;
constexpr int kCannotWrite = -3;
constexpr int kBadArguments = -4;

// Outline step of the offset and z-boundary calls (world units).
constexpr double kDefaultStep = 0.2;
// Most grid cells of an outline: a finer step over a larger part is refused.
constexpr double kMaxCells = 5e7;
// Slack of the point-in-triangle test, relative to the triangle's size.
constexpr double kInsideSlack = 1e-9;

double gScale = 1;  // internal length per world length

bool named(const char* s) { return s != nullptr && s[0] != '\0'; }

struct TriangleSetFree {
  void operator()(PolyTriangleSet* s) const { poly3dfFreeTriangleSets(s); }
};
struct SegListFree {
  void operator()(Seg2List* l) const { listSeg2Free(l); }
};
struct ChainFree {
  void operator()(BoundaryRec* b) const { bndFreeList(b); }
};

double cross2(const Vec3d& a, const Vec3d& b, double x, double y) {
  return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// The marked cells of the plan view with the height of the highest surface
// at each cell centre.
struct PlanView {
  CellMarks marks;
  std::vector<double> heights;  // per cell, row after row
  Vec2d origin;
  double step;

  // The highest surface of the marked cells within two steps of (x, y).
  double edgeHeight(double x, double y) const {
    const int j0 = static_cast<int>(std::floor((x - origin.x) / step));
    const int i0 = static_cast<int>(std::floor((y - origin.y) / step));
    double z = -HUGE_VAL;
    for (int i = std::max(0, i0 - 1); i <= std::min(marks.rows - 1, i0 + 2); ++i) {
      for (int j = std::max(0, j0 - 1); j <= std::min(marks.cols - 1, j0 + 2); ++j) {
        if (marks.at(i, j) != 0) z = std::fmax(z, heights[static_cast<size_t>(i) * marks.cols + j]);
      }
    }
    return std::isfinite(z) ? z : 0.0;
  }
};

// Marks every cell of the view whose centre lies in the plan view of t and
// keeps the highest height of the triangle there.
void markTriangle(PlanView& view, const Tri& t) {
  CellMarks& m = view.marks;
  const Vec2d origin = view.origin;
  const double step = view.step;
  const Vec3d& a = t.v[0];
  const Vec3d& b = t.v[1];
  const Vec3d& c = t.v[2];
  const double area = cross2(a, b, c.x, c.y);
  if (std::fabs(area) <= 0) return;  // seen edge-on: no area in plan view
  const double sign = area > 0 ? 1 : -1;
  const double slack = kInsideSlack * std::fabs(area);
  const double xMin = std::fmin(a.x, std::fmin(b.x, c.x));
  const double xMax = std::fmax(a.x, std::fmax(b.x, c.x));
  const double yMin = std::fmin(a.y, std::fmin(b.y, c.y));
  const double yMax = std::fmax(a.y, std::fmax(b.y, c.y));
  const int j0 = std::max(0, static_cast<int>(std::ceil((xMin - origin.x) / step)));
  const int j1 = std::min(m.cols - 1, static_cast<int>(std::floor((xMax - origin.x) / step)));
  const int i0 = std::max(0, static_cast<int>(std::ceil((yMin - origin.y) / step)));
  const int i1 = std::min(m.rows - 1, static_cast<int>(std::floor((yMax - origin.y) / step)));
  for (int i = i0; i <= i1; ++i) {
    const double y = origin.y + i * step;
    for (int j = j0; j <= j1; ++j) {
      const double x = origin.x + j * step;
      const double wa = sign * cross2(b, c, x, y);
      const double wb = sign * cross2(c, a, x, y);
      const double wc = sign * cross2(a, b, x, y);
      if (wa < -slack || wb < -slack || wc < -slack) continue;
      const double z = (wa * a.z + wb * b.z + wc * c.z) / std::fabs(area);
      m.at(i, j) = 1;
      double& h = view.heights[static_cast<size_t>(i) * m.cols + j];
      h = std::fmax(h, z);
    }
  }
}

// The BND text of the outline of the surfaces of file3df at step, and the
// number of its blocks in *count.  A negative result on failure.
int outlineText(const char* file3df, double step, std::string* text, int* count) {
  if (!named(file3df) || !(step > 0) || !std::isfinite(step)) return kBadArguments;
  std::unique_ptr<PolyTriangleSet, TriangleSetFree> sets(
      poly3dfReadTriangles(file3df, "OUTLINE", 0));
  if (!sets) return kCannotRead;
  double xMin = HUGE_VAL, yMin = HUGE_VAL, xMax = -HUGE_VAL, yMax = -HUGE_VAL;
  for (const PolyTriangleSet* s = sets.get(); s != nullptr; s = s->next) {
    for (int k = 0; k < s->triangles->count; ++k) {
      for (const Vec3d& v : s->triangles->items[k].v) {
        xMin = std::fmin(xMin, v.x);
        xMax = std::fmax(xMax, v.x);
        yMin = std::fmin(yMin, v.y);
        yMax = std::fmax(yMax, v.y);
      }
    }
  }
  if (!(xMin <= xMax && yMin <= yMax)) return kNothingMade;
  // One empty cell around the part, so that every contour closes.
  const double cols = std::floor((xMax - xMin) / step) + 3;
  const double rows = std::floor((yMax - yMin) / step) + 3;
  if (cols * rows > kMaxCells) return kBadArguments;
  PlanView view{CellMarks(static_cast<int>(rows), static_cast<int>(cols)),
                std::vector<double>(static_cast<size_t>(rows * cols), -HUGE_VAL),
                Vec2d{xMin - step, yMin - step}, step};
  for (const PolyTriangleSet* s = sets.get(); s != nullptr; s = s->next) {
    for (int k = 0; k < s->triangles->count; ++k) markTriangle(view, s->triangles->items[k]);
  }
  std::unique_ptr<Seg2List, SegListFree> list(listSeg2New(kMarksSegCapacity));
  if (!list ||
      bndMarksToContours(view.marks, view.origin, step, step, kMarksWhole, list.get()) < 0) {
    return kNothingMade;
  }
  *text = bndMarksText(*list, [&view](double x, double y) { return view.edgeHeight(x, y); });
  *count = 0;
  for (size_t at = text->find("**BND"); at != std::string::npos; at = text->find("**BND", at + 1)) {
    ++*count;
  }
  return *count > 0 ? 1 : kNothingMade;
}

// The BND text of every boundary of the chain, one block each.
std::string chainText(const BoundaryRec* chain, int* count) {
  std::string text;
  *count = 0;
  for (const BoundaryRec* b = chain; b != nullptr; b = b->next) {
    if (b->segCount <= 0) continue;
    text += "**BND " + std::to_string(++*count) + "\n";
    for (int k = 0; k < b->segCount; ++k) {
      text += bndWorldPointLine(Vec3d{b->segs[k].x0, b->segs[k].y0, 0});
    }
    text += bndWorldPointLine(Vec3d{b->segs[0].x0, b->segs[0].y0, 0});
    text += "**END\n";
  }
  return text;
}

// The boundaries of inBnd grown by d, written to outBnd.  The count, or a
// negative result.
int growFile(const char* inBnd, double d, const char* outBnd) {
  std::unique_ptr<BoundaryRec, ChainFree> chain(bndReadFile(inBnd, 0, -d));
  if (!chain) return kCannotRead;
  int count = 0;
  const std::string text = chainText(chain.get(), &count);
  if (count == 0) return kNothingMade;
  return fileReplaceText(outBnd, text) == 0 ? count : kCannotWrite;
}

// The outline of file3df at step written to outBnd.  The count, or a
// negative result.
int writeOutline(const char* file3df, double step, const char* outBnd) {
  std::string text;
  int count = 0;
  const int made = outlineText(file3df, step, &text, &count);
  if (made < 0) return made;
  return fileReplaceText(outBnd, text) == 0 ? count : kCannotWrite;
}

}  // namespace

BND_EXPORT int SetTransformation(double scale, double* /*origin*/, double* /*xAxis*/,
                                 double* /*yAxis*/, double* /*zAxis*/) {
  gScale = std::isfinite(scale) && scale > 0 ? scale : 1;
  return 1;
}

BND_EXPORT int AllowBackdraft(int /*on*/) { return 1; }

BND_EXPORT int OutLineBoundary(const char* file3df, double step, const char* outBnd) {
  if (!named(outBnd)) return kBadArguments;
  return writeOutline(file3df, step, outBnd);
}

BND_EXPORT int OffsetBoundary(const char* /*kfyFile*/, const char* file3df, const void* tool,
                              double value, const char* inBnd, const char* outBnd) {
  if (tool == nullptr || !named(outBnd)) return kBadArguments;
  const double d = static_cast<const ToolShape*>(tool)->radius / gScale + value;
  if (!std::isfinite(d) || d < 0) return kBadArguments;
  if (named(inBnd)) return growFile(inBnd, d, outBnd);
  const int outline = writeOutline(file3df, kDefaultStep, outBnd);
  if (outline < 0) return outline;
  const int grown = growFile(outBnd, d, outBnd);
  if (grown < 0) std::remove(outBnd);
  return grown;
}

BND_EXPORT int ComputeZBoundary(const char* file3df, double value, const char* outBnd) {
  if (!named(outBnd) || !std::isfinite(value) || value < 0) return kBadArguments;
  const int outline = writeOutline(file3df, kDefaultStep, outBnd);
  if (outline < 0) return outline;
  const int grown = growFile(outBnd, value, outBnd);
  if (grown < 0) std::remove(outBnd);
  return grown;
}
