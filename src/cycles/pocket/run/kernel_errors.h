// Reporting of the pocket kernel's internal error codes (3000 to 3299).
//
// The code that computes reports a code here; the cycle installs the sink
// that turns codes into numbered messages.  Without a sink a code is only
// returned.  Runs on the cycle thread.
#pragma once

using PktKernelErrorSink = int (*)(int code);

// Installs the sink (null removes it).
void pktSetKernelErrorSink(PktKernelErrorSink sink);
// Passes the code to the sink and returns its result; without a sink returns
// the code.
int pktKernelError(int code);

inline constexpr int kPktCodeNoMemory = 3020;
inline constexpr int kPktCodeTooManyCrossings = 3030;
// The rings of a level cannot be computed: an offset found no loops it
// could trust and said nothing of its own.  No message of its own: it goes
// out as the unassigned internal error, which fails the run.
inline constexpr int kPktCodeRingsFailed = 3031;
inline constexpr int kPktCodeHelixHitsContour = 3123;
