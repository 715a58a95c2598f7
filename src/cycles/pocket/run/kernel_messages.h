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

// 1 once the run sent an error record that fails it (pktSendErrorText,
// pktKernelCodeFailsRun): the level loop stops, and pktEnd fails the run
// and sets its signal word, whatever the slots returned.  The cycle clears
// it at the start of every run.
extern int pktRunFailed;

// Whether the code fails the run: its message is an error of the pocket's
// table and the cycle has no sound way on after it.  A helix that would
// touch a contour (3123, "1522") is only reported: the level is entered by
// a straight plunge instead and its path is complete.  False for the codes
// that send nothing and for warnings.
bool pktKernelCodeFailsRun(int code);

// Sends the code's message as a channel-0 error record on pktCycle and
// returns the send's result; records a code in 3000..3199 in pktLastError
// and sets pktRunFailed when pktKernelCodeFailsRun.
// The codes that send nothing leave pktLastError alone and return the code
// itself (0, 3298) or the code minus 3011 (3210..3212, 3256).
int pktSendKernelError(int code);

// pktLastError.
int pktLastKernelError();
