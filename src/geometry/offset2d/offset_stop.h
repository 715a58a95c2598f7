// Stop polls of the offset loops that can run long: the crossing searches,
// the marking of crossings and the ring building and walking of a long
// chain.  A stop asked for (cycCheckBreak) abandons the offset: the loops
// throw Offset2dStopped, which the public offsets (offset2dPolygon,
// offset2dSegChain) turn into their failure result.  A caller that sees the
// failure tells a stop from a fault by cycCheckBreak.
//
// The poll reads the break hook once per kOffset2dPollEvery counts, so a
// chain of fewer items never polls and its offset never fails by a stop.
//
// Threads: any thread (cycCheckBreak may be called from any thread).
#pragma once

#include "base/messages/messages.h"

struct Offset2dStopped {};

inline constexpr long long kOffset2dPollEvery = 512;

// Throws Offset2dStopped when count is a positive multiple of
// kOffset2dPollEvery and a stop was asked for.
inline void offset2dPollStop(long long count) {
  if (count > 0 && count % kOffset2dPollEvery == 0 && cycCheckBreak() != 0) {
    throw Offset2dStopped{};
  }
}
