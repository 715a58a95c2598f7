// The pocket cycle through the kernel: the wavy outline of the pocket
// contour benchmark with 12 round islands of radius 6 (a 4 x 3 grid), each
// island a circle of equal arcs, about half the elements on the outline and
// half on the islands; about 10,000 and 100,000 elements in all (the outline
// at most 49,900), toolDiameter 6, infeedFactor 0.4, one depth level.  The
// job runs as the profile cycle's pocket strategy runs it ("qzCCP", a PCF
// file, "-POF") in a temporary working directory.
//
// For each size it prints the rings and ring elements of the level, the
// moves written, a digest of the POF (clock lines left out: a change made
// for speed must keep it), the run's processor time and that of each phase
// of the level (island and finishing offsets, stepover rings, sequencing,
// move output; "rest" is reading, nesting and setting up); then the growth
// of each from the smallest size to the largest, against n log n.  Then the
// same for rest machining: a tool of diameter 3 after one of twice its
// radius (useReferenceDiameter, referenceDiameter 6), whose rings the run
// builds before it finds and cuts the rest regions; and after a run of the
// larger tool that writes the rest-information file, which the timed run
// reads, over two depth levels, with the regions cut by nesting levels and
// collected region by region ("stepStrategy" "pocket"); the larger tool
// runs the job's strategy, or contourParallel for "axisParallel", whose
// lanes leave no finishing rings to write.
//
// With --tangent the rings are linked by tangent arcs ("infeedRadius" 0.6),
// with --loops by trochoidal loops as well ("trochoidSteps" 2); with
// --split the rings along the walls are cut whole first ("splitPath").  With
// --infeed F the stepover is F of the tool (0.8: the rings leave material
// between them, cut as leftover rings in the stepover phase).  With --open
// the outline's bottom edge is open ("clip"), for "stockOutin" and
// "openPocket".
//
// strategy=WORD sets the job's "strategy" (contourParallel unless given;
// "axisParallel" counts its lanes, links and wall rings as rings).
//
// A plain program: pocket_cycle_bench [--tangent | --loops] [--split]
// [--infeed F] [--open] [strategy=WORD] [total element count...].
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../tools/host_job_runs.h"
#include "base/number_format.h"
#include "cycle_kernel/cycle_setup.h"
#include "cycle_kernel/phase_runner.h"
#include "cycles/pocket/pocket_cycle_descriptor.h"
#include "cycles/pocket/run/level_phases.h"
#include "formats/kfy/kfy_file.h"
#include "output/output_cycle.h"
#include "wavy_outline.h"

namespace {

constexpr int kIslandsX = 4;
constexpr int kIslandsY = 3;
constexpr double kIslandRadius = 6.0;
constexpr int kLargestOutline = 49900;
const char* const kPhaseNames[kPktPhaseCount] = {"offsets", "stepover", "sequencing", "output"};

double infeedFactor = 0.4;
// The link keys the jobs add (none, or those of --tangent or --loops).
std::string linkKeys;
// "splitPath" with --split.
std::string splitKey;
// The job's strategy word; none (contour parallel) unless given.
std::string strategy;
// --open: the outline's elements along its bottom edge are open.
bool openBottom = false;
// Elements of the outline lying wholly below this are its bottom edge.
constexpr double kBottomEdge = 1.0;

// The job with a tool of diameter d, and extra keys; its strategy word is
// the one given unless word names another.
std::string jobText(double d, const char* extra, const std::string& word = strategy) {
  char f[96];
  std::snprintf(f, sizeof f, "toolDiameter := %g\ninfeedFactor := %.3f\n", d, infeedFactor);
  return std::string("pofFilename := out.pof\ngeoSource := geo.kfy\n") + f +
         "surface := 0\ndepth := 2\nclearancePlane := 20\nclearanceDistance := 2\n" + extra +
         linkKeys + splitKey + (word.empty() ? "" : "strategy := " + word + "\n");
}

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9f", v);
  return b;
}

// The elements as a kFY contour: each element's end (and an arc's centre),
// the first element also its start.
std::string kfyContour(const std::vector<PktElement>& c, bool openBottomEdge = false) {
  std::string s = "oContour( )\n{\n";
  bool open = false;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const PktElement& e = c[i];
    const bool arc = e.type == kPktArc;
    const Vec2d from = arc ? e.p1 : e.p0;
    const Vec2d to = arc ? e.p2 : e.p1;
    const bool bottom = openBottomEdge && from.y < kBottomEdge && to.y < kBottomEdge;
    if (bottom != open) s += bottom ? "vclip(true)\n" : "vclip(false)\n";
    open = bottom;
    std::string x = "x[" + (i == 0 ? num(from.x) : std::string()) + "/" + num(to.x);
    std::string y = "y[" + (i == 0 ? num(from.y) : std::string()) + "/" + num(to.y);
    if (arc) {
      x += "/" + num(e.p0.x);
      y += "/" + num(e.p0.y);
      s += std::string("oA( o[") + (e.direction > 0 ? "+" : "-") + "] " + x + "] " + y + "] )\n";
    } else {
      s += "oL( " + x + "] " + y + "] )\n";
    }
  }
  return s + "}\n";
}

