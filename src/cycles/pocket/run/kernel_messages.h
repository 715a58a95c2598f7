// The messages of the pocket kernel's internal error codes: the sink that
// the cycle installs with pktSetKernelErrorSink while it runs.  Codes of
// 3000..3199 are errors of the run and are kept in pktLastError.
// Cycle thread only.
#pragma once

// The message number (as text) a kernel code is reported with; null for
// the codes that send nothing (0, 3298, 3210, 3211, 3212, 3256).  Codes
// without a message of their own give "1511".
const char* pktKernelErrorNumber(int code);

// Sends text as a channel-0 error record on pktCycle and returns the send's
// result.  A text that the pocket's error table counts as an error
// (pocketErrorResult -1) fails the run: pktRunFailed is set.
int pktSendErrorText(const char* text);

// 1 once the run sent an error record that the pocket's error table counts
// as an error; pktEnd then fails the run, whatever the slots returned.  The
// cycle clears it at the start of every run.
extern int pktRunFailed;

// Sends the code's message as a channel-0 error record on pktCycle
// (pktSendErrorText) and returns the send's result; records a code in
// 3000..3199 in pktLastError.
// The codes that send nothing leave pktLastError alone and return the code
// itself (0, 3298) or the code minus 3011 (3210..3212, 3256).
int pktSendKernelError(int code);

// pktLastError.
int pktLastKernelError();
