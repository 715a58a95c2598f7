// The output cycle: the one context through which the numbered messages and
// the output adapter's path records leave the library.  It sits above the
// channels and the emitters, because its message sink sends through both.
#pragma once

#include "base/cycle_context.h"

// The output cycle: the context through which numbered messages (and the
// output adapter's path records) are sent.  Null at load; a 3D cycle that
// runs outermost sets it at the end of its init phase, and every cycle at
// the start of its execute phase.  Setting it installs the message sink
// (base/messages/messages.h), which sends each message as an error record of the
// output cycle under the dispatcher mutex.  Cycle thread only.
void outSetContext(CycleDescriptor* ctx);
CycleDescriptor* outGetContext();
