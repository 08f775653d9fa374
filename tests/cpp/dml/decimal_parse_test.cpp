/*
 * Runs the same decimal texts through the signed 64-bit, signed 32-bit and unsigned 32-bit parsers
 * and compares value or refusal. One table serves all three, so a text that fits one width and not
 * another is seen side by side.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "dml/retained.h"

namespace kavlo::dml {
namespace decimal_parse_test {
namespace {

// Decimal attribute values at the edges of each width: leading zeros do not
// count towards the digits, and a twentieth significant digit is checked for
// overflow.
TEST(DecimalParsing, EdgesOfEachWidth) {
  // An empty optional means that the parser must refuse the text, as u32 does for "-7".
  struct Row {
    std::string text;
    std::optional<std::int64_t> i64;
    std::optional<std::int32_t> i32;
    std::optional<std::uint32_t> u32;
  };
  constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
  // Taken from numeric_limits because C++ reads -9223372036854775808 as a minus applied to a
  // literal that does not fit.
  constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
  // 99999999999999999999 would wrap modulo 2^64 to 7766279631452241919, a plausible positive
  // value, so only a real overflow check refuses it. "/" and ":" are the ASCII neighbours of "0"
  // and "9" and catch a digit test that is off by one.
  const Row rows[] = {
      {"0", 0, 0, 0u},
      {"+7", 7, 7, 7u},
      {"-7", -7, -7, std::nullopt},
      {"000000000000000000000000042", 42, 42, 42u},
      {"2147483647", 2147483647, 2147483647, 2147483647u},
      {"2147483648", 2147483648LL, std::nullopt, 2147483648u},
      {"-2147483648", -2147483648LL, std::numeric_limits<std::int32_t>::min(), std::nullopt},
      {"4294967295", 4294967295LL, std::nullopt, 4294967295u},
      {"4294967296", 4294967296LL, std::nullopt, std::nullopt},
      {"9223372036854775807", kMax64, std::nullopt, std::nullopt},
      {"-9223372036854775808", kMin64, std::nullopt, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
      {"9999999999999999999", std::nullopt, std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt, std::nullopt},
      {"-99999999999999999999", std::nullopt, std::nullopt, std::nullopt},
      {"123456789012345678901", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"1/", std::nullopt, std::nullopt, std::nullopt},
      {"1:", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse_i64(row.text), row.i64) << row.text;
    EXPECT_EQ(parse_i32(row.text), row.i32) << row.text;
    EXPECT_EQ(parse_u32(row.text), row.u32) << row.text;
  }
}

}  // namespace
}  // namespace decimal_parse_test
}  // namespace kavlo::dml
