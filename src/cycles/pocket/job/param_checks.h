// The checks that the pocket cycle's numeric parameters pass before any
// value is taken over: every number is finite and lies within the range of
// its kind.  A value that fails is refused with a channel-0 error record
// that names the parameter and the value as "%g" prints it, and the run
// stops after reading its parameters.
//
// Cycle thread only.
#pragma once

#include "base/cycle_context.h"

// The ranges.  A pocket is milled in a part of a few metres at most; the
// limits lie far beyond any such job, and a value beyond them (a tool of a
// thousand kilometres, a stepover of a nanometre) would only fill the
// memory with rings or turn the scaled geometry into noise.
//   - every length, in millimetres or inches, within +-kPktMaxLength;
//   - the tool diameter at least kPktMinToolDiameter: the kernel settings
//     text gives the tool radius with four decimals;
//   - a stepover of 0 (the contour-only pass) or at least
//     kPktMinStepoverRatio of the tool diameter: the kernel settings text
//     gives the ratio with six decimals, and a smaller one would be cut
//     short by more than a hundredth;
//   - factors of the tool diameter within +-kPktMaxFactor, tolerances within
//     +-kPktMaxTolerance, angles (degrees) within +-kPktMaxAngle.
inline constexpr double kPktMaxLength = 1e6;
inline constexpr double kPktMinToolDiameter = 0.001;
inline constexpr double kPktMinStepoverRatio = 1e-4;
inline constexpr double kPktMaxFactor = 1000;
inline constexpr double kPktMaxTolerance = 1.0;
inline constexpr double kPktMaxAngle = 360;
inline constexpr double kPktMaxCount = 1e6;
// The most rings across a pocket (half the smaller side of its box over the
// stepover) and the most depth levels (the deepest contour over the infeed
// depth) that one run may ask for.
inline constexpr double kPktMaxRingsAcross = 100000;
inline constexpr double kPktMaxLevels = 10000;

// Keys of the error records (rows of the pocket's error table): a stepover
// or infeed ("infeedLength", "infeedFactor", "infeedDepth") that cannot be
// used is "wrong infeed", any other value "the dimensions cannot be
// computed".
inline constexpr int kPktKeyBadInfeed = 1502;
inline constexpr int kPktKeyBadValue = 3;

// Checks the numbers of the run's parameter list (ctx->params).  Each value
// that is not finite or lies outside the range of its kind sends the error
// record "<key>,(<name> <value>)" (value by "%g", "toolDiameter nan") through
// pktSendErrorText.  A parameter whose text holds no number is left to the
// reading (it reads as 0).  True when every value passes.
bool pktCheckParamValues(CycleDescriptor* ctx);

// Checks what the settings ask of the INPUT geometry that pktReadParams has
// read: the rings across the pocket at the stepover (pktSettings) and the
// depth levels at the infeed depth stay within kPktMaxRingsAcross and
// kPktMaxLevels.  Otherwise sends "1502,(<key> <value>: <count> rings)" (or
// "levels"), the key being the parameter that set the step ("infeedFactor",
// "infeedLength", "toolDiameter" for the default stepover, "infeedDepth"),
// and returns false.
bool pktCheckRunSize(CycleDescriptor* ctx);

// Checks one number read from the geometry file: when it is not finite or
// lies beyond kPktMaxLength, sends "1107,(<file>: <what> <value>)" (kernel
// code 3025's message, "geo.kfy: x nan") and returns false.
bool pktCheckGeometryValue(const char* file, const char* what, double value);
