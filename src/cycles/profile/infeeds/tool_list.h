// The tool-life list: the replacement tools a job names in *TWIN_TABLE
// ("1,3-5"), the cutting length the current tool has done, and the change
// to the next tool once its length limit is passed.
//
// One list is current at a time (the parser fills it); the sequential
// driver makes it at the start of a run and frees it on every exit.  Cycle
// thread only.
#pragma once

#include <string>
#include <vector>

// Parse results of a tool table.
inline constexpr int kToolListOk = 0;
inline constexpr int kToolListNoMemory = -1;  // also a text longer than kToolListMaxText
inline constexpr int kToolListNoNumber = -2;  // a number was expected (or it exceeds INT_MAX)
inline constexpr int kToolListBadSeparator = -3;
inline constexpr int kToolListBadRange = -4;  // also a list that would grow past kToolListMaxTools

// A tool table longer than this is refused.
inline constexpr int kToolListMaxText = 1024;
// No table lists more tools than this: a range such as 1-2000000000 is an
// error of the job, never an allocation without bound.
inline constexpr int kToolListMaxTools = 10000;
// The list grows by this many entries when full.
inline constexpr int kToolListGrowth = 100;

// Messages of the tool list (level 9).
inline constexpr int kMsgToolTableNoMemory = 900;
inline constexpr int kMsgToolTableNoNumber = 901;
inline constexpr int kMsgToolTableSeparator = 902;
inline constexpr int kMsgToolTableRange = 903;
inline constexpr int kMsgToolTableSyntax = 904;
inline constexpr int kMsgToolChange = 905;

struct ToolList {
  double lengthLimit = 0;  // job units
  int index = -1;          // the current tool, -1 before the first change
  double usedLength = 0;   // cutting length since the last change, job units
  std::vector<int> tools;
};

// A new empty list with room for capacity tools and the length limit; it
// becomes the current list.  Null for a capacity below 1 (or when memory
// runs out).  Free with toolListFree.
ToolList* toolListNew(int capacity, double lengthLimit);
// Frees list (null allowed); the current list is cleared when it was list.
void toolListFree(ToolList* list);
// The current list, or null.
ToolList* toolListCurrent();

// Appends the tools of the table text to the current list (blanks are left
// out first; an empty text adds nothing).  kToolListOk, or the error code:
// a text longer than kToolListMaxText gives kToolListNoMemory, a number
// with a leading zero, above INT_MAX or missing kToolListNoNumber, a
// separator other than ',' and '-' (or a second '-' in a range)
// kToolListBadSeparator, a range whose start is not below its end or a
// list longer than kToolListMaxTools kToolListBadRange.  Without a current
// list kToolListNoMemory.  On an error the list keeps what came before it.
int toolListParse(const char* text);

// Adds length to the used length: 0 when the used length now exceeds the
// limit (equal is not enough), else 1; 1 without a list.
int toolListAddLength(ToolList* list, double length);

// The next tool number: the index moves on (after the last tool the first
// follows) and the used length becomes 0.  -1 without a list or for an
// empty one.
int toolListNextTool(ToolList* list);

// Sends the message of a parse error code (900 to 904, with text as the
// value of 901 to 904) and frees the current list.
void toolListReportError(int code, const char* text);
