/*
 * Reads and writes four pieces of presentation XML: the common slide data (p:cSld), the colour
 * map, the colour-map override and the header and footer flags. Each reader checks the attributes,
 * sorts the children into typed fields, and keeps what it has no field for as text with a slot
 * number telling where it stood. The matching writer checks those slots, then puts out typed
 * fields and kept text in one fixed order, so the slot numbers given while reading must agree with
 * those written. For p:cSld the children pass through a CsldState, whose position only grows, and
 * the shape tree is read in place from the part's shared payload where possible, else from
 * captured text.
 */
#include "pml/parts/common_slide_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dml/attribute_table.h"
#include "dml/table/support.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "base/limits.h"
#include "pml/parts/slide_reading.h"
#include "pml/names.h"
#include "xml/element_cursor.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

// The writers below rely on the part root for these three declarations, so a reader that kept them
// would cause them to be repeated on inner elements.
bool is_fixed_declaration(std::string_view name) {
  return name == "xmlns:a" || name == "xmlns:p" || name == "xmlns:r";
}

// The slots of a colour map's tag, with its other attributes (the fixed
// declarations left out) into `retained`. The attributes are checked and
// decoded as xml::collect_attributes does, with its errors first and in the
// same order; then a slot missing or of an unknown value fails, the first
// in slot order. Values are looked at in place: only those kept are copied.
XmlResult<ColorSlots> read_color_map_slots(const xml::Event& tag, base::SharedList<RetainedAttribute>& retained) {
  // The count comes from the array's type, so the three slot arrays below stay the same length as
  // the list of attribute names.
  constexpr std::size_t kSlots = std::tuple_size_v<std::remove_cvref_t<decltype(kColorMapAttributes)>>;
  ColorSlots slots{};
  std::array<bool, kSlots> seen{};
  std::array<std::optional<std::string>, kSlots> refused;  // the value of a slot that names no colour
  const dml::AttributeTable table(tag);
  auto ok = for_each_checked_attribute(table, [&](std::string_view name, std::string_view value) -> XmlResult<void> {
    const auto slot = std::find(kColorMapAttributes.begin(), kColorMapAttributes.end(), name);
    if (slot != kColorMapAttributes.end()) {
      const auto i = static_cast<std::size_t>(slot - kColorMapAttributes.begin());
      // The first value seen for a slot counts; a further one is passed over without being judged.
      if (seen[i]) return {};
      seen[i] = true;
      // A value that names no colour is not an error yet. Its text is set aside so that a fault in
      // a later attribute is still reported before it.
      if (auto index = parse_theme_color_index(value)) slots[i] = *index;
      else refused[i].emplace(value);
      return {};
    }
    if (!is_fixed_declaration(name)) retained.push_back(RetainedAttribute{std::string(name), std::string(value)});
    return {};
  });
  KAVLO_TRY(ok);
  // Both tests are made for one slot before the next is looked at. If slot 0 has an unknown value
  // and slot 1 is missing, the error is the invalid value of slot 0, whatever order the attributes
  // had in the tag.
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!seen[i])
      return std::unexpected(
          XmlModelError::missing_element("colour map requires @" + std::string(kColorMapAttributes[i])));
    if (refused[i]) return std::unexpected(XmlModelError::invalid_value("invalid colour-map slot " + *refused[i]));
  }
  return slots;
}

// What is kept of an a:masterClrMapping. It has no slots, since choosing the master's mapping
// names no colours of its own.
struct MasterMappingContent {
  std::vector<RetainedAttribute> attributes;
  std::vector<RetainedFragment> children;
};

// Takes the text of one element that the caller has already identified by name and namespace, so
// the name is not tested again here.
XmlResult<MasterMappingContent> read_master_color_mapping(std::string_view bytes) {
  xml::Reader reader(bytes);
  auto root = find_first_element(reader, true, "mapping element");
  KAVLO_TRY(root);
  MasterMappingContent content;
  auto attributes = collect_retained_attributes(*root, {"p", "a", "r"});
  KAVLO_TRY(attributes);
  content.attributes = std::move(*attributes);
  // An empty-element tag has no end tag. Looking for one would run to the end of the text and fail
  // with a missing closing element.
  if (root->kind == EventKind::StartTag) {
    auto children = read_retained_children(reader, xml::local_name_of(root->name));
    KAVLO_TRY(children);
    content.children = std::move(*children);
  }
  return content;
}

