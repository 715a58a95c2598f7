// The guide curves of the profile strategies:
// - an equidistant ('e') curve from a closed wavy profile of 1,000, 10,000
//   and 100,000 points (a circle of radius 200 with 12 waves of 2), stepped
//   100 times inward by 0.5: time per step, and its growth over the point
//   count against n log n;
// - perpendicular ('n'), regular ('r') and flow ('f') lines over wavy
//   curves of 10,000 points (y = 5 sin(x / 20) over x 0 to 1000, the second
//   curve 50 above the first), stepped by 1 over the whole range: lines per
//   second;
// - the height grid of the holder check over the main road benchmark's
//   surface of about 100,000 triangles (z = 5 sin(x/7) cos(y/9) over
//   [0, 100]^2) at a cell of 0.25: cells per second at 1 and 8 threads.
// Each figure comes with a digest of the results, which must not change
// with the thread count or a change made for speed.
//
// A plain program: guide_curves_bench.
#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boundaries/records/bnd_file.h"
#include "cycles/profile/driver/height_grid.h"
#include "cycles/profile/guides/flow_curve.h"
#include "cycles/profile/guides/guide_curves.h"
#include "cycles/profile/guides/guide_steppers.h"
#include "cycles/profile/paths/line_set.h"
#include "model/contact/contact_settings.h"
#include "support/test_models.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string tempDir() {
  char name[] = "/tmp/guide-bench.XXXXXX";
  const char* made = mkdtemp(name);
  if (made == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return made;
}

bool writeProfile(const std::string& path, const std::vector<Vec2d>& pts) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = std::fprintf(f, "**PRF 1\n") > 0;
  for (const Vec2d& p : pts) ok = ok && std::fprintf(f, "X%.6f Y%.6f Z0\n", p.x, p.y) > 0;
  ok = ok && std::fprintf(f, "**END\n") > 0;
  return std::fclose(f) == 0 && ok;
}

double digestOf(const CurveRec* c) {
  double d = 0.0;
  for (int i = 0; i < c->count; ++i) d += c->points[i].x * (1 + i % 7) + c->points[i].y;
  return d;
}

void equidistantSteps(const std::string& dir) {
  std::printf("equidistant curve, 100 steps of 0.5 inward\n");
  double previous = 0.0;
  int previousN = 0;
  for (const int n : {1000, 10000, 100000}) {
    std::vector<Vec2d> pts;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      const double r = 200 + 2 * std::sin(12 * a);
      pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    pts.push_back(pts.front());
    const std::string file = dir + "/loop" + std::to_string(n) + ".prf";
    if (!writeProfile(file, pts)) return;
    CurveRec* c = guideEquidistantNew(file.c_str(), nullptr, 0.5, 0, 0, 0);
    if (c == nullptr || c->kind != kCurveKindEquidistant) {
      std::printf("  %d points: no curve\n", n);
      curveFree(c);
      continue;
    }
    const Clock::time_point start = Clock::now();
    int done = 0;
    while (done < 100 && curveStepOver(c, 0.5) == 0) ++done;
    const double perStep = secondsSince(start) / std::max(done, 1);
    std::printf("  %6d points: %3d steps, %9.3f ms per step, %6d points left, digest %.6f", n, done,
                perStep * 1e3, c->count, digestOf(c));
    if (previousN > 0) {
      const double nlogn = (n * std::log(n)) / (previousN * std::log(previousN));
      std::printf(", x%.1f over %d points (n log n: x%.1f)", perStep / previous, previousN, nlogn);
    }
    std::printf("\n");
    previous = perStep;
    previousN = n;
    curveFree(c);
  }
}

// Steps the curve over its whole range by 1; lines per second.
void stepLines(const char* what, CurveRec* c) {
  if (c == nullptr) {
    std::printf("  %s: no curve\n", what);
    return;
  }
  const int total = static_cast<int>(std::floor(std::fabs(c->lastStep - c->firstStep)));
  const Clock::time_point start = Clock::now();
  double digest = 0.0;
  int lines = 0;
  if (curveStepRestart(c) == 0) {
    digest += digestOf(c);
    lines = 1;
    while (lines <= total && curveStepOver(c, 1.0) == 0) {
      digest += digestOf(c);
      ++lines;
    }
  }
  const double s = secondsSince(start);
  std::printf("  %s: %d lines in %.3f s, %.0f lines per second, digest %.6f\n", what, lines, s,
              lines / s, digest);
  curveFree(c);
}

void lineKinds(const std::string& dir) {
  std::printf("line kinds over curves of 10,000 points, step 1\n");
  std::vector<Vec2d> low;
  std::vector<Vec2d> high;
  for (int i = 0; i < 10000; ++i) {
    const double x = 1000.0 * i / 9999;
    low.push_back({x, 5 * std::sin(x / 20)});
    high.push_back({x, 50 + 5 * std::sin(x / 20)});
  }
  const std::string a = dir + "/low.prf";
  const std::string b = dir + "/high.prf";
  if (!writeProfile(a, low) || !writeProfile(b, high)) return;
  BoundaryRec* box = bndNewRect(-10, 1010, -30, 80);
  stepLines("perpendicular", guidePerpNew(a.c_str(), box, 0, 0));
  stepLines("regular", guideRegularNew(a.c_str(), b.c_str(), nullptr, 0, 0, 0, 0, 0.0));
  CurveRec* flow = guideFlowNew(a.c_str(), b.c_str(), nullptr, 0, 0, 0, 0, 0.0);
  stepLines("flow", flow);
  bndFreeList(box);
}

void heightGridFill() {
  std::printf("height grid of the 100,000-triangle surface, cell 0.25\n");
  const std::vector<Tri> tris = testmodels::benchHeightField();
  testmodels::TestModel surface(tris, kModelKindFacets, testmodels::ballTool(3));
  surface.buildGrid();
  ModelRec* m = surface.model();
  m->floorZ = -10;
  for (const int threads : {1, 8}) {
    omp_set_num_threads(threads);
    contactSettingsReset();
    HeightGrid* g = heightGridNew(0.25, m->boxMin, m->boxMax);
    if (g == nullptr) return;
    const Clock::time_point start = Clock::now();
    const int filled = heightGridFill(g, m);
    const double s = secondsSince(start);
    double digest = 0.0;
    for (int i = 0; i < g->rows; ++i) {
      for (int j = 0; j < g->columns; ++j) digest += g->rowHeights[i][j] * (1 + (i + j) % 7);
    }
    const double cells = static_cast<double>(g->rows) * g->columns;
    std::printf(
        "  %d thread%s: %.0f cells in %.3f s, %.0f cells per second, result %d, digest %.6f\n",
        threads, threads == 1 ? "" : "s", cells, s, cells / s, filled, digest);
    heightGridFree(g);
  }
}

}  // namespace

int main() {
  guideInstallSteppers();
  const std::string dir = tempDir();
  equidistantSteps(dir);
  lineKinds(dir);
  heightGridFill();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
