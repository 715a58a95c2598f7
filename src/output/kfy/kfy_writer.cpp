#include "output/kfy/kfy_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/output_files.h"
#include "base/files/text_helpers.h"
#include "base/memory.h"
#include "base/messages/messages.h"
#include "base/number_format.h"
#include "formats/kfy/kfy_file.h"
#include "formats/settings/param_list.h"
#include "output/output_emitters.h"
#include "output/output_record.h"

namespace {

// Permissions of a kFY file (the scratch file is made 0600 and widened to
// this).
constexpr mode_t kKfyFileMode = 0644;

struct KfyWriterState {
  std::FILE* file = nullptr;
  std::string name;     // the output file's name
  std::string scratch;  // the new file written under a name of its own
  int writeError = 0;   // errno value of the first failed write to file
  bool lost = false;    // the run lost an output file (reported)
  std::vector<std::string> bypass;
  bool aborted = false;  // the run's bypass file was written
  // The lines the run's bypass file holds: a later abort replaces it with
  // them and its own.
  std::vector<std::string> bypassWritten;
};

KfyWriterState gKfy;

std::string num(double v) {
  char buf[kNumTextSize];
  return numFormat(buf, v);
}

std::string text(const OutputRecord* r, std::size_t offset) {
  const char* t = outRecText(r, offset);
  return std::string(t, strnlen(t, kRecTextField));
}

// errno after a failed call, EIO when the system gave none.
int lastError() { return errno != 0 ? errno : EIO; }

void put(const std::string& line) {
  if (gKfy.file == nullptr) return;
  errno = 0;
  if ((std::fputs(line.c_str(), gKfy.file) == EOF || std::fputc('\n', gKfy.file) == EOF) &&
      gKfy.writeError == 0) {
    gKfy.writeError = lastError();
  }
}

// Fails the run (status 1, unless it failed otherwise already) because file
// lost what was written to it: message kMsgOutputNotWritten with the
// system's reason err.
void reportLost(CycleDescriptor* ctx, const std::string& file, int err) {
  if (ctx == nullptr) return;
  // The status is set again at the run's closing record: one set at its
  // begin record would be overwritten when the run starts.
  gKfy.lost = true;
  int32_t done = 0;
  ctx->statusOut.compare_exchange_strong(done, 1);
  char value[kMsgMaxText];
  msgOutputNotWrittenText(value, sizeof value, file.c_str(), err);
  std::string message = std::to_string(kMsgOutputNotWritten) + "," + value;
  if (message.size() > static_cast<std::size_t>(kMsgMaxText)) message.resize(kMsgMaxText - 1);
  outSendError(ctx, message.c_str());
}

// Replaces the bypass file with the bypass lines (removes it when there are
// none).  Returns the errno value of a failed open, write, close or rename
// (the old file then stays), else 0.
int replaceBypass() {
  gKfy.bypassWritten.insert(gKfy.bypassWritten.end(), gKfy.bypass.begin(), gKfy.bypass.end());
  if (gKfy.bypassWritten.empty()) {
    std::remove(kPofBypassFile);
    return 0;
  }
  FileReplacement out;
  if (const int err = out.open(kPofBypassFile); err != 0) return err;
  for (const std::string& line : gKfy.bypassWritten) {
    errno = 0;
    if (std::fputs(line.c_str(), out.stream()) == EOF || std::fputc('\n', out.stream()) == EOF) {
      return lastError();
    }
  }
  return out.commit();
}

// Closes the kFY file; a write, flush or close that failed on it is
// reported on ctx (null: not reported, for a run that never ended).
//
// The file was written under a scratch name; a whole file replaces the
// output name at once (rename), a lost one is removed and leaves what was
// there before.
void closeFile(CycleDescriptor* ctx) {
  if (gKfy.file == nullptr) return;
  int err = gKfy.writeError;
  errno = 0;
  if (std::fclose(gKfy.file) != 0 && err == 0) err = lastError();
  gKfy.file = nullptr;
  gKfy.writeError = 0;
  errno = 0;
  if (err == 0 && std::rename(gKfy.scratch.c_str(), gKfy.name.c_str()) != 0) err = lastError();
  if (err != 0) {
    unlink(gKfy.scratch.c_str());
    reportLost(ctx, gKfy.name, err);
  }
}

std::string param(const CycleDescriptor* ctx, const char* name) {
  char* v = paramListGet(ctx->params, name, nullptr);
  std::string s = v != nullptr ? v : "";
  memFree(v);
  return s;
}

// True when a and b name the same existing file (or the same text).
bool sameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool namesJobInput(const CycleDescriptor* ctx, const std::string& out) {
  const char* inputs[] = {"sourceGeometry", "polySource"};
  bool isInput = ctx->settingsFile != nullptr && sameFile(out, ctx->settingsFile);
  for (const char* key : inputs) {
    isInput = isInput || sameFile(out, kfyExpandHome(param(ctx, key).c_str()));
  }
  return isInput;
}

// Makes the kFY file of a cycle begin record with title.  Returns the
// name of the output file when it was refused because it is one of the
// job's inputs (removing it would destroy the job before it is read), else
// "".
std::string openFile(CycleDescriptor* ctx, const std::string& title) {
  const std::string out = kfyExpandHome(param(ctx, "geoOut").c_str());
  if (out.empty()) return std::string();
  if (namesJobInput(ctx, out)) return out;
  // A new file beside the output (created exclusively, so never through a
  // link placed there) that replaces it when it is whole: the output name
  // is never removed or truncated first, whatever it names.
  std::string scratch = out + ".XXXXXX";
  errno = 0;
  const int fd = mkostemp(scratch.data(), O_CLOEXEC);
  if (fd >= 0) {
    fchmod(fd, kKfyFileMode);
    gKfy.file = fdopen(fd, "w");
    if (gKfy.file == nullptr) {
      const int err = lastError();
      close(fd);
      unlink(scratch.c_str());
      errno = err;
    }
  }
  if (gKfy.file == nullptr) {
    reportLost(ctx, out, lastError());
    return std::string();
  }
  gKfy.name = out;
  gKfy.scratch = scratch;
  gKfy.writeError = 0;
  put(kfyBanner);
  put("kFY-Version: 1.0");
  put("Geometry");
  put(title);
  put("");
  const std::string precision = param(ctx, "precision");
  if (!precision.empty()) {
    put("vprecision(" + precision + ")");
    put("");
  }
  return std::string();
}

bool flag(const OutputRecord* r, std::size_t offset) { return outRecGetI32(r, offset) == 1; }

// " x[/v]" parts of the flagged axes of an axis-flagged record.
std::string flaggedAxes(const OutputRecord* r, bool nc) {
  std::string s;
  const char* names = nc ? "XYZ" : "xyz";
  const std::size_t flags[3] = {kRecAxFlagX, kRecAxFlagY, kRecAxFlagZ};
  const std::size_t values[3] = {kRecAxX, kRecAxY, kRecAxZ};
  for (int i = 0; i < 3; ++i) {
    if (!flag(r, flags[i])) continue;
    const std::string v = num(outRecGetF64(r, values[i]));
    s += nc ? std::string(" ") + names[i] + v : std::string(" ") + names[i] + "[/" + v + "]";
  }
  return s;
}

std::string axis(char name, double v) { return std::string(" ") + name + "[/" + num(v) + "]"; }

// pofBypassWrite, with what fails on the kFY file reported on ctx.  Returns
// the errno value of a failure on the bypass file, else 0.
int kfyBypassWrite(CycleDescriptor* ctx) {
  // The kFY file first: the bypass file then tells whether it was lost.
  closeFile(ctx);
  gKfy.bypassWritten.clear();
  return replaceBypass();
}

}  // namespace

