#include "cycles/pocket/params/pocket_settings.h"

PktSettings pktNamedSettings;
PktSettings pktSettings;
PktParamSwitches pktParamSwitches;
std::string pktKernelText;

void pktResetSettings() {
  pktNamedSettings = PktSettings{};
  pktSettings = PktSettings{};
  pktParamSwitches = PktParamSwitches{};
}
