// Decimal literals as every reader of numbers takes them.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace kavlo::base {
namespace {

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
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(literal->value)) << c.text;
    else EXPECT_EQ(literal->value, c.value) << c.text;
    EXPECT_EQ(std::signbit(literal->value), std::signbit(c.value)) << c.text;
    EXPECT_EQ(literal->word, c.word) << c.text;
    EXPECT_EQ(literal->out_of_range, c.out_of_range) << c.text;
    EXPECT_EQ(parse_xsd_double(c.text).has_value(), true) << c.text;
  }
  for (const char* bad : {"", "-", ".", "e5", "1e", "1,5", " 1", "1 ", "+-1", "++1", "0x10", "100%", "nanx",
                          "infinit", "nan(1)", "1.5.2"}) {
    EXPECT_FALSE(read_decimal_literal(bad)) << bad;
    EXPECT_FALSE(parse_xsd_double(bad)) << bad;
  }
}

TEST(DecimalLiteral, ShortestTextReadsBackAsTheSameNumber) {
  for (const double value : {0.1, -2.5, 1e-7, 123456.789, 1e21, 1.5e-300, 5e-324,
                             std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
    const std::string text = shortest_decimal(value);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(parse_xsd_double(text), value) << text;
  }
}

}  // namespace
}  // namespace kavlo::base
