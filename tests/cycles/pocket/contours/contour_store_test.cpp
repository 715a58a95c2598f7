/*
 * Tests the pocket contour store: a set of kPktListCount named lists, each holding up to
 * kPktListCapacity entries. An entry is a header plus its own copy of up to kPktMaxElements
 * elements. A list has to be opened before it takes entries, and a position of -1 means the last
 * entry, or the end when inserting. The store is global (pktContourStore), so the fixture opens
 * Temp before each test and clears the five lists the tests touch afterwards. Edge cases form a
 * parameterized table of StoreCase rows: a set-up, an operation returning an int, and the expected
 * result and contents of Temp.
 */
#include "cycles/pocket/contours/contour_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A contour of n lines whose x coordinates carry the tag, so that entries
// can be told apart after they moved.
std::vector<PktElement> lines(int n, int tag) {
  // Element i runs from (tag, i) to (tag, i+1); for example, lines(3, 4) gives element 2 a p1.y of
  // 3.
  std::vector<PktElement> e(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    e[i] = PktElement{kPktLine, tag, {double(tag), double(i)}, {double(tag), double(i + 1)}, {0, 0},
                      0.0,      0};
  }
  return e;
}

PktContour headerOf(int n, int level) {
  PktContour h{};
  h.elementCount = n;
  h.level = static_cast<int16_t>(level);
  // No parent.
  h.parent = -1;
  return h;
}

// Appends a contour of n elements tagged tag to list.
int append(PktList list, int n, int tag, int level = 1) {
  const std::vector<PktElement> e = lines(n, tag);
  const PktContour h = headerOf(n, level);
  // Position -1 appends. The result is 1 when the entry is stored and 0 when it is refused.
  return pktListInsert(list, e.data(), &h, -1);
}

// The tag of the entry at a position (its first element's), -1 when none.
int tagAt(PktList list, int position) {
  PktContour h{};
  // A failed lookup and an entry without elements both give -1; the tag is read through the
  // header's elements pointer.
  if (pktListGetHeader(list, &h, position) < 0 || h.elementCount == 0) return -1;
  return h.elements[0].tag;
}

class ContourStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pktListOpen(PktList::Temp), 1); }
  void TearDown() override {
    // Temp is the only list SetUp opens; the others are cleared in case a test opened or filled
    // them.
    for (const PktList l :
         {PktList::Main, PktList::Gkt, PktList::Span, PktList::Temp, PktList::Sec}) {
      pktListClear(l);
    }
  }
};

TEST_F(ContourStoreTest, NamesMapToTheirIndexCaseSensitively) {
  const char* names[] = {"MAIN", "GKT",    "SPAN",    "INSEL",    "REST",     "INPUT",  "ORIG",
                         "TEMP", "CLAMPS", "CUT_GKT", "CUT_SPAN", "CUT_BACK", "POCKET", "SEC"};
  for (int i = 0; i < kPktListCount; ++i) EXPECT_EQ(pktListIndex(names[i]), i) << names[i];
  // Lookups are exact: no case folding, no trimming and no prefix match.
  for (const char* bad : {"main", "", "MAIN ", "CUT"}) EXPECT_EQ(pktListIndex(bad), -1) << bad;
  EXPECT_EQ(pktListIndex(nullptr), -1);
  for (int i = 0; i < kPktListCount; ++i) {
    EXPECT_STREQ(pktListName(static_cast<PktList>(i)), names[i]);
  }
}

// One row per edge case of the store: a set-up, the operation's result and
// what the list holds afterwards.
struct StoreCase {
  const char* name;
  std::function<void()> setup;
  std::function<int()> op;
  int result;
  int countAfter;
  std::vector<int> tagsAfter;  // tags of the entries in order (checked when not empty)
};

// Each row runs under the fixture, so it starts from a freshly opened, empty Temp.
class StoreEdgeCases : public ContourStoreTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreEdgeCases, ResultAndContents) {
  const StoreCase& c = GetParam();
  if (c.setup) c.setup();
  EXPECT_EQ(c.op(), c.result);
  EXPECT_EQ(pktListCount(PktList::Temp), c.countAfter);
  // Only the listed positions are checked, so rows with an empty tagsAfter check the count alone.
  for (size_t i = 0; i < c.tagsAfter.size(); ++i) {
    EXPECT_EQ(tagAt(PktList::Temp, int(i)), c.tagsAfter[i]) << "position " << i;
  }
}

