/*
 * Picks numbers out of text, compares ASCII text without regard to case, replaces characters,
 * escapes text for kFY and writes whole text files. strParseNumbers3 cuts text into runs of number
 * characters and hands each run to parseNumberToken, which gives atof's result without going
 * through the locale. Both kfyEscapeText forms take each byte's escape from escapeUnit, so they
 * escape alike. textWriteFile hands ordinary names to fileReplaceText and writes directly only to
 * an existing entry that is neither a regular file, a link nor a directory.
 */
#include "base/files/text_helpers.h"

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/files/input_files.h"
#include "base/files/output_files.h"

namespace {

bool isNumberStart(unsigned char c) {
  return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

bool isNumberChar(unsigned char c) { return isNumberStart(c) || c == 'e' || c == 'E'; }

// The value atof gives for token (a run of number characters), in the C
// locale: the longest valid prefix, 0 when there is none.
double parseNumberToken(const char* first, const char* last) {
  // from_chars accepts no leading plus sign, so the sign is taken off here and put back at the
  // end; a lone "-" leaves an empty range, which from_chars rejects, giving 0.
  bool negative = false;
  if (first < last && *first == '+') {
    ++first;
    // "+-1" and "++1" are not numbers for atof.
    if (first < last && (*first == '+' || *first == '-')) return 0.0;
  } else if (first < last && *first == '-') {
    negative = true;
    ++first;
    if (first < last && (*first == '+' || *first == '-')) return 0.0;
  }
  double v = 0.0;
  // from_chars stops at the longest valid prefix as atof does: "1.5e" reads as 1.5, because an
  // exponent without digits is not consumed.
  const auto res = std::from_chars(first, last, v, std::chars_format::general);
  if (res.ec == std::errc::invalid_argument) return 0.0;
  if (res.ec == std::errc::result_out_of_range) {
    // Like strtod: overflow gives infinity, underflow zero.  A negative
    // exponent in the consumed text means underflow.
    bool tiny = false;
    // Only the consumed prefix is scanned: "1e-400" underflows to 0, "1e400" overflows to
    // infinity, and "-1e400" becomes minus infinity once the sign is applied.
    for (const char* p = first; p < res.ptr; ++p) {
      if ((*p == 'e' || *p == 'E') && p + 1 < res.ptr && p[1] == '-') tiny = true;
    }
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -v : v;
}

// What one character becomes in escaped text.
enum class EscapeKind { kKeep, kBackslash, kCode };

EscapeKind escapeKind(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    return EscapeKind::kKeep;
  }
  if (c == '\\') return EscapeKind::kBackslash;
  // The c != 0 test is needed because strchr also finds the terminating NUL, so byte 0 would
  // otherwise be kept instead of becoming "\000".
  if (c != 0 && std::strchr("@$%&#~|-+*/=<>!?^,;.:_'\" {}", c) != nullptr) return EscapeKind::kKeep;
  return EscapeKind::kCode;
}

// Writes the escape unit of c into out (at least 4 bytes); returns its
// length.
std::size_t escapeUnit(unsigned char c, char* out) {
  switch (escapeKind(c)) {
    case EscapeKind::kKeep:
      out[0] = static_cast<char>(c);
      return 1;
    case EscapeKind::kBackslash:
      out[0] = '\\';
      out[1] = '\\';
      return 2;
    case EscapeKind::kCode:
      out[0] = '\\';
      // Three decimal digits cover every byte from 0 to 255: byte 40 gives the digits 0, 4, 0, so
      // "\040"; byte 200 gives "\200".
      out[1] = static_cast<char>('0' + c / 100);
      out[2] = static_cast<char>('0' + c / 10 % 10);
      out[3] = static_cast<char>('0' + c % 10);
      return 4;
  }
  return 0;
}

}  // namespace

int strParseNumbers3(const char* text, double* a, double* b, double* c) {
  if (text == nullptr) return 0;
  double* targets[3] = {a, b, c};
  int found = 0;
  const char* p = text;
  // Example: "x=1.5, y=-2" sets a to 1.5 and b to -2, returns 2 and leaves c untouched; "3 4 5 6"
  // stops after three numbers and never reads the 6.
  while (found < 3) {
    while (*p != '\0' && !isNumberStart(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && isNumberChar(static_cast<unsigned char>(*p))) ++p;
    const double v = parseNumberToken(start, p);
    // A null target still counts: the number is read and skipped, so the next number goes to the
    // next target.
    if (targets[found] != nullptr) *targets[found] = v;
    ++found;
  }
  return found;
}

double strToDoubleC(const char* text, char** end) {
  // The C locale is made once, on the first call, and kept; when it cannot be made, plain strtod
  // reads in the process's current locale.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (cLocale == static_cast<locale_t>(0)) return std::strtod(text, end);
  return strtod_l(text, end, cLocale);
}

namespace {

// Unlike tolower this ignores the C locale and leaves bytes above 127 untouched, so only A to Z
// fold.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool strEqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool strEndsWithNoCase(std::string_view text, std::string_view suffix) {
  // The sizes are compared first so that the subtraction cannot wrap around.
  return text.size() >= suffix.size() &&
         strEqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

int strReplaceChar(char* dst, const char* src, char from, char to) {
  if (src == nullptr) {
    if (dst != nullptr) *dst = '\0';
    return 0;
  }
  if (dst == nullptr) return 0;
  int count = 0;
  if (dst == src) {
    if (from == to) return 0;
    for (char* p = dst; *p != '\0'; ++p) {
      if (*p == from) {
        *p = to;
        ++count;
      }
    }
    return count;
  }
  std::size_t i = 0;
  for (; src[i] != '\0'; ++i) {
    if (src[i] == from) {
      dst[i] = to;
      ++count;
    } else {
      dst[i] = src[i];
    }
  }
  // The terminator goes after the copied text, so dst takes exactly strlen(src) + 1 bytes.
  dst[i] = '\0';
  return count;
}

std::string kfyEscapeText(std::string_view src) {
  std::string out;
  // The reserve allows for some growth; append grows the string further when many bytes need a
  // four-character code.
  out.reserve(src.size() + src.size() / 4 + 8);
  char unit[4];
  for (const char ch : src) {
    out.append(unit, escapeUnit(static_cast<unsigned char>(ch), unit));
  }
  return out;
}

std::size_t kfyEscapeText(char* dst, std::size_t dstSize, const char* src) {
  if (dst == nullptr || dstSize == 0) return 0;
  std::size_t len = 0;
  char unit[4];
  for (const char* p = src == nullptr ? "" : src; *p != '\0'; ++p) {
    const std::size_t n = escapeUnit(static_cast<unsigned char>(*p), unit);
    // Keep room for the terminator; drop a unit that would not fit whole.
    if (len + n > dstSize - 1) break;
    std::memcpy(dst + len, unit, n);
    len += n;
  }
  dst[len] = '\0';
  return len;
}

bool textWriteFile(const char* path, std::string_view text) {
  if (path == nullptr) return false;
  struct stat st;
  // Special means an entry exists and is neither regular, a link nor a directory; a missing name
  // (lstat fails), a link or a directory takes the replacement path.
  const bool special =
      lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!special) return fileReplaceText(path, text) == 0;
  // A pipe or a device named on purpose takes the text itself, and stays
  // when it refuses it.
  const int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose is checked as well, since buffered bytes are flushed only then, and a failed flush
  // means the text did not all arrive.
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}
