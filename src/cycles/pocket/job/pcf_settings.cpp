/*
 * Defines the pocket settings globals; pktResetSettings puts both settings records, the switches,
 * the kernel settings block and its text and the job record back to their values at load.
 */
#include "cycles/pocket/job/pcf_settings.h"

#include "cycles/pocket/job/pocket_job_record.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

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
