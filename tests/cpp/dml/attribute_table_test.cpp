#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dml/attribute_table.h"

namespace kavlo::dml {
namespace {

// The first element of `text`.
xml::Event first_tag(xml::Reader& reader) {
  while (true) {
    auto e = reader.next();
    if (!e || e->kind == xml::EventKind::Eof) return {};
    if (e->is_element()) return *e;
  }
}

template <class T>
std::string show(const xml::XmlResult<std::optional<T>>& r) {
  if (!r) return "error: " + r.error().message();
  if (!*r) return "absent";
  return std::string((*r)->raw) + " -> " + (*r)->value;
}

std::string show(const xml::XmlResult<Attributes>& r) {
  if (!r) return "error: " + r.error().message();
  std::string out;
  for (const auto& a : *r) out += a.name + "=" + a.value + ";";
  return out;
}

std::string show(const xml::XmlResult<void>& r) { return r ? "ok" : "error: " + r.error().message(); }

std::string many_attributes(int n) {
  std::string s = "<a:x";
  for (int i = 0; i < n; ++i) s += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return s + " val=\"7\"/>";
}

// The table answers every lookup exactly as the per-lookup scans do: the
// same values, the same retained lists and the same errors, whether the tag
// is one the table holds or one it leaves to the scans.
TEST(AttributeTable, AgreesWithTheScans) {
  const std::vector<std::string> tags = {
      R"(<a:srgbClr val="FF0000"/>)",
      R"(<a:srgbClr/>)",
      R"(<a:sysClr val="window" lastClr="FFFFFF" x:val="2" xmlns:x="urn:x"/>)",
      R"(<a:gs pos="&#49;000" a="&amp;b" val="1"/>)",
      R"(<a:gs pos="1" pos="2"/>)",
      R"(<a:gs val="1" other='2' val="3"/>)",
      R"(<a:gs val="1" bad/>)",
      R"(<a:gs bad val="1"/>)",
      R"(<a:gs val="&bogus;" x="&#0;"/>)",
      R"(<a:gs x="&#0;" val="1"/>)",
      "<a:gs val=\"\xff\" val2=\"\xfe\"/>",
      "<a:gs x:val=\"\xff\" val=\"2\"/>",
      "<a:gs \xff:n=\"1\" val=\"2\"/>",
      R"(<a:gs xmlns:a="urn:other" val="1"/>)",
      R"(<a:gs xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" val="1"/>)",
      R"(<a:gs xmlns:a="urn:a" xmlns:a="urn:b"/>)",
      R"(<a:gs p:val="1" val="2" q:val="3"/>)",
      R"(<a:gs val = "1" pos= '2' x ="3"/>)",
      "<a:gs\tval=\"1\"\n\r pos='2'  />",
      R"(<a:gs val="1"pos="2"/>)",
      R"(<a:gs val="" pos='' x="it's" lastClr='say "hi"'/>)",
      "<a:gs val=\"caf\xc3\xa9\" x=\"\xc3\xa9&amp;\" pos=\"&lt;1\"/>",
      R"(<a:gs :val="1" a:b:val="2" val:="3" n3="4"/>)",
      R"(<a:gs val="1" val2="2" =3 x="4"/>)",
      R"(<a:gs val="1)",
      many_attributes(15),
      many_attributes(16),
      many_attributes(40),
  };
  for (const auto& text : tags) {
    xml::Reader reader(text);
    xml::Event tag = first_tag(reader);
    AttributeTable table(tag);
    SCOPED_TRACE(text);
    for (std::string_view local : {"val", "lastClr", "pos", "x", "n3", "missing"})
      EXPECT_EQ(show(table.typed(local)), show(typed_attribute(tag, local))) << local;
    EXPECT_EQ(show(table.retained({})), show(retained_attributes(tag, {})));
    EXPECT_EQ(show(table.retained({"val"})), show(retained_attributes(tag, {"val"})));
    EXPECT_EQ(show(table.retained({"val", "lastClr"})), show(retained_attributes(tag, {"val", "lastClr"})));
    EXPECT_EQ(show(table.retained({"pos", "val"})), show(retained_attributes(tag, {"pos", "val"})));
    EXPECT_EQ(show(table.check_drawingml_namespace_binding()), show(check_drawingml_namespace_binding(tag)));
  }
}

TEST(AttributeTable, ResolvesReferencesOnce) {
  std::string text = R"(<a:x val="a&amp;b" keep="&lt;&#x41;"/>)";
  xml::Reader reader(text);
  xml::Event tag = first_tag(reader);
  AttributeTable table(tag);
  EXPECT_EQ(show(table.typed("val")), "a&amp;b -> a&b");
  EXPECT_EQ(show(table.retained({"val"})), "keep=<A;");
}

}  // namespace
}  // namespace kavlo::dml
