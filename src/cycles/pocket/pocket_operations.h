// The connection of the pocket run to the ring computation: the operations
// the level loop reaches through pktRunHooks, and the move output that the
// drivers and the ring sequencing write through.  Cycle thread only.
#pragma once

#include "cycles/pocket/pocket_run.h"

// The ring computation's operations; pktRunHooks holds them from load on.
extern const PktRunHooks pktRingOperations;

// Sends the level output of the drivers and the ring sequencing to the
// pocket move output.  The cycle's init calls it at the start of every run.
void pktConnectRingOutput();
