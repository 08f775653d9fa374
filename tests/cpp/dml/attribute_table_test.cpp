#include <gtest/gtest.h>

#include <string>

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
