// The output of a level's collected path: written backwards after the
// technology, as the outsideIn strategy and the split-path mode need it.
// Cycle thread only.
#pragma once

#include "cycles/pocket/output/move_output.h"

// Writes the technology, then the list's elements through pktEmitElement
// (after each, plunge needed takes the value stored with it), then finishes
// the level.  1, or 0 for an empty list.
int pktOutputDeferred(PktDeferredList* list);
// Split-path mode after each sequencing run: the list reversed, collect
// mode off, the list written and freed.  1.
int pktFlushSplitList();
