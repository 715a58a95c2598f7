#include "boundaries/records/bnd_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/messages/messages.h"
#include "boundaries/bnd_intervals.h"
#include "geometry/curves/curve.h"
#include "geometry/offset2d/seg2_crossings.h"
#include "geometry/primitives/primitives.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace {

class BndFileTest : public testing::Test {
 protected:
  void SetUp() override { bndFileReset(); }
  void TearDown() override { bndFileReset(); }
  std::string write(const std::string& text, const std::string& name = "b.bnd") {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  tsupport::TempDir dir_;
};

std::string square(double lo, double hi, bool repeatFirst = false) {
  auto pt = [](double x, double y) {
    return std::string("X") + std::to_string(x) + " Y" + std::to_string(y) + " Z0\n";
  };
  std::string s = "**BND 1\n" + pt(lo, lo) + pt(hi, lo) + pt(hi, hi) + pt(lo, hi);
  if (repeatFirst) s += pt(lo, lo);
  return s + "**END\n";
}

int chainLength(const BoundaryRec* b) {
  int n = 0;
  for (; b != nullptr; b = b->next) ++n;
  return n;
}

TEST_F(BndFileTest, BlockTable) {
  const struct {
    const char* name;
    std::string text;
    int segCount;  // of the first boundary, -1 for none
    double xMax;
  } rows[] = {
      {"one point is refused", "**BND 1\nX1 Y1 Z0\n**END\n", -1, 0},
      {"two coinciding points are refused", "**BND 1\nX1 Y1 Z0\nX1.000001 Y1 Z0\n**END\n", -1, 0},
      {"two points that go there and back are refused", "**BND 1\nX0 Y0 Z0\nX4 Y0 Z0\n**END\n", -1,
       0},
      {"implicit close", square(0, 10), 4, 10},
      {"repeated first point", square(0, 10, true), 4, 10},
      {"near duplicates collapse",
       "**BND 1\nX0 Y0 Z0\nX5 Y0 Z0\nX5.000004 Y0.000004 Z0\nX5 Y5 Z0\n**END\n", 3, 5},
      {"blank lines, a NEXT line and an unterminated block",
       "\n**BND 1\n\nX0 Y0 Z0\n**NEXT\nX2 Y0 Z0\n   \nX2 Y2 Z0\n", 3, 2},
      {"lower-case letters are no coordinates",
       "**BND 1\nx9 y9 z9 X0 Y0 Z0\nx9 y9 z9 X3 Y0 Z0\nX3 Y3 Z0\n**END\n", 3, 3},
      {"a keyword must be the whole token", "**BNDX 1\nX0 Y0 Z0\nX1 Y0 Z0\n**END\n", -1, 0},
      {"CLN before any BND is skipped", "**CLN\nX0 Y0 Z0\n**END\n" + square(0, 1), 4, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    BoundaryRec* chain = bndReadFile(write(r.text).c_str(), 0, 0);
    if (r.segCount < 0) {
      EXPECT_EQ(chain, nullptr);
      continue;
    }
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->segCount, r.segCount);
    EXPECT_EQ(chain->isOuter, 1);
    EXPECT_EQ(chain->originKind, kBndOriginRead);
    EXPECT_NEAR(chain->xMax, r.xMax, 1e-12);
    // The contour is closed.
    const Seg2& first = chain->segs[0];
    const Seg2& last = chain->segs[chain->segCount - 1];
    EXPECT_EQ(first.x0, last.x1);
    EXPECT_EQ(first.y0, last.y1);
    bndFreeList(chain);
  }
}

// A damaged file is refused as a whole, with a message that names the file
// and the line: a coordinate that is no finite number (also one that
// overflows a double) or lies beyond kMaxFileCoordinate, a block of fewer
// than three distinct points (its "**BND" line), also after good blocks.
TEST_F(BndFileTest, DamagedFilesAreRefusedNamingTheLine) {
  const struct {
    const char* name;
    std::string text;
    int message;
    int line;
    const char* lineText;
  } rows[] = {
      {"overflowing x", "**BND 1\nX0 Y0 Z0\nX1e999 Y0 Z0\nX1 Y1 Z0\n**END\n", 346, 3,
       "X1e999 Y0 Z0"},
      {"x beyond a kilometre", "**BND 1\nX0 Y0 Z0\nX1e308 Y0 Z0\nX1 Y1 Z0\n**END\n", 346, 3,
       "X1e308 Y0 Z0"},
      {"negative y beyond a kilometre", "**BND 1\nX0 Y0 Z0\nX1 Y-1000001 Z0\nX1 Y1 Z0\n", 346, 3,
       "X1 Y-1000001 Z0"},
      {"nan x", "**BND 1\nX0 Y0 Z0\nXnan Y0 Z0\nX1 Y1 Z0\n**END\n", 346, 3, "Xnan Y0 Z0"},
      {"infinite z", "**BND 1\nX0 Y0 Zinf\nX1 Y0 Z0\nX1 Y1 Z0\n**END\n", 346, 2, "X0 Y0 Zinf"},
      {"a word for y", square(0, 1) + "**BND 2\nX0 Y0 Z0\nX1 Yes Z0\n", 346, 9, "X1 Yes Z0"},
      {"bad point of a curve block", square(0, 1) + "**CLN\nX0 Y0 Z1e999\n**END\n", 346, 8,
       "X0 Y0 Z1e999"},
      {"a file cut to two points", "**BND 1\nX0 Y0 Z0\nX4 Y0 Z0\n", 347, 1, "**BND 1"},
      {"an empty block after a good one", square(0, 1) + "**BND 2\n**END\n", 347, 7, "**BND 2"},
      {"three points, two the same", square(0, 1) + "**BND 2\nX0 Y0\nX4 Y0\nX0 Y0\n**END\n", 347, 7,
       "**BND 2"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = write(r.text);
    tsupport::MessageCapture messages;
    EXPECT_EQ(bndReadFile(path.c_str(), 0, 0), nullptr);
    const std::string expected =
        std::to_string(r.message) + "," + path + ":" + std::to_string(r.line) + ": " + r.lineText;
    EXPECT_NE(std::find(messages.values.begin(), messages.values.end(), expected),
              messages.values.end())
        << expected;
  }
  // The limit itself is a coordinate.
  BoundaryRec* chain =
      bndReadFile(write("**BND 1\nX-1e6 Y0 Z0\nX1e6 Y0 Z0\nX1e6 Y1e6 Z1e6\n**END\n").c_str(), 0, 0);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->xMax, kMaxFileCoordinate);
  bndFreeList(chain);
}

TEST_F(BndFileTest, MissingLetterTakesThePreviousFileValue) {
  BoundaryRec* chain = bndReadFile(write("**BND 1\nY1 Z0\nX4 Y1\nX4 Y5\n**END\n").c_str(), 0, 0);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->segs[0].x0, 0.0);  // no X on the first line: 0
  EXPECT_EQ(chain->segs[0].y0, 1.0);
  EXPECT_EQ(chain->segs[1].x0, 4.0);
  bndFreeList(chain);
}

