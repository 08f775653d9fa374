// The destination layout a slide imported without its formatting takes, and
// the one allocator of master and layout ids imports draw from.
#include "engine/import/layout_mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "deck_fixture.h"
#include "engine/document/theme_masters.h"

namespace kavlo::engine {
namespace layout_mapping_test {
namespace {

using deck_fixture::basic_deck;
using deck_fixture::load_deck;

TEST(LayoutMapping, TheLayoutOfTheSameNameIsTakenWithoutADiagnostic) {
  const Presentation source = load_deck(basic_deck(2));
  const Presentation destination = load_deck(basic_deck(1));
  for (std::size_t slide = 0; slide < 2; ++slide) {
    auto chosen = map_import_layout(destination, source, slide);
    ASSERT_TRUE(chosen) << chosen.error().message();
    // slide k uses layout k of the same names (see basic_deck)
    EXPECT_EQ(chosen->layout, slide);
    EXPECT_FALSE(chosen->diagnostic);
  }
}

TEST(LayoutMapping, ADestinationWithoutLayoutsIsTheOneRefusal) {
  const Presentation source = load_deck(basic_deck(1));
  Presentation destination = load_deck(basic_deck(1));
  destination.layouts.clear();
  auto refused = map_import_layout(destination, source, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "import slide failed: this presentation has no layout, pass a deck with a slide layout");
}

TEST(MasterAndLayoutIds, TheNextIdIsPastEveryMasterAndLayoutId) {
  Presentation deck = load_deck(basic_deck(1));
  auto first = next_master_or_layout_id(deck, "import master");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 2147483649U);  // past the master's 2147483648
  deck.presentation.mut().slide_masters.entries.front().id = 4294967295U;
  auto exhausted = next_master_or_layout_id(deck, "import master");
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().message(), "import master failed: master and layout ids are exhausted");
}

}  // namespace
}  // namespace layout_mapping_test
}  // namespace kavlo::engine
