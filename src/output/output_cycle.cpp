#include "output/output_cycle.h"

#include <atomic>
#include <mutex>

#include "base/messages/messages.h"
#include "output/output_channels.h"
#include "output/output_emitters.h"

namespace {

std::atomic<CycleDescriptor*> gOutputCycle{nullptr};

// One lock (the dispatcher's) for reading the output cycle and sending:
// messages come from worker threads too.
int sendMessage(const char* message) {
  std::lock_guard<DispatchMutex> lock(outDispatchMutex());
  CycleDescriptor* ctx = gOutputCycle.load();
  if (ctx == nullptr) return 0;
  return outSendError(ctx, message);
}

}  // namespace

void outSetContext(CycleDescriptor* ctx) {
  gOutputCycle.store(ctx);
  msgSetSink(sendMessage);
}

CycleDescriptor* outGetContext() { return gOutputCycle.load(); }
