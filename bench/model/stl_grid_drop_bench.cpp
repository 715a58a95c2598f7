// Positions per second of the tool drop on a binary STL file, laid out so that
// its figure compares with any other drop measured the same way: the model is
// read as a job reads it, with 1 mm grid cells, and the tool drops at every
// point of an n x n grid over the xy box of the file's vertices
// (x0 + i (x1 - x0) / (n - 1), likewise y), the rows spread over the threads.
// Prints the fastest of the passes (the drop loop alone), the least CPU time
// of a pass (steadier than the wall time on a busy machine when two builds
// are compared) and a digest of every drop's height, contact, kind and
// result, so that two builds show whether they agree bit for bit.
//
//   stl_grid_drop_bench FILE.stl ball|flat|torus [n [threads [passes]]]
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

double processCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: stl_grid_drop_bench FILE.stl ball|flat|torus [n [threads [passes]]]\n");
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
  contactSettingsReset();

  ModelRec model{};
  modelInit(&model, kModelKindFacets);
  model.tool = &tool;
  if (modelLoadFile(&model, argv[1]) != kModelLoadOk || modelBuildGridsSized(&model, 1.0) != 1) {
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

  omp_set_num_threads(threads);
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
      "file=%s tool=%s grid=%d threads=%d facets=%d drop_s=%.4f pts_per_s=%.0f"
      " pts_per_cpu_s=%.0f digest=%016llx\n",
      argv[1], shape.c_str(), n, threads, model.facetCount, best, static_cast<double>(n) * n / best,
      static_cast<double>(n) * n / bestCpu, digestOf(outcomes));
  contactListFree(model.candidates);
  model.candidates = nullptr;
  modelFreeSurfaces(&model);
  return 0;
}
