// Header and footer placeholders of a new slide: which of the date, footer
// and slide-number placeholders the layout's (or its master's) p:hf flags
// switch on, and copies of the layout's (or master's) templates for them
// under fresh shape ids, ready to append to the slide's tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dml/text/model.h"
#include "engine/document/error.h"
#include "engine/document/field_ids.h"
#include "engine/document/presentation_fwd.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine {

// What one header/footer placeholder is made to show.
struct SlideNumberContent {};
struct FixedTextContent {
  std::string text;
};
struct DateFieldContent {
  std::string format;  // "datetime" or "datetime1" to "datetime13"
  std::optional<std::string> cache;
};
using HeaderFooterContent = std::variant<SlideNumberContent, FixedTextContent, DateFieldContent>;

// Makes the body show `content`, leaving it as it is when it already does:
// a slide number when its first typed field is one; a fixed text when its
// plain text is that text and it holds no field; a date field when it is
// one paragraph holding only a field of that format ("datetime" counting as
// "datetime1") whose text is the cache. Otherwise the body becomes one
// paragraph, formatted like its first, holding a new field (or the text).
void insert_header_footer_field(dml::text::TextBody& body, const HeaderFooterContent& content,
                                FieldIdAllocator& fields);

// The first top-level child of `children` holding a p:sp placeholder of
// `type` (itself or inside groups); a p:ph without a type never matches.
const pml::ShapeElement* find_placeholder_by_type(const std::vector<pml::ShapeTreeChild>& children,
                                                  pml::PlaceholderType type);
pml::ShapeElement* find_placeholder_by_type(std::vector<pml::ShapeTreeChild>& children, pml::PlaceholderType type);
// How many p:sp placeholders of `type` the tree holds, groups included.
std::size_t count_placeholders_by_type(const std::vector<pml::ShapeTreeChild>& children, pml::PlaceholderType type);

// A copy of the first placeholder of `type` in `children`: the shape under
// a new id and the name "Date Placeholder {id}", "Footer Placeholder {id}"
// or "Slide Number Placeholder {id}", its fields under new ids; or, when it
// sits in a group, a copy of that group (new id) holding only that copy.
// None when the tree has no such placeholder.
std::expected<std::optional<pml::ShapeTreeChild>, KavloError> copy_header_footer_template(
    const std::vector<pml::ShapeTreeChild>& children, pml::PlaceholderType type, pml::UsedShapeIds& used,
    FieldIdAllocator& fields);

// The index of the master the layout belongs to through its first
// slideMaster relationship; none when it has none. An external target is
// `ExternalRelationship`; a master missing from the master list, or held
// unread, is `MalformedPart` of the master.
std::expected<std::optional<std::size_t>, KavloError> master_of_layout(const Presentation& document,
                                                                       std::size_t layout_index);

// The copies the footer policy asks for on a new slide of the layout, in
// the order date, footer, slide number, taking ids from `used`.
std::expected<std::vector<pml::ShapeTreeChild>, KavloError> footer_policy_copies(const Presentation& document,
                                                                                 std::size_t layout_index,
                                                                                 pml::UsedShapeIds& used);

}  // namespace kavlo::engine
