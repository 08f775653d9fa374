#include "dml/attribute_table.h"
#include "base/propagate.h"

namespace kavlo::dml {

using xml::XmlResult;

XmlResult<std::optional<TypedAttribute>> AttributeTable::typed(std::string_view local) const {
  return typed_attribute(*tag_, local);
}

XmlResult<std::optional<AttributeTable::TypedView>> AttributeTable::typed_view(std::string_view local,
                                                                              std::string& scratch) const {
  auto a = typed_attribute(*tag_, local);
  KAVLO_TRY(a);
  if (!*a) return std::optional<TypedView>{};
  scratch = std::move((*a)->value);
  return std::optional<TypedView>{TypedView{(*a)->raw, scratch}};
}

XmlResult<Attributes> AttributeTable::retained(std::initializer_list<std::string_view> typed) const {
  return retained_attributes(*tag_, typed);
}

XmlResult<void> AttributeTable::check_drawingml_namespace_binding() const {
  return dml::check_drawingml_namespace_binding(*tag_);
}

}  // namespace kavlo::dml
