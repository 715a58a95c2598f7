/*
 * Tests the message layer: level filtering and the texts of numbered, integer, real and trace
 * messages, the cut of long texts, dropping when there is no output cycle, and whole delivery from
 * many threads. It also covers per-thread holds and send-once marks, the pocket error mapping, the
 * status word mapping and break polling. The fixture makes a capture on channel 0 the output
 * context, and sent() drains what has arrived so far. TearDown puts back the context, the level
 * and the break hook, so one test's settings never reach the next.
 */
#include "base/messages/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cycle_kernel/cycle_descriptor.h"
#include "cycles/pocket/run/pocket_errors.h"
#include "output/output_channels.h"
#include "output/output_cycle.h"
#include "support/record_capture.h"

namespace {

// A context with channel 0 recording, made the output cycle for the test.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { outSetContext(&cap_.ctx); }
  void TearDown() override {
    outSetContext(nullptr);
    // The table cases change the configured level through msgSetLevel, so it goes back to the
    // default here, or later tests would filter at the wrong level.
    msgSetLevel(nullptr, kMsgDefaultLevel);
    cycSetBreakHook(nullptr);
  }

  // The values of the error records sent since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const CapturedRecord& r : cap_.take()) {
      // Each drained record must be an error record on channel 0 with code 101. A record that
      // differs fails the test but still adds its value, so the text checks that follow still
      // report.
      EXPECT_EQ(r.channel, 0);
      EXPECT_EQ(r.code, 101);
      EXPECT_EQ(r.name, "error");
      out.push_back(r.value);
    }
    return out;
  }

  RecordCapture cap_{0};
};

// One table row: the level configured before the call, the call itself, what the call must return
// and the texts it must send.
struct MsgCase {
  const char* name;
  int configured;
  std::function<int()> call;
  int result;
  std::vector<std::string> sent;
};

class MessageTableTest : public MessagesTest, public ::testing::WithParamInterface<MsgCase> {};

TEST_P(MessageTableTest, FiltersAndFormats) {
  const MsgCase& c = GetParam();
  msgSetLevel(nullptr, c.configured);
  EXPECT_EQ(c.call(), c.result);
  EXPECT_EQ(sent(), c.sent);
}

// As the case names say, 8 acts as a trace flag: a call at 9 is compared as level 1, and a
// configured 11 is compared as 3. Passing returns 1 and suppressing returns 2. Texts are
// "number,value", and a null value leaves just the number. Traces go out as number 9999 only when
// the flag is in the call or in the configuration.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageTableTest,
    ::testing::Values(
        MsgCase{"same_level_passes", 3, [] { return msgNumbered(3, 500, "", "x"); }, 1, {"500,x"}},
        MsgCase{"higher_level_suppressed", 3, [] { return msgNumbered(4, 500, "", "x"); }, 2, {}},
        MsgCase{"level9_is_1_with_trace_flag",
                3,
                [] { return msgNumbered(9, 500, "", "x"); },
                1,
                {"500,x"}},
        MsgCase{"trace_flag_ignored_in_level_test",
                11,
                [] { return msgNumbered(4, 1, "", "x"); },
                2,
                {}},
        MsgCase{"null_argument", 3, [] { return msgNumbered(9, 770, "", nullptr); }, 1, {"770"}},
        MsgCase{"int", 3, [] { return msgNumberedInt(9, 7, "", -42); }, 1, {"7,-42"}},
        MsgCase{"int_beyond_32_bits",
                3,
                [] { return msgNumberedInt(9, 7, "", 5000000000LL); },
                1,
                {"7,5000000000"}},
        MsgCase{
            "real_tiny_is_zero", 3, [] { return msgNumberedReal(9, 332, "", 1e-6); }, 1, {"332,0"}},
        MsgCase{"real_six_decimals",
                3,
                [] { return msgNumberedReal(9, 332, "", 2.5); },
                1,
                {"332,2.500000"}},
        MsgCase{"real_negative",
                3,
                [] { return msgNumberedReal(9, 332, "", -0.00002); },
                1,
                {"332,-0.000020"}},
        MsgCase{"real_suppressed", 1, [] { return msgNumberedReal(2, 332, "", 2.5); }, 2, {}},
        MsgCase{"trace_silent_without_flag", 3, [] { return msgTraceInt(3, "n=%d", 5); }, 1, {}},
        MsgCase{"trace_with_configured_flag",
                11,
                [] { return msgTraceInt(3, "n=%d", 5); },
                1,
                {"9999,n=5"}},
        MsgCase{"trace_with_call_flag",
                3,
                [] { return msgTraceReal(9, "v=%.2f", 2.5); },
                1,
                {"9999,v=2.50"}},
        MsgCase{"trace_suppressed", 3, [] { return msgTraceInt(4, "n=%d", 5); }, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessagesTest, TextsAbove128CharactersAreCutTo127) {
  // "12," plus 125 characters is 128 characters: sent whole.
  EXPECT_EQ(msgSend(12, std::string(125, 'a').c_str()), 1);
  // 126 characters make "12," plus 126 = 129 characters. This is cut to 127 characters, which
  // keeps "12," and 124 of the 'a's; the 5000-character text is cut to the same.
  EXPECT_EQ(msgSend(12, std::string(126, 'a').c_str()), 1);
  EXPECT_EQ(msgSend(12, std::string(5000, 'a').c_str()), 1);
  const auto s = sent();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], "12," + std::string(125, 'a'));
  EXPECT_EQ(s[1], "12," + std::string(124, 'a'));
  EXPECT_EQ(s[2], s[1]);
}

