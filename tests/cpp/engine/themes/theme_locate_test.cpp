/*
 * Exercises locate_theme_element, which walks a path of local names from the theme root. Its
 * result has two layers: an error, or an optional element that is empty when the path leads
 * nowhere. A found element carries byte ranges into the payload for itself and its attribute
 * values. The tests cut those ranges out of the same text, so an offset that is off by one shows
 * up as a wrong string. Refusals are checked by their messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/themes/theme_locate.h"

namespace kavlo::engine {
namespace theme_locate_test {
namespace {

using Path = std::vector<std::string_view>;

// The prefix is x, and a clrScheme in the namespace urn:other stands before the DrawingML one, so
// a match by prefix or by local name alone would give the wrong element or none.
const std::string kTheme =
    "<?xml version=\"1.0\"?><x:theme xmlns:x=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T &amp; U\">"
    "<x:themeElements><o:clrScheme xmlns:o=\"urn:other\"><x:dk1/></o:clrScheme>"
    "<x:clrScheme name=\"Office\"><x:dk1><x:srgbClr val=\"1F2E3D\"/></x:dk1></x:clrScheme>"
    "<x:fontScheme name=\"F\"><x:majorFont><x:latin typeface=\"Calibri\"></x:latin></x:majorFont></x:fontScheme>"
    "</x:themeElements></x:theme>";

std::string message(const KavloError& e) { return e.message(); }

TEST(ThemeLocate, FindsElementsByNamespaceAndLocalName) {
  auto root = locate_theme_element(kTheme, Path{"theme"});
  ASSERT_TRUE(root && *root);
  EXPECT_EQ((*root)->start, kTheme.find("<x:theme"));
  EXPECT_EQ((*root)->end, kTheme.size());
  // The namespace declaration counts as an attribute, so xmlns:x takes index 0 and name index 1.
  ASSERT_EQ((*root)->attributes.size(), 2u);
  EXPECT_EQ((*root)->attributes[1].name, "name");
  EXPECT_EQ((*root)->attributes[1].value, "T & U");
  // value is unescaped, but its offsets cover the escaped source text.
  EXPECT_EQ(kTheme.substr((*root)->attributes[1].value_start,
                          (*root)->attributes[1].value_end - (*root)->attributes[1].value_start),
            "T &amp; U");

  auto color = locate_theme_element(kTheme, Path{"theme", "themeElements", "clrScheme", "dk1", "srgbClr"});
  ASSERT_TRUE(color && *color);
  EXPECT_TRUE((*color)->empty);
  EXPECT_EQ(kTheme.substr((*color)->start, (*color)->end - (*color)->start), "<x:srgbClr val=\"1F2E3D\"/>");
  const auto& val = (*color)->attributes.at(0);
  EXPECT_EQ(kTheme.substr(val.value_start, val.value_end - val.value_start), "1F2E3D");

  auto latin = locate_theme_element(kTheme, Path{"theme", "themeElements", "fontScheme", "majorFont", "latin"});
  ASSERT_TRUE(latin && *latin);
  EXPECT_FALSE((*latin)->empty);
  EXPECT_EQ(kTheme.substr((*latin)->start, (*latin)->end - (*latin)->start), "<x:latin typeface=\"Calibri\"></x:latin>");

  auto missing = locate_theme_element(kTheme, Path{"theme", "themeElements", "fmtScheme"});
  // An absent element is no error: the result holds a value and the inner optional is empty.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(ThemeLocate, RefusesWithExactMessages) {
  struct Case {
    std::string payload;
    Path path;
    std::string message;
  };
  const std::string ns = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  const Case cases[] = {
      {"<theme/>", {"theme"}, "edit theme failed: qualified DrawingML theme root is required"},
      {"<a:sld" + ns + "/>", {"theme"}, "edit theme failed: qualified DrawingML theme root is required"},
      {"<a:theme" + ns + "><a:themeElements><a:clrScheme/><a:clrScheme/></a:themeElements></a:theme>",
       {"theme", "themeElements", "clrScheme"}, "edit theme failed: duplicate selected theme owner"},
  };
  for (const auto& c : cases) {
    auto r = locate_theme_element(c.payload, c.path);
    ASSERT_FALSE(r) << c.payload;
    EXPECT_EQ(message(r.error()), c.message);
  }
  // The end tag names another element, so the payload is not well-formed XML.
  auto broken = locate_theme_element("<a:theme" + ns + "><a:x></a:y></a:theme>", Path{"theme"});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(message(broken.error()).starts_with("edit theme failed: "));
}

}  // namespace
}  // namespace theme_locate_test
}  // namespace kavlo::engine
