#include "cycles/profile/pocket_strategy/pocket_strategy.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/files/input_files.h"
#include "base/files/run_dir.h"
#include "base/job_scale.h"
#include "base/messages/messages.h"
#include "base/number_format.h"
#include "boundaries/bnd_active.h"
#include "cycle_kernel/cycle_setup.h"
#include "cycle_kernel/phase_runner.h"
#include "cycles/pocket/pocket_cycle_descriptor.h"
#include "cycles/profile/job/profile_job_record.h"
#include "cycles/profile/pocket_strategy/pocket_pcf.h"
#include "cycles/profile/pocket_strategy/pocket_result.h"
#include "geometry/curves/curve.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "output/readback/pof_reader.h"

namespace {

constexpr double kPocketStrategyUnset = 0.00001;
// Points of a result curve this close to an earlier point of the same ring
// close that ring (the finishing pass).
constexpr double kFinishReturnDistance = 0.2;
// Where the ordering of the curves starts.
constexpr double kOrderStart = -10000.0;

// What the nested run may change of the enclosing run's output, put back
// when it ends.
class OuterOutput {
 public:
  OuterOutput()
      : stream_(pofGetStream()),
        context_(outGetContext()),
        precision_(numGetPrecision()),
        mapper_(pofReaderErrorMapper()) {}
  ~OuterOutput() {
    pofSetStream(stream_);
    outSetContext(context_);
    numSetPrecision(precision_);
    pofReaderSetErrorMapper(mapper_);
  }
  OuterOutput(const OuterOutput&) = delete;
  OuterOutput& operator=(const OuterOutput&) = delete;

 private:
  std::FILE* stream_;
  CycleDescriptor* context_;
  int precision_;
  PofErrorMapper mapper_;
};

void sendNamed(int number, const char* text, const char* value) {
  msgNumbered(9, number, text, value);
}

}  // namespace

int pocketRunCycle(const char* pcfPath) {
  const OuterOutput outer;
  std::string id = "qzCCP";
  std::string settings = std::string("-s") + pcfPath;
  std::string mode = "-POF";
  char* argv[] = {id.data(), settings.data(), mode.data()};
  if (cycSetup(&pktCycleDescriptor, argv, 3, 0) != 1) return 1;
  const int code = cycRun(&pktCycleDescriptor);
  // A run that recorded an error of its own ends its phases all the same:
  // its signal word tells.
  if (code == kRunOk && pktCycleDescriptor.signalIn.load() != 0) return kRunExecute;
  return code;
}

CurveRec* pocketStrategyGuides(const JobRecord& job) {
  char pcf[PATH_MAX];
  char pof[PATH_MAX];
  // A result left by an earlier pocket run of this run would have the new
  // one appended to it.
  if (runDirJoin(pcf, sizeof pcf, "tmp.pcf") != 0 || runDirJoin(pof, sizeof pof, "tmp.pof") != 0 ||
      (unlink(pof) != 0 && errno != ENOENT)) {
    sendNamed(kMsgPocketPcfNotWritten, "* Error writing pocket pcf file %s", job.profil);
    return nullptr;
  }
  const double scale = jobLengthScale();
  if (pocketWritePcf(job, scale, job.invRicht == 0, pcf, pof) < 0) {
    sendNamed(kMsgPocketPcfNotWritten, "* Error writing pocket pcf file %s", job.profil);
    return nullptr;
  }
  sendNamed(kMsgPocketRunning, "* Generating pocket profile...", nullptr);
  // Any code but 0 is a failed run (1 when it could not be set up, the
  // kernel's codes of a failed phase).
  if (pocketRunCycle(pcf) != 0) {
    // The run's own reasons stand in its result file: they go out first.
    if (fileIsRegular(pof)) {
      curveFree(pocketReadResult(pof, PocketReadSettings{scale, job.stepMin, 0.0}));
    }
    sendNamed(kMsgPocketFailed, "* Generationg pocket profile completed with error", nullptr);
    return nullptr;
  }
  sendNamed(kMsgPocketDone, "* Generating pocket profile completed", nullptr);

  const double smooth = std::fabs(job.flatConnectFactor) >= kPocketStrategyUnset
                            ? job.flatConnectFactor * 2 * job.frradius
                            : 0.0;
  CurveRec* chain = pocketReadResult(pof, PocketReadSettings{scale, job.stepMin, smooth});
  if (chain == nullptr) {
    // The pocket's own reason (a tool too large for it, say) came out
    // while its result was read; the result file is the run's own and gone
    // after it, so the message names none.
    sendNamed(kMsgPocketNoResult, "* Problems interpreting pocket result file", nullptr);
    return nullptr;
  }
  if (job.profSort != 0) lpoOrderCurveList(&chain, kOrderStart, kOrderStart, 0.0);
  for (CurveRec* c = chain; c != nullptr; c = c->next) {
    if (job.pockFinonly != 0) curveKeepFinishPass(c, kFinishReturnDistance);
    if (job.invZust != 0) curveReverse(c);
    c->t0 = 0.0;
    curveUpdateLengths(c);
  }
  return chain;
}
