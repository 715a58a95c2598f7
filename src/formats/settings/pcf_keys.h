// The names that the readers of a run's PCF settings look up: the 3D
// Common Cycle's record, the profile cycle, the kernel, the tool definition
// and the POF and kFY writers.  A name in a settings file that none of them
// reads is a misspelt or foreign key, and the checks of the settings warn
// about it.  The table is the one list of those names: a reader that looks
// up a new name adds it here (a test scans the readers for names missing
// from it).
#pragma once

#include <cstdint>
#include <string_view>

// How a reader makes use of the value of a name.
enum PcfValueKind : int32_t {
  kPcfValueText = 0,    // a text, a word of a choice or a file name: never a number
  kPcfValueNumber = 1,  // one number, read from the start of the value
  kPcfValueXyz = 2,     // three numbers "x,y,z"
};

struct PcfKey {
  const char* name;
  PcfValueKind kind;
  // The job key whose field the value sets (the profile cycle's copy of
  // the settings into its job record), or null.  Where two names set one
  // key, the first row names the one whose value the key takes.
  const char* jobKey;
  // For the reference (docs/pcf-keys.md): the unit of a number ("mm",
  // "mm/min", "degrees", "rpm" or ""), what a run takes when neither the
  // cycle's defaults file nor the job gives the name ("" when nothing is
  // taken), and one line on what the name does.
  const char* unit;
  const char* absent;
  const char* what;
};

// Every name, ended by a null row.
extern const PcfKey kPcfKeys[];

// The row of name (compared exactly, case included), or null.  Names of the
// families that readers collect by their form are known too and come back
// as a text row of their own: "comment_<n>" (POF comments), "literal_<n>"
// and "P<n>" (POF header lines), "TRef.<name>" (tool reference lengths, the
// prefix in any case).
const PcfKey* pcfKeyFind(std::string_view name);

// The issue of value read as kind (kJobIssueTrailingText,
// kJobIssueDecimalComma or kJobIssueNoNumber of job_keywords.h), or 0 when
// it is what kind asks for; texts have none.  The three numbers of an xyz
// value stand between commas, so a decimal comma cannot be told there: a
// wrong count of numbers is more text.
int pcfValueIssue(PcfValueKind kind, const char* value);
