// The pocket cycle's error table: errors reported by the pocket cycle (a
// text that begins with the error's key) become numbered messages.
#pragma once

#include <cstddef>

struct PocketErrorRow {
  int key;           // leading number of the error text
  int result;        // -1 error, 0 warning
  int number;        // message number sent
  const char* text;  // catalogue text (UTF-8)
};

constexpr std::size_t kPocketErrorRowCount = 42;
// Message sent for an error text without a table row.
constexpr int kPocketErrorUnknown = 1301;

// The rows in table order; the first row with a key wins.
const PocketErrorRow* pocketErrorTable();

// Maps errorText to a message: its leading decimal number is the key; the
// first row with that key sends message (9, number) and its result is
// returned.  The value is the detail that the pocket cycle puts after the
// key as ",(<detail>)" (the parameter, file or value concerned), else 0.
// An unknown key (or null text, or no leading number) sends message 1301
// with the whole text and returns 0.
int pofPocketErrorMessage(const char* errorText);

// The result of the row that errorText maps to (-1 error, 0 warning), sending
// nothing; 0 for a text without a row.
int pocketErrorResult(const char* errorText);