int kfyOutputIsJobInput(const CycleDescriptor* ctx) {
  if (ctx == nullptr || ctx->outputMode != kOutputKfy) return 0;
  const std::string out = kfyExpandHome(param(ctx, "geoOut").c_str());
  return !out.empty() && namesJobInput(ctx, out) ? 1 : 0;
}

int kfyWriteStatus(CycleDescriptor* ctx, OutputRecord* record) {
  const int code = record->code;
  const std::string n = text(record, kRecName);
  const std::string v = text(record, kRecValue);
  std::string refused;
  if (code >= kRecError && code <= 111 && code != kRecCycleEnd && code != 110) {
    if (code == kRecCycleBegin) {
      gKfy.bypass.clear();
      gKfy.bypassWritten.clear();
      gKfy.aborted = false;
      gKfy.lost = false;
      closeFile(nullptr);
      refused = openFile(ctx, v);
    }
    pofBypassAdd(("0: " + n + "(" + v + ")").c_str());
  }
  if (!refused.empty()) {
    outSendError(ctx, ("geoOut names an input file of the job: " + refused).c_str());
  }
  if (code == kRecAbort) {
    // A run that reports several failures (one abort record per missing
    // key) keeps all of them: later aborts add to the bypass file.
    const int err = gKfy.aborted ? replaceBypass() : kfyBypassWrite(ctx);
    if (err != 0) reportLost(ctx, kPofBypassFile, err);
    gKfy.aborted = true;
  } else if (code == kRecCycleEnd) {
    put(" oPOF( L0[ " + n + "(" + v + ") ] )");
    closeFile(ctx);
  } else if (code >= 105 && code <= 108) {
    put("v" + n + "(" + v + ")");
  } else if (code != 110) {
    put(" oPOF( L0[ " + n + "(" + v + ") ] )");
  }
  if (code == kRecAbort || code == kRecCycleEnd) {
    pofBypassFree();
    int32_t done = 0;
    if (gKfy.lost) ctx->statusOut.compare_exchange_strong(done, 1);
  }
  return 1;
}

