/*
 * Scans a tag's attribute area once from left to right and records where each name and value lies.
 * The constructor drives the scan and sets plain_ as its last act, so an early return at any
 * attribute leaves plain() false even though some slots are already filled. Lookups cut their
 * views out of area_ again, so what they return lives only as long as the bytes behind area_.
 */
#include "dml/plain_attributes.h"

#include <cstdint>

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
  // A prefixed name such as `r:id` stops at the colon and fails here. At the end of the area
  // substr gives an empty view, so a name without a value fails as well.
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

PlainAttributes::PlainAttributes(const xml::Event& tag) : area_(tag.attribute_area()) {
  // Offsets are kept in 32 bits; a longer tag is read the general way.
  if (area_.size() > UINT32_MAX) return;
  std::size_t pos = 0;
  // Trailing white space ends the loop as a success, and an empty area does so at once: a plain
  // tag of size 0.
  while (!only_space_from(area_, pos)) {
    // Text is left but all slots are taken, as with a ninth attribute.
    if (size_ == kMax) return;
    PlainAttribute attribute;
    if (!take_one(area_, pos, attribute)) return;
    // A handful at most: comparing with each earlier name is cheaper than a set.
    if (find(attribute.name)) return;
    const auto at = [&](std::string_view part) { return static_cast<std::uint32_t>(part.data() - area_.data()); };
    slots_[size_++] = {at(attribute.name), static_cast<std::uint32_t>(attribute.name.size()), at(attribute.value),
                       static_cast<std::uint32_t>(attribute.value.size())};
  }
  plain_ = true;
}

PlainAttribute PlainAttributes::operator[](std::size_t i) const {
  const Slot& s = slots_[i];
  return {area_.substr(s.name, s.name_size), area_.substr(s.value, s.value_size)};
}

std::optional<std::string_view> PlainAttributes::find(std::string_view name) const {
  for (std::size_t i = 0; i < size_; ++i) {
    const Slot& s = slots_[i];
    if (area_.substr(s.name, s.name_size) == name) return area_.substr(s.value, s.value_size);
  }
  return std::nullopt;
}

}  // namespace kavlo::dml