TEST_F(BndFileTest, ManyBlocksAreAllRead) {
  std::string text;
  for (int i = 0; i < 2050; ++i) text += square(3 * i, 3 * i + 1);
  BoundaryRec* chain = bndReadFile(write(text).c_str(), 0, 0);
  EXPECT_EQ(chainLength(chain), 2050);
  bndFreeList(chain);
}

TEST_F(BndFileTest, ClnBlocksAttachOrFailTheRead) {
  std::string cln = "**CLN\n";
  for (int i = 0; i < 5; ++i)
    cln += std::string("X") + std::to_string(i) + " Y0 Z" + std::to_string(i) + "\n";
  BoundaryRec* chain = bndReadFile(write(square(0, 10) + cln + "**END\n").c_str(), 0, 0);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->clnCount, 5);
  EXPECT_EQ(chain->clnPoints[4].z, 4.0);
  bndFreeList(chain);

  std::string big = "**CLN\n";
  for (int i = 0; i < kBndClnMaxPoints + 1; ++i)
    big += std::string("X") + std::to_string(i) + " Y0 Z0\n";
  tsupport::MessageCapture messages;
  EXPECT_EQ(bndReadFile(write(square(0, 10) + square(20, 30) + big + "**END\n").c_str(), 0, 0),
            nullptr);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"706,2"}));
}

