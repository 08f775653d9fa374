// Decimal literals as every reader of numbers takes them.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace kavlo::base {
namespace {

// The out_of_range flag separates a number no double can hold from a spelled-out word: 1e400 and
// INF both read as infinity, but 1e400 sets out_of_range and INF sets word. Underflow counts too,
// so 1e-400 gives 0 with the flag set, while 5e-324, the smallest positive double, is still in
// range.
TEST(DecimalLiteral, ReadsDigitsWordsAndOutOfRangeNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    double value;
    bool word, out_of_range;
  };
  const Case read[] = {
      {"62500", 62500, false, false}, {"+1", 1, false, false},       {"-.5", -0.5, false, false},
      {"5.", 5, false, false},        {"1E-3", 0.001, false, false}, {"+.5e-3", 0.0005, false, false},
      {"-0", -0.0, false, false},     {"INF", inf, true, false},     {"-Infinity", -inf, true, false},
      {"nan", NAN, true, false},      {"1e400", inf, false, true},   {"-1e400", -inf, false, true},
      {"1e-400", 0, false, true},     {"5e-324", 5e-324, false, false},
  };
  for (const Case& c : read) {
    const auto literal = read_decimal_literal(c.text);
    ASSERT_TRUE(literal) << c.text;
    // NaN never equals itself, so this case needs its own check.
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(literal->value)) << c.text;
    else EXPECT_EQ(literal->value, c.value) << c.text;
    // Minus zero compares equal to zero, so the value check above would pass "-0" read as 0. The
    // sign bit tells them apart.
    EXPECT_EQ(std::signbit(literal->value), std::signbit(c.value)) << c.text;
    EXPECT_EQ(literal->word, c.word) << c.text;
    EXPECT_EQ(literal->out_of_range, c.out_of_range) << c.text;
    // Out-of-range texts are accepted here as well; being too large or too small is not a syntax
    // error.
    EXPECT_EQ(parse_xsd_double(c.text).has_value(), true) << c.text;
  }
  // The whole text must be a literal, with nothing before or after it. Several of these, such as "
  // 1", "0x10" and "nan(1)", are forms strtod would take, so a reader built on it has to refuse
  // them itself.
  for (const char* bad : {"", "-", ".", "e5", "1e", "1,5", " 1", "1 ", "+-1", "++1", "0x10", "100%", "nanx",
                          "infinit", "nan(1)", "1.5.2"}) {
    EXPECT_FALSE(read_decimal_literal(bad)) << bad;
    EXPECT_FALSE(parse_xsd_double(bad)) << bad;
  }
}

// Without an exponent the text can get long: 1e21 needs 22 digits, and 5e-324 has its first
// nonzero digit at the 324th decimal place. Reading back must still give the identical double, not
// a near one.
TEST(DecimalLiteral, ShortestTextReadsBackAsTheSameNumber) {
  for (const double value : {0.1, -2.5, 1e-7, 123456.789, 1e21, 1.5e-300, 5e-324,
                             std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
    const std::string text = shortest_decimal(value);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(parse_xsd_double(text), value) << text;
  }
}

TEST(PlainDecimal, DigitsAndOnePointWithoutExponentOrWords) {
  // An empty pair of braces means the text is refused. Overflow is not refused: a 1 followed by
  // 400 zeros gives infinity although the word "inf" is rejected, so a caller that needs a finite
  // value must check for one.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"12", 12},     {"-2.5", -2.5}, {"+.5", 0.5},           {"5.", 5},
      {"0.35", 0.35}, {"1e3", {}},    {"inf", {}},             {"nan", {}},
      {"", {}},       {".", {}},      {" 1", {}},              {"0x1", {}},
      {"1.2.3", {}},  {"--1", {}},    {"1" + std::string(400, '0'), std::numeric_limits<double>::infinity()},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_plain_decimal(text), value) << text;
}