// Tags 10, 11 and 12, with 2, 3 and 4 elements.
void threeEntries() {
  append(PktList::Temp, 2, 10);
  append(PktList::Temp, 3, 11);
  append(PktList::Temp, 4, 12);
}

// Sized to the largest entry, so any single entry fits unless a row passes a smaller size.
PktElement getBuffer[kPktMaxElements];

const StoreCase kStoreCases[] = {
    {"GetLastOfEmptyList",
     nullptr,
     [] {
       PktContour h{};
       return pktListGet(PktList::Temp, getBuffer, kPktMaxElements, &h, -1);
     },
     -1,
     0,
     {}},
    {"GetBeyondCount",
     threeEntries,
     [] {
       PktContour h{};
       // Position 3 equals the count of three entries, so nothing is there.
       return pktListGet(PktList::Temp, getBuffer, kPktMaxElements, &h, 3);
     },
     -1,
     3,
     {10, 11, 12}},
    {"GetLastGivesItsPosition",
     threeEntries,
     [] {
       PktContour h{};
       const int at = pktListGet(PktList::Temp, getBuffer, kPktMaxElements, &h, -1);
       // -9 is never an expected result; it marks a failed internal check.
       return at == 2 && h.elementCount == 4 && getBuffer[3].tag == 12 ? at : -9;
     },
     2,
     3,
     {10, 11, 12}},
    {"GetRefusesABufferTooSmall",
     threeEntries,
     [] {
       PktContour h{};
       getBuffer[0].tag = -7;
       // The entry at 2 has 4 elements, more than the 3 the buffer is given, so the call is
       // refused.
       const int at = pktListGet(PktList::Temp, getBuffer, 3, &h, 2);
       return getBuffer[0].tag == -7 ? at : -9;  // nothing copied
     },
     -1,
     3,
     {10, 11, 12}},
    {"MaxLevelOfNegativeLevelsIsZero",
     [] {
       // Levels below zero do not lower the maximum below 0.
       append(PktList::Temp, 1, 1, -5);
       append(PktList::Temp, 1, 2, -1);
     },
     [] { return pktListMaxLevel(PktList::Temp); },
     0,
     2,
     {}},
    {"MaxLevelOfEmptyListIsZero", nullptr, [] { return pktListMaxLevel(PktList::Temp); }, 0, 0, {}},
    {"MaxLevelIsTheLargest",
     [] {
       append(PktList::Temp, 1, 1, 3);
       append(PktList::Temp, 1, 2, 7);
       append(PktList::Temp, 1, 3, 1000);
     },
     [] { return pktListMaxLevel(PktList::Temp); },
     1000,
     3,
     {}},
    {"InsertBeyondListCapacityRefused",
     [] {
       // Tags run from 0 upward, so the first three positions hold 0, 1 and 2.
       for (int i = 0; i < kPktListCapacity; ++i) ASSERT_EQ(append(PktList::Temp, 1, i), 1);
     },
     [] { return append(PktList::Temp, 1, -3); },
     0,
     kPktListCapacity,
     {0, 1, 2}},
    {"InsertAtZeroShiftsTheOthersUp",
     threeEntries,
     [] {
       const std::vector<PktElement> e = lines(1, 9);
       const PktContour h = headerOf(1, 1);
       return pktListInsert(PktList::Temp, e.data(), &h, 0);
     },
     1,
     4,
     {9, 10, 11, 12}},
    {"InsertInTheMiddle",
     threeEntries,
     [] {
       const std::vector<PktElement> e = lines(1, 9);
       const PktContour h = headerOf(1, 1);
       return pktListInsert(PktList::Temp, e.data(), &h, 2);
     },
     1,
     4,
     {10, 11, 9, 12}},
    {"InsertBeyondCountRefused",
     threeEntries,
     [] {
       const std::vector<PktElement> e = lines(1, 9);
       const PktContour h = headerOf(1, 1);
       // Position 4 lies past the count of 3, which the store refuses.
       return pktListInsert(PktList::Temp, e.data(), &h, 4);
     },
     0,
     3,
     {10, 11, 12}},
    {"InsertOfTooManyElementsRefused",
     threeEntries,
     [] {
       const std::vector<PktElement> e = lines(kPktMaxElements + 1, 9);
       const PktContour h = headerOf(kPktMaxElements + 1, 1);
       return pktListInsert(PktList::Temp, e.data(), &h, -1);
     },
     0,
     3,
     {10, 11, 12}},
    {"InsertOfTheLargestContour",
     nullptr,
     [] {
       // Exactly kPktMaxElements elements is accepted; one more is refused above.
       const std::vector<PktElement> e = lines(kPktMaxElements, 9);
       const PktContour h = headerOf(kPktMaxElements, 1);
       return pktListInsert(PktList::Temp, e.data(), &h, -1);
     },
     1,
     1,
     {9}},
    {"InsertOfNegativeCountRefused",
     nullptr,
     [] {
       const PktContour h = headerOf(-1, 1);
       return pktListInsert(PktList::Temp, nullptr, &h, -1);
     },
     0,
     0,
     {}},
    {"InsertOfEmptyContour",
     nullptr,
     [] {
       // A count of 0 with no element array is accepted; tagAt would read -1 for this entry.
       const PktContour h = headerOf(0, 1);
       return pktListInsert(PktList::Temp, nullptr, &h, -1);
     },
     1,
     1,
     {}},
    {"ReplaceAtCountRefused",
     threeEntries,
     [] {
       const std::vector<PktElement> e = lines(1, 9);
       const PktContour h = headerOf(1, 1);
       // Replace only works on an existing entry, so position 3 (the count) is refused.
       return pktListReplace(PktList::Temp, e.data(), &h, 3);
     },
     0,
     3,
     {10, 11, 12}},
    {"ReplaceLastFreesTheOldArray",
     threeEntries,
     [] {
       const std::vector<PktElement> e = lines(5, 9);
       const PktContour h = headerOf(5, 1);
       // The last entry is swapped for one with 5 elements tagged 9; the count stays 3.
       return pktListReplace(PktList::Temp, e.data(), &h, -1);
     },
     1,
     3,
     {10, 11, 9}},
    {"ReplaceWithTooManyElementsRefused",
     threeEntries,
     [] {
       const std::vector<PktElement> e = lines(kPktMaxElements + 1, 9);
       const PktContour h = headerOf(kPktMaxElements + 1, 1);
       return pktListReplace(PktList::Temp, e.data(), &h, 0);
     },
     0,
     3,
     {10, 11, 12}},
    {"RemoveNegativeRemovesTheLast",
     threeEntries,
     [] { return pktListRemove(PktList::Temp, -1); },
     1,
     2,
     {10, 11}},
    {"RemoveFirstMovesTheOthersDown",
     threeEntries,
     [] { return pktListRemove(PktList::Temp, 0); },
     1,
     2,
     {11, 12}},
    {"RemoveBeyondLastRefused",
     threeEntries,
     [] { return pktListRemove(PktList::Temp, 3); },
     0,
     3,
     {10, 11, 12}},
    {"RemoveFromEmptyListRefused",
     nullptr,
     [] { return pktListRemove(PktList::Temp, -1); },
     0,
     0,
     {}},
    {"RemoveAllKeepsTheBlock",
     threeEntries,
     [] { return pktListRemoveAll(PktList::Temp) + 10 * append(PktList::Temp, 1, 5); },
     11,
     1,
     {5}},
    {"ReopenKeepsTheBlockAndEmpties",
     threeEntries,
     [] {
       const PktContour* block = pktContourStore.lists[pktListIndex("TEMP")].block;
       const int opened = pktListOpen(PktList::Temp);
       // Reopening keeps the same block pointer but empties the list.
       return opened == 1 && pktContourStore.lists[pktListIndex("TEMP")].block == block ? 1 : 0;
     },
     1,
     0,
     {}},
    {"ClearDropsTheBlock",
     threeEntries,
     [] {
       const int cleared = pktListClear(PktList::Temp);
       const bool noBlock = pktContourStore.lists[pktListIndex("TEMP")].block == nullptr;
       // After a clear the block is gone, and inserts are refused until the list is opened again.
       return cleared == 1 && noBlock && append(PktList::Temp, 1, 1) == 0 ? 1 : 0;
     },
     1,
     0,
     {}},
    {"SetLevelOutOfRange",
     threeEntries,
     [] { return pktListSetLevel(PktList::Temp, 4, 3); },
     -1,
     3,
     {10, 11, 12}},
    {"SetLevelOfLast",
     threeEntries,
     [] {
       // Position -1 resolves to 2, the last entry, and the new level 4 becomes the list's
       // maximum.
       return pktListSetLevel(PktList::Temp, 4, -1) == 2 ? pktListMaxLevel(PktList::Temp) : -9;
     },
     4,
     3,
     {10, 11, 12}},
    {"SetHeaderKeepsTheElements",
     threeEntries,
     [] {
       PktContour h{};
       pktListGetHeader(PktList::Temp, &h, 1);
       h.allowance = 0.25;
       h.groupMark = 3;
       pktListSetHeader(PktList::Temp, &h, 1);
       PktContour back{};
       pktListGet(PktList::Temp, getBuffer, kPktMaxElements, &back, 1);
       // The header's element count stays at 3: setting a header leaves the entry's elements
       // alone.
       return back.allowance == 0.25 && back.groupMark == 3 && back.elementCount == 3 ? 1 : 0;
     },
     1,
     3,
     {10, 11, 12}},
};

