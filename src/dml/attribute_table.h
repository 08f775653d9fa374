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
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "dml/retained.h"
#include "xml/reader.h"

namespace kavlo::dml {

class AttributeTable {
 public:
  explicit AttributeTable(const xml::Event& tag);

  // As typed_attribute(tag, local).
  xml::XmlResult<std::optional<TypedAttribute>> typed(std::string_view local) const;
  // The same attribute without copying a value that reads as written:
  // `value` views the tag's bytes, or `scratch` when references were resolved.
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
  static constexpr std::size_t kCapacity = 16;
  // Plain pointers and sizes, left uninitialised until scanned: a table is
  // built for every tag a reader types, and most tags hold one or two.
  struct Item {
    const char* name_data;
    const char* value_data;
    std::uint32_t name_size;
    std::uint32_t local_offset;  // where the local name starts within the name
    std::uint32_t value_size;
    bool plain;  // the value is ASCII without references: it reads as written
    std::string_view name() const { return {name_data, name_size}; }
    std::string_view local() const { return {name_data + local_offset, name_size - local_offset}; }
    std::string_view value() const { return {value_data, value_size}; }
  };

  // Scans `area` (the bytes after the tag's name) when every attribute is
  // written the common way (white space, name, "=", quoted value); false
  // for anything else, which the checked cursor then handles.
  bool scan(std::string_view area);
  xml::XmlResult<std::string> resolve(const Item& item) const;

  const xml::Event* tag_;
  Item items_[kCapacity];
  std::size_t count_ = 0;
  bool fallback_ = false;  // the tag is not one the table holds
};

}  // namespace kavlo::dml
