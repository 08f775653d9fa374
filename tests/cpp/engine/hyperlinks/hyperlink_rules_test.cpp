// The address rule of hyperlinks and the jump targets of click actions.
#include "engine/hyperlinks/hyperlink_rules.h"

#include <gtest/gtest.h>

#include "deck_fixture.h"
#include "engine/document/presentation.h"

namespace kavlo::engine {
namespace hyperlink_rules_test {
namespace {

using namespace deck_fixture;

// Two tables of cases drive the two functions. check_address_text judges an address by its decoded
// characters, not its bytes: U+0085 is refused although neither of its UTF-8 bytes is an ASCII
// control, and malformed UTF-8 is refused as well. Its second argument names the operation and
// opens the error message. resolve_jump_target combines an action string with a relationship id of
// the given slide and returns a zero-based slide index, or nullopt when there is no valid target.
TEST(HyperlinkAddress, RefusesEmptyTextAndControlCharacters) {
  const std::string refused = "set run hyperlink failed: a hyperlink address must be non-empty text without control characters";
  struct Row {
    std::string address;
    bool accepted;
  };
  const std::vector<Row> rows = {
      {"https://example.invalid/", true}, {"", false}, {"a\tb", false}, {"a\x7f", false},
      {"a\xc2\x85", false},                       // U+0085
      {"a\xc2\xa0", true},                        // U+00A0
      {"\xef\xbf\xbe", false}, {"\xef\xbf\xbf", false},  // U+FFFE, U+FFFF
      {"\xf0\x9f\x98\x80", true},                 // above U+FFFF
      {"\xff", false},                            // not UTF-8
  };
  for (const Row& row : rows) {
    const auto r = check_address_text(row.address, "set run hyperlink");
    EXPECT_EQ(r.has_value(), row.accepted) << row.address;
    // The error may be read just for refused rows, since calling error() on an expected that holds
    // a value is undefined.
    if (!r) {
      EXPECT_EQ(r.error().message(), refused);
    }
  }
}

TEST(ResolveJumpTarget, NamedJumpsAndSlideRelationships) {
  // Five slides give the indices 0 to 4, so slide4.xml is index 3. The relationships below belong
  // to slide2.xml, which is why the rows that use an id pass slide 1.
  Deck deck = basic_deck(5);
  deck.rel("/ppt/slides/slide2.xml", "rId5", kSlideType, "slide4.xml");
  deck.rel("/ppt/slides/slide2.xml", "rId6", kSlideType, "slide9.xml");
  deck.rel("/ppt/slides/slide2.xml", "rId7", kDoc + "hyperlink", "slide4.xml", "External");
  deck.rel("/ppt/slides/slide2.xml", "rId8", kDoc + "image", "slide4.xml");
  deck.rel("/ppt/slides/slide2.xml", "rId9", kSlideType, "../SLIDES/Slide4.XML");
  deck.rel("/ppt/slides/slide2.xml", "rId10", kSlideType, "./../slides/slide5.xml");
  // Unlike rId7, which differs in type as well, this one has the right type and an existing target
  // name, so the external mode alone must rule it out.
  deck.rel("/ppt/slides/slide2.xml", "rId11", kSlideType, "slide4.xml", "External");
  const Presentation doc = load_deck(deck);
  using O = std::optional<std::size_t>;
  struct Row {
    std::size_t slide;
    std::optional<std::string_view> action;
    std::optional<std::string_view> rel_id;
    O expected;
  };
  // The first row shows that a relationship without an action is no jump. Next from the last slide
  // and previous from the first give nothing instead of wrapping round. In the query, jump must
  // match as a whole key, so jumpx is passed over and a later jump still counts. Action names and
  // jump values are case-sensitive, in contrast to part names: ../SLIDES/Slide4.XML still leads to
  // index 3.
  const std::vector<Row> rows = {
      {1, std::nullopt, "rId5", std::nullopt},
      {1, "ppaction://hlinkshowjump?jump=firstslide", std::nullopt, 0},
      {1, "ppaction://hlinkshowjump?jump=lastslide", std::nullopt, 4},
      {4, "ppaction://hlinkshowjump?jump=nextslide", std::nullopt, std::nullopt},
      {3, "ppaction://hlinkshowjump?jump=nextslide", std::nullopt, 4},
      {0, "ppaction://hlinkshowjump?jump=previousslide", std::nullopt, std::nullopt},
      {2, "ppaction://hlinkshowjump?jump=previousslide", std::nullopt, 1},
      {1, "ppaction://hlinkshowjump?other=1&jump=firstslide", std::nullopt, 0},
      {1, "ppaction://hlinkshowjump?jumpx=lastslide&jump=firstslide", std::nullopt, 0},
      {1, "ppaction://hlinkshowjump?jump=LastSlide", std::nullopt, std::nullopt},
      {1, "ppaction://hlinkshowjump", std::nullopt, std::nullopt},
      {1, "ppaction://HlinkShowJump?jump=firstslide", std::nullopt, std::nullopt},
      {1, "ppaction://hlinksldjump", "rId5", 3},
      {1, "ppaction://hlinksldjump?ignored", "rId5", 3},
      {1, "ppaction://hlinksldjump", std::nullopt, std::nullopt},
      {1, "ppaction://hlinksldjump", "rId6", std::nullopt},  // no such slide
      {1, "ppaction://hlinksldjump", "rId7", std::nullopt},  // external
      {1, "ppaction://hlinksldjump", "rId8", std::nullopt},  // not a slide relationship
      {1, "ppaction://hlinksldjump", "rId99", std::nullopt},
      {1, "ppaction://hlinksldjump", "rId9", 3},    // part names compare ignoring ASCII case
      {1, "ppaction://hlinksldjump", "rId10", 4},   // the target is resolved before it is compared
      {1, "ppaction://hlinksldjump", "rId11", std::nullopt},  // a slide relationship with an external target
      {1, "ppaction://noaction", "rId5", std::nullopt},
  };
  // Missing actions and ids print as "-", so a failing row can be recognised from the message.
  for (const Row& row : rows)
    EXPECT_EQ(resolve_jump_target(doc, row.slide, row.action, row.rel_id), row.expected)
        << row.slide << " " << row.action.value_or("-") << " " << row.rel_id.value_or("-");
}

}  // namespace
}  // namespace hyperlink_rules_test
}  // namespace kavlo::engine
