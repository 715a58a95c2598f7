/*
 * Keeps one Cyc3dRecord per cycle descriptor for the whole process and parses the coordinate texts
 * of the 3D cycles with C-locale number reading. It reserves temporary file names inside the run's
 * own directory by creating each file exclusively and noting it in the record for later removal.
 * cfgLineGet returns the last cfg line that matches a keyword.
 */
#include "cycles/common3d/common3d_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>

#include "base/files/run_dir.h"

namespace {

// The number at the start of text as the C runtime's atof reads it in the
// C locale: leading blanks skipped, the longest valid prefix, 0 when none.
double common3dRecordAtofC(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  // std::from_chars does not take a leading '+', so it is skipped here. Text that is not a number
  // leaves v at 0.
  const bool plus = *text == '+';
  if (plus) ++text;
  double v = 0;
  std::from_chars(text, text + std::strlen(text), v);
  return v;
}

}  // namespace

Cyc3dRecord* cyc3dRecordOf(const CycleDescriptor* ctx) {
  // Records live in a map keyed by descriptor address and are never erased, so a returned pointer
  // stays valid for the rest of the process.
  static std::map<const CycleDescriptor*, std::unique_ptr<Cyc3dRecord>> records;
  if (ctx == nullptr) return nullptr;
  std::unique_ptr<Cyc3dRecord>& rec = records[ctx];
  if (!rec) {
    rec = std::make_unique<Cyc3dRecord>();
    // The profile finishing cycle keeps its own log file.
    if (ctx->id != nullptr && std::strcmp(ctx->id, "qzProf") == 0)
      rec->logFileName = "qzprofhc.loc";
  }
  return rec.get();
}

// Only the two commas are checked. Each part is read from its own start, so "1,,3" gives 1, 0, 3
// and "a,2,3" gives 0, 2, 3.
int cycParseXyz(const char* text, Vec3d* out) {
  if (text == nullptr || out == nullptr) return -1;
  const char* c1 = std::strchr(text, ',');
  if (c1 == nullptr) return -1;
  const char* c2 = std::strchr(c1 + 1, ',');
  if (c2 == nullptr) return -1;
  out->x = common3dRecordAtofC(text);
  out->y = common3dRecordAtofC(c1 + 1);
  out->z = common3dRecordAtofC(c2 + 1);
  return 1;
}

// A comma is preferred over '/'. For example, "1/2,3" splits at the comma and gives 1 and 3.
int cycParseXy(double (*out)[2], const char* text) {
  if (text == nullptr || out == nullptr) return 0;
  const char* sep = std::strchr(text, ',');
  if (sep == nullptr) sep = std::strchr(text, '/');
  if (sep == nullptr) return 0;
  (*out)[0] = common3dRecordAtofC(text);
  (*out)[1] = common3dRecordAtofC(sep + 1);
  return 1;
}

std::string cycTempFileName(const std::string& directory, const char* extension) {
  std::string name = directory;
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  name += std::to_string(static_cast<int>(getpid()));
  name += '.';
  name += extension != nullptr ? extension : "";
  return name;
}

void cyc3dBeginRunDir(const Cyc3dRecord* rec) {
  runDirSetParent(rec != nullptr ? rec->tempDirectory.c_str() : nullptr);
}

std::string cyc3dTakeTempName(Cyc3dRecord* rec, const char* extension) {
  if (rec == nullptr) return std::string();
  const char* runDir = runDirPath();
  if (runDir == nullptr) return std::string();
  const std::string base = cycTempFileName(runDir, extension);
  // dot is the index of the '.' before the extension. With base "/r/123.cfg", dot is 10-3-1 = 6,
  // and the second try is "/r/123-2.cfg".
  const std::size_t dot = base.size() - std::strlen(extension != nullptr ? extension : "") - 1;
  constexpr int kMaxTries = 1000;
  for (int n = 1; n <= kMaxTries; ++n) {
    const std::string name =
        n == 1 ? base : base.substr(0, dot) + "-" + std::to_string(n) + base.substr(dot);
    // O_EXCL: the name is ours only when this run made the file.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name that already exists moves on to the next number. Any other open failure ends at
    // once, with errno set by open.
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::string();
    }
    close(fd);
    rec->ownedTempFiles.push_back(name);
    return name;
  }
  // Names 1 to 1000 were all taken.
  errno = EEXIST;
  return std::string();
}

// Scans the whole list without stopping, so the last exact (case-sensitive) match wins.
CfgLineValue cfgLineGet(const CfgLine* list, const char* keyword) {
  CfgLineValue out;
  if (keyword == nullptr) return out;
  for (const CfgLine* l = list; l != nullptr; l = l->next) {
    if (std::strcmp(l->keyword, keyword) == 0) {
      out.found = true;
      out.value = l->value;
      out.origin = l->origin;
    }
  }
  return out;
}
