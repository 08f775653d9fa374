// Shape properties (a:spPr, p:spPr, c:spPr): transform, geometry, fill,
// outline and effects as typed fields, every other child kept at its schema
// slot (0 to 8), every attribute kept. The typed content is shared
// copy-on-write and the model keeps the content it was read with by pointer,
// so an untouched model is recognised by a pointer check and written back
// from its source bytes; only an edited one is rebuilt.
//
// The two geometry fields hold the geometry models, read on load: a custom
// geometry the geometry reader refuses fails the read with its message. A
// preset name outside the preset table is kept as read (it draws as the
// shape's bounds). When both are present the preset is kept as its text in
// a fragment at slot 2, right after the custom geometry, so that neither is
// lost.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/box.h"
#include "dml/bindings.h"
#include "dml/effect.h"
#include "dml/error.h"
#include "dml/fill.h"
#include "dml/geometry/model.h"
#include "dml/line.h"
#include "dml/retained.h"
#include "dml/transform.h"

namespace kavlo::dml {

struct ShapePropertiesContent {
  // The transform is held in place: nearly every element that has any
  // child has one. The other large typed fields are boxed: an absent one
  // costs a pointer.
  std::optional<Transform2D> transform;
  base::Box<geometry::CustomGeometry> custom_geometry;  // a:custGeom
  base::Box<geometry::PresetGeometry> preset_geometry;  // a:prstGeom
  base::Box<FillChoice> fill;
  base::Box<LineProperties> line;
  base::Box<EffectList> effects;
  Attributes attributes;  // every attribute of the element, declarations and bwMode included
  Fragments fragments;    // slots 0 to 8, in slot order
  bool operator==(const ShapePropertiesContent&) const = default;
};

class ShapeProperties {
 public:
  // Empty content, shared by every model made so until one is edited.
  ShapeProperties() : content_(empty_content()) {}

  const ShapePropertiesContent& content() const { return *content_; }
  // The content for editing; copied first when it is shared (with the
  // as-read snapshot or with another model).
  ShapePropertiesContent& edit();

  // The bindings in scope at the element (the caller's plus its own declarations).
  const NamespaceBindings& bindings() const;
  // The exact text the model was read from; empty for a model built in memory.
  std::string_view source() const;
  // Whether the content still equals the content as read (a pointer check first).
  bool unchanged() const;
  // Structural equality of the content; source, snapshot and bindings take no part.
  bool operator==(const ShapeProperties& other) const {
    return content_ == other.content_ || *content_ == *other.content_;
  }

 private:
  friend struct ShapePropertiesReaderAccess;
  static const std::shared_ptr<ShapePropertiesContent>& empty_content();
  std::shared_ptr<ShapePropertiesContent> content_;
  // The content as read, null for a model built in memory: the block
  // `content_` points to until edited. An element read with no attribute
  // and no child (most placeholders' p:spPr) has the shared empty content,
  // which costs no allocation.
  std::shared_ptr<const ShapePropertiesContent> as_read_;
  // The buffer the text read lies in: a shared buffer or a copy of the text.
  std::shared_ptr<const std::string> buffer_;
  // The bindings in scope: the reader's own when it shared them, else
  // resolved here (null when there are none).
  SharedBindings bindings_;
  // The text read, inside `buffer_`.
  std::string_view source_;
};

using ShapePropertiesError = DrawingError;

inline std::string format_shape_properties_error(const ShapePropertiesError& e) { return format_drawing_error(e); }

template <class T>
using ShapePropertiesResult = std::expected<T, ShapePropertiesError>;

// One shape-properties element (any prefix, local name spPr) and the bindings
// in scope at its parent (empty when the caller has none).
ShapePropertiesResult<ShapeProperties> read_shape_properties(std::string_view text,
                                                             const NamespaceBindings& inherited = {});

// Appends the element built from the model under `element_name` ("a:spPr",
// "p:spPr", "c:spPr"). On failure `out` is left as it was.
ShapePropertiesResult<void> write_shape_properties(std::string& out, const ShapeProperties& properties,
                                                   std::string_view element_name = "a:spPr");
ShapePropertiesResult<void> write_shape_properties_content(std::string& out, const ShapePropertiesContent& content,
                                                           std::string_view element_name);
// Appends the source bytes while the model is unchanged, else the built element.
ShapePropertiesResult<void> write_shape_properties_preserving(std::string& out, const ShapeProperties& properties,
                                                              std::string_view element_name);

// Schema position (0 to 8) and typed kind (0 to 5) of a child's local name.
int shape_property_schema_position(std::string_view local_name);
int typed_shape_property_kind(std::string_view local_name);

// Whether the first element of a fragment is a DrawingML effectDag.
bool contains_effect_dag(std::string_view fragment);
// Whether any retained child of the properties holds an effect DAG.
bool has_effect_dag(const ShapePropertiesContent& content);

// Structural equality: the typed fields, the attributes in order and the
// retained fragments with their slots.
bool shape_properties_equal(const ShapeProperties& a, const ShapeProperties& b);
bool preserved_items_equal(const Fragments& a, const Fragments& b);

}  // namespace kavlo::dml
