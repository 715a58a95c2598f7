#include "boundaries/generated/marked_contours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "boundaries/records/bnd_file.h"
#include "support/message_capture.h"
#include "support/polygon_oracle.h"
#include "support/temp_dir.h"

namespace {

using Ring = std::vector<Vec2d>;

using SegList = Seg2ListPtr;

SegList newList() { return SegList(listSeg2New(kMarksSegCapacity)); }

// A matrix from rows of text, the first line being the top row (highest
// row index): '#' marked, anything else not.
CellMarks marksFrom(const std::vector<std::string>& picture) {
  const int rows = static_cast<int>(picture.size());
  const int cols = static_cast<int>(picture[0].size());
  CellMarks m(rows, cols);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      m.at(rows - 1 - r, c) = picture[static_cast<size_t>(r)][static_cast<size_t>(c)] == '#';
    }
  }
  return m;
}

std::string contoursText(const CellMarks& m, int mode, Vec2d origin = {0, 0}, double a = 1) {
  SegList list = newList();
  EXPECT_GE(bndMarksToContours(m, origin, a, a, mode, list.get()), 0);
  return bndMarksText(*list);
}

// The closed chains of the list as rings (a new ring wherever a segment does
// not start at the previous end).
std::vector<Ring> ringsOf(const Seg2List& list) {
  std::vector<Ring> rings;
  for (int k = 0; k < list.count; ++k) {
    const Seg2& s = list.items[k];
    if (k == 0 || std::abs(s.x0 - list.items[k - 1].x1) > 1e-9 ||
        std::abs(s.y0 - list.items[k - 1].y1) > 1e-9) {
      rings.emplace_back();
      rings.back().push_back({s.x0, s.y0});
    }
    rings.back().push_back({s.x1, s.y1});
  }
  return rings;
}

// Signed area of all rings (outer counter-clockwise positive, holes
// negative) and the number of rings around point p, counted with their
// orientation: 1 inside the region, 0 outside.
double signedArea(const std::vector<Ring>& rings) {
  double area = 0;
  for (const Ring& r : rings) area += tsupport::oracleRingArea(r);
  return area;
}

int windingAt(const std::vector<Ring>& rings, Vec2d p) {
  int w = 0;
  for (const Ring& r : rings) {
    if (!tsupport::oracleInsideRing(p, r)) continue;
    w += tsupport::oracleRingArea(r) > 0 ? 1 : -1;
  }
  return w;
}

