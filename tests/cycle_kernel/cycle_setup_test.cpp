/*
 * Drives cycSetup and its companions (cleanup, slot inheritance, version text, bypass echo) on
 * TestCycle descriptors, mostly inside a scratch working directory. Each case hands setup an
 * argument vector, then reads back what setup left in the descriptor: mode flags, detail level,
 * output mode, settings file and positional arguments. It also checks which slots the TestCycle
 * saw called and which events it logged, in order. The inheritance cases chain descriptors through
 * the parent given to TestCycle and check which slot functions setup copies in or refuses. The
 * version cases depend on setup making the version text final, after which later descriptors no
 * longer change it.
 */
#include "cycle_kernel/cycle_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/version_text.h"
#include "cycle_kernel/settings_loader.h"
#include "cycles/common3d/common_cycle_descriptor.h"
#include "cycles/pocket/pocket_cycle_descriptor.h"
#include "cycles/profile/profile_cycle_descriptor.h"
#include "support/temp_dir.h"
#include "support/test_cycle.h"

namespace {

using tsupport::ScopedWorkDir;
using tsupport::TestCycle;

// Runs cycSetup on ctx with the given arguments.
int setup(CycleDescriptor* ctx, std::vector<std::string> args) {
  // The strings are taken by value, so argv points into these local copies, which live until
  // cycSetup returns; the final 0 asks for the full setup, not the inherit-only stop that 1 gives.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return cycSetup(ctx, argv.data(), static_cast<int>(argv.size()), 0);
}

// Reads argCount entries of ctx->args, so with a count of 0 it never touches args, which setup
// leaves null in that case.
std::vector<std::string> positional(const CycleDescriptor* ctx) {
  std::vector<std::string> out;
  for (int i = 0; i < ctx->argCount; ++i) out.emplace_back(ctx->args[i]);
  return out;
}

// One row per argument vector: flags is the expected modeFlags, detail the detailLevel, and
// positional the arguments setup keeps in order.
struct ArgCase {
  const char* name;
  std::vector<std::string> args;
  uint16_t flags;
  uint16_t detail;
  int32_t outputMode;
  const char* settingsFile;  // null: none
  std::vector<std::string> positional;
  int settingsSlot;  // 2 PCF, 3 ".CFG"
};

class ArgumentTable : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentTable, SetsFlagsModeDetailAndSettingsFile) {
  ScopedWorkDir dir;
  const ArgCase& c = GetParam();
  TestCycle cycle;
  ASSERT_EQ(setup(cycle.ctx(), c.args), 1);
  CycleDescriptor* ctx = cycle.ctx();
  EXPECT_EQ(ctx->modeFlags, c.flags);
  EXPECT_EQ(ctx->detailLevel, c.detail);
  EXPECT_EQ(ctx->outputMode, c.outputMode);
  if (c.settingsFile == nullptr) {
    EXPECT_EQ(ctx->settingsFile, nullptr);
  } else {
    ASSERT_NE(ctx->settingsFile, nullptr);
    EXPECT_STREQ(ctx->settingsFile, c.settingsFile);
  }
  EXPECT_EQ(positional(ctx), c.positional);
  // args is null exactly when no positional argument was kept.
  EXPECT_EQ(ctx->args == nullptr, c.positional.empty());
  // Slot 0 hears of positional arguments only; then the settings slot.
  std::vector<int> expected;
  // For example NoArguments expects only {2}, while NestedCycleVector keeps "qzCCP" and so expects
  // {kSlotOnArgs, 2}.
  if (!c.positional.empty()) expected.push_back(kSlotOnArgs);
  expected.push_back(c.settingsSlot);
  EXPECT_EQ(cycle.slotCalls(), expected);
}

using S = std::vector<std::string>;
// The flags setup leaves when no option changes them; rows that name a settings file with -S
// expect kModeSettingsFile alone instead.
constexpr uint16_t kAnswerVQuery = kModeV | kModeQuery;

