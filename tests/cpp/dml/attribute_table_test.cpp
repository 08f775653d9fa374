#include <gtest/gtest.h>

#include <string>

#include "dml/attribute_table.h"

namespace kavlo::dml {
namespace attribute_table_test {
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
  return std::string((*r)->raw) + " -> " + std::string((*r)->value);
}

std::string show(const xml::XmlResult<Attributes>& r) {
  if (!r) return "error: " + r.error().message();
  std::string out;
  for (const auto& a : *r) out += a.name + "=" + a.value + ";";
  return out;
}

std::string show(const xml::XmlResult<void>& r) { return r ? "ok" : "error: " + r.error().message(); }

TEST(AttributeTable, ADeclarationIsNoTypedAttribute) {
  // A prefix named like a typed attribute (r of a fillRect) declares a
  // namespace: the lookup passes it over and it is kept as it stands.
  std::string text = R"(<a:fillRect xmlns:r="urn:r" xmlns:b="urn:b" l="5"/>)";
  xml::Reader reader(text);
  xml::Event tag = first_tag(reader);
  AttributeTable table(tag);
  EXPECT_EQ(show(table.typed("r")), "absent");
  EXPECT_EQ(show(table.typed("b")), "absent");
  EXPECT_EQ(show(table.typed("l")), "5 -> 5");
  EXPECT_EQ(show(table.retained({"l", "t", "r", "b"})), "xmlns:r=urn:r;xmlns:b=urn:b;");
}

TEST(AttributeTable, ResolvesReferencesOnce) {
  std::string text = R"(<a:x val="a&amp;b" keep="&lt;&#x41;"/>)";
  xml::Reader reader(text);
  xml::Event tag = first_tag(reader);
  AttributeTable table(tag);
  EXPECT_EQ(show(table.typed("val")), "a&amp;b -> a&b");
  EXPECT_EQ(show(table.retained({"val"})), "keep=<A;");
}

// One tag and what each reading of it gives: a typed lookup of `local`, the
// attributes retained beside the typed names `typed`, and the binding check.
struct Case {
  std::string tag;
  std::string_view local;
  std::initializer_list<std::string_view> typed;
  std::string lookup;
  std::string retained;
  std::string binding;
};

TEST(AttributeTable, ReadsEveryTagTheWayOneWalkMeetsIt) {
  const std::string many = [] {
    std::string out = "<a:x";
    for (int i = 0; i < 14; ++i) out += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return out + "/>";
  }();
  const std::string attr = "error: XML attribute error: error while parsing attribute: ";
  const std::string xml = "error: XML error: ill-formed document: ";
  const Case cases[] = {
      {R"(<a:x val="1" keep="2"/>)", "val", {"val"}, "1 -> 1", "keep=2;", "ok"},
      {"<a:x/>", "val", {"val"}, "absent", "", "ok"},
      // Any prefix matches a lookup; the first match is typed, and an
      // unprefixed typed name is never retained.
      {R"(<a:x p:val="1" val="2" q:val="3"/>)", "val", {"val"}, "1 -> 1", "q:val=3;", "ok"},
      // A value that is not UTF-8 is passed over by the lookup and fails
      // the retained list.
      {"<a:x p:val=\"\xFF\" val=\"2\"/>", "val", {"val"}, "2 -> 2", xml + "invalid UTF-8 at byte 12", "ok"},
      {"<a:x p:val=\"\xFF\"/>", "val", {}, "absent", xml + "invalid UTF-8 at byte 12", "ok"},
      // A name written twice: the lookup goes on past it, the retained list
      // fails there, the binding check does not.
      {R"(<a:x k="1" k="2" val="3"/>)", "val", {"val"}, "3 -> 3", attr + "duplicate attribute k at byte 11", "ok"},
      {"<a:x val=\"\xFF\" val=\"2\"/>", "val", {"val"}, "2 -> 2", attr + "duplicate attribute val at byte 13", "ok"},
      {R"(<a:x k="1" k="2" xmlns:a="urn:other"/>)", "k", {}, "1 -> 1", attr + "duplicate attribute k at byte 11",
       "error: invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      // A malformed attribute ends the lookup and fails the others; a
      // repeated name before it fails the retained list first.
      {R"(<a:x val="1" bad other="2"/>)", "other", {"val"}, "absent", attr + "attribute bad has no = at byte 13",
       attr + "attribute bad has no = at byte 13"},
      {R"(<a:x val="1" bad other="2"/>)", "val", {"val"}, "1 -> 1", attr + "attribute bad has no = at byte 13",
       attr + "attribute bad has no = at byte 13"},
      {R"(<a:x k="1" k="2" bad/>)", "k", {}, "1 -> 1", attr + "duplicate attribute k at byte 11",
       attr + "attribute bad has no = at byte 17"},
      // A value that does not resolve fails where it is read.
      {R"(<a:x val="&bogus;" keep="1"/>)", "val", {"keep"}, xml + "cannot resolve reference &bogus; at byte 10",
       xml + "cannot resolve reference &bogus; at byte 10", "ok"},
      {R"(<a:x xmlns:a="&bogus;"/>)", "val", {}, "absent", xml + "cannot resolve reference &bogus; at byte 14",
       xml + "cannot resolve reference &bogus; at byte 14"},
      {R"(<a:x xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" v="1"/>)", "v", {"v"}, "1 -> 1",
       "xmlns:a=http://schemas.openxmlformats.org/drawingml/2006/main;", "ok"},
      // More attributes than the table holds inside itself.
      {many, "n13", {"n0", "n13"}, "13 -> 13", "n1=1;n2=2;n3=3;n4=4;n5=5;n6=6;n7=7;n8=8;n9=9;n10=10;n11=11;n12=12;",
       "ok"},
  };
  for (const auto& c : cases) {
    xml::Reader reader(c.tag);
    const xml::Event tag = first_tag(reader);
    const AttributeTable table(tag);
    EXPECT_EQ(show(table.typed(c.local)), c.lookup) << c.tag;
    std::string scratch;
    EXPECT_EQ(show(table.typed_view(c.local, scratch)), c.lookup) << c.tag;
    EXPECT_EQ(show(table.retained(c.typed)), c.retained) << c.tag;
    EXPECT_EQ(show(table.check_drawingml_namespace_binding()), c.binding) << c.tag;
    // The one-tag functions read the same way.
    EXPECT_EQ(show(typed_attribute(tag, c.local)), c.lookup) << c.tag;
    EXPECT_EQ(show(retained_attributes(tag, c.typed)), c.retained) << c.tag;
    EXPECT_EQ(show(check_drawingml_namespace_binding(tag)), c.binding) << c.tag;
  }
}

TEST(AttributeTable, ViewsAValueWithoutReferencesInPlace) {
  std::string text = R"(<a:x a="12" b="1&amp;2"/>)";
  xml::Reader reader(text);
  const xml::Event tag = first_tag(reader);
  const AttributeTable table(tag);
  std::string scratch;
  auto a = table.typed_view("a", scratch);
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->value.data(), text.data() + 8);
  auto b = table.typed_view("b", scratch);
  ASSERT_TRUE(b && *b);
  EXPECT_EQ((*b)->value, "1&2");
  EXPECT_EQ((*b)->value.data(), scratch.data());
}

