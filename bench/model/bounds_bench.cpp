// Optimisation and slope boundaries on the main road's height field z = 5
// sin(x/7) cos(y/9) over 200 x 200 mm (about 100,000 triangles, a ball of
// radius 3), on grids of about 250 x 250, 1,000 x 1,000 and 2,000 x 2,000
// cells.  For each grid it prints the time of the grid fill (and its drops
// per second) at 1 and 8 threads, then of the marking, the tracing (with the
// segments and blocks it made) and the writing and read-back of "tmp.bnd",
// with a digest of the file's bytes: a change to the tracing must keep the
// digests.  Slope boundaries: slopes from 15 to 30 degrees, traced in
// pieces along the rows; optimisation boundaries: rows farther apart than
// 1.05 cells, traced in pieces along the columns.
//
// A plain program: bounds_bench [largest cells per side].
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "boundaries/generated/marked_contours.h"
#include "boundaries/records/bnd_file.h"
#include "model/bounds/column_drops.h"
#include "model/bounds/optimisation_bounds.h"
#include "model/bounds/slope_bounds.h"
#include "model/contact/contact_settings.h"
#include "model/io/model_load.h"
#include "model/mesh/model.h"
#include "model/mesh/model_grid.h"
#include "support/test_models.h"

namespace {

constexpr double kSide = 200.0;
constexpr double kSlopeMax = 30;
constexpr double kSlopeFlat = 15;
constexpr double kCrossThresholdCells = 1.05;

struct ChainFree {
  void operator()(BoundaryRec* b) const { bndFreeList(b); }
};

// FNV-1a of the file's bytes.
uint64_t fileDigest(const std::string& path) {
  uint64_t h = 1469598103934665603ULL;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  for (int c; (c = std::fgetc(f)) != EOF;) h = (h ^ static_cast<uint64_t>(c)) * 1099511628211ULL;
  std::fclose(f);
  return h;
}

int blocksOf(const Seg2List& list) {
  int blocks = 0;
  for (int k = 0; k < list.count; ++k) {
    if (k == 0 || std::fabs(list.items[k].x0 - list.items[k - 1].x1) >= 1e-5 ||
        std::fabs(list.items[k].y0 - list.items[k - 1].y1) >= 1e-5) {
      ++blocks;
    }
  }
  return blocks;
}

// Traces marks, writes and reads back the file; prints the rest of the row.
void traceAndWrite(const CellMarks& marks, double x0, double y0, double a, int mode, double grow,
                   const char* dir, double markSeconds) {
  Seg2ListPtr list(listSeg2New(kMarksSegCapacity));
  double t0 = omp_get_wtime();
  bndMarksToContours(marks, {x0, y0}, a, a, mode, list.get());
  const double trace = omp_get_wtime() - t0;
  t0 = omp_get_wtime();
  std::unique_ptr<BoundaryRec, ChainFree> read(bndWriteSlopeFile(*list, grow, dir));
  const double write = omp_get_wtime() - t0;
  int boundaries = 0;
  for (const BoundaryRec* b = read.get(); b != nullptr; b = b->next) ++boundaries;
  std::printf(
      "  marking %.3f s, tracing %.3f s (%d segments, %d blocks), writing %.3f s "
      "(%d boundaries read), tmp.bnd digest %016llx\n",
      markSeconds, trace, list->count, blocksOf(*list), write, boundaries,
      static_cast<unsigned long long>(fileDigest(std::string(dir) + "/tmp.bnd")));
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 2000;
  char dir[] = "/tmp/bounds_benchXXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string stl = std::string(dir) + "/field.stl";
  if (!testmodels::writeBinaryStl(
          stl, testmodels::heightField(
                   [](double x, double y) { return 5 * std::sin(x / 7) * std::cos(y / 9); }, 0,
                   kSide, 0, kSide, 224, 224))) {
    return 1;
  }
  contactSettingsReset();
  ToolShape tool = testmodels::ballTool(3.0);
  ModelRec model{};
  modelInit(&model, kModelKindFacets);
  model.tool = &tool;
  if (modelLoadFile(&model, stl.c_str()) < 0 || modelBuildGrids(&model) < 0) return 1;
  model.boundaryFlag = 1;
  std::unique_ptr<BoundaryRec, ChainFree> box(bndNewRect(0, kSide, 0, kSide));
  std::printf("height field, %d triangles, ball radius 3, %d processors\n", 2 * 224 * 224,
              omp_get_num_procs());

  for (const int cells : {250, 1000, 2000}) {
    if (cells > largest) break;
    const double a = kSide / (cells - 1);
    ColumnGrid cg{};
    if (!columnGridOver(*box, a, &cg)) return 1;
    const double drops = static_cast<double>(cg.rows) * cg.cols;
    std::printf("grid %d x %d, cell %.4f\n", cg.rows, cg.cols, a);

    for (const bool slope : {true, false}) {
      std::printf(" %s boundaries\n", slope ? "slope" : "optimisation");
      CellMarks marks(cg.rows, cg.cols);
      double markSeconds = 0;
      for (const int threads : {1, 8}) {
        omp_set_num_threads(threads);
        const size_t n = static_cast<size_t>(cg.rows) * cg.cols;
        if (slope) {
          SlopeGrid g = slopeGridNew(cg);
          const double t0 = omp_get_wtime();
          if (slopeGridFill(&model, box.get(), kSlopeMax, kSlopeFlat, &g) < 0) return 1;
          const double fill = omp_get_wtime() - t0;
          std::printf("  fill at %d threads: %.3f s, %.0f drops/s\n", threads, fill, drops / fill);
          if (threads != 1) continue;
          const double m0 = omp_get_wtime();
          slopeGridCheckNeighbours(&g, kSlopeMax);
          for (size_t k = 0; k < n; ++k) marks.cells[k] = g.marks[k] >= 1 ? 1 : 0;
          cellMarksFillHoles(&marks);
          markSeconds = omp_get_wtime() - m0;
        } else {
          CrossGrid g = crossGridNew(cg);
          const double t0 = omp_get_wtime();
          if (crossGridFill(&model, box.get(), &g) < 0) return 1;
          const double fill = omp_get_wtime() - t0;
          std::printf("  fill at %d threads: %.3f s, %.0f drops/s\n", threads, fill, drops / fill);
          if (threads != 1) continue;
          const double m0 = omp_get_wtime();
          if (crossGridMark(g, kCrossScanRows, kCrossThresholdCells * a, &marks) < 0) return 1;
          crossGridGrow(g, &marks);
          markSeconds = omp_get_wtime() - m0;
        }
      }
      traceAndWrite(marks, cg.x0, cg.y0, a,
                    slope ? kMarksPiecesAlongRows : kMarksPiecesAlongColumns,
                    slope ? kSlopeGrowCells * a : 0, dir, markSeconds);
    }
  }
  modelFreeSurfaces(&model);
  std::remove(stl.c_str());
  std::remove((std::string(dir) + "/tmp.bnd").c_str());
  rmdir(dir);
  return 0;
}