// Worked rows: "-PCF" then "-POF" ends in POF mode, while "-Pcf" on its own gives KFY; "-pof" in
// lower case stays positional; "?" then "-A" keeps A, but "-A" then "?" drops it; "?x" drops the
// settings flag yet keeps "job" as the file.
INSTANTIATE_TEST_SUITE_P(
    Options, ArgumentTable,
    ::testing::Values(
        ArgCase{"NoArguments", {}, kAnswerVQuery, 0, kOutputPof, nullptr, {}, 2},
        ArgCase{"CfgJob", {"-Sjob.CFG"}, kModeSettingsFile, 0, kOutputPof, "job.CFG", {}, 3},
        ArgCase{"DetailAndSettings", {"-M2", "-Sx"}, kModeSettingsFile, 2, kOutputPof, "x", {}, 2},
        ArgCase{"PofAfterPcf", {"-PCF", "-POF"}, kAnswerVQuery, 0, kOutputPof, nullptr, {}, 2},
        ArgCase{"PcfAnyCaseAfterP", {"-Pcf"}, kAnswerVQuery, 0, kOutputKfy, nullptr, {}, 2},
        ArgCase{"LowerCasePofIsPositional",
                {"-pof"},
                kAnswerVQuery,
                0,
                kOutputPof,
                nullptr,
                {"-pof"},
                2},
        ArgCase{"QueryThenA", {"?", "-A"}, kModeQuery | kModeA, 0, kOutputPof, nullptr, {}, 2},
        ArgCase{"AThenQueryDropsA", {"-A", "?"}, kModeQuery, 0, kOutputPof, nullptr, {}, 2},
        ArgCase{"QueryWordDropsS", {"-Sjob", "?x"}, kModeQuery, 0, kOutputPof, "job", {}, 2},
        ArgCase{"SlashOptionsAnyCase",
                {"/v", "/y", "-d", "-P", "-?"},
                kModeV | kModeY | kModeD | kModeP | kModeQuery,
                0,
                kOutputPof,
                nullptr,
                {},
                2},
        ArgCase{"IpcAccepted", {"-IPC42", "-ipc"}, kAnswerVQuery, 0, kOutputPof, nullptr, {}, 2},
        ArgCase{"IpxPositional", {"-IPX"}, kAnswerVQuery, 0, kOutputPof, nullptr, {"-IPX"}, 2},
        ArgCase{"IpCutShortPositional", {"-IP"}, kAnswerVQuery, 0, kOutputPof, nullptr, {"-IP"}, 2},
        ArgCase{"UnknownLetterPositional",
                {"-x", "-", ""},
                kAnswerVQuery,
                0,
                kOutputPof,
                nullptr,
                {"-x", "-", ""},
                2},
        ArgCase{"BareSIsPositional", {"-S"}, kAnswerVQuery, 0, kOutputPof, nullptr, {"-S"}, 2},
        ArgCase{
            "LastSettingsFileWins", {"-sa", "-Sb"}, kModeSettingsFile, 0, kOutputPof, "b", {}, 2},
        ArgCase{
            "DetailWithoutNumber", {"-mx", "-Sj"}, kModeSettingsFile, 0, kOutputPof, "j", {}, 2},
        ArgCase{"NestedCycleVector",
                {"qzCCP", "-sjob.pcf", "-POF"},
                kModeSettingsFile,
                0,
                kOutputPof,
                "job.pcf",
                {"qzCCP"},
                2}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// A null vector with a count of 5 reads as empty: default flags and no positional arguments.
TEST(CycleSetup, NullArgumentVectorCountsAsEmpty) {
  ScopedWorkDir dir;
  TestCycle cycle;
  ASSERT_EQ(cycSetup(cycle.ctx(), nullptr, 5, 0), 1);
  EXPECT_EQ(cycle.ctx()->modeFlags, kAnswerVQuery);
  EXPECT_EQ(cycle.ctx()->argCount, 0);
}

// A negative count reads no entry, so "-Sjob" sets neither the flag nor the file.
TEST(CycleSetup, NegativeArgumentCountReadsNothing) {
  ScopedWorkDir dir;
  TestCycle cycle;
  char a[] = "-Sjob";
  char* argv[] = {a};
  ASSERT_EQ(cycSetup(cycle.ctx(), argv, -1, 0), 1);
  EXPECT_EQ(cycle.ctx()->modeFlags, kAnswerVQuery);
  EXPECT_EQ(cycle.ctx()->settingsFile, nullptr);
}

// The null entry in the middle is passed over; the entries around it are still read.
TEST(CycleSetup, NullEntriesAreSkipped) {
  ScopedWorkDir dir;
  TestCycle cycle;
  char a[] = "-Sjob";
  char b[] = "name";
  char* argv[] = {a, nullptr, b};
  ASSERT_EQ(cycSetup(cycle.ctx(), argv, 3, 0), 1);
  EXPECT_EQ(positional(cycle.ctx()), S{"name"});
  EXPECT_STREQ(cycle.ctx()->settingsFile, "job");
}

// Only the low 16 bits of the count are used, so both entries of the two-entry vector are read and
// nothing past them.
TEST(CycleSetup, ArgumentCountIsSixteenBits) {
  ScopedWorkDir dir;
  TestCycle cycle;
  char a[] = "one";
  char b[] = "two";
  char* argv[] = {a, b};
  // 65538 taken as a 16-bit count is 2.
  ASSERT_EQ(cycSetup(cycle.ctx(), argv, 65538, 0), 1);
  EXPECT_EQ(positional(cycle.ctx()), (S{"one", "two"}));
}

// The first run sets PCF mode, detail 3, a positional argument and a settings file; the second,
// given only "b", must put every one of them back to its default.
TEST(CycleSetup, SecondSetupReplacesRunState) {
  ScopedWorkDir dir;
  TestCycle cycle;
  ASSERT_EQ(setup(cycle.ctx(), {"-PCF", "-M3", "a", "-Sjob"}), 1);
  // Cleared by hand so the check below shows the second setup sets it to 1 again.
  cycle.ctx()->firstRecord = 0;
  ASSERT_EQ(setup(cycle.ctx(), {"b"}), 1);
  EXPECT_EQ(positional(cycle.ctx()), S{"b"});
  EXPECT_EQ(cycle.ctx()->outputMode, kOutputPof);
  EXPECT_EQ(cycle.ctx()->detailLevel, 0);
  EXPECT_EQ(cycle.ctx()->firstRecord, 1);
  EXPECT_EQ(cycle.ctx()->modeFlags, kAnswerVQuery);
}

// The onArgs begin/end pair appears only when a positional argument is present; "-V" alone logs
// just the settings pair.
TEST(CycleSetup, PositionalArgumentsRaiseArgsEvents) {
  ScopedWorkDir dir;
  TestCycle cycle;
  cycle.recordEvents();
  ASSERT_EQ(setup(cycle.ctx(), {"file", "-V"}), 1);
  EXPECT_EQ(cycle.events(), (std::vector<int>{kEventOnArgsBegin, kEventOnArgsEnd,
                                              kEventLoadSettingsBegin, kEventLoadSettingsEnd}));
  cycle.clearLog();
  ASSERT_EQ(setup(cycle.ctx(), {"-V"}), 1);
  EXPECT_EQ(cycle.events(), (std::vector<int>{kEventLoadSettingsBegin, kEventLoadSettingsEnd}));
}

// Slot 0 answering 0 does not make setup fail.
TEST(CycleSetup, ArgsSlotResultIsIgnored) {
  ScopedWorkDir dir;
  TestCycle cycle;
  cycle.setResult(kSlotOnArgs, 0);
  EXPECT_EQ(setup(cycle.ctx(), {"file"}), 1);
}

// A PCF loader that fails makes setup return 0 and run cleanup, which frees args and the settings
// file; the cleanup pair is the last thing logged.
TEST(CycleSetup, FailedSettingsFreeTheRunData) {
  ScopedWorkDir dir;
  TestCycle cycle;
  cycle.setResult(kSlotLoadPcf, 0);
  cycle.recordEvents();
  EXPECT_EQ(setup(cycle.ctx(), {"a", "-Sjob"}), 0);
  EXPECT_EQ(cycle.ctx()->args, nullptr);
  EXPECT_EQ(cycle.ctx()->argCount, 0);
  EXPECT_EQ(cycle.ctx()->settingsFile, nullptr);
  const std::vector<int>& ev = cycle.events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2], kEventCleanupBegin);
  EXPECT_EQ(ev.back(), kEventCleanupEnd);
}

