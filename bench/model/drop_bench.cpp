// Throughput of the tool drop on two surfaces of about 100,000 triangles each
// (a height field z = 5 sin(x/7) cos(y/9) over 100 x 100 mm, and a hemisphere
// of radius 40 on a plate): single-position drops at every point of a
// 500 x 500 grid (in tiles of 5 x 100 positions per thread, the best of three
// passes), and drops along 200 parallel guide lines, each at one thread and
// at all threads.  Prints positions per second, lines per second and the
// speed-up, and a digest of every drop's height, contact, kind and result and
// of every path: equal digests across builds show that a change left every
// outcome the same, bit for bit.
//
// Both surfaces are also written to binary STL files (in the temp directory,
// removed at the end) and read back as facet models, as a job reads its
// model; the same two surfaces scaled down so that their triangles crowd
// 20 x 20 mm and 30 x 30 mm (a fine mesh under a comparatively large tool)
// run with the ball from STL files; and a height field of about 1,000,000
// triangles read from an STL file reports its load time, grid build time,
// peak memory and ball positions per second, both with the 1 mm cells of the
// other rows and with the grid a profile job builds for it (modelBuildGrids,
// the 400-cell rule with its finer cells on dense meshes), whose rate should
// reach a sixth of the ball's on the 100,000-triangle height field.  Rows
// with a target rate say whether the run met it (full grid only; the targets
// hold at 8 threads on 8 cores).
//
// A plain program: run it as it is (drop_bench), or with arguments
//   drop_bench [n [surface [tool [what]]]]
// n: an n x n position grid (quicker runs); surface, tool: run only the cases
// whose names contain these words ("-" for all, "=name" for exactly that name); what: "positions"
// or "lines" to time only those.
#include <omp.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geometry/curves/curve.h"
#include "geometry/pline/pline.h"
#include "model/contact/contact_settings.h"
#include "model/drop/curve/drop_along_curve.h"
#include "model/drop/point/contact_drop.h"
#include "model/io/model_load.h"
#include "model/mesh/model_grid.h"
#include "support/test_models.h"

namespace {

// The rates a drop should reach here (positions per second at 8 threads on
// 8 cores, 500 x 500 positions): per tool on the two surfaces and their STL
// copies, with a speed-up of 7 over one thread, and for the ball on the dense
// surfaces.  A copy read from STL should keep within 10 % of the rate of the
// surface in memory.
enum class Bars { kTools, kDense, kJobGrid, kNone };
constexpr int kBarGrid = 500;
constexpr double kDenseBar = 200000.0;
constexpr double kSpeedUpBar = 7.0;
constexpr double kStlShare = 0.9;
// The share of the 100,000-triangle field's ball rate that the large field
// should reach with a job's grid.
constexpr double kJobGridShare = 1.0 / 6.0;
// Timed passes over the positions per thread count; the fastest counts.
constexpr int kPositionPasses = 3;
// The positions a thread takes at a time (rows x columns of the grid).
constexpr int kTileRows = 5;
constexpr int kTileColumns = 100;

struct Surface {
  std::string name;
  std::vector<Tri> tris;
  double x0, x1, y0, y1;  // drop area
  bool fromFile;          // read back from a binary STL file
  bool ballOnly;
  Bars bars;
  int inMemory = -1;  // for a copy read from STL: the index of the surface it copies
};

struct ToolCase {
  const char* name;
  ToolShape tool;
  double bar;  // positions per second on the two surfaces
};

double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// What one drop gave: the height, contact point, kind and result.
struct DropOutcome {
  Vec3d position;
  Vec3d contact;
  int kind;
  int result;
};

// FNV-1a over bytes, for digests that show whether two runs agree bit for bit.
void digestBytes(unsigned long long* h, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    *h ^= p[i];
    *h *= 1099511628211ULL;
  }
}

