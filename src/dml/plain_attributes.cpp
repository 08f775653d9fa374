#include "dml/plain_attributes.h"

#include "xml/names.h"

namespace kavlo::dml {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_plain_value_char(char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '&' && c != '<'; }

// One ` name="value"` from `pos` on (white space before it included), or
// false, `pos` then undefined.
bool take_one(std::string_view area, std::size_t& pos, PlainAttribute& out) {
  const std::size_t space = pos;
  while (pos < area.size() && xml::is_xml_space(area[pos])) ++pos;
  if (pos == space) return false;
  const std::size_t name = pos;
  while (pos < area.size() && is_ascii_letter(area[pos])) ++pos;
  if (pos == name || area.substr(pos, 2) != "=\"") return false;
  out.name = area.substr(name, pos - name);
  pos += 2;
  const std::size_t value = pos;
  while (pos < area.size() && is_plain_value_char(area[pos])) ++pos;
  if (pos == area.size() || area[pos] != '"') return false;
  out.value = area.substr(value, pos - value);
  ++pos;
  return out.name != "xmlns";
}

bool only_space_from(std::string_view area, std::size_t pos) {
  for (; pos < area.size(); ++pos)
    if (!xml::is_xml_space(area[pos])) return false;
  return true;
}

}  // namespace

std::optional<PlainAttributes> PlainAttributes::of(const xml::Event& tag) {
  const std::string_view area = tag.attribute_area();
  PlainAttributes out;
  std::size_t pos = 0;
  while (!only_space_from(area, pos)) {
    if (out.size_ == kMax) return std::nullopt;
    PlainAttribute attribute;
    if (!take_one(area, pos, attribute)) return std::nullopt;
    // A handful at most: comparing with each earlier name is cheaper than a set.
    if (out.find(attribute.name)) return std::nullopt;
    out.items_[out.size_++] = attribute;
  }
  return out;
}

std::optional<std::string_view> PlainAttributes::find(std::string_view name) const {
  for (std::size_t i = 0; i < size_; ++i)
    if (items_[i].name == name) return items_[i].value;
  return std::nullopt;
}

}  // namespace kavlo::dml