int kfyWriteComment(CycleDescriptor*, OutputRecord* record) {
  if (record->code == kRecComment) {
    put(" oPOF( L2[" + kfyEscapeText(text(record, kRecName)) + "] )");
  }
  return 1;
}

int kfyWriteArg(CycleDescriptor*, OutputRecord* record) {
  if (record->code == kRecArgument) {
    put(" oPOF( L10[ " + text(record, kRecName) + "(" + text(record, kRecValue) + ") ] )");
  }
  return 1;
}

int kfyWriteVariable(CycleDescriptor*, OutputRecord* record) {
  if (record->code == kRecVariable) {
    put(" oPOF( L11[ v" + text(record, kRecName) + "(" + text(record, kRecValue) + ") ] )");
  } else if (record->code == kRecRawText) {
    put(" oPOF( L11[ " + text(record, kRecName) + " ] )");
  }
  return 1;
}

int kfyWriteDrillPoint(CycleDescriptor*, OutputRecord* record) {
  if (record->code != kRecDrillPoint) return 1;
  std::string line = "   oP( x[" + num(outRecGetF64(record, kRecGeoX)) + "] y[" +
                     num(outRecGetF64(record, kRecGeoY)) + "] z[" +
                     num(outRecGetF64(record, kRecGeoZ)) + "]";
  if (flag(record, kRecGeoFlag)) line += " s[" + num(outRecGetF64(record, kRecGeoW)) + "]";
  put(line + " u[d] )");
  return 1;
}