// A counter-clockwise circle about (cx, cy) of k equal arcs.
std::vector<PktElement> roundIsland(double cx, double cy, int k) {
  std::vector<PktElement> c;
  const auto at = [&](int i) {
    const double a = 2.0 * M_PI * (i % k) / k;
    return Vec2d{cx + kIslandRadius * std::cos(a), cy + kIslandRadius * std::sin(a)};
  };
  for (int i = 0; i < k; ++i) {
    const Vec2d a = at(i), b = at(i + 1);
    c.push_back(pocket_offset_test::arc(cx, cy, a.x, a.y, b.x, b.y, 1));
  }
  return c;
}

// The geometry of about total elements; the count it holds.
int writeGeometry(int total, const std::string& job) {
  const int outlineWanted = std::min(total / 2 - 100, kLargestOutline);
  const std::vector<PktElement> outline = wavybench::wavyOutline(outlineWanted, 0.0);
  int count = static_cast<int>(outline.size());
  std::string body = kfyContour(outline, openBottom);
  const int perIsland = std::max(2, (total - count) / (kIslandsX * kIslandsY));
  for (int j = 0; j < kIslandsY; ++j) {
    for (int i = 0; i < kIslandsX; ++i) {
      const double cx = wavybench::kWidth * (2 * i + 1) / (2 * kIslandsX);
      const double cy = wavybench::kHeight * (2 * j + 1) / (2 * kIslandsY);
      body += kfyContour(roundIsland(cx, cy, perIsland));
      count += perIsland;
    }
  }
  const std::string text = std::string(kfyBanner) + "\nkFY-Version: 1.0\nGeometry\nbench\n" + body;
  if (!hostjobs::writeText("geo.kfy", text) || !hostjobs::writeText("job.pcf", job)) {
    std::perror("geometry");
    std::exit(1);
  }
  return count;
}

// The processor time of this thread (the cycle runs on it): a busy machine
// does not count.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

struct Row {
  int elements = 0;
  int code = -1;
  long moves = 0;
  std::uint64_t digest = 0;
  double run = 0.0;
  PktLevelPhases phases;
};

// Runs the cycle on "job.pcf"; its result code (-1 when the set-up fails).
int runCycle() {
  std::string settings = "-sjob.pcf";
  char id[] = "qzCCP";
  char pof[] = "-POF";
  char* argv[] = {id, settings.data(), pof};
  std::filesystem::remove("out.pof");
  const int code =
      cycSetup(&pktCycleDescriptor, argv, 3, 0) == 1 ? cycRun(&pktCycleDescriptor) : -1;
  outSetContext(nullptr);
  numSetPrecision(kNumDefaultPrecision);
  return code;
}

// The job on the geometry of about total elements; a job before it (the
// larger tool that writes the rest-information file) runs first, untimed.
Row measure(int total, const std::string& job, const std::string& before) {
  Row row;
  row.elements = writeGeometry(total, before.empty() ? job : before);
  if (!before.empty()) {
    const int code = runCycle();
    if (code != 0) {
      // Its error records say why; the measured job then runs without
      // what it should have left (its rest file).
      std::fprintf(stderr, "the job before the measured one failed (code %d)", code);
      const std::string pof = hostjobs::readText("out.pof");
      for (std::size_t at = pof.find("0: error("); at != std::string::npos;
           at = pof.find("0: error(", at + 1)) {
        if (at > 0 && pof[at - 1] != '\n') continue;
        std::fprintf(stderr, " %s", pof.substr(at, pof.find('\n', at) - at).c_str());
      }
      std::fprintf(stderr, "\n");
    }
    if (!hostjobs::writeText("job.pcf", job)) {
      std::perror("job.pcf");
      std::exit(1);
    }
  }
  pktSetLevelPhases(&row.phases);
  const double t0 = cpuSeconds();
  row.code = runCycle();
  row.run = cpuSeconds() - t0;
  pktSetLevelPhases(nullptr);
  const std::string text = hostjobs::stablePof(hostjobs::readText("out.pof"));
  row.digest = fnv1a(text);
  // Moves of the geometry channel: rapid, line and arc records.
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end - at > 6 && text.compare(at, 5, "31: o") == 0 && text[at + 6] == '[') {
      const char k = text[at + 5];
      row.moves += k == 'M' || k == 'L' || k == 'A';
    }
    at = end + 1;
  }
  return row;
}

