// Numbered messages, break polling and status words.
//
// A message names a level, a number, a catalogue text (documentation at the
// call site; never sent) and at most one value.  When its level passes the
// configured level, "number,value" goes out as a channel-0 "error" record
// (code 101) of the output cycle.
//
// Levels: the bit of value 8 is the trace flag, the other bits the level
// proper.  A call is suppressed (result 2) when its level proper exceeds the
// configured level proper.  Cycle messages use level 9 and pass at any
// configured level of 1 or more.
//
// The messages leave through a sink that the output layer installs when a
// cycle becomes the output cycle (outSetContext, output/output_cycle.h);
// without a sink they go nowhere.
//
// Thread-safety: every message function may be called from any thread; the
// sink holds the dispatcher mutex while it sends.  The level, the sink and
// the break hook are set from the cycle thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMsgTraceFlag = 8;
constexpr int kMsgDefaultLevel = 3;
// Number of trace messages.
constexpr int kMsgTraceNumber = 9999;
// Longest message text sent whole; longer texts are cut to one less.
constexpr int kMsgMaxText = 128;
// Reals smaller than this in size are sent as 0.
constexpr double kMsgRealZero = 0.00001;

// Message of an output file (POF, kFY, spill or other temporary file) whose
// write, flush or close failed, so that what the run made is lost: the run
// fails (status 1).  Its value names the file and the system's reason.
inline constexpr int kMsgOutputNotWritten = 345;

// Writes the value of message kMsgOutputNotWritten for file and the errno
// value err ("out.pof: No space left on device"; 0 reads as EIO) into buf of
// size bytes (always terminated when size > 0).  Returns buf.
char* msgOutputNotWrittenText(char* buf, std::size_t size, const char* file, int err);

// Largest size of a coordinate read from a boundary or profile file, in mm:
// a kilometre is beyond any machine, and a value beyond it is a damaged file.
inline constexpr double kMaxFileCoordinate = 1e6;
// Message of a boundary or profile file with a coordinate that is not a
// finite number within kMaxFileCoordinate ("X1e999", "X1e308", "Xnan"):
// "<file>:<line number>: <text of the line>".  The file is refused.
inline constexpr int kMsgBadCoordinate = 346;

// Takes a formatted message ("number,text") and sends it; returns 0 when
// it could not be sent, else the send's result.
using MsgSink = int (*)(const char* message);

// Installs the sink (null: messages go nowhere).  Cycle thread.
void msgSetSink(MsgSink sink);

// Sets the configured level (3 at load).  target is ignored.
void msgSetLevel(void* target, int level);
// No effect; returns 0.
int msgSetLogFile(const char* path);

// Sends "number,arg" ("number" for a null arg).  1 sent, 2 suppressed.
int msgNumbered(int level, int number, const char* catalogue, const char* arg);
// Sends "number,value" with the value in decimal.  1 or 2.
int msgNumberedInt(int level, int number, const char* catalogue, int64_t value);
// Sends "number,value" with the value in fixed notation with 6 decimals
// (C locale), or "number,0" when |value| < kMsgRealZero.  1 or 2.
int msgNumberedReal(int level, int number, const char* catalogue, double value);
// msgNumberedReal for a message the host gets at most once while *shown is
// 0: the first such message to reach the sink sets *shown to 1, and every
// later one (*shown 1) is left out.  A hold keeps the message with its mark
// unsent (MsgHold), so of the copies held on several threads it is the one
// sent first from the holds, in their order, that reaches the host.  1 or 2.
int msgNumberedRealOnce(std::atomic<int>* shown, int level, int number, const char* catalogue,
                        double value);

// Formats format (a printf format with one int / one double conversion)
// and sends it as message 9999 when the trace flag is set in level or in the
// configured level.  1 when the level passes (sent or not), 2 when
// suppressed.
int msgTraceInt(int level, const char* format, int value);
int msgTraceReal(int level, const char* format, double value);

// Formats "number,text" ("number" for null text); a result longer than 128
// characters is cut to its first 127.  Hands it to the sink: 0 when none is
// installed, else the sink's result; 1 when a hold of the calling thread
// keeps it (MsgHold).
int msgSend(int number, const char* text);

// A message a hold keeps: its text as the sink would receive it, and the
// mark of a message the host gets once (msgNumberedRealOnce), else null.
struct MsgHeld {
  std::string text;
  std::atomic<int>* once = nullptr;
  bool operator==(const MsgHeld&) const = default;
};

// Messages held back on one thread.  Work done ahead of its turn (on any
// thread of a team) raises its messages into a hold, and the thread whose
// turn it is sends them in their place, or drops them with the work; the
// host then receives them in the order, and on the thread, of a run on one
// thread.  While a hold lives, every message the constructing thread sends
// (msgSend and everything that calls it) is appended to it, formatted and
// cut as the sink would receive it, and reaches no sink; messages of other
// threads are not held, even those of work this thread gave them.  Holds
// nest: the one made last on a thread holds, and its end gives the hold
// back to the one made before.  A hold must end on the thread that made it.
class MsgHold {
 public:
  MsgHold();
  ~MsgHold();
  MsgHold(const MsgHold&) = delete;
  MsgHold& operator=(const MsgHold&) = delete;

  // The messages held so far, in the order they were sent; the hold is
  // empty afterwards and goes on holding.
  std::vector<MsgHeld> take();

 private:
  friend int msgSendMarked(int number, const char* text, std::atomic<int>* once);
  friend void msgSendHeld(const std::vector<MsgHeld>& messages);
  // Keeps message in the calling thread's hold (1), or sends it to the sink
  // when the thread has none (the sink's result, 0 without a sink; 1 when a
  // message sent once is left out).
  static int keepOrSend(MsgHeld message);

  MsgHold* outer_;
  std::vector<MsgHeld> held_;
};

// Sends messages held earlier (MsgHold::take), in order, as msgSend sends
// them: through the current hold of the calling thread, if any, else to
// the sink.
void msgSendHeld(const std::vector<MsgHeld>& messages);

// Break polling: the installed hook's result, 0 when none.  Non-zero means
// stop.  Any thread.
int cycCheckBreak();
// Installs the break hook (null removes it).  Cycle thread.
void cycSetBreakHook(int (*hook)());