unsigned long long outcomeDigest(const std::vector<DropOutcome>& outcomes) {
  unsigned long long h = 14695981039346656037ULL;
  for (const DropOutcome& o : outcomes) {
    const double v[7] = {o.position.x,
                         o.position.y,
                         o.position.z,
                         o.contact.x,
                         o.contact.y,
                         o.contact.z,
                         static_cast<double>(o.kind * 8 + o.result)};
    digestBytes(&h, v, sizeof v);
  }
  return h;
}

// Single-position drops at every point of an n x n grid, tile by tile;
// returns wall seconds and the CPU seconds of all threads in *cpu.  outcomes
// receives every drop's outcome.
double timePositions(ModelRec* model, ToolShape* tool, const Surface& s, int n, int threads,
                     std::vector<DropOutcome>* outcomes, double* cpu) {
  omp_set_num_threads(threads);
  outcomes->assign(static_cast<std::size_t>(n) * n, DropOutcome{});
  double cpuSum = 0.0;
  const double t0 = omp_get_wtime();
#pragma omp parallel reduction(+ : cpuSum)
  {
    const double c0 = threadCpuSeconds();
    ContactContext ctx;
    contactContextLoad(&ctx);
    // The threads take tiles of kTileRows x kTileColumns positions, one at
    // a time: nearby drops read the same cells of the grid, as the drops
    // along a path do, and the threads end within a tile's time of each
    // other, a small part of a pass.
    const int bands = (n + kTileRows - 1) / kTileRows;
    const int across = (n + kTileColumns - 1) / kTileColumns;
#pragma omp for schedule(dynamic, 1)
    for (int tile = 0; tile < bands * across; ++tile) {
      const int j0 = (tile / across) * kTileRows;
      const int i0 = (tile % across) * kTileColumns;
      for (int j = j0; j < std::min(n, j0 + kTileRows); ++j) {
        const double y = s.y0 + (s.y1 - s.y0) * j / (n - 1);
        for (int i = i0; i < std::min(n, i0 + kTileColumns); ++i) {
          Vec3d pos{s.x0 + (s.x1 - s.x0) * i / (n - 1), y, -1000.0};
          Vec3d contact{0.0, 0.0, 0.0};
          int kind = 0;
          const int r = contactDropOnModelSurface(&ctx, model, tool, &pos, &contact, &kind);
          (*outcomes)[static_cast<std::size_t>(j) * n + i] = {pos, contact, kind, r};
        }
      }
    }
    cpuSum += threadCpuSeconds() - c0;
  }
  *cpu = cpuSum;
  return omp_get_wtime() - t0;
}

// The fastest of kPositionPasses runs of timePositions, and its CPU seconds:
// a pass at 8 threads lasts a few hundredths of a second, so one pass alone
// mostly measures how busy the host happened to be.
double bestPositionsPass(ModelRec* model, ToolShape* tool, const Surface& s, int n, int threads,
                         std::vector<DropOutcome>* outcomes, double* cpu) {
  double best = HUGE_VAL;
  for (int pass = 0; pass < kPositionPasses; ++pass) {
    double passCpu;
    const double t = timePositions(model, tool, s, n, threads, outcomes, &passCpu);
    if (t < best) {
      best = t;
      *cpu = passCpu;
    }
  }
  return best;
}