int kfyWriteContour(CycleDescriptor*, OutputRecord* r) {
  const double x = outRecGetF64(r, kRecGeoX), y = outRecGetF64(r, kRecGeoY);
  const double z = outRecGetF64(r, kRecGeoZ);
  const double u = outRecGetF64(r, kRecGeoU), v = outRecGetF64(r, kRecGeoV);
  std::string head;
  switch (r->code) {
    case kRecContourBegin: {
      const std::string name = text(r, kRecName), value = text(r, kRecValue);
      std::string line = "oContour";
      if (!name.empty()) line += "[" + name + "]";
      line += value.empty() ? "( )" : "( " + value + " )";
      put(line);
      put("{");
      return 1;
    }
    case kRecContourEnd:
      put("}");
      return 1;
    case kRecVariable:
      put("   v" + text(r, kRecName) + "( " + text(r, kRecValue) + " )");
      return 1;
    case kRecRawText:
      put(text(r, kRecName));
      return 1;
    case kRecRapidXY:
      head = "   oM(" + axis('x', x) + axis('y', y);
      break;
    case kRecRapidZ:
      head = "   oM(" + axis('z', z);
      break;
    case kRecRapidXYZ:
      head = "   oM(" + axis('x', x) + axis('y', y) + axis('z', z);
      break;
    case kRecDrillPoint:
      head = "   oP( x[" + num(x) + "] y[" + num(y) + "] z[" + num(z) + "]";
      break;
    case kRecRapidX:
      head = "   oM(" + axis('x', x);
      break;
    case kRecRapidY:
      head = "   oM(" + axis('y', y);
      break;
    case kRecRapidAxes:
      head = "   oM(" + flaggedAxes(r, false);
      break;
    case kRecLineAxes:
      head = "   oL(" + flaggedAxes(r, false);
      break;
    case kRecRapidUV:
      head = "   oM(" + axis('x', x) + axis('y', y) + axis('u', u) + axis('v', v);
      break;
    case kRecLineUV:
      head = "   oL(" + axis('x', x) + axis('y', y) + axis('u', u) + axis('v', v);
      break;
    case kRecLineXY:
      head = "   oL(" + axis('x', x) + axis('y', y);
      break;
    case kRecLineZ:
      head = "   oL(" + axis('z', z);
      break;
    case kRecLineXYZ:
      head = "   oL(" + axis('x', x) + axis('y', y) + axis('z', z);
      break;
    case kRecLineX:
      head = "   oL(" + axis('x', x);
      break;
    case kRecLineY:
      head = "   oL(" + axis('y', y);
      break;
    case kRecArcXY:
    case kRecArcXYZ: {
      const char dir = outRecGetI32(r, kRecGeoFlag) == 1 ? '-' : '+';
      head = std::string("   oA( o[") + dir + "] x[/" + num(x) + "/" + num(u) + "] y[/" + num(y) +
             "/" + num(v) + "]";
      if (r->code == kRecArcXYZ)
        head += " z[/" + num(z) + "/" + num(outRecGetF64(r, kRecGeoW)) + "]";
      break;
    }
    default:
      return 1;
  }
  put(head + " )");
  return 1;
}

int kfyWriteNcBlock(CycleDescriptor*, OutputRecord* r) {
  const auto f = [r](std::size_t offset) { return num(outRecGetF64(r, offset)); };
  const std::string x = f(kRecNcX), y = f(kRecNcY), z = f(kRecNcZ);
  const std::string i = f(kRecNcI), j = f(kRecNcJ), k = f(kRecNcK);
  std::string body;
  switch (r->code) {
    case kRecNcRapidXY:
      body = " G0 X" + x + " Y" + y;
      break;
    case kRecNcRapidZ:
      body = " G0 Z" + z;
      break;
    case kRecNcRapidXYZ:
      body = " G0 X" + x + " Y" + y + " Z" + z;
      break;
    case kRecNcLineXY:
      body = " G1 X" + x + " Y" + y;
      break;
    case kRecNcLineZ:
      body = " G1 Z" + z;
      break;
    case kRecNcLineXYZ:
      body = " G1 X" + x + " Y" + y + " Z" + z;
      break;
    case kRecNcArcCw:
    case kRecNcArcCcw:
      body = std::string(" G") + (r->code == kRecNcArcCw ? '2' : '3') + " X" + x + " Y" + y + " I" +
             i + " J" + j;
      break;
    case kRecNcArcCwZ:
    case kRecNcArcCcwZ:
      body = std::string(" G") + (r->code == kRecNcArcCwZ ? '2' : '3') + " X" + x + " Y" + y +
             " Z" + z + " I" + i + " J" + j + " K" + k;
      break;
    case kRecNcRapidAxes:
      body = " G0" + flaggedAxes(r, true);
      break;
    case kRecNcLineAxes:
      body = " G1" + flaggedAxes(r, true);
      break;
    case kRecNcRapidUV:
      body = " G0 X" + x + " Y" + y + " U" + i + " V" + j;
      break;
    case kRecNcLineUV:
      body = " G1 X" + x + " Y" + y + " U" + i + " V" + j;
      break;
    case kRecNcText:
      put(" oPOF( L32[" + text(r, kRecName) + "] )");
      return 1;
    default:
      return 1;
  }
  put(" oPOF( L32[" + body + " ] )");
  return 1;
}

void pofBypassAdd(const char* line) {
  if (line != nullptr) gKfy.bypass.emplace_back(line);
}

void pofBypassWrite() { kfyBypassWrite(nullptr); }

void pofBypassFree() { gKfy.bypass.clear(); }

void kfyWritersReset() {
  closeFile(nullptr);
  gKfy.bypass.clear();
  gKfy.bypassWritten.clear();
  gKfy.aborted = false;
}
