// The attributes of one tag, for readers that look up several typed names
// and then keep the rest as retained attributes.
//
// The table walks the tag once with the attribute cursor, holding a view of
// each attribute (the first few inside the table, so a tag of a handful
// costs no allocation), and answers every lookup from those views. The
// walk checks for names written twice; a lookup sees the attributes the way
// a cursor without that check would (a repeated name is found, a malformed
// attribute ends the list), while the retained list and the binding check
// fail with the cursor's error where their walk would have met it. The
// tag's input must outlive the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/retained.h"
#include "xml/reader.h"

namespace kavlo::dml {

class AttributeTable {
 public:
  explicit AttributeTable(const xml::Event& tag);
  AttributeTable(const AttributeTable&) = delete;
  AttributeTable& operator=(const AttributeTable&) = delete;

  // The first attribute whose local name is `local` (any prefix; values
  // that are not UTF-8 passed over), resolved. Absent when none.
  xml::XmlResult<std::optional<TypedAttribute>> typed(std::string_view local) const;
  // The same attribute without a copy: `value` views the tag's bytes, or
  // `scratch` when references were resolved.
  struct TypedView {
    std::string_view raw;
    std::string_view value;
  };
  xml::XmlResult<std::optional<TypedView>> typed_view(std::string_view local, std::string& scratch) const;
  // Every attribute the typed reading does not take, as retained_attributes
  // describes; a malformed or repeated attribute fails.
  xml::XmlResult<Attributes> retained(std::initializer_list<std::string_view> typed) const;
  // As check_drawingml_namespace_binding: a malformed attribute fails, a
  // repeated name does not.
  xml::XmlResult<void> check_drawingml_namespace_binding() const;

  // For readers that walk the attributes themselves: attribute i of the
  // tag in source order, its qualified name and its value resolved. There
  // are size() of them, as far as a malformed attribute; a walk that checks
  // for names written twice meets only the first checked_size().
  std::size_t size() const { return count_; }
  std::size_t checked_size() const { return repeated_ ? before_repeated_ : count_; }
  std::string_view name(std::size_t i) const { return item(i).name(); }
  xml::XmlResult<std::string> value(std::size_t i) const { return resolve(item(i)); }
  // The value normalised as well, as an attribute of no declared type is
  // (tab, line feed and carriage return read as spaces).
  xml::XmlResult<std::string> normalized_value(std::size_t i) const;
  // The same without a copy: a view of the tag's bytes when the value
  // normalises to itself, else of `scratch`, which then holds it.
  xml::XmlResult<std::string_view> normalized_view(std::size_t i, std::string& scratch) const;
  // How each walk ends: the malformed attribute after the last of size(),
  // and for the checked walk the name written twice first.
  xml::XmlResult<void> end() const;
  xml::XmlResult<void> checked_end() const;

  const xml::Event& tag() const { return *tag_; }

 private:
  // Pointers and sizes, left unset until the walk fills them: a table is
  // built for every tag a reader types, and most tags hold one or two.
  struct Item {
    const char* name_data;
    const char* value_data;
    std::size_t name_size;
    std::size_t local_offset;  // where the local name starts within the name
    std::size_t value_size;
    bool utf8;    // the value is UTF-8
    bool plain;   // and holds no reference: it reads as written
    bool normal;  // and no control character either: it normalises to itself
    std::string_view name() const { return {name_data, name_size}; }
    std::string_view local() const { return {name_data + local_offset, name_size - local_offset}; }
    std::string_view value() const { return {value_data, value_size}; }
  };
  static constexpr std::size_t kInline = 12;

  // Adds the tag's attributes up to the end of a cursor with or without the
  // duplicate check; the error that ended it, if any.
  std::optional<xml::XmlError> walk(bool check_duplicates);
  void add(const xml::Attribute& attr);
  const Item& item(std::size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
  // The first item a typed lookup of `local` takes, or null.
  const Item* find(std::string_view local) const;
  xml::XmlResult<std::string> resolve(const Item& item) const;
  // The error that ends the checked walk, if any.
  const std::optional<xml::XmlError>& checked_error() const { return repeated_ ? repeated_ : malformed_; }

  const xml::Event* tag_;
  std::size_t count_ = 0;
  Item inline_[kInline];
  std::vector<Item> more_;  // the attributes past the first kInline
  // The first name written twice, and how many attributes come before it
  // (as far as the retained list reaches).
  std::optional<xml::XmlError> repeated_;
  std::size_t before_repeated_ = 0;
  std::optional<xml::XmlError> malformed_;  // the malformed attribute that ends the list
};

}  // namespace kavlo::dml
