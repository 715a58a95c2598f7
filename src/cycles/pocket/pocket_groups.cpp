/*
 * Collects the rest regions of a level into POCKET and cuts them afterwards, one region at a time.
 * Contours are grouped by the groupMark in their header, and each group is numbered from
 * pktLastPocketGroup. pktJoinPocketGroups reorders whole groups so that groups starting at the
 * same point sit side by side, then writes the list back. pktRunPocketGroups saves INPUT first. It
 * then makes each group the only content of INPUT, sets pktLevelTop and pktLevelDepth and the
 * kernel's start point from that group, and runs the INPUT level loop. Afterwards it restores the
 * saved INPUT.
 */
#include "cycles/pocket/pocket_groups.h"

#include <cstddef>
#include <vector>

#include "cycles/pocket/contours/contour_store.h"
#include "cycles/pocket/contours/held_contour.h"
#include "cycles/pocket/elements/element_geometry.h"
#include "cycles/pocket/pocket_run.h"
#include "cycles/pocket/rest/rest_regions.h"
#include "cycles/pocket/run/kernel_errors.h"
#include "cycles/pocket/run/kernel_settings.h"
#include "cycles/pocket/run/run_state.h"

namespace {

// The start lies this part of the way from the chord's middle beyond the
// circle's centre.
constexpr double kStartBeyond = 0.1;

using Group = std::vector<PktHeldContour>;

// Reports the kernel's out-of-memory code and returns -1, which is the failure result of the
// public functions here.
int pocketGroupsNoMemory() {
  pktKernelError(kPktCodeNoMemory);
  return -1;
}

// A header that cannot be read counts as group 0, so it joins any neighbouring group 0.
int groupOf(PktList list, int i) {
  PktContour h;
  return pktListGetHeader(list, &h, i) < 0 ? 0 : h.groupMark;
}

// The groups of the list in their order, each with its contours.
std::vector<Group> readGroups(PktList list) {
  std::vector<Group> groups;
  // Each pass takes the contours from i up to the next change of group number. For example, marks
  // 1,1,2 give the groups [0,2) and [2,3). The loop ends when pktNextGroup returns -1.
  for (int i = 0; i >= 0 && i < pktListCount(list);) {
    const int next = pktNextGroup(i, list);
    const int end = next < 0 ? pktListCount(list) : next;
    Group g(static_cast<std::size_t>(end - i));
    // The result of pktHoldContour is not checked here, so a contour that cannot be held stays
    // default-constructed in the group.
    for (int k = i; k < end; ++k) pktHoldContour(list, k, &g[static_cast<std::size_t>(k - i)]);
    groups.push_back(std::move(g));
    i = next;
  }
  return groups;
}

// Empties the list and fills it with the contours; false when one is refused.
bool writeList(PktList list, const std::vector<PktHeldContour>& contours) {
  // On a refusal the list is left partly rewritten.
  if (pktListRemoveAll(list) != 1) return false;
  for (const PktHeldContour& c : contours) {
    if (pktInsertHeld(list, c, -1) != 1) return false;
  }
  return true;
}

// Where the group's first contour starts; false for a group without one.
bool groupStart(const Group& g, Vec2d* start) {
  // A group with no first element has no start point, so pktJoinPocketGroups leaves it where it
  // is.
  if (g.empty() || g.front().count() == 0) return false;
  *start = pktStartOf(&g.front().elements[0]);
  return true;
}

}  // namespace

void pktStartAtRestCircle(const PktElement& arc) {
  KernelSettings& k = pktKernelSettings;
  pktSetRestCircle(&arc);
  const Vec2d s = pktStartOf(&arc);
  const Vec2d e = pktEndOf(&arc);
  const double f = 1.0 + kStartBeyond;
  // The start is the centre pushed 10 % away from the chord's middle: centre + 0.1 * (centre -
  // middle). For centre (0,0), start (1,0) and end (0,1), the middle is (0.5,0.5) and the start
  // comes out at (-0.05,-0.05).
  k.startX = f * arc.p0.x - kStartBeyond * (s.x + e.x) / 2.0;
  k.startY = f * arc.p0.y - kStartBeyond * (s.y + e.y) / 2.0;
  k.startGiven = 1;
  k.startRingKnown = 1;
  k.startReach = pktRestReach();
}

int pktCopyToPocket(PktList list) {
  // The group number is used up even when the list is empty.
  const int group = ++pktLastPocketGroup;
  for (int i = 0; i < pktListCount(list); ++i) {
    PktHeldContour c;
    if (!pktHoldContour(list, i, &c)) return pocketGroupsNoMemory();
    // Every copied contour gets the z range of the current depth level, so one group holds exactly
    // one depth level.
    c.header.topZ = pktLevelTop;
    c.header.bottomZ = pktLevelTop - pktLevelDepth;
    c.header.groupMark = static_cast<int16_t>(group);
    if (pktInsertHeld(PktList::Pocket, c, -1) != 1) return pocketGroupsNoMemory();
  }
  return 1;
}

int pktNextGroup(int i, PktList list) {
  const int n = pktListCount(list);
  // A negative i asks for the first group, which starts at position 0.
  if (i < 0) return n > 0 ? 0 : -1;
  const int group = groupOf(list, i);
  for (int k = i + 1; k < n; ++k) {
    if (groupOf(list, k) != group) return k;
  }
  return -1;
}

int pktJoinPocketGroups(PktList list) {
  std::vector<Group> groups = readGroups(list);
  bool moved = false;
  for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
    Vec2d start;
    if (!groupStart(groups[g], &start)) continue;
    for (std::size_t later = g + 1; later < groups.size(); ++later) {
      Vec2d other;
      if (!groupStart(groups[later], &other) || !pktPointsEqual(&start, &other)) continue;
      // Only the first later match is moved, to the slot right after group g. A match that is
      // already adjacent counts as no move.
      if (later != g + 1) {
        Group partner = std::move(groups[later]);
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(later));
        groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(g + 1), std::move(partner));
        moved = true;
      }
      break;
    }
  }
  // When no group moved, the list is not rewritten at all.
  if (!moved) return 1;
  std::vector<PktHeldContour> contours;
  for (Group& g : groups) {
    for (PktHeldContour& c : g) contours.push_back(std::move(c));
  }
  return writeList(list, contours) ? 1 : pocketGroupsNoMemory();
}

int pktRunPocketGroups(PktList list) {
  // INPUT is copied first, because each group overwrites it.
  std::vector<PktHeldContour> input(static_cast<std::size_t>(pktListCount(PktList::Input)));
  for (std::size_t i = 0; i < input.size(); ++i) {
    pktHoldContour(PktList::Input, static_cast<int>(i), &input[i]);
  }
  int result = 1;
  for (const Group& g : readGroups(list)) {
    // INPUT is written before the empty check, so an empty group leaves INPUT empty for that pass.
    if (!writeList(PktList::Input, g)) {
      result = pocketGroupsNoMemory();
      break;
    }
    if (g.empty()) continue;
    pktLevelTop = g.front().header.topZ;
    pktLevelDepth = g.front().header.topZ - g.front().header.bottomZ;
    // A group whose first contour has no elements still sets the level's z range but is not cut.
    if (g.front().count() == 0) continue;
    pktStartAtRestCircle(g.front().elements[0]);
    // A group that fails is told by its message; the next one is cut.
    (void)pktRunInputLevels(pktMainOrientation);
  }
  // The input contours are the level loop's again: later nesting levels
  // take their islands from them.
  if (!writeList(PktList::Input, input)) result = pocketGroupsNoMemory();
  return result;
}
