#include "dml/attribute_table.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "xml/helpers.h"
#include "xml/names.h"

namespace kavlo::dml {

using xml::PartXmlError;
using xml::XmlResult;

AttributeTable::AttributeTable(const xml::Event& tag) : tag_(&tag) {
  if (!scan(tag.attribute_area())) {
    count_ = 0;
    fallback_ = true;
  }
}

namespace {

// Byte equality of two short names, the sizes and first bytes compared inline.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

}  // namespace

bool AttributeTable::scan(std::string_view area) {
  const char* p = area.data();
  const char* const end = p + area.size();
  while (true) {
    const char* const gap = p;
    while (p < end && xml::is_xml_space(*p)) ++p;
    if (p == end) return true;
    if (p == gap || count_ == kCapacity) return false;
    const char* const name = p;
    const char* colon = nullptr;
    while (p < end && *p != '=' && !xml::is_xml_space(*p) && *p != '"' && *p != '\'') {
      if (*p == ':' && colon == nullptr) colon = p;
      ++p;
    }
    if (p == name || end - p < 2 || *p != '=' || (p[1] != '"' && p[1] != '\'')) return false;
    const std::size_t name_size = static_cast<std::size_t>(p - name);
    const char quote = p[1];
    const char* const value = p + 2;
    // Values are short: one inline pass finds the quote and notes, without
    // branching on them, whether every byte is ASCII and none is "&".
    unsigned char high = 0;
    bool amp = false;
    for (p = value; p < end && *p != quote; ++p) {
      high |= static_cast<unsigned char>(*p);
      amp |= *p == '&';
    }
    if (p == end) return false;
    const std::size_t value_size = static_cast<std::size_t>(p - value);
    if (name_size > UINT32_MAX || value_size > UINT32_MAX) return false;
    const std::string_view qname(name, name_size);
    for (std::size_t i = 0; i < count_; ++i)
      if (same_name(items_[i].name(), qname)) return false;  // a repeated name: the checked scan reports it
    Item& item = items_[count_++];
    item.name_data = name;
    item.value_data = value;
    item.name_size = static_cast<std::uint32_t>(name_size);
    item.local_offset = colon ? static_cast<std::uint32_t>(colon + 1 - name) : 0;
    item.value_size = static_cast<std::uint32_t>(value_size);
    item.plain = high < 0x80 && !amp;
    ++p;
  }
}

XmlResult<std::string> AttributeTable::resolve(const Item& item) const {
  if (item.plain) return std::string(item.value());
  auto value = xml::decode_attribute_value(item.value(), xml::ValueMode::Unescape, tag_->offset_of(item.value()));
  if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
  return std::move(*value);
}

XmlResult<std::optional<TypedAttribute>> AttributeTable::typed(std::string_view local) const {
  if (fallback_) return typed_attribute(*tag_, local);
  for (std::size_t i = 0; i < count_; ++i) {
    const Item& item = items_[i];
    if (!same_name(item.local(), local) || (!item.plain && !base::is_valid_utf8(item.value()))) continue;
    auto value = resolve(item);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<TypedAttribute>{TypedAttribute{item.value(), std::move(*value)}};
  }
  return std::optional<TypedAttribute>{};
}

XmlResult<std::optional<AttributeTable::TypedView>> AttributeTable::typed_view(std::string_view local,
                                                                              std::string& scratch) const {
  if (!fallback_) {
    for (std::size_t i = 0; i < count_; ++i) {
      const Item& item = items_[i];
      if (!same_name(item.local(), local)) continue;
      if (item.plain) return std::optional<TypedView>{TypedView{item.value(), item.value()}};
      if (!base::is_valid_utf8(item.value())) continue;
      auto value = resolve(item);
      if (!value) return std::unexpected(std::move(value.error()));
      scratch = std::move(*value);
      return std::optional<TypedView>{TypedView{item.value(), scratch}};
    }
    return std::optional<TypedView>{};
  }
  auto a = typed_attribute(*tag_, local);
  if (!a) return std::unexpected(std::move(a.error()));
  if (!*a) return std::optional<TypedView>{};
  scratch = std::move((*a)->value);
  return std::optional<TypedView>{TypedView{(*a)->raw, scratch}};
}

XmlResult<Attributes> AttributeTable::retained(std::initializer_list<std::string_view> typed) const {
  if (fallback_) return retained_attributes(*tag_, typed);
  Attributes out;
  std::uint32_t taken = 0;  // bit i: the typed name i has been read
  for (std::size_t i = 0; i < count_; ++i) {
    const Item& item = items_[i];
    bool skip = false;
    std::uint32_t bit = 1;
    // An unprefixed name is its own local name, so one comparison serves both tests.
    const bool prefixed = item.local_offset != 0;
    for (auto name : typed) {
      if (same_name(item.local(), name)) {
        if (!(taken & bit) && (item.plain || base::is_valid_utf8(item.value()))) {
          taken |= bit;
          skip = true;
        } else if (!prefixed || same_name(item.name(), name)) {
          skip = true;  // would repeat the typed attribute the writer writes
        }
      } else if (prefixed && same_name(item.name(), name)) {
        skip = true;
      }
      bit <<= 1;
    }
    if (skip) continue;
    if (auto bad = base::validate_utf8(item.name())) return std::unexpected(PartXmlError::from_utf8(*bad));
    auto value = resolve(item);
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back({std::string(item.name()), std::move(*value)});
  }
  return out;
}

XmlResult<void> AttributeTable::check_drawingml_namespace_binding() const {
  if (fallback_) return dml::check_drawingml_namespace_binding(*tag_);
  for (std::size_t i = 0; i < count_; ++i) {
    if (!same_name(items_[i].name(), "xmlns:a")) continue;
    auto value = resolve(items_[i]);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value != kDrawingMlUri)
      return std::unexpected(PartXmlError::invalid_value("xmlns:a conflicts with the fixed DrawingML writer namespace"));
  }
  return {};
}

}  // namespace kavlo::dml
