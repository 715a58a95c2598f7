// The profile cycle's pocket strategy: the pocket cycle, run inside the
// profile run, computes contour-parallel rings in the plane over the job's
// pocket geometry; its result contours become the guide curves (kind 'c')
// onto which the tool is dropped.
//
// Cycle thread only, outside parallel regions.
#pragma once

struct JobRecord;
struct CurveRec;

// Message numbers of the strategy (level 9).
inline constexpr int kMsgPocketPcfNotWritten = 850;  // value: the geometry file
inline constexpr int kMsgPocketRunning = 851;
inline constexpr int kMsgPocketFailed = 852;
inline constexpr int kMsgPocketDone = 853;
inline constexpr int kMsgPocketNoResult = 854;  // no value: the result file is the run's own

// Runs the pocket cycle on the settings file pcfPath ("qzCCP", "-s<file>",
// "-POF") and returns its run code (0: done; 1 when it could not be set
// up; the execute phase's code when the run recorded an error of its own,
// which does not end its phases).  What the nested run changes of the enclosing run's output (the
// POF stream, the number precision, the output cycle of messages, the POF reader's error table) is
// put back afterwards, and the pocket's settings start from their defaults, so that earlier runs
// never change its result.
int pocketRunCycle(const char* pcfPath);

// The guide curves of the pocket strategy for the prepared job: "tmp.pcf"
// and "tmp.pof" in the run's own directory, the pocket run, its result read
// back (kFY geometry *PROFIL, stepover *HORIZUSTEL, first ring at *OFFSET,
// rings counter-clockwise unless *INV_RICHT, every curve reversed with
// *INV_ZUST; *PROF_SORT orders the curves, *POCK_FINONLY keeps the last
// ring of each, *FLAT_CONNECT_FACTOR smooths the ring changes).  The chain,
// owned by the caller, or null after message 850, 852 or 854.  A pocket run
// that fails first reports the error records of its result file (the pocket
// cycle's own messages, pofPocketErrorMessage), then 852.
CurveRec* pocketStrategyGuides(const JobRecord& job);
