/*
 * Defines the pocket cycle's shared run state with the same start values that pktResetRunState
 * restores.
 */
#include "cycles/pocket/run/run_state.h"

CycleDescriptor* pktCycle = nullptr;
double pktLevelTop = 0.0;
double pktLevelDepth = 0.0;
int pktMainOrientation = 1;
int pktFirstNest = 1;
int pktLastNest = 1;
int pktPartNumber = -1;
int pktLastError = 0;
int pktCollectMode = 0;
int pktOrientationReversed = 0;
int pktStockActive = 0;
int pktStockOnly = 0;
int pktMultiStock = 0;
int pktLevelsLeft = 0;
int pktLastPocketGroup = 0;

void pktResetRunState() {
  pktCycle = nullptr;
  pktLevelTop = 0.0;
  pktLevelDepth = 0.0;
  pktMainOrientation = 1;
  pktFirstNest = 1;
  pktLastNest = 1;
  pktPartNumber = -1;
  pktLastError = 0;
  pktCollectMode = 0;
  pktOrientationReversed = 0;
  pktStockActive = 0;
  pktStockOnly = 0;
  pktMultiStock = 0;
  pktLevelsLeft = 0;
  pktLastPocketGroup = 0;
}

// While numbering is off (-1) this returns -1 every time. From 0, the first call returns 1.
int pktNextPartNumber() {
  if (pktPartNumber >= 0) ++pktPartNumber;
  return pktPartNumber;
}

// Starts from the member initializers of PktSwitches; pktResetRunState leaves it alone.
PktSwitches pktSwitches;

// pktResetRunState does not clear the allowance list or pktForceInside.
double* pktContourAllowance = nullptr;
int pktContourAllowanceCount = 0;

int pktForceInside = 0;
