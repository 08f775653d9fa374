// The name of a shape's p:cNvPr as the readers take it: the decoded value
// of its name attribute, every other attribute checked as a full collection
// would check it. A tag in the plain form and the same tag with a blank
// before its end give the same name or the same error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/shape_tree/read/shape_tree_reader.h"
#include "xml/reader.h"

namespace name_attribute_test {

using namespace kavlo;

namespace {

std::string name_of(const std::string& text) {
  xml::Reader reader(text);
  auto tag = reader.next();
  if (!tag) return "tag error: " + tag.error().message();
  auto name = pml::name_attribute_value(*tag);
  if (!name) return "error: " + name.error().message();
  return *name ? "name: " + **name : "no name";
}

TEST(NameAttribute, PlainTagsReadAsTheCursorReadsThem) {
  std::string many;
  for (int i = 0; i < 9; ++i) many += " n" + std::to_string(i) + "=\"1\"";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" id=\"2\" name=\"Title 1\"", "name: Title 1"},
      {" name=\"\"", "name: "},
      {" id=\"2\"", "no name"},
      {"", "no name"},
      {" name=\"a&amp;b\"", "name: a&b"},
      {" name=\"t\tab\"", "name: t ab"},
      {" name=\"\xC3\xA9t\xC3\xA9\"", "name: \xC3\xA9t\xC3\xA9"},
      {" descr=\"\xFF\" name=\"ok\"", "name: ok"},
      {" a:name=\"x\" name=\"y\"", "name: y"},
      {" name=\"a<b>c\"", "name: a<b>c"},
      {many + " name=\"last\"", "name: last"},
      {" name='single'", "name: single"},
      {" name=\"x\" name=\"y\"", ""},
      {" id=\"1\" id=\"2\" name=\"x\"", ""},
      {" name=\"\xFF\"", ""},
      {" a=\"&bogus;\" name=\"x\"", ""},
      {" name=\"v\"x=\"1\"", ""},
      {" name = \"v\"", "name: v"},
  };
  for (const auto& [area, expected] : cases) {
    const std::string plain = "<p:cNvPr" + area + "/>";
    const std::string general = "<p:cNvPr" + area + " />";
    const std::string got = name_of(plain);
    EXPECT_EQ(got, name_of(general)) << plain;
    if (expected.empty()) {
      EXPECT_TRUE(got.starts_with("error: ")) << plain << " gave " << got;
    } else {
      EXPECT_EQ(got, expected) << plain;
    }
  }
}

}  // namespace

}  // namespace name_attribute_test