// Drops along lines parallel to x, the lines spread over the threads (as the
// parallel driver does); returns seconds, the number of path points in
// *points and a digest of all paths (in line order) in *digest.
double timeLines(ModelRec* model, const Surface& s, int lines, int threads, long* points,
                 unsigned long long* digest) {
  omp_set_num_threads(threads);
  long total = 0;
  std::vector<unsigned long long> digests(static_cast<std::size_t>(lines), 0);
  const double t0 = omp_get_wtime();
#pragma omp parallel for schedule(dynamic) reduction(+ : total)
  for (int k = 0; k < lines; ++k) {
    const double y = s.y0 + (s.y1 - s.y0) * (k + 0.5) / lines;
    Vec2d pts[2] = {{s.x0, y}, {s.x1, y}};
    CurveRec* curve = curveNew(pts, 2, 'p');
    ModelRec* copy = modelCopy(model);
    copy->guideCurve = curve;
    ContactContext ctx;
    contactContextLoad(&ctx);
    Pline* path = plineNew(1000, 1);
    if (contactDropAlongCurveParallel(&ctx, copy, path) == 1) {
      total += path->count;
      unsigned long long h = 14695981039346656037ULL;
      const auto n = static_cast<std::size_t>(path->count);
      digestBytes(&h, path->points, sizeof(path->points[0]) * n);
      if (path->params != nullptr) digestBytes(&h, path->params, sizeof(path->params[0]) * n);
      if (path->status != nullptr) digestBytes(&h, path->status, sizeof(path->status[0]) * n);
      digests[static_cast<std::size_t>(k)] = h;
    }
    plineFree(path);
    modelFreeCopy(copy);
    curveFree(curve);
  }
  const double t = omp_get_wtime() - t0;
  *points = total;
  *digest = 14695981039346656037ULL;
  digestBytes(digest, digests.data(), sizeof(digests[0]) * digests.size());
  return t;
}

double wallSeconds() { return omp_get_wtime(); }

// The largest resident set of the process so far (MB), from /proc.
double peakMegabytes() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0.0;
  char line[256];
  double kb = 0.0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
  }
  std::fclose(f);
  return kb / 1024.0;
}

std::string tempDirectory() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

// A facet model read from an STL file, with the grid and candidate list of
// the in-memory models, or with the grid a profile job builds (jobGrid).
class FileModel {
 public:
  FileModel(const std::string& path, const ToolShape& tool, bool jobGrid, double* loadSeconds,
            double* gridSeconds)
      : tool_(tool) {
    modelInit(&model_, kModelKindFacets);
    model_.tool = &tool_;
    const double t0 = wallSeconds();
    ok_ = modelLoadFile(&model_, path.c_str()) == kModelLoadOk;
    const double t1 = wallSeconds();
    if (ok_) ok_ = (jobGrid ? modelBuildGrids(&model_) : modelBuildGridsSized(&model_, 1.0)) == 1;
    *loadSeconds = t1 - t0;
    *gridSeconds = wallSeconds() - t1;
    model_.candidates = modelCandidateListNew(kContactCandidateCapacity);
  }
  ~FileModel() {
    contactListFree(model_.candidates);
    model_.candidates = nullptr;
    modelFreeSurfaces(&model_);
  }
  FileModel(const FileModel&) = delete;
  FileModel& operator=(const FileModel&) = delete;
  bool ok() const { return ok_; }
  ModelRec* model() { return &model_; }
  ToolShape* tool() { return &tool_; }

 private:
  ModelRec model_{};
  ToolShape tool_{};
  bool ok_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int grid = argc > 1 ? std::max(2, std::atoi(argv[1])) : kBarGrid;
  const auto wanted = [&](int arg, const char* name) {
    if (argc <= arg || std::string(argv[arg]) == "-") return true;
    if (argv[arg][0] == '=') return std::string(name) == argv[arg] + 1;
    return std::string(name).find(argv[arg]) != std::string::npos;
  };
  const bool positions = wanted(4, "positions");
  const bool lines = wanted(4, "lines");
  const int lineCount = 200;
  const int all = omp_get_max_threads();
  contactSettingsReset();

