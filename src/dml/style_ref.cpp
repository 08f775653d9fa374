/*
 * Reads and writes the four DrawingML style references, each an idx, an optional colour and
 * whatever else the element held. Children the colour reader does not take are captured as text
 * with slot 0 or 1, before or after the colour's place, and the writer emits them around the
 * colour by that slot. Reader and writer therefore have to agree on the slot numbers.
 */
#include "dml/style_ref.h"
#include "dml/color_read.h"
#include "dml/element_readers.h"
#include "dml/attribute_table.h"
#include "dml/child_walk.h"
#include "base/propagate.h"

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

namespace {

using Error = StyleReferenceError;

// Indexed by the value of StyleReferenceKind in both directions, so the order must match the enum.
constexpr std::string_view kKindNames[] = {"lnRef", "fillRef", "effectRef", "fontRef"};

// Also accepts two colour elements that are kept as text if the typed reader does not take them,
// but still occupy the colour's place.
bool is_any_color_name(std::string_view local) {
  return is_color_element_name(local) || local == "scrgbClr" || local == "hslClr";
}

StyleReferenceResult<std::variant<std::uint32_t, FontCollectionIndex>> read_index(const AttributeTable& tag,
                                                                                   StyleReferenceKind kind) {
  std::string_view local = style_reference_name(kind);
  std::string scratch;
  auto idx = tag.typed_view("idx", scratch);
  if (!idx) return std::unexpected(Error::from_xml(std::move(idx.error())));
  if (!*idx) return std::unexpected(Error::missing_attribute(local, "idx"));
  const std::string_view value = (*idx)->value;
  if (kind == StyleReferenceKind::FontRef) {
    // The match is exact: "Major" is refused. The error quotes the raw attribute text instead of
    // the decoded value.
    if (value == "major") return FontCollectionIndex::Major;
    if (value == "minor") return FontCollectionIndex::Minor;
    if (value == "none") return FontCollectionIndex::None;
    return std::unexpected(Error::invalid_attribute(local, "idx", std::string((*idx)->raw)));
  }
  auto n = parse_u32(value);
  if (!n) return std::unexpected(Error::invalid_attribute(local, "idx", std::string((*idx)->raw)));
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
        // Only the first colour can become the typed one; a later one falls through and is
        // captured as text in slot 1.
        if (!place_taken && is_color_element_name(local)) {
          KAVLO_TRY(read_color_choice_into(reader, *e, ref.color.emplace()));
          place_taken = true;
          slot = 1;
          return {};
        }
        auto bytes = capture_child(reader, *e);
        if (!bytes) return std::unexpected(Error::from_xml(std::move(bytes.error())));
        ref.opaque.push_back({std::move(*bytes), slot});
        // The slot moves on after the push, so the untyped colour itself gets slot 0. With
        // scrgbClr followed by another child, the two get slots 0 and 1 if the first is untyped,
        // and are written back in that order.
        if (!place_taken && is_any_color_name(local)) {
          place_taken = true;
          slot = 1;
        }
        return {};
      },
      [](PartXmlError e) { return Error::from_xml(std::move(e)); },
      [&] { return Error::from_xml( PartXmlError::missing_element("closing DrawingML " + std::string(style_reference_name(ref.kind)))); }));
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
  // Reached only by a value outside the enum.
  return "none";
}

StyleReferenceResult<StyleReference> read_style_reference(std::string_view text) {
  xml::Reader reader(text);
  auto first = first_root_element(reader, "DrawingML style reference");
  if (!first) return std::unexpected(Error::from_xml(std::move(first.error())));
  Event root = std::move(*first);
  return read_style_reference_at(reader, root);
}

// The reader must stand right behind `root`, since the children are read from there. An empty tag
// has none, and the reader is then not advanced.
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
    return std::unexpected(Error::unexpected_element(Error::Context::StyleReference, std::string(root.name)));
  }
  const AttributeTable table(root);
  auto idx = read_index(table, ref.kind);
  KAVLO_TRY(idx);
  ref.idx = *idx;
  // idx is left out of the retained attributes because the writer puts it out itself; otherwise it
  // would appear twice.
  auto attrs = table.retained({"idx"});
  if (!attrs) return std::unexpected(Error::from_xml(std::move(attrs.error())));
  ref.attributes = std::move(*attrs);
  if (root.kind == EventKind::StartTag)
    KAVLO_TRY(read_children(reader, ref));
  return ref;
}

StyleReferenceResult<void> write_style_reference(std::string& out, const StyleReference& ref) {
  // On failure the output is cut back to this length, so the caller never sees half an element.
  const std::size_t mark = out.size();
  std::string name = "a:" + std::string(style_reference_name(ref.kind));
  open_tag(out, name);
  // The stored alternative decides the form, not the kind, so whoever fills `ref` must pair the
  // font words with fontRef. The 64-bit cast holds every 32-bit index without a sign change.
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
      return std::unexpected(std::move(written.error()));
    }
  }
  // done() must confirm that nothing is left over: a fragment with slot 2 would match neither emit
  // call, and the write fails instead of dropping it.
  ok = ok && cursor.emit(out, 1) && cursor.done();
  if (!ok) {
    out.resize(mark);
    return std::unexpected(Error::internal(fragment_slot_error(style_reference_name(ref.kind))));
  }
  end_tag(out, name);
  return {};
}

}  // namespace kavlo::dml