// Whether the first element of `text` has an attribute named `name`.
bool root_declares(std::string_view text, std::string_view name) {
  // Looks at the first start tag alone, so a declaration further down does not count. Text without
  // an element, or attributes that fail to parse before the name is met, give false and no error.
  xml::Reader reader(text);
  xml::ElementCursor elements(reader, {}, xml::ScopeRule::Unchecked);
  auto first = elements.next_element();
  if (!first || *first == nullptr) return false;
  auto cursor = (*first)->tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) return false;
    if ((*a)->name == name) return true;
  }
}

// Leaves the tag open so that attributes can be appended; the caller must finish it with ">" or
// "/>".
void write_start(std::string& out, std::string_view name) {
  out.push_back('<');
  out.append(name);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

XmlResult<OptionalBool> read_optional_boolean_attribute(const xml::Event& tag, std::string_view name) {
  // Every attribute is checked and decoded as xml::collect_attributes does,
  // with its errors in the same order, before the value is judged; only
  // the value asked for is kept.
  const dml::AttributeTable table(tag);
  // Being optional, it tells an absent attribute from an empty one: absent gives an unset flag,
  // while an empty value is refused as an invalid boolean.
  std::optional<std::string> value;
  auto ok = for_each_checked_attribute(table, [&](std::string_view attr, std::string_view decoded) -> XmlResult<void> {
    if (attr == name && !value) value.emplace(decoded);
    return {};
  });
  KAVLO_TRY(ok);
  // Unset is a third state beside true and false. It lets append_optional_boolean leave the
  // attribute out again where the source had none.
  if (!value) return OptionalBool{};
  if (*value == "1" || *value == "true") return OptionalBool(true);
  if (*value == "0" || *value == "false") return OptionalBool(false);
  return std::unexpected(XmlModelError::invalid_value("invalid boolean @" + std::string(name) + " value " + *value));
}

// The reader must stand just after the start tag of the element called `local_name`. Child
// elements are kept whole, with everything gets slot 0 because nothing typed stands between them,
// and reading stops at the element's own end tag.
XmlResult<std::vector<RetainedFragment>> read_retained_children(xml::Reader& reader,
                                                                     std::string_view local_name) {
  std::vector<RetainedFragment> out;
  // Text, references, CDATA, comments, instructions and document types are
  // kept; a declaration is not.
  auto keep_other = [&](const Event& ev) {
    if (ev.kind != EventKind::Declaration) out.push_back(RetainedFragment{std::string(ev.raw), 0, {}});
  };
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  // Each pass stops at an end tag or at the end of the input. An end tag with another local name
  // does not finish the list, and the end of the input before the right one is an error.
  for (;;) {
    auto read = xml::read_captured_children(
        cursor, cursor.depth(),
        [&](const xml::CursorElement&, std::string_view text) -> XmlResult<void> {
          out.push_back(RetainedFragment{std::string(text), 0, {}});
          return {};
        },
        keep_other);
    KAVLO_TRY(read);
    if (cursor.at_end()) return std::unexpected(XmlModelError::missing_element("closing mapping element"));
    if (xml::local_name_after_last_colon(cursor.closing().name) == local_name) return out;
  }
}

namespace {

// Whether `text` lies inside `*payload` at offsets a shared text can hold.
bool lies_inside(const SharedBuffer& payload, std::string_view text) {
  // Without a payload there is nothing to share, so callers fall back to a copy or a capture.
  if (!payload) return false;
  // The addresses are compared as integers because the text may belong to another buffer, and
  // ordering pointers into different objects has no defined result.
  const auto begin = reinterpret_cast<std::uintptr_t>(payload->data());
  const auto first = reinterpret_cast<std::uintptr_t>(text.data());
  // The bounds are tested by subtraction so that no sum can wrap round. With a payload of 100
  // bytes, a text at offset 90 may have 10 bytes: a length of 20 fails, as 20 is more than 100 -
  // 90.
  return first >= begin && first - begin <= payload->size() && text.size() <= payload->size() - (first - begin) &&
         first - begin + text.size() <= kMaxSharedTextBytes;
}

// The scope a slide's shape tree is read in: the bindings in force where it
// stands, with the fixed writer prefixes bound. Taken as the frame it is,
// which resolves every name as a frame built from its captured bindings
// does, except when the empty prefix is bound ("xmlns:"): captured, that
// binding reads as the default namespace, so such a frame is captured and
// built again.
xml::NamespaceFrame shape_tree_scope(const NamespaceFrame& scope) {
  NamespaceFrame frame = bind_fixed_writer_prefixes(scope);
  if (frame.lookup("")) return xml::build_namespace_map(capture_scope_bindings(frame));
  return frame;
}

}  // namespace

// Files one child of p:cSld into `state`. The position is 0 at first, at least 1 after the
// background and at least 2 after the tree; retained children take their slot from it. For bg,
// spTree, extLst and then an unknown element, extLst gets slot 4 and moves the position to 5, so
// the unknown element gets slot 5.
XmlResult<void> read_csld_children(std::string_view local_name, bool presentation_ml, std::string_view text,
                                   const xml::NamespaceFrame& scope, CsldState& state, const SharedBuffer& payload) {
  if (presentation_ml && local_name == "bg") {
    // A second background is refused, since the model has room for one and overwriting would lose
    // the first.
    if (state.background) return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML bg"));
    auto background = read_background(text, scope);
    KAVLO_TRY(background);
    state.background = std::move(*background);
    // Taking the maximum keeps the position from falling back when a background comes after the
    // tree, so later children still get a slot behind the tree.
    state.position = std::max<std::size_t>(state.position, 1);
    return {};
  }
  if (presentation_ml && local_name == "spTree") {
    if (state.shape_tree) return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML spTree"));
    // The tree's slices refer to the part's payload when the text lies in
    // it, else to one copy of the tree's text.
    const bool in_place = lies_inside(payload, text);
    // The buffer and the view handed to the tree reader must agree, so when a copy is made the
    // view is taken again from the copy. Shared ownership keeps that text alive for the slices.
    const SharedBuffer buffer = in_place ? payload : std::make_shared<const std::string>(text);
    const std::string_view tree_text = in_place ? text : std::string_view(*buffer);
    auto tree =
        read_shape_tree_children(buffer, tree_text, shape_tree_scope(scope), ShapeTreeRootKind::SpTree, state.kept);
    KAVLO_TRY(tree);
    state.shape_tree = std::move(std::get<GroupShape>(*tree));
    state.shape_tree_declares_mc = root_declares(tree_text, "xmlns:mc");
    state.position = std::max<std::size_t>(state.position, 2);
    return {};
  }
  // Zero means the element has no place of its own and takes the current position. The three known
  // lists have a lowest slot, and the same names in another namespace do not get one.
  std::size_t base = 0;
  if (presentation_ml) {
    if (local_name == "custDataLst") base = 2;
    else if (local_name == "controls") base = 3;
    else if (local_name == "extLst") base = 4;
  }
  if (base != 0) {
    // A known list read too early is moved to its place: custDataLst before the tree gets slot 2,
    // which is written after the tree. One read late keeps its later place, as a custDataLst after
    // controls gets slot 4, not 2.
    state.retained.push_back(RetainedFragment{std::string(text), std::max(state.position, base), {}});
    state.position = std::max(state.position, base + 1);
  } else {
    state.retained.push_back(RetainedFragment{std::string(text), state.position, {}});
  }
  return {};
}

namespace {

// The p:spTree whose start tag `tag` the reader `at` has just returned,
// read straight from the reader's input when that lies in `payload`: the
// offset just after its end tag, with the tree placed in `state`. Nothing
// when the tree is not taken so (a second tree, input outside the payload,
// or a tree that does not read without error): the caller then captures it
// and reads it as before, which gives its error.
std::optional<std::size_t> take_shape_tree(const Event& tag, const NamespaceFrame& scope, const xml::Reader& at,
                                           CsldState& state, const SharedBuffer& payload) {
  // A second tree is left to the capturing path, where read_csld_children reports the duplicate.
  if (state.shape_tree || xml::local_name_of(tag.name) != "spTree" ||
      !in_namespace(scope, tag.name, kPresentationMlNamespace))
    return std::nullopt;
  // Where the tree ends is not known yet, so the text tested runs from its start tag to the end of
  // the reader's input.
  const std::string_view rest = at.input().substr(tag.start);
  if (!lies_inside(payload, rest)) return std::nullopt;
  const auto options = dml::table::nested_reader_options(at);
  if (!options) return std::nullopt;
  auto tree = read_leading_shape_tree(payload, rest, shape_tree_scope(scope), *options, state.kept);
  // The tree, its flag and the position are set after this test. A failed attempt therefore leaves
  // no tree in `state`, and the second reading is not mistaken for a duplicate.
  if (!tree) return std::nullopt;
  state.shape_tree_declares_mc = root_declares(rest.substr(0, tree->second), "xmlns:mc");
  state.shape_tree = std::move(tree->first);
  state.position = std::max<std::size_t>(state.position, 2);
  // The length read is relative to the start tag, while the caller needs an offset in the whole
  // input: a tag at 120 with a tree of 500 bytes gives 620.
  return tag.start + tree->second;
}

// Reads p:cSld from the reader's present place up to its end tag. With `capture_tree` set, the
// shape tree is not tried in place and goes through read_csld_children like the other children.
XmlResult<CommonSlideData> read_csld(xml::Reader& reader, const xml::NamespaceFrame& frame,
                                     const SharedBuffer& payload, bool capture_tree, dml::text::KeptReads* kept) {
  auto root = slide_reading::open_element(reader, frame, "p:cSld");
  KAVLO_TRY(root);

  CommonSlideData data;
  // Checked and decoded as xml::collect_attributes does, with its errors in
  // the same order; values are looked at in place, only those kept copied.
  const dml::AttributeTable table(root->tag);
  auto attributes = for_each_checked_attribute(table, [&](std::string_view name, std::string_view value) -> XmlResult<void> {
    if (name == "name") {
      // The first name is kept. An empty name is still a name and is written back as an empty
      // attribute.
      if (!data.slide_name) data.slide_name.emplace(value);
      return {};
    }
    if (!is_fixed_declaration(name)) data.retained_attributes.push_back(RetainedAttribute{std::string(name), std::string(value)});
    return {};
  });
  KAVLO_TRY(attributes);

  // Text, comments and the like between the children are not kept.
  CsldState state;
  state.kept = kept;
  // The first callback may consume a child itself and return the offset after it; when it returns
  // nothing, the child's text is captured and given to the second.
  auto read = slide_reading::read_child_views(
      reader, root->scope, "cSld", "closing p:cSld",
      [&](const Event& tag, const NamespaceFrame& child, const xml::Reader& at) {
        return capture_tree ? std::nullopt : take_shape_tree(tag, child, at, state, payload);
      },
      [&](const Event& tag, const NamespaceFrame& child, std::string_view text) {
        // The namespace is judged in the child's own scope, so a bg or spTree of a foreign
        // namespace is retained as text and not read as the typed element.
        const bool pml = in_namespace(child, tag.name, kPresentationMlNamespace);
        return read_csld_children(xml::local_name_of(tag.name), pml, text, child, state, payload);
      },
      [](const Event&) {});
  KAVLO_TRY(read);
  // A slide without a tree is refused, which is what allows the tree to be taken out of its
  // optional below.
  if (!state.shape_tree) return std::unexpected(XmlModelError::missing_element("p:spTree"));
  data.background = std::move(state.background);
  data.shape_tree = std::move(*state.shape_tree);
  data.shape_tree_declares_mc = state.shape_tree_declares_mc;
  data.retained_children = std::move(state.retained);
  return data;
}

}  // namespace

XmlResult<CommonSlideData> read_common_slide_data(std::string_view bytes, const xml::NamespaceFrame& frame,
                                                  const SharedBuffer& payload, bool capture_tree,
                                                  dml::text::KeptReads* kept) {
  xml::Reader reader(bytes);
  return read_csld(reader, frame, payload, capture_tree, kept);
}

// Reads the p:cSld whose start tag is `tag`, directly from the input of `at`, without capturing it
// first. A second reader does the work, so `at` itself does not move. All failures give nothing
// and drop the error; a caller that needs the error has to read the element by
// read_common_slide_data.
std::optional<std::pair<CommonSlideData, std::size_t>> read_leading_common_slide_data(
    const xml::Reader& at, const xml::Event& tag, const xml::NamespaceFrame& frame, const SharedBuffer& payload,
    dml::text::KeptReads* kept) {
  const auto options = dml::table::nested_reader_options(at);
  if (!options) return std::nullopt;
  xml::Reader reader(at.input().substr(tag.start), *options);
  auto data = read_csld(reader, frame, payload, false, kept);
  if (!data) return std::nullopt;
  // The nested reader counts from the tag's start, so the tag's offset is added to give a place in
  // the input of `at`: 200 and 1500 make 1700.
  return std::pair(std::move(*data), tag.start + reader.position());
}

// The root's name is not judged, which lets read_color_map_override use the same reader for
// a:overrideClrMapping.
XmlResult<ColorMap> read_color_map(std::string_view bytes, const xml::NamespaceFrame& frame) {
  // The declarations of p, a and r are dropped while reading, so the prefixes are checked first:
  // retained text under some other binding would change its meaning once written.
  KAVLO_TRY(check_fixed_prefix(frame, {"p", "a", "r"}));
  xml::Reader reader(bytes);
  auto root = find_first_element(reader, true, "colour map");
  KAVLO_TRY(root);
  ColorMap map;
  auto slots = read_color_map_slots(*root, map.retained_attributes);
  KAVLO_TRY(slots);
  map.color_slots = *slots;
  if (root->kind == EventKind::StartTag) {
    auto children = read_retained_children(reader, xml::local_name_of(root->name));
    KAVLO_TRY(children);
    map.retained_children = std::move(*children);
  }
  return map;
}

// Accepts exactly one of the two mapping elements. Other children are retained around it, in slot
// 0 before the choice and slot 1 after it.
XmlResult<ColorMapOverride> read_color_map_override(std::string_view bytes, const xml::NamespaceFrame& frame) {
  xml::Reader reader(bytes);
  auto root = slide_reading::open_element(reader, frame, "p:clrMapOvr");
  KAVLO_TRY(root);

  ColorMapOverride result;
  auto attributes = collect_retained_attributes(root->tag, {"p", "a", "r"});
  KAVLO_TRY(attributes);
  result.retained_attributes = std::move(*attributes);

  std::optional<ColorMapping> mapping;
  std::size_t slot = 0;
  auto read = slide_reading::read_child_elements(
      reader, root->scope, "clrMapOvr", "closing p:clrMapOvr",
      [&](const Event& tag, const NamespaceFrame& child, std::string text) -> XmlResult<void> {
        const std::string_view local = xml::local_name_of(tag.name);
        // The choice is known by namespace and local name together, so an element of the same name
        // from elsewhere is retained.
        const bool choice = in_namespace(child, tag.name, dml::kDrawingMlNamespace) &&
                            (local == "masterClrMapping" || local == "overrideClrMapping");
        if (!choice) {
          result.retained_children.push_back(RetainedFragment{std::move(text), slot, {}});
          return {};
        }
        if (auto ok = check_fixed_prefix(child, {"p", "a", "r"}); !ok) return ok;
        if (mapping)
          return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML colour-map override choice"));
        if (local == "overrideClrMapping") {
          auto map = read_color_map(text, child);
          KAVLO_TRY(map);
          // The mapping itself holds just the slots. The element's other attributes and children
          // go to fields of the result that both kinds of mapping share.
          mapping = OverrideColorMapping{map->color_slots};
          result.mapping_attributes = std::move(map->retained_attributes);
          result.mapping_children = std::move(map->retained_children);
        } else {
          auto content = read_master_color_mapping(text);
          KAVLO_TRY(content);
          mapping = MasterColorMapping{};
          result.mapping_attributes = std::move(content->attributes);
          result.mapping_children = std::move(content->children);
        }
        slot = 1;
        return {};
      });
  KAVLO_TRY(read);
  // An override with neither element has no meaning to fall back on, so it is an error and not
  // read as the master's mapping.
  if (!mapping) return std::unexpected(XmlModelError::missing_element("a:masterClrMapping or a:overrideClrMapping"));
  result.mapping = *mapping;
  return result;
}

XmlResult<HeaderFooterFlags> read_header_footer(std::string_view bytes, const xml::NamespaceFrame& frame) {
  xml::Reader reader(bytes);
  auto root = find_first_element(reader, true, "p:hf");
  KAVLO_TRY(root);
  if (root->kind == EventKind::StartTag) {
    auto scope = xml::open_element_scope(frame, *root);
    KAVLO_TRY(scope);
    if (xml::local_name_of(root->name) != "hf" || !in_namespace(*scope, root->name, kPresentationMlNamespace))
      return std::unexpected(XmlModelError::unexpected_element(std::string(root->name)));
  }
  HeaderFooterFlags flags;
  auto attributes = collect_retained_attributes(*root, {"p", "a", "r"});
  KAVLO_TRY(attributes);
  // The four flags are taken out of the retained attributes, since write_header_footer puts them
  // out from the typed fields and would otherwise write them twice.
  for (auto& attr : *attributes) {
    if (attr.name == "sldNum" || attr.name == "hdr" || attr.name == "ftr" || attr.name == "dt") continue;
    flags.retained_attributes.push_back(std::move(attr));
  }
  // The two arrays are matched by index, so their order must be changed together. It also decides
  // which error is given when several flags have bad values: sldNum comes first.
  OptionalBool* targets[] = {&flags.slide_number, &flags.header, &flags.footer, &flags.date_time};
  const std::string_view names[] = {"sldNum", "hdr", "ftr", "dt"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = read_optional_boolean_attribute(*root, names[i]);
    KAVLO_TRY(value);
    *targets[i] = *value;
  }
  if (root->kind == EventKind::StartTag) {
    auto children = read_retained_children(reader, "hf");
    KAVLO_TRY(children);
    flags.retained_children = std::move(*children);
  }
  return flags;
}

// ---------------------------------------------------------------------------
// Writing

void append_verbatim(std::string& out, std::string_view bytes) { out.append(bytes); }

// An unset value writes nothing. A set one is written in the short form, so an attribute read as
// "true" comes back as "1".
void append_optional_boolean(std::string& out, std::string_view name, OptionalBool value) {
  if (value) append_attribute(out, name, *value ? "1" : "0");
}

// The slots and the nesting are checked before anything is appended, so those refusals leave `out`
// as it was. A failure in the shape tree comes later and leaves part of the element behind, so the
// caller must drop the text on error.
XmlResult<void> write_common_slide_data(std::string& out, const CommonSlideData& data) {
  // The calls below write slots 0 to 5. A fragment with a higher slot would match none of them and
  // vanish without a sign.
  if (auto ok = check_retained_slots(data.retained_children, 5, "p:cSld"); !ok) return ok;
  KAVLO_TRY(check_container_nesting(data.shape_tree.children));
  write_start(out, "p:cSld");
  if (data.slide_name) append_attribute(out, "name", *data.slide_name);
  append_retained_attributes(out, data.retained_attributes);
  out.push_back('>');
  // Slot 0 stands before the background and slot 1 between it and the tree. Without a background
  // the two simply follow each other.
  write_retained_at_slot(out, data.retained_children, 0);
  if (data.background) append_verbatim(out, data.background->source);
  write_retained_at_slot(out, data.retained_children, 1);
  // In-tree form: the part root declares p, a and r, and every other binding
  // the tree was read under is among its own attributes.
  static const AttributeList& kMc = *new AttributeList({{"xmlns:mc", std::string(kMarkupCompatibilityNamespace)}});
  // The mc declaration is passed on when the tree's own start tag had it at reading, which is what
  // root_declares recorded.
  if (auto ok = write_group_shape(out, data.shape_tree, false, false, data.shape_tree_declares_mc ? &kMc : nullptr); !ok)
    return ok;
  // These slots follow the order used in reading: 2 right after the tree and for custDataLst, 3
  // for controls, 4 for extLst and 5 for what came after it.
  for (std::size_t slot = 2; slot <= 5; ++slot) write_retained_at_slot(out, data.retained_children, slot);
  xml::append_end_tag(out, "p:cSld");
  return {};
}

// Serves both p:clrMap and a:overrideClrMapping, which differ here in name alone. All children
// must be in slot 0, as read_retained_children leaves them.
XmlResult<void> write_colour_map(std::string& out, std::string_view name, const ColorSlots& slots,
                                      std::span<const RetainedAttribute> attributes,
                                      std::span<const RetainedFragment> children) {
  if (auto ok = check_retained_slots(children, 0, name); !ok) return ok;
  write_start(out, name);
  // Every slot is written, in the order of the name table and not of the source tag, with the
  // retained attributes after them.
  for (std::size_t i = 0; i < kColorMapAttributes.size(); ++i)
    append_attribute(out, kColorMapAttributes[i], theme_color_index_name(slots[i]));
  append_retained_attributes(out, attributes);
  // Without children the short form is used, even if the source had a start tag and an end tag
  // with nothing between them.
  if (children.empty()) {
    out.append("/>");
    return {};
  }
  out.push_back('>');
  write_retained_at_slot(out, children, 0);
  xml::append_end_tag(out, name);
  return {};
}

XmlResult<void> write_colour_map(std::string& out, const ColorMap& map) {
  return write_colour_map(out, "p:clrMap", map.color_slots, map.retained_attributes, map.retained_children);
}

// Writes the retained children of slot 0, then the one mapping element, then those of slot 1,
// mirroring the two slots given by read_color_map_override.
XmlResult<void> write_colour_map_override(std::string& out, const ColorMapOverride& override_map) {
  if (auto ok = check_retained_slots(override_map.retained_children, 1, "p:clrMapOvr"); !ok) return ok;
  write_start(out, "p:clrMapOvr");
  append_retained_attributes(out, override_map.retained_attributes);
  out.push_back('>');
  write_retained_at_slot(out, override_map.retained_children, 0);
  // Whatever is not an override is written as the master's mapping.
  if (const auto* replaced = std::get_if<OverrideColorMapping>(&override_map.mapping)) {
    if (auto ok = write_colour_map(out, "a:overrideClrMapping", replaced->color_slots, override_map.mapping_attributes,
                                   override_map.mapping_children);
        !ok)
      return ok;
  } else {
    // The opening of p:clrMapOvr is already in `out` here, so an error from this check, like one
    // from the colour-map writer above, leaves unfinished text that the caller must discard.
    if (auto ok = check_retained_slots(override_map.mapping_children, 0, "a:masterClrMapping"); !ok) return ok;
    write_start(out, "a:masterClrMapping");
    append_retained_attributes(out, override_map.mapping_attributes);
    if (override_map.mapping_children.empty()) {
      out.append("/>");
    } else {
      out.push_back('>');
      write_retained_at_slot(out, override_map.mapping_children, 0);
      xml::append_end_tag(out, "a:masterClrMapping");
    }
  }
  write_retained_at_slot(out, override_map.retained_children, 1);
  xml::append_end_tag(out, "p:clrMapOvr");
  return {};
}

// The flags come first in a fixed order and the retained attributes after them, so the source's
// attribute order is not kept. Flags that are unset are left out.
XmlResult<void> write_header_footer(std::string& out, const HeaderFooterFlags& flags) {
  if (auto ok = check_retained_slots(flags.retained_children, 0, "p:hf"); !ok) return ok;
  write_start(out, "p:hf");
  append_optional_boolean(out, "sldNum", flags.slide_number);
  append_optional_boolean(out, "hdr", flags.header);
  append_optional_boolean(out, "ftr", flags.footer);
  append_optional_boolean(out, "dt", flags.date_time);
  append_retained_attributes(out, flags.retained_attributes);
  if (flags.retained_children.empty()) {
    out.append("/>");
    return {};
  }
  out.push_back('>');
  write_retained_at_slot(out, flags.retained_children, 0);
  xml::append_end_tag(out, "p:hf");
  return {};
}

}  // namespace kavlo::pml
