/*
 * Two ways of collecting the library's messages. MessageCapture listens on channel 0 of its own
 * output context and keeps each record's value text. ThreadMessageSink installs a plain message
 * sink that reaches its instance through a global pointer.
 */
#include "support/message_capture.h"

#include "base/messages/messages.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"

namespace tsupport {

MessageCapture::MessageCapture() {
  outRegisterChannel(&ctx_, 0, &writeNothing, &writeNothing, 1);
  // The object's address travels as the listener's user value, so the static listen finds the
  // right values vector; the same listener serves both modes.
  outAddListener(&ctx_, 0, &listen, reinterpret_cast<intptr_t>(this), &listen,
                 reinterpret_cast<intptr_t>(this));
  outSetContext(&ctx_);
}

MessageCapture::~MessageCapture() {
  outSetContext(nullptr);
  outFreeChannels(&ctx_);
}

int MessageCapture::writeNothing(CycleDescriptor*, OutputRecord*) { return 1; }

int MessageCapture::listen(CycleDescriptor*, OutputRecord* rec, intptr_t user) {
  reinterpret_cast<MessageCapture*>(user)->values.push_back(outRecText(rec, kRecValue));
  return 1;
}

namespace {

ThreadMessageSink* gSink = nullptr;

}  // namespace

ThreadMessageSink::ThreadMessageSink(std::vector<std::string>* lines, const char* prefix)
    : lines_(lines), prefix_(prefix), thread_(std::this_thread::get_id()) {
  gSink = this;
  msgSetSink(&send);
}

ThreadMessageSink::~ThreadMessageSink() {
  msgSetSink(nullptr);
  gSink = nullptr;
}

int ThreadMessageSink::offThread() const { return offThread_.load(); }

// The sink is a plain function with no user argument, so the instance comes from gSink, which the
// constructor sets.
int ThreadMessageSink::send(const char* message) {
  ThreadMessageSink* s = gSink;
  if (std::this_thread::get_id() != s->thread_) {
    ++s->offThread_;
    return 1;
  }
  s->lines_->push_back(s->prefix_ + message);
  return 1;
}

}  // namespace tsupport
