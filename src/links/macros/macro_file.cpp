#include "links/macros/macro_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string_view>
#include <vector>

#include "base/files/input_files.h"
#include "base/memory.h"
#include "base/messages/messages.h"

namespace {

constexpr double kMacroFileTiny = 0.00001;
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

// Reads the next line piece of file into line: at most kMacroFileLineMax
// characters up to and with a line feed, cut at its line end and at "#",
// trailing spaces dropped.  *nul tells whether the piece before its line
// end holds a NUL byte: such a line is not text, and what follows the byte
// would be lost unseen.  False at the end of the file.
bool nextPiece(std::FILE* file, std::string* line, bool* nul) {
  std::string piece;
  int c = 0;
  while (piece.size() < static_cast<std::size_t>(kMacroFileLineMax) &&
         (c = std::getc(file)) != EOF) {
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (piece.empty()) return false;
  std::string_view text(piece);
  text = text.substr(0, text.find_first_of("\r\n"));
  *nul = text.find('\0') != std::string_view::npos;
  if (*nul) {
    // Shown as it stands, each NUL byte written as \0.
    line->clear();
    for (const char ch : text)
      line->append(ch == '\0' ? std::string_view("\\0") : std::string_view(&ch, 1));
    return true;
  }
  text = text.substr(0, text.find('#'));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  line->assign(text);
  return true;
}

// The commands of a macro file as read once: the frame of each macro only
// changes where they lead.
struct MacroProgram {
  std::vector<Parsed> commands;
  MacroFileFault fault;  // fault.line 0 and an empty text: the file is whole
  // What identifies the file read: a file written again is read again.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
};

// Reads the file at path into program: every command up to the first
// damaged line.  False with program->fault set when the file cannot be read
// or holds a damaged line, or more than kMacroFileCommandsMax commands.
bool readProgram(const char* path, MacroProgram* program) {
  errno = 0;
  std::FILE* file = fileProbeInput(path);
  if (file == nullptr) {
    program->fault.line = 0;
    program->fault.text = errno != 0 ? std::strerror(errno) : "not a regular file";
    return false;
  }
  struct stat st {};
  if (fstat(fileno(file), &st) == 0) {
    program->device = st.st_dev;
    program->inode = st.st_ino;
    program->size = st.st_size;
    program->modified = st.st_mtim;
  }
  std::string line;
  int number = 0;
  bool whole = true;
  bool nul = false;
  while (whole && nextPiece(file, &line, &nul)) {
    ++number;
    Parsed parsed;
    if (!nul && line.empty()) continue;
    if (!nul && parseLine(line, &parsed)) {
      if (program->commands.size() < static_cast<std::size_t>(kMacroFileCommandsMax)) {
        program->commands.push_back(parsed);
        continue;
      }
      line = "more than " + std::to_string(kMacroFileCommandsMax) + " commands";
    }
    program->fault.line = number;
    program->fault.text = line;
    whole = false;
  }
  if (whole && std::ferror(file)) {
    program->fault.line = 0;
    program->fault.text = std::strerror(EIO);
    whole = false;
  }
  std::fclose(file);
  if (!whole) program->commands.clear();
  return whole;
}

// The files read in this run, by path.  A file is read once per run (a
// job's macros all come from one or two files, and a run builds two for
// every path); its entry is read again when the file has changed.
std::mutex gProgramsLock;
std::map<std::string, std::shared_ptr<const MacroProgram>> gPrograms;

bool sameFile(const MacroProgram& p, const struct stat& st) {
  return p.device == st.st_dev && p.inode == st.st_ino && p.size == st.st_size &&
         p.modified.tv_sec == st.st_mtim.tv_sec && p.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// The program of the file at path, read now or earlier in the run; null
// with *fault set when it cannot be used.  Shared: a file that changes, or
// a reset, drops the entry while another thread may still build from it.
std::shared_ptr<const MacroProgram> loadProgram(const char* path, MacroFileFault* fault) {
  const std::lock_guard<std::mutex> hold(gProgramsLock);
  auto it = gPrograms.find(path);
  struct stat st {};
  if (it != gPrograms.end() && (stat(path, &st) != 0 || !sameFile(*it->second, st))) {
    gPrograms.erase(it);
    it = gPrograms.end();
  }
  if (it == gPrograms.end()) {
    auto program = std::make_shared<MacroProgram>();
    readProgram(path, program.get());
    // A file that cannot be opened is not kept: it may appear later.
    if (program->fault.line == 0 && !program->fault.text.empty()) {
      *fault = program->fault;
      return nullptr;
    }
    it = gPrograms.emplace(path, std::move(program)).first;
  }
  const std::shared_ptr<const MacroProgram>& program = it->second;
  if (program->fault.line != 0 || !program->fault.text.empty()) {
    *fault = program->fault;
    return nullptr;
  }
  return program;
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
    if (!(stepAngle > kMacroFileTiny)) return false;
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
  return loadProgram(path, fault) != nullptr;
}

bool macroFileSize(const char* path, double stepAngle, MacroFileSize* size) {
  MacroFileFault fault;
  const std::shared_ptr<const MacroProgram> program = loadProgram(path, &fault);
  if (program == nullptr) return false;
  size->points = 1;
  size->length = 0;
  size->arcFault = false;
  for (const Parsed& p : program->commands) {
    if (p.command == Command::kLine) {
      size->points += 1;
      size->length += std::fabs(p.value[0]);
    } else if (p.command == Command::kArc) {
      const double angle = std::fabs(p.value[1]) * std::numbers::pi / 180.0;
      const double steps = stepAngle > kMacroFileTiny ? std::floor(angle / stepAngle) + 1 : 0;
      if (!(steps >= 1 && steps <= kMacroFileArcChordsMax)) size->arcFault = true;
      // Each chord is no longer than its arc piece plus its rise.
      size->points += std::max(steps, 1.0);
      size->length += std::fabs(p.value[0]) * angle + std::fabs(p.value[2]);
    }
  }
  return true;
}

void macroFileCacheReset() {
  const std::lock_guard<std::mutex> hold(gProgramsLock);
  gPrograms.clear();
}

MacroRec* macroReadFile(int type, const Vec3d& pathEnd, const Vec3d& neighbour,
                        const MacroParams* params, const char* path) {
  if (params == nullptr || path == nullptr) return nullptr;
  const Vec3d d{pathEnd.x - neighbour.x, pathEnd.y - neighbour.y, pathEnd.z - neighbour.z};
  const double ld = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (ld < kMacroFileTiny) return nullptr;
  const Vec3d forward{d.x / ld, d.y / ld, d.z / ld};
  const Vec3d sideRaw{-forward.y, forward.x, 0};  // (0, 0, 1) x forward
  const double ls = std::hypot(sideRaw.x, sideRaw.y);
  if (ls < kMacroFileTiny) return nullptr;
  const Vec3d side{sideRaw.x / ls, sideRaw.y / ls, 0};
  Vec3d up{forward.y * side.z - forward.z * side.y, forward.z * side.x - forward.x * side.z,
           forward.x * side.y - forward.y * side.x};
  const double lu = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
  up = {up.x / lu, up.y / lu, up.z / lu};

  MacroFileFault fault;
  const std::shared_ptr<const MacroProgram> program = loadProgram(path, &fault);
  if (program == nullptr && fault.line == 0) return nullptr;
  // Room for the points the commands make, so that a long file does not
  // regrow the array at every block.
  MacroFileSize size;
  int capacity = kPointBlock;
  if (macroFileSize(path, params->stepAngle, &size) && size.points <= kMacroFilePointsMax) {
    capacity = std::max(capacity, static_cast<int>(size.points));
  }
  auto* m = static_cast<MacroRec*>(memAllocZeroed(sizeof(MacroRec)));
  if (m == nullptr) return nullptr;
  m->points =
      static_cast<Vec3d*>(memAllocZeroed(sizeof(Vec3d) * static_cast<std::size_t>(capacity)));
  if (m->points == nullptr) {
    memFree(m);
    return nullptr;
  }
  m->type = type;
  m->kind = 100;
  m->capacity = capacity;
  m->count = 1;
  m->points[0] = pathEnd;
  m->shiftDir = {0, 0, 1};
  // The frame looks forward from the path end: that is the direction the
  // other macro kinds give their end as well.
  m->endDir = forward;
  Turtle turtle{m, forward, side, up};
  bool failed = program == nullptr;
  for (std::size_t k = 0; !failed && k < program->commands.size(); ++k) {
    failed = !turtle.run(program->commands[k], params->stepAngle);
  }
  if (failed) {
    msgNumbered(9, kMacroFileMsgSyntax, "* Error: Syntax error in Macro %s", path);
    freeMacro(turtle.m);
    return nullptr;
  }
  return turtle.m;
}
