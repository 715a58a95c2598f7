// Whole jobs through the host program on an idle and on a busy machine: the
// README's sample job, and jobs on a height field z = 5 sin(x/7) cos(y/9) over
// 100 x 100 mm (ball of radius 3, stepover 0.5, precision 0.01, one level)
// at 100,000 triangles (and 1,000,000 when asked for): one row per strategy
// with the constant infeed (X and Y lines, equidistant rings, perpendicular,
// regular, profile offsets, flow lines, pocket rings) and one per infeed kind
// the lines step by themselves (by distance, scallop height, along a 3D
// guide curve, at a constant 3D stepover from the path before).  Each job
// runs with one thread and with every thread (OMP_NUM_THREADS), the runs of
// the two counts in turn, first on the idle machine, then while one
// busy-loop process per processor keeps every core busy (the program starts
// and ends them itself).  It prints the median wall time of each case, the
// ratio of every thread over one thread with the targets (idle: at least 4
// times faster; busy: at most 1.5 times the one thread's time), the
// processor time (user and system, all threads) and the peak resident
// memory of the median runs, and whether the POF files of the two thread
// counts are the same (with a digest of the POF of one thread).
//
// A plain program: busy_machine_bench [runs per case, default 3] [rows: a
// text the job names must contain, default all] [largest field, 100000 or
// 1000000, default 100000] [machine: idle, busy or both, default both].
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_job_runs.h"
#include "support/test_models.h"

