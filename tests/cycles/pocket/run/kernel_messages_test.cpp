#include "cycles/pocket/run/kernel_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/run_state.h"
#include "support/record_capture.h"

namespace {

struct CodeRow {
  int code;
  const char* sent;  // null: nothing sent
  int result;        // for the silent codes; -1: the send's result (1)
  int lastError;     // pktLastError afterwards, starting from 7
  int runFailed;     // pktRunFailed afterwards: the message is an error
};

class KernelMessages : public ::testing::TestWithParam<CodeRow> {};

TEST_P(KernelMessages, SendTheNumberOfTheCodeAndKeepRunErrors) {
  const CodeRow& row = GetParam();
  RecordCapture capture({0});
  pktCycle = &capture.ctx;
  pktLastError = 7;
  pktRunFailed = 0;
  const int result = pktSendKernelError(row.code);
  const std::vector<CapturedRecord> sent = capture.take();
  if (row.sent == nullptr) {
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(result, row.result);
  } else {
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 101);
    EXPECT_EQ(sent[0].name, "error");
    EXPECT_EQ(sent[0].value, row.sent);
    EXPECT_EQ(result, 1);
  }
  EXPECT_EQ(pktLastKernelError(), row.lastError);
  EXPECT_EQ(pktRunFailed, row.runFailed);
  pktCycle = nullptr;
  pktLastError = 0;
  pktRunFailed = 0;
}

// Every code whose message the error table counts as an error fails the
// run, also outside 3000..3199 (a stepover the kernel cannot take, a code
// without a message of its own), unless the cycle goes on soundly after it;
// warnings do not.
INSTANTIATE_TEST_SUITE_P(
    Codes, KernelMessages,
    ::testing::Values(CodeRow{0, nullptr, 0, 7, 0}, CodeRow{3298, nullptr, 3298, 7, 0},
                      CodeRow{3210, nullptr, 199, 7, 0}, CodeRow{3212, nullptr, 201, 7, 0},
                      // The ball-mill correction of considerToolType is silent.
                      CodeRow{3256, nullptr, 245, 7, 0}, CodeRow{3001, "1101", -1, 3001, 1},
                      CodeRow{3003, "1101", -1, 3003, 1}, CodeRow{3011, "1102", -1, 3011, 1},
                      CodeRow{3029, "1500", -1, 3029, 1}, CodeRow{3030, "1522", -1, 3030, 1},
                      // A helix that would touch a contour is reported; the
                      // level is entered by a straight plunge instead.
                      CodeRow{3123, "1522", -1, 3123, 0}, CodeRow{3119, "1114", -1, 3119, 1},
                      CodeRow{3199, "1511", -1, 3199, 1}, CodeRow{3201, "1502", -1, 7, 1},
                      CodeRow{3213, "1507", -1, 7, 0}, CodeRow{3255, "1518", -1, 7, 0},
                      CodeRow{3241, "1509", -1, 7, 1}, CodeRow{3252, "1516", -1, 7, 0},
                      // The rest file that cannot be written says so
                      // and fails the run: the level stops before its
                      // rings and the file is not there.
                      CodeRow{3250, "1514", -1, 7, 1}, CodeRow{3040, "1511", -1, 3040, 1},
                      // Rings that cannot be computed are no shortage of
                      // memory: the internal error, and the run fails.
                      CodeRow{kPktCodeRingsFailed, "1511", -1, kPktCodeRingsFailed, 1},
                      CodeRow{4000, "1511", -1, 7, 1}, CodeRow{2999, "1511", -1, 7, 1}));

}  // namespace
