#include "model/mesh/item_bands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct BandRow {
  const char* name;
  int count;     // items
  int bands;     // bytes drawn from [0, bands), and the marker 255 now and then
  int band;      // the band walked
  int also;      // the second byte the single-byte walk takes
  int spanMost;  // most bands an item's pair spans
};

class ItemBandsTable : public ::testing::TestWithParam<BandRow> {};

std::vector<uint8_t> bandBytes(const BandRow& row, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> band(0, row.bands - 1);
  std::vector<uint8_t> out(static_cast<std::size_t>(row.count));
  for (uint8_t& b : out) b = rng() % 11 == 0 ? 255 : static_cast<uint8_t>(band(rng));
  return out;
}

std::vector<uint8_t> bandPairs(const BandRow& row, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> band(0, row.bands - 1), span(0, row.spanMost);
  std::vector<uint8_t> out;
  for (int i = 0; i < row.count; ++i) {
    const int first = band(rng);
    out.push_back(static_cast<uint8_t>(first));
    out.push_back(static_cast<uint8_t>(std::min(first + span(rng), 255)));
  }
  return out;
}

// What a walk called: the items the body got, the items ahead got, and
// whether each item went ahead before the body got it.
struct WalkCalls {
  std::vector<int> body, ahead;
  bool aheadFirst = true;
};

// Both walks give exactly the items a plain test of each item's bytes
// gives, in ascending order: whole steps of 16, the items after the last
// step, bytes above 127 and the items of the second byte.  Walked with an
// ahead, the body gets the same items, and ahead gets them too, in the same
// order, each before the body (fewer steps than ahead reaches, and more).
TEST_P(ItemBandsTable, WalksGiveThePlainTestsItems) {
  const BandRow& row = GetParam();
  const auto band = static_cast<uint8_t>(row.band);
  const auto also = static_cast<uint8_t>(row.also);
  const auto record = [](WalkCalls* calls) {
    return std::make_pair(
        [calls](int i) {
          // Ahead gets the items in ascending order (checked after the walk):
          // the item went ahead when ahead got it or a later one.
          calls->aheadFirst =
              calls->aheadFirst && !calls->ahead.empty() && calls->ahead.back() >= i;
          calls->body.push_back(i);
        },
        [calls](int i) { calls->ahead.push_back(i); });
  };
  const auto check = [](const WalkCalls& calls, const std::vector<int>& want, const char* walk,
                        unsigned seed) {
    EXPECT_EQ(calls.body, want) << walk << " with ahead, seed " << seed;
    EXPECT_EQ(calls.ahead, want) << walk << " ahead, seed " << seed;
    EXPECT_TRUE(calls.aheadFirst) << walk << " ahead after the body, seed " << seed;
  };
  for (unsigned seed = 1; seed <= 5; ++seed) {
    const std::vector<uint8_t> bytes = bandBytes(row, seed);
    std::vector<int> want, got;
    for (int i = 0; i < row.count; ++i) {
      if (bytes[static_cast<std::size_t>(i)] == band || bytes[static_cast<std::size_t>(i)] == also)
        want.push_back(i);
    }
    forItemsOfBand(bytes.data(), row.count, band, also, [&](int i) { got.push_back(i); });
    EXPECT_EQ(got, want) << "bytes, seed " << seed;
    WalkCalls calls;
    const auto [body, ahead] = record(&calls);
    forItemsOfBand(bytes.data(), row.count, band, also, body, ahead);
    check(calls, want, "bytes", seed);

    const std::vector<uint8_t> pairs = bandPairs(row, seed);
    want.clear();
    got.clear();
    for (int i = 0; i < row.count; ++i) {
      const std::size_t k = 2 * static_cast<std::size_t>(i);
      if (pairs[k] <= band && pairs[k + 1] >= band) want.push_back(i);
    }
    forItemsSpanningBand(pairs.data(), row.count, band, [&](int i) { got.push_back(i); });
    EXPECT_EQ(got, want) << "pairs, seed " << seed;
    WalkCalls pairCalls;
    const auto [pairBody, pairAhead] = record(&pairCalls);
    forItemsSpanningBand(pairs.data(), row.count, band, pairBody, pairAhead);
    check(pairCalls, want, "pairs", seed);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ItemBandsTable,
                         ::testing::Values(BandRow{"NoItems", 0, 8, 0, 0, 1},
                                           BandRow{"OneItem", 1, 1, 0, 255, 0},
                                           BandRow{"BelowOneStep", 15, 3, 1, 1, 1},
                                           BandRow{"OneStep", 16, 4, 2, 255, 1},
                                           BandRow{"StepsAndTail", 1000 + 7, 16, 0, 255, 2},
                                           BandRow{"LastBand", 4096 + 3, 16, 15, 15, 1},
                                           BandRow{"HighBands", 3000 + 9, 254, 200, 255, 40},
                                           BandRow{"WideSpans", 2000, 100, 50, 50, 99}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
