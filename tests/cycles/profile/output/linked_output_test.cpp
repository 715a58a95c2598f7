// A level's paths sent out in order through the link output on a wavy
// field, with links along the surface between near pieces and macros and
// links through the retract plane between far ones: the moves and markers
// must be those of one thread whatever the team, and so must the messages,
// each in its place among the moves and sent from the thread of the output.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/messages/messages.h"
#include "base/parallel_team.h"
#include "cycles/profile/output/level_output.h"
#include "links/fitted/tool_drops.h"
#include "links/output/link_output.h"
#include "links/output/move_hooks.h"
#include "model/contact/contact_settings.h"
#include "support/link_trace.h"
#include "support/message_capture.h"
#include "support/test_models.h"

namespace {

constexpr PointStatus kCut = pointStatusMake(kPointKindContact, kPointCut);
constexpr PointStatus kGap = pointStatusMake(kPointKindContact, kPointGap);
constexpr PointStatus kDropped = pointStatusMake(kPointKindContact, kPointDropped);

// Whether every move also records the surface selection's floor, top and
// keep flag that a point entry would load from the settings there.
bool gRecordSettings = false;
// Whether the next move is the first of an output.
bool gFirstMove = false;

// Every move to the bit (hexadecimal floating point), among the markers the
// trace records.
int recordExactMove(const double p[3], int type) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%c %a %a %a", type == 0 ? 'r' : 'f', p[0], p[1], p[2]);
  tsupport::LinkTrace::lines().emplace_back(buf);
  if (gRecordSettings) {
    // A host slow to take the first move: the team's threads begin the
    // drops of the first links before the walk gets to them.
    if (gFirstMove) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gFirstMove = false;
    ContactContext now;
    contactContextLoad(&now);
    std::snprintf(buf, sizeof buf, "settings %a %a %d", now.zFloor, now.zTop, now.keepUntouched);
    tsupport::LinkTrace::lines().emplace_back(buf);
  }
  return 0;
}
void recordPieceBegin() { tsupport::LinkTrace::lines().emplace_back("piece+"); }
void recordPieceEnd() { tsupport::LinkTrace::lines().emplace_back("piece-"); }

double wave(double x, double y) { return 2.5 * std::sin(x / 3.0) * std::cos(y / 4.0); }

struct LinkedRow {
  const char* name;
  int pathLinkMode;
  int surfaceLinkLift;
  bool shankCheck;
  int climbMode;
};

class LinkedLevelOutput : public ::testing::TestWithParam<LinkedRow> {
 protected:
  LinkedLevelOutput()
      : field_(testmodels::heightField(wave, -40, 40, -40, 40, 80, 80), kModelKindFacets,
               testmodels::ballTool(2)) {}

  void SetUp() override {
    contactSettingsReset();
    field_.buildGrid();
    model()->maxStep = 1;
    model()->minStep = 0.01;
    saved_ = pathOutputSetEmitters(PathEmitters{});
    linkInstallFacetEmitters();
  }
  void TearDown() override {
    gRecordSettings = false;
    pathOutputSetEmitters(saved_);
    msgSetLevel(nullptr, kMsgDefaultLevel);
    linkStateLoad();
    contactSettingsReset();
  }

  ModelRec* model() { return field_.model(); }

  // Lines along x, a zigzag 1.5 apart; every seventh lies far off in x, so
  // that it is reached through the retract plane with its macros; every
  // third has a gap (two pieces linked along the surface) and every fifth a
  // point the thinning dropped.
  PlineList* level() {
    PlineList* list = plineListNew();
    for (int k = 0; k < 30; ++k) {
      const double y = -22 + 1.5 * k;
      const double shift = k % 7 == 6 ? 45 : 0;
      Pline* path = plineNew(64, 0);
      for (int i = 0; i <= 40; ++i) {
        const double x = (k % 2 == 0 ? -20 + i : 20 - i) - shift;
        Vec3d p{x, y, 50};
        linkDropToolAt(model(), &p, nullptr);
        PointStatus status = kCut;
        if (k % 3 == 1 && (i == 19 || i == 20)) status = kGap;
        if (k % 5 == 2 && i == 11) status = kDropped;
        plineAppend(path, i, &p, status, nullptr, 0);
      }
      path->tag = k;
      plineListAppendOwned(list, path);
    }
    return list;
  }