TEST(CycleSetup, CleanupFreesRunDataButKeepsChannels) {
  ScopedWorkDir dir;
  TestCycle cycle;
  cycle.clearSlot(kSlotLoadPcf);  // the kernel's loader fills the parameters
  // One pair in job.pcf gives the kernel loader something to store, so params is non-null before
  // cleanup.
  ASSERT_TRUE(tsupport::writeFile("job.pcf", "alpha := 1\n"));
  ASSERT_EQ(setup(cycle.ctx(), {"x", "-Sjob"}), 1);
  ASSERT_NE(cycle.ctx()->params, nullptr);
  // Channel 0 is registered after setup, so the non-null check below shows cleanup leaves channels
  // alone.
  tsupport::registerQuietChannels(cycle.ctx(), {0});
  cycle.recordEvents();
  cycCleanup(cycle.ctx());
  EXPECT_EQ(cycle.ctx()->args, nullptr);
  EXPECT_EQ(cycle.ctx()->settingsFile, nullptr);
  EXPECT_EQ(cycle.ctx()->params, nullptr);
  EXPECT_EQ(cycle.ctx()->cfgLines, nullptr);
  EXPECT_NE(cycle.ctx()->channels, nullptr);
  EXPECT_EQ(cycle.events(), (std::vector<int>{kEventCleanupBegin, kEventCleanupEnd}));
}