// The walk a reader makes itself: every attribute up to a malformed one,
// the checked walk stopping at a name written twice.
TEST(AttributeTable, WalksInSourceOrder) {
  struct Row {
    std::string tag;
    std::string names;
    std::size_t checked;
    std::string end;
    std::string checked_end;
  };
  const Row rows[] = {
      {R"(<a:x b="1" a="&lt;"/>)", "b=1;a=<;", 2, "ok", "ok"},
      {R"(<a:x b="1" b="2" c="3"/>)", "b=1;b=2;c=3;", 1, "ok",
       "error: XML attribute error: error while parsing attribute: duplicate attribute b at byte 11"},
      {R"(<a:x b="1" c/>)", "b=1;", 1, "error: XML attribute error: error while parsing attribute: attribute c has no = at byte 11",
       "error: XML attribute error: error while parsing attribute: attribute c has no = at byte 11"},
  };
  for (const auto& row : rows) {
    xml::Reader reader(row.tag);
    const xml::Event tag = first_tag(reader);
    const AttributeTable table(tag);
    std::string names;
    for (std::size_t i = 0; i < table.size(); ++i) {
      auto value = table.value(i);
      names += std::string(table.name(i)) + "=" + (value ? *value : "?") + ";";
    }
    EXPECT_EQ(names, row.names) << row.tag;
    EXPECT_EQ(table.checked_size(), row.checked) << row.tag;
    EXPECT_EQ(show(table.end()), row.end) << row.tag;
    EXPECT_EQ(show(table.checked_end()), row.checked_end) << row.tag;
  }
}

// The normalised value of each attribute is what the decoder gives in the
// normalising mode, error included, whether the value is plain or not.
TEST(AttributeTable, NormalisesValuesAsTheDecoder) {
  const std::string values[] = {"plain", "", "a\tb", "a\nb", "a\r\nb", "a\rb", "&#9;kept", "a&amp;b\t",
                                "\xC3\xA9\n", "&bogus;", "\xFF"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const std::string text = "<a:x v=\"" + value + "\" w=\"1\"/>";
    xml::Reader reader(text);
    xml::Event tag = first_tag(reader);
    AttributeTable table(tag);
    ASSERT_EQ(table.size(), 2u);
    auto got = table.normalized_value(0);
    auto raw = tag.attributes(true).next();
    ASSERT_TRUE(raw && *raw);
    auto want = xml::decode_attribute_value((*raw)->value, xml::ValueMode::Normalize10, tag.offset_of((*raw)->value));
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      EXPECT_EQ(*got, *want);
    } else {
      EXPECT_EQ(got.error().message(), xml::PartXmlError::from_xml(want.error()).message());
    }
    auto second = table.normalized_value(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "1");
  }
}

}  // namespace
}  // namespace attribute_table_test
}  // namespace kavlo::dml
