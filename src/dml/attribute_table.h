// The attributes of one tag, for readers that look up several typed names
// and then keep the rest as retained attributes. Every lookup walks the tag
// with the attribute cursor, as typed_attribute, retained_attributes and
// check_drawingml_namespace_binding do, so results and errors are theirs.
// The tag's input must outlive the table.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "dml/retained.h"
#include "xml/reader.h"

namespace kavlo::dml {

class AttributeTable {
 public:
  explicit AttributeTable(const xml::Event& tag) : tag_(&tag) {}

  // As typed_attribute(tag, local).
  xml::XmlResult<std::optional<TypedAttribute>> typed(std::string_view local) const;
  // The same attribute, its resolved value held in `scratch`.
  struct TypedView {
    std::string_view raw;
    std::string_view value;
  };
  xml::XmlResult<std::optional<TypedView>> typed_view(std::string_view local, std::string& scratch) const;
  // As retained_attributes(tag, typed).
  xml::XmlResult<Attributes> retained(std::initializer_list<std::string_view> typed) const;
  // As check_drawingml_namespace_binding(tag).
  xml::XmlResult<void> check_drawingml_namespace_binding() const;

  const xml::Event& tag() const { return *tag_; }

 private:
  const xml::Event* tag_;
};

}  // namespace kavlo::dml
