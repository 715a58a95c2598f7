#include "cycles/profile/filters/z_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_plines.h"

namespace {

using tsupport::PlinePtr;

std::unique_ptr<ZProfile> profileOf(const std::vector<double>& params,
                                    const std::vector<double>& heights, int capacity = 0) {
  auto p = zProfileNew(capacity);
  for (size_t i = 0; i < params.size(); ++i) zProfileInsert(p.get(), params[i], heights[i]);
  if (!params.empty()) {
    p->rangeStart = params.front();
    p->rangeEnd = params.back();
  }
  return p;
}

std::vector<double> paramsOf(const ZProfile& p) {
  return std::vector<double>(p.params.begin(), p.params.begin() + p.count);
}

struct InsertRow {
  const char* name;
  std::vector<double> before;
  double param;
  int index;
  std::vector<double> after;
};

// One entry goes in, once, in front of the first entry that is not below
// param - tolerance; appends need more than the tolerance above the last.
TEST(ZProfileInsert, PutsOneEntryInFrontOfTheFirstNotBelowTheTolerance) {
  const InsertRow rows[] = {
      {"append", {0, 1, 2}, 3, 3, {0, 1, 2, 3}},
      {"within tolerance of the last", {0, 1, 2}, 2.000005, 2, {0, 1, 2.000005, 2}},
      {"between", {0, 1, 2}, 0.5, 1, {0, 0.5, 1, 2}},
      {"just above an entry", {0, 1, 2}, 1.000004, 1, {0, 1.000004, 1, 2}},
      {"in front", {0, 1, 2}, -1, 0, {-1, 0, 1, 2}},
      {"into a run of equal entries", {0, 1, 1, 1, 2}, 1, 1, {0, 1, 1, 1, 1, 2}},
      {"empty", {}, 4, 0, {4}},
  };
  for (const InsertRow& row : rows) {
    auto p = profileOf(row.before, std::vector<double>(row.before.size(), 0.0), 1);
    EXPECT_EQ(zProfileInsert(p.get(), row.param, 7.0), row.index) << row.name;
    EXPECT_EQ(paramsOf(*p), row.after) << row.name;
    EXPECT_EQ(p->heights[static_cast<size_t>(row.index)], 7.0) << row.name;
    EXPECT_EQ(p->minParam, row.after.front()) << row.name;
    EXPECT_EQ(p->maxParam, row.after.back()) << row.name;
    EXPECT_GE(p->capacity, p->count) << row.name;
  }
}

struct HeightRow {
  const char* name;
  double x;
  int result;
  double height;
};

TEST(ZProfileHeightAt, InterpolatesInsideAndReportsTheEndsOutside) {
  auto p = profileOf({0, 1, 3}, {2, 4, 0});
  const HeightRow rows[] = {
      {"below", -0.5, -1, 2},
      {"at the first", 0, 0, 2},
      {"within tolerance", -0.000005, 0, 2},
      {"middle", 0.5, 0, 3},
      {"on an entry", 1, 0, 4},
      {"second segment", 2, 1, 2},
      {"at the last", 3, 1, 0},
      {"just past the last", 3.000005, 1, 0},
      {"above", 3.5, -1, 0},
  };
  for (const HeightRow& row : rows) {
    double h = -99;
    EXPECT_EQ(zProfileHeightAt(p.get(), row.x, &h), row.result) << row.name;
    EXPECT_NEAR(h, row.height, 1e-4) << row.name;
  }
  // One entry: its height, and never a result to lift along.
  auto one = profileOf({5}, {1.5});
  double h = 0;
  EXPECT_EQ(zProfileHeightAt(one.get(), 5, &h), -1);
  EXPECT_EQ(h, 1.5);
}

struct ParamsRow {
  double tolerance;
  double fineStep;
  double angleDegrees;
};

// A tolerance of 0 (or below) still gives a step that ends the sampling.
TEST(ZEnvelopeParams, FineStepAndAngleFollowTheTolerance) {
  const ParamsRow rows[] = {
      {0.01, 0.008, 5},
      {0.1, 0.08, 5},
      {1, 0.5, 5},
      {0.004, 0.0032, 1.6},
      {0.001, 0.0008, 1},
      {0, kZEnvelopeMinFineStep, 1},
      {-1, kZEnvelopeMinFineStep, 1},
      {std::numeric_limits<double>::quiet_NaN(), kZEnvelopeMinFineStep, 1},
  };
  for (const ParamsRow& row : rows) {
    const ZEnvelopeParams p = zEnvelopeParamsInit(row.tolerance);
    EXPECT_EQ(p.coarseStep, 0.5) << row.tolerance;
    EXPECT_NEAR(p.fineStep, row.fineStep, 1e-12) << row.tolerance;
    const double rad = row.angleDegrees * std::acos(-1.0) / 180;
    EXPECT_NEAR(p.angleStep, rad, 1e-12) << row.tolerance;
    EXPECT_NEAR(p.cosAngle, std::cos(rad), 1e-12) << row.tolerance;
    EXPECT_NEAR(p.cosTwiceAngle, std::cos(2 * rad), 1e-12) << row.tolerance;
  }
}

// The envelope of circles of radius |r| centred on every point of the
// profile's segments, from points 0.0001 apart: the reference of the
// envelope height.
double rolledCircles(const ZProfile& p, double a, double r) {
  const double reach = std::fabs(r);
  double best = r > 0 ? -1e30 : 1e30;
  for (int k = 0; k + 1 < p.count; ++k) {
    const double p0 = p.params[k], p1 = p.params[k + 1];
    const int n = std::max(1, static_cast<int>((p1 - p0) / 0.0001));
    for (int j = 0; j <= n; ++j) {
      const double q = p0 + (p1 - p0) * j / n;
      const double d = a - q;
      if (std::fabs(d) > reach) continue;
      const double h = p.heights[k] + (p.heights[k + 1] - p.heights[k]) * j / n;
      const double rise = std::sqrt(reach * reach - d * d);
      best = r > 0 ? std::max(best, h + rise) : std::min(best, h - rise);
    }
  }
  return best;
}

TEST(ZEnvelopeHeightAt, IsTheEnvelopeOfTheRolledCircles) {
  std::mt19937 rng(20261212);
  std::uniform_real_distribution<double> step(0.2, 2.0);
  std::uniform_real_distribution<double> height(-2.0, 2.0);
  for (int trial = 0; trial < 12; ++trial) {
    std::vector<double> params{0};
    std::vector<double> heights{height(rng)};
    for (int k = 0; k < 7; ++k) {
      params.push_back(params.back() + step(rng));
      heights.push_back(height(rng));
    }
    auto p = profileOf(params, heights);
    for (const double r : {0.5, 1.5, -0.7, -2.0}) {
      for (double a = params.front() - std::fabs(r); a <= params.back() + std::fabs(r); a += 0.13) {
        double h = 0;
        ASSERT_EQ(zEnvelopeHeightAt(p.get(), a, r, &h), 1);
        EXPECT_NEAR(h, rolledCircles(*p, a, r), 2e-3)
            << "trial " << trial << " r " << r << " a " << a;
      }
    }
  }
}

// Closing a profile (upper envelope with +r widened, then lower with -r)
// leaves a straight slope as it is, bridges a dip narrower than the circle
// and never goes more than the precision below the profile away from its
// ends (the coarse chords of the first envelope's circles sag below them).  (At the first
// point the sampled cap of the widening is steep and the closing may come
// out below the profile there, which lifts nothing; the coarse samples stop
// up to one coarse step before the last point.)
TEST(ZEnvelopeProfile, ClosingKeepsASlopeAndBridgesANarrowDip) {
  const ZEnvelopeParams params = zEnvelopeParamsInit(0.01);
  struct Case {
    const char* name;
    std::vector<double> heights;
  };
  const Case cases[] = {
      {"slope", {0, 0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, 2.4, 2.7}},
      {"dip", {0, 0, 0, 0, -1, -2, -1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<double> ps;
    for (size_t i = 0; i < c.heights.size(); ++i) ps.push_back(static_cast<double>(i));
    auto source = profileOf(ps, c.heights);
    auto upper = zEnvelopeProfile(*source, 5, params, true);
    ASSERT_TRUE(upper) << c.name;
    EXPECT_EQ(upper->rangeStart, 0) << c.name;
    EXPECT_EQ(upper->rangeEnd, 9) << c.name;
    EXPECT_LE(upper->minParam, -5 + 1e-9) << c.name;
    EXPECT_GE(upper->maxParam, 14 - 0.01) << c.name;
    auto closed = zEnvelopeProfile(*upper, -5, params, false);
    ASSERT_TRUE(closed) << c.name;
    for (double x = 0.05; x <= 8.5; x += 0.05) {
      double h = 0, z = 0;
      ASSERT_GE(zProfileHeightAt(closed.get(), x, &h), 0) << c.name << " " << x;
      zProfileHeightAt(source.get(), x, &z);
      EXPECT_GE(h, z - 0.01) << c.name << " " << x;
      if (std::string(c.name) == "slope") {
        EXPECT_NEAR(h, z, 1e-3) << x;
      }
    }
    if (std::string(c.name) == "dip") {
      // The circle rests on the rims at 3 and 7: its lowest point lies at
      // sqrt(25 - 4) - 5 under them.
      double h = 0;
      zProfileHeightAt(closed.get(), 5, &h);
      EXPECT_NEAR(h, std::sqrt(21.0) - 5, 0.01);
    }
  }
}

TEST(ZEnvelopeProfile, AnAbsurdRadiusGivesNoEnvelopeInsteadOfEndlessSampling) {
  auto source = profileOf({0, 1}, {0, 0});
  EXPECT_FALSE(zEnvelopeProfile(*source, 1e9, zEnvelopeParamsInit(0.01), true));
  EXPECT_FALSE(zEnvelopeProfile(*source, std::numeric_limits<double>::infinity(),
                                zEnvelopeParamsInit(0.01), true));
}

ZProfileChain chainOf(std::unique_ptr<ZProfile> p) {
  ZProfileChain chain;
  chain.push_back(std::move(p));
  return chain;
}

// A path along x with parameter = x, kind 1, with axes (contact points) and
// their flags.
PlinePtr pathAlongX(const std::vector<double>& xs, const std::vector<double>& zs,
                    const std::vector<PointStatus>& status = {}) {
  std::vector<Vec3d> pts;
  for (size_t i = 0; i < xs.size(); ++i) pts.push_back({xs[i], 0, zs[i]});
  PlinePtr pl = tsupport::plineThrough(pts, status, 1);
  for (size_t i = 0; i < xs.size(); ++i) {
    pl->params[i] = xs[i];
    pl->axes[i] = {xs[i], 1, zs[i] - 1};
    pl->flags[i] = 1;
  }
  return pl;
}

TEST(ZProfileChainLift, ASingleEntryProfileLiftsNothing) {
  PlinePtr pl = pathAlongX({0, 1, 2}, {0, -1, 0});
  ASSERT_EQ(zProfileChainLift(chainOf(profileOf({1}, {5})), pl.get(), 0.02, 5), 1);
  ASSERT_EQ(pl->count, 3);
  EXPECT_EQ(pl->points[1].z, -1);
  EXPECT_EQ(pointStatusCode(pl->status[1]), kPointCut);
}

// A profile entry above a segment puts a point there: its axis lies between
// the neighbours' by 3D distance (or is the one valid neighbour's), and its
// kind byte follows the neighbours'.
TEST(ZProfileChainLift, PutsPointsOnSegmentsWithAxesAndKindsFromTheirNeighbours) {
  struct Row {
    const char* name;
    int flag0, flag1;  // the neighbours' flag bytes
    int kind0, kind1;  // the neighbours' kind bytes
    int flag;          // the put point's flag byte
    double axisX;      // and its axis x
    int kind;
  };
  const Row rows[] = {
      {"both valid", 1, 1, 1, 1, 1, 1.0, 1},
      {"only the first valid", 1, 0, 1, 1, 1, 0.0, 1},
      {"only the second valid", 0, 1, 1, 1, 1, 2.0, 1},
      {"none valid", 0, 0, 1, 1, 0, 0.0, 1},
      {"after no contact", 1, 1, 0, 1, 1, 1.0, 0},
      {"before no contact", 1, 1, 1, 0, 1, 1.0, 0},
  };
  for (const Row& row : rows) {
    PlinePtr pl =
        pathAlongX({0, 2}, {0, 0},
                   {pointStatusMake(row.kind0, kPointCut), pointStatusMake(row.kind1, kPointCut)});
    pl->flags[0] = static_cast<std::uint8_t>(row.flag0);
    pl->flags[1] = static_cast<std::uint8_t>(row.flag1);
    // The profile's first and last entries lie on the path; the middle one
    // 0.5 above it.
    ASSERT_EQ(zProfileChainLift(chainOf(profileOf({0, 1, 2}, {0, 0.5, 0})), pl.get(), 0.02, 0), 1);
    ASSERT_EQ(pl->count, 3) << row.name;
    EXPECT_EQ(pl->params[1], 1) << row.name;
    EXPECT_EQ(pl->points[1].x, 1) << row.name;
    EXPECT_EQ(pl->points[1].z, 0.5) << row.name;
    EXPECT_EQ(pointStatusCode(pl->status[1]), kPointCut) << row.name;
    EXPECT_EQ(pointStatusKind(pl->status[1]), row.kind) << row.name;
    EXPECT_EQ(pl->flags[1], row.flag) << row.name;
    if (row.flag != 0) {
      EXPECT_NEAR(pl->axes[1].x, row.axisX, 1e-9) << row.name;
    }
    // The ends lie on the profile: not moved.
    EXPECT_EQ(pl->points[0].z, 0) << row.name;
    EXPECT_EQ(pl->points[2].z, 0) << row.name;
  }
}

TEST(ZProfileChainLift, RaisesWithinTheWindowOnlyWhereTheProfileIsHigher) {
  // The profile lies 0.5 above the point at 5 (raised) and 0.01 above the
  // points at 4 and 8 (below the lift tolerance 0.02); only 4 lies within
  // the window 2 of the raised point.
  PlinePtr pl = pathAlongX({0, 4, 5, 8, 10}, {0, 0, 0, 0, 0});
  auto profile =
      profileOf({0, 3.9, 4, 4.1, 5, 7.9, 8, 8.1, 10}, {0, 0, 0.01, 0.01, 0.5, 0.01, 0.01, 0, 0});
  ASSERT_EQ(zProfileChainLift(chainOf(std::move(profile)), pl.get(), 0.02, 2), 1);
  std::vector<double> zAt;
  for (int i = 0; i < pl->count; ++i) {
    if (pl->params[i] == 4 || pl->params[i] == 5 || pl->params[i] == 8)
      zAt.push_back(pl->points[i].z);
  }
  EXPECT_EQ(zAt, (std::vector<double>{0.01, 0.5, 0}));
  for (int i = 0; i < pl->count; ++i) EXPECT_EQ(pointStatusCode(pl->status[i]), kPointCut);
}

TEST(ZProfileChainLift, ADescendingPathIsLiftedAsItsReverse) {
  PlinePtr up = pathAlongX({0, 1, 2, 3, 4}, {0, 0, -1, 0, 0});
  PlinePtr down = pathAlongX({0, 1, 2, 3, 4}, {0, 0, -1, 0, 0});
  plineReverse(down.get());
  auto profile = [] {
    return chainOf(profileOf({0, 1, 1.5, 2, 2.5, 3, 4}, {0, 0, 0, 0, 0, 0, 0}));
  };
  ASSERT_EQ(zProfileChainLift(profile(), up.get(), 0.02, 1), 1);
  ASSERT_EQ(zProfileChainLift(profile(), down.get(), 0.02, 1), 1);
  ASSERT_EQ(down->count, up->count);
  for (int i = 0; i < up->count; ++i) {
    const int j = up->count - 1 - i;
    EXPECT_EQ(down->params[j], up->params[i]);
    EXPECT_EQ(down->points[j].z, up->points[i].z);
  }
  EXPECT_EQ(up->points[2].z, 0);
}

}  // namespace
