/*
 * Tests numFormat and numWrite, which write a double with the set number of decimals: rounding
 * half up, trimming trailing zeros and a bare point, printing negative zero as "0", switching to
 * exponent form beyond the 64-bit range, and spelling out nan and inf. Results are checked against
 * a fixed table, then against plainFormat on edge values and on random values, and finally for fit
 * in the kNumTextSize buffer. The precision is global state set by numSetPrecision, so every test
 * restores the default afterwards.
 */
#include "base/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct NumCase {
  const char* name;
  int precision;
  double x;
  const char* text;
};

class NumFormatTest : public ::testing::TestWithParam<NumCase> {
 protected:
  // numSetPrecision changes global state, so the default is restored here or the next case would
  // start at this case's precision.
  void TearDown() override { numSetPrecision(kNumDefaultPrecision); }
};

TEST_P(NumFormatTest, WritesRoundedTrimmedText) {
  const NumCase& c = GetParam();
  numSetPrecision(c.precision);
  char buf[kNumTextSize];
  EXPECT_STREQ(numFormat(buf, c.x), c.text);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Worked example at precision 3: 2.0625 × 1000 = 2062.5 rounds up to 2063, which gives "2.063".
// For -1.0004, -1000.4 rounds to -1000, and the trailing zeros and point are trimmed, leaving
// "-1".
INSTANTIATE_TEST_SUITE_P(
    Table, NumFormatTest,
    ::testing::Values(
        // Precision is clamped to 1..8; 16-bit wrap makes -1 the maximum.
        NumCase{"precision0_is_one_decimal", 0, 2.25, "2.3"},
        NumCase{"precision12_is_eight", 12, 1.123456789, "1.12345679"},
        NumCase{"precision_minus1_is_eight", -1, 1.123456789, "1.12345679"},
        NumCase{"p3_rounds_up", 3, 2.0625, "2.063"},
        NumCase{"p3_negative_to_integer", 3, -1.0004, "-1"}, NumCase{"half", 6, 2.5, "2.5"},
        NumCase{"integer_drops_point", 6, 2.0, "2"},
        NumCase{"negative_fraction", 6, -0.25, "-0.25"},
        NumCase{"keeps_integer_zeros", 6, 100, "100"},
        NumCase{"rounds_to_six", 6, 1.23456789, "1.234568"},
        NumCase{"below_half_unit_is_zero", 6, 0.0000004, "0"},
        NumCase{"tiny_negative_is_zero", 6, -0.0000004, "0"},
        NumCase{"negative_below_one", 6, -0.4, "-0.4"}, NumCase{"zero", 6, 0.0, "0"},
        NumCase{"negative_zero", 6, -0.0, "0"}, NumCase{"smallest_unit", 6, 0.000001, "0.000001"},
        NumCase{"smallest_negative_unit", 6, -0.000001, "-0.000001"},
        NumCase{"fraction_carries", 6, 0.9999996, "1"},
        NumCase{"negative_fraction_carries", 6, -1.9999996, "-2"},
        NumCase{"beyond_32_bits", 6, 3e9, "3000000000"},
        NumCase{"beyond_32_bits_negative", 6, -3e9 - 0.5, "-3000000000.5"},
        NumCase{"large_64_bit", 1, 9e17, "900000000000000000"},
        NumCase{"beyond_64_bits", 6, 1e20, "1e+20"},
        NumCase{"nan", 6, std::numeric_limits<double>::quiet_NaN(), "nan"},
        NumCase{"inf", 6, kInf, "inf"}, NumCase{"minus_inf", 6, -kInf, "-inf"}),
    [](const auto& info) { return std::string(info.param.name); });

// The formatter's rule written out the plain way, all in floating point:
// round to the scale, split off the integer part, take the fraction digits
// back out of the remainder, trim.
std::string plainFormat(double x, int n) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // n indexes this table directly, so n must lie in 0..8.
  constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  const double scale = kScale[n];
  // From 2^52 up, doubles have no fraction, so scaling and flooring them would add nothing, and
  // they are used as they are.
  const double r = std::fabs(x) >= 4503599627370496.0 ? x : std::floor(x * scale + 0.5) / scale;
  char buf[64];
  // Values that are not below 9.2e18 in size get the shortest round-trip text, for example
  // "1e+20". This bound also keeps the int64_t cast below within range.
  if (!(std::fabs(r) < 9.2e18)) return std::string(buf, std::to_chars(buf, buf + 64, r).ptr);
  auto ip = static_cast<int64_t>(r);
  // The fraction becomes an integer count of units. For example, 2.0625 at n = 3 gives r = 2.063,
  // ip = 2 and frac = floor(1000 × 0.063 + 0.5) = 63.
  auto frac =
      static_cast<int64_t>(std::floor(scale * std::fabs(r - static_cast<double>(ip)) + 0.5));
  // A remainder that rounds up to a whole unit carries into the integer part, so the fraction
  // never gets more than n digits.
  if (frac >= static_cast<int64_t>(scale)) {
    ip += r < 0 ? -1 : 1;
    frac = 0;
  }
  // std::to_string(0) has no sign, so a value such as -0.25 needs its "-" added by hand before the
  // "0".
  std::string text = ip == 0 && r < 0 ? "-" : "";
  text += std::to_string(ip);
  std::string digits = std::to_string(frac);
  // The fraction is left-padded with zeros to n digits, so frac 63 at n = 3 becomes ".063". This
  // cannot go negative, because frac < scale.
  text += "." + std::string(static_cast<std::size_t>(n) - digits.size(), '0') + digits;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  // A result of "-0" is turned into "0", matching how the formatter prints negative zero.
  return text == "-0" ? "0" : text;
}

