#include "links/macros/macro_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string_view>

#include "base/files/input_files.h"
#include "base/memory.h"
#include "base/messages/messages.h"

namespace {

constexpr double kTiny = 0.00001;
// Point slots of a new macro, and the growth of a full one.
constexpr int kPointBlock = 100;

void freeMacro(MacroRec* m) {
  memFree(m->points);
  memFree(m);
}

enum class Command { kNone, kLine, kArc, kRotX, kRotY, kRotZ, kNoMove };

struct Parsed {
  Command command = Command::kNone;
  double value[3] = {0, 0, 0};
};

// One number read from the start of text: leading spaces, an optional sign,
// digits with an optional decimal point, an optional exponent (e or E, an
// optional sign, digits); reading stops at the first character that does
// not fit.  Nothing left after the spaces reads as 0.  False when the text
// holds no digit where the number begins ("inf", "nan", a word), when the
// number is written in hexadecimal ("0x1A") or is not finite.
bool readNumber(std::string_view text, double* out) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  *out = 0;
  if (i == text.size()) return true;
  const std::size_t start = i;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  const std::size_t end = i;
  if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent without digits is not part of the number.
    if (digits() == 0) i = end;
  }
  // The grammar above is what from_chars reads for a general number, but
  // for the leading "+" it does not take.
  std::size_t first = start;
  if (text[first] == '+') ++first;
  double v = 0;
  const auto [stop, ec] = std::from_chars(text.data() + first, text.data() + i, v);
  if (ec != std::errc() || stop != text.data() + i) return false;
  *out = v;
  return std::isfinite(v);
}

// Parses a line piece (already cut and trimmed, not empty).
bool parseLine(std::string_view line, Parsed* out) {
  const std::size_t open = line.find('(');
  if (open == std::string_view::npos) return false;
  std::string name;
  for (const char c : line.substr(0, open)) {
    if (c != ' ') name += c;
  }
  static constexpr struct {
    const char* name;
    Command command;
  } kCommands[] = {{"LINE", Command::kLine}, {"ARC", Command::kArc},   {"ROTX", Command::kRotX},
                   {"ROTY", Command::kRotY}, {"ROTZ", Command::kRotZ}, {"CC", Command::kNoMove},
                   {"PP", Command::kNoMove}};
  out->command = Command::kNone;
  for (const auto& c : kCommands) {
    if (name == c.name) out->command = c.command;
  }
  if (out->command == Command::kNone) return false;
  std::string_view args = line.substr(open + 1);
  const std::size_t close = args.rfind(')');
  if (close != std::string_view::npos) args = args.substr(0, close);
  for (double& v : out->value) {
    v = 0;
    if (args.empty()) continue;
    const std::size_t comma = args.find(',');
    if (!readNumber(args.substr(0, comma), &v)) return false;
    args = comma == std::string_view::npos ? std::string_view() : args.substr(comma + 1);
  }
  return true;
}

