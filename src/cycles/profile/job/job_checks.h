// The checks that a profile job's values pass before any work is done for
// them: every number is finite, the stepover is positive, and the lines,
// levels and samples the job asks for stay within the limits below.  A job
// that fails is refused (the run's status word kCycStatusRefused) with a
// numbered message (level 9) that names the key, or the PCF setting that
// set it when the job came from PCF settings (jobReadFromPcf).
//
// Cycle thread only.
#pragma once

#include <string>

#include "cycles/profile/job/profile_job_record.h"
#include "formats/settings/cfg_lines.h"

// The most that one profile job may ask for.  A finishing job machines a
// part of a few metres at most, in lines some hundredths of a millimetre
// apart and in a few hundred levels at most; the limits lie far beyond any
// such job.  A job above them (a stepover of a nanometre, a tool radius of
// a thousand kilometres, a vertical step of a micrometre) would run for
// hours and fill the memory and the disk before it failed.
//   - lines of one level of one boundary, at the stepover across the box of
//     the boundary (or of the model);
//   - infeed levels from the start height down to the depth at the vertical
//     step, and the raised passes of a stock height per level;
//   - samples along the longest line at the job's sample step, before any
//     refinement.
inline constexpr double kJobMaxLinesPerLevel = 100000;
inline constexpr double kJobMaxLevels = 10000;
inline constexpr double kJobMaxSamplesPerLine = 1000000;

// Message of a job value that is not a finite number: "KEY VALUE" as the
// job gave them ("*SICHEBENE nan").
inline constexpr int kMsgJobValueNotFinite = 342;
// Message of a stepover of zero or below: "*HORIZUSTEL VALUE".
inline constexpr int kMsgJobNoStepover = 343;
// Message of a job that asks for more than a limit: "KEY VALUE: COUNT WHAT
// (at most LIMIT)", the key being the value that sets the count's step.
inline constexpr int kMsgJobTooLarge = 344;

// Macro kind (*MACRO_START, *MACRO_END) of an approach or retract macro
// read from a file (*MACRO_SNAME, *MACRO_ENAME).
inline constexpr int kJobMacroFileKind = 100;
// Message of a macro file that the job asks for but that is not named,
// cannot be read as a regular file or holds a damaged line: "KEY FILE:
// REASON" ("*MACRO_SNAME in.mac: No such file or directory"), "KEY
// FILE:LINE: TEXT" ("*MACRO_SNAME in.mac:3: LIN(5)"), or "KEY no file
// named".
inline constexpr int kMsgJobMacroFileUnreadable = 353;

// Message of a CFG job line whose value lies outside the range of its key
// (job_key_info.h): "FILE:LINE: KEY VALUE: allowed RANGE" ("job.CFG:7:
// *GRID_XY 5: allowed 10 to 100").  A warning: the value is used as the
// job gives it.
inline constexpr int kMsgJobValueOutOfRange = 360;
// The same for a key whose other values cannot be used (a tool type that
// does not exist): the job is refused.
inline constexpr int kMsgJobValueRangeRefused = 361;

// Notes every line of lines whose key has a range that the value, as it is
// stored, lies outside of; file names the settings file of the lines that
// carry a line number.  The notes of an earlier reading are dropped (null
// lines only drop them); they wait for profCheckJobRanges, which the run
// calls when its messages reach the host.
void profNoteCfgRanges(const CfgLine* lines, const char* file);

// Notes the value that the job record holds for keyword when it lies
// outside the range of the key; source names where it came from as the
// message shows it ("job.pcf: spindleSpeed -5").  Kept with the notes of
// the last reading.
void profNoteValueRange(const char* keyword, const std::string& source);

// Sends the notes of the last reading (message kMsgJobValueOutOfRange, or
// kMsgJobValueRangeRefused for a key that refuses) and drops them.  1, or -1
// when a note refuses the job.
int profCheckJobRanges();