TEST_F(MessagesTest, NoOutputCycleDropsTheMessage) {
  outSetContext(nullptr);
  EXPECT_EQ(msgSend(1, "x"), 0);
  EXPECT_EQ(msgNumbered(9, 1, "", "x"), 1);  // passed the level, nowhere to go
  EXPECT_TRUE(sent().empty());
  // With no output cycle, setting a log file fails with 0, just as msgSend does.
  EXPECT_EQ(msgSetLogFile("any.log"), 0);
}

// Eight threads each send 200 messages with their own number, 1000 + t, so the texts from
// different threads can be told apart afterwards.
TEST_F(MessagesTest, ConcurrentMessagesArriveWhole) {
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) msgNumberedInt(9, 1000 + t, "", i);
    });
  }
  for (auto& th : threads) th.join();
  const auto s = sent();
  ASSERT_EQ(s.size(), static_cast<std::size_t>(kThreads * kEach));
  // Per thread, the values arrive complete and in order.
  std::vector<int> next(kThreads, 0);
  for (const std::string& m : s) {
    // Every number from 1000 to 1007 has four digits, so the first four characters name the
    // sender; for example "1003,17" gives t = 3.
    const int t = std::stoi(m.substr(0, 4)) - 1000;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Matching the whole text against the next expected count shows both that no text was torn by
    // another thread and that each thread's messages kept their order.
    EXPECT_EQ(m, std::to_string(1000 + t) + "," + std::to_string(next[t]++));
  }
}

// A hold keeps the messages of its own thread, formatted and cut as sent,
// until they are sent again in order; other threads' messages pass.  The
// inner of two holds keeps, and the outer keeps again once it ends.
std::vector<std::string> texts(const std::vector<MsgHeld>& held) {
  std::vector<std::string> out;
  for (const MsgHeld& m : held) out.push_back(m.text);
  return out;
}

