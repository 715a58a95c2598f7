#include "cycles/pocket/offset/offset_state.h"

PktOffsetState pktOffsetState = {1, 0, 0, 0, 0.0, kPktCrossingTol, 0, 0, 0, 0};

void pktSetPocketContourRule(int value) { pktOffsetState.pocketContourRule = value; }
