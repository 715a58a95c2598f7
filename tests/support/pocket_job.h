// Runs of the pocket cycle as the profile cycle's pocket strategy makes
// them: "qzCCP", "-s<settings>", "-POF" through cycSetup and cycRun, over a
// kFY geometry file the test writes into its working directory.  Inline,
// because the golden helpers they use belong to each test executable.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/number_format.h"
#include "cycle_kernel/cycle_setup.h"
#include "cycle_kernel/phase_runner.h"
#include "cycles/pocket/pocket_cycle_descriptor.h"
#include "formats/kfy/kfy_file.h"
#include "output/output_cycle.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace tsupport {

// A kFY geometry file around the body.
inline std::string pocketKfy(const std::string& body) {
  return std::string(kfyBanner) + "\nkFY-Version: 1.0\nGeometry\ntest\n" + body;
}

// A square contour of side a at (x, y), counter-clockwise (clockwise with
// cw); values go before its elements.
inline std::string pocketSquare(double x, double y, double a, const std::string& values = "",
                                bool cw = false) {
  const auto n = [](double v) { return std::to_string(v); };
  const std::vector<std::pair<double, double>> ccw = {
      {x, y}, {x + a, y}, {x + a, y + a}, {x, y + a}};
  std::vector<std::pair<double, double>> pts = ccw;
  if (cw) std::reverse(pts.begin() + 1, pts.end());
  std::string s = "oContour( )\n{\n" + values;
  s += "oL( x[" + n(pts[0].first) + "/" + n(pts[1].first) + "] y[" + n(pts[0].second) + "/" +
       n(pts[1].second) + "] )\n";
  for (int i = 2; i <= 4; ++i) {
    const auto& p = pts[i % 4];
    s += "oL( x[/" + n(p.first) + "] y[/" + n(p.second) + "] )\n";
  }
  return s + "}\n";
}

struct PocketRun {
  int setup = 0;
  int code = -1;
  int32_t status = -1;
  int32_t signal = -1;
  std::vector<std::string> pof;  // "out.pof", time stamps and run id masked
};

// Runs the pocket cycle on the settings file name (".pcf" or ".CFG") in the
// working directory; the job writes "out.pof", which is read and removed.
inline PocketRun runPocketJob(const char* settings = "job.pcf") {
  const std::string s = std::string("-s") + settings;
  char id[] = "qzCCP";
  char pof[] = "-POF";
  std::vector<char> arg(s.begin(), s.end());
  arg.push_back('\0');
  char* argv[] = {id, arg.data(), pof};
  PocketRun r;
  r.setup = cycSetup(&pktCycleDescriptor, argv, 3, 0);
  if (r.setup == 1) r.code = cycRun(&pktCycleDescriptor);
  r.status = pktCycleDescriptor.statusOut.load();
  r.signal = pktCycleDescriptor.signalIn.load();
  r.pof = splitLines(stablePof(readFile("out.pof")));
  std::remove("out.pof");
  outSetContext(nullptr);
  numSetPrecision(kNumDefaultPrecision);
  return r;
}

}  // namespace tsupport
