// Positions per second of the tool drop on a binary STL file, laid out so that
// its figure compares with any other drop measured the same way: the model is
// read as a job reads it, and the tool drops at every point of an n x n grid
// over the xy box of the file's vertices (x0 + i (x1 - x0) / (n - 1),
// likewise y), the rows spread over the threads.  The grid is one of 1 mm
// cells (bench, the default) or the one a job builds for the model (job: the
// 400-cell rule, with bins and gathered near items on dense meshes).
// Prints the set-up time of the grid, the fastest of the passes (the drop
// loop alone), the least CPU time of a pass (steadier than the wall time on
// a busy machine when two builds are compared) and a digest of every drop's
// height, contact, kind and result, so that two builds show whether they
// agree bit for bit.  Given a reference drop program, it runs that on the
// same file, tool, positions, threads and passes right after, and prints
// the ratio of the two figures.
//
//   stl_grid_drop_bench FILE.stl ball|flat|torus [n [threads [passes [bench|job [REFERENCE]]]]]
//
// The tools have radius 3 (torus corner 1); n defaults to 400, threads to
// every processor, passes to 3.
#include <omp.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/contact/contact_settings.h"
#include "model/drop/point/contact_drop.h"
#include "model/io/model_load.h"
#include "model/mesh/model.h"
#include "model/mesh/model_grid.h"
#include "support/test_models.h"

namespace {

struct Outcome {
  double z, cx, cy, cz;
  int kind, result;
};

// FNV-1a over the outcomes' numbers, in position order.
unsigned long long digestOf(const std::vector<Outcome>& outcomes) {
  unsigned long long h = 14695981039346656037ULL;
  for (const Outcome& o : outcomes) {
    const double v[5] = {o.z, o.cx, o.cy, o.cz, static_cast<double>(o.kind * 8 + o.result)};
    const auto* p = reinterpret_cast<const unsigned char*>(v);
    for (std::size_t k = 0; k < sizeof v; ++k) {
      h ^= p[k];
      h *= 1099511628211ULL;
    }
  }
  return h;
}

// pts_per_s of the reference drop program on the same row, or 0 when it
// cannot be run or prints none.
double referencePointsPerSecond(const char* program, const char* file, const std::string& shape,
                                int n, int threads, int passes) {
  const std::string cutter = shape == "torus" ? "bull" : shape;
  const std::string command = std::string(program) + " '" + file + "' " + cutter + " --grid " +
                              std::to_string(n) + " --reps " + std::to_string(passes) +
                              " --threads " + std::to_string(threads);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0.0;
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  const std::size_t at = text.find("pts_per_s=");
  return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + 10);
}

double processCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: stl_grid_drop_bench FILE.stl ball|flat|torus [n [threads [passes "
                 "[bench|job [REFERENCE]]]]]\n");
    return 2;
  }
  const std::string shape = argv[2];
  ToolShape tool;
  if (shape == "ball") {
    tool = testmodels::ballTool(3.0);
  } else if (shape == "flat") {
    tool = testmodels::flatTool(3.0);
  } else if (shape == "torus") {
    tool = testmodels::torusTool(3.0, 1.0);
  } else {
    std::fprintf(stderr, "unknown tool %s\n", argv[2]);
    return 2;
  }
  const int n = argc > 3 ? std::max(2, std::atoi(argv[3])) : 400;
  const int threads = argc > 4 ? std::max(1, std::atoi(argv[4])) : omp_get_num_procs();
  const int passes = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
  const std::string gridKind = argc > 6 ? argv[6] : "bench";
  if (gridKind != "bench" && gridKind != "job") {
    std::fprintf(stderr, "unknown grid %s\n", argv[6]);
    return 2;
  }
  contactSettingsReset();

  ModelRec model{};
  modelInit(&model, kModelKindFacets);
  model.tool = &tool;
  omp_set_num_threads(threads);
  double setup = 0.0;
  const auto buildGrids = [&] {
    const double t0 = omp_get_wtime();
    const int built =
        gridKind == "job" ? modelBuildGrids(&model) : modelBuildGridsSized(&model, 1.0);
    setup = omp_get_wtime() - t0;
    return built;
  };
  if (modelLoadFile(&model, argv[1]) != kModelLoadOk || buildGrids() != 1) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    modelFreeSurfaces(&model);
    return 1;
  }
  model.candidates = modelCandidateListNew(kContactCandidateCapacity);
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (int i = 0; i < model.facetCount; ++i) {
    Vec3d scratch[4];
    const Vec3d* vertices =
        facetVertices(model.facets, model.minCorners, model.maxCorners, i, scratch);
    for (int k = 0; k < 4; ++k) {
      const Vec3d& v = vertices[k];
      x0 = std::min(x0, v.x);
      x1 = std::max(x1, v.x);
      y0 = std::min(y0, v.y);
      y1 = std::max(y1, v.y);
    }
  }

  std::vector<Outcome> outcomes(static_cast<std::size_t>(n) * n);
  double best = HUGE_VAL;
  double bestCpu = HUGE_VAL;
  for (int pass = 0; pass < passes; ++pass) {
    const double t0 = omp_get_wtime();
    const double c0 = processCpuSeconds();
#pragma omp parallel
    {
      ContactContext ctx;
      contactContextLoad(&ctx);
#pragma omp for schedule(dynamic, 1)
      for (int i = 0; i < n; ++i) {
        const double x = x0 + i * ((x1 - x0) / (n - 1));
        for (int j = 0; j < n; ++j) {
          Vec3d pos{x, y0 + j * ((y1 - y0) / (n - 1)), -1000.0};
          Vec3d contact{0.0, 0.0, 0.0};
          int kind = 0;
          const int r = contactDropOnModelSurface(&ctx, &model, &tool, &pos, &contact, &kind);
          outcomes[static_cast<std::size_t>(i) * n + j] = {pos.z,     contact.x, contact.y,
                                                           contact.z, kind,      r};
        }
      }
    }
    best = std::min(best, omp_get_wtime() - t0);
    bestCpu = std::min(bestCpu, processCpuSeconds() - c0);
  }
  std::printf(
      "file=%s tool=%s grid=%d cells=%s threads=%d facets=%d setup_s=%.4f drop_s=%.4f"
      " pts_per_s=%.0f pts_per_cpu_s=%.0f digest=%016llx\n",
      argv[1], shape.c_str(), n, gridKind.c_str(), threads, model.facetCount, setup, best,
      static_cast<double>(n) * n / best, static_cast<double>(n) * n / bestCpu, digestOf(outcomes));
  if (argc > 7) {
    const double reference = referencePointsPerSecond(argv[7], argv[1], shape, n, threads, passes);
    std::printf("reference_pts_per_s=%.0f library_over_reference=%.3f\n", reference,
                reference > 0.0 ? static_cast<double>(n) * n / best / reference : 0.0);
  }
  contactListFree(model.candidates);
  model.candidates = nullptr;
  modelFreeSurfaces(&model);
  return 0;
}
