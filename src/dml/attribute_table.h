// The attributes of one tag scanned once, for readers that look up several
// typed names and then keep the rest as retained attributes.
//
// A tag of at most kCapacity well-formed attributes with distinct names is
// held as a small fixed table of views; lookups walk the table, never the
// tag's bytes again. Any other tag (a syntax error, a repeated name, too many
// attributes) is left to typed_attribute, retained_attributes and
// check_drawingml_namespace_binding, so results and errors are theirs in
// every case. The table holds views into the tag's input, which must outlive
// it.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "dml/retained.h"
#include "xml/reader.h"

namespace kavlo::dml {

class AttributeTable {
 public:
  explicit AttributeTable(const xml::Event& tag);

  // As typed_attribute(tag, local).
  xml::XmlResult<std::optional<TypedAttribute>> typed(std::string_view local) const;
  // As retained_attributes(tag, typed).
  xml::XmlResult<Attributes> retained(std::initializer_list<std::string_view> typed) const;
  // As check_drawingml_namespace_binding(tag).
  xml::XmlResult<void> check_drawingml_namespace_binding() const;

  const xml::Event& tag() const { return *tag_; }

 private:
  static constexpr std::size_t kCapacity = 16;
  struct Item {
    std::string_view name;
    std::string_view local;
    std::string_view value;
  };

  xml::XmlResult<std::string> resolve(const Item& item) const;

  const xml::Event* tag_;
  std::array<Item, kCapacity> items_{};
  std::size_t count_ = 0;
  bool fallback_ = false;  // the tag is not one the table holds
};

}  // namespace kavlo::dml
