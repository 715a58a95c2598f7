// What each job keyword of the profile cycle means: its group, the kind of
// value it takes, its unit, the range of values the cycle accepts and one
// line on what it does.  The job reference (docs/job-keys.md) is generated
// from this table and the keyword table (profJobKeywords), and the range
// check of a job's values reads the same rows, so the two cannot disagree.
//
// The table is constant data; the functions keep no state.
#pragma once

#include <cstdint>
#include <string>

// The groups of the job reference, in the order it lists them.
enum JobKeyGroup : int32_t {
  kKeyGroupTool,        // tool and holder
  kKeyGroupStrategy,    // strategy and lines
  kKeyGroupGuides,      // guide curves of strategies 3, 5, 6, 8 and 9
  kKeyGroupPocket,      // the pocket strategy (10)
  kKeyGroupInfeed,      // infeed and levels
  kKeyGroupBoundaries,  // boundaries
  kKeyGroupMacros,      // approach and retract macros and links
  kKeyGroupStock,       // stock
  kKeyGroupModel,       // model and precision
  kKeyGroupOutput,      // output
  kKeyGroupFiles,       // files and directories
  kKeyGroupKept,        // read and kept, used by nothing the system runs
  kKeyGroupCount
};

// The kind of value a keyword takes.
enum JobKeyValue : int32_t {
  kKeyValueNumber,     // a number
  kKeyValueSwitch,     // 0 off, any other number on
  kKeyValueChoice,     // one of the codes the row lists
  kKeyValueVector,     // three (or four) numbers on one line
  kKeyValueFile,       // a file name
  kKeyValueDirectory,  // a directory name
  kKeyValueText,       // free text
};

// One row.  A synonym's row names the keyword it stands for in sameAs and
// leaves every other member empty: the reference and the range check read
// the row of that keyword.
struct JobKeyInfo {
  const char* keyword;
  const char* sameAs;  // null, or the keyword whose row holds the meaning
  JobKeyGroup group;
  JobKeyValue value;
  const char* unit;     // "mm", "mm/min", "degrees", "rpm", "count", or ""
  double low, high;     // range of a number (inclusive; infinite when open)
  const char* choices;  // codes of a choice, blank-separated ("1 2 3")
  bool refused;         // a value outside the range refuses the job
  const char* what;     // one line: what the keyword does
};

// The rows, in the order of the keyword table; kJobKeyInfoCount of them.
extern const JobKeyInfo jobKeyInfo[];
extern const int kJobKeyInfoCount;

// The row of keyword (any case), with a synonym's row resolved to the row
// it names; null when no row names keyword.
const JobKeyInfo* jobKeyInfoFind(const char* keyword);

// The group's title in the reference ("Tool and holder").
const char* jobKeyGroupTitle(JobKeyGroup group);

// Whether value lies in the range of row (a resolved row): a choice must be
// one of its codes, a number within [low, high].  NaN lies in no range;
// rows without a range accept every value.
bool jobKeyInRange(const JobKeyInfo& row, double value);

// The range of row as the reference and the warnings print it ("1, 2 or
// 3", "0 to 90", "at least 0"); empty when the row has none.
std::string jobKeyRangeText(const JobKeyInfo& row);
