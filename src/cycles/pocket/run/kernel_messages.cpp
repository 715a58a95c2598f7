#include "cycles/pocket/run/kernel_messages.h"

#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/pocket_errors.h"
#include "cycles/pocket/run/run_state.h"
#include "output/output_emitters.h"

namespace {

// Where pktKernelError sends its codes; installed by the cycle for its run.
PktKernelErrorSink errorSink = nullptr;

struct CodeMessage {
  int first;  // first code of the range
  int last;   // last code of the range
  const char* number;
};

// A rest file that cannot be written (3250) says so with 1514: the number
// 1510 tells of an island without its pocket, which would send the user
// looking at the geometry instead of the file.
constexpr CodeMessage kCodeMessages[] = {
    {3001, 3003, "1101"}, {3011, 3011, "1102"}, {3020, 3020, "1103"}, {3021, 3021, "1104"},
    {3022, 3022, "1105"}, {3023, 3024, "1106"}, {3025, 3025, "1107"}, {3026, 3026, "1108"},
    {3027, 3028, "1109"}, {3029, 3029, "1500"}, {3030, 3030, "1522"}, {3123, 3123, "1522"},
    {3033, 3033, "1501"}, {3042, 3042, "1115"}, {3119, 3119, "1114"}, {3120, 3120, "1116"},
    {3201, 3201, "1502"}, {3213, 3213, "1507"}, {3214, 3214, "1508"}, {3241, 3241, "1509"},
    {3250, 3250, "1514"}, {3251, 3251, "1515"}, {3252, 3252, "1516"}, {3253, 3253, "1517"},
    {3255, 3255, "1518"},
};

constexpr const char* kUnassignedNumber = "1511";
// Codes of this range are errors of the run.
constexpr int kRunErrorFirst = 3000;
constexpr int kRunErrorLast = 3199;
// The silent codes that hand back their distance to this base.
constexpr int kSilentReturnBase = 3011;

bool silentKeepsCode(int code) { return code == 0 || code == 3298; }
bool silentLessBase(int code) { return (code >= 3210 && code <= 3212) || code == 3256; }

// Codes whose message the error table counts as an error, but after which
// the cycle goes on along a path of its own that leaves nothing uncut: the
// record tells the machinist what changed, the run stays done.
constexpr int kReportOnlyCodes[] = {
    // The helix would touch a contour: the level is entered by a straight
    // plunge at the same point instead.
    kPktCodeHelixHitsContour,
};

bool reportOnly(int code) {
  for (const int c : kReportOnlyCodes) {
    if (c == code) return true;
  }
  return false;
}

// Codes whose message the error table counts as a warning, but after which
// the run has not done what the job asked.  The rest file that cannot be
// written (3250, a name where a device or a working list of the level
// stands among the causes) stops the level before it has any ring: the
// pocket is not cut, nor is the file there for the smaller tool.
constexpr int kFailingWarningCodes[] = {3250};

bool failsThoughWarning(int code) {
  for (const int c : kFailingWarningCodes) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace

int pktRunFailed = 0;

int pktSendErrorText(const char* text) {
  if (pocketErrorResult(text) < 0) pktRunFailed = 1;
  return outSendError(pktCycle, text);
}

bool pktKernelCodeFailsRun(int code) {
  const char* number = pktKernelErrorNumber(code);
  return number != nullptr && !reportOnly(code) &&
         (pocketErrorResult(number) < 0 || failsThoughWarning(code));
}

const char* pktKernelErrorNumber(int code) {
  if (silentKeepsCode(code) || silentLessBase(code)) return nullptr;
  for (const CodeMessage& row : kCodeMessages) {
    if (code >= row.first && code <= row.last) return row.number;
  }
  return kUnassignedNumber;
}

int pktSendKernelError(int code) {
  if (silentKeepsCode(code)) return code;
  if (silentLessBase(code)) return code - kSilentReturnBase;
  if (code >= kRunErrorFirst && code <= kRunErrorLast) pktLastError = code;
  if (pktKernelCodeFailsRun(code)) pktRunFailed = 1;
  return outSendError(pktCycle, pktKernelErrorNumber(code));
}

int pktLastKernelError() { return pktLastError; }

void pktSetKernelErrorSink(PktKernelErrorSink sink) { errorSink = sink; }

int pktKernelError(int code) { return errorSink != nullptr ? errorSink(code) : code; }