TEST_F(BndFileTest, NestedSquaresAsIslandsAndSorted) {
  // 0-10 contains 2-8 contains 4-6; the middle one runs clockwise.
  const std::string text =
      square(0, 10) + "**BND 2\nX2 Y2 Z0\nX2 Y8 Z0\nX8 Y8 Z0\nX8 Y2 Z0\n**END\n" + square(4, 6);
  BoundaryRec* plain = bndReadFile(write(text).c_str(), 0, 0);
  ASSERT_EQ(chainLength(plain), 3);
  EXPECT_EQ(plain->isOuter, 1);
  EXPECT_EQ(plain->next->isOuter, 0);
  EXPECT_EQ(plain->next->next->isOuter, 0);
  ASSERT_NE(plain->islands, nullptr);
  EXPECT_EQ(plain->islands->island, plain->next);
  bndFreeList(plain);

  BoundaryRec* sorted = bndReadFileSorted(write(text).c_str(), 0, 0, 1);
  ASSERT_EQ(chainLength(sorted), 3);
  BoundaryRec* outer = sorted;
  BoundaryRec* middle = sorted->next;
  BoundaryRec* inner = sorted->next->next;
  EXPECT_EQ(outer->isOuter, 1);
  EXPECT_EQ(middle->isOuter, 0);
  EXPECT_EQ(inner->isOuter, 1);
  ASSERT_NE(outer->islands, nullptr);
  EXPECT_EQ(outer->islands->island, middle);
  EXPECT_EQ(outer->islands->next, nullptr);
  EXPECT_EQ(inner->islands, nullptr);
  bndFreeList(sorted);
}

// The nesting of the sorted reading as it was first built: a containment
// matrix over every pair of outers, the direct container of each outer as
// the first one (in chain order) that holds it and is held by one fewer, the
// outers depth first, and each island given to the last outer in that order
// that holds its first point.  The reference for the reading, which asks
// only the outers whose boxes hold a point.
std::vector<std::vector<int>> referenceIslands(const std::vector<const BoundaryRec*>& chain,
                                               int sign) {
  auto inside = [](const BoundaryRec* point, const BoundaryRec* contour) {
    const Vec2d p{point->segs[0].x0, point->segs[0].y0};
    return seg2ChainWinding(contour->segs, contour->segCount, &p) != 0;
  };
  std::vector<int> outers, islands;
  for (int k = 0; k < static_cast<int>(chain.size()); ++k) {
    const BoundaryRec* b = chain[static_cast<std::size_t>(k)];
    (sign * seg2ChainOrientation(b->segs, b->segCount) > 0 ? outers : islands).push_back(k);
  }
  const std::size_t n = outers.size();
  std::vector<std::vector<int>> m(n, std::vector<int>(n, 0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i != j && inside(chain[static_cast<std::size_t>(outers[i])],
                           chain[static_cast<std::size_t>(outers[j])])) {
        m[i][j] = 1;
      }
    }
  }
  auto ones = [&](std::size_t i) { return std::count(m[i].begin(), m[i].end(), 1); };
  std::vector<int> parent(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    if (ones(i) == 0) continue;
    for (std::size_t j = 0; j < n; ++j) {
      if (m[i][j] == 1 && ones(j) == ones(i) - 1) {
        parent[i] = static_cast<int>(j);
        break;
      }
    }
  }
  std::vector<int> order, stack;
  for (int r = static_cast<int>(n) - 1; r >= 0; --r) {
    if (parent[static_cast<std::size_t>(r)] < 0) stack.push_back(r);
  }
  while (!stack.empty()) {
    const int k = stack.back();
    stack.pop_back();
    order.push_back(k);
    for (int c = static_cast<int>(n) - 1; c >= 0; --c) {
      if (parent[static_cast<std::size_t>(c)] == k) stack.push_back(c);
    }
  }
  std::vector<std::vector<int>> owned(chain.size());
  for (const int island : islands) {
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const int outer = outers[static_cast<std::size_t>(*it)];
      if (inside(chain[static_cast<std::size_t>(island)], chain[static_cast<std::size_t>(outer)])) {
        owned[static_cast<std::size_t>(outer)].push_back(island);
        break;
      }
    }
  }
  return owned;
}

