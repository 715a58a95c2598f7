// The status words of a run (qzCSgetSignal in tessaro.h), which the host
// program also gives as its exit code.
#pragma once

inline constexpr int kStatusDone = 0;
inline constexpr int kStatusFailed = 1;
inline constexpr int kStatusRefused = 3;
inline constexpr int kStatusStopped = 100;
