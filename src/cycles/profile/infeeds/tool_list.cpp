/*
 * Keeps one process-wide current tool list, fills it from a table text such as "1,3-5", and steps
 * through its tools as cutting length builds up. toolListNew makes a list and makes it current.
 * toolListParse removes blanks and fills the current list through parse, readNumber and
 * toolListAppend. toolListAddLength and toolListNextTool then track the used length and move round
 * the list. toolListReportError sends the message for a parse code and frees the current list, so
 * pointers to it are dangling afterwards.
 */
#include "cycles/profile/infeeds/tool_list.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/messages/messages.h"

namespace {

// Set by toolListNew, cleared by toolListFree only when that same list is freed, and read by
// toolListParse and toolListReportError.
ToolList* gCurrent = nullptr;

bool toolListIsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a tool number at text[*at]: digits, not starting with '0', at most
// INT_MAX.  kToolListOk and the number, or kToolListNoNumber.
int readNumber(const std::string& text, std::size_t* at, int* number) {
  std::size_t i = *at;
  // A leading '0' is refused, so "0" and "07" both give kToolListNoNumber; *at is left unchanged
  // on every failure.
  if (i >= text.size() || !toolListIsDigit(text[i]) || text[i] == '0') return kToolListNoNumber;
  long long value = 0;
  for (; i < text.size() && toolListIsDigit(text[i]); ++i) {
    value = 10 * value + (text[i] - '0');
    // Checked after each digit in a long long, so "2147483648" fails on its last digit before the
    // int cast could overflow.
    if (value > INT_MAX) return kToolListNoNumber;
  }
  *at = i;
  *number = static_cast<int>(value);
  return kToolListOk;
}

int toolListAppend(ToolList* list, int tool) {
  // The cap is checked before every append, so a list never holds more than kToolListMaxTools
  // entries.
  if (list->tools.size() >= static_cast<std::size_t>(kToolListMaxTools)) return kToolListBadRange;
  if (list->tools.size() == list->tools.capacity()) {
    list->tools.reserve(list->tools.size() + kToolListGrowth);
  }
  list->tools.push_back(tool);
  return kToolListOk;
}

int parse(ToolList* list, const std::string& text) {
  std::size_t at = 0;
  // rangeOpen marks a pending "a-" whose end comes from the next number read.
  bool rangeOpen = false;
  int rangeStart = 0;
  while (at < text.size()) {
    int number = 0;
    if (const int r = readNumber(text, &at, &number); r != kToolListOk) return r;
    const char next = at < text.size() ? text[at] : '\0';
    if (next != '\0' && next != ',' && next != '-') return kToolListBadSeparator;
    if (next == '-') {
      // A second '-' while a range is open, as in "1-2-3", is refused.
      if (rangeOpen) return kToolListBadSeparator;
      rangeOpen = true;
      rangeStart = number;
    } else if (rangeOpen) {
      // A range adds number-rangeStart+1 tools; with 9995 already listed, "1-5" fits exactly (4 <
      // 5) while "1-6" is refused (5 >= 5); "5-5" and "5-3" fail the first test.
      if (rangeStart >= number ||
          number - rangeStart >= kToolListMaxTools - static_cast<int>(list->tools.size())) {
        return kToolListBadRange;
      }
      for (int tool = rangeStart; tool <= number; ++tool) {
        if (const int r = toolListAppend(list, tool); r != kToolListOk) return r;
      }
      rangeOpen = false;
    } else if (const int r = toolListAppend(list, number); r != kToolListOk) {
      return r;
    }
    if (next == '\0') return kToolListOk;
    ++at;  // the separator: a number must follow
    // Tools appended before a trailing separator, as in "3,", stay in the list.
    if (at >= text.size()) return kToolListNoNumber;
  }
  return kToolListOk;
}

}  // namespace

ToolList* toolListNew(int capacity, double lengthLimit) {
  if (capacity < 1) return nullptr;
  auto* list = new (std::nothrow) ToolList;
  if (list == nullptr) return nullptr;
  list->lengthLimit = lengthLimit;
  try {
    // The nothrow new covers only the struct; reserve can still throw, so the struct is deleted
    // here.
    list->tools.reserve(static_cast<std::size_t>(capacity));
  } catch (const std::bad_alloc&) {
    delete list;
    return nullptr;
  }
  gCurrent = list;
  return list;
}

void toolListFree(ToolList* list) {
  if (list == gCurrent) gCurrent = nullptr;
  delete list;
}

ToolList* toolListCurrent() { return gCurrent; }

int toolListParse(const char* text) {
  if (gCurrent == nullptr || text == nullptr) return kToolListNoMemory;
  // The length is measured before blanks are removed, so blanks count towards kToolListMaxText.
  if (std::strlen(text) > static_cast<std::size_t>(kToolListMaxText)) return kToolListNoMemory;
  std::string packed;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != ' ' && *c != '\t') packed += *c;
  }
  try {
    // A bad_alloc from reserve or push_back becomes kToolListNoMemory; tools appended before it
    // stay.
    return parse(gCurrent, packed);
  } catch (const std::bad_alloc&) {
    return kToolListNoMemory;
  }
}

int toolListAddLength(ToolList* list, double length) {
  if (list == nullptr) return 1;
  list->usedLength += length;
  // With a limit of 100, a used length of exactly 100 still gives 1; 100.5 gives 0.
  return list->usedLength > list->lengthLimit ? 0 : 1;
}

int toolListNextTool(ToolList* list) {
  if (list == nullptr || list->tools.empty()) return -1;
  const int count = static_cast<int>(list->tools.size());
  // index starts at -1, so the first call returns tools[0]; with four tools, index 3 wraps back to
  // 0.
  list->index = list->index + 1 >= count ? 0 : list->index + 1;
  list->usedLength = 0;
  return list->tools[static_cast<std::size_t>(list->index)];
}

void toolListReportError(int code, const char* text) {
  switch (code) {
    case kToolListNoMemory:
      msgNumbered(9, kMsgToolTableNoMemory, "*Error: no memory for tool table", nullptr);
      break;
    case kToolListNoNumber:
      msgNumbered(9, kMsgToolTableNoNumber, "*Syntax error in tool table %s: number expected",
                  text);
      break;
    case kToolListBadSeparator:
      msgNumbered(9, kMsgToolTableSeparator,
                  "*Syntax error in tool table %s: wrong separator, use only , or -", text);
      break;
    case kToolListBadRange:
      msgNumbered(9, kMsgToolTableRange, "*Syntax error in tool table %s: tool range incorrect",
                  text);
      break;
    default:
      msgNumbered(9, kMsgToolTableSyntax, "*Syntax error in tool table %s", text);
      break;
  }
  // Frees whatever list is current, whatever the code, so toolListCurrent returns null afterwards.
  toolListFree(gCurrent);
}
