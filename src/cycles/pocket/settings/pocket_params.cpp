/*
 * Defines the pocket cycle's switches and contour allowances, starting with no allowance array and
 * force-inside clear.
 */
#include "cycles/pocket/settings/pocket_params.h"

PktSwitches pktSwitches;

double* pktContourAllowance = nullptr;
int pktContourAllowanceCount = 0;

int pktForceInside = 0;