double phaseSum(const Row& r) {
  double s = 0.0;
  for (const double t : r.phases.seconds) s += t;
  return s;
}

// One row per size of the job (after the job before it, when one is
// given), and the growth from the first to the last.
void table(const std::vector<int>& sizes, const std::string& job, const std::string& before = "") {
  std::printf("%8s %5s %6s %9s %7s %16s | %9s", "elements", "code", "rings", "ring elts", "moves",
              "digest", "run");
  for (const char* p : kPhaseNames) std::printf(" %10s", p);
  std::printf(" %9s\n", "rest");
  std::vector<Row> rows;
  for (const int n : sizes) {
    const Row r = measure(n, job, before);
    rows.push_back(r);
    std::printf("%8d %5d %6ld %9ld %7ld %016llx | %9.1f", r.elements, r.code, r.phases.rings,
                r.phases.ringElements, r.moves, static_cast<unsigned long long>(r.digest),
                r.run * 1e3);
    for (const double t : r.phases.seconds) std::printf(" %10.1f", t * 1e3);
    std::printf(" %9.1f\n", (r.run - phaseSum(r)) * 1e3);
    std::fflush(stdout);
  }
  if (rows.size() >= 2) {
    const Row& s = rows.front();
    const Row& l = rows.back();
    const double ratio = static_cast<double>(l.elements) / s.elements;
    std::printf("growth from %d to %d elements (n log n: %.1f, n^2: %.0f): run %.1f", s.elements,
                l.elements,
                ratio * std::log(static_cast<double>(l.elements)) /
                    std::log(static_cast<double>(s.elements)),
                ratio * ratio, l.run / s.run);
    for (int p = 0; p < kPktPhaseCount; ++p) {
      std::printf(", %s %.1f", kPhaseNames[p], l.phases.seconds[p] / s.phases.seconds[p]);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tangent") {
      linkKeys = "infeedRadius := 0.6\n";
    } else if (arg == "--loops") {
      linkKeys = "infeedRadius := 0.6\ntrochoidSteps := 2\n";
    } else if (arg == "--split") {
      splitKey = "splitPath := true\n";
    } else if (arg == "--infeed" && i + 1 < argc) {
      infeedFactor = std::atof(argv[++i]);
    } else if (arg == "--open") {
      openBottom = true;
    } else if (arg.rfind("strategy=", 0) == 0) {
      strategy = arg.substr(9);
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {10000, 100000};
  char name[] = "/tmp/pocket-bench.XXXXXX";
  const char* dir = mkdtemp(name);
  if (dir == nullptr || chdir(dir) != 0) {
    std::perror("working directory");
    return 1;
  }
  std::printf(
      "pocket %.0f x %.0f mm, wavy edge (amplitude %.1f, wavelength %.0f), %d islands "
      "of radius %.0f; tool 6, infeedFactor %.3f, one level, %s; processor times in ms\n",
      wavybench::kWidth, wavybench::kHeight, wavybench::kAmplitude, wavybench::kWavelength,
      kIslandsX * kIslandsY, kIslandRadius, infeedFactor,
      strategy.empty() ? "contourParallel" : strategy.c_str());
  if (!linkKeys.empty()) std::printf("links: %s", linkKeys.c_str());
  if (!splitKey.empty()) std::printf("%s", splitKey.c_str());
  if (openBottom) std::printf("the bottom edge open\n");
  table(sizes, jobText(6.0, ""));
  // The rest job: the smaller tool after the larger one of the job above.
  std::printf("rest regions: tool 3 after a tool of diameter 6\n");
  table(sizes, jobText(3.0, "useReferenceDiameter := true\nreferenceDiameter := 6\n"));
  // The same after a run of the larger tool that writes its rings to the
  // rest-information file, over two depth levels: by nesting levels, then
  // collected region by region ("stepStrategy" "pocket"; settings a job
  // does not name keep their values, so this table comes last).
  const std::string rest =
      "useReferenceDiameter := false\ninfeedDepth := 1\nrifSource := ./rest.rif\n";
  // The rest file holds the larger tool's finishing rings; the lanes of
  // "axisParallel" make none, so that tool runs as contourParallel.
  const std::string before =
      jobText(6.0, (rest + "generateRif := true\nevaluateRif := false\n").c_str(),
              strategy == "axisParallel" ? std::string() : strategy);
  const std::string after = rest + "generateRif := false\nevaluateRif := true\n";
  for (const char* step : {"", "stepStrategy := pocket\n"}) {
    std::printf(
        "rest regions after a tool of twice the radius, read from its rest file, two "
        "levels%s\n",
        *step != '\0' ? ", collected by stepStrategy pocket" : "");
    table(sizes, jobText(3.0, (after + step).c_str()), before);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