INSTANTIATE_TEST_SUITE_P(Store, StoreEdgeCases, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContourStoreTest, ValuesOutsideTheListsFailEveryOperation) {
  // One past the last list: every operation fails, returning 0 or -1 by kind, and the name is
  // empty.
  const PktList none = static_cast<PktList>(kPktListCount);
  PktContour h = headerOf(1, 1);
  const std::vector<PktElement> e = lines(1, 1);
  EXPECT_EQ(pktListOpen(none), 0);
  EXPECT_EQ(pktListClear(none), 0);
  EXPECT_EQ(pktListRemove(none, 0), 0);
  EXPECT_EQ(pktListRemoveAll(none), 0);
  EXPECT_EQ(pktListGet(none, getBuffer, kPktMaxElements, &h, 0), -1);
  EXPECT_EQ(pktListGetHeader(none, &h, 0), -1);
  EXPECT_EQ(pktListSetHeader(none, &h, 0), -1);
  EXPECT_EQ(pktListSetLevel(none, 1, 0), -1);
  EXPECT_EQ(pktListMaxLevel(none), -1);
  EXPECT_EQ(pktListCount(none), 0);
  EXPECT_EQ(pktListInsert(none, e.data(), &h, -1), 0);
  EXPECT_EQ(pktListReplace(none, e.data(), &h, 0), 0);
  EXPECT_STREQ(pktListName(none), "");
}

