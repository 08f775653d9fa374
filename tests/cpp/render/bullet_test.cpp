/*
 * Checks how a paragraph's bullet is chosen, sized, styled and drawn, at three depths. The first
 * test calls the symbol mapping directly; the next few build one bullet from a prepared paragraph;
 * the rest lay out a whole text body and read back the placed items and diagnostics. The mapping
 * table therefore explains results seen further down, such as which Wingdings codes become squares
 * and which are reported as unknown. Most tests are tables of cases, with a trace naming the row
 * that failed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "image_makers.h"
#include "render/bullets.h"
#include "render/paragraph_preparation.h"
#include "text_fixtures.h"

namespace kavlo::render {
namespace bullet_test {
namespace {

using namespace testing;

// Lets the tables name characters by code point where the bullet wants encoded text: 0xF0A7, for
// example, becomes the three bytes EF 82 A7.
std::string utf8(char32_t c) {
  std::string s;
  base::append_utf8(s, c);
  return s;
}

// A symbol font's code can arrive plain (0xB7) or moved into the private-use area (0xF000 + 0xB7 =
// 0xF0B7). The two forms usually map alike, but not for Wingdings 0xB7, which stays a middle dot
// while 0xF0B7 becomes U+2022. Family names match whatever their case, and the same code can mean
// different things by family: 0xA7 is U+2663 in Symbol and U+25AA in Wingdings. Other families and
// codes without a mapping, such as Wingdings 0x4A, come back unchanged.
TEST(SymbolBulletMap, RewritesSymbolAndWingdingsCodePoints) {
  struct Case {
    // With no family stated there is nothing to map by, so even a private-use code is expected
    // back as given.
    std::optional<std::string> family;
    char32_t given;
    char32_t shown;
  };
  const Case cases[] = {
      {"Symbol", 0xB7, 0x2022},     {"Symbol", 0xF0B7, 0x2022},    {"SYMBOL", 0xF0B7, 0x2022},
      {"Symbol", 0xA7, 0x2663},     {"Symbol", 0xF0A7, 0x2663},    {"Wingdings", 0x6E, 0x25A0},
      {"Wingdings", 0xF06E, 0x25A0}, {"Wingdings", 0xF071, 0x2751}, {"Wingdings", 0xF076, 0x2756},
      {"wingdings", 0xF0A7, 0x25AA}, {"Wingdings", 0xA7, 0x25AA},   {"Wingdings", 0xF0B7, 0x2022},
      {"Wingdings", 0xB7, 0xB7},    {"Wingdings", 0xF0D8, 0x27A2}, {"Wingdings", 0xF0FC, 0x2713},
      {"Wingdings", 0xF0FE, 0x2611}, {"Wingdings", 0x4A, 0x4A},     {"Wingdings 2", 0xF0A7, 0x25AA},
      {"Arial", 0xF0B7, 0xF0B7},    {std::nullopt, 0xF0B7, 0xF0B7},
      // The round, diamond and arrow bullets of older templates, in both
      // forms, and the bullets of Wingdings 2 and 3 and of Symbol.
      {"Wingdings", 0x6C, 0x25CF},   {"Wingdings", 0xF06C, 0x25CF}, {"Wingdings", 0x75, 0x25C6},
      {"Wingdings", 0xF075, 0x25C6}, {"Wingdings", 0xD8, 0x27A2},   {"Wingdings", 0xFC, 0x2713},
      {"Wingdings", 0xF0E8, 0x2794}, {"Wingdings", 0x71, 0x2751},   {"Wingdings 2", 0xF050, 0x2713},
      {"Wingdings 3", 0xF075, 0x25BA}, {"Wingdings 3", 0x7D, 0x25BA}, {"Symbol", 0x6C, 0x03BB},
      {"Symbol", 0xF0AE, 0x2192},   {"Symbol", 0xF0E0, 0x25CA},   {"Wingdings 2", 0xF096, 0x25CF},
      {"Wingdings 2", 0xF0A4, 0x25AA}, {"Wingdings 3", 0xF0EE, 0x2022}, {"Wingdings 2", 0x41, 0x41},
      // Symbol's signs of mathematics as equation editors write them, and
      // the codes it shares with Latin text.
      {"Symbol", 0xE5, 0x2211},     {"Symbol", 0xF0E5, 0x2211},    {"Symbol", 0xB3, 0x2265},
      {"Symbol", 0xF2, 0x222B},     {"Symbol", 0xB9, 0x2260},      {"Symbol", 0xA0, 0x20AC},
      {"Symbol", 0x33, 0x33},       {"Symbol", 0x2B, 0x2B},
  };
  for (const Case& c : cases) {
    // The code is printed in decimal, so a failing row for 0xF0B7 shows as 61623.
    SCOPED_TRACE(c.family.value_or("(none)") + " " + std::to_string(unsigned(c.given)));
    // The view borrows the string held in the table, which outlives the call.
    const std::optional<std::string_view> family =
        c.family ? std::optional<std::string_view>(*c.family) : std::nullopt;
    EXPECT_EQ(map_symbol_bullet_char(family, c.given), c.shown);
  }
}

// The bullet text a paragraph with one run and `bullet` draws.
std::string built_bullet_text(text::FontDatabase& db, const scene::BulletStyle& bullet) {
  // Numbering and font cache start afresh on each call, so one bullet's result cannot depend on
  // the one built before it.
  NumberingState numbering;
  RunFontCache cache;
  scene::PreparedParagraph p = paragraph({run("text")});
  p.bullet = bullet;
  // The result nests two levels: the outer value is checked first, and the inner optional holds
  // the bullet itself. The run may be read only when both are set.
  auto built = build_paragraph_bullet(p, numbering, db, cache);
  EXPECT_TRUE(built.has_value());
  return built && *built ? (*built)->run.text : std::string("-");
}

// Here the mapping runs behind the font lookup, so the outcome depends on the faces in the test
// database as well as on the code. A character that the named face can draw must come through
// untouched.
TEST(ParagraphBullets, CharactersTheFaceCannotShowAreMapped) {
  text::FontDatabase db = fonts();
  struct Case {
    const char* name;
    scene::BulletStyle bullet;
    std::string shown;
  };
  const Case cases[] = {
      // No Wingdings face here: the private-use character becomes a square.
      {"wingdings square", character_bullet(utf8(0xF0A7), "Wingdings"), utf8(0x25AA)},
      {"wingdings middle dot stays", character_bullet(utf8(0xB7), "Wingdings"), utf8(0xB7)},
      {"wingdings private dot", character_bullet(utf8(0xF0B7), "Wingdings"), utf8(0x2022)},
      {"symbol dot", character_bullet(utf8(0xB7), "Symbol"), utf8(0x2022)},
      {"symbol private dot", character_bullet(utf8(0xF0B7), "Symbol"), utf8(0x2022)},
      // A face of the named family that has the character keeps it.
      {"named face has it", character_bullet("-", "Liberation Mono"), "-"},
      {"bullet without font", character_bullet(utf8(0x2022)), utf8(0x2022)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(built_bullet_text(db, c.bullet), c.shown);
  }
}

// A percentage scales the first run's size, a point size replaces it, and an unstated size follows
// it. A run with no size counts as 18 pt, so half of it gives 0.5 * 18 = 9.
TEST(ParagraphBullets, SizeFollowsTheFirstRun) {
  text::FontDatabase db = fonts();
  struct Case {
    const char* name;
    std::optional<double> run_size;
    // The number's meaning depends on its kind: a fraction for Percentage (0.5 is half), points
    // for Points. With NotStated the 0 is ignored, as the expected 24 and 18 show.
    scene::SpacingValue size;
    double expected;
  };
  using K = scene::SpacingValue::Kind;
  const Case cases[] = {
      {"half of 24", 24, {K::Percentage, 0.5}, 12},
      {"half of the default", std::nullopt, {K::Percentage, 0.5}, 9},
      {"points", 24, {K::Points, 10}, 10},
      {"points without run size", std::nullopt, {K::Points, 10}, 10},
      {"follow text", 24, {K::NotStated, 0}, 24},
      {"follow default", std::nullopt, {K::NotStated, 0}, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NumberingState numbering;
    RunFontCache cache;
    scene::PreparedParagraph p = paragraph({run("text", style(c.run_size))});
    // Size and colour are set on the concrete type before it goes into the paragraph, whose bullet
    // field can also hold a picture bullet.
    scene::CharacterBullet bullet = character_bullet("-");
    bullet.size = c.size;
    bullet.color = scene::ColorRgba{1, 0, 0, 1};
    p.bullet = bullet;
    auto built = build_paragraph_bullet(p, numbering, db, cache);
    // This must stop the test rather than just record a failure, because the lines below
    // dereference both levels.
    ASSERT_TRUE(built.has_value() && built->has_value());
    EXPECT_DOUBLE_EQ((*built)->run.font_size, c.expected);
    EXPECT_EQ((*built)->run.color, (text::Rgba{1, 0, 0, 1}));
  }
}

// Bold carries over from the first run because it selects the face. Underline, strike and link
// belong to the text alone, so they must be gone both from the bullet's style and from the run
// that is drawn.
TEST(ParagraphBullets, TakeTheFirstRunsFaceButNotItsDecorationsOrLink) {
  text::FontDatabase db = fonts();
  scene::RunStyle decorated = style(24);
  decorated.underline = true;
  decorated.strike = true;
  decorated.bold = true;
  decorated.link = std::string("https://example.com/");
  NumberingState numbering;
  RunFontCache cache;
  scene::PreparedParagraph p = paragraph({run("text", decorated)});
  p.bullet = character_bullet("-");
  auto built = build_paragraph_bullet(p, numbering, db, cache);
  ASSERT_TRUE(built.has_value() && built->has_value());
  const ParagraphBullet& bullet = **built;
  EXPECT_TRUE(bullet.style.bold);
  EXPECT_DOUBLE_EQ(bullet.run.font_size, 24);
  EXPECT_FALSE(bullet.style.underline);
  EXPECT_FALSE(bullet.style.strike);
  EXPECT_FALSE(bullet.style.link.has_value());
  EXPECT_FALSE(bullet.run.underline.has_value());
  EXPECT_EQ(bullet.run.strike, 0);
  EXPECT_FALSE(bullet.run.link_target.has_value());
}

// "J" is 0x4A, which the Wingdings mapping leaves alone, so it counts as unknown. Three of the
// five paragraphs use it, two side by side and one after other bullets, yet a single message is
// expected. The message spells the family "Wingdings" although the bullet says "WINGDINGS".
TEST(ParagraphBullets, UnknownSymbolIsReportedOncePerBody) {
  text::LayoutWorkspace workspace;
  text::FontDatabase db = fonts();
  scene::PreparedParagraph p = paragraph({run("text")});
  p.bullet = character_bullet("J", "WINGDINGS");
  scene::PreparedParagraph mapped = paragraph({run("text")});
  mapped.bullet = character_bullet(utf8(0xF0A7), "Wingdings");
  // A space, a no-break space and a real U+2022 are not unknown symbols, even under Wingdings, so
  // this paragraph must add no message.
  scene::PreparedParagraph spaced = paragraph({run("text")});
  spaced.bullet = character_bullet(" \u00A0\u2022", "Wingdings");
  auto layout = layout_text_body(db, workspace, {0, 0, 300, 300}, body({p, p, mapped, spaced, p}), 1, {});
  ASSERT_TRUE(layout.has_value()) << layout.error().message;
  EXPECT_EQ(layout->diagnostics, (std::vector<std::string>{"Unknown Wingdings symbol U+004A"}));
}

TEST(ParagraphBullets, OnlyParagraphsWithTextShowTheirBullet) {
  text::LayoutWorkspace workspace;
  text::FontDatabase db = fonts();
  // Four contents: text, no runs at all, line breaks only, and a run with an empty string. Only
  // the first counts as text.
  std::vector<scene::PreparedParagraph> paragraphs = {paragraph({run("a")}), paragraph({}),
                                                      paragraph({line_break(), line_break()}), paragraph({run("")})};
  // The same bullet goes on all four, so only their contents can explain why a bullet is missing.
  for (auto& p : paragraphs) p.bullet = character_bullet("*");
  auto layout = layout_text_body(db, workspace, {0, 0, 300, 300}, body(paragraphs), 1, {});
  ASSERT_TRUE(layout.has_value()) << layout.error().message;
  EXPECT_EQ(drawn_texts(*layout), (std::vector<std::string>{"*", "a"}));
}

// The first line starts at margin plus indent, 20 - 20 = 0, and the bullet stands there. The text
// then begins at the margin, 20, instead of directly after the star.
TEST(ParagraphBullets, HangingBulletTakesTheHangingWidth) {
  text::LayoutWorkspace workspace;
  text::FontDatabase db = fonts();
  scene::PreparedParagraph p = paragraph({run("word")});
  p.bullet = character_bullet("*");
  p.margin_left = 20;
  p.indent = -20;
  auto layout = layout_text_body(db, workspace, {0, 0, 300, 300}, body({p}), 1, {});
  ASSERT_TRUE(layout.has_value()) << layout.error().message;
  // The bullet is placed before its paragraph's text, so item 0 is the star and item 1 the word.
  ASSERT_EQ(layout->items.size(), 2u);
  EXPECT_DOUBLE_EQ(layout->items[0].get<scene::PositionedGlyphs>()->origin.x, 0);
  EXPECT_DOUBLE_EQ(layout->items[1].get<scene::PositionedGlyphs>()->origin.x, 20);
}

// A paragraph of one 20 pt run with a picture bullet of `picture` (none: no
// part) at `size`.
scene::PreparedParagraph picture_bullet_paragraph(std::optional<std::string> picture, scene::SpacingValue size = {}) {
  scene::PreparedParagraph p = paragraph({run("word", style(20))});
  scene::PictureBullet bullet;
  bullet.size = size;
  // Exactly one of picture and problem is set. The problem text comes back word for word at the
  // end of the layout's diagnostic.
  if (picture)
    bullet.picture = scene::ImagePart{"/ppt/media/image1.png", "image/png", base::SharedBytes(std::move(*picture))};
  else
    bullet.problem = "relationship rId2 of the slide names no picture";
  p.bullet = bullet;
  return p;
}

// The bullet size is the side of a square that the picture must fit, keeping its proportions. At
// 20 pt, 4 by 2 pixels gives 20 by 10; at half of 20, 2 by 4 pixels gives 5 by 10.
TEST(ParagraphBullets, PictureBulletDrawsItsPictureSquareAtTheBulletSize) {
  using K = scene::SpacingValue::Kind;
  struct Case {
    const char* name;
    std::uint32_t width, height;  // pixels
    scene::SpacingValue size;
    double drawn_width, drawn_height;
  };
  const Case cases[] = {
      {"text size, wide", 4, 2, {}, 20, 10},
      {"half the text size, tall", 2, 4, {K::Percentage, 0.5}, 5, 10},
      {"points, square", 3, 3, {K::Points, 30}, 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text::LayoutWorkspace workspace;
    text::FontDatabase db = fonts();
    const std::string png = media::test::make_png({.width = c.width, .height = c.height});
    // The body starts at x = 10 rather than 0, so the checks on the picture's and the text's
    // positions also prove that the offset is applied.
    auto layout = layout_text_body(db, workspace, {10, 0, 300, 300}, body({picture_bullet_paragraph(png, c.size)}), 1, {});
    ASSERT_TRUE(layout.has_value()) << layout.error().message;
    EXPECT_TRUE(layout->diagnostics.empty());
    ASSERT_EQ(layout->items.size(), 2u);
    const auto* image = layout->items[0].get<scene::Image>();
    const auto* glyphs = layout->items[1].get<scene::PositionedGlyphs>();
    ASSERT_TRUE(image && glyphs);
    // The image item carries the original PNG bytes, not a decoded or re-encoded copy.
    EXPECT_EQ(image->data.view(), png);
    EXPECT_EQ(image->content_type, "image/png");
    EXPECT_DOUBLE_EQ(image->rect.x, 10);
    EXPECT_DOUBLE_EQ(image->rect.width, c.drawn_width);
    EXPECT_DOUBLE_EQ(image->rect.height, c.drawn_height);
    // The text follows the picture; the picture is centred above the
    // baseline, and one no larger than the text stands within its line.
    EXPECT_DOUBLE_EQ(glyphs->origin.x, 10 + c.drawn_width);
    ASSERT_EQ(layout->lines.size(), 1u);
    const TextLine& line = layout->lines[0];
    EXPECT_LT(image->rect.y + image->rect.height / 2, line.baseline);
    // 20 is the run's font size, so the 30 pt row skips the check that the picture stays within
    // its line.
    if (c.drawn_height <= 20) {
      EXPECT_GE(image->rect.y, line.y);
      EXPECT_LE(image->rect.y + image->rect.height, line.y + line.height);
    }
  }
}

// A bullet with no picture reports the problem it was given; one whose bytes do not decode is
// reported by its part name. In each case the paragraph keeps a bullet, U+2022, and its text.
TEST(ParagraphBullets, PictureBulletWithoutAPictureDrawsTheDefaultBulletOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> picture;
    std::string diagnostic;
  };
  const Case cases[] = {
      {"missing", std::nullopt,
       "picture bullet drawn as the default bullet: relationship rId2 of the slide names no picture"},
      {"undecodable", media::test::make_png({.idat_rows = 0}),
       "picture bullet drawn as the default bullet: its picture /ppt/media/image1.png cannot be decoded"},
      {"not a picture", std::string("not a picture"),
       "picture bullet drawn as the default bullet: its picture /ppt/media/image1.png cannot be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text::LayoutWorkspace workspace;
    text::FontDatabase db = fonts();
    auto layout = layout_text_body(db, workspace, {0, 0, 300, 300}, body({picture_bullet_paragraph(c.picture)}), 1, {});
    ASSERT_TRUE(layout.has_value()) << layout.error().message;
    EXPECT_EQ(drawn_texts(*layout), (std::vector<std::string>{"\u2022", "word"}));
    for (const scene::PageItem& item : layout->items) EXPECT_FALSE(item.get<scene::Image>());
    // Comparing the whole list also fails on a repeated message or an extra one.
    EXPECT_EQ(layout->diagnostics, (std::vector<std::string>{c.diagnostic}));
  }
}

}  // namespace
}  // namespace bullet_test
}  // namespace kavlo::render
