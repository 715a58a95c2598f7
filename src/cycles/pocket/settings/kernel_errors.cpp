/*
 * Passes each kernel error code to the installed sink and returns its answer, or the code itself
 * when no sink is set.
 */
#include "cycles/pocket/settings/kernel_errors.h"

namespace {
PktKernelErrorSink errorSink = nullptr;
}  // namespace

void pktSetKernelErrorSink(PktKernelErrorSink sink) { errorSink = sink; }

int pktKernelError(int code) { return errorSink != nullptr ? errorSink(code) : code; }