  const auto field = [](double scale) {
    return [scale](double x, double y) {
      return scale * 5.0 * std::sin(x / (7.0 * scale)) * std::cos(y / (9.0 * scale));
    };
  };
  std::vector<Surface> surfaces;
  surfaces.push_back({"height field", testmodels::benchHeightField(), 0.0, 100.0, 0.0, 100.0, false,
                      false, Bars::kTools});
  surfaces.push_back({"hemisphere on plate", testmodels::benchHemisphereOnPlate(), -60.0, 60.0,
                      -60.0, 60.0, false, false, Bars::kTools});
  for (int k = 0; k < 2; ++k) {
    Surface s = surfaces[static_cast<std::size_t>(k)];
    s.name += " from STL";
    s.fromFile = true;
    s.inMemory = k;
    surfaces.push_back(s);
  }
  // The same surfaces scaled down to 20 x 20 mm and 30 x 30 mm.
  surfaces.push_back({"dense height field from STL",
                      testmodels::heightField(field(0.2), 0.0, 20.0, 0.0, 20.0, 224, 224), 0.0,
                      20.0, 0.0, 20.0, true, true, Bars::kDense});
  surfaces.push_back({"dense hemisphere on plate from STL",
                      testmodels::hemisphereOnPlate(10.0, 50, 480, 15.0, 160), -15.0, 15.0, -15.0,
                      15.0, true, true, Bars::kDense});
  // About 1,000,000 triangles over 300 x 300 mm.
  surfaces.push_back({"large height field from STL",
                      testmodels::heightField(field(3.0), 0.0, 300.0, 0.0, 300.0, 708, 708), 0.0,
                      300.0, 0.0, 300.0, true, true, Bars::kJobGrid});
  const ToolCase tools[] = {{"ball R3", testmodels::ballTool(3.0), 2.5e6},
                            {"flat R3", testmodels::flatTool(3.0), 6e6},
                            {"torus R3 rc1", testmodels::torusTool(3.0, 1.0), 1.8e6}};
  // Rates at all threads, per surface and tool, for the copies read from STL.
  std::vector<std::array<double, 3>> rates(surfaces.size(), {0.0, 0.0, 0.0});

