// The profile cycle's pocket strategy on a pocket of 200 x 120 mm whose
// edges carry a sine wave of amplitude 0.4 mm and wavelength 3.2 mm (as
// lines: about 2,000 and 10,000 elements), with 12 round islands of radius
// 6 (two arcs each); stepover 2.4, first ring 3 inside.  For each size it
// prints the time of the three steps of the strategy: writing the pocket's
// settings, the nested pocket run through the kernel, and the read-back of
// its result into guide curves (with the curves, their points and a digest
// of them), and the share of the read-back in the nested run, which must
// stay below a tenth.
//
// A plain program: pocket_strategy_bench.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

#include "base/files/run_dir.h"
#include "base/job_scale.h"
#include "base/number_format.h"
#include "cycles/profile/job/profile_job_record.h"
#include "cycles/profile/pocket_strategy/pocket_pcf.h"
#include "cycles/profile/pocket_strategy/pocket_result.h"
#include "cycles/profile/pocket_strategy/pocket_strategy.h"
#include "formats/kfy/kfy_file.h"
#include "geometry/curves/curve.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWidth = 200.0;
constexpr double kHeight = 120.0;
constexpr double kAmplitude = 0.4;
constexpr double kWavelength = 3.2;
constexpr double kIslandRadius = 6.0;
constexpr double kStepover = 2.4;
constexpr double kOffset = 3.0;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The point at arc length s along the rectangle's outline, moved inwards by
// the wave.
void wavyPoint(double s, double* x, double* y) {
  const double w = kAmplitude * std::sin(2 * std::numbers::pi * s / kWavelength);
  if (s < kWidth) {
    *x = s, *y = w;
  } else if (s < kWidth + kHeight) {
    *x = kWidth - w, *y = s - kWidth;
  } else if (s < 2 * kWidth + kHeight) {
    *x = 2 * kWidth + kHeight - s, *y = kHeight - w;
  } else {
    *x = w, *y = 2 * (kWidth + kHeight) - s;
  }
}

std::string geometry(int elements) {
  const double perimeter = 2 * (kWidth + kHeight);
  std::string text = std::string(kfyBanner) + "\nkFY-Version: 1.0\nGeometry\nbench\n";
  text += "oContour( )\n{\n";
  double x0 = 0, y0 = 0;
  wavyPoint(0, &x0, &y0);
  for (int k = 1; k <= elements; ++k) {
    double x = 0, y = 0;
    wavyPoint(perimeter * (k % elements) / elements, &x, &y);
    text += k == 1 ? "oL( x[" + numFixed(x0, 6) + "/" + numFixed(x, 6) + "] y[" + numFixed(y0, 6) +
                         "/" + numFixed(y, 6) + "] )\n"
                   : "oL( x[/" + numFixed(x, 6) + "] y[/" + numFixed(y, 6) + "] )\n";
  }
  text += "}\n";
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 3; ++j) {
      const std::string cx = numFixed(40.0 * i, 6), cy = numFixed(30.0 * j, 6);
      const std::string left = numFixed(40.0 * i - kIslandRadius, 6);
      const std::string right = numFixed(40.0 * i + kIslandRadius, 6);
      text += "oContour( )\n{\noA( o[+] x[" + right + "/" + left + "/" + cx + "] y[" + cy + "/" +
              cy + "/" + cy + "] )\noA( o[+] x[/" + right + "/" + cx + "] y[/" + cy + "/" + cy +
              "] )\n}\n";
    }
  }
  return text;
}

void runSize(int elements) {
  std::FILE* f = std::fopen("geo.kfy", "w");
  if (f == nullptr || std::fputs(geometry(elements).c_str(), f) < 0 || std::fclose(f) != 0) {
    std::perror("geo.kfy");
    std::exit(1);
  }
  auto job = std::make_unique<JobRecord>();
  std::snprintf(job->profil, sizeof job->profil, "%s", "geo.kfy");
  job->horizustel = kStepover;
  job->offset = kOffset;
  job->stepMin = 0.005;
  runDirSetParent(".");
  const std::string pcf = std::string(runDirPath()) + "/tmp.pcf";
  const std::string pof = std::string(runDirPath()) + "/tmp.pof";

  auto start = Clock::now();
  if (pocketWritePcf(*job, 1.0, true, pcf.c_str(), pof.c_str()) != 1) std::exit(1);
  const double write = secondsSince(start);
  start = Clock::now();
  const int code = pocketRunCycle(pcf.c_str());
  const double run = secondsSince(start);
  start = Clock::now();
  const CurveRecPtr chain(pocketReadResult(pof.c_str(), PocketReadSettings{1.0, 0.005, 0.0}));
  const double read = secondsSince(start);
  int curves = 0;
  long points = 0;
  unsigned long long digest = 1469598103934665603ull;
  for (const CurveRec* c = chain.get(); c != nullptr; c = c->next) {
    ++curves;
    points += c->count;
    for (int k = 0; k < c->count; ++k) {
      digest = (digest ^ static_cast<unsigned long long>(std::llround(c->points[k].x * 1e6))) *
               1099511628211ull;
      digest = (digest ^ static_cast<unsigned long long>(std::llround(c->points[k].y * 1e6))) *
               1099511628211ull;
    }
  }
  std::printf(
      "%6d elements: settings %.4f s, pocket run %.3f s (code %d), read-back %.4f s "
      "(%d curves, %ld points, digest %016llx); read-back / run %.4f\n",
      elements, write, run, code, read, curves, points, digest, run > 0 ? read / run : 0.0);
  runDirRemove();
}

}  // namespace

int main() {
  char name[] = "/tmp/pocket-strategy-bench.XXXXXX";
  const char* dir = mkdtemp(name);
  if (dir == nullptr || chdir(dir) != 0) {
    std::perror("mkdtemp");
    return 1;
  }
  jobSetLengthScale(1.0);
  for (const int elements : {2000, 10000}) runSize(elements);
  std::filesystem::remove_all(dir);
  return 0;
}
