// The pocket kernel's working scale: small tools and inch jobs are worked in
// a magnified unit, every length multiplied by this factor when the job is
// read and divided by it again on output.  1.0 at load and after a reset;
// the cycle resets it at the start of every run.
#pragma once

#include "cycles/pocket/contours/contour_store.h"

extern double pktWorkScale;

// Sets the working scale from the kernel's tool radius R: 500 when 25 R is
// below 0.1, else 50 when it is below 2.5, else 25.
void pktSetWorkScale();
// The working scale becomes 1.
void pktResetWorkScale();

// Multiplies the value by the working scale.
void pktScaleValue(double* value);
// Divides the value by the working scale.
void pktUnscaleValue(double* value);
// Multiply (scale) or divide (unscale) every coordinate and radius of the
// elements by the working scale; nothing while the scale is 1 (within
// 0.00001).
void pktScaleElement(PktElement* element);
void pktUnscaleElement(PktElement* element);
void pktScaleElements(PktElement* elements, int count);
void pktUnscaleElements(PktElement* elements, int count);
// Scales the elements and the allowance of every contour of the named list
// in place.  1, or 0 for an unknown name.
int pktScaleList(PktList id);
