#include "cycles/pocket/rest/rest_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/input_files.h"
#include "base/files/output_files.h"
#include "base/files/text_helpers.h"
#include "base/number_format.h"
#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/elements/element_corners.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/working_scale.h"

PktRestSwitches pktRestSwitches;

namespace {

constexpr int kDecimals = 4;
// Record numbers of the lines.
constexpr int kRecLine = 1;
constexpr int kRecArcCw = 2;
constexpr int kRecArcCcw = 3;
constexpr int kRecEnd = 40;
constexpr int kRecStart = 41;
constexpr int kRecStartRight = 42;
constexpr int kRecRadius = 191;
constexpr int kRecRadiusOther = 192;
// Record numbers beyond this are not records of the file.
constexpr int kMaxRecordDigits = 6;

bool namesList() { return pktListIndex(pktRestSwitches.name.c_str()) >= 0; }

// The list the rest name names; only where namesList().
PktList namedList() { return static_cast<PktList>(pktListIndex(pktRestSwitches.name.c_str())); }

// REST is the one list kept for the rings of a larger tool.  Every other
// list is a working list of the level (its walls, its rings, its islands,
// its scratch): rings appended to it would become part of what the level is
// cut from.
bool listTakesRings(PktList list) { return list == PktList::Rest; }

std::string restFileNumber(double v) { return numFixed(v, kDecimals); }

std::string point(const Vec2d& p) {
  return " X" + restFileNumber(p.x) + " Y" + restFileNumber(p.y);
}

// The lines of one contour, its elements divided by the working scale.
std::string contourLines(const PktElement* elements, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    PktElement e = elements[i];
    pktUnscaleElement(&e);
    if (i == 0) {
      text += "G41";
      text += point(pktStartOf(&e));
      text += '\n';
    }
    if (pktIsArc(&e)) {
      text += 'G';
      text += std::to_string(e.direction > 0 ? kRecArcCcw : kRecArcCw);
      text += point(pktEndOf(&e));
      text += " I";
      text += restFileNumber(e.p0.x);
      text += " J";
      text += restFileNumber(e.p0.y);
      text += '\n';
    } else {
      text += "G1";
      text += point(pktEndOf(&e));
      text += '\n';
    }
  }
  return text + "G40\n";
}

struct RestFileFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, RestFileFileCloser>;

// The rest file replaces only a regular file, or takes a name where nothing
// stands: a device, a pipe, a directory or a link at the name stays as it
// is (a new file renamed over /dev/null would destroy the device).
bool mayReplace(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

int writeFailed() {
  pktKernelError(kPktCodeRestWrite);
  return -1;
}

// Reads the next line without its LF or CRLF into line.  False at the end
// of the file; *tooLong when the line runs past kPktRestMaxLine, *failed on
// a read error.
bool nextLine(std::FILE* f, std::string* line, bool* tooLong, bool* failed) {
  line->clear();
  int c = 0;
  bool any = false;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() >= kPktRestMaxLine) {
      *tooLong = true;
      return false;
    }
    line->push_back(static_cast<char>(c));
  }
  if (c == EOF && std::ferror(f)) {
    *failed = true;
    return false;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number after the first "G" that a digit follows; -1 when none.
int recordOf(const std::string& line) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] != 'G' || !isDigit(line[i + 1])) continue;
    int value = 0;
    for (std::size_t k = i + 1; k < line.size() && isDigit(line[k]); ++k) {
      if (k - i > kMaxRecordDigits) return -1;
      value = value * 10 + (line[k] - '0');
    }
    return value;
  }
  return -1;
}