  std::printf("threads: %d (processors %d)\n", all, omp_get_num_procs());
  const std::string dir = tempDirectory();
  for (std::size_t si = 0; si < surfaces.size(); ++si) {
    Surface& s = surfaces[si];
    if (!wanted(2, s.name.c_str())) continue;
    std::string stlPath;
    double writeSeconds = 0.0;
    if (s.fromFile) {
      stlPath = dir + "/drop_bench_" + std::to_string(static_cast<long>(::getpid())) + "_" +
                std::to_string(si) + ".stl";
      const double t0 = wallSeconds();
      if (!testmodels::writeBinaryStl(stlPath, s.tris)) {
        std::printf("\n%s: cannot write %s\n", s.name.c_str(), stlPath.c_str());
        std::remove(stlPath.c_str());
        continue;
      }
      writeSeconds = wallSeconds() - t0;
    }
    std::printf("\n%s: %zu triangles%s\n", s.name.c_str(), s.tris.size(),
                s.fromFile ? " (binary STL)" : "");
    for (const ToolCase& tc : tools) {
      if (!wanted(3, tc.name)) continue;
      if (s.ballOnly && tc.tool.type != kToolBall) continue;
      // The large field also runs with the grid a profile job builds.
      for (const bool jobGrid : {false, true}) {
        if (jobGrid && s.bars != Bars::kJobGrid) continue;
        const std::string labelText = std::string(tc.name) + (jobGrid ? ", job grid" : "");
        const char* label = labelText.c_str();
        std::unique_ptr<testmodels::TestModel> tm;
        std::unique_ptr<FileModel> fm;
        ModelRec* model = nullptr;
        ToolShape* tool = nullptr;
        if (s.fromFile) {
          double load = 0.0, gridTime = 0.0;
          fm = std::make_unique<FileModel>(stlPath, tc.tool, jobGrid, &load, &gridTime);
          if (!fm->ok()) {
            std::printf("  %-13s cannot load %s\n", label, stlPath.c_str());
            continue;
          }
          model = fm->model();
          tool = fm->tool();
          std::printf(
              "  %-13s STL written in %.2f s, loaded in %.2f s, grid built in %.2f s,"
              " peak memory %.0f MB\n",
              label, writeSeconds, load, gridTime, peakMegabytes());
        } else {
          tm = std::make_unique<testmodels::TestModel>(s.tris, kModelKindFacets, tc.tool);
          tm->buildGrid(1.0);
          tm->enableCandidates();
          model = tm->model();
          tool = tm->tool();
        }
        if (positions) {
          std::vector<DropOutcome> h1, hn;
          double cpu1 = 0.0, cpun = 0.0;
          const double n2 = static_cast<double>(grid) * grid;
          const double t1 = bestPositionsPass(model, tool, s, grid, 1, &h1, &cpu1);
          const double tn = bestPositionsPass(model, tool, s, grid, all, &hn, &cpun);
          std::printf(
              "  %-13s positions: %10.0f /s at 1 thread, %10.0f /s at %d threads, speed-up %.2f"
              " (outcomes %016llx)%s\n",
              label, n2 / t1, n2 / tn, all, t1 / tn,
              static_cast<unsigned long long>(outcomeDigest(h1)),
              outcomeDigest(h1) == outcomeDigest(hn) ? "" : "  (outcomes differ!)");
          std::printf(
              "  %-13s            %10.0f /s per CPU-second at 1 thread, %10.0f at %d threads\n", "",
              n2 / cpu1, n2 / cpun, all);
          const double rate = n2 / tn;
          const std::size_t ti = static_cast<std::size_t>(&tc - tools);
          if (!jobGrid) rates[si][ti] = rate;
          const Bars bars = grid == kBarGrid ? s.bars : Bars::kNone;
          if (bars == Bars::kTools) {
            const bool met = rate >= tc.bar && t1 / tn >= kSpeedUpBar;
            std::printf("  %-13s            target %.1f M/s and a speed-up of %.0f: %s", "",
                        tc.bar / 1e6, kSpeedUpBar, met ? "met" : "not met");
            const double memoryRate =
                s.inMemory >= 0 ? rates[static_cast<std::size_t>(s.inMemory)][ti] : 0.0;
            if (memoryRate > 0.0) {
              const double share = rate / memoryRate;
              std::printf("; %.0f %% of the rate in memory (%s)", 100.0 * share,
                          share >= kStlShare ? "met" : "not met");
            }
            std::printf("\n");
          } else if (bars == Bars::kDense) {
            std::printf("  %-13s            target %.0f k/s: %s\n", "", kDenseBar / 1e3,
                        rate >= kDenseBar ? "met" : "not met");
          } else if (bars == Bars::kJobGrid && jobGrid && rates[0][ti] > 0.0) {
            // Against the ball on the 100,000-triangle height field.
            const double share = rate / rates[0][ti];
            std::printf(
                "  %-13s            1/%.1f of the rate on the 100k field (target 1/%.0f: %s)\n", "",
                1.0 / share, 1.0 / kJobGridShare, share >= kJobGridShare ? "met" : "not met");
          }
        }
        if (lines && !s.ballOnly) {
          unsigned long long d1 = 0, dn = 0;
          long p1, pn;
          const double l1 = timeLines(model, s, lineCount, 1, &p1, &d1);
          const double ln = timeLines(model, s, lineCount, all, &pn, &dn);
          std::printf(
              "  %-13s lines:     %10.1f /s at 1 thread, %10.1f /s at %d threads, speed-up %.2f"
              " (%ld points per run, paths %016llx)%s\n",
              label, lineCount / l1, lineCount / ln, all, l1 / ln, pn, d1,
              p1 == pn && d1 == dn ? "" : "  (paths differ!)");
        }
        std::fflush(stdout);
      }
    }
    if (!stlPath.empty()) std::remove(stlPath.c_str());
    std::vector<Tri>().swap(s.tris);
  }
  return 0;
}
