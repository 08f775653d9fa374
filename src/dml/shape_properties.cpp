/*
 * Reads an spPr element into typed fields plus retained fragments, and writes it back either from
 * the model or as its source bytes. Both read functions end in read_properties_element, which
 * settles the namespace bindings, keeps the attributes, walks the children and hands the result to
 * ShapePropertiesReaderAccess::set. That call makes content_ and as_read_ the same object; edit()
 * later parts them, and unchanged() compares them to decide whether the source can be reused.
 * Reader and writer both rely on the positions from shape_property_schema_position as slot
 * numbers, so the two sides have to change together.
 */
#include "dml/shape_properties.h"
#include "dml/attribute_table.h"
#include "dml/child_walk.h"
#include "dml/element_readers.h"
#include "dml/write_whole.h"
#include "dml/geometry/error.h"
#include "dml/geometry/reader.h"
#include "dml/geometry/writer.h"

#include <algorithm>

#include "xml/namespace.h"
#include "base/utf8.h"
#include "base/propagate.h"

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

// Installs the result of a read: the content, the text it came from and the bindings it was read
// in. as_read_ takes the same pointer as content_, which is what makes unchanged() true without a
// deep comparison right after a read.
struct ShapePropertiesReaderAccess {
  // `source` lies within `*buffer` when a buffer is given; else it is copied.
  static void set(ShapeProperties& sp, ShapePropertiesContent content, std::string_view source,
                  const std::shared_ptr<const std::string>& buffer, NamespaceBindings bindings,
                  SharedBindings shared) {
    const auto& empty = ShapeProperties::empty_content();
    // Empty content uses the one process-wide object instead of an allocation of its own. Nothing
    // may write to it in place, which is why edit() copies before it hands out a reference.
    if (content == *empty) {
      sp.content_ = empty;
    } else {
      sp.content_ = std::make_shared<ShapePropertiesContent>(std::move(content));
    }
    sp.as_read_ = sp.content_;
    if (buffer) {
      sp.buffer_ = buffer;
      sp.source_ = source;
    } else {
      // The copy is stored first and the view is then taken from it, so source_ points into a
      // string that buffer_ keeps alive.
      sp.buffer_ = std::make_shared<const std::string>(source);
      sp.source_ = *sp.buffer_;
    }
    // When neither kind of bindings is given, bindings_ is left as it was, and a null one reads as
    // the empty set through bindings().
    if (shared) sp.bindings_ = std::move(shared);
    else if (!bindings.empty()) sp.bindings_ = std::make_shared<const NamespaceBindings>(std::move(bindings));
  }
};

