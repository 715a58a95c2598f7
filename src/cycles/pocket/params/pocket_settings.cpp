#include "cycles/pocket/params/pocket_settings.h"

PktSettings pktSettings;
PktParamSwitches pktParamSwitches;
std::string pktKernelText;