TEST_F(MessagesTest, AHoldKeepsItsThreadsMessagesUntilSent) {
  std::vector<MsgHeld> inner;
  std::vector<MsgHeld> outer;
  {
    MsgHold hold;
    // The outer hold keeps this message and the next one. The 200-character text is kept already
    // cut to "12," plus 124 characters.
    EXPECT_EQ(msgNumberedInt(9, 7, "", 1), 1);
    EXPECT_EQ(msgSend(12, std::string(200, 'a').c_str()), 1);
    // This message comes from another thread, so it is not held; "8,2" is the only text that
    // reaches the capture while the hold lasts.
    std::thread([] { msgNumberedInt(9, 8, "", 2); }).join();
    {
      MsgHold nested;
      msgTraceInt(9, "n=%d", 3);
      inner = nested.take();
      // Sent after take(), this message stays in the nested hold and is dropped when that hold
      // ends. It is never passed to the outer hold, as the empty sent() after the outer hold
      // shows.
      msgNumbered(9, 10, "", "dropped with the hold");
    }
    msgNumbered(9, 11, "", nullptr);
    EXPECT_EQ(sent(), std::vector<std::string>{"8,2"});
    outer = hold.take();
    // take() empties the hold, so a second take right after it returns nothing.
    EXPECT_TRUE(hold.take().empty());
    // Held messages sent again while a hold is active on this thread are kept once more by that
    // hold, rather than reaching the capture.
    msgSendHeld(inner);
    EXPECT_EQ(hold.take(), inner);
  }
  EXPECT_EQ(texts(inner), std::vector<std::string>{"9999,n=3"});
  const std::vector<std::string> kept = {"7,1", "12," + std::string(124, 'a'), "11"};
  EXPECT_EQ(texts(outer), kept);
  EXPECT_TRUE(sent().empty());
  msgSendHeld(outer);
  EXPECT_EQ(sent(), kept);
}

// A message sent once reaches the host once: held on several threads, it is
// the copy sent first from the holds, in the order the holds are sent, among
// the other messages of its hold; a mark already set lets none through.
TEST_F(MessagesTest, AMessageSentOnceIsTheFirstSentFromTheHolds) {
  // shown is the send-once mark shared by every hold. It stays 0 while the copies are only held
  // and becomes 1 once a copy is actually sent.
  std::atomic<int> shown{0};
  std::vector<std::vector<MsgHeld>> holds(3);
  const auto work = [&](int k) {
    MsgHold hold;
    msgNumberedInt(9, 700 + k, "", k);
    if (k != 0) msgNumberedRealOnce(&shown, 9, 331, "", 0.0);
    if (k != 0) msgNumberedRealOnce(&shown, 9, 331, "", 0.0);
    msgNumberedInt(9, 710 + k, "", k);
    holds[static_cast<std::size_t>(k)] = hold.take();
  };
  // The later holds are made first, as a later line may end first.
  std::thread([&] { work(2); }).join();
  std::thread([&] { work(1); }).join();
  work(0);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(shown.load(), 0);
  // The holds are sent in order 0, 1, 2. Hold 0 has no once message, so the copy from hold 1 is
  // the one that gets out, even though hold 2 was made first. The second copy in hold 1 and both
  // copies in hold 2 are dropped.
  for (const std::vector<MsgHeld>& held : holds) msgSendHeld(held);
  EXPECT_EQ(sent(), (std::vector<std::string>{"700,0", "710,0", "701,1", "331,0", "711,1", "702,2",
                                              "712,2"}));
  EXPECT_EQ(shown.load(), 1);
  // Without a hold it goes at once, and only while the mark is clear.
  EXPECT_EQ(msgNumberedRealOnce(&shown, 9, 331, "", 0.0), 1);
  shown.store(0);
  EXPECT_EQ(msgNumberedRealOnce(&shown, 9, 331, "", 0.0), 1);
  EXPECT_EQ(msgNumberedRealOnce(&shown, 9, 331, "", 0.0), 1);
  EXPECT_EQ(sent(), std::vector<std::string>{"331,0"});
}

// One row maps the text handed to pofPocketErrorMessage to its return value (0 or -1) and the one
// message it must send.
struct PocketCase {
  const char* name;
  const char* text;
  int result;
  std::string message;
};

class PocketErrorTest : public MessagesTest, public ::testing::WithParamInterface<PocketCase> {};

TEST_P(PocketErrorTest, MapsKeyToMessage) {
  const PocketCase& c = GetParam();
  EXPECT_EQ(pofPocketErrorMessage(c.text), c.result);
  EXPECT_EQ(sent(), std::vector<std::string>{c.message});
}

