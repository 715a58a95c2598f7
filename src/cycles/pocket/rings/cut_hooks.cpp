#include "cycles/pocket/rings/cut_hooks.h"

constinit PktCutState pktCutState = {0, kPktCutModeNormal, 1.0};
constinit PktCutHooks pktCutHooks = {nullptr, nullptr, nullptr};

void pktSetCutMode(int mode) { pktCutState.cutMode = mode; }