// The child's empty slots come from the parent; the parent's empty slot comes from the kernel.
// Setup marks both descriptors inherited.
TEST(CycleInheritance, EmptySlotsComeFromTheParentChain) {
  ScopedWorkDir dir;
  TestCycle parent;
  TestCycle child(parent.ctx());
  child.clearSlot(kSlotExecute);
  child.clearSlot(kSlotLoadPcf);
  parent.clearSlot(kSlotLoadPcf);
  ASSERT_EQ(setup(child.ctx(), {"-V"}), 1);
  EXPECT_EQ(child.ctx()->slots[kSlotExecute], parent.ctx()->slots[kSlotExecute]);
  // Through the parent, from the kernel.
  EXPECT_EQ(child.ctx()->slots[kSlotLoadPcf], &cycLoadPcf);
  EXPECT_EQ(child.ctx()->inherited, 1);
  EXPECT_EQ(parent.ctx()->inherited, 1);
}

// The refusal is not remembered as a success: inherited stays 0, so the second run is checked and
// refused again, and modeFlags 0 shows no argument was read.
TEST(CycleInheritance, ParentOfAnotherInterfaceVersionIsRefusedAtEveryRun) {
  ScopedWorkDir dir;
  TestCycle parent;
  parent.ctx()->interfaceVersion = kCycleInterfaceVersion + 1;
  TestCycle child(parent.ctx());
  child.clearSlot(kSlotExecute);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(setup(child.ctx(), {"-V", "file"}), 0) << "run " << run;
    EXPECT_EQ(child.ctx()->inherited, 0);
    EXPECT_EQ(child.ctx()->slots[kSlotExecute], nullptr);
    // Refused before any argument was read.
    EXPECT_TRUE(child.slotCalls().empty());
    EXPECT_EQ(child.ctx()->modeFlags, 0);
  }
}

// Versions 4 and 5 differ from each other and from the current one; a mismatch anywhere in the
// chain is enough to refuse.
TEST(CycleInheritance, MismatchFurtherUpTheChainIsRefused) {
  ScopedWorkDir dir;
  TestCycle grand;
  grand.ctx()->interfaceVersion = 4;
  TestCycle parent(grand.ctx());
  parent.ctx()->interfaceVersion = 5;
  TestCycle child(parent.ctx());
  EXPECT_EQ(setup(child.ctx(), {"-V"}), 0);
  EXPECT_EQ(child.ctx()->inherited, 0);
}

// With the last argument 1, setup stops after inheriting: the preset modeFlags of 77 survive and
// no slot is called.
TEST(CycleInheritance, InheritOnlyStopsBeforeTheArguments) {
  TestCycle cycle;
  cycle.ctx()->modeFlags = 77;
  char a[] = "-V";
  char* argv[] = {a};
  EXPECT_EQ(cycSetup(cycle.ctx(), argv, 1, 1), 1);
  EXPECT_EQ(cycle.ctx()->modeFlags, 77);
  EXPECT_TRUE(cycle.slotCalls().empty());
}