// Refuses a job whose approach or retract macro comes from a file that is
// not named, is missing, cannot be read or is not a regular file (a device
// such as /dev/zero, a pipe, a directory), or that holds a line that is no
// macro command (macroFileCheck): the moves it stands for would vanish from
// the output.  1, or -1 after message kMsgJobMacroFileUnreadable.
int profCheckMacroFiles(const JobRecord& job);

// Shortest length a macro from a file may always have (job units), and
// how many times the model's size it may have beyond that: an approach or
// retract leads from the part to free space beside it, never a kilometre
// away, and every millimetre of a macro costs its checks along it.
inline constexpr double kJobMacroLengthFloor = 1000;
inline constexpr double kJobMacroLengthPerModel = 10;
// Points a macro from a file may always have, beyond one per smallest step
// of the model along its length.
inline constexpr double kJobMacroPointsFloor = 1000;

// Refuses a job whose macros from a file (kJobMacroFileKind) pass the
// limits of a run whose model measures size along its diagonal and steps
// by minStep at the finest (internal units, above 0): a length beyond
// max(kJobMacroLengthFloor, kJobMacroLengthPerModel x size) ("*MACRO_SNAME
// a.mac: a macro 1e+300 long (at most 1000)"), or more points than
// kJobMacroPointsFloor + length / minStep (kMacroFilePointsMax at most),
// give kMsgJobTooLarge; an ARC that the step angle (radians) cannot cut
// into at most kMacroFileArcChordsMax chords gives
// kMsgJobMacroFileUnreadable.  1, or -1 after the message.
int profCheckMacroSizes(const JobRecord& job, double stepAngle, double size, double minStep);

// Refuses a job with a value that is not a finite number: the fault of the
// last reading (jobNumberFault), else the first real field of job (the
// record as read) that is NaN or infinite, named by the first keyword of
// its row.  The second catches a value that an earlier reading of the
// process left in the record.  1, or -1 after message kMsgJobValueNotFinite.
int profCheckJobNumbers(const JobRecord& job);

// Refuses a job whose stepover (*HORIZUSTEL; job in internal units) is zero
// or below: it could never step from one line to the next.  1, or -1 after
// message kMsgJobNoStepover.
int profCheckStepover(const JobRecord& job);

// What names the guide files of a job whose guide curve cannot be made (the
// value of message 310): "*PROFIL a.prf, *PROFIL2 b.prf", each named
// profile file with the reason it gives no curve ("*PROFIL2 b.prf: no
// profile in it", "*PROFIL c.prf: No such file or directory"), the first
// such file alone when there is one.
std::string profGuideFilesText(const JobRecord& job);

// Smallest scallop height (*SCAL_HEIGHT, job units) of a scallop infeed:
// below it the stepover it gives is none at all, and the lines would only
// step by the minimum infeed.
inline constexpr double kJobMinScallopHeight = 0.00001;

// Refuses the scallop height of a scallop infeed (*ZUSTELL_ART 2; job in
// internal units) below kJobMinScallopHeight, NaN included, as a stepover
// that is none.  1, or -1 after message kMsgJobNoStepover.
int profCheckScallopHeight(const JobRecord& job);

// What one boundary of a job asks for, counted before anything is made for
// it.  Counts are reals: the count of an absurd job does not fit an int.
struct ProfJobCounts {
  double lines;        // lines of one level
  double levels;       // infeed levels
  double top, bottom;  // the heights the levels step between (internal units)
  double samples;      // samples along the longest line at the sample step
  double stockPasses;  // raised passes of the stock height per level
};

// Refuses a job whose counts pass a limit: the lines by *HORIZUSTEL, the
// levels by *VERTZUSTEL (with their range), the samples by *STEP_MAX (the
// sample step follows it down), the stock-height passes by *STOCK_HEIGHT;
// values in the job's units.  A count that is NaN passes no limit.  1, or -1
// after message kMsgJobTooLarge.
int profCheckJobCounts(const JobRecord& job, const ProfJobCounts& counts);