// Random nestings of rectangles (each placed in a free cell of its parent's
// grid, so that none crosses another), in either direction, shuffled, some
// sharing edges with their neighbours' cells: the sorted reading gives every
// outer the islands the reference gives it, in the same order.
TEST_F(BndFileTest, SortedReadingNestsAsTheReference) {
  std::mt19937 random(20261212);
  auto rect = [](double x0, double y0, double x1, double y1, bool clockwise) {
    auto pt = [](double x, double y) {
      return "X" + std::to_string(x) + " Y" + std::to_string(y) + " Z0\n";
    };
    return "**BND 1\n" +
           (clockwise ? pt(x0, y0) + pt(x0, y1) + pt(x1, y1) + pt(x1, y0)
                      : pt(x0, y0) + pt(x1, y0) + pt(x1, y1) + pt(x0, y1)) +
           "**END\n";
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> blocks;
    // Children of the rectangle (x0, y0)-(x1, y1) at depth d.
    std::function<void(double, double, double, double, int)> fill =
        [&](double x0, double y0, double x1, double y1, int d) {
          const int cells = 1 + static_cast<int>(random() % 3);
          const double w = (x1 - x0) / cells, h = (y1 - y0) / cells;
          for (int cy = 0; cy < cells; ++cy) {
            for (int cx = 0; cx < cells; ++cx) {
              if (random() % 3 == 0) continue;
              const double margin = (random() % 4 == 0) ? 0.0 : 0.1 * w;
              const double a = x0 + cx * w + margin, b = y0 + cy * h + margin;
              const double c = x0 + (cx + 1) * w - margin, e = y0 + (cy + 1) * h - margin;
              blocks.push_back(rect(a, b, c, e, random() % 2 == 0));
              if (d < 4 && margin > 0)
                fill(a + 0.05 * w, b + 0.05 * h, c - 0.05 * w, e - 0.05 * h, d + 1);
            }
          }
        };
    fill(0, 0, 1000, 1000, 0);
    if (blocks.empty()) continue;
    std::shuffle(blocks.begin(), blocks.end(), random);
    std::string text;
    for (const std::string& b : blocks) text += b;
    const int sign = round % 2 == 0 ? 1 : -1;
    BoundaryRec* chain = bndReadFileSorted(write(text).c_str(), 0, 0, sign);
    ASSERT_NE(chain, nullptr) << round;
    std::vector<const BoundaryRec*> records;
    for (const BoundaryRec* b = chain; b != nullptr; b = b->next) records.push_back(b);
    ASSERT_EQ(records.size(), blocks.size());
    const std::vector<std::vector<int>> expected = referenceIslands(records, sign);
    for (std::size_t k = 0; k < records.size(); ++k) {
      std::vector<int> got;
      for (const BoundaryIslandNode* node = records[k]->islands; node != nullptr;
           node = node->next) {
        got.push_back(static_cast<int>(std::find(records.begin(), records.end(), node->island) -
                                       records.begin()));
      }
      EXPECT_EQ(got, expected[k]) << "round " << round << ", boundary " << k;
    }
    bndFreeList(chain);
  }
}