TEST(UnsignedDecimal, OnePlusThenDigitsWithinTheWidth) {
  struct Case {
    std::string text;
    unsigned bits;
    std::optional<std::uint64_t> value;
  };
  // The largest value is 2^bits - 1, so 255 fits 8 bits and 256 does not. Leading zeros are
  // allowed, which means the digit count alone cannot decide overflow: "0004294967295" has 13
  // digits and fits 32 bits. The last 64-bit row is 2^64, which would wrap to 0 in 64-bit
  // arithmetic if the overflow were not caught.
  const Case cases[] = {
      {"0", 32, 0},
      {"+7", 32, 7},
      {"0004294967295", 32, 4294967295ULL},
      {"4294967296", 32, {}},
      {"42949672950", 32, {}},
      {"255", 8, 255},
      {"256", 8, {}},
      {"18446744073709551615", 64, 18446744073709551615ULL},
      {"18446744073709551616", 64, {}},
      {"", 32, {}},
      {"+", 32, {}},
      {"++1", 32, {}},
      {"-1", 32, {}},
      {" 1", 32, {}},
      {"1 ", 32, {}},
      {"1.0", 32, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_unsigned_decimal(c.text, c.bits), c.value) << c.text << " " << c.bits;
}

TEST(Percentage, APercentSignCountsHundredthsABareNumberThousandths) {
  // "12.5%" is divided by 100 and "12500" by 100000, and both give 0.125. The comparison is exact,
  // so "-30000" must yield the same double as the literal -0.3.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"12.5%", 0.125}, {"12500", 0.125}, {"-30000", -0.3}, {"150%", 1.5}, {"1e5", 1.0},
      {"%", {}},        {"", {}},         {"12%%", {}},     {"inf", {}},   {"nan%", {}},
      {"12 %", {}},     {"0x10", {}},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_percentage(text), value) << text;
}

TEST(LengthText, UnitsToEmuAndOneRoundingHalfAwayFromZero) {
  struct Case {
    std::string text;
    std::optional<double> emu;
    std::optional<std::int64_t> whole;
  };
  // An inch is 914400 EMU, a point 12700 and a millimetre 36000, so 12pt gives 152400, the same as
  // 1pc or 1pi. 0.0000125mm is 0.45 EMU and must become 0; rounding first to 0.5 and then to a
  // whole would give 1.
  const Case cases[] = {
      {"1in", 914400, 914400},        {"0.35cm", 126000, 126000},     {"2.5mm", 90000, 90000},
      {"12pt", 152400, 152400},       {"1pc", 152400, 152400},        {"1pi", 152400, 152400},
      {"-0.5pt", -6350, -6350},       {"0.00001mm", 0.36, 0},         {"0.0000125mm", 0.45, 0},
      {"12PT", {}, {}},               {"12px", {}, {}},               {"12", {}, {}},
      {"pt", {}, {}},                 {"1e2pt", {}, {}},              {"12 pt", {}, {}},
      {"infpt", {}, {}},              {"12ptx", {}, {}},
  };
  for (const Case& c : cases) {
    const auto emu = length_in_emu(c.text);
    // Stops the test on a mismatch, because both optionals are dereferenced below.
    ASSERT_EQ(emu.has_value(), c.emu.has_value()) << c.text;
    if (!emu) continue;
    // The unrounded length may carry a small floating-point error; the rounded one must match
    // exactly.
    EXPECT_NEAR(*emu, *c.emu, 1e-6) << c.text;
    EXPECT_EQ(nearest_emu(*emu), c.whole) << c.text;
  }
  // Halves go away from zero, whatever the parity of the whole below.
  const std::pair<double, std::optional<std::int64_t>> rounding[] = {
      {0.5, 1},
      {1.5, 2},
      {2.5, 3},
      {-0.5, -1},
      {-2.5, -3},
      {0.49999999999999994, 0},
      {9223372036854774784.0, 9223372036854774784},
      {9223372036854775808.0, std::nullopt},
      {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  // Adding 0.5 and taking the floor would turn 0.49999999999999994 into 1, since the sum itself
  // rounds up to 1.0. At the top, 2^63 has no int64 value and gives nothing, while -2^63 is the
  // minimum and fits.
  for (const auto& [value, whole] : rounding) EXPECT_EQ(nearest_emu(value), whole) << value;
}

TEST(FifteenDigits, DropsTheRoundingErrorOfArithmetic) {
  const std::pair<double, double> cases[] = {
      {3 * 0.2, 0.6}, {0.1 + 0.2, 0.3}, {1e300, 1e300}, {-0.0, -0.0}, {123456789012345678.0, 123456789012346000.0},
  };
  // 0.1 + 0.2 is stored as 0.30000000000000004 and comes back as 0.3. Digits past the fifteenth
  // become zeros after rounding, so 123456789012345678 ends in 346000.
  for (const auto& [value, shown] : cases) EXPECT_EQ(at_fifteen_digits(value), shown) << value;
  EXPECT_TRUE(std::isinf(at_fifteen_digits(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(at_fifteen_digits(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace kavlo::base
