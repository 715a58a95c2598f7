// The lines of a profile job's settings whose key or value is not what it
// looks like: a key no reader knows (a misspelt "*HORIZUSTELL"), a number
// with more text after it ("0.5x"), a decimal comma ("3,5"), a value that
// is no number at all ("three"), a tool type that does not exist.  Each is
// told with the file, the line and the key; most are warnings (the job runs
// with the value the reading has always stored), a few refuse the job.
//
// Cycle thread only.
#pragma once

#include "base/cycle_context.h"
#include "cycles/profile/job/profile_job_record.h"
#include "formats/settings/cfg_lines.h"

// Messages; each value is "FILE:LINE: KEY VALUE" (without the line when it
// is not known) with what was made of it.
// A key that neither the job table nor another reader of the settings
// knows: the line is ignored.  Warning.
inline constexpr int kMsgJobUnknownKey = 354;
// A number value with more text after it, or no number at all, where the
// value does not shape the tool or the path: "..., read as 0.5".  Warning.
inline constexpr int kMsgJobValueNotANumber = 355;
// A decimal comma where the value does not shape the tool or the path: the
// number before the comma is used, "..., read as 2400".  Warning.
inline constexpr int kMsgJobDecimalComma = 356;
// A decimal comma, or no number at all, in a value that shapes the tool or
// the path (profJobKeyShapesCut): the job is refused.
inline constexpr int kMsgJobValueRefused = 357;

// Whether the value of row (an index of profJobKeywords) shapes the tool
// or the path: the tool's type and dimensions, the allowances, the stepover and the
// vertical step, the heights (surface, depth, retract plane and distance)
// and the precision and sample steps.  A radius of 3 read from "3,5" gouges
// the part half a millimetre deep, a retract plane of 30 read from "30,5"
// moves every rapid move down: such a value must never be guessed.  Feeds,
// speeds, counts, angles of macros and switches change no cut surface.
bool profJobKeyShapesCut(int row);

// Sends the message of every line of jobLineNotes (the last reading); file
// names the settings file of the lines.  Keys that
// other readers of CFG lines take (the tool definition, the POF header, the
// settings loader, the tool reference) are not unknown.  Returns -1 when
// the job is refused (profJobLinesRefused), else 1.
int profReportJobLines(const char* file);

// The same for PCF settings: notes in jobLineNotes (cleared first) and
// tells every setting of ctx's parameters that a settings file gave (the
// cycle's ".def" file, the job's file or standard input) whose name no
// reader looks up (pcfKeyFind), or whose value is not the number its reader
// takes, with the file and line of the pair that gave it
// (cycPcfPairLines), in file order.  A value counts as shaping the cut
// through the job key its name sets.  The name that the value of
// "SystemLanguage" gives is read too (the message file of that language).
// Returns -1 when the job is refused (profJobLinesRefused), else 1.
int profReportParamLines(const CycleDescriptor* ctx);

// Whether a line of jobLineNotes refuses the job: a decimal comma or no
// number in a value that shapes the cut.
bool profJobLinesRefused();