class NumFormatAgreesWithPlainRule : public ::testing::Test {
 protected:
  void TearDown() override { numSetPrecision(kNumDefaultPrecision); }

  // Every value, also negated, at every decimal count.
  static void expectSameText(const std::vector<double>& values) {
    // Decimal count 0 is left out, because the formatter clamps precision 0 to one decimal while
    // plainFormat would use none.
    for (int n = 1; n <= 8; ++n) {
      numSetPrecision(n);
      for (const double v : values) {
        for (const double x : {v, -v}) {
          char buf[kNumTextSize];
          char* end = numWrite(buf, x);
          // numWrite returns a pointer to the terminating NUL, so the text is exactly buf up to
          // end.
          ASSERT_EQ(*end, '\0') << "value " << x << ", decimals " << n;
          ASSERT_EQ(std::string(buf, end), plainFormat(x, n))
              << "value " << x << ", decimals " << n;
        }
      }
    }
  }
};

TEST_F(NumFormatAgreesWithPlainRule, AtTheEdgesOfEveryDecimalCount) {
  std::vector<double> values = {0.0,
                                0.5,
                                1.0,
                                2.5,
                                0.05,
                                0.15,
                                0.25,
                                1.005,
                                2.675,
                                0.95,
                                0.999999995,
                                9.9999999,
                                123.4560,
                                1e-9,
                                4.35,
                                0.125,
                                1e15,
                                1.5e15,
                                4503599627370495.5,
                                4503599627370496.0,
                                9.1e18,
                                9.3e18,
                                1e20,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::quiet_NaN(),
                                kInf};
  // For every decimal count from 0 to 8, values are built around whole units of 10^-n and around
  // the ties halfway between them. These are the points where rounding half up chooses a side.
  for (int n = 0; n <= 8; ++n) {
    const double unit = std::pow(10.0, -n);
    for (const double k : {1.0, 7.0, 10.0, 99.0, 1e4, 123456.0, 1e6, 1e9, 1e12, 17592186044415.0,
                           17592186044416.0, 17592186044417.0, 1e14}) {
      // Whole units, ties between two units and the doubles beside them.
      for (const double base : {k * unit, (k + 0.5) * unit}) {
        values.push_back(base);
        // nextafter toward 0 and toward 1e300 gives the doubles just below and just above base,
        // where a slightly wrong tie rule would show.
        values.push_back(std::nextafter(base, 0.0));
        values.push_back(std::nextafter(base, 1e300));
      }
    }
  }
  expectSameText(values);
}

TEST_F(NumFormatAgreesWithPlainRule, OnCoordinatesOfAnyScale) {
  // The fixed seed makes every run test the same 20000 values.
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> mantissa(0.0, 1.0);
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) {
    // exponent runs from -20 to 19, so the values span about 2^-40 to 2^38 times a mantissa in [0,
    // 1).
    const int exponent = static_cast<int>(random() % 40) - 20;
    values.push_back(std::ldexp(mantissa(random), exponent * 2));
  }
  expectSameText(values);
}

TEST(NumFormatLimits, LongestResultsFitTheBuffer) {
  // The widest finite results: a 19-digit integer part with 8 decimals, and
  // the exponent form of the largest double.
  numSetPrecision(8);
  char buf[kNumTextSize];
  EXPECT_STREQ(numFormat(buf, -9.1e18), "-9100000000000000000");
  EXPECT_STREQ(numFormat(buf, -std::numeric_limits<double>::max()), "-1.7976931348623157e+308");
  EXPECT_STREQ(numFormat(buf, -1234567.87654321), "-1234567.87654321");
  // This test has no fixture TearDown, so it restores the default precision itself.
  numSetPrecision(kNumDefaultPrecision);
}

}  // namespace