// The island detection as it was first built: every pair in chain order,
// crossing pairs passed over, then the first point of the later contour
// tested against the earlier one while it is outer, then the other way.
// Returns the islands of each contour (chain positions, in order).
std::vector<std::vector<int>> referenceDetectedIslands(const std::vector<const BoundaryRec*>& c) {
  const std::size_t n = c.size();
  std::vector<int> outer(n, 1);
  std::vector<std::vector<int>> islands(n);
  auto inside = [&](std::size_t point, std::size_t contour) {
    const Vec2d p{c[point]->segs[0].x0, c[point]->segs[0].y0};
    return seg2ChainWinding(c[contour]->segs, c[contour]->segCount, &p) != 0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      Seg2Isect one;
      if (seg2ChainIntersect(c[i]->segs, c[i]->segCount, c[j]->segs, c[j]->segCount, &one, 1) !=
          0) {
        continue;
      }
      if (outer[i] != 0 && inside(j, i)) {
        outer[j] = 0;
        islands[i].push_back(static_cast<int>(j));
      }
      if (outer[j] != 0 && inside(i, j)) {
        outer[i] = 0;
        islands[j].push_back(static_cast<int>(i));
      }
    }
  }
  return islands;
}

// Random files of nested rectangles and circles, some crossing others, some
// sharing edges, some first points on another contour, in shuffled,
// outermost-first and innermost-first order: the island detection gives
// every contour the islands that comparing every pair gives it, in the same
// order, and the same outer flags.
TEST_F(BndFileTest, IslandDetectionAsEveryPairCompared) {
  std::mt19937 random(20261213);
  auto pt = [](double x, double y) {
    char line[64];
    std::snprintf(line, sizeof line, "X%.6f Y%.6f Z0\n", x, y);
    return std::string(line);
  };
  auto rect = [&](double x0, double y0, double x1, double y1) {
    return "**BND 1\n" + pt(x0, y0) + pt(x1, y0) + pt(x1, y1) + pt(x0, y1) + "**END\n";
  };
  auto circle = [&](double cx, double cy, double r, int n) {
    std::string text = "**BND 1\n";
    for (int a = 0; a < n; ++a) {
      text += pt(cx + r * std::cos(6.283185307179586 * a / n),
                 cy + r * std::sin(6.283185307179586 * a / n));
    }
    return text + "**END\n";
  };
  for (int round = 0; round < 30; ++round) {
    std::vector<std::string> blocks;
    std::uniform_real_distribution<double> u(0, 100);
    for (int k = 0; k < 25; ++k) {
      const double x = u(random), y = u(random), r = 1 + u(random) / 4;
      switch (random() % 4) {
        case 0:
          blocks.push_back(circle(x, y, r, 8 + static_cast<int>(random() % 40)));
          break;
        case 1:  // nested squares about one point
          for (int d = 0; d < 4; ++d) {
            blocks.push_back(rect(x - r + d, y - r + d, x + r - d + 4, y + r - d + 4));
          }
          break;
        case 2:  // a square and one sharing its left edge inside it
          blocks.push_back(rect(x, y, x + r, y + r));
          blocks.push_back(rect(x, y + r / 4, x + r / 2, y + r / 2));
          break;
        default:
          blocks.push_back(rect(x, y, x + r, y + r / 3));
          break;
      }
    }
    if (round % 3 == 1) {
      std::sort(blocks.begin(), blocks.end(),
                [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    } else if (round % 3 == 2) {
      std::reverse(blocks.begin(), blocks.end());
    } else {
      std::shuffle(blocks.begin(), blocks.end(), random);
    }
    std::string text;
    for (const std::string& b : blocks) text += b;
    BoundaryRec* chain = bndReadFile(write(text).c_str(), 0, 0);
    ASSERT_NE(chain, nullptr) << round;
    std::vector<const BoundaryRec*> records;
    for (const BoundaryRec* b = chain; b != nullptr; b = b->next) records.push_back(b);
    const std::vector<std::vector<int>> expected = referenceDetectedIslands(records);
    for (std::size_t k = 0; k < records.size(); ++k) {
      std::vector<int> got;
      for (const BoundaryIslandNode* node = records[k]->islands; node != nullptr;
           node = node->next) {
        got.push_back(static_cast<int>(std::find(records.begin(), records.end(), node->island) -
                                       records.begin()));
      }
      EXPECT_EQ(got, expected[k]) << "round " << round << ", boundary " << k;
      std::size_t held = 0;
      for (const auto& list : expected) held += std::count(list.begin(), list.end(), k);
      EXPECT_EQ(records[k]->isOuter, held == 0 ? 1 : 0) << "round " << round << ", boundary " << k;
    }
    bndFreeList(chain);
  }
}

// The sorted reading asks only the boxes that hold a point: 3,000 nested
// squares (each holding all the smaller ones, in alternating directions)
// and 20,000 small squares side by side read in a fraction of a second
// (108 s and over a minute when every pair was compared).
TEST_F(BndFileTest, SortedReadingOfManyBoundariesFindsTheirIslands) {
  std::string nested;
  for (int i = 0; i < 3000; ++i) {
    const double lo = 0.01 * i, hi = 100 - 0.01 * i;
    std::string block = square(lo, hi);
    if (i % 2 == 1) {
      block = "**BND 1\nX" + std::to_string(lo) + " Y" + std::to_string(lo) + "\nX" +
              std::to_string(lo) + " Y" + std::to_string(hi) + "\nX" + std::to_string(hi) + " Y" +
              std::to_string(hi) + "\nX" + std::to_string(hi) + " Y" + std::to_string(lo) +
              "\n**END\n";
    }
    nested += block;
  }
  std::string small;
  for (int i = 0; i < 20000; ++i) {
    const double x = 3.0 * (i % 200), y = 3.0 * (i / 200);
    small += "**BND 1\nX" + std::to_string(x) + " Y" + std::to_string(y) + "\nX" +
             std::to_string(x + 2) + "\nY" + std::to_string(y + 2) + "\nX" + std::to_string(x) +
             "\n**END\n";
  }
  struct Case {
    const char* name;
    std::string path;
    int outers;
    int islands;
  };
  const Case cases[] = {{"nested", write(nested, "nested.bnd"), 1500, 1500},
                        {"side by side", write(small, "small.bnd"), 20000, 0}};
  for (const Case& c : cases) {
    BoundaryRec* chain = bndReadFileSorted(c.path.c_str(), 0, 0, 1);
    int outers = 0, islands = 0;
    for (const BoundaryRec* b = chain; b != nullptr; b = b->next) {
      outers += b->isOuter;
      for (const BoundaryIslandNode* node = b->islands; node != nullptr; node = node->next) {
        ++islands;
      }
    }
    EXPECT_EQ(outers, c.outers) << c.name;
    EXPECT_EQ(islands, c.islands) << c.name;
    bndFreeList(chain);
  }
}

// Island detection looks only at boundaries whose boxes meet: 20,000 small
// squares side by side (each fourth one holding an island) read in well
// under the minutes that comparing every pair took, with the same islands.
TEST_F(BndFileTest, TwentyThousandBoundariesReadWithTheirIslands) {
  std::string text;
  int expectedIslands = 0;
  for (int i = 0; i < 20000; ++i) {
    const double x = 3.0 * (i % 200);
    const double y = 3.0 * (i / 200);
    text += "**BND 1\nX" + std::to_string(x) + " Y" + std::to_string(y) + "\nX" +
            std::to_string(x + 2) + "\nY" + std::to_string(y + 2) + "\nX" + std::to_string(x) +
            "\n**END\n";
    if (i % 4 == 0) {
      text += "**BND 2\nX" + std::to_string(x + 0.5) + " Y" + std::to_string(y + 0.5) + "\nX" +
              std::to_string(x + 1.5) + "\nY" + std::to_string(y + 1.5) + "\nX" +
              std::to_string(x + 0.5) + "\n**END\n";
      ++expectedIslands;
    }
  }
  const std::string path = write(text);
  BoundaryRec* chain = bndReadFile(path.c_str(), 0, 0);
  int outers = 0;
  int islands = 0;
  for (const BoundaryRec* b = chain; b != nullptr; b = b->next) {
    if (b->isOuter == 0) continue;
    ++outers;
    for (const BoundaryIslandNode* n = b->islands; n != nullptr; n = n->next) {
      ++islands;
      EXPECT_EQ(n->island->isOuter, 0);
      EXPECT_GE(n->island->xMin, b->xMin);
      EXPECT_LE(n->island->xMax, b->xMax);
    }
  }
  EXPECT_EQ(outers, 20000);
  EXPECT_EQ(islands, expectedIslands);
  bndFreeList(chain);
}

// Blank lines take no memory: 20 MB of them after a boundary (each once an
// empty string of its own, 1 GB in all) still read as that boundary, and a
// damaged line after them is named by its number in the file.
TEST_F(BndFileTest, MillionsOfBlankLinesTakeNoMemory) {
  const std::size_t blanks = 20u << 20;
  const std::string path = write(square(0, 10) + std::string(blanks, '\n') + "**BND 2\nXnan\n");
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  tsupport::MessageCapture messages;
  EXPECT_EQ(bndReadFile(path.c_str(), 0, 0), nullptr);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "KiB more at the peak";
  const std::string expected = "346," + path + ":" + std::to_string(6 + blanks + 2) + ": Xnan";
  EXPECT_NE(std::find(messages.values.begin(), messages.values.end(), expected),
            messages.values.end())
      << expected;
}

TEST_F(BndFileTest, ReduceOffsetShrinksOuterAndGrowsIslands) {
  const std::string text = square(0, 10) + square(4, 6);
  BoundaryRec* chain = bndReadFile(write(text).c_str(), 0, 1.0);
  ASSERT_EQ(chainLength(chain), 2);
  EXPECT_NEAR(chain->xMin, 1.0, 1e-9);
  EXPECT_NEAR(chain->xMax, 9.0, 1e-9);
  EXPECT_NEAR(chain->next->xMin, 3.0, 1e-9);
  EXPECT_NEAR(chain->next->xMax, 7.0, 1e-9);
  bndFreeList(chain);
  // Without a reduce offset the extra outer offset is not applied either.
  bndSetOuterExtraOffset(2.0);
  chain = bndReadFile(write(square(0, 10)).c_str(), 0, 0);
  EXPECT_EQ(chain->xMin, 0.0);
  bndFreeList(chain);
}

TEST_F(BndFileTest, UnreadablePathsGiveNull) {
  EXPECT_EQ(bndReadFile(nullptr, 0, 0), nullptr);
  EXPECT_EQ(bndReadFile("", 0, 0), nullptr);
  EXPECT_EQ(bndReadFile(dir_.file("none.bnd").c_str(), 0, 0), nullptr);
  EXPECT_EQ(bndReadFile(dir_.path().c_str(), 0, 0), nullptr);
}

TEST(BndRectTest, CounterClockwiseFromTheLowerLeft) {
  BoundaryRec* r = bndNewRect(1, 5, 2, 4);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->segCount, 4);
  EXPECT_EQ(r->originKind, kBndOriginRect);
  EXPECT_EQ(r->segs[0].x0, 1.0);
  EXPECT_EQ(r->segs[0].x1, 5.0);
  EXPECT_EQ(r->segs[1].y1, 4.0);
  EXPECT_EQ(r->segs[3].y1, 2.0);
  EXPECT_EQ(bndOffset(r, 1.0), 1);
  EXPECT_EQ(r->xMin, 0.0);
  EXPECT_EQ(r->yMax, 5.0);
  bndFreeList(r);
}

// A line along x at height y from x0 to x1 (the curve owns its points).
CurveRec* lineX(double y, double x0, double x1) {
  const Vec3d a{x0, y, 0};
  const Vec3d b{x1, y, 0};
  return curveNewLine3d(&a, &b);
}

TEST(BndIntervalsTest, LineAcrossASquareWithAnIsland) {
  BoundaryRec* outer = bndNewRect(0, 10, 0, 10);
  BoundaryRec* island = bndNewRect(4, 6, 4, 6);
  island->isOuter = 0;
  outer->next = island;
  auto* node = static_cast<BoundaryIslandNode*>(std::calloc(1, sizeof(BoundaryIslandNode)));
  node->island = island;
  outer->islands = node;
  CurveRec* line = lineX(5, -5, 15);  // parameters 0 .. 20
  ASSERT_GT(bndSetCurveIntervals(outer, line), 0);
  ASSERT_EQ(outer->intervalCount, 2);
  EXPECT_NEAR(outer->intervals[0].first, 5, 1e-9);
  EXPECT_NEAR(outer->intervals[0].second, 9, 1e-9);
  EXPECT_NEAR(outer->intervals[1].first, 11, 1e-9);
  EXPECT_NEAR(outer->intervals[1].second, 15, 1e-9);
  EXPECT_EQ(bndParamInside(outer, 4.99999), 1);
  EXPECT_EQ(bndParamInside(outer, 4.9999), 0);
  EXPECT_EQ(bndParamInside(outer, 10), 0);
  // A positive contact offset enlarges the outer boundary and shrinks the
  // island.
  outer->contactOffset = 1;
  island->contactOffset = 0.5;
  ASSERT_EQ(bndSetCurveIntervals(outer, line), 2);
  EXPECT_NEAR(outer->intervals[0].first, 4, 1e-9);
  EXPECT_NEAR(outer->intervals[0].second, 9.5, 1e-9);
  EXPECT_NEAR(outer->intervals[1].first, 10.5, 1e-9);
  EXPECT_NEAR(outer->intervals[1].second, 16, 1e-9);
  curveFree(line);
  // One of its own edges gives the whole curve.
  CurveRec* edge = lineX(0, 0, 10);
  BndPair* iv = nullptr;
  EXPECT_EQ(bndCurveInsideIntervals(outer, edge, &iv), 1);
  EXPECT_EQ(iv[0].first, edge->t0);
  EXPECT_EQ(iv[0].second, edge->t1);
  std::free(iv);
  curveFree(edge);
  bndFreeList(outer);
}

TEST(BndIntervalsTest, SubtractionTable) {
  const struct {
    const char* name;
    std::vector<BndPair> intervals, islands, expected;
  } rows[] = {
      {"inside splits", {{0, 10}}, {{4, 6}}, {{0, 4}, {6, 10}}},
      {"covers the start", {{0, 10}}, {{-1, 3}}, {{3, 10}}},
      {"covers the end", {{0, 10}}, {{8, 12}}, {{0, 8}}},
      {"covers both", {{0, 10}}, {{-1, 11}}, {}},
      {"before and after", {{0, 10}}, {{-5, -1}, {11, 12}}, {{0, 10}}},
      {"two inside", {{0, 10}}, {{2, 3}, {5, 6}}, {{0, 2}, {3, 5}, {6, 10}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    int count = static_cast<int>(r.intervals.size());
    auto* iv = static_cast<BndPair*>(std::malloc(sizeof(BndPair) * r.intervals.size()));
    std::copy(r.intervals.begin(), r.intervals.end(), iv);
    ASSERT_EQ(
        bndIntervalsSubtract(&iv, &count, r.islands.data(), static_cast<int>(r.islands.size())), 1);
    ASSERT_EQ(count, static_cast<int>(r.expected.size()));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(iv[i].first, r.expected[static_cast<size_t>(i)].first);
      EXPECT_EQ(iv[i].second, r.expected[static_cast<size_t>(i)].second);
    }
    std::free(iv);
  }
}

}  // namespace
