#include "dml/style_ref.h"
#include "dml/color_read.h"
#include "dml/element_readers.h"
#include "dml/attribute_table.h"
#include "dml/child_walk.h"
#include "dml/error_build.h"
#include "base/propagate.h"

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

namespace {

using Error = StyleReferenceError;
using K = StyleReferenceError::Kind;

constexpr std::string_view kKindNames[] = {"lnRef", "fillRef", "effectRef", "fontRef"};

Error xml_error(PartXmlError e) { return xml_error_of<Error>(std::move(e)); }
Error color_error(DrawingColorError e) {
  Error out;
  out.kind = K::Color;
  out.color = std::move(e);
  return out;
}
Error attribute_error(K kind, std::string_view element, std::string value = {}) {
  Error out;
  out.kind = kind;
  out.element = std::string(element);
  out.attribute = "idx";
  out.text = std::move(value);
  return out;
}

bool is_any_color_name(std::string_view local) {
  return is_color_element_name(local) || local == "scrgbClr" || local == "hslClr";
}

StyleReferenceResult<std::variant<std::uint32_t, FontCollectionIndex>> read_index(const AttributeTable& tag,
                                                                                   StyleReferenceKind kind) {
  std::string_view local = style_reference_name(kind);
  std::string scratch;
  auto idx = tag.typed_view("idx", scratch);
  if (!idx) return std::unexpected(xml_error(std::move(idx.error())));
  if (!*idx) return std::unexpected(attribute_error(K::MissingAttribute, local));
  const std::string_view value = (*idx)->value;
  if (kind == StyleReferenceKind::FontRef) {
    if (value == "major") return FontCollectionIndex::Major;
    if (value == "minor") return FontCollectionIndex::Minor;
    if (value == "none") return FontCollectionIndex::None;
    return std::unexpected(attribute_error(K::InvalidAttribute, local, std::string((*idx)->raw)));
  }
  auto n = parse_u32(value);
  if (!n) return std::unexpected(attribute_error(K::InvalidAttribute, local, std::string((*idx)->raw)));
  return *n;
}

// Reads the children of a start-tag reference.
StyleReferenceResult<void> read_children(xml::Reader& reader, StyleReference& ref) {
  bool place_taken = false;
  std::size_t slot = 0;
  KAVLO_TRY(read_child_elements<Error>(
      reader,
      [&](const Event& child) -> std::expected<void, Error> {
        const Event* e = &child;
        std::string_view local = xml::local_name_of(e->name);
        if (!place_taken && is_color_element_name(local)) {
          if (auto ok = read_color_choice_into(reader, *e, ref.color.emplace()); !ok)
            return std::unexpected(color_error(std::move(ok.error())));
          place_taken = true;
          slot = 1;
          return {};
        }
        auto bytes = capture_child(reader, *e);
        if (!bytes) return std::unexpected(xml_error(std::move(bytes.error())));
        ref.opaque.push_back({std::move(*bytes), slot});
        if (!place_taken && is_any_color_name(local)) {
          place_taken = true;
          slot = 1;
        }
        return {};
      },
      [](PartXmlError e) { return xml_error(std::move(e)); },
      [&] { return xml_error( PartXmlError::missing_element("closing DrawingML " + std::string(style_reference_name(ref.kind)))); }));
  return {};
}

}  // namespace

std::string_view style_reference_name(StyleReferenceKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::string_view font_collection_index_name(FontCollectionIndex idx) {
  switch (idx) {
    case FontCollectionIndex::Major: return "major";
    case FontCollectionIndex::Minor: return "minor";
    case FontCollectionIndex::None: return "none";
  }
  return "none";
}

std::string format_style_reference_error(const StyleReferenceError& e) {
  switch (e.kind) {
    case K::Xml: return e.xml.message();
    case K::Color: return format_color_error(e.color);
    case K::UnexpectedElement: return "unexpected DrawingML style-reference element: " + e.text;
    case K::MissingAttribute: return "DrawingML " + e.element + " requires @" + e.attribute;
    case K::InvalidAttribute: return "DrawingML " + e.element + " has invalid @" + e.attribute + ": " + e.text;
    case K::NotFillReference: return "style reference is not a fillRef";
    case K::Internal: return "internal error: " + e.text;
  }
  return {};
}

StyleReferenceResult<StyleReference> read_style_reference(std::string_view text) {
  xml::Reader reader(text);
  auto first = first_root_element(reader, "DrawingML style reference");
  if (!first) return std::unexpected(xml_error(std::move(first.error())));
  Event root = std::move(*first);
  return read_style_reference_at(reader, root);
}

StyleReferenceResult<StyleReference> read_style_reference_at(xml::Reader& reader, const xml::Event& root) {
  std::string_view local = xml::local_name_of(root.name);
  StyleReference ref;
  bool known = false;
  for (int i = 0; i < 4; ++i)
    if (kKindNames[i] == local) {
      ref.kind = static_cast<StyleReferenceKind>(i);
      known = true;
    }
  if (!known) {
    Error err;
    err.kind = K::UnexpectedElement;
    err.text = std::string(root.name);
    return std::unexpected(std::move(err));
  }
  const AttributeTable table(root);
  auto idx = read_index(table, ref.kind);
  KAVLO_TRY(idx);
  ref.idx = *idx;
  auto attrs = table.retained({"idx"});
  if (!attrs) return std::unexpected(xml_error(std::move(attrs.error())));
  ref.attributes = std::move(*attrs);
  if (root.kind == EventKind::StartTag)
    KAVLO_TRY(read_children(reader, ref));
  return ref;
}

StyleReferenceResult<void> write_style_reference(std::string& out, const StyleReference& ref) {
  const std::size_t mark = out.size();
  std::string name = "a:" + std::string(style_reference_name(ref.kind));
  open_tag(out, name);
  if (auto* n = std::get_if<std::uint32_t>(&ref.idx))
    put_attribute(out, "idx", static_cast<std::int64_t>(*n));
  else
    put_attribute(out, "idx", font_collection_index_name(std::get<FontCollectionIndex>(ref.idx)));
  put_attributes(out, ref.attributes);
  if (!ref.color && ref.opaque.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(ref.opaque);
  bool ok = cursor.emit(out, 0);
  if (ok && ref.color) {
    if (auto written = write_color_choice(out, *ref.color); !written) {
      out.resize(mark);
      return std::unexpected(color_error(std::move(written.error())));
    }
  }
  ok = ok && cursor.emit(out, 1) && cursor.done();
  if (!ok) {
    out.resize(mark);
    Error err;
    err.kind = K::Internal;
    err.text = fragment_slot_error(style_reference_name(ref.kind));
    return std::unexpected(std::move(err));
  }
  end_tag(out, name);
  return {};
}

}  // namespace kavlo::dml