  // The level sent out, as profOutputPathList does, with the given threads.
  std::vector<std::string> output(int threads) {
    const LinkedRow& row = GetParam();
    LinkParams params = tsupport::straightMacroLinkParams(8);
    params.macro.approachRadius = 2;
    params.macro.retractRadius = 2;
    params.pathLinkMode = static_cast<int16_t>(row.pathLinkMode);
    params.climbMode = static_cast<int16_t>(row.climbMode);
    params.stepMin = 0.005;
    params.stepMax = 2;
    ToolShape* tool = model()->tool;
    tool->length = row.shankCheck ? 2.5 : 0;
    tool->shankDiameter = row.shankCheck ? 6 : 0;
    params.holderCheck = static_cast<int16_t>(row.shankCheck ? 2 : 0);

    PlineList* list = level();
    if (foreignSelection_) {
      // A selection whose floor and top are not the model's, as another
      // model's drops would leave it.
      contactSetFacetModel(model()->facets, model()->facetCount, model()->minCorners,
                           model()->maxCorners, model()->candidates, model()->floorZ - 7,
                           model()->topZ + 7, 0);
    }
    const tsupport::LinkTrace trace;
    gFirstMove = true;
    linkSetMoveHooks(recordExactMove, recordPieceBegin, recordPieceEnd);
    // Messages from any thread but this one reach the host where it does
    // not expect them, at a time that depends on the team.
    tsupport::ThreadMessageSink messages(&tsupport::LinkTrace::lines(), "msg ");
    linkStateLoad();
    linkRunOutput().surfaceLinkLift = row.surfaceLinkLift;
    linkResetState(linkRunOutput());
    linkStartNewSection(linkRunOutput(), model());
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    int out = 0;
    parallelTaskTeam(30, 4, [&]() { out = pathListOutputInOrder(list, &params, model(), 1); });
    omp_set_num_threads(saved);
    EXPECT_EQ(out, 1) << row.name << ", " << threads << " threads";
    EXPECT_EQ(linkFinishOutput(linkRunOutput(), &params, model()), 0) << row.name;
    EXPECT_EQ(messages.offThread(), 0) << row.name << ", " << threads << " threads";
    plineListFree(list);
    return tsupport::LinkTrace::lines();
  }

  // The output at 3 and 8 threads is one, line for line.
  void expectSameForAnyTeam(const std::vector<std::string>& one) {
    const LinkedRow& row = GetParam();
    for (const int threads : {3, 8}) {
      const std::vector<std::string> many = output(threads);
      ASSERT_EQ(many.size(), one.size()) << row.name << ", " << threads << " threads";
      for (std::size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(many[i], one[i]) << row.name << ", " << threads << " threads, line " << i;
      }
    }
  }

  testmodels::TestModel field_;
  PathEmitters saved_;
  bool foreignSelection_ = false;
};

TEST_P(LinkedLevelOutput, MovesAreThoseOfOneThreadForAnyTeam) {
  const LinkedRow& row = GetParam();
  const std::vector<std::string> one = output(1);
  // Many links of both kinds: infeeds or smooth links along the surface,
  // and links through the retract plane.
  const auto count = [&](const char* marker) { return std::count(one.begin(), one.end(), marker); };
  EXPECT_GE(count("m114") + count("m113"), 20) << row.name;
  EXPECT_GE(count("m101"), 4) << row.name;
  expectSameForAnyTeam(one);
}

// With the trace on, the links' curves and drops send messages; a drop made
// ahead of its turn must send its messages where the walk takes it, and
// from the walk's thread, never from the thread that made it.
TEST_P(LinkedLevelOutput, MessagesAreThoseOfOneThreadInTheirPlace) {
  const LinkedRow& row = GetParam();
  msgSetLevel(nullptr, kMsgDefaultLevel | kMsgTraceFlag);
  const std::vector<std::string> one = output(1);
  if (row.pathLinkMode >= 2) {
    // The smooth links' curves trace their making.
    const auto traced = std::count_if(one.begin(), one.end(), [](const std::string& line) {
      return line.rfind("msg 9999,", 0) == 0;
    });
    EXPECT_GE(traced, 20) << row.name;
  }
  expectSameForAnyTeam(one);
}

// A drop of the walk's own leaves the model's selection in the settings
// for the point entries after it; a drop made ahead of its turn, on any
// thread, must neither leave it there at its own time nor fail to leave it
// where the walk takes the drop.  Every move records what a point entry
// would load: the same as on one thread, move for move.
TEST_P(LinkedLevelOutput, SettingsLeftForLaterDropsAreThoseOfOneThread) {
  const LinkedRow& row = GetParam();
  foreignSelection_ = true;
  gRecordSettings = true;
  const std::vector<std::string> one = output(1);
  // The first link already puts the model's own floor there.
  char own[96];
  std::snprintf(own, sizeof own, "settings %a %a %d", model()->floorZ, model()->topZ, 0);
  EXPECT_GE(std::count(one.begin(), one.end(), std::string(own)), 200) << row.name;
  expectSameForAnyTeam(one);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedLevelOutput,
    ::testing::Values(LinkedRow{"straight", 1, 0, false, 1}, LinkedRow{"smooth", 2, 0, false, 1},
                      LinkedRow{"smooth closed", 3, 0, false, 1}, LinkedRow{"tent", 1, 1, false, 1},
                      LinkedRow{"shank check", 1, 0, true, 1}, LinkedRow{"climb", 2, 1, false, 2}),
    [](const ::testing::TestParamInfo<LinkedRow>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

}  // namespace
