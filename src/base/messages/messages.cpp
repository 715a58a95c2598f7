#include "base/messages/messages.h"

#include <locale.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::atomic<MsgSink> gSink{nullptr};
std::atomic<int> gLevel{kMsgDefaultLevel};
std::atomic<int (*)()> gBreakHook{nullptr};
// The hold of the calling thread, made last (MsgHold), or none.
thread_local MsgHold* tHold = nullptr;

// Room for any formatted message before it is cut: the number, the comma
// and a text of the longest sent length, plus slack to tell "too long".
constexpr std::size_t kMsgFormatBuffer = 512;

// Formats a trace text in the C locale whatever locale the host chose, so
// "%f" always writes a decimal point.
template <typename T>
void formatTrace(char* out, std::size_t size, const char* format, T value) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const locale_t previous = cLocale != static_cast<locale_t>(0) ? uselocale(cLocale) : nullptr;
  std::snprintf(out, size, format, value);
  if (previous != static_cast<locale_t>(0)) uselocale(previous);
}

bool levelPasses(int level) {
  return (level & ~kMsgTraceFlag) <= (gLevel.load(std::memory_order_relaxed) & ~kMsgTraceFlag);
}

bool traceOn(int level) {
  return ((level | gLevel.load(std::memory_order_relaxed)) & kMsgTraceFlag) != 0;
}

// The trace messages: 2 when the level is suppressed, else 1; the text is
// formatted and sent only while the trace flag is on.
template <typename T>
int sendTrace(int level, const char* format, T value) {
  if (!levelPasses(level)) return 2;
  if (traceOn(level) && format != nullptr) {
    char text[kMsgFormatBuffer];
    formatTrace(text, sizeof text, format, value);
    msgSend(kMsgTraceNumber, text);
  }
  return 1;
}

}  // namespace

char* msgOutputNotWrittenText(char* buf, std::size_t size, const char* file, int err) {
  if (buf == nullptr || size == 0) return buf;
  // strerror_r (GNU form): any thread may report a lost file.
  char reason[128];
  const char* text = strerror_r(err != 0 ? err : EIO, reason, sizeof reason);
  std::snprintf(buf, size, "%s: %s", file != nullptr ? file : "", text);
  return buf;
}

void msgSetSink(MsgSink sink) { gSink.store(sink); }

void msgSetLevel(void* /*target*/, int level) { gLevel.store(level); }

int msgSetLogFile(const char* /*path*/) { return 0; }

int msgNumbered(int level, int number, const char* /*catalogue*/, const char* arg) {
  if (!levelPasses(level)) return 2;
  msgSend(number, arg);
  return 1;
}

int msgNumberedInt(int level, int number, const char* /*catalogue*/, int64_t value) {
  if (!levelPasses(level)) return 2;
  char text[24];
  *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
  msgSend(number, text);
  return 1;
}

// msgSend for a message with the mark once (null: any message); the hold's
// friend.
int msgSendMarked(int number, const char* text, std::atomic<int>* once);

int msgNumberedReal(int level, int number, const char* catalogue, double value) {
  return msgNumberedRealOnce(nullptr, level, number, catalogue, value);
}

int msgNumberedRealOnce(std::atomic<int>* shown, int level, int number, const char* /*catalogue*/,
                        double value) {
  if (!levelPasses(level)) return 2;
  if (std::fabs(value) < kMsgRealZero) value = 0.0;
  // Fixed notation with 6 decimals, independent of the C locale; a value
  // as large as 1e308 needs about 320 characters.
  char text[400];
  const auto res = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
  *res.ptr = '\0';
  // 0 is sent as "0", the form of a value too small to matter.
  msgSendMarked(number, value == 0.0 ? "0" : text, shown);
  return 1;
}

int msgTraceInt(int level, const char* format, int value) {
  return sendTrace(level, format, value);
}

int msgTraceReal(int level, const char* format, double value) {
  return sendTrace(level, format, value);
}

int msgSend(int number, const char* text) { return msgSendMarked(number, text, nullptr); }

int msgSendMarked(int number, const char* text, std::atomic<int>* once) {
  std::string message = std::to_string(number);
  if (text != nullptr) message.append(",").append(text);
  if (message.size() > static_cast<std::size_t>(kMsgMaxText)) message.resize(kMsgMaxText - 1);
  return MsgHold::keepOrSend(MsgHeld{std::move(message), once});
}

int MsgHold::keepOrSend(MsgHeld message) {
  if (tHold != nullptr) {
    tHold->held_.push_back(std::move(message));
    return 1;
  }
  // Whether a message sent once went is decided here, where the host gets
  // messages in their order, never where a hold keeps them.
  if (message.once != nullptr && message.once->exchange(1) != 0) return 1;
  const MsgSink sink = gSink.load();
  return sink != nullptr ? sink(message.text.c_str()) : 0;
}

MsgHold::MsgHold() : outer_(tHold) { tHold = this; }

MsgHold::~MsgHold() { tHold = outer_; }

std::vector<MsgHeld> MsgHold::take() { return std::exchange(held_, {}); }

void msgSendHeld(const std::vector<MsgHeld>& messages) {
  for (const MsgHeld& message : messages) MsgHold::keepOrSend(message);
}

int cycCheckBreak() {
  int (*hook)() = gBreakHook.load();
  return hook != nullptr ? hook() : 0;
}

void cycSetBreakHook(int (*hook)()) { gBreakHook.store(hook); }
