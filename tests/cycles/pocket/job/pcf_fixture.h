// Helpers of the pocket parameter tests: a capturing context with a
// parameter list, fresh pocket settings, and kFY geometry files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/job/pcf_settings.h"
#include "cycles/pocket/job/pocket_job_record.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_messages.h"
#include "cycles/pocket/run/run_state.h"
#include "formats/kfy/kfy_file.h"
#include "formats/settings/param_list.h"
#include "support/record_capture.h"

namespace pocket_params_test {

using Params = std::vector<std::pair<std::string, std::string>>;

// Settings, switches and job record as at load; the kernel's codes go out
// as messages on ctx.
inline void freshSettings(CycleDescriptor* ctx) {
  pktResetSettings();
  pktJobRecord = PktJobRecord{};
  pktCycle = ctx;
  pktLastError = 0;
  pktSetKernelErrorSink(pktSendKernelError);
}

inline void setParams(CycleDescriptor* ctx, const Params& params) {
  paramListFree(ctx->params);
  ctx->params = nullptr;
  for (const auto& [name, value] : params) {
    ctx->params = paramListSet(ctx->params, name.c_str(), value.c_str(), kParamOriginSettings);
  }
}

// The values of the channel-0 error records among records.
inline std::vector<std::string> errorValues(const std::vector<CapturedRecord>& records,
                                            int channel = 0) {
  std::vector<std::string> out;
  for (const CapturedRecord& r : records) {
    if (r.channel == channel && r.name == "error") out.push_back(r.value);
  }
  return out;
}

// A kFY geometry file with the given body.
inline std::string kfyGeometry(const std::string& body) {
  return std::string(kfyBanner) + "\nkFY-Version: 1.0\nGeometry\ntest\n" + body;
}

// A closed square contour of side a at (x, y), counter-clockwise, with
// extra values before its elements.
inline std::string squareContour(double x, double y, double a, const std::string& values = "") {
  const auto n = [](double v) { return std::to_string(v); };
  return "oContour( )\n{\n" + values + "oL( x[" + n(x) + "/" + n(x + a) + "] y[" + n(y) + "/" +
         n(y) + "] )\noL( x[/" + n(x + a) + "] y[/" + n(y + a) + "] )\noL( x[/" + n(x) + "] y[/" +
         n(y + a) + "] )\noL( x[/" + n(x) + "] y[/" + n(y) + "] )\n}\n";
}

inline void closePocketRun(CycleDescriptor* ctx) {
  paramListFree(ctx->params);
  ctx->params = nullptr;
  pktCycle = nullptr;
  pktSetKernelErrorSink(nullptr);
  pktListClear(PktList::Input);
  pktListClear(PktList::Clamps);
}

}  // namespace pocket_params_test