namespace {

namespace fs = std::filesystem;
using hostjobs::HostRun;
using hostjobs::readText;
using hostjobs::runHostJob;
using hostjobs::stablePof;
using hostjobs::writeText;

constexpr double kBusyRatioTarget = 1.5;
constexpr double kIdleSpeedUpTarget = 4.0;

// The median run by wall time (a failed run, negative, sorts first and
// shows).
HostRun median(std::vector<HostRun> v) {
  std::sort(v.begin(), v.end(),
            [](const HostRun& a, const HostRun& b) { return a.seconds < b.seconds; });
  if (v.empty()) return {-1.0, 0, 0};
  return v.front().seconds < 0 ? v.front() : v[v.size() / 2];
}

// FNV-1a of a text.
unsigned long long digest(const std::string& text) {
  unsigned long long h = 1469598103934665603ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// One busy-loop process per processor, ended by the destructor.
class BusyLoops {
 public:
  explicit BusyLoops(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::vector<pid_t> pids_;
};

struct Job {
  std::string name;
  fs::path dir;
};

// The body of a profile or boundary file: a polygon through the points.
std::string polygon(const std::vector<std::pair<double, double>>& points) {
  std::string text;
  for (const auto& [x, y] : points) {
    text += 'X';
    text += std::to_string(x);
    text += " Y";
    text += std::to_string(y);
    text += " Z0\n";
  }
  return text;
}

// A closed circle of radius r about (50, 50) in 96 chords.
std::vector<std::pair<double, double>> circle(double r) {
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k <= 96; ++k) {
    const double a = 2 * 3.14159265358979323846 * (k % 96) / 96;
    points.emplace_back(50 + r * std::cos(a), 50 + r * std::sin(a));
  }
  return points;
}

// The field's rows: the keys each job adds to the common ones.
struct FieldRow {
  const char* name;
  const char* keys;
};
constexpr FieldRow kFieldRows[] = {
    {"strategy 1, Y lines", "*BEARBEITRICHT 1\n*ZUSTELL_ART 1\n"},
    {"strategy 2, X lines", "*BEARBEITRICHT 2\n*ZUSTELL_ART 1\n"},
    {"strategy 3, equidistant rings", "*BEARBEITRICHT 3\n*PROFIL ring.prf\n*ZUSTELL_ART 1\n"},
    {"strategy 5, perpendicular", "*BEARBEITRICHT 5\n*PROFIL low.prf\n*ZUSTELL_ART 1\n"},
    {"strategy 6, regular",
     "*BEARBEITRICHT 6\n*PROFIL low.prf\n*PROFIL2 high.prf\n*ZUSTELL_ART 1\n"},
    {"strategy 8, profile offsets",
     "*BEARBEITRICHT 8\n*PROFIL ring30.prf\n*PROFIL_MIN -14\n*PROFIL_MAX 14\n*ZUSTELL_ART 1\n"},
    {"strategy 9, flow lines",
     "*BEARBEITRICHT 9\n*PROFIL low.prf\n*PROFIL2 high.prf\n*ZUSTELL_ART 1\n"},
    {"strategy 10, pocket rings",
     "*BEARBEITRICHT 10\n*PROFIL square.kfy\n*OFFSET 3\n*ZUSTELL_ART 1\n"},
    {"infeed 0, X lines by distance", "*BEARBEITRICHT 2\n*ZUSTELL_ART 0\n"},
    {"infeed 2, X lines by scallop",
     "*BEARBEITRICHT 2\n*ZUSTELL_ART 2\n*SCAL_HEIGHT 0.01\n*ZUST_MIN 0.05\n"},
    {"infeed 3, X lines along a 3D guide",
     "*BEARBEITRICHT 2\n*ZUSTELL_ART 3\n*BAHN_CRV guide.crv\n"},
    {"infeed 4, rings from the path before",
     "*BEARBEITRICHT 3\n*PROFIL ring.prf\n*ZUSTELL_ART 4\n"},
};

// Writes the field's jobs under root, named with the triangle count.
void addFieldJobs(const fs::path& root, const std::vector<Tri>& field, const char* size,
                  const std::string& filter, std::vector<Job>* jobs) {
  auto surface = [](double x, double y) { return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0); };
  std::string guide = "**PRF 1\n";
  for (int k = 0; k <= 100; ++k) {
    guide += "X50 Y" + std::to_string(k) + " Z" + std::to_string(surface(50, k)) + "\n";
  }
  guide += "**END\n";
  const fs::path stl = root / (std::string("field") + size + ".stl");
  bool written = false;
  for (const FieldRow& row : kFieldRows) {
    const std::string name = std::string(row.name) + " (" + size + ")";
    if (name.find(filter) == std::string::npos) continue;
    if (!written) written = testmodels::writeBinaryStl(stl.string(), field);
    const fs::path dir = root / ("job" + std::to_string(jobs->size()));
    fs::create_directories(dir / "tmp");
    fs::copy_file(stl, dir / "field.stl");
    writeText(dir / "field.bnd",
              "**BND 1\nX0 Y0 Z0\nX100 Y0 Z0\nX100 Y100 Z0\nX0 Y100 Z0\n**END\n");
    writeText(dir / "ring.prf", "**PRF 1\n" + polygon(circle(45)) + "**END\n");
    writeText(dir / "ring30.prf", "**PRF 1\n" + polygon(circle(30)) + "**END\n");
    writeText(dir / "low.prf", "**PRF 1\n" + polygon({{5, 10}, {95, 10}}) + "**END\n");
    writeText(dir / "high.prf", "**PRF 1\n" + polygon({{5, 90}, {95, 90}}) + "**END\n");
    // The pocket strategy reads its outline as kFY geometry.
    writeText(dir / "square.kfy",
              "Talvora Data Exchange File - generated data, do not edit\nkFY-Version: 1.0\n"
              "Geometry\nsquare\noContour( )\n{\noL( x[10/90] y[10/10] )\noL( x[/90] y[/90] )\n"
              "oL( x[/10] y[/90] )\noL( x[/10] y[/10] )\n}\n");
    writeText(dir / "guide.crv", guide);
    writeText(dir / "job.CFG",
              std::string("*APT out.pof\n*APPROX field.stl\n*BOUNDARY field.bnd\n*TMP_DIR tmp\n"
                          "*FRTYP 1\n*FRRADIUS 3\n*HORIZUSTEL 0.5\n*VERTZUSTEL 100\n"
                          "*LAUF 2\n*TIEF -10\n*SICHEBENE 30\n*SICHDIST 2\n*PRECISION 0.01\n") +
                  row.keys);
    jobs->push_back({name, dir});
  }
}

// Writes the jobs under root whose names contain filter.
std::vector<Job> makeJobs(const fs::path& root, const std::string& filter, long largest) {
  std::vector<Job> jobs;
  const std::string sampleName = "sample (5,760 triangles, 141 lines)";
  if (sampleName.find(filter) != std::string::npos) {
    const fs::path sample = root / "sample";
    fs::create_directories(sample);
    for (const auto& e :
         fs::directory_iterator(fs::path(TESSARO_SOURCE_DIR) / "examples/profile_job")) {
      fs::copy_file(e.path(), sample / e.path().filename());
    }
    jobs.push_back({sampleName, sample});
  }
  addFieldJobs(root, testmodels::benchHeightField(), "100k", filter, &jobs);
  if (largest >= 1000000) {
    auto surface = [](double x, double y) { return 5.0 * std::sin(x / 7.0) * std::cos(y / 9.0); };
    addFieldJobs(root, testmodels::heightField(surface, 0.0, 100.0, 0.0, 100.0, 708, 708), "1M",
                 filter, &jobs);
  }
  return jobs;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string filter = argc > 2 ? argv[2] : "";
  const long largest = argc > 3 ? std::atol(argv[3]) : 100000;
  const std::string machine = argc > 4 ? argv[4] : "both";
  const int cpus = std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  const fs::path root =
      fs::temp_directory_path() / ("busy_machine_bench." + std::to_string(getpid()));
  fs::create_directories(root);
  const std::vector<Job> jobs = makeJobs(root, filter, largest);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("%d processors, load %.2f %.2f %.2f at the start, %d runs per case (medians)\n", cpus,
              load[0], load[1], load[2], runs);
  std::printf("%-48s %-4s %8s %8s %6s %8s %8s %6s %6s %-22s %s\n", "job", "load", "1 thr s",
              "all s", "ratio", "1 cpu s", "all cpu", "1 MiB", "all", "target", "POF digest");
  bool same = true;
  for (const bool busy : {false, true}) {
    if (machine != "both" && machine != (busy ? "busy" : "idle")) continue;
    const BusyLoops loops(busy ? cpus : 0);
    for (const Job& job : jobs) {
      // The runs of both thread counts alternate: a machine whose speed
      // drifts while a case runs weighs on both medians alike.
      HostRun t[2];
      std::string pof[2];
      std::vector<HostRun> times[2];
      for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < 2; ++k) {
          times[k].push_back(runHostJob(job.dir, k == 0 ? 1 : cpus));
          if (r == runs - 1) pof[k] = stablePof(readText(job.dir / "out.pof"));
        }
      }
      for (int k = 0; k < 2; ++k) t[k] = median(times[k]);
      const bool agree = pof[0] == pof[1] && !pof[0].empty();
      same = same && agree;
      const double ratio = t[1].seconds / t[0].seconds;
      char target[64];
      if (t[0].seconds < 0 || t[1].seconds < 0) {
        std::snprintf(target, sizeof target, "(a run failed)");
      } else if (busy) {
        std::snprintf(target, sizeof target, "<= %.1f: %s", kBusyRatioTarget,
                      ratio <= kBusyRatioTarget ? "met" : "not met");
      } else {
        std::snprintf(target, sizeof target, "x%.2f >= %.0f: %s", 1 / ratio, kIdleSpeedUpTarget,
                      1 / ratio >= kIdleSpeedUpTarget ? "met" : "not met");
      }
      std::printf("%-48s %-4s %8.3f %8.3f %6.2f %8.3f %8.3f %6.0f %6.0f %-22s %016llx%s\n",
                  job.name.c_str(), busy ? "busy" : "idle", t[0].seconds, t[1].seconds, ratio,
                  t[0].cpuSeconds, t[1].cpuSeconds, t[0].peakBytes / 1048576.0,
                  t[1].peakBytes / 1048576.0, target, digest(pof[0]),
                  agree ? "" : " (POF of the thread counts DIFFER)");
      std::fflush(stdout);
    }
  }
  std::printf("POF of 1 thread and of %d threads: %s\n", cpus, same ? "the same" : "DIFFERENT");
  fs::remove_all(root);
  return same ? 0 : 1;
}