// Reads the next line piece of file into line: cut at its line end and at
// "#", trailing spaces dropped.  False at the end of the file.
bool nextPiece(std::FILE* file, std::string* line) {
  char buffer[kMacroFileLineMax + 1];
  if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
  std::string_view text(buffer);
  text = text.substr(0, text.find_first_of("\r\n"));
  text = text.substr(0, text.find('#'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  line->assign(text);
  return true;
}

// The turtle: the macro's points and the local frame.
struct Turtle {
  MacroRec* m;
  Vec3d forward, side, up;

  bool push(const Vec3d& p) {
    if (m->count >= m->capacity) {
      const int capacity = m->capacity + kPointBlock;
      auto* grown = static_cast<Vec3d*>(
          memResize(m->points, sizeof(Vec3d) * static_cast<std::size_t>(capacity)));
      if (grown == nullptr) return false;
      m->points = grown;
      m->capacity = capacity;
    }
    m->points[m->count++] = p;
    return true;
  }
  Vec3d last() const { return m->points[m->count - 1]; }

  // Turns the pair (a, b) of frame vectors by t: a' = cos t a + sin t b,
  // b' = cos t b - sin t a.
  static void turn(Vec3d* a, Vec3d* b, double t) {
    const double c = std::cos(t), s = std::sin(t);
    const Vec3d na{c * a->x + s * b->x, c * a->y + s * b->y, c * a->z + s * b->z};
    const Vec3d nb{c * b->x - s * a->x, c * b->y - s * a->y, c * b->z - s * a->z};
    *a = na;
    *b = nb;
  }

  // Runs one command.  False when memory runs out or an arc needs too many
  // chords.
  bool run(const Parsed& p, double stepAngle) {
    const double rad = std::numbers::pi / 180.0;
    switch (p.command) {
      case Command::kLine: {
        const Vec3d q = last();
        const double l = p.value[0];
        return push({q.x + l * forward.x, q.y + l * forward.y, q.z + l * forward.z});
      }
      case Command::kArc:
        return arc(p.value[0], p.value[1] * rad, p.value[2], stepAngle);
      case Command::kRotX:
        turn(&side, &up, p.value[0] * rad);
        return true;
      case Command::kRotY:
        turn(&up, &forward, p.value[0] * rad);
        return true;
      case Command::kRotZ:
        turn(&forward, &side, p.value[0] * rad);
        return true;
      default:
        return true;
    }
  }

  bool arc(double r, double angle, double dz, double stepAngle) {
    if (!(stepAngle > kTiny)) return false;
    const double steps = std::floor(std::fabs(angle) / stepAngle) + 1;
    if (steps > kMacroFileArcChordsMax) return false;
    const int n = static_cast<int>(steps);
    const double t = angle / n;
    double a = 2 * r * std::sin(std::fabs(angle) / (2 * n));
    double b = 0;
    bool ok = true;
    for (int k = 0; k < n; ++k) {
      const double c = std::cos(t), s = std::sin(t);
      const double na = a * c - b * s;
      b = a * s + b * c;
      a = na;
      const Vec3d q = last();
      ok = push({q.x + a * forward.x + b * side.x, q.y + a * forward.y + b * side.y,
                 q.z + a * forward.z + b * side.z + dz / n}) &&
           ok;
    }
    turn(&forward, &side, angle);
    return ok;
  }
};

}  // namespace

bool macroFileCheck(const char* path, MacroFileFault* fault) {
  errno = 0;
  std::FILE* file = fileProbeInput(path);
  if (file == nullptr) {
    fault->line = 0;
    fault->text = errno != 0 ? std::strerror(errno) : "not a regular file";
    return false;
  }
  std::string line;
  int number = 0;
  bool whole = true;
  while (whole && nextPiece(file, &line)) {
    ++number;
    Parsed parsed;
    if (line.empty() || parseLine(line, &parsed)) continue;
    fault->line = number;
    fault->text = line;
    whole = false;
  }
  if (whole && std::ferror(file)) {
    fault->line = 0;
    fault->text = std::strerror(EIO);
    whole = false;
  }
  std::fclose(file);
  return whole;
}

MacroRec* macroReadFile(int type, const Vec3d& pathEnd, const Vec3d& neighbour,
                        const MacroParams* params, const char* path) {
  if (params == nullptr || path == nullptr) return nullptr;
  const Vec3d d{pathEnd.x - neighbour.x, pathEnd.y - neighbour.y, pathEnd.z - neighbour.z};
  const double ld = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (ld < kTiny) return nullptr;
  const Vec3d forward{d.x / ld, d.y / ld, d.z / ld};
  const Vec3d sideRaw{-forward.y, forward.x, 0};  // (0, 0, 1) x forward
  const double ls = std::hypot(sideRaw.x, sideRaw.y);
  if (ls < kTiny) return nullptr;
  const Vec3d side{sideRaw.x / ls, sideRaw.y / ls, 0};
  Vec3d up{forward.y * side.z - forward.z * side.y, forward.z * side.x - forward.x * side.z,
           forward.x * side.y - forward.y * side.x};
  const double lu = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
  up = {up.x / lu, up.y / lu, up.z / lu};

  auto* m = static_cast<MacroRec*>(memAllocZeroed(sizeof(MacroRec)));
  if (m == nullptr) return nullptr;
  m->points = static_cast<Vec3d*>(memAllocZeroed(sizeof(Vec3d) * kPointBlock));
  if (m->points == nullptr) {
    memFree(m);
    return nullptr;
  }
  m->type = type;
  m->kind = 100;
  m->capacity = kPointBlock;
  m->count = 1;
  m->points[0] = pathEnd;
  m->shiftDir = {0, 0, 1};
  // The frame looks forward from the path end: that is the direction the
  // other macro kinds give their end as well.
  m->endDir = forward;
  std::FILE* file = fileOpenInput(path, "r");
  if (file == nullptr) {
    freeMacro(m);
    return nullptr;
  }
  Turtle turtle{m, forward, side, up};
  std::string line;
  bool failed = false;
  while (!failed && nextPiece(file, &line)) {
    if (line.empty()) continue;
    Parsed parsed;
    failed = !parseLine(line, &parsed) || !turtle.run(parsed, params->stepAngle);
  }
  std::fclose(file);
  if (failed) {
    msgNumbered(9, kMacroFileMsgSyntax, "* Error: Syntax error in Macro %s", path);
    freeMacro(turtle.m);
    return nullptr;
  }
  return turtle.m;
}
