/*
 * Defines the kernel's tolerances and settings block, each starting from its value at load.
 */
#include "cycles/pocket/settings/kernel_settings.h"

double pktTolerance = kPktKernelTolerance;
double pktTolerance2 = kPktKernelTolerance;
double pktAngleTolerance = kPktKernelAngleTolerance;

KernelSettings pktKernelSettings = kPktKernelSettingsAtLoad;