namespace {

using Error = ShapePropertiesError;
template <class T>
using R = ShapePropertiesResult<T>;

// Appends a geometry writer's output, or gives its error.
template <class Geometry, class Write>
R<void> append_geometry(std::string& out, const Geometry& geometry, Write write) {
  // The geometry writer returns its whole text, so `out` is untouched when it fails.
  auto text = write(geometry);
  KAVLO_TRY(text);
  out.append(*text);
  return {};
}

bool is_typed_fill(std::string_view local) { return is_fill_element_name(local); }

// Whether the typed field for a local name is still empty (false for names
// that have no typed field).
bool field_free(const ShapePropertiesContent& c, std::string_view local) {
  if (local == "xfrm") return !c.transform;
  // The two geometries have separate fields, so one of each can be read; read_properties_element
  // then settles which stays typed. The fill elements share one field, so after a solidFill a
  // later gradFill finds it taken and is kept as a fragment.
  if (local == "custGeom") return !c.custom_geometry;
  if (local == "prstGeom") return !c.preset_geometry;
  if (is_typed_fill(local)) return !c.fill;
  if (local == "ln") return !c.line;
  if (local == "effectLst") return !c.effects;
  return false;
}

// Moves a typed reader's value into its field, or passes the error on with the field left empty
// for the caller to drop.
template <class T, class Field>
R<void> store(R<T> r, Field& field) {
  KAVLO_TRY(r);
  field = std::move(*r);
  return {};
}

// Reads a DrawingML child whose typed field is free straight from the reader.
// The text of a typed a:prstGeom goes to `preset_text` too.
R<void> take_typed(xml::Reader& reader, const Event& tag, ShapePropertiesContent& c, std::string_view local,
                   const NamespaceBindings& child_bindings, std::string_view& preset_text) {
  // Each branch leaves the reader past the child, so the caller must not capture the same child
  // again. The names are tested down to prstGeom, which is the fallthrough at the end: only a name
  // that field_free accepts may come here.
  if (local == "xfrm") return store(read_transform_element(reader, tag), c.transform);
  if (local == "ln") return store(read_line_element(reader, tag, child_bindings), c.line);
  if (local == "effectLst") return store(read_effect_list_element(reader, tag), c.effects);
  if (is_typed_fill(local)) return store(read_fill_element(reader, tag), c.fill);
  // The geometry readers read the element's text where it lies.
  auto text = child_text(reader, tag);
  if (!text) return std::unexpected(Error::from_xml(std::move(text.error())));
  const std::string_view bytes = *text;
  if (local == "custGeom") {
    auto geometry = geometry::read_custom_geometry(bytes);
    KAVLO_TRY(geometry);
    c.custom_geometry = std::move(*geometry);
    return {};
  }
  auto geometry = geometry::read_preset_geometry(bytes);
  KAVLO_TRY(geometry);
  c.preset_geometry = std::move(*geometry);
  // A view of the reader's input, kept in case a custGeom is read as well and the preset has to
  // become a fragment.
  preset_text = bytes;
  return {};
}

// Sends each child either to its typed field or to the fragment list. `high` is the highest schema
// position met so far, and it never falls, so the slots come out in non-decreasing order even when
// the children do not follow the schema.
R<void> read_children(xml::Reader& reader, const NamespaceBindings& bindings, ShapePropertiesContent& c,
                      std::string_view& preset_text) {
  std::size_t high = 0;
  return read_child_elements<Error>(
      reader,
      [&](const Event& child) -> R<void> {
        const Event* e = &child;
        // Room for bindings that belong to this child alone. child_bindings may point here, so it
        // has to live until the child has been read.
        std::optional<NamespaceBindings> own;
        auto scoped = bindings_at_child(*e, bindings, own);
        if (!scoped) return std::unexpected(Error::from_xml(std::move(scoped.error())));
        const NamespaceBindings* child_bindings = *scoped;
        const bool drawing = is_drawingml_element(e->name, *child_bindings);
        std::string_view local = xml::local_name_of(e->name);
        // An element of another namespace gets kind 0 even if its local name is `ln`, so it is
        // kept as bytes and not read as a line.
        const int kind = drawing ? typed_shape_property_kind(local) : 0;
        if (kind != 0) {
          if (auto ok = check_typed_binding(*child_bindings); !ok) return std::unexpected(Error::from_xml(std::move(ok.error())));
          if (field_free(c, local)) {
            if (auto ok = take_typed(reader, *e, c, local, *child_bindings, preset_text); !ok) return ok;
            high = std::max(high, static_cast<std::size_t>(kind));
            return {};
          }
        }
        // Reached by foreign elements, by DrawingML names without a typed field and by repeats of
        // a field already filled. The first occurrence therefore stays typed and later ones are
        // kept as source text.
        auto bytes = capture_child(reader, *e);
        if (!bytes) return std::unexpected(Error::from_xml(std::move(bytes.error())));
        if (!drawing) {
          // A foreign element has no schema position, so it stays behind what came before it:
          // after an xfrm it gets slot 1.
          c.fragments.push_back({std::move(*bytes), high});
          return {};
        }
        std::size_t p = static_cast<std::size_t>(shape_property_schema_position(local));
        // Slot k is written after the typed child of position k, so an element of position p
        // belongs in slot p - 1, or later if `high` is already beyond that. After xfrm and ln,
        // `high` is 4; an extLst has p = 8 and q = 7, so it gets slot 7 and `high` becomes 8. A
        // second ln has p = 4 and q = 3, but max(4, 3) puts it in slot 4, right after the typed
        // one.
        std::size_t q = p >= 1 ? p - 1 : 0;
        c.fragments.push_back({std::move(*bytes), std::max(high, q)});
        high = std::max(high, p);
        return {};
      },
      [](PartXmlError e) { return Error::from_xml(std::move(e)); },
      [] { return Error::from_xml(PartXmlError::missing_element("closing DrawingML shape properties")); });
}

// Writes typed children and fragments in turn, slot by slot. Once an emit fails, `ok` stays false
// and the remaining steps are skipped, so the slot error is reported in one place at the end. By
// then `out` may hold part of the element.
R<void> write_content(std::string& out, const ShapePropertiesContent& c, std::string_view name) {
  open_tag(out, name);
  put_attributes(out, c.attributes);
  // Without children the element is written as an empty tag, even if it was read as a start tag
  // and an end tag.
  if (!c.transform && !c.custom_geometry && !c.preset_geometry && !c.fill && !c.line && !c.effects &&
      c.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(c.fragments);
  bool ok = cursor.emit(out, 0);
  if (ok && c.transform) KAVLO_TRY(write_transform(out, *c.transform));
  ok = ok && cursor.emit(out, 1);
  // When an edited model holds both geometries, the custom one is written and the preset is left
  // out.
  if (ok && c.custom_geometry) {
    if (auto r = append_geometry(out, *c.custom_geometry, geometry::write_custom_geometry); !r) return r;
  } else if (ok && c.preset_geometry) {
    if (auto r = append_geometry(out, *c.preset_geometry, geometry::write_preset_geometry); !r) return r;
  }
  ok = ok && cursor.emit(out, 2);
  if (ok && c.fill) KAVLO_TRY(write_fill(out, *c.fill));
  ok = ok && cursor.emit(out, 3);
  if (ok && c.line) KAVLO_TRY(write_line_properties(out, *c.line));
  ok = ok && cursor.emit(out, 4);
  if (ok && c.effects) KAVLO_TRY(write_effect_list(out, *c.effects));
  // No typed child follows the effects, so the remaining slots are emitted in a row. 8 is the
  // highest slot that read_children can give, the position of extLst.
  for (std::size_t slot = 5; slot <= 8; ++slot) ok = ok && cursor.emit(out, slot);
  // done() catches what no emit call reports, such as a fragment at slot 9 that lies beyond the
  // last one named.
  if (!ok || !cursor.done()) {
    return std::unexpected(Error::internal(fragment_slot_error("spPr")));
  }
  end_tag(out, name);
  return {};
}

}  // namespace

// The shared empty content and the empty bindings live for the whole
// process and are never destroyed: a reader on another thread (one the
// interpreter leaves running at exit) may still copy them while the exit
// handlers run.
const std::shared_ptr<ShapePropertiesContent>& ShapeProperties::empty_content() {
  static const auto* empty = new std::shared_ptr<ShapePropertiesContent>(std::make_shared<ShapePropertiesContent>());
  return *empty;
}

// Copies unless this object is the only holder of its content and that content is no longer the
// value as read. as_read_ thus keeps its value for unchanged(), and a second edit() in a row
// returns the same object without a copy.
ShapePropertiesContent& ShapeProperties::edit() {
  if (content_.use_count() > 1 || content_ == as_read_) content_ = std::make_shared<ShapePropertiesContent>(*content_);
  return *content_;
}

const NamespaceBindings& ShapeProperties::bindings() const {
  static const auto* none = new NamespaceBindings();
  return bindings_ ? *bindings_ : *none;
}

std::string_view ShapeProperties::source() const { return as_read_ ? source_ : std::string_view(); }

bool ShapeProperties::unchanged() const {
  if (!as_read_) return false;
  // Equal content counts as unchanged even in a different object, so an edit that is later undone
  // brings the source bytes back into use.
  return content_ == as_read_ || *content_ == *as_read_;
}

// Gives the place of a child in the schema order, 1 to 8, or 0 for a name it does not know.
// Alternatives share a number, as custGeom and prstGeom do, because they compete for one place.
// write_content emits its fragments by these same numbers.
int shape_property_schema_position(std::string_view local) {
  if (local == "xfrm") return 1;
  if (local == "custGeom" || local == "prstGeom") return 2;
  if (is_fill_element_name(local) || local == "grpFill") return 3;
  if (local == "ln") return 4;
  if (local == "effectLst" || local == "effectDag") return 5;
  if (local == "scene3d") return 6;
  if (local == "sp3d") return 7;
  if (local == "extLst") return 8;
  return 0;
}

// Gives the position of a name that has a typed field, else 0. grpFill and effectDag share
// positions 3 and 5 with typed elements but have no field, so they are ruled out first. Every name
// with a nonzero result must also be known to field_free and take_typed.
int typed_shape_property_kind(std::string_view local) {
  if (local == "grpFill" || local == "effectDag") return 0;
  int p = shape_property_schema_position(local);
  return p <= 5 ? p : 0;
}

namespace {

// The bindings in scope at the element: `shared` itself when given, not
// empty, and the element declares nothing (which is what resolving would
// give, after the same attribute check), else resolved into `own`.
R<const NamespaceBindings*> element_bindings(const AttributeTable& attributes, const NamespaceBindings& inherited,
                                             const SharedBindings* shared, NamespaceBindings& own) {
  if (shared && *shared && !(*shared)->empty() && !may_declare_namespaces(attributes.tag())) {
    if (auto ok = attributes.end(); !ok) return std::unexpected(Error::from_xml(std::move(ok.error())));
    // The caller tells the two results apart by address: a pointer other than &own means that the
    // shared bindings can be kept as they are.
    return shared->get();
  }
  auto resolved = resolve_property_bindings(attributes, shared && *shared ? **shared : inherited);
  if (!resolved) return std::unexpected(Error::from_xml(std::move(resolved.error())));
  own = std::move(*resolved);
  return &own;
}

// The element whose start tag `root` the reader has just returned, read
// through its end tag, in `inherited` or, when given, the shared bindings;
// `source` gives the text the model keeps.
template <class Source>
R<ShapeProperties> read_properties_element(xml::Reader& reader, const Event& root, const NamespaceBindings& inherited,
                                           const SharedBindings* shared, Source source,
                                           const std::shared_ptr<const std::string>& buffer) {
  // Only the local name is compared, so `p:spPr` passes, and so does the same name with another
  // prefix.
  if (xml::local_name_of(root.name) != "spPr") {
    return std::unexpected(Error::unexpected_element(Error::Context::ShapeProperties, base::utf8_lossy(root.name)));
  }
  const AttributeTable attributes(root);
  // `bindings` may point at this object, so it is moved from only after the children have been
  // read.
  NamespaceBindings own;
  auto bindings = element_bindings(attributes, inherited, shared, own);
  KAVLO_TRY(bindings);
  if (auto ok = check_typed_binding(**bindings); !ok) return std::unexpected(Error::from_xml(std::move(ok.error())));
  ShapePropertiesContent content;
  // No attribute of this element has a typed field, so the list of typed names is empty and the
  // attributes are all retained.
  auto attrs = attributes.retained({});
  if (!attrs) return std::unexpected(Error::from_xml(std::move(attrs.error())));
  content.attributes = std::move(*attrs);
  std::string_view preset_text;
  // An empty tag has no children and no end tag, so the reader must not look for them.
  if (root.kind == EventKind::StartTag)
    KAVLO_TRY(read_children(reader, **bindings, content, preset_text));
  // Both geometries: the custom one is written; the preset stays right after it.
  if (content.custom_geometry && content.preset_geometry) {
    // Slot 2 follows the geometry position, wherever the preset stood in the source. Its text is
    // copied here because preset_text views the reader's input.
    content.fragments.push_back({std::string(preset_text), 2});
    content.preset_geometry = std::nullopt;
  }
  // The preset was added at the end, so slots such as 4, 7, 2 have to become 2, 4, 7 before a
  // FragmentCursor can walk them.
  sort_fragments(content.fragments);
  // Every typed reader refuses what its writer would refuse, so the model
  // read here always writes.
  ShapeProperties sp;
  const bool kept = *bindings != &own;
  // source() is called only now because the reader has to stand past the end tag for its position
  // to mark the end of the element.
  ShapePropertiesReaderAccess::set(sp, std::move(content), source(), buffer, std::move(own),
                                   kept ? *shared : SharedBindings());
  return sp;
}

}  // namespace

ShapePropertiesResult<ShapeProperties> read_shape_properties(std::string_view text, const NamespaceBindings& inherited) {
  xml::Reader reader(text);
  auto first = first_root_element(reader, "DrawingML shape properties");
  if (!first) return std::unexpected(Error::from_xml(std::move(first.error())));
  Event root = std::move(*first);
  // There is no buffer to share, so set() copies the text and the model does not depend on the
  // caller's bytes.
  return read_properties_element(reader, root, inherited, nullptr, [&] { return text; }, nullptr);
}

ShapePropertiesResult<ShapeProperties> read_shape_properties_at(xml::Reader& reader, const xml::Event& root,
                                                                const SharedBindings& inherited,
                                                                const std::shared_ptr<const std::string>& buffer) {
  static const auto* none = new NamespaceBindings();  // never destroyed, as the empty content
  const std::string_view input = reader.input();
  // The buffer can keep the source alive only if the reader's input lies wholly within it.
  // Otherwise null is passed on and the text is copied.
  const bool inside = buffer && input.data() >= buffer->data() &&
                      input.data() + input.size() <= buffer->data() + buffer->size();
  return read_properties_element(
      reader, root, *none, &inherited,
      [&] {
        // root.raw must view the reader's input, since its offset is found by subtracting
        // pointers.
        const std::size_t first = static_cast<std::size_t>(root.raw.data() - input.data());
        return input.substr(first, reader.position() - first);
      },
      inside ? buffer : nullptr);
}

ShapePropertiesResult<void> write_shape_properties_content(std::string& out, const ShapePropertiesContent& content,
                                                           std::string_view element_name) {
  return write_whole(out, [&](std::string& o) { return write_content(o, content, element_name); });
}

ShapePropertiesResult<void> write_shape_properties(std::string& out, const ShapeProperties& properties,
                                                   std::string_view element_name) {
  return write_shape_properties_content(out, properties.content(), element_name);
}

ShapePropertiesResult<void> write_shape_properties_preserving(std::string& out, const ShapeProperties& properties,
                                                              std::string_view element_name) {
  if (properties.unchanged() && !properties.source().empty()) {
    // The source keeps the tag name it was read with; element_name counts only when the element is
    // written from the model.
    out.append(properties.source());
    return {};
  }
  return write_shape_properties(out, properties, element_name);
}

// Looks at the first element alone, not at elements nested in it.
bool contains_effect_dag(std::string_view fragment) {
  xml::Reader reader(fragment);
  auto first = first_element_of(reader);
  if (!first || !*first) return false;
  const Event& e = **first;
  if (xml::local_name_of(e.name) != "effectDag") return false;
  auto frame = xml::open_element_scope(xml::NamespaceFrame{}, e);
  if (!frame) return false;
  std::string_view prefix = xml::prefix_of(e.name);
  auto uri = prefix.empty() ? frame->default_namespace() : frame->lookup(prefix);
  // A captured fragment lacks the declarations of its ancestors, so an undeclared prefix is judged
  // by custom: `<a:effectDag/>` counts, while one that binds its own prefix to another namespace
  // does not.
  if (uri) return *uri == kDrawingMlUri;
  return prefix == "a";
}

// Searching the fragments is enough, since an effectDag is never read into a typed field.
bool has_effect_dag(const ShapePropertiesContent& content) {
  return std::any_of(content.fragments.begin(), content.fragments.end(),
                     [](const RetainedFragment& f) { return contains_effect_dag(f.bytes); });
}

// Compares content only, so two models read from differently written sources can be equal.
bool shape_properties_equal(const ShapeProperties& a, const ShapeProperties& b) {
  return &a.content() == &b.content() || a.content() == b.content();
}

// Order, slots and bytes all count, so the same elements in another order or with other spacing
// differ.
bool preserved_items_equal(const Fragments& a, const Fragments& b) { return a == b; }

}  // namespace kavlo::dml
