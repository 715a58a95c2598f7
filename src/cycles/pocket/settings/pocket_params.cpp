#include "cycles/pocket/settings/pocket_params.h"

PktSwitches pktSwitches = {0, 0, 0, 0, 0, 0, 0.0, 1, 0.01, 0, 0.0, 0};

double* pktContourAllowance = nullptr;
int pktContourAllowanceCount = 0;

int pktForceInside = 0;
