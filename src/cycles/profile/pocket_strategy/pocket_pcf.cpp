#include "cycles/profile/pocket_strategy/pocket_pcf.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/files/text_helpers.h"
#include "base/number_format.h"
#include "cycles/profile/job/profile_job_record.h"

namespace {

// Values below this size count as not set.
constexpr double kPocketPcfUnset = 0.00001;
// A scale above this is a job in inches.
constexpr double kInchScale = 2.0;
// Reduce factors: the distance of the reduction in internal units, and the
// factor of stepovers too small for it.
constexpr double kReduceDistance = 0.2;
constexpr double kReduceSmallStep = 0.5;
constexpr int kNameWidth = 18;

const std::string kPocketPcfDashes = "; " + std::string(70, '-') + "\n";

// "  name<blanks>:=  value": the names are padded to kNameWidth (plus
// extra blanks); ":=" is followed by blanks.
std::string line(const char* name, const std::string& value, int extra = 0, int after = 2) {
  std::string s = "  ";
  s += name;
  const int pad = 2 + kNameWidth + extra - static_cast<int>(s.size());
  s.append(static_cast<std::size_t>(std::max(1, pad)), ' ');
  s += ":=";
  s.append(static_cast<std::size_t>(after), ' ');
  return s + value + "\n";
}

std::string quotedPath(const char* path) {
  std::string s = path != nullptr ? path : "";
  std::replace(s.begin(), s.end(), '\\', '/');
  return "\"" + s + "\"";
}

}  // namespace

std::string pocketPcfText(const JobRecord& job, double scale, bool counterClockwise,
                          const char* pofPath) {
  const double a = job.horizustel;
  const double b = job.offset;
  // The pocket cycle offsets its first ring by the tool radius plus the
  // plane allowance, steps by the infeed factor times the diameter, and
  // plans the material its rings leave for the tool it is told.  Up to the
  // ball's radius the stepover itself is told as the radius, at half the
  // diameter's step: a tool no wider than the ball, so nothing is left that
  // the ball would not reach.  A wider stepover would tell a tool wider than
  // the ball, and the pocket would leave between its rings what only that
  // tool reaches: there the ball itself is told, with the stepover as its
  // share of the diameter.  Either way the first ring lies the offset inside
  // and the rings lie a stepover apart.
  // (A ball too thin for the diameter's four decimals is not told.)
  const double R = job.frradius;
  const std::string ballDiameter = numFixed(2 * R / scale, 4);
  const double ballWritten = strToDoubleC(ballDiameter.c_str(), nullptr);
  const bool ballTold = a > R && ballWritten > 0;
  const double radius = ballTold ? R : a;
  const std::string diameter = ballTold ? ballDiameter : numFixed(2 * a / scale, 4);
  std::string t = kPocketPcfDashes + "; PCF qzprofhc - pocket strategy\n" + kPocketPcfDashes + "\n";
  t += line("geoSource", quotedPath(job.profil));
  t += line("pofFilename", quotedPath(pofPath));
  t += line("toolDiameter", diameter);
  t += line("planeAllowance", numFixed((b - radius) / scale, 4));
  t += line("orientation", counterClockwise ? "counterClockwise" : "clockwise", 1);
  if (scale > kInchScale) t += line("lengthOfUnit", "inch");
  t += "\n";
  t += line("clearancePlane", "1.0");
  t += line("clearanceDistance", "0.0");
  t += line("infeedDepth", "100000.0");
  // The factor of the diameter as written, so that the step is the stepover.
  t += line("infeedFactor", ballTold ? numFixed(a / scale / ballWritten, 7) : "0.5");
  t += line("oriAutomatic", "full");
  // The reduction distance is the radius told times the factor: the same
  // distance whichever radius is told.
  double reduce = a / scale / 2 > kReduceDistance ? kReduceDistance * scale / a : kReduceSmallStep;
  if (ballTold) reduce *= a / R;
  t += line("reduceFactor", numFixed(reduce, 3), 0, 1);
  if (std::fabs(job.filletRadius) >= kPocketPcfUnset) {
    t += line("filletRadius", numFixed(job.filletRadius / scale, 6));
  }
  if (std::fabs(job.infeedRadius) >= kPocketPcfUnset) {
    t += line("infeedRadius", numFixed(job.infeedRadius / scale, 6));
  }
  if (job.filletCorners != 0) t += line("filletCorners", "true");
  if (std::fabs(job.flatConnectFactor) >= kPocketPcfUnset) t += line("triggerInfeed", "true");
  if (job.pocketReduce == 0) t += line("suppressReduction", "true");
  if (job.edgeMovement != 0) t += line("edgeMovement", "force");
  t += '\n';
  t += line("NCOutp", "false", 1);
  t += '\n';
  t += kPocketPcfDashes;
  return t;
}

int pocketWritePcf(const JobRecord& job, double scale, bool counterClockwise, const char* pcfPath,
                   const char* pofPath) {
  return textWriteFile(pcfPath, pocketPcfText(job, scale, counterClockwise, pofPath)) ? 1 : -1;
}
