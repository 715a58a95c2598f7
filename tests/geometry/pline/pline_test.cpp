/*
 * Exercises the Pline container: status words, creation and growth, inserting, searching and
 * interpolating by parameter, gap marking, climb modes, copying, reversing, splitting, densifying
 * and per-thread search state. The helpers lineWithParams and lineThrough build Plines, and
 * paramsOf and codesOf read back their parameters and status codes. Several tests compare the
 * library against plain reference versions written here: ReferenceFinder, referencePointAt,
 * referenceShiftClosed and referenceDensify. Some calls keep state per thread. A search remembers
 * a hint, and plineSplitIndex reports the index chosen by the latest plineSplitAtParam, so it must
 * be read after that call.
 */
#include "geometry/pline/pline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/sanitizers.h"
#include "support/test_plines.h"

namespace {

using tsupport::expectSamePline;

// Parameter tolerance the reference versions use to mirror the library's matching; table cases at
// 0.9e-5 and 1.1e-5 sit just inside and just outside it.
constexpr double kTol = 0.00001;

// Status word of a plain cut point of contact kind, used wherever the status plays no part in the
// test.
const PointStatus kCut = pointStatusMake(kPointKindContact, kPointCut);

// Takes the code first and the kind second, the reverse of pointStatusMake's argument order, with
// contact as the default kind.
int st(int code, int kind = kPointKindContact) { return pointStatusMake(kind, code); }

// A Pline along the x axis with the given parameters (point x = parameter).
PlinePtr lineWithParams(const std::vector<double>& params, int withAxes = 0) {
  // Capacity is exactly the number of parameters, so a Pline built here is full after the last
  // append; the growth test relies on this for its full-Pline search.
  PlinePtr pl(plineNew(static_cast<int>(params.size()), withAxes));
  for (double t : params) {
    const Vec3d p{t, 0, 0};
    // Appends pass no axis and flag 0; a non-negative result is the index of the new point.
    EXPECT_GE(plineAppend(pl.get(), t, &p, kCut, nullptr, 0), 0);
  }
  return pl;
}

// A Pline through the given points with the given status codes (kind 1) and
// arc-length parameters.
PlinePtr lineThrough(const std::vector<Vec3d>& pts, const std::vector<int>& codes = {}) {
  // Parameters are appended as 0 and replaced by arc length below; for example, points at x 0, 1,
  // 2 end with parameters 0, 1, 2.
  PlinePtr pl(plineNew(static_cast<int>(pts.size()), 0));
  for (size_t i = 0; i < pts.size(); ++i) {
    // An empty codes vector means every point is a cut point; otherwise codes must have one entry
    // per point.
    const int code = codes.empty() ? kPointCut : codes[i];
    EXPECT_GE(plineAppend(pl.get(), 0.0, &pts[i], st(code), nullptr, 0), 0);
  }
  plineArcLengthParams(pl.get());
  return pl;
}

std::vector<double> paramsOf(const Pline* pl) {
  // Copies only the first count parameters, not the unused room up to capacity.
  return std::vector<double>(pl->params, pl->params + pl->count);
}

std::vector<int> codesOf(const Pline* pl) {
  std::vector<int> out;
  // Strips the kind so that tables can compare codes alone.
  for (int i = 0; i < pl->count; ++i) out.push_back(pointStatusCode(pl->status[i]));
  return out;
}

// ---- status words ---------------------------------------------------------

TEST(PointStatusWord, KindLowByteCodeHighByte) {
  const PointStatus s = pointStatusMake(kPointKindApart, kPointSpecial);
  EXPECT_EQ(s, 0x0a64);
  EXPECT_EQ(pointStatusKind(s), kPointKindApart);
  EXPECT_EQ(pointStatusCode(s), kPointSpecial);
  // Replacing the code keeps the kind, so the result equals the word made from the kind and the
  // new code.
  EXPECT_EQ(pointStatusWithCode(s, kPointForeignMark), pointStatusMake(100, 100));
}

// A gap stored through either plineAppend or InsertPline loses its kind and becomes no-contact,
// while a gap candidate keeps its kind; the insert at parameter 2 lands after the two appended
// points.
TEST(PointStatusWord, StoredGapLosesItsKind) {
  PlinePtr pl(plineNew(4, 0));
  const Vec3d p{0, 0, 0};
  plineAppend(pl.get(), 0, &p, st(kPointGap, kPointKindApart), nullptr, 0);
  plineAppend(pl.get(), 1, &p, st(kPointGapCandidate, kPointKindApart), nullptr, 0);
  InsertPline(pl.get(), 2, &p, st(kPointGap), nullptr, 0);
  EXPECT_EQ(pl->status[0], pointStatusMake(kPointKindNoContact, kPointGap));
  EXPECT_EQ(pl->status[1], pointStatusMake(kPointKindApart, kPointGapCandidate));
  EXPECT_EQ(pl->status[2], pointStatusMake(kPointKindNoContact, kPointGap));
}

// ---- creation and growth --------------------------------------------------

TEST(PlineCreate, CappedFirstAllocationStillGrowsPastTheCap) {
  // A request for 100000 points with axes is capped at kPlineCapacityCap for the first allocation,
  // yet the axes and flags arrays still exist.
  PlinePtr pl(plineNewCapped(100000, 1));
  ASSERT_NE(pl, nullptr);
  EXPECT_EQ(pl->capacity, kPlineCapacityCap);
  ASSERT_NE(pl->axes, nullptr);
  ASSERT_NE(pl->flags, nullptr);
  for (int i = 0; i < 100000; ++i) {
    const Vec3d p{double(i), 0, 0};
    const Vec3d a{0, 0, 1};
    // Each append returns the new point's index; flags alternate with i & 1, so index 12345 holds
    // flag 1.
    ASSERT_EQ(plineAppend(pl.get(), i, &p, kCut, &a, i & 1), i);
  }
  EXPECT_EQ(pl->count, 100000);
  EXPECT_GE(pl->capacity, 100000);
  EXPECT_EQ(pl->params[99999], 99999.0);
  EXPECT_EQ(pl->points[76543].x, 76543.0);
  EXPECT_EQ(pl->flags[12345], 1);
  // A full Pline is searched like any other.
  PlinePtr full = lineWithParams({0, 1, 2, 3});
  ASSERT_EQ(full->count, full->capacity);
  EXPECT_EQ(plineFindParam(full.get(), 2.0, nullptr, nullptr, nullptr), 2);
}

TEST(PlineCreate, GrowthByHalfAtLeastOne) {
  struct Case {
    int capacity;
    int grown;
  };
  // Growth adds half the capacity but at least one point: 0 to 1, 1 to 2, 3 to 4 (3 / 2 rounds
  // down to 1), 4 to 6, 10 to 15. Appending capacity + 1 points forces exactly one growth.
  const Case cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {10, 15}, {40000, 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    PlinePtr pl(plineNew(c.capacity, 1));
    ASSERT_NE(pl, nullptr);
    const Vec3d p{0, 0, 0};
    for (int i = 0; i <= c.capacity; ++i) plineAppend(pl.get(), i, &p, kCut, nullptr, 0);
    EXPECT_EQ(pl->capacity, c.grown);
    EXPECT_EQ(pl->count, c.capacity + 1);
  }
  // A negative capacity yields no Pline, and freeing null returns 0.
  EXPECT_EQ(plineNew(-1, 0), nullptr);
  EXPECT_EQ(plineFree(nullptr), 0);
}

// Reserving room for n points gives the room appending up to n points
// would have grown to, and keeps the points, axes and flags already held.
TEST(PlineCreate, ReserveGivesTheRoomOfAppends) {
  struct Case {
    int capacity;
    int held;
    int wanted;
  };
  // The cases cover reserving from empty, reserving more than is held, reserving exactly the
  // capacity (10, 4, 10), and reserving less than the capacity (10, 7, 9).
  const Case cases[] = {{0, 0, 1}, {1, 1, 2}, {3, 3, 17}, {10, 4, 10}, {10, 7, 9}, {64, 64, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    PlinePtr reserved(plineNew(c.capacity, 1));
    PlinePtr appended(plineNew(c.capacity, 1));
    ASSERT_TRUE(reserved && appended);
    for (int i = 0; i < c.held; ++i) {
      const Vec3d p{1.0 * i, 2.0 * i, 3.0 * i};
      const Vec3d a{0.5, -0.5, 1.0 * i};
      // Held points get distinct point, axis and flag values, so a reserve that lost or shifted
      // data would show in the comparison.
      ASSERT_GE(plineAppend(reserved.get(), i, &p, kCut, &a, i % 3), 0);
    }
    ASSERT_EQ(plineCopy(appended.get(), reserved.get()), 1);
    EXPECT_EQ(plineReserve(reserved.get(), c.wanted), 1);
    const Vec3d p{0, 0, 0};
    for (int i = c.held; i < c.wanted; ++i) plineAppend(appended.get(), i, &p, kCut, nullptr, 0);
    EXPECT_EQ(reserved->capacity, appended->capacity);
    // Truncating the appended twin to the held count means the comparison checks only the data the
    // reserve had to keep, not the placeholder points.
    appended->count = c.held;
    tsupport::expectSamePline(reserved.get(), appended.get());
  }
  // A null Pline gives -1.
  EXPECT_EQ(plineReserve(nullptr, 1), -1);
}

TEST(PlineCreate, FailedGrowthLeavesThePlineIntact) {
  // A record that claims to be full at the largest int count: growth must
  // fail cleanly before touching any array.
  double param = 0;
  PointStatus status = 0;
  Vec3d point{1, 2, 3};
  // Only the capacity and count, both INT_MAX, are checked by name. Each array is a single stack
  // value, so a successful growth could not leave these pointers unchanged, and the checks below
  // show that nothing was touched.
  Pline fake{INT_MAX, INT_MAX, 7, &point, nullptr, nullptr, &param, &status, nullptr};
  const Vec3d p{0, 0, 0};
  EXPECT_EQ(plineAppend(&fake, 1.0, &p, kCut, nullptr, 0), -1);
  EXPECT_EQ(fake.capacity, INT_MAX);
  EXPECT_EQ(fake.count, INT_MAX);
  EXPECT_EQ(fake.points, &point);
  EXPECT_EQ(fake.params, &param);
  // Room it already has asks for no growth.
  EXPECT_EQ(plineReserve(&fake, INT_MAX), 1);
  EXPECT_EQ(fake.points, &point);
  EXPECT_EQ(plineAppend(nullptr, 1.0, &p, kCut, nullptr, 0), -1);
  EXPECT_EQ(InsertPline(nullptr, 1.0, &p, kCut, nullptr, 0), -1);
}

TEST(PlineCreate, InsertingAPointOfTheSamePlineSurvivesGrowth) {
  // The arrays move when a full Pline grows: the point and axis handed in
  // from the Pline itself must be read before that.
  PlinePtr pl(plineNew(2, 1));
  const Vec3d p0{1, 2, 3}, p1{4, 5, 6}, a0{0, 1, 0};
  plineAppend(pl.get(), 0, &p0, kCut, &a0, 1);
  plineAppend(pl.get(), 1, &p1, kCut, &a0, 1);
  // The third append grows the capacity from 2 to 3 while reading its point and axis from index 0
  // of the same Pline.
  ASSERT_EQ(plineAppend(pl.get(), 2, &pl->points[0], kCut, &pl->axes[0], 1), 2);
  EXPECT_EQ(pl->points[2].z, 3.0);
  EXPECT_EQ(pl->axes[2].y, 1.0);
  // Parameter -1 lands at index 0 of the ascending parameters 0, 1, 2. The count of 3 forces a
  // second growth, from 3 to 4, while the point is read from index 2, which holds a copy of p0, so
  // index 0 ends up as (1, 2, 3).
  ASSERT_EQ(InsertPline(pl.get(), -1, &pl->points[2], kCut, &pl->axes[1], 1), 0);
  EXPECT_EQ(pl->points[0].x, 1.0);
  EXPECT_EQ(pl->points[0].z, 3.0);
}

// ---- inserting ------------------------------------------------------------

enum class InsertFn { kInsert, kBisect };

// fn picks InsertPline or plineInsertBisect, descending picks the parameters 3, 2, 1, 0 over 0, 1,
// 2, 3, and index is where the new point must land.
struct InsertCase {
  std::string name;
  InsertFn fn;
  bool descending;
  double param;
  int index;
};

// Lets gtest print the case name rather than the struct's bytes.
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class PlineInsertTest : public testing::TestWithParam<InsertCase> {};

TEST_P(PlineInsertTest, LandsAtTheExpectedIndex) {
  const InsertCase& c = GetParam();
  PlinePtr pl = lineWithParams(c.descending ? std::vector<double>{3, 2, 1, 0}
                                            : std::vector<double>{0, 1, 2, 3});
  // The expected order is the old parameter list with the new parameter inserted at the expected
  // index, so the test checks the whole order and not just the returned index.
  std::vector<double> expected = paramsOf(pl.get());
  const Vec3d p{-7, -7, -7};
  const int at = c.fn == InsertFn::kInsert
                     ? InsertPline(pl.get(), c.param, &p, kCut, nullptr, 0)
                     : plineInsertBisect(pl.get(), c.param, &p, kCut, nullptr, 0);
  ASSERT_EQ(at, c.index);
  expected.insert(expected.begin() + c.index, c.param);
  EXPECT_EQ(paramsOf(pl.get()), expected);
  EXPECT_EQ(pl->points[at].x, -7.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlineInsertTest,
    testing::Values(
        // Ascending: a tie goes before the existing point.
        InsertCase{"ascTie", InsertFn::kInsert, false, 1.0, 1},
        InsertCase{"ascTieWithinTol", InsertFn::kInsert, false, 1.0 + 0.9e-5, 1},
        InsertCase{"ascJustPastTol", InsertFn::kInsert, false, 1.0 + 1.1e-5, 2},
        InsertCase{"ascBetween", InsertFn::kInsert, false, 2.5, 3},
        InsertCase{"ascBeforeFirst", InsertFn::kInsert, false, -1.0, 0},
        InsertCase{"ascAfterLast", InsertFn::kInsert, false, 9.0, 4},
        // Descending: a tie goes after the existing point.
        InsertCase{"descTie", InsertFn::kInsert, true, 1.0, 3},
        InsertCase{"descTieWithinTol", InsertFn::kInsert, true, 1.0 + 0.9e-5, 3},
        InsertCase{"descJustPastTol", InsertFn::kInsert, true, 1.0 + 1.1e-5, 2},
        InsertCase{"descBetween", InsertFn::kInsert, true, 2.5, 1},
        InsertCase{"descBeforeFirst", InsertFn::kInsert, true, 9.0, 0},
        InsertCase{"descAfterLast", InsertFn::kInsert, true, -1.0, 4},
        // Bisection: no tolerance, ties go after the existing point.
        InsertCase{"bisectAscTie", InsertFn::kBisect, false, 1.0, 2},
        InsertCase{"bisectAscBetween", InsertFn::kBisect, false, 2.5, 3},
        InsertCase{"bisectAscAfterLast", InsertFn::kBisect, false, 3.5, 4},
        InsertCase{"bisectAscBelowFirstKeepsOrder", InsertFn::kBisect, false, -1.0, 0},
        InsertCase{"bisectAscAtFirst", InsertFn::kBisect, false, 0.0, 1},
        InsertCase{"bisectDescBetween", InsertFn::kBisect, true, 2.5, 1},
        InsertCase{"bisectDescAfterLast", InsertFn::kBisect, true, -0.5, 4},
        InsertCase{"bisectDescBelowFirstKeepsOrder", InsertFn::kBisect, true, 4.0, 0}),
    [](const auto& info) { return info.param.name; });

// Bisection into a Pline of capacity 1: the first point goes to 0 in the empty Pline, 4 goes
// before 5, and 6 goes at the end, growing the arrays twice.
TEST(PlineInsert, BisectIntoShortPlines) {
  const Vec3d p{0, 0, 0};
  PlinePtr pl(plineNew(1, 0));
  EXPECT_EQ(plineInsertBisect(pl.get(), 5.0, &p, kCut, nullptr, 0), 0);
  EXPECT_EQ(plineInsertBisect(pl.get(), 4.0, &p, kCut, nullptr, 0), 0);
  EXPECT_EQ(plineInsertBisect(pl.get(), 6.0, &p, kCut, nullptr, 0), 2);
  EXPECT_EQ(paramsOf(pl.get()), (std::vector<double>{4, 5, 6}));
}

TEST(PlineInsert, AxesAndFlagsMoveWithTheirPoints) {
  PlinePtr pl(plineNew(2, 1));
  const Vec3d p{0, 0, 0};
  const Vec3d a0{1, 0, 0}, a1{0, 1, 0};
  plineAppend(pl.get(), 0, &p, kCut, &a0, 5);
  plineAppend(pl.get(), 2, &p, kCut, &a1, 6);
  // The insert passes no axis and flag 9; the neighbours' axes and flags must move along with
  // their points.
  ASSERT_EQ(InsertPline(pl.get(), 1, &p, kCut, nullptr, 9), 1);
  EXPECT_EQ(pl->axes[0].x, 1.0);
  EXPECT_EQ(pl->axes[1].z, 1.0);  // no axis given: (0, 0, 1)
  EXPECT_EQ(pl->axes[2].y, 1.0);
  EXPECT_EQ(pl->flags[0], 5);
  EXPECT_EQ(pl->flags[1], 9);
  EXPECT_EQ(pl->flags[2], 6);
}

// ---- searching by parameter -----------------------------------------------

TEST(PlineFindParam, MatchesWithinTheTolerance) {
  // Built with an axes array but no axes given, so every point holds the default axis (0, 0, 1)
  // and the search reports hasAxis 1.
  PlinePtr pl = lineWithParams({0, 1, 2, 3, 4, 5}, 1);
  struct Case {
    double param;
    int index;
  };
  // Matches hold within 0.9e-5 on either side and fail at 1.1e-5; values beyond the ends and NaN
  // give -1.
  const Case cases[] = {
      {3.0, 3}, {3.0 + 0.9e-5, 3}, {3.0 - 0.9e-5, 3}, {3.0 + 1.1e-5, -1}, {3.0 - 1.1e-5, -1},
      {0.0, 0}, {5.0, 5},          {5.5, -1},         {-1.0, -1},         {std::nan(""), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    Vec3d point{-1, -1, -1};
    Vec3d axis{-1, -1, -1};
    int hasAxis = -1;
    EXPECT_EQ(plineFindParam(pl.get(), c.param, &point, &axis, &hasAxis), c.index);
    if (c.index >= 0) {
      EXPECT_EQ(point.x, double(c.index));
      EXPECT_EQ(hasAxis, 1);
      EXPECT_EQ(axis.z, 1.0);  // appended without an axis: (0, 0, 1)
    }
  }
  // An empty Pline and a null Pline both give -1 and write nothing through the null out-pointers.
  PlinePtr empty(plineNew(4, 0));
  EXPECT_EQ(plineFindParam(empty.get(), 0.0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(plineFindParam(nullptr, 0.0, nullptr, nullptr, nullptr), -1);
}

// The search as a plain backward scan with a hint, for comparison.
struct ReferenceFinder {
  // -1 makes the first probe index 0, because the probe is the index after the last hit.
  int hint = -1;
  int find(const std::vector<double>& p, double param) {
    const int n = static_cast<int>(p.size());
    // Strictly less than kTol, so a difference of exactly kTol does not match.
    const auto within = [&](double v) { return std::fabs(v - param) < kTol; };
    int found = -1;
    // The modulo wraps a hint on the last index back to 0.
    const int h = (hint + 1) % n;
    if (within(p[h])) {
      found = h;
    } else {
      // Scans backward from the end and stops at the first match, or once a value lies more than
      // kTol below param. On descending parameters the last value is the smallest, so that stop
      // can fire at once, and the search then succeeds only through the hint.
      for (int i = n - 1; i >= 0; --i) {
        if (within(p[i])) {
          found = i;
          break;
        }
        if (p[i] < param - kTol) break;
      }
    }
    // A miss stores -1, so the next search starts by probing index 0.
    hint = found;
    return found;
  }
};

std::vector<double> randomAscending(std::mt19937& rng, int n) {
  // Steps include duplicates and steps at and around the tolerance.
  const double steps[] = {0, 0.5e-5, 1e-5, 1.5e-5, 2e-5, 0.01, 0.3, 1.0};
  std::uniform_int_distribution<int> pick(0, 7);
  std::vector<double> p{0.0};
  for (int i = 1; i < n; ++i) p.push_back(p.back() + steps[pick(rng)]);
  return p;
}

TEST(PlineFindParam, AgreesWithAPlainBackwardScan) {
  std::mt19937 rng(31);
  for (int round = 0; round < 40; ++round) {
    std::vector<double> p = randomAscending(rng, 1 + round * 7);
    // Every fourth round searches descending parameters by reversing the list.
    const bool descending = round % 4 == 3;
    if (descending) std::reverse(p.begin(), p.end());
    PlinePtr pl = lineWithParams(p);
    ReferenceFinder ref;
    // Bring the thread's hint to -1 with a failed search.
    ASSERT_EQ(plineFindParam(pl.get(), 1e300, nullptr, nullptr, nullptr), -1);
    std::uniform_int_distribution<size_t> idx(0, p.size() - 1);
    std::uniform_real_distribution<double> off(-2e-5, 2e-5);
    for (int q = 0; q < 300; ++q) {
      // Every third query hits a stored value exactly; the others are offset by up to 2e-5, which
      // straddles the tolerance.
      const double param = p[idx(rng)] + (q % 3 == 0 ? 0.0 : off(rng));
      ASSERT_EQ(plineFindParam(pl.get(), param, nullptr, nullptr, nullptr), ref.find(p, param))
          << "round " << round << " param " << param;
    }
  }
}

// The forward point lookup as a plain scan, for comparison.
int referencePointAt(const std::vector<double>& p, const std::vector<Vec3d>& pts, double param,
                     Vec3d* out) {
  // Needs at least two parameters. The lower end takes no tolerance, while the upper end accepts
  // up to kTol past the last point.
  const int n = static_cast<int>(p.size());
  if (param < p[0] || param > p[n - 1] + kTol) return -1;
  int i = 1;
  while (i < n - 1 && !(p[i] > param - kTol)) ++i;
  // A query within the tolerance of the segment start returns that stored point itself instead of
  // interpolating.
  if (std::fabs(param - p[i - 1]) < kTol) {
    *out = pts[i - 1];
  } else {
    const double f = (param - p[i - 1]) / (p[i] - p[i - 1]);
    *out = {pts[i - 1].x + (pts[i].x - pts[i - 1].x) * f,
            pts[i - 1].y + (pts[i].y - pts[i - 1].y) * f,
            pts[i - 1].z + (pts[i].z - pts[i - 1].z) * f};
  }
  return i - 1;
}

TEST(PlinePointAtParam, AgreesWithAPlainForwardScan) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> coord(-10, 10);
  for (int round = 0; round < 30; ++round) {
    std::vector<double> p = randomAscending(rng, 2 + round * 5);
    // Makes the last segment's parameter span 0.5 long, so interpolation on it never divides by
    // zero.
    p.back() += 0.5;  // the last segment has a span
    std::vector<Vec3d> pts;
    PlinePtr pl(plineNew(0, 0));
    for (double t : p) {
      pts.push_back({coord(rng), coord(rng), coord(rng)});
      plineAppend(pl.get(), t, &pts.back(), kCut, nullptr, 0);
    }
    std::uniform_real_distribution<double> at(p.front() - 0.1, p.back() + 0.1);
    for (int q = 0; q < 200; ++q) {
      // Even queries use stored parameters exactly; odd ones are drawn up to 0.1 outside both
      // ends.
      const double param = q % 2 ? at(rng) : p[q % p.size()];
      Vec3d got{}, want{};
      const int r = plinePointAtParamFwd(pl.get(), param, &got);
      ASSERT_EQ(r, referencePointAt(p, pts, param, &want)) << param;
      if (r >= 0) {
        // Compared with EXPECT_EQ, so the library's interpolation must agree with the reference's
        // formula bit for bit.
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.z, want.z);
      }
    }
  }
}

TEST(PlinePointAtParam, EdgesOfTheRange) {
  PlinePtr pl = lineThrough({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  struct Case {
    const char* name;
    double param;
    int result;
    double x;
  };
  // Just below the first parameter is rejected even within the tolerance, while up to 0.9e-5 past
  // the last is accepted and extrapolated along the last segment.
  const Case cases[] = {
      {"belowFirst", -0.9e-5, -1, 0},
      {"atFirst", 0.0, 0, 0},
      {"interior", 0.25, 0, 0.25},
      {"atInteriorPoint", 1.0, 0, 1.0},
      {"atLast", 2.0, 1, 2.0},
      {"pastLastWithinTol", 2.0 + 0.9e-5, 1, 2.0 + 0.9e-5},
      {"pastLastBeyondTol", 2.0 + 1.1e-5, -1, 0},
      {"nan", std::nan(""), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3d out{};
    EXPECT_EQ(plinePointAtParamFwd(pl.get(), c.param, &out), c.result);
    if (c.result >= 0) {
      EXPECT_NEAR(out.x, c.x, 1e-12);
    }
  }
}

TEST(PlinePointAtParam, SinglePointGivesThatPoint) {
  PlinePtr pl(plineNew(1, 1));
  const Vec3d p{4, 5, 6}, a{0, 1, 0};
  plineAppend(pl.get(), 2.0, &p, kCut, &a, 1);
  Vec3d out{}, axis{};
  EXPECT_EQ(plinePointAtParamFwd(pl.get(), 2.0, &out), 0);
  EXPECT_EQ(out.y, 5.0);
  // A lone point answers an axis query 0.5e-5 away from its parameter, but a point query at
  // parameter 1.0 fails and no split is possible.
  EXPECT_EQ(plineAxisAtParam(pl.get(), 2.0 + 0.5e-5, &out, &axis), 1);
  EXPECT_EQ(axis.y, 1.0);
  EXPECT_EQ(plinePointAtParamFwd(pl.get(), 1.0, &out), -1);
  EXPECT_EQ(plineSplitAtParam(pl.get(), 2.0, 0.1), -1);
  PlinePtr empty(plineNew(1, 1));
  EXPECT_EQ(plinePointAtParamFwd(empty.get(), 0.0, &out), -1);
}

TEST(PlineAxisAtParam, TurnsBetweenNeighbourAxes) {
  PlinePtr pl(plineNew(3, 1));
  const Vec3d p0{0, 0, 0}, p1{1, 0, 0}, p2{2, 0, 0};
  const Vec3d a0{1, 0, 0}, a1{0, 1, 0}, a2{0, 1, 0};
  plineAppend(pl.get(), 0.0, &p0, kCut, &a0, 1);
  plineAppend(pl.get(), 1.0, &p1, kCut, &a1, 1);
  // The second and third points share parameter 1.0, so the last segment has a zero parameter
  // span.
  plineAppend(pl.get(), 1.0, &p2, kCut, &a2, 1);  // zero parameter span
  Vec3d point{}, axis{};
  // Halfway between axes (1, 0, 0) and (0, 1, 0) the result is the unit vector (√½, √½, 0), and
  // the point is interpolated to x 0.5.
  ASSERT_EQ(plineAxisAtParam(pl.get(), 0.5, &point, &axis), 1);
  EXPECT_NEAR(point.x, 0.5, 1e-15);
  EXPECT_NEAR(axis.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(axis.y, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(axis.z, 0.0, 1e-15);
  EXPECT_EQ(plineAxisAtParam(pl.get(), 3.0, &point, &axis), -1);

  // First two parameters equal: the axis of the first point, never NaN.
  PlinePtr flat(plineNew(2, 1));
  plineAppend(flat.get(), 0.0, &p0, kCut, &a0, 1);
  plineAppend(flat.get(), 0.0, &p1, kCut, &a1, 1);
  // With equal first parameters there is no span to divide by, and the first point's axis is
  // returned unchanged.
  ASSERT_EQ(plineAxisAtParam(flat.get(), 0.5e-5, &point, &axis), 1);
  EXPECT_EQ(axis.x, 1.0);
  EXPECT_EQ(axis.y, 0.0);

  PlinePtr noAxes = lineWithParams({0, 1});
  // A Pline without an axes array yields -1.
  EXPECT_EQ(plineAxisAtParam(noAxes.get(), 0.5, &point, &axis), -1);
}

// ---- marking --------------------------------------------------------------

TEST(PlineMarking, RunEndsBreaksAndCutLength) {
  PlinePtr pl = lineThrough({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
                            {kPointCut, kPointGapCandidate, kPointGap, kPointCut, kPointCut});
  EXPECT_EQ(plineIsRunEnd(pl.get(), 0), 0);
  // The point before the gap and the last point end runs; the first point and the one after the
  // gap do not.
  EXPECT_EQ(plineIsRunEnd(pl.get(), 1), 1);
  EXPECT_EQ(plineIsRunEnd(pl.get(), 3), 0);
  EXPECT_EQ(plineIsRunEnd(pl.get(), 4), 1);
  EXPECT_EQ(plineIsBreakBetween(pl.get(), 0, 1), 1);  // one candidate
  EXPECT_EQ(plineIsBreakBetween(pl.get(), 1, 2), 1);  // one gap
  EXPECT_EQ(plineIsBreakBetween(pl.get(), 3, 4), 0);
  // Indices outside the Pline, past the end or negative, report no break.
  EXPECT_EQ(plineIsBreakBetween(pl.get(), 3, 5), 0);
  EXPECT_EQ(plineIsBreakBetween(pl.get(), -1, 0), 0);
  // Segments with a gap at either end are left out, which keeps 0-1 and 3-4 at length 1 each; a
  // gap candidate does not exclude its segment.
  EXPECT_DOUBLE_EQ(plineCutLength(pl.get()), 2.0);  // 0-1 and 3-4
}

TEST(PlineMarking, GapUnflaggedTurnsPointsWithoutContactIntoGaps) {
  PlinePtr pl(plineNew(3, 0));
  const Vec3d p{0, 0, 0};
  plineAppend(pl.get(), 0, &p, st(kPointCut, kPointKindNoContact), nullptr, 0);
  plineAppend(pl.get(), 1, &p, st(kPointBridged, kPointKindContact), nullptr, 0);
  plineAppend(pl.get(), 2, &p, st(kPointGapCandidate, kPointKindNoContact), nullptr, 0);
  // Both no-contact points become gaps whatever their code, while the contact point keeps its
  // bridged code.
  EXPECT_EQ(plineGapUnflagged(pl.get()), 3);
  EXPECT_EQ(codesOf(pl.get()), (std::vector<int>{kPointGap, kPointBridged, kPointGap}));
}

TEST(PlineMarking, BridgeShortGapsDecidesPerStretch) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    double maxGap;
    std::vector<int> expected;
  };
  const int C = kPointCut, G = kPointGap, Q = kPointGapCandidate, B = kPointBridged;
  // A stretch of candidates is bridged only when the distance between the solid points around it
  // is below maxGap: 3 against 3.5 bridges, and 3 against 3.0 does not. A stretch with no solid
  // point on one side always becomes gaps, and a gap inside a stretch stays a gap. In
  // twoStretches, 0 to 2 is bridged and 3 to 7 is not.
  const Case cases[] = {
      {"shortStretchBridged", {C, Q, Q, C}, 3.5, {C, B, B, C}},
      {"longStretchGaps", {C, Q, Q, C}, 3.0, {C, G, G, C}},
      {"noSolidBefore", {Q, Q, C}, 100, {G, G, C}},
      {"noSolidAfter", {C, Q, Q}, 100, {C, G, G}},
      {"gapInsideStretchKept", {C, Q, G, Q, C}, 100, {C, B, G, B, C}},
      {"twoStretches", {C, Q, C, C, Q, Q, Q, C}, 2.5, {C, B, C, C, G, G, G, C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3d> pts;
    for (size_t i = 0; i < c.codes.size(); ++i) pts.push_back({double(i), 0, 0});
    PlinePtr pl = lineThrough(pts, c.codes);
    plineBridgeShortGaps(pl.get(), c.maxGap);
    EXPECT_EQ(codesOf(pl.get()), c.expected);
  }
}

TEST(PlineMarking, BridgeTreatsPointsWithoutContactAsNotSolid) {
  PlinePtr pl = lineThrough({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
                            {kPointCut, kPointGapCandidate, kPointCut, kPointCut});
  // Changing only the kind keeps the cut code but makes the point not solid, so the stretch around
  // the candidate runs from 0 to 3.
  pl->status[2] = pointStatusMake(kPointKindNoContact, kPointCut);  // not solid
  plineBridgeShortGaps(pl.get(), 2.5);                              // 0 to 3 is 3 long
  EXPECT_EQ(codesOf(pl.get()), (std::vector<int>{kPointCut, kPointGap, kPointCut, kPointCut}));
}

// ---- climb modes ----------------------------------------------------------

struct ClimbCase {
  std::string name;
  int mode;
  std::vector<double> z;
  std::vector<int> codes;
  std::vector<double> zAfter;
  std::vector<int> codesAfter;
};

void PrintTo(const ClimbCase& c, std::ostream* os) { *os << c.name; }

class PlineClimbTest : public testing::TestWithParam<ClimbCase> {};

TEST_P(PlineClimbTest, MarksAndLevels) {
  const ClimbCase& c = GetParam();
  std::vector<Vec3d> pts;
  // Points lie along x with the given heights, so the climb modes see only z and the codes.
  for (size_t i = 0; i < c.z.size(); ++i) pts.push_back({double(i), 0, c.z[i]});
  PlinePtr pl = lineThrough(pts, c.codes);
  plineApplyClimbMode(pl.get(), c.mode);
  EXPECT_EQ(codesOf(pl.get()), c.codesAfter);
  // Heights are compared exactly, because levelling copies an earlier height rather than computing
  // a new one.
  for (int i = 0; i < pl->count; ++i) EXPECT_EQ(pl->points[i].z, c.zAfter[i]) << i;
}

// Short aliases used by the climb table.
const int C = kPointCut, G = kPointGap, D = kPointDropped;

// Upward mode raises dips to the height before them (0.5 to 1, 2 to 3), skipping leading dropped
// and gap points. After the first run's end every point becomes a gap, though it is still
// levelled. Downward mode turns the points before a large rise into gaps, keeps a rise of 0.5, and
// turns cut points that stand alone between gaps into gaps. Mode 7 changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PlineClimbTest,
    testing::Values(ClimbCase{"upwardKeepsFirstRunNonDecreasing",
                              kPlineClimbUpward,
                              {0, 1, 0.5, 2, 9, 3, 2, 4},
                              {C, C, C, C, G, C, C, C},
                              {0, 1, 1, 2, 9, 3, 3, 4},
                              {C, C, C, C, G, G, G, G}},
                    ClimbCase{"upwardSkipsLeadingDroppedAndGaps",
                              kPlineClimbUpward,
                              {5, 0, 1, 0, 3},
                              {G, D, C, C, G},
                              {5, 0, 1, 1, 3},
                              {G, D, C, C, G}},
                    ClimbCase{"downwardKeepsSmallRise",
                              kPlineClimbDownward,
                              {0, 0, 0.25, 0.5, 0.5, 0.5, 0.5},
                              {C, C, C, C, C, C, C},
                              {0, 0, 0.25, 0.5, 0.5, 0.5, 0.5},
                              {C, C, C, C, C, C, C}},
                    ClimbCase{"downwardLargeRiseBecomesGaps",
                              kPlineClimbDownward,
                              {0, 0, 1, 2, 2, 2, 2},
                              {C, C, C, C, C, C, C},
                              {0, 0, 1, 2, 2, 2, 2},
                              {G, G, G, C, C, C, C}},
                    ClimbCase{"downwardDescentIsCut",
                              kPlineClimbDownward,
                              {5, 4, 3, 2, 1},
                              {C, C, C, C, C},
                              {5, 4, 3, 2, 1},
                              {C, C, C, C, C}},
                    ClimbCase{"downwardLoneRunEndsBecomeGaps",
                              kPlineClimbDownward,
                              {5, 4, 4, 3, 2, 1},
                              {C, G, C, G, C, C},
                              {5, 4, 4, 3, 2, 1},
                              {G, G, G, G, C, C}},
                    ClimbCase{
                        "otherModeChangesNothing", 7, {0, 1, 0}, {C, G, C}, {0, 1, 0}, {C, G, C}}),
    [](const auto& info) { return info.param.name; });

// ---- editing --------------------------------------------------------------

TEST(PlineEdit, ReverseTwiceRestoresPlineAndTag) {
  PlinePtr pl(plineNew(3, 1));
  const Vec3d p0{0, 0, 0}, p1{1, 2, 3}, a{0, 1, 0};
  plineAppend(pl.get(), 0, &p0, st(kPointGap), &a, 1);
  plineAppend(pl.get(), 1, &p1, kCut, nullptr, 2);
  plineAppend(pl.get(), 2, &p1, st(kPointSpecial), &a, 3);
  pl->tag = 5;
  PlinePtr copy(plineNew(0, 1));
  ASSERT_EQ(plineCopy(copy.get(), pl.get()), 1);
  // Reversing returns the negated tag, so 5 gives -5, a second reversal gives 5 again, and tag 0
  // gives 0; flags reverse with their points.
  EXPECT_EQ(plineReverse(pl.get()), -5);
  EXPECT_EQ(paramsOf(pl.get()), (std::vector<double>{2, 1, 0}));
  EXPECT_EQ(pl->flags[0], 3);
  EXPECT_EQ(plineReverse(pl.get()), 5);
  expectSamePline(pl.get(), copy.get());
  pl->tag = 0;
  EXPECT_EQ(plineReverse(pl.get()), 0);
}

// Rotation of a closed line by one point, applied n times.
void referenceShiftClosed(std::vector<double>* p, int n) {
  // Treats the last point as the closing repeat of the first: each step drops the first entry and
  // appends the new first as the closing point. Parameters 0, 1, 2, 3, 3.95 shifted by 1 become 1,
  // 2, 3, 3.95, 1.
  for (int k = 0; k < n; ++k) {
    p->erase(p->begin());
    p->push_back(p->front());
  }
}

TEST(PlineEdit, ShiftStartOfClosedAndOpenLines) {
  const std::vector<Vec3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0.05, 0}};
  for (int n = -1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    PlinePtr pl = lineThrough(square);
    std::vector<double> expected = paramsOf(pl.get());
    // Shifts of -1, 0 and 5 (the count) are expected to leave the Pline as it was.
    if (n > 0 && n < 5) referenceShiftClosed(&expected, n);
    plineShiftStart(pl.get(), n);
    EXPECT_EQ(pl->count, 5);
    EXPECT_EQ(paramsOf(pl.get()), expected);
    if (n > 0 && n < 5) {
      // After a shift the Pline closes again: its first and last points coincide.
      EXPECT_EQ(pl->points[0].x, pl->points[4].x);
      EXPECT_EQ(pl->points[0].y, pl->points[4].y);
    }
  }
  PlinePtr open = lineThrough({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  plineShiftStart(open.get(), 2);
  // On this open line a shift of 2 drops the first two points instead of rotating them.
  EXPECT_EQ(open->count, 3);
  EXPECT_EQ(paramsOf(open.get()), (std::vector<double>{2, 3, 4}));
}

TEST(PlineEdit, CopyFillsDefaultAxesAndCopiesTheTag) {
  PlinePtr src = lineWithParams({0, 1, 2});
  src->tag = -3;
  PlinePtr dst(plineNew(1, 1));
  ASSERT_EQ(plineCopy(dst.get(), src.get()), 1);
  EXPECT_EQ(dst->count, 3);
  EXPECT_EQ(dst->tag, -3);
  // The source has no axes, so the destination's axes array gets the default axis (0, 0, 1) and
  // flag 0.
  EXPECT_EQ(dst->axes[2].z, 1.0);
  EXPECT_EQ(dst->flags[2], 0);
  // Copying a Pline onto itself is refused with -1.
  EXPECT_EQ(plineCopy(dst.get(), dst.get()), -1);
}

// A copy holds what appending src's points one by one would hold: status
// words as stored (a gap without its kind byte), the default axis and flag 0
// where src has none, dst's own choice of axes, and the room the appends
// would have grown.
TEST(PlineEdit, CopyHoldsWhatAppendingEveryPointWouldHold) {
  struct Case {
    int srcAxes;
    int dstAxes;
  };
  for (const Case& c : {Case{1, 1}, Case{1, 0}, Case{0, 1}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "src axes " << c.srcAxes << ", dst axes " << c.dstAxes);
    PlinePtr src(plineNew(2, c.srcAxes));
    for (int i = 0; i < 40; ++i) {
      const Vec3d p{0.5 * i, -1.0 * i, 0.25 * i};
      const Vec3d a{0.0, 0.6, 0.8};
      ASSERT_GE(plineAppend(src.get(), 0.1 * i, &p, kCut, &a, i % 3), 0);
    }
    // Words written in place keep a gap's kind byte, which a copy drops.
    src->status[7] = pointStatusMake(kPointKindContact, kPointGap);
    src->status[8] = pointStatusMake(kPointKindContact, kPointSpecial);
    src->tag = 11;
    PlinePtr copy(plineNew(1, c.dstAxes));
    PlinePtr appended(plineNew(1, c.dstAxes));
    for (Pline* dst : {copy.get(), appended.get()}) {
      const Vec3d junk{9, 9, 9};
      // Both destinations first hold 50 junk points, so the copy must overwrite old contents and
      // leave the room exactly as appending would.
      for (int i = 0; i < 50; ++i) plineAppend(dst, 99.0 + i, &junk, kCut, &junk, 7);
    }
    ASSERT_EQ(plineCopy(copy.get(), src.get()), 1);
    // Resetting the count keeps the grown capacity, which the copy's capacity must then match.
    appended->count = 0;
    appended->tag = src->tag;
    for (int i = 0; i < src->count; ++i) {
      // Where the source has no axes or flags, the twin appends a null axis and flag 0, as the
      // copy is expected to.
      const Vec3d* axis = src->axes != nullptr ? &src->axes[i] : nullptr;
      const int flag = src->flags != nullptr ? src->flags[i] : 0;
      ASSERT_GE(
          plineAppend(appended.get(), src->params[i], &src->points[i], src->status[i], axis, flag),
          0);
    }
    EXPECT_EQ(copy->capacity, appended->capacity);
    tsupport::expectSamePline(copy.get(), appended.get());
  }
}

TEST(PlineEdit, CopyRangeChecksBoundsAndKeepsOrder) {
  PlinePtr src = lineWithParams({3, 2, 1, 0});
  PlinePtr dst = lineWithParams({9});
  struct Case {
    int from, to;
  };
  // Cases cover a negative start, an end past the last point, a start after the end, and INT_MAX;
  // each fails and leaves the destination's single point in place.
  for (const Case& c : {Case{-1, 2}, Case{0, 4}, Case{3, 1}, Case{0, INT_MAX}}) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
    EXPECT_EQ(plineCopyRange(dst.get(), src.get(), c.from, c.to), -1);
    EXPECT_EQ(paramsOf(dst.get()), (std::vector<double>{9}));
  }
  // The range is inclusive at both ends and replaces the destination's contents: 1..3 gives three
  // points in source order.
  ASSERT_EQ(plineCopyRange(dst.get(), src.get(), 1, 3), 1);
  EXPECT_EQ(paramsOf(dst.get()), (std::vector<double>{2, 1, 0}));
  EXPECT_EQ(dst->points[0].x, 2.0);
  ASSERT_EQ(plineCopyRange(dst.get(), src.get(), 2, 2), 1);
  EXPECT_EQ(paramsOf(dst.get()), (std::vector<double>{1}));
}

TEST(PlineEdit, CopyRangeKeepsTheOrderOfPointsWithEqualParameters) {
  // A plunge: two points at the same parameter, and two within the
  // tolerance.  Placing them by parameter would swap each pair.
  PlinePtr src(plineNew(5, 0));
  const Vec3d pts[] = {{0, 0, 5}, {1, 0, 5}, {1, 0, 0}, {2, 0, 0}, {2, 0, -1}};
  const double params[] = {0, 1, 1, 2, 2 + 0.5e-5};
  for (int i = 0; i < 5; ++i) plineAppend(src.get(), params[i], &pts[i], kCut, nullptr, 0);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    if (reversed) plineReverse(src.get());
    PlinePtr dst(plineNew(0, 0));
    ASSERT_EQ(plineCopyRange(dst.get(), src.get(), 0, 4), 1);
    expectSamePline(dst.get(), src.get());
  }
}

TEST(PlineSplit, ExistingPointsWithinToleranceAreReused) {
  PlinePtr pl = lineWithParams({0, 1, 2, 3});
  struct Case {
    const char* name;
    double param, tol;
    int result, index, count;
  };
  // The cases run in order on the same Pline. A parameter within tol of an existing point reuses
  // it (result 0); beyond the end and NaN fail (-1). Only 1.5 inserts a point (result 1), at index
  // 2, raising the count to 5.
  const Case cases[] = {
      {"nearLowerPoint", 1.05, 0.1, 0, 1, 4},     {"nearUpperPoint", 1.95, 0.1, 0, 2, 4},
      {"atPoint", 2.0, 0.001, 0, 2, 4},           {"beyondEnd", 3.5, 0.1, -1, -1, 4},
      {"nanParam", std::nan(""), 0.1, -1, -1, 4}, {"interpolated", 1.5, 0.1, 1, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plineSplitAtParam(pl.get(), c.param, c.tol), c.result);
    // The split index is -1 after a failed split.
    EXPECT_EQ(plineSplitIndex(), c.index);
    EXPECT_EQ(pl->count, c.count);
  }
  EXPECT_EQ(pl->points[2].x, 1.5);
  EXPECT_EQ(pl->status[2], pointStatusMake(kPointKindContact, kPointCut));
}

TEST(PlineSplit, InsertedPointTakesTheFirstPointsCodeAndFlag) {
  PlinePtr pl(plineNew(2, 1));
  const Vec3d p0{0, 0, 0}, p1{0, 0, 4}, a{1, 0, 0};
  plineAppend(pl.get(), 4, &p0, st(kPointSpecial, kPointKindApart), &a, 0);
  plineAppend(pl.get(), 0, &p1, kCut, &a, 0);  // descending parameters
  // On descending parameters 4 and 0, parameter 1 lies three quarters of the way along, so the new
  // point's z is 0 + 4 × 0.75 = 3.
  ASSERT_EQ(plineSplitAtParam(pl.get(), 1.0, 0.01), 1);
  ASSERT_EQ(plineSplitIndex(), 1);
  EXPECT_EQ(paramsOf(pl.get()), (std::vector<double>{4, 1, 0}));
  EXPECT_EQ(pl->points[1].z, 3.0);
  // The point takes the first point's special code but contact kind, not that point's apart kind,
  // and flag 1 although both ends hold flag 0.
  EXPECT_EQ(pl->status[1], pointStatusMake(kPointKindContact, kPointSpecial));
  EXPECT_EQ(pl->flags[1], 1);
  // Equal parameters around the split: no segment to split.
  PlinePtr flat = lineWithParams({0, 1, 1, 2});
  flat->params[1] = 1.0 - 0.5e-5;
  // With a split tolerance of 1e-9 no existing point can be reused, and the split is still
  // refused.
  EXPECT_EQ(plineSplitAtParam(flat.get(), 1.0 + 0.7e-5, 1e-9), -1);
}

// A random polyline with distinct arc-length parameters, axes and mixed
// status words.
PlinePtr randomPath(std::mt19937& rng, int n) {
  // Every step in x is at least 0.01, so arc-length parameters strictly increase; y and z wander
  // by up to 1 a step, about one point in five is a gap candidate, and flags cycle through 0, 1,
  // 2.
  std::uniform_real_distribution<double> step(0.01, 2.0);
  std::uniform_int_distribution<int> code(0, 4);
  PlinePtr pl(plineNew(n, 1));
  Vec3d p{0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const Vec3d axis{0, std::sin(i * 0.1), std::cos(i * 0.1)};
    plineAppend(pl.get(), 0, &p, st(code(rng) == 0 ? kPointGapCandidate : kPointCut), &axis, i % 3);
    p = {p.x + step(rng), p.y + step(rng) - 1.0, p.z + step(rng) - 1.0};
  }
  plineArcLengthParams(pl.get());
  pl->tag = 11;
  return pl;
}

TEST(PlineSplit, SplitThenJoinGivesTheSamePolyline) {
  std::mt19937 rng(404);
  for (int round = 0; round < 50; ++round) {
    PlinePtr original = randomPath(rng, 3 + round);
    PlinePtr split(plineNew(0, 1));
    ASSERT_EQ(plineCopy(split.get(), original.get()), 1);
    const double last = original->params[original->count - 1];
    const double t = std::uniform_real_distribution<double>(0.0, last)(rng);
    // The split either reuses a point within 1e-3 (result 0) or inserts one (result 1), and
    // reports its index through plineSplitIndex.
    const int r = plineSplitAtParam(split.get(), t, 1e-3);
    ASSERT_GE(r, 0);
    const int k = plineSplitIndex();
    ASSERT_GE(k, 0);
    EXPECT_NEAR(split->params[k], t, 1e-3);

    PlinePtr head(plineNew(0, 1)), tail(plineNew(0, 1));
    ASSERT_EQ(plineCopyRange(head.get(), split.get(), 0, k), 1);
    // Head and tail both hold point k, so the join below starts the tail at index 1 to avoid
    // doubling it.
    ASSERT_EQ(plineCopyRange(tail.get(), split.get(), k, split->count - 1), 1);
    PlinePtr joined(plineNew(0, 1));
    ASSERT_EQ(plineCopy(joined.get(), head.get()), 1);
    for (int i = 1; i < tail->count; ++i) {
      plineAppend(joined.get(), tail->params[i], &tail->points[i], tail->status[i], &tail->axes[i],
                  tail->flags[i]);
    }
    expectSamePline(joined.get(), split.get());

    // Removing the inserted point gives the original back; the point lies on
    // its segment.
    if (r == 1) {
      const Vec3d a = split->points[k - 1], b = split->points[k + 1], m = split->points[k];
      // Parameters are arc lengths along straight segments, so the parameter fraction also gives
      // the position: an inserted point lies on the chord between its neighbours.
      const double f = (t - split->params[k - 1]) / (split->params[k + 1] - split->params[k - 1]);
      EXPECT_NEAR(m.x, a.x + (b.x - a.x) * f, 1e-12);
      EXPECT_NEAR(m.z, a.z + (b.z - a.z) * f, 1e-12);
      PlinePtr without(plineNew(0, 1));
      ASSERT_EQ(plineCopyRange(without.get(), split.get(), 0, k - 1), 1);
      for (int i = k + 1; i < split->count; ++i) {
        plineAppend(without.get(), split->params[i], &split->points[i], split->status[i],
                    &split->axes[i], split->flags[i]);
      }
      expectSamePline(without.get(), original.get());
    }
  }
}

// ---- arc length and densify -----------------------------------------------

TEST(PlineDensify, InsertsEvenlySpacedPoints) {
  PlinePtr pl = lineThrough({{0, 0, 0}, {3.5, 0, 0}});
  ASSERT_EQ(plineDensify(pl.get(), 1.0), 1);
  // The segment length is 3.5 with step 1, which gives int(3.5 / 1) + 1 = 4 pieces: 3 new points
  // spaced 0.875 apart.
  EXPECT_EQ(paramsOf(pl.get()), (std::vector<double>{0, 0.875, 1.75, 2.625, 3.5}));
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(pl->points[i].x, pl->params[i]);
    EXPECT_EQ(pl->status[i], pointStatusMake(kPointKindContact, kPointCut));
  }
}

TEST(PlineDensify, RespectsGapsAndPassesSpecialPiecesOn) {
  PlinePtr pl = lineThrough({{0, 0, 0}, {2.5, 0, 0}, {5, 0, 0}, {7.5, 0, 0}},
                            {kPointCut, kPointSpecial, kPointGap, kPointCut});
  PlinePtr withAxes(plineNew(0, 1));
  ASSERT_EQ(plineCopy(withAxes.get(), pl.get()), 1);
  ASSERT_EQ(plineDensify(withAxes.get(), 1.0), 1);
  // 0-2.5 gets two points (code of the special end); the segments touching
  // the gap get none.
  EXPECT_EQ(paramsOf(withAxes.get()),
            (std::vector<double>{0, 2.5 * (1.0 / 3), 2.5 * (2.0 / 3), 2.5, 5, 7.5}));
  EXPECT_EQ(codesOf(withAxes.get()), (std::vector<int>{kPointCut, kPointSpecial, kPointSpecial,
                                                       kPointSpecial, kPointGap, kPointCut}));
  // An inserted point gets flag 1 and, since none is given, the default axis.
  EXPECT_EQ(withAxes->flags[1], 1);
  EXPECT_EQ(withAxes->axes[1].z, 1.0);
}

TEST(PlineDensify, DegenerateAndAbsurdSteps) {
  PlinePtr pl = lineThrough({{0, 0, 0}, {0, 0, 1e5}});
  // A step below the tolerance or a NaN step returns 0, and a negative step returns 1; none of the
  // three adds points.
  EXPECT_EQ(plineDensify(pl.get(), 0.9e-5), 0);
  EXPECT_EQ(plineDensify(pl.get(), std::nan("")), 0);
  EXPECT_EQ(plineDensify(pl.get(), -1.0), 1);
  EXPECT_EQ(pl->count, 2);
  // 10^10 points do not fit in an int count: a clean failure, no change.
  EXPECT_EQ(plineDensify(pl.get(), 1e-5), -1);
  EXPECT_EQ(pl->count, 2);
  EXPECT_EQ(plineDensify(nullptr, 1.0), -1);
}

// Densify as one InsertPline per new point, walking the line.
void referenceDensify(Pline* pl, double step) {
  // Recomputes the arc-length parameters first, so densifying works on lengths rather than on the
  // parameters that were stored.
  plineArcLengthParams(pl);
  for (int i = 1; i < pl->count;) {
    const int c0 = pointStatusCode(pl->status[i - 1]);
    const int c1 = pointStatusCode(pl->status[i]);
    const Vec3d a = pl->points[i - 1], b = pl->points[i];
    const double t0 = pl->params[i - 1], t1 = pl->params[i];
    const double len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                                 (b.z - a.z) * (b.z - a.z));
    // Written as a negation so that a NaN length also skips the segment; a segment must reach step
    // + kTol to be split.
    if (c0 == kPointGap || c1 == kPointGap || !(len >= step + kTol)) {
      ++i;
      continue;
    }
    // Splits into floor(len / step) + 1 equal pieces: a length of 3.5 with step 1 gives 4 pieces,
    // inserted at fractions 0.25, 0.5 and 0.75.
    const int n = static_cast<int>(len / step) + 1;
    const int code = (c0 == kPointSpecial || c1 == kPointSpecial) ? kPointSpecial : kPointCut;
    for (int k = 1; k < n; ++k) {
      const double f = static_cast<double>(k) / n;
      const Vec3d p{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
      // Each point is placed by parameter through InsertPline, with a default axis and flag 1, so
      // its tie rules decide where near-equal parameters land.
      InsertPline(pl, t0 + (t1 - t0) * f, &p, st(code), nullptr, 1);
    }
    // Jumps past the n - 1 new points and the segment's end to the next original segment.
    i += n;
  }
}

TEST(PlineDensify, AgreesWithOneInsertPerPointIncludingTies) {
  std::mt19937 rng(12);
  // Segment lengths around the tolerance make new points tie with their
  // neighbours, which moves them in front of the segment start.
  const double lengths[] = {0, 1.2e-5, 2.1e-5, 3e-5, 0.5, 1.7};
  std::uniform_int_distribution<int> pick(0, 5);
  std::uniform_int_distribution<int> code(0, 6);
  // The reference inserts the points of a fine step one at a time, some
  // hundred thousand in each odd round.  Under the sanitizers the first
  // twelve rounds, every pairing of step and closure twice, stand for all.
  const int rounds = tsupport::kSanitized ? 12 : 60;
  for (int round = 0; round < rounds; ++round) {
    // Odd rounds use a step just above the tolerance, which makes many tiny pieces; even rounds
    // use 0.3. Every third round carries axes.
    const double step = round % 2 ? 1.05e-5 : 0.3;
    PlinePtr pl(plineNew(0, round % 3 == 0));
    Vec3d p{0, 0, 0};
    for (int i = 0; i < 12; ++i) {
      const int c = code(rng);
      // Codes 0 and 1 out of 0..6 make about one point in seven a gap and one in seven a special
      // point.
      const int s = c == 0 ? kPointGap : (c == 1 ? kPointSpecial : kPointCut);
      plineAppend(pl.get(), 0, &p, st(s), nullptr, 0);
      p.x += lengths[pick(rng)];
    }
    PlinePtr ref(plineNew(0, round % 3 == 0));
    ASSERT_EQ(plineCopy(ref.get(), pl.get()), 1);
    ASSERT_EQ(plineDensify(pl.get(), step), 1);
    referenceDensify(ref.get(), step);
    SCOPED_TRACE(round);
    expectSamePline(pl.get(), ref.get());
  }
}

// ---- threads --------------------------------------------------------------

TEST(PlineThreads, SearchStateIsPerThread) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      PlinePtr pl(plineNew(0, 0));
      for (int i = 0; i < 2000; ++i) {
        // Each thread's Pline holds y = t, so a point copied out of another thread's data would
        // fail the y check.
        const Vec3d p{double(i), double(t), 0};
        plineAppend(pl.get(), i, &p, kCut, nullptr, 0);
      }
      for (int k = 0; k < 500; ++k) {
        // Splits insert points, so the count grows and later targets index into the grown Pline;
        // the stored parameter must still be found at its own index.
        const int target = (k * 37 + t * 11) % pl->count;
        Vec3d found{};
        if (plineFindParam(pl.get(), pl->params[target], &found, nullptr, nullptr) != target ||
            found.y != t) {
          ++failures;
        }
        // Since 13 and 1900 share no factor, the values are distinct for k below 500, so each
        // split falls on a new half-integer midway between two points. With tol 1e-6 it must
        // insert (result 1), and the per-thread split index must point at the new parameter.
        const double half = 0.5 + (k * 13 + t) % 1900;
        const int r = plineSplitAtParam(pl.get(), half, 1e-6);
        const int at = plineSplitIndex();
        if (r != 1 || at < 1 || pl->params[at] != half) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
