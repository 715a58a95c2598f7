/*
 * Reads sync lines from a text file in one of two layouts, turns each line's two points into a
 * pair of parameters on two guide curves, and lets a single sync parameter walk those pairs.
 * syncAttachFile drives the chain: syncReadFile picks the layout with a marker scan and parses
 * into a caller buffer. syncAttach then fits each line to the curves through curveNearestParam and
 * keeps the pairs sorted through syncParamsInsert, and syncParamsReplace hangs the arrays in each
 * curve's ext slot. syncEvalParams, the point evaluators, syncLength and syncMaxGap only read
 * those arrays, so syncAttach must have run before them.
 */
#include "cycles/profile/guides/sync_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/input_files.h"
#include "base/messages/messages.h"
#include "geometry/curves/text_values.h"
#include "geometry/frame/working_frame.h"
#include "geometry/primitives/primitives.h"

namespace {

struct SyncLinesFileCloser {
  // unique_ptr skips its deleter for a null pointer, so fclose only ever sees an opened file.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, SyncLinesFileCloser>;

// Only a regular file is read: a pipe or a device would block the run or
// never end (message 337 from the opening; fileProbeInput for the marker
// test, which reports nothing).
FilePtr openText(const char* name, bool probe) {
  // A null or empty name opens nothing, and callers see the same null as for a file that fails to
  // open.
  if (name == nullptr || name[0] == '\0') return nullptr;
  return FilePtr(probe ? fileProbeInput(name) : fileOpenInput(name, "r"));
}

// The first blank-separated word of line (at most cap - 1 characters).
void firstWord(const char* line, char* word, std::size_t cap) {
  while (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n') ++line;
  std::size_t n = 0;
  // The n + 1 < cap test keeps one place for the terminator; with cap 256 a word stops at 255
  // characters.
  while (line[n] != '\0' && line[n] != ' ' && line[n] != '\t' && line[n] != '\r' &&
         line[n] != '\n' && n + 1 < cap) {
    word[n] = line[n];
    ++n;
  }
  word[n] = '\0';
}

// Sets the coordinates of p whose letter the line names; the others keep
// their value.
void readLetters(const char* line, const char letters[3], Vec3d* p) {
  textGetLetterValue(letters[0], line, &p->x);
  textGetLetterValue(letters[1], line, &p->y);
  textGetLetterValue(letters[2], line, &p->z);
}

Vec3d mapped(Vec3d p) {
  framePtWorldToTool(&p);
  return p;
}

void warnRestricted(int maxCount) {
  msgNumberedInt(9, kMsgSyncRestricted, "* Warning: number of sync lines restricted to %d",
                 maxCount);
}

// Lines of a sync file in pieces of at most kSyncLinePiece characters,
// with the number of the line each piece belongs to.
class PieceReader {
 public:
  // The reader borrows f, and closing it stays with the caller's FilePtr.
  explicit PieceReader(std::FILE* f) : f_(f) {}

  // The next piece without its line end; false at the end of the file.
  bool next(std::string* piece) {
    piece->clear();
    // Only a piece that followed a newline starts a new line number: a 300-character line gives a
    // 255 piece and a 45 piece, both numbered as the same line.
    if (lineEnded_) ++line_;
    lineEnded_ = false;
    int c = 0;
    // At exactly 255 characters the loop stops before reading the newline, so the next call
    // returns an empty piece for it on the same line number, which the readers skip as blank.
    while (piece->size() < static_cast<std::size_t>(kSyncLinePiece) && (c = std::getc(f_)) != EOF) {
      if (c == '\n') {
        lineEnded_ = true;
        return true;
      }
      piece->push_back(static_cast<char>(c));
    }
    // A last line without a newline still counts; an empty read at end of file ends the reading.
    return !piece->empty();
  }

  long line() const { return line_; }

 private:
  std::FILE* f_;
  long line_ = 0;
  bool lineEnded_ = true;
};

// Whether a data line names its coordinates as a sync line must: plain
// text, at least one of letters, and after the first occurrence of each letter a
// finite number within kMaxFileCoordinate.
bool isControl(char c) {
  // The unsigned cast lets bytes from 0x80 up pass as text, so UTF-8 in a line does not damage it.
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7f;
}

// Whether line is text: no control byte but tabs and a carriage return at
// its end.
bool plainText(std::string_view line) {
  // Dropping one trailing carriage return accepts CRLF files; a carriage return elsewhere is still
  // a control byte.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::none_of(line.begin(), line.end(), isControl);
}

bool dataLineWhole(std::string_view line, const char* letters) {
  if (!plainText(line)) return false;
  const std::string text(line);
  bool any = false;
  for (const char* l = letters; *l != '\0'; ++l) {
    // A letter absent from the line is not checked, and the later readLetters leaves that
    // coordinate at its carried value.
    if (text.find(*l) == std::string::npos) continue;
    double v = 0;
    // A zero return from textGetLetterValue rejects the line, as does any value whose magnitude
    // exceeds kMaxFileCoordinate.
    if (textGetLetterValue(*l, text.c_str(), &v) == 0 || std::fabs(v) > kMaxFileCoordinate) {
      return false;
    }
    any = true;
  }
  // A line naming none of the letters is not a data line, so it counts as damage.
  return any;
}

// Marks the file damaged at the reader's line; -2.
int syncLinesDamaged(const PieceReader& reader, const std::string& piece, SyncFileFault* fault) {
  if (fault != nullptr) {
    // The number is the piece's line, so a fault in the second piece of a long line reports that
    // line, with only that piece's text kept.
    fault->line = reader.line();
    fault->text.clear();
    std::string_view shown(piece);
    // Without the trailing carriage return, a CRLF line is not shown ending in '?'.
    if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
    for (const char c : shown) fault->text.push_back(isControl(c) ? '?' : c);
  }
  return -2;
}

// The first blank-separated word of piece.
std::string firstWordOf(const std::string& piece) {
  // kSyncLinePiece + 1 bytes hold any whole piece plus its terminator.
  char word[kSyncLinePiece + 1];
  firstWord(piece.c_str(), word, sizeof word);
  return word;
}

int readPointForm(std::FILE* f, SyncLine* lines, int maxCount, SyncFileFault* fault) {
  PieceReader reader(f);
  std::string piece;
  // Values of the previous line, in file coordinates (0 before the first).
  Vec3d a{0, 0, 0};
  Vec3d b{0, 0, 0};
  int count = 0;
  // Reading stops once maxCount lines are stored; later lines are neither parsed nor checked for
  // damage.
  while (count < maxCount && reader.next(&piece)) {
    const std::string word = firstWordOf(piece);
    // Blank lines and lines whose first word starts with '*' (the *SYN marker included) are
    // skipped; a blank-looking line with control bytes goes on to the check and is reported as
    // damage.
    if ((word.empty() && plainText(piece)) || word.rfind('*', 0) == 0) continue;
    if (!dataLineWhole(piece, "xyzXYZ")) return syncLinesDamaged(reader, piece, fault);
    readLetters(piece.c_str(), "xyz", &a);
    readLetters(piece.c_str(), "XYZ", &b);
    // Both ends go through framePtWorldToTool on copies, while a and b stay in file coordinates
    // for the carry-over.
    lines[count] = SyncLine{mapped(a), mapped(b)};
    // A file holding exactly maxCount lines still gives the warning.
    if (++count == maxCount) warnRestricted(maxCount);
  }
  return count;
}

int readBoundaryForm(std::FILE* f, SyncLine* lines, int maxCount, SyncFileFault* fault) {
  PieceReader reader(f);
  std::string piece;
  // p persists across blocks, so a block whose first line lacks X keeps the X of the previous
  // block's last point.
  Vec3d p{0, 0, 0};
  SyncLine current{};
  bool started = false;  // the current block has its first point
  int count = 0;
  while (reader.next(&piece)) {
    const std::string word = firstWordOf(piece);
    if (word.empty() && plainText(piece)) continue;
    // Clearing started discards any unfinished block, so a block is stored only when it reaches
    // **END.
    if (word == "**BND") {
      started = false;
      continue;
    }
    if (word == "**END") {
      // A block without a point gives no line.
      if (started) {
        // A full buffer stops reading at the next complete block, and later blocks are never
        // checked.
        if (count == maxCount) {
          warnRestricted(maxCount);
          break;
        }
        lines[count++] = current;
      }
      started = false;
      continue;
    }
    // Other marks of the boundary layout carry no point of their own.
    if (word.rfind("**", 0) != 0 && !dataLineWhole(piece, "XYZ")) {
      return syncLinesDamaged(reader, piece, fault);
    }
    readLetters(piece.c_str(), "XYZ", &p);
    const Vec3d q = mapped(p);
    // Each point moves the second end and only the first sets the first end: points P1, P2, P3
    // give the line P1 to P3, and a one-point block gives P1 to P1.
    if (!started) current.first = q;
    current.second = q;
    started = true;
  }
  return count;
}

// The arrays store doubles behind an untyped data pointer, and every access here goes through this
// cast.
double* values(const CountedArray* a) { return static_cast<double*>(a->data); }

// A degenerate segment keeps fraction 0, and a projection outside the segment snaps to the nearer
// end, with ties going to b. Example: a=(0,0,0), b=(2,0,0), p=(3,1,0) projects at 1.5; b is nearer
// (1.41 against 3.16), so the fraction is 1 and the distance 1.41.
double nearestOnSegment3d(const Vec3d& a, const Vec3d& b, const Vec3d& p, double* fraction) {
  const Vec3d d{b.x - a.x, b.y - a.y, b.z - a.z};
  const double len2 = d.x * d.x + d.y * d.y + d.z * d.z;
  double f = 0.0;
  if (len2 > 0.0) f = ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / len2;
  if (f < 0.0 || f > 1.0) {
    const double da = std::hypot(p.x - a.x, p.y - a.y, p.z - a.z);
    const double db = std::hypot(p.x - b.x, p.y - b.y, p.z - b.z);
    f = db <= da ? 1.0 : 0.0;
  }
  *fraction = f;
  return std::hypot(p.x - (a.x + f * d.x), p.y - (a.y + f * d.y), p.z - (a.z + f * d.z));
}

// Parameters of line k on the two curves, the line's ends put in curve
// order; false when it does not fit.
bool lineParams(const CurveRec* first, const CurveRec* second, SyncLine* line, bool firstLine,
                double* ta, double* tb) {
  // Both searches start at the curve start t0, which is what remains when the curve has too few
  // points to search.
  double t1 = first->t0;
  double t1Other = first->t0;
  const double d1 = curveNearestParam(first, line->first, &t1);
  const double d2 = curveNearestParam(first, line->second, &t1Other);
  // A line drawn from the second profile to the first is turned round here, and the swap is
  // written back into lines.
  if (d2 < d1) {
    std::swap(line->first, line->second);
    t1 = t1Other;
  }
  const double dFirst = std::min(d1, d2);
  double t2 = second->t0;
  // The second curve is measured from line->second after any swap, so each end is tested only
  // against its own curve.
  const double dSecond = curveNearestParam(second, line->second, &t2);
  if (dFirst > kSyncFitDistance || dSecond > kSyncFitDistance) return false;
  // A closed curve's start and end are one point: the first line that
  // lands on the end starts the curve instead.
  if (firstLine) {
    if (curveIsClosed(first) && std::fabs(t1 - first->t1) <= kSyncClosedEndTol) t1 = first->t0;
    if (curveIsClosed(second) && std::fabs(t2 - second->t1) <= kSyncClosedEndTol) t2 = second->t0;
  }
  *ta = t1;
  *tb = t2;
  return true;
}

}  // namespace

int syncFileHasMarker(const char* name) {
  // The probe open reports nothing, so a missing file just gives 0 here.
  FilePtr f = openText(name, true);
  if (f == nullptr) return 0;
  char piece[kSyncLinePiece + 1];
  while (std::fgets(piece, sizeof piece, f.get()) != nullptr) {
    // The marker may stand anywhere in a line, even after other text.
    if (std::strstr(piece, "*SYN") != nullptr) return 1;
  }
  return 0;
}

int syncReadFile(const char* name, SyncLine* lines, int maxCount, SyncFileFault* fault) {
  if (name == nullptr || name[0] == '\0') return 0;
  if (lines == nullptr || maxCount <= 0) return 0;
  // The marker scan opens and closes the file on its own; a file missing at the scan is taken as
  // boundary form and then fails to open with -1.
  const bool pointForm = syncFileHasMarker(name) != 0;
  FilePtr f = openText(name, false);
  if (f == nullptr) return -1;
  return pointForm ? readPointForm(f.get(), lines, maxCount, fault)
                   : readBoundaryForm(f.get(), lines, maxCount, fault);
}

double curveNearestParam(const CurveRec* curve, const Vec3d& p, double* t) {
  if (curve == nullptr || curve->count < 2) return 0.0;
  double best = 0.0;
  // Segment k runs from point k-1 to point k, and lengths[k-1] is the 2D arc length at its start.
  for (int k = 1; k < curve->count; ++k) {
    const Vec2d& a = curve->points[k - 1];
    const Vec2d& b = curve->points[k];
    const double segLen = std::hypot(b.x - a.x, b.y - a.y);
    double d;
    double param;
    if (curve->z != nullptr) {
      const Vec3d a3{a.x, a.y, curve->z[k - 1]};
      const Vec3d b3{b.x, b.y, curve->z[k]};
      double f = 0.0;
      d = nearestOnSegment3d(a3, b3, p, &f);
      const double len3 = std::hypot(b.x - a.x, b.y - a.y, b3.z - a3.z);
      // Example: a segment of plan length 5 starting at arc length 10, with 3D fraction 0.4, gives
      // 12; a segment shorter than kCurveTol in 3D gives its start, 10.
      param = curve->lengths[k - 1] + (len3 < kCurveTol ? 0.0 : f * segLen);
    } else {
      const Seg2 s{a.x, a.y, b.x, b.y};
      const Vec2d q{p.x, p.y};
      Vec2d n{};
      d = seg2NearestPoint(&q, &s, &n);
      // The plan parameter adds the plan distance from the segment start to the nearest point.
      param = curve->lengths[k - 1] + std::hypot(n.x - a.x, n.y - a.y);
    }
    // k == 1 seeds best, and on a tie the earlier segment keeps its parameter.
    if (k == 1 || d < best) {
      best = d;
      *t = param;
    }
  }
  return best;
}

int syncParamsInsert(CountedArray* a, CountedArray* b, double pa, double pb) {
  double* va = values(a);
  double* vb = values(b);
  const int n = a->count;
  int pos = n;
  // Pairs with the same a within kCurveTol stay ordered by b: an exact repeat is refused, a
  // smaller b goes in front, and a larger one moves on.
  for (int i = 0; i < n; ++i) {
    if (std::fabs(va[i] - pa) < kCurveTol) {
      if (std::fabs(vb[i] - pb) < kCurveTol) return 0;
      if (pb < vb[i]) {
        pos = i;
        break;
      }
      continue;
    }
    if (pa < va[i]) {
      pos = i;
      break;
    }
  }
  // These b checks use no tolerance. Example: a={0,5,10}, b={0,4,12}; (7,3) finds place 2 but 3 <
  // 4, so it is refused as a crossing, while (7,8) gives a={0,5,7,10}, b={0,4,8,12}.
  if (pos > 0 && pb < vb[pos - 1]) return 0;
  if (pos < n && pb > vb[pos]) return 0;
  // Shifting from the end writes entry n, which needs capacity for n + 1.
  for (int i = n; i > pos; --i) {
    va[i] = va[i - 1];
    vb[i] = vb[i - 1];
  }
  va[pos] = pa;
  vb[pos] = pb;
  a->count = n + 1;
  b->count = n + 1;
  return 1;
}

int syncParamsOrdered(const CountedArray* a, const CountedArray* b) {
  for (int i = 1; i < a->count; ++i) {
    // Each step may drop by up to kCurveTol before it counts as out of order.
    if (values(a)[i] < values(a)[i - 1] - kCurveTol) return 0;
    if (values(b)[i] < values(b)[i - 1] - kCurveTol) return 0;
  }
  return 1;
}

int syncAttach(CurveRec* first, CurveRec* second, SyncLine* lines, int count) {
  if (first == nullptr || second == nullptr || count < 0) return -1;
  // count + 2 leaves room for every line plus the start and end pairs; the deleters free both
  // arrays on an early return until they are released.
  std::unique_ptr<CountedArray, void (*)(CountedArray*)> a(syncParamsNew(count + 2),
                                                           syncParamArrayFree);
  std::unique_ptr<CountedArray, void (*)(CountedArray*)> b(syncParamsNew(count + 2),
                                                           syncParamArrayFree);
  if (a == nullptr || b == nullptr) return -1;
  for (int k = 0; k < count; ++k) {
    double ta = 0.0;
    double tb = 0.0;
    // Only the first line (k == 0) may be moved from a closed curve's end to its start.
    if (!lineParams(first, second, &lines[k], k == 0, &ta, &tb)) {
      msgNumberedInt(9, kMsgSyncNotFitting, "* Warning: sync line %d does not fit", k + 1);
      continue;
    }
    // A refused pair, either a repeat or a crossing, is dropped without a message.
    syncParamsInsert(a.get(), b.get(), ta, tb);
  }
  // With no lines fitted, the arrays hold just these start and end pairs.
  syncParamsInsert(a.get(), b.get(), first->t0, second->t0);
  syncParamsInsert(a.get(), b.get(), first->t1, second->t1);
  if (syncParamsOrdered(a.get(), b.get()) == 0) {
    msgNumbered(9, kMsgSyncNotOrdered, "* Error: sync profiles are not synchronous", nullptr);
  }
  // release hands ownership to the curves, and syncParamsReplace frees whatever they held before.
  syncParamsReplace(first, a.release());
  syncParamsReplace(second, b.release());
  return 1;
}

int syncAttachFile(CurveRec* first, CurveRec* second, const char* syncFile, int maxLines) {
  std::vector<SyncLine> lines;
  try {
    // The buffer is sized to maxLines up front because syncReadFile writes into caller storage; a
    // failed allocation is reported instead of thrown on.
    lines.resize(static_cast<std::size_t>(maxLines));
  } catch (const std::bad_alloc&) {
    msgNumbered(9, kMsgSyncNoMemory, "* Error: no memory for sync points", nullptr);
    return -1;
  }
  SyncFileFault fault;
  const int n = syncReadFile(syncFile, lines.data(), maxLines, &fault);
  if (n < 0) {
    // A damaged file is named with its line: what it was meant to hold
    // would be lost unseen.
    std::string value = syncFile != nullptr ? syncFile : "";
    // For -2 the message value becomes name, line and text, e.g. "guide.syn:12: X1 Y".
    if (n == -2) {
      value += ':';
      value += std::to_string(fault.line);
      value += ": ";
      value += fault.text;
    }
    // Cutting to kMsgMaxText - 1 leaves room for the terminator in the message text.
    if (value.size() >= static_cast<std::size_t>(kMsgMaxText)) value.resize(kMsgMaxText - 1);
    msgNumbered(9, kMsgSyncRead, "* Error reading sync points", value.c_str());
    return -1;
  }
  // n may be 0 here, for an empty name or a file without lines, and the curves then get only the
  // start and end pairs.
  if (syncAttach(first, second, lines.data(), n) < 0) {
    msgNumbered(9, kMsgSyncAttach, "* Error attaching sync points", nullptr);
    return -1;
  }
  return 1;
}

CountedArray* syncParamsNew(int capacity) {
  // calloc zeroes the header, so count starts at 0, and the data too.
  auto* a = static_cast<CountedArray*>(std::calloc(1, sizeof(CountedArray)));
  if (a == nullptr) return nullptr;
  a->data = std::calloc(static_cast<std::size_t>(capacity), sizeof(double));
  if (a->data == nullptr) {
    std::free(a);
    return nullptr;
  }
  return a;
}

void syncParamsReplace(CurveRec* curve, CountedArray* params) {
  // The curve's ext slot holds one array, and the old one is released here before the new pointer
  // is stored.
  syncParamArrayFree(static_cast<CountedArray*>(curve->ext));
  curve->ext = params;
}

const CountedArray* syncParamsOf(const CurveRec* curve) {
  return curve == nullptr ? nullptr : static_cast<const CountedArray*>(curve->ext);
}

double syncLength(const CountedArray* a, const CountedArray* b) {
  if (a == nullptr || b == nullptr) return 0.0;
  double sum = 0.0;
  // Only indices present in both arrays count. Example: a={0,5,10}, b={0,8,12} gives max(5,8) +
  // max(5,4) = 13.
  const int n = std::min(a->count, b->count);
  for (int i = 1; i < n; ++i) {
    sum += std::max(std::fabs(values(a)[i] - values(a)[i - 1]),
                    std::fabs(values(b)[i] - values(b)[i - 1]));
  }
  return sum;
}

int syncEvalParams(const CountedArray* a, const CountedArray* b, double s, double* ta, double* tb) {
  // The negated test also rejects a NaN s.
  if (a == nullptr || b == nullptr || !(s >= -kCurveTol)) return -1;
  const int n = std::min(a->count, b->count);
  if (n < 2) return -1;
  const double* va = values(a);
  const double* vb = values(b);
  double sum = 0.0;
  for (int i = 1; i < n; ++i) {
    const double dA = va[i] - va[i - 1];
    const double dB = vb[i] - vb[i - 1];
    const double len = std::max(std::fabs(dA), std::fabs(dB));
    // An s up to kCurveTol past an interval's end stays in that interval.
    if (sum + len < s - kCurveTol) {
      sum += len;
      continue;
    }
    const double u = s - sum;
    // The parameter that changes more moves by exactly u, signed by copysign for a falling
    // interval, and the other follows in proportion. Example with the arrays above at s = 10: the
    // first interval ends at 8, so u = 2 in the second; dA = 5 dominates, giving ta = 7 and tb = 8
    // + 2*4/5 = 9.6.
    if (std::fabs(dB) > std::fabs(dA)) {
      *tb = vb[i - 1] + std::copysign(u, dB);
      *ta = va[i - 1] + (std::fabs(dB) < kCurveTol ? 0.0 : u * dA / std::fabs(dB));
    } else {
      *ta = va[i - 1] + std::copysign(u, dA);
      *tb = vb[i - 1] + (std::fabs(dA) < kCurveTol ? 0.0 : u * dB / std::fabs(dA));
    }
    return 1;
  }
  // Reached only when s lies more than kCurveTol past the sync length.
  return -1;
}

int syncEvalPoints(const CurveRec* first, const CurveRec* second, double s, Vec2d* p, Vec2d* q) {
  double ta = 0.0;
  double tb = 0.0;
  // A curve without SyncParams gives a null array, which syncEvalParams refuses.
  if (syncEvalParams(syncParamsOf(first), syncParamsOf(second), s, &ta, &tb) < 0) return -1;
  if (curveEvalAt(first, ta, p, nullptr) < 0) return -1;
  if (curveEvalAt(second, tb, q, nullptr) < 0) return -1;
  return 1;
}

int syncEvalPoints3d(const CurveRec* first, const CurveRec* second, double s, Vec3d* p, Vec3d* q) {
  if (first == nullptr || second == nullptr || first->z == nullptr || second->z == nullptr) {
    return -1;
  }
  double ta = 0.0;
  double tb = 0.0;
  if (syncEvalParams(syncParamsOf(first), syncParamsOf(second), s, &ta, &tb) < 0) return -1;
  if (curveEvalAt3d(first, ta, p) < 0) return -1;
  if (curveEvalAt3d(second, tb, q) < 0) return -1;
  return 1;
}

double syncMaxGap(const CurveRec* first, const CurveRec* second) {
  const CountedArray* a = syncParamsOf(first);
  const CountedArray* b = syncParamsOf(second);
  if (a == nullptr || b == nullptr) return 0.0;
  double gap = 0.0;
  // Example: a sync length of 5 is sampled at 0, 2, 4 and then 5 in place of 6.
  const bool all = syncForEachSample(syncLength(a, b), [&](double s) {
    Vec2d p{};
    Vec2d q{};
    if (syncEvalPoints(first, second, s, &p, &q) < 0) return false;
    gap = std::max(gap, std::hypot(q.x - p.x, q.y - p.y));
    return true;
  });
  // One failed sample turns the whole result into 0 rather than the gap found so far.
  return all ? gap : 0.0;
}

double curveSyncLength(const CurveRec* curve) {
  if (curve == nullptr || curve->ext == nullptr) return 0.0;
  const CurveRec* first = nullptr;
  const CurveRec* second = nullptr;
  // The ext pointer is read as a different struct for each kind; other kinds leave both curves
  // null and give 0.
  if (curve->kind == kCurveKindSync) {
    const auto* e = static_cast<const SyncCurveExt*>(curve->ext);
    first = e->first;
    second = e->second;
  } else if (curve->kind == kCurveKindFlow) {
    const auto* e = static_cast<const FlowCurveExt*>(curve->ext);
    first = e->first;
    second = e->second;
  }
  if (first == nullptr || second == nullptr) return 0.0;
  return syncLength(syncParamsOf(first), syncParamsOf(second));
}
