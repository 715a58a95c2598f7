/*
 * Defines the run's settings globals. pktResetSettings returns them, the switches, the
 * force-inside flag and the job record to their defaults, and the kernel settings to their at-load
 * values.
 */
#include "cycles/pocket/params/pocket_settings.h"

#include "cycles/pocket/params/job_record.h"
#include "cycles/pocket/settings/kernel_settings.h"
#include "cycles/pocket/settings/pocket_params.h"

PktSettings pktNamedSettings;
PktSettings pktSettings;
PktParamSwitches pktParamSwitches;
std::string pktKernelText;

void pktResetSettings() {
  pktNamedSettings = PktSettings{};
  pktSettings = PktSettings{};
  pktParamSwitches = PktParamSwitches{};
  pktKernelText.clear();
  pktSwitches = PktSwitches{};
  pktForceInside = 0;
  pktKernelSettings = kPktKernelSettingsAtLoad;
  pktJobRecord = PktJobRecord{};
}
