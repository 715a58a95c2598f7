// The pocket kernel's working scale: small tools and inch jobs are worked in
// a magnified unit, every length multiplied by this factor when the job is
// read and divided by it again on output.  1.0 at load.
#pragma once

#include "cycles/pocket/contours/pocket_records.h"

extern double pktWorkScale;

// Divides the value by the working scale.
void pktUnscaleValue(double* value);
// Divides every coordinate and radius of the elements by the working scale;
// nothing while the scale is 1 (within 0.00001).
void pktUnscaleElements(PktElement* elements, int count);
