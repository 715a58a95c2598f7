#include "base/number_format.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kNumMaxPrecision = 8;

// 10^n for n = 0..8, as integer; the double scale is the same value.
constexpr int64_t kPow10[kNumMaxPrecision + 1] = {1,      10,      100,      1000,     10000,
                                                  100000, 1000000, 10000000, 100000000};

// Integer parts at or beyond this size do not fit int64 after rounding; such
// doubles are integers anyway, so the fraction carries no information.
constexpr double kNumInt64Limit = 9.2e18;

// From this size on doubles have no fraction bits.
constexpr double kNumWholeOnly = 4503599627370496.0;  // 2^52

std::atomic<int> gPrecision{kNumDefaultPrecision};

// Rounded values below this many units of the last decimal take the
// integer path of numFormat.
constexpr double kNumExactUnits = 17592186044416.0;  // 2^44

// Copies text with its terminator to buf; returns the terminator's place.
char* writeText(char* buf, const char* text) {
  const std::size_t len = std::strlen(text);
  std::memcpy(buf, text, len + 1);
  return buf + len;
}

// "00", "01", ... "99" in one run of characters.
struct DigitPairs {
  char text[200];
};
constexpr DigitPairs makeDigitPairs() {
  DigitPairs pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs.text[2 * i] = static_cast<char>('0' + i / 10);
    pairs.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr DigitPairs kDigitPairs = makeDigitPairs();

// Writes the decimal digits of v backwards, two at a time, ending just
// before end; returns where they begin.
char* writeDigitsBefore(char* end, uint64_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs.text + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs.text + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// numFormat for a rounded value m = floor(x*10^n + 0.5) with |m| below
// kNumExactUnits: the integer part and the fraction digits are m's
// quotient and remainder by 10^n.  The general path divides m by the
// scale in floating point and takes the fraction back out; below this
// bound the error of that round trip stays under 2^-9 of a unit, so both
// paths give the same digits.
char* formatUnits(char* buf, double m, int n) {
  const bool negative = m < 0;
  const uint64_t units = static_cast<uint64_t>(negative ? -m : m);
  const uint64_t whole = units / static_cast<uint64_t>(kPow10[n]);
  uint64_t frac = units % static_cast<uint64_t>(kPow10[n]);

  // Integer part, then the fraction without its trailing zeros.
  char tmp[kNumTextSize];
  char* const tmpEnd = tmp + sizeof tmp;
  char* p = tmpEnd;
  if (frac != 0) {
    int digits = n;
    while (frac % 10 == 0) {
      frac /= 10;
      --digits;
    }
    char* const fracEnd = p;
    p = writeDigitsBefore(p, frac);
    while (fracEnd - p < digits) *--p = '0';
    *--p = '.';
  }
  p = writeDigitsBefore(p, whole);
  // A value that rounds to zero is written "0", never "-0".
  if (negative && units != 0) *--p = '-';
  const std::size_t len = static_cast<std::size_t>(tmpEnd - p);
  std::memcpy(buf, p, len);
  buf[len] = '\0';
  return buf + len;
}

}  // namespace

void numSetPrecision(int n) {
  int count = static_cast<uint16_t>(n);
  if (count > kNumMaxPrecision) count = kNumMaxPrecision;
  if (count == 0) count = 1;
  gPrecision.store(count, std::memory_order_relaxed);
}

int numGetPrecision() { return gPrecision.load(std::memory_order_relaxed); }

char* numFormat(char* buf, double x) {
  numWrite(buf, x);
  return buf;
}

char* numWrite(char* buf, double x) {
  if (std::isnan(x)) return writeText(buf, "nan");
  if (std::isinf(x)) return writeText(buf, x < 0 ? "-inf" : "inf");

  const int n = gPrecision.load(std::memory_order_relaxed);
  const int64_t scaleInt = kPow10[n];
  const double scale = static_cast<double>(scaleInt);

  // Values of up to 2^44 units, every coordinate of a part, in integers.
  if (std::fabs(x) < kNumWholeOnly) {
    const double m = std::floor(x * scale + 0.5);
    if (std::fabs(m) < kNumExactUnits) return formatUnits(buf, m, n);
  }

  // Larger values:
  // 1. Round to the scale (half up, as floor(x*s + 0.5)).  From 2^52 on
  // every double is a whole number: scaling would only add error, or
  // overflow to infinity.
  const double r = std::fabs(x) >= kNumWholeOnly ? x : std::floor(x * scale + 0.5) / scale;
  if (!(std::fabs(r) < kNumInt64Limit)) {
    const auto res = std::to_chars(buf, buf + kNumTextSize - 1, r);
    *res.ptr = '\0';
    return res.ptr;
  }

  // 2. Integer part toward zero, fraction digits rounded.
  int64_t ip = static_cast<int64_t>(r);
  int64_t frac =
      static_cast<int64_t>(std::floor(scale * std::fabs(r - static_cast<double>(ip)) + 0.5));
  // 3. Carry a fraction that rounded up to a whole unit.
  if (frac >= scaleInt) {
    ip += r < 0 ? -1 : 1;
    frac = 0;
  }

  char* p = buf;
  // 4. A negative value with integer part 0 still needs its sign.
  if (ip == 0 && r < 0) *p++ = '-';
  // 5. Integer part, ".", fraction as n digits with leading zeros.
  p = std::to_chars(p, buf + kNumTextSize, ip).ptr;
  *p++ = '.';
  char* fracEnd = p + n;
  for (char* q = fracEnd - 1; q >= p; --q) {
    *q = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  p = fracEnd;

  // 6. Trim trailing zeros, then a trailing point; "-0" becomes "0".
  while (p[-1] == '0') --p;
  if (p[-1] == '.') --p;
  *p = '\0';
  if (std::strcmp(buf, "-0") == 0) return writeText(buf, "0");
  return p;
}

std::string numFixed(double x, int decimals) {
  // Room for the largest double in fixed form and its decimals.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed,
                                 std::clamp(decimals, 0, 17));
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
}
