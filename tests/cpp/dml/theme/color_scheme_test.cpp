#include <gtest/gtest.h>

#include <string>

#include "dml/theme/color_scheme.h"

namespace kavlo::dml::theme {
namespace {

ThemeResult<ColorScheme> read(const std::string& text) {
  ThemeReader reader(base::SharedBytes(text), {});
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == xml::EventKind::Eof) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, "test input"));
    if (event->kind == xml::EventKind::StartTag) return read_color_scheme(reader, *event);
  }
}

std::string slot(std::string_view name, std::string_view value = "000000") {
  return "<a:" + std::string(name) + "><a:srgbClr val=\"" + std::string(value) + "\"/></a:" + std::string(name) + ">";
}

std::string slots_except(std::string_view skipped = "", std::string_view first = "") {
  std::string out;
  if (!first.empty()) out += slot(first);
  for (std::size_t i = 0; i < kThemeColorSlots; ++i) {
    if (theme_slot_name(i) != skipped) out += slot(theme_slot_name(i));
  }
  return out;
}

TEST(ColorScheme, ReadsTwelveSlotsAndWritesThemBack) {
  const std::string text =
      "<a:clrScheme name=\"Office &amp; more\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
      "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>" + slots_except("dk1").substr(0) +
      "<a:extLst/></a:clrScheme>";
  auto s = read(text);
  ASSERT_TRUE(s) << format_theme_error(s.error());
  EXPECT_EQ(s->name, "Office & more");
  EXPECT_EQ(s->slots[0].color.kind, "sysClr");
  EXPECT_EQ(s->slots[0].color.val, "windowText");
  EXPECT_EQ(s->slots[4].color.text, "<a:srgbClr val=\"000000\"/>");
  EXPECT_EQ(s->items, (std::vector<ThemeRetainedItem>{{"<a:extLst/>", 12}}));
  EXPECT_EQ(s->attributes, (std::vector<ThemeAttribute>{{"xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main"}}));
  std::string out;
  ASSERT_TRUE(write_color_scheme(*s, out));
  auto again = read(out);
  ASSERT_TRUE(again) << format_theme_error(again.error());
  EXPECT_EQ(*again, *s);
}

TEST(ColorScheme, RefusesWithExactMessages) {
  struct Case {
    std::string text, message;
  };
  const auto scheme = [](const std::string& inner) { return "<a:clrScheme name=\"n\">" + inner + "</a:clrScheme>"; };
  const Case cases[] = {
      {scheme(slot("lt1") + slots_except("lt1")), "DrawingML dk1 is out of schema order in clrScheme"},
      {scheme(slots_except() + slot("dk1")), "DrawingML dk1 is out of schema order in clrScheme"},
      {scheme(slots_except("accent4")), "DrawingML theme requires accent4"},
      {scheme("<a:dk1><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:dk1>"), "DrawingML theme requires theme colour choice"},
      {scheme("<a:dk1><a:srgbClr val=\"000000\"/><a:sysClr val=\"x\"/></a:dk1>"),
       "DrawingML theme contains duplicate theme colour choice"},
      {scheme("<a:dk1/>"), "DrawingML theme requires dk1 colour"},
      {scheme("<a:dk1><a:srgbClr val=\"12345\"/></a:dk1>"), "DrawingML RGB colour must be exactly six hexadecimal digits: 12345"},
      {scheme("<a:dk1><a:schemeClr/></a:dk1>"), "DrawingML schemeClr requires @val"},
      {"<a:clrScheme a:name=\"n\">" + slots_except() + "</a:clrScheme>", "DrawingML clrScheme requires @name"},
      {"<a:clrScheme name=\"n\">" + slots_except(), "missing required element: closing DrawingML clrScheme"},
      {scheme("<a:dk1><a:srgbClr xmlns:a=\"urn:other\" val=\"000000\"/></a:dk1>"),
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(format_theme_error(r.error()), c.message) << c.text;
  }
}

}  // namespace
}  // namespace kavlo::dml::theme
