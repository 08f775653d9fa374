#include "dml/attribute_table.h"

#include "base/utf8.h"
#include "xml/helpers.h"

namespace kavlo::dml {

using xml::PartXmlError;
using xml::XmlResult;

AttributeTable::AttributeTable(const xml::Event& tag) : tag_(&tag) {
  auto cursor = tag.attributes(false);
  while (true) {
    auto next = cursor.next();
    if (!next || count_ == kCapacity) {
      fallback_ = !next || *next;
      return;
    }
    if (!*next) return;
    const auto& attr = **next;
    for (std::size_t i = 0; i < count_; ++i)
      if (items_[i].name == attr.name) {
        fallback_ = true;  // a repeated name: the checked scan reports it
        return;
      }
    items_[count_++] = Item{attr.name, xml::local_name_of(attr.name), attr.value};
  }
}

XmlResult<std::string> AttributeTable::resolve(const Item& item) const {
  auto value = xml::decode_attribute_value(item.value, xml::ValueMode::Unescape, tag_->offset_of(item.value));
  if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
  return std::move(*value);
}

XmlResult<std::optional<TypedAttribute>> AttributeTable::typed(std::string_view local) const {
  if (fallback_) return typed_attribute(*tag_, local);
  for (std::size_t i = 0; i < count_; ++i) {
    const Item& item = items_[i];
    if (item.local != local || !base::is_valid_utf8(item.value)) continue;
    auto value = resolve(item);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<TypedAttribute>{TypedAttribute{item.value, std::move(*value)}};
  }
  return std::optional<TypedAttribute>{};
}

XmlResult<Attributes> AttributeTable::retained(std::initializer_list<std::string_view> typed) const {
  if (fallback_) return retained_attributes(*tag_, typed);
  Attributes out;
  std::uint32_t taken = 0;  // bit i: the typed name i has been read
  for (std::size_t i = 0; i < count_; ++i) {
    const Item& item = items_[i];
    bool skip = false;
    std::uint32_t bit = 1;
    for (auto name : typed) {
      if (item.local == name && !(taken & bit) && base::is_valid_utf8(item.value)) {
        taken |= bit;
        skip = true;
      } else if (item.name == name) {
        skip = true;  // would repeat the typed attribute the writer writes
      }
      bit <<= 1;
    }
    if (skip) continue;
    if (auto bad = base::validate_utf8(item.name)) return std::unexpected(PartXmlError::from_utf8(*bad));
    auto value = resolve(item);
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back({std::string(item.name), std::move(*value)});
  }
  return out;
}

XmlResult<void> AttributeTable::check_drawingml_namespace_binding() const {
  if (fallback_) return dml::check_drawingml_namespace_binding(*tag_);
  for (std::size_t i = 0; i < count_; ++i) {
    if (items_[i].name != "xmlns:a") continue;
    auto value = resolve(items_[i]);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value != kDrawingMlUri)
      return std::unexpected(PartXmlError::invalid_value("xmlns:a conflicts with the fixed DrawingML writer namespace"));
  }
  return {};
}

}  // namespace kavlo::dml