TEST_F(ContourStoreTest, ListThatWasNeverOpenedRefusesInserts) {
  EXPECT_EQ(pktListCount(PktList::Sec), 0);
  // Sec is cleared in TearDown but never opened, so it refuses the insert.
  EXPECT_EQ(append(PktList::Sec, 1, 1), 0);
  EXPECT_EQ(pktListCount(PktList::Sec), 0);
}

TEST_F(ContourStoreTest, EntriesOwnCopiesOfTheirElements) {
  std::vector<PktElement> e = lines(3, 4);
  const PktContour h = headerOf(3, 1);
  ASSERT_EQ(pktListInsert(PktList::Temp, e.data(), &h, -1), 1);
  e[0].tag = 99;  // the caller's array changes, the entry does not
  PktContour back{};
  ASSERT_EQ(pktListGet(PktList::Temp, getBuffer, kPktMaxElements, &back, 0), 0);
  // The stored entry points at its own array, not at the caller's.
  EXPECT_NE(back.elements, e.data());
  EXPECT_EQ(getBuffer[0].tag, 4);
  // Element 2 of lines(3, 4) ends at y = 3.
  EXPECT_EQ(getBuffer[2].p1.y, 3.0);
}

TEST_F(ContourStoreTest, ListsAreIndependent) {
  ASSERT_EQ(pktListOpen(PktList::Main), 1);
  ASSERT_EQ(pktListOpen(PktList::Gkt), 1);
  append(PktList::Main, 1, 1);
  append(PktList::Gkt, 1, 2);
  append(PktList::Gkt, 1, 3);
  EXPECT_EQ(pktListCount(PktList::Main), 1);
  EXPECT_EQ(pktListCount(PktList::Gkt), 2);
  // Span was never opened here and holds nothing.
  EXPECT_EQ(pktListCount(PktList::Span), 0);
  EXPECT_EQ(tagAt(PktList::Gkt, 0), 2);
}

}  // namespace
