// The character classes generated from ICU.
#include <gtest/gtest.h>

#include "base/unicode.h"

namespace kavlo::base {
namespace {

// Checks escaped_in_messages one code point per row, setting printable characters beside controls,
// spaces, marks, surrogates and unassigned values.
TEST(Unicode, EscapedInMessagesFollowsTheCategories) {
  const struct {
    char32_t c;
    bool escaped;
  } rows[] = {
      {0x00, true},     {0x1F, true},     {0x20, false},    {0x41, false},    {0x7F, true},
      {0xA0, true},     {0xAD, true},     {0xE9, false},    {0x300, true},    {0x378, true},
      {0x200D, true},   {0x2028, true},   {0x3000, true},   {0x4E2D, false},  {0xD800, true},
      {0xE000, true},   {0xFE0F, true},   {0xFFFF, true},   {0x1F600, false}, {0x10FFFF, true},
  };
  // The unary plus promotes char32_t to a plain integer type, so a failure prints the code point
  // in hex.
  for (const auto& row : rows) EXPECT_EQ(escaped_in_messages(row.c), row.escaped) << std::hex << +row.c;
}

}  // namespace
}  // namespace kavlo::base
