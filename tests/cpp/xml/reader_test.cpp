#include <gtest/gtest.h>

#include "xml/reader.h"

using namespace kavlo::xml;

TEST(Reader, Smoke) {
  Reader r("<a x='1'>t&amp;</a>");
  auto e = r.next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EventKind::StartTag);
}
