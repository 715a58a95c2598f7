// POF status writer (channel 0): cycle levels, per-level POF streams, the
// cycle header written at the begin record (with its time stamp and run
// UUID, and their test pins) and the closing lines written at the abort or
// end record.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "base/version_text.h"
#include "output/output_channels.h"
#include "output/output_emitters.h"
#include "output/output_record.h"
#include "output/pof/pof_internal.h"
#include "output/pof/pof_writer.h"

namespace {

// Room for the outer level and one nested level.
constexpr int kPofLevelSlots = 2;

// Channel-0 record that lists the cycle's output channels.
constexpr int kPofLayersCode = 110;

constexpr long kMsPerSecond = 1000;
constexpr long kSecondsPerMinute = 60;
constexpr long kMinutesPerHour = 60;

// One open cycle level: who opened it, the file it writes to and the stream
// to return to when it ends.
struct PofFrame {
  const CycleDescriptor* owner;
  std::FILE* file;         // opened for this level; closed at the owner's end record
  std::FILE* savedStream;  // the stream before the begin record
  bool streamChanged;      // the begin record chose a stream (pofFilename was set)
  bool levelClosed;        // the closing lines were written and the level lowered
  bool fileFailed;         // pofFilename could not be opened for writing
  timespec start;          // run clock
  bool writeFailed;        // a write, flush or close of file failed (reported)
  std::string name;        // pofFilename as opened
};

PofLevelState pofFreshLevel() { return PofLevelState{0, 0, 0, kPofTarget3D, kPofFpNotYet, 0}; }

struct PofStatusState {
  int level = -1;
  PofLevelState levels[kPofLevelSlots] = {pofFreshLevel(), pofFreshLevel()};
  std::vector<PofFrame> frames;
  PofToolDefinitionWriter toolWrite = nullptr;
  PofToolRecordRelease toolRelease = nullptr;
  bool elapsedFixed = false;
  long elapsedMs = 0;
};

PofStatusState& pofState() {
  static PofStatusState state;
  return state;
}

timespec pofNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

void pofSendStatusValue(CycleDescriptor* ctx, const char* name, const std::string& value) {
  OutputRecord r;
  outRecClear(&r, kRecStatusValue);
  outRecSetText(&r, kRecName, name);
  outRecSetText(&r, kRecValue, value.c_str());
  outSendRecord(ctx, kChanStatus, &r);
}

// Ends the innermost frame: closes the file it opened and gives the stream
// back to the enclosing level.  Lowers the level when its closing lines were
// never written (a nested run that stopped without its end record).  Only
// the innermost frame may end, because the frames inside a level write to
// that level's file or took their saved stream from it.  Returns the errno
// value of a failed flush or close of the frame's file, else 0.
int pofFinishInnermostFrame() {
  PofStatusState& s = pofState();
  if (s.frames.empty()) return 0;
  const PofFrame f = s.frames.back();
  s.frames.pop_back();
  if (!f.levelClosed && s.level >= 0) --s.level;
  int err = 0;
  if (f.file != nullptr) {
    err = pofTakeWriteError(f.file);
    errno = 0;
    if (std::fflush(f.file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    if (err == 0 && std::ferror(f.file)) err = EIO;
    errno = 0;
    if (std::fclose(f.file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  }
  if (f.streamChanged) pofSetStream(f.savedStream);
  return err;
}

// Fails the run (status 1, unless the cycle set another failure) because
// the POF file name lost lines: message kMsgOutputNotWritten with the file
// and the system's reason err, sent on the level's own cycle.
void pofReportLost(CycleDescriptor* ctx, const std::string& name, int err) {
  int32_t done = 0;
  ctx->statusOut.compare_exchange_strong(done, 1);
  char value[kMsgMaxText];
  msgOutputNotWrittenText(value, sizeof value, name.c_str(), err);
  std::string text = std::to_string(kMsgOutputNotWritten) + "," + value;
  if (text.size() > static_cast<std::size_t>(kMsgMaxText)) text.resize(kMsgMaxText - 1);
  outSendError(ctx, text.c_str());
}

// Flushes the level's own file and reports the first write or flush that
// failed on it (pofReportLost), once per level.
void pofCheckWritten(CycleDescriptor* ctx, PofFrame& f) {
  if (f.file == nullptr || f.fileFailed || f.writeFailed) return;
  int err = pofTakeWriteError(f.file);
  errno = 0;
  if (std::fflush(f.file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  if (err == 0 && std::ferror(f.file)) err = EIO;
  if (err == 0) return;
  f.writeFailed = true;
  const std::string name = f.name;  // the report writes lines, which may move frames
  pofReportLost(ctx, name, err);
}

// Ends frame i and every frame inside it.
void pofFinishFramesFrom(std::size_t i) {
  PofStatusState& s = pofState();
  while (s.frames.size() > i) pofFinishInnermostFrame();
}

// Index of the innermost frame opened by ctx, or -1.
int pofFindFrame(const CycleDescriptor* ctx) {
  const PofStatusState& s = pofState();
  for (int i = static_cast<int>(s.frames.size()) - 1; i >= 0; --i) {
    if (s.frames[static_cast<std::size_t>(i)].owner == ctx) return i;
  }
  return -1;
}

void pofReleaseToolRecord(CycleDescriptor* ctx) {
  ToolRecord* rec = ctx->toolRecord;
  ctx->toolRecord = nullptr;  // before the release, so it can never run twice
  if (rec != nullptr && pofState().toolRelease != nullptr) pofState().toolRelease(rec);
}

int pofReadWriteAlias(const CycleDescriptor* ctx) {
  if (ctx->cfgMode == 1) {
    const char* v = pofCfgValue(ctx, "*WRITE_ALIAS");
    return v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0;
  }
  return pofParam(ctx, "writeAlias") == "true" ? 1 : 0;
}

// Opens the POF file name for appending (created when missing), or null when
// it cannot be opened or is not a regular file: a device or a pipe would
// take the lines where no file keeps them (/dev/full loses each one), and
// opening a pipe without a reader would wait for one.
//
// The file is locked for writing (an advisory POSIX record lock, held until
// it is closed) so that two runs never mix their lines in it; *locked
// tells that another process holds the lock (null is returned then).  A
// POSIX lock, not flock: a nested level of the same process that appends
// to the same file must not find it locked by its own run.
std::FILE* pofOpenForAppend(const std::string& name, bool* locked) {
  *locked = false;
  const int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however it grows
  if (fcntl(fd, F_SETLK, &whole) != 0) {
    *locked = errno == EACCES || errno == EAGAIN;
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "a");
  if (file == nullptr) close(fd);
  return file;
}

// Cycle begin record, before its line.
void pofBeginLevel(CycleDescriptor* ctx) {
  PofStatusState& s = pofState();
  // An innermost level of this context that was closed but never saw its
  // end record belongs to an earlier run: finish it now.
  while (!s.frames.empty() && s.frames.back().owner == ctx && s.frames.back().levelClosed) {
    pofFinishInnermostFrame();
  }
  ++s.level;
  *pofCurrentLevel() = pofFreshLevel();

  PofFrame f{ctx, nullptr, pofStream(), false, false, false, pofNow(), false, std::string()};
  bool locked = false;  // another run writes to the file
  std::string name = pofParam(ctx, "pofFilename");
  if (!name.empty()) {
    std::replace(name.begin(), name.end(), '\\', '/');
    f.name = name;
    f.streamChanged = true;
    // Lines buffered for the enclosing level go out first, so that two
    // levels appending to one file keep their order.
    std::fflush(f.savedStream);
    f.file = pofOpenForAppend(name, &locked);
    if (f.file == nullptr) {
      // The run fails rather than write its paths where nobody looks for
      // them: the level's lines go to an unnamed scratch file that vanishes
      // when it is closed.
      f.fileFailed = true;
      f.file = std::tmpfile();
    }
    if (pofSetStream(f.file) == 0 && f.file != nullptr) {
      // Not a regular file: the stream fell back to standard output.
      std::fclose(f.file);
      f.file = nullptr;
    }
  }
  s.frames.push_back(f);
  // Told once the scratch file is the stream, so that nothing reaches
  // standard output.  Sent on this cycle itself: the begin record may come
  // before the cycle became the output cycle of the numbered messages.
  if (f.fileFailed) {
    // "* Fehler: POF-Datei %s kann nicht geschrieben werden", or
    // "* Error: POF file %s is written by another run"
    std::string text = std::to_string(locked ? kPofMsgLocked : kPofMsgNotWritable) + "," + name;
    if (text.size() > static_cast<std::size_t>(kMsgMaxText)) text.resize(kMsgMaxText - 1);
    outSendError(ctx, text.c_str());
  }

  outSendArg(ctx, "tech", "milling");
  outSendArg(ctx, "tr", "tech");
  if (ctx->toolOutput == 1) {
    pofWriteLiteralBlock(ctx, "BTC");
    if (s.toolWrite != nullptr) s.toolWrite(pofStream(), ctx);
    pofWriteLiteralBlock(ctx, "ATC");
  }
  pofCurrentLevel()->writeAlias = pofReadWriteAlias(ctx);
}

// Cycle begin record, after its line.
void pofWriteCycleHeader(CycleDescriptor* ctx) {
  pofSendStatusValue(ctx, "release",
                     std::to_string(static_cast<long>(ctx->cycleNumber)) + "-" + cycVersionText());
  pofSendStatusValue(ctx, "technology", "milling");
  char uuid[kPofUuidSize];
  pofSendStatusValue(ctx, "ucid", pofRunUuid(uuid, sizeof(uuid)));
  if (const char* v = pofCfgValue(ctx, "*JOBNAME")) {
    pofSendStatusValue(ctx, "jobname", v);
  } else if (pofHasParam(ctx, "jobName")) {
    pofSendStatusValue(ctx, "jobname", pofParam(ctx, "jobName"));
  }
  if (const char* v = pofCfgValue(ctx, "*CYCLETYPE")) {
    pofSendStatusValue(ctx, "cycleCode", v);
  } else if (pofHasParam(ctx, "cycleType")) {
    pofSendStatusValue(ctx, "cycleCode", pofParam(ctx, "cycleType"));
  }
  char stamp[kPofTimeStampSize];
  pofPutLine(std::string("0: time(") + pofTimeStamp(stamp, sizeof(stamp)) + ")");
  int i = pofFindFrame(ctx);
  if (i >= 0) pofState().frames[static_cast<std::size_t>(i)].start = pofNow();

  if (pofHasParam(ctx, "frameComment")) {
    pofSendStatusValue(ctx, "frameComment", pofParam(ctx, "frameComment"));
  }
  std::string id = pofParam(ctx, "zeroPointID");
  pofSendStatusValue(ctx, "frameCs_id", id.empty() ? "0" : id);
  static const char kAxes[] = "xyzo";
  for (int col = 0; col < 4; ++col) {
    std::string name = std::string("frameCs_") + kAxes[col];
    std::string value = pofFixed8(ctx->frameCs.m[0][col]) + "," +
                        pofFixed8(ctx->frameCs.m[1][col]) + "," + pofFixed8(ctx->frameCs.m[2][col]);
    pofSendStatusValue(ctx, name.c_str(), value);
  }
  outSendArg(ctx, "tr", "frameCs");
  outSendArg(ctx, "workplane", "XY");
  outSendArg(ctx, "tr", "workplane");
  pofWriteUserParams(ctx);
}

std::string pofElapsedText(const timespec& start) {
  const PofStatusState& s = pofState();
  long ms = s.elapsedMs;
  if (!s.elapsedFixed) {
    timespec now = pofNow();
    ms = static_cast<long>(now.tv_sec - start.tv_sec) * kMsPerSecond +
         (now.tv_nsec - start.tv_nsec) / 1000000;
  }
  if (ms < 0) ms = 0;
  const long secTotal = ms / kMsPerSecond;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "0: elapsed(%ld:%02ld:%02ld,%03ld)",
                secTotal / (kSecondsPerMinute * kMinutesPerHour),
                (secTotal / kSecondsPerMinute) % kMinutesPerHour, secTotal % kSecondsPerMinute,
                ms % kMsPerSecond);
  return buf;
}

// Abort or end record, before its line: the closing lines of the context's
// level, once.  Later closing records of the same run only write their own
// line (into the same file).
void pofCloseLevel(CycleDescriptor* ctx) {
  PofStatusState& s = pofState();
  int i = pofFindFrame(ctx);
  if (i < 0) return;
  // Levels opened inside this one that never ended are finished first.
  pofFinishFramesFrom(static_cast<std::size_t>(i) + 1);
  PofFrame& f = s.frames[static_cast<std::size_t>(i)];
  if (f.levelClosed) return;
  f.levelClosed = true;
  const timespec start = f.start;
  // Lines lost so far fail the run before its status is written.
  pofCheckWritten(ctx, f);
  if (f.fileFailed) {
    int32_t done = 0;
    ctx->statusOut.compare_exchange_strong(done, 1);
  }

  char stamp[kPofTimeStampSize];
  pofPutLine(std::string("0: time(") + pofTimeStamp(stamp, sizeof(stamp)) + ")");
  pofPutLine(pofElapsedText(start));
  pofPutLine("0: sigstat(" + std::to_string(ctx->signalIn.load()) + "," +
             std::to_string(ctx->statusOut.load()) + ")");
  pofWriteLiteralBlock(ctx, "EOC");
  pofReleaseToolRecord(ctx);
  if (s.level >= 0) --s.level;
}

// End record, after its line: the level's file is closed and the enclosing
// level's stream restored.  Closing lines that did not reach the file, or a
// close that fails, fail the run as a lost write does.
void pofEndFrame(CycleDescriptor* ctx) {
  int i = pofFindFrame(ctx);
  if (i < 0) return;
  PofStatusState& s = pofState();
  pofFinishFramesFrom(static_cast<std::size_t>(i) + 1);
  pofCheckWritten(ctx, s.frames[static_cast<std::size_t>(i)]);
  // A close that fails after a good flush (a network file system) is told
  // on the enclosing level's stream: the file is gone by then.
  const PofFrame& f = s.frames[static_cast<std::size_t>(i)];
  const bool reported = f.fileFailed || f.writeFailed;
  const std::string name = f.name;
  const int err = pofFinishInnermostFrame();
  if (err != 0 && !reported) pofReportLost(ctx, name, err);
}

struct PofPinState {
  bool timePinned = false;
  std::string timeStamp;
  bool uuidPinned = false;
  std::string uuid;
};

PofPinState& pofPins() {
  static PofPinState pins;
  return pins;
}

const char* const kPofWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kPofMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

PofLevelState* pofCurrentLevel() {
  PofStatusState& s = pofState();
  // Never index -1, never beyond the room of two levels.
  const int i = std::clamp(s.level, 0, kPofLevelSlots - 1);
  return &s.levels[i];
}

void pofPinElapsed(bool fixed, long elapsedMs) {
  pofState().elapsedFixed = fixed;
  pofState().elapsedMs = elapsedMs;
}

int pofWriteStatus(CycleDescriptor* ctx, OutputRecord* record) {
  if (ctx == nullptr || record == nullptr) return 1;
  const int code = record->code;
  // Copies: the header below sends further records before this one is done.
  const std::string n(pofRecText(record, kRecName));
  const std::string v(pofRecText(record, kRecValue));

  if (code == kRecCycleBegin) pofBeginLevel(ctx);
  if (code == kRecAbort || code == kRecCycleEnd) pofCloseLevel(ctx);
  if (code == kPofLayersCode && pofScanLayers(v.c_str()) == 1) pofCurrentLevel()->layerFlag = 1;

  pofPutLine("0: " + n + "(" + v + ")");

  if (code == kRecCycleBegin) pofWriteCycleHeader(ctx);
  if (code == kRecCycleEnd) {
    std::fflush(pofStream());
    pofEndFrame(ctx);
  }
  return code == kRecAbort ? 0 : 1;
}

void pofSetToolDefinitionOutput(PofToolDefinitionWriter write, PofToolRecordRelease release) {
  pofState().toolWrite = write;
  pofState().toolRelease = release;
}

int pofCycleLevel() { return pofState().level; }

bool pofLevelFileFailed() {
  const PofStatusState& s = pofState();
  return !s.frames.empty() && s.frames.back().fileFailed;
}

void pofResetLevels() {
  PofStatusState& s = pofState();
  pofFinishFramesFrom(0);
  s.level = -1;
  for (PofLevelState& l : s.levels) l = pofFreshLevel();
  pofSetStream(stdout);
}

char* pofTimeStamp(char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return buf;
  const PofPinState& pins = pofPins();
  if (pins.timePinned) {
    std::snprintf(buf, size, "%s", pins.timeStamp.c_str());
    return buf;
  }
  std::time_t now = std::time(nullptr);
  std::tm t{};
  if (localtime_r(&now, &t) == nullptr) {
    std::snprintf(buf, size, "00/00/00 00:00:00 ??? ???");
    return buf;
  }
  const char* wday = (t.tm_wday >= 0 && t.tm_wday < 7) ? kPofWeekdays[t.tm_wday] : "???";
  const char* mon = (t.tm_mon >= 0 && t.tm_mon < 12) ? kPofMonths[t.tm_mon] : "???";
  std::snprintf(buf, size, "%02d/%02d/%02d %02d:%02d:%02d %s %s", t.tm_mon + 1, t.tm_mday,
                t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec, wday, mon);
  return buf;
}

char* pofRunUuid(char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return buf;
  const PofPinState& pins = pofPins();
  if (pins.uuidPinned) {
    std::snprintf(buf, size, "%s", pins.uuid.c_str());
    return buf;
  }
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof(b)) {
    ssize_t r = getrandom(b + got, sizeof(b) - got, 0);
    if (r <= 0) break;  // no entropy source: no id rather than a weak one
    got += static_cast<std::size_t>(r);
  }
  if (got < sizeof(b)) {
    std::snprintf(buf, size, "null");
    return buf;
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::snprintf(buf, size, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                b[13], b[14], b[15]);
  return buf;
}

void pofSetTestPins(const PofTestPins* pins) {
  PofPinState& s = pofPins();
  s = PofPinState();
  if (pins == nullptr) return;
  if (pins->timeStamp != nullptr) {
    s.timePinned = true;
    s.timeStamp = pins->timeStamp;
  }
  if (pins->uuid != nullptr) {
    s.uuidPinned = true;
    s.uuid = pins->uuid;
  }
  pofPinElapsed(pins->fixedElapsed, pins->elapsedMs);
}