// The value after the first occurrence of the letter, when a digit, "-" or
// a blank follows it and a finite number stands there.
bool letterValue(const std::string& line, char letter, double* value) {
  const std::size_t at = line.find(letter);
  if (at == std::string::npos || at + 1 >= line.size()) return false;
  const char next = line[at + 1];
  if (!isDigit(next) && next != '-' && next != ' ') return false;
  const char* text = line.c_str() + at + 1;
  char* end = nullptr;
  const double v = strToDoubleC(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool pointValue(const std::string& line, char a, char b, Vec2d* p) {
  return letterValue(line, a, &p->x) && letterValue(line, b, &p->y);
}

int damaged() {
  pktKernelError(kPktCodeRestDamaged);
  return -1;
}

}  // namespace

int pktRestFileBegin(double radius) {
  if (pktRestSwitches.generate == 0) return 0;
  if (namesList()) {
    if (!listTakesRings(namedList())) return writeFailed();
    // The rings go into the named list.  Outside a rest run nothing has
    // opened it; one already open keeps what it holds.
    if (pktContourStore.lists[static_cast<int>(namedList())].block == nullptr &&
        pktListOpen(namedList()) != 1) {
      pktKernelError(kPktCodeNoMemory);
      return -1;
    }
    return 1;
  }
  double r = radius;
  pktUnscaleValue(&r);
  const std::string text = "G191 R" + restFileNumber(r) + "\n";
  const char* path = pktRestSwitches.name.c_str();
  if (!mayReplace(path) || fileReplaceText(path, text) != 0) return writeFailed();
  return 1;
}

int pktRestFileAdd(const PktElement* elements, int n, const PktContour* header) {
  if (pktRestSwitches.generate == 0) return 0;
  if (namesList()) {
    if (!listTakesRings(namedList())) return writeFailed();
    PktContour h = *header;
    h.elementCount = n;
    if (pktListInsert(namedList(), elements, &h, -1) != 1) {
      pktKernelError(kPktCodeNoMemory);
      return -1;
    }
    return 1;
  }
  if (n <= 0) return 0;
  const std::string text = contourLines(elements, n);
  File f(fileOpenLog(pktRestSwitches.name.c_str()));
  if (f == nullptr) return writeFailed();
  const bool written =
      std::fwrite(text.data(), 1, text.size(), f.get()) == text.size() && std::fflush(f.get()) == 0;
  if (std::fclose(f.release()) != 0 || !written) return writeFailed();
  return 1;
}

int pktRestFileRead(std::optional<PktList> list, double* radius) {
  if (pktRestSwitches.evaluate == 0) return 0;
  File f(fileOpenInput(pktRestSwitches.name.c_str(), "rb"));
  if (f == nullptr) {
    pktKernelError(kPktCodeRestOpen);
    return -1;
  }
  int result = 0;
  double r = 0.0;
  int contours = 0;
  bool open = false;
  Vec2d at{};
  std::vector<PktElement> elements;
  std::string line;
  bool tooLong = false;
  bool failed = false;
  while (nextLine(f.get(), &line, &tooLong, &failed)) {
    const int record = recordOf(line);
    Vec2d p{};
    switch (record) {
      case kRecStart:
      case kRecStartRight:
        if (!pointValue(line, 'X', 'Y', &p)) return damaged();
        elements.clear();
        open = true;
        at = p;
        break;
      case kRecLine:
        if (!open || !pointValue(line, 'X', 'Y', &p)) return damaged();
        elements.push_back(pktLineElement(at, p, kPktTagWall));
        at = p;
        break;
      case kRecArcCw:
      case kRecArcCcw: {
        Vec2d c{};
        if (!open || !pointValue(line, 'X', 'Y', &p) || !pointValue(line, 'I', 'J', &c)) {
          return damaged();
        }
        elements.push_back(pktArcElement(c, at, p, std::hypot(p.x - c.x, p.y - c.y),
                                         record == kRecArcCcw ? 1 : -1, 0));
        at = p;
        break;
      }
      case kRecEnd:
        if (!open) break;
        open = false;
        ++contours;
        if (list && !elements.empty()) {
          if (elements.size() > static_cast<std::size_t>(kPktMaxElements)) return damaged();
          const int n = static_cast<int>(elements.size());
          pktScaleElements(elements.data(), n);
          PktContour h{};
          h.orientation = static_cast<uint8_t>(pktContourOrientation(elements.data(), n) == 1);
          h.side = h.orientation;
          h.level = static_cast<int16_t>(contours);
          h.elementCount = n;
          h.parent = -1;
          if (pktListInsert(*list, elements.data(), &h, -1) != 1) return damaged();
        }
        break;
      case kRecRadius:
      case kRecRadiusOther:
        if (!letterValue(line, 'R', &r)) return damaged();
        result = record == kRecRadius ? 1 : 2;
        break;
      default:
        break;
    }
  }
  if (tooLong || failed) return damaged();
  pktScaleValue(&r);
  *radius = r;
  return result;
}