// After cycInheritSlots on the two library descriptors, no slot of any of the four descriptors
// checked below is null.
TEST(CycleInheritance, LibraryDescriptorsResolveTheirSlots) {
  ASSERT_EQ(cycInheritSlots(&profCycleDescriptor), 1);
  ASSERT_EQ(cycInheritSlots(&pktCycleDescriptor), 1);
  // Profile: slot 2 from the kernel through the 3D Common Cycle, 0 from the
  // 3D Common Cycle, its own slots kept.
  EXPECT_EQ(profCycleDescriptor.slots[kSlotLoadPcf], &cycLoadPcf);
  EXPECT_EQ(profCycleDescriptor.slots[kSlotLoadCfg], &cycLoadCfg);
  EXPECT_EQ(profCycleDescriptor.slots[kSlotOnArgs], &cycNoOpZero);
  EXPECT_EQ(profCycleDescriptor.slots[kSlotInit], &cyc3dInit);
  EXPECT_EQ(profCycleDescriptor.slots[kSlotExecute], &profExecute);
  EXPECT_EQ(profCycleDescriptor.slots[kSlotClose], &cyc3dClose);
  // Pocket: slots 2 to 5 from the kernel.
  for (int slot = kSlotLoadPcf; slot <= kSlotOptionQuery; ++slot) {
    EXPECT_EQ(pktCycleDescriptor.slots[slot], kernelCycleDescriptor.slots[slot]) << slot;
  }
  EXPECT_EQ(pktCycleDescriptor.slots[kSlotClose], &pktEnd);
  for (const CycleDescriptor* d :
       {&kernelCycleDescriptor, &cyc3dCycleDescriptor, &profCycleDescriptor, &pktCycleDescriptor}) {
    for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_NE(d->slots[slot], nullptr) << slot;
  }
}

TEST(VersionText, DescriptorFormThenFileVersionAtSetup) {
  // CTest runs each test in a process of its own, where the text is not
  // final yet; in a shared process an earlier setup made it final.
  if (cycVersionIsFinal() == 0) {
    cycVersionFromDescriptor(&profCycleDescriptor);
    EXPECT_STREQ(cycVersionText(), "6.00-08.06.2001");
    cycVersionFromDescriptor(&kernelCycleDescriptor);
    EXPECT_STREQ(cycVersionText(), "5.00-25.03.1999");
  }

  ScopedWorkDir dir;
  TestCycle cycle;
  // Setup switches the text to the file version form and makes it final.
  ASSERT_EQ(setup(cycle.ctx(), {"-V"}), 1);
  ASSERT_NE(cycModulePath(), nullptr);
  char expected[kVersionTextSize];
  cycFormatFileVersion(expected, sizeof expected);
  EXPECT_STREQ(cycVersionText(), expected);
  EXPECT_EQ(cycVersionIsFinal(), 1);
  // Final: a later descriptor does not change it.
  cycVersionFromDescriptor(&kernelCycleDescriptor);
  EXPECT_STREQ(cycVersionText(), expected);
}

// The file version form is the four version numbers joined by dots, written twice with "-"
// between.
TEST(VersionText, FileVersionForm) {
  char text[kVersionTextSize];
  cycFormatFileVersion(text, sizeof text);
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%d.%d.%d.%d", kFileVersionNumbers[0],
                kFileVersionNumbers[1], kFileVersionNumbers[2], kFileVersionNumbers[3]);
  EXPECT_EQ(std::string(text), std::string(numbers) + "-" + numbers);
  // A small buffer is cut, never overrun.
  char small[4] = {'x', 'x', 'x', 'x'};
  // A size of 3 holds two characters and the terminating NUL, so the text reads as the first two
  // characters of the numbers; the fourth byte stays 'x'.
  cycFormatFileVersion(small, 3);
  EXPECT_EQ(std::string(small), std::string(numbers).substr(0, 2));
}

// Two calls return the same pointer, so the path is kept, not rebuilt on each call.
TEST(VersionText, ModulePathIsStable) {
  const char* first = cycModulePath();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cycModulePath(), first);
}

// A missing file and a null path both return 0.
TEST(BypassEcho, MissingFileEchoesNothing) {
  ScopedWorkDir dir;
  EXPECT_EQ(cycEchoBypassFile("no-such-file", kBypassLineLength), 0);
  EXPECT_EQ(cycEchoBypassFile(nullptr, kBypassLineLength), 0);
}

}  // namespace
