/*
 * Defines the single process-wide offset state and restores its load values on reset.
 */
#include "cycles/pocket/offset/offset_state.h"

namespace {
constexpr PktOffsetState kLoadValues = {1, 0, 0, 0, 0.0, kPktCrossingTol, 0, 0, 0, 0};
}  // namespace

PktOffsetState pktOffsetState = kLoadValues;

void pktResetOffsetState() { pktOffsetState = kLoadValues; }

// pktResetOffsetState also sets this rule back to 0.
void pktSetPocketContourRule(int value) { pktOffsetState.pocketContourRule = value; }
