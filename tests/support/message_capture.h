// Captures the numbered messages that the library sends while the object
// exists: it installs a context of its own with a channel-0 listener and takes
// it away again in its destructor.  One at a time, on the test's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "cycle_kernel/cycle_descriptor.h"
#include "output/output_record.h"

namespace tsupport {

class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // The value field ("number,value") of every channel-0 record, in order.
  std::vector<std::string> values;

 private:
  static int writeNothing(CycleDescriptor*, OutputRecord*);
  static int listen(CycleDescriptor*, OutputRecord* rec, intptr_t user);
  CycleDescriptor ctx_{};
};

// Takes the messages the library sends while the object exists through a
// sink of its own, without an output context: those sent from the thread
// that made it are appended to lines, each after prefix, in order; those
// sent from any other thread (where the host expects none) are only
// counted, as lines is that thread's alone.  The destructor removes the
// sink.  One at a time, on the test's thread.
class ThreadMessageSink {
 public:
  ThreadMessageSink(std::vector<std::string>* lines, const char* prefix);
  ~ThreadMessageSink();
  ThreadMessageSink(const ThreadMessageSink&) = delete;
  ThreadMessageSink& operator=(const ThreadMessageSink&) = delete;

  // The messages sent from other threads so far.
  int offThread() const;

 private:
  static int send(const char* message);
  std::vector<std::string>* lines_;
  std::string prefix_;
  std::thread::id thread_;
  std::atomic<int> offThread_{0};
};

}  // namespace tsupport