// The key read from the text is mapped to a message number, for example key 100 to 1100 and key 1
// to 1001. Text with no known key is sent whole under 1301, and a null text sends "1301" alone.
INSTANTIATE_TEST_SUITE_P(
    Table, PocketErrorTest,
    ::testing::Values(PocketCase{"warning", "1510 island without pocket", 0, "1510,0"},
                      PocketCase{"key_alone", "1514", 0, "1514,0"},
                      PocketCase{"error", "1101: bad geometry", -1, "1101,0"},
                      PocketCase{"key_differs_from_number", "100", 0, "1100,0"},
                      // The pocket cycle's detail after the key is the value.
                      PocketCase{"detail", "1,(toolDiameter)", -1, "1001,toolDiameter"},
                      PocketCase{"detail_with_parentheses", "1107,(g(1).kfy: x nan)", -1,
                                 "1107,g(1).kfy: x nan"},
                      PocketCase{"detail_not_after_the_key", "1101: a,(b)", -1, "1101,0"},
                      // As the POF reader hands it on: up to the first ")".
                      PocketCase{"detail_cut_at_its_parenthesis", "6,(geo.kfy", -1, "1006,geo.kfy"},
                      PocketCase{"empty_detail", "6,()", -1, "1006,0"},
                      PocketCase{"short_key_not_a_prefix", "1", -1, "1001,0"},
                      PocketCase{"unknown", "4711 oops", 0, "1301,4711 oops"},
                      PocketCase{"no_number", "oops", 0, "1301,oops"},
                      PocketCase{"null", nullptr, 0, "1301"}),
    [](const auto& info) { return std::string(info.param.name); });

// The table holds kPocketErrorRowCount rows, ordered by key from 1 up to 1191, and 28 of them
// report an error result of -1.
TEST(PocketErrorTable, HoldsFortyTwoRowsInOrder) {
  const PocketErrorRow* rows = pocketErrorTable();
  EXPECT_EQ(rows[0].key, 1);
  EXPECT_EQ(rows[8].number, 1100);
  EXPECT_EQ(rows[kPocketErrorRowCount - 1].key, 1191);
  EXPECT_STREQ(rows[1].text, "* Zu kleines Zustellma\xc3\x9f");  // UTF-8
  int errors = 0;
  for (std::size_t i = 0; i < kPocketErrorRowCount; ++i) errors += rows[i].result == -1;
  EXPECT_EQ(errors, 28);
}

// -2 maps to 100 and kCycResultRefused to 3; the other negative results map to 1, and zero and
// positive results map to 0. statusOut is preset to 77 each time, so every case shows a fresh
// write as well as the return value.
TEST(StatusWord, SignalOutMapsResults) {
  CycleDescriptor ctx{};
  const std::vector<std::pair<int, int>> table = {
      {-2, 100}, {-1, 1}, {-3, 1}, {kCycResultRefused, 3}, {-9, 1}, {-11, 1},
      {0, 0},    {1, 0},  {5, 0}};
  for (const auto& [result, status] : table) {
    ctx.statusOut = 77;
    EXPECT_EQ(cycSetSignalOut(&ctx, result), status) << result;
    EXPECT_EQ(ctx.statusOut.load(), status) << result;
  }
  // With a null descriptor there is nothing to write, but the mapped status is still returned.
  EXPECT_EQ(cycSetSignalOut(nullptr, -2), 100);
}

// With no hook set, cycCheckBreak returns 0; with a hook, it returns the hook's value. Passing
// nullptr removes the hook again.
TEST(BreakPolling, HookDecides) {
  EXPECT_EQ(cycCheckBreak(), 0);
  cycSetBreakHook([] { return 2; });
  EXPECT_EQ(cycCheckBreak(), 2);
  cycSetBreakHook(nullptr);
  EXPECT_EQ(cycCheckBreak(), 0);
}

}  // namespace