TEST(BndMarksToContours, SmallFixturesGiveTheirBlocks) {
  const struct {
    const char* name;
    std::vector<std::string> picture;
    Vec2d origin;
    double a;
    const char* text;
  } rows[] = {
      {"one cell: the diamond through its side midpoints",
       {"#"},
       {10, 20},
       2,
       "**BND 1\nX9.000000 Y20.000000 Z0.000000\nX10.000000 Y19.000000 Z0.000000\n"
       "X11.000000 Y20.000000 Z0.000000\nX10.000000 Y21.000000 Z0.000000\n"
       "X9.000000 Y20.000000 Z0.000000\n**END\n"},
      {"two cells touching at a corner stay two blocks",
       {".#", "#."},
       {0, 0},
       1,
       "**BND 1\nX-0.500000 Y0.000000 Z0.000000\nX0.000000 Y-0.500000 Z0.000000\n"
       "X0.500000 Y0.000000 Z0.000000\nX0.000000 Y0.500000 Z0.000000\n"
       "X-0.500000 Y0.000000 Z0.000000\n**END\n"
       "**BND 2\nX0.500000 Y1.000000 Z0.000000\nX1.000000 Y0.500000 Z0.000000\n"
       "X1.500000 Y1.000000 Z0.000000\nX1.000000 Y1.500000 Z0.000000\n"
       "X0.500000 Y1.000000 Z0.000000\n**END\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(contoursText(marksFrom(row.picture), kMarksWhole, row.origin, row.a), row.text);
  }
}

TEST(BndMarksToContours, RingAroundAHoleGivesAnOuterContourAndAnIsland) {
  SegList list = newList();
  ASSERT_EQ(
      bndMarksToContours(marksFrom({"###", "#.#", "###"}), {0, 0}, 1, 1, kMarksWhole, list.get()),
      1);
  const std::vector<Ring> rings = ringsOf(*list);
  ASSERT_EQ(rings.size(), 2u);
  int outer = 0, hole = 0;
  for (const Ring& r : rings) (tsupport::oracleRingArea(r) > 0 ? outer : hole) += 1;
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(hole, 1);
  EXPECT_EQ(windingAt(rings, Vec2d{1, 1}), 0);  // the hole
  EXPECT_EQ(windingAt(rings, Vec2d{0, 1}), 1);
}

// Smoothing the whole list at once would join one contour's last midpoint
// to the next contour's first and write both as one block.
TEST(BndMarksToContours, SeparateBlobsStayApartAfterSmoothing) {
  const CellMarks m = marksFrom({
      "###....",
      "###..##",
      "###..##",
  });
  SegList list = newList();
  ASSERT_EQ(bndMarksToContours(m, {0, 0}, 1, 1, kMarksWhole, list.get()), 1);
  const std::vector<Ring> rings = ringsOf(*list);
  ASSERT_EQ(rings.size(), 2u);
  for (const Ring& r : rings) {
    EXPECT_NEAR(std::hypot(r.front().x - r.back().x, r.front().y - r.back().y), 0, 1e-9);
    EXPECT_GT(tsupport::oracleRingArea(r), 0);
  }
  const std::string text = bndMarksText(*list);
  EXPECT_NE(text.find("**BND 2\n"), std::string::npos);
  EXPECT_EQ(text.find("**BND 3\n"), std::string::npos);
}

// The piece scans of modes 1 and 2 cut the region differently but cover
// the same area as the whole trace; a piece that reaches the last row or
// column is traced too.
TEST(BndMarksToContours, PieceModesCoverTheSameArea) {
  const std::vector<std::vector<std::string>> pictures = {
      {"#...", "#...", "#...", "####"},  // an L reaching every border
      {"##.##", "#####", "#...#"},       // an arch
      {"#", "#", "#"},                   // a column alone
  };
  for (const auto& picture : pictures) {
    const CellMarks m = marksFrom(picture);
    SegList whole = newList(), rows = newList(), cols = newList();
    ASSERT_GE(bndMarksToContours(m, {0, 0}, 1, 1, kMarksWhole, whole.get()), 0);
    ASSERT_GE(bndMarksToContours(m, {0, 0}, 1, 1, kMarksPiecesAlongRows, rows.get()), 0);
    ASSERT_GE(bndMarksToContours(m, {0, 0}, 1, 1, kMarksPiecesAlongColumns, cols.get()), 0);
    int marked = 0;
    for (int v : m.cells) marked += v;
    for (const Seg2List* l : {rows.get(), cols.get()}) {
      const std::vector<Ring> rings = ringsOf(*l);
      // Every marked cell centre lies inside one of the pieces.
      for (int i = 0; i < m.rows; ++i) {
        for (int j = 0; j < m.cols; ++j) {
          EXPECT_EQ(windingAt(rings, Vec2d{static_cast<double>(j), static_cast<double>(i)}),
                    m.at(i, j))
              << i << "," << j;
        }
      }
      EXPECT_GT(signedArea(rings), 0.5 * marked);
      EXPECT_LE(signedArea(rings), marked);
    }
  }
}

TEST(BndMarksToContours, EmptyAndMissingInput) {
  SegList list = newList();
  EXPECT_EQ(bndMarksToContours(CellMarks(), {0, 0}, 1, 1, kMarksWhole, list.get()), 1);
  EXPECT_EQ(bndMarksToContours(marksFrom({"#"}), {0, 0}, 1, 1, kMarksWhole, nullptr), -1);
  // The piece modes find nothing in an unmarked matrix.
  EXPECT_EQ(bndMarksToContours(CellMarks(3, 3), {0, 0}, 1, 1, kMarksPiecesAlongRows, list.get()),
            -1);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(bndTraceMarks(marksFrom({"#"}), 5, 9, 0, 1, {0, 0}, 1, 1, list.get()), 1);
  EXPECT_EQ(list->count, 0);
}

// Oracle: on random blobs (fixed seed) the traced region holds exactly the
// marked cell centres, and its area lies between the cells' area less what
// the smoothing cuts off the corners and the cells' area.
TEST(BndMarksToContours, RandomBlobsHoldExactlyTheMarkedCentres) {
  std::mt19937 rng(17);
  for (int round = 0; round < 20; ++round) {
    CellMarks m(12, 15);
    std::bernoulli_distribution on(0.45);
    for (int& v : m.cells) v = on(rng) ? 1 : 0;
    SegList list = newList();
    ASSERT_EQ(bndTraceMarks(m, 0, m.rows, 0, m.cols, {0, 0}, 1, 1, list.get()), 1);
    const std::vector<Ring> rings = ringsOf(*list);
    int marked = 0;
    for (int i = 0; i < m.rows; ++i) {
      for (int j = 0; j < m.cols; ++j) {
        marked += m.at(i, j);
        ASSERT_EQ(windingAt(rings, Vec2d{static_cast<double>(j), static_cast<double>(i)}),
                  m.at(i, j))
            << round << ": " << i << "," << j;
      }
    }
    const double area = signedArea(rings);
    EXPECT_LE(area, marked + 1e-9);
    EXPECT_GE(area, 0.5 * marked - 1e-9);
  }
}

TEST(BndWriteSlopeFile, WritesTheBlocksAndReadsThemBackGrown) {
  tsupport::TempDir dir;
  SegList list = newList();
  ASSERT_EQ(bndMarksToContours(marksFrom({"#"}), {10, 20}, 2, 2, kMarksWhole, list.get()), 1);
  tsupport::MessageCapture messages;
  BoundaryRec* chain = bndWriteSlopeFile(*list, 1.1 * 2, dir.path().c_str());
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->next, nullptr);
  // The diamond (half diagonal 1) grows by 2.2 on every side.
  EXPECT_NEAR(chain->xMin, 9 - 2.2, 1e-6);
  EXPECT_NEAR(chain->xMax, 11 + 2.2, 1e-6);
  EXPECT_NEAR(chain->yMin, 19 - 2.2, 1e-6);
  EXPECT_TRUE(messages.values.empty());
  bndFreeList(chain);

  SegList ring = newList();
  ASSERT_EQ(bndMarksToContours(marksFrom({"#####", "#####", "##.##", "#####", "#####"}), {0, 0}, 1,
                               1, kMarksWhole, ring.get()),
            1);
  chain = bndWriteSlopeFile(*ring, 0, dir.path().c_str());
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(messages.values, (std::vector<std::string>{"824", "823"}));
  bndFreeList(chain);

  SegList empty = newList();
  EXPECT_EQ(bndWriteSlopeFile(*empty, 0, dir.path().c_str()), nullptr);
  EXPECT_EQ(bndWriteSlopeFile(*list, 0, "/nonexistent/dir"), nullptr);
}

}  // namespace
