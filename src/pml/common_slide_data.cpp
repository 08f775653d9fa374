/*
 * Reads and writes the common slide data, colour map, colour-map override and header/footer
 * elements of PresentationML so that content the model does not interpret survives a round trip.
 * Readers turn known attributes and children into typed fields and keep the rest as retained
 * attributes and raw fragments. Each fragment carries a slot number, its place among the known
 * children, and the matching writer emits the fragments slot by slot around those children. Reader
 * and writer must therefore agree on the slot numbering of an element. Failures come back as
 * XmlModelError values that each caller passes up. The writers here add no xmlns:p or xmlns:a of
 * their own, so their output belongs inside an element that declares both.
 */
#include "pml/common_slide_data.h"

#include <algorithm>
#include <utility>

#include "base/limits.h"
#include "pml/slide_reading.h"

namespace kavlo::pml {

namespace {

using slide_reading::capture_child;
using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

// These three declarations are left out of the retained attributes; a declaration of any other
// prefix is retained like an ordinary attribute, since raw fragments may use it.
bool is_fixed_declaration(std::string_view name) {
  return name == "xmlns:a" || name == "xmlns:p" || name == "xmlns:r";
}

// Fills the slots in the order of kColorMapAttributes, the same order write_colour_map uses to put
// them back. A missing attribute or an unknown colour name fails the whole map; there are no
// defaults.
XmlModelResult<ColorSlots> read_color_map_slots(const xml::AttributeList& attributes) {
  ColorSlots slots{};
  for (std::size_t i = 0; i < kColorMapAttributes.size(); ++i) {
    const std::string_view name = kColorMapAttributes[i];
    auto it = std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; });
    if (it == attributes.end())
      return std::unexpected(XmlModelError::missing_element("colour map requires @" + std::string(name)));
    auto index = parse_theme_color_index(it->second);
    if (!index) return std::unexpected(XmlModelError::invalid_value("invalid colour-map slot " + it->second));
    slots[i] = *index;
  }
  return slots;
}

struct MasterMappingContent {
  std::vector<RetainedAttribute> attributes;
  std::vector<RetainedFragment> children;
};

// A master mapping has no colour slots, so its attributes and children are merely retained for
// write_colour_map_override to put back.
XmlModelResult<MasterMappingContent> read_master_color_mapping(std::string_view bytes) {
  xml::Reader reader(bytes);
  auto root = find_first_element(reader, true, "mapping element");
  if (!root) return std::unexpected(std::move(root.error()));
  MasterMappingContent content;
  auto attributes = collect_retained_attributes(*root, {"p", "a", "r"});
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  content.attributes = std::move(*attributes);
  // An empty tag has no closing tag to wait for; reading children after it would run to the end of
  // the input and fail.
  if (root->kind == EventKind::StartTag) {
    auto children = read_retained_children(reader, xml::local_name_of(root->name));
    if (!children) return std::unexpected(std::move(children.error()));
    content.children = std::move(*children);
  }
  return content;
}

// Leaves the tag open: the caller appends attributes and then closes it with ">" or "/>".
void write_start(std::string& out, std::string_view name) {
  out.push_back('<');
  out.append(name);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shape tree stand-in

XmlModelResult<void> check_container_nesting(const ShapeTreeSource& tree) {
  // The tree is a slice of a larger part, so prefixes declared outside it are unknown to the
  // reader. The saved scope becomes the bottom frame and lets names in the slice resolve.
  xml::Reader reader(tree.bytes);
  std::vector<NamespaceFrame> frames{xml::build_namespace_map(tree.scope)};
  std::vector<bool> is_container;
  std::size_t open_containers = 0;
  for (;;) {
    auto ev = read_part_event(reader);
    if (!ev) return std::unexpected(std::move(ev.error()));
    switch (ev->kind) {
      case EventKind::StartTag:
      case EventKind::EmptyTag: {
        // The element's own declarations count for its own name, so its scope is opened before the
        // name is tested.
        auto opened = xml::open_element_scope(frames.back(), *ev);
        if (!opened) return std::unexpected(std::move(opened.error()));
        const std::string_view local = xml::local_name_of(ev->name);
        // Groups and alternate content share one depth count, so a group inside an
        // AlternateContent inside a group is at depth 3. Matching goes by namespace, not by
        // prefix.
        const bool container =
            (local == "grpSp" && in_namespace(*opened, ev->name, kPresentationMlNamespace)) ||
            (local == "AlternateContent" && in_namespace(*opened, ev->name, xml::kMarkupCompatibilityNamespace));
        // Tested before the tag is pushed, so an empty container counts too. Depth
        // kMaxContainerNesting itself still passes, and one more fails.
        if (container && open_containers + 1 > base::kMaxContainerNesting)
          return std::unexpected(XmlModelError::invalid_value(
              "group and alternate content nesting exceeds limit " + std::to_string(base::kMaxContainerNesting) +
              ", offending depth " + std::to_string(open_containers + 1)));
        // Start tags alone are pushed, because an empty tag has no end tag to pop it. frames stays
        // one entry longer than is_container, the extra one being the outer scope.
        if (ev->kind == EventKind::StartTag) {
          frames.push_back(std::move(*opened));
          is_container.push_back(container);
          open_containers += container ? 1 : 0;
        }
        break;
      }
      case EventKind::EndTag:
        // With nothing open, an end tag is ignored, which keeps the bottom frame in place for
        // frames.back().
        if (!is_container.empty()) {
          open_containers -= is_container.back() ? 1 : 0;
          is_container.pop_back();
          frames.pop_back();
        }
        break;
      case EventKind::Eof:
        return {};
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Colour-map values

std::string_view theme_color_index_name(ThemeColorIndex index) {
  // The position in this table is the enum's numeric value, so the order must match
  // ThemeColorIndex: "accent1" is at index 4. A value outside the table is named "dk1".
  static constexpr std::array<std::string_view, 12> kNames = {
      "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
  const auto i = static_cast<std::size_t>(index);
  return i < kNames.size() ? kNames[i] : std::string_view("dk1");
}

// Searches through theme_color_index_name, so both directions share one table. The match is exact
// and case-sensitive, and the bound of 12 must follow the table's length.
std::optional<ThemeColorIndex> parse_theme_color_index(std::string_view text) {
  for (std::uint8_t i = 0; i < 12; ++i) {
    auto index = static_cast<ThemeColorIndex>(i);
    if (theme_color_index_name(index) == text) return index;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Reading

XmlModelResult<OptionalBool> read_optional_boolean_attribute(const xml::Event& tag, std::string_view name) {
  // Keeps three outcomes apart: an absent attribute gives an empty value, "1" or "true" and "0" or
  // "false" give a set one, and any other text is an error. The name is compared as written,
  // prefix included.
  auto attributes = xml::collect_attributes(tag);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  for (const auto& [attr, value] : *attributes) {
    if (attr != name) continue;
    if (value == "1" || value == "true") return OptionalBool(true);
    if (value == "0" || value == "false") return OptionalBool(false);
    return std::unexpected(
        XmlModelError::invalid_value("invalid boolean @" + std::string(name) + " value " + value));
  }
  return OptionalBool{};
}

// Call it just after the parent's start tag has been read; it returns once the parent's end tag is
// consumed. Each fragment gets slot 0, as these parents have no known children to be placed
// around.
XmlModelResult<std::vector<RetainedFragment>> read_retained_children(xml::Reader& reader,
                                                                     std::string_view local_name) {
  std::vector<RetainedFragment> out;
  for (;;) {
    auto ev = read_part_event(reader);
    if (!ev) return std::unexpected(std::move(ev.error()));
    switch (ev->kind) {
      case EventKind::StartTag:
      case EventKind::EmptyTag: {
        // The loop counts on capture_child reading through the child's own end tag. Otherwise a
        // nested element with the parent's local name would end the loop too early.
        auto text = capture_child(reader, *ev);
        if (!text) return std::unexpected(std::move(text.error()));
        out.push_back(RetainedFragment{std::move(*text), 0, {}});
        break;
      }
      case EventKind::EndTag: {
        // Prefixes are dropped here because local_name is passed without one.
        std::string_view name = ev->name;
        if (auto colon = name.rfind(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
        if (name == local_name) return out;
        break;
      }
      case EventKind::Declaration:
        break;
      // Input that ends before the parent is closed is an error, so a truncated element does not
      // pass as a complete one.
      case EventKind::Eof:
        return std::unexpected(XmlModelError::missing_element("closing mapping element"));
      default:  // text, references, CDATA, comments, instructions, document types
        // Text and comments are kept as their raw source, so escapes are not decoded and encoded
        // again.
        out.push_back(RetainedFragment{std::string(ev->raw), 0, {}});
        break;
    }
  }
}

// Sorts one child of p:cSld into the state. position is the slot for the next unknown child: 0
// before bg, 1 after it, 2 after spTree, and 3, 4 and 5 after custDataLst, controls and extLst. It
// never goes down, so a late bg does not pull later fragments forward.
XmlModelResult<void> read_csld_children(std::string_view local_name, bool presentation_ml, std::string bytes,
                                        const xml::NamespaceFrame& scope, CsldState& state) {
  if (presentation_ml && local_name == "bg") {
    if (state.background) return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML bg"));
    auto background = read_background(bytes, scope);
    if (!background) return std::unexpected(std::move(background.error()));
    state.background = std::move(*background);
    state.position = std::max<std::size_t>(state.position, 1);
    return {};
  }
  if (presentation_ml && local_name == "spTree") {
    if (state.shape_tree) return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML spTree"));
    // The scope is stored with the bytes because check_container_nesting later has to resolve
    // prefixes declared further out.
    state.shape_tree = ShapeTreeSource{std::move(bytes), capture_namespace_scope(bind_fixed_writer_prefixes(scope))};
    state.position = std::max<std::size_t>(state.position, 2);
    return {};
  }
  // Zero stands for a child with no place of its own, which stays at the current position. Names
  // outside PresentationML stay at zero even if their local name matches.
  std::size_t base = 0;
  if (presentation_ml) {
    if (local_name == "custDataLst") base = 2;
    else if (local_name == "controls") base = 3;
    else if (local_name == "extLst") base = 4;
  }
  if (base != 0) {
    // A known child is lifted to at least its own slot. A custDataLst met before spTree gets
    // max(0, 2) = 2 and is written after the tree; position then becomes 3.
    state.retained.push_back(RetainedFragment{std::move(bytes), std::max(state.position, base), {}});
    state.position = std::max(state.position, base + 1);
  } else {
    state.retained.push_back(RetainedFragment{std::move(bytes), state.position, {}});
  }
  return {};
}

// The background is optional but the shape tree is not: a p:cSld without p:spTree is an error.
XmlModelResult<CommonSlideData> read_common_slide_data(std::string_view bytes, const xml::NamespaceFrame& frame) {
  xml::Reader reader(bytes);
  auto root = slide_reading::open_element(reader, frame, "p:cSld");
  if (!root) return std::unexpected(std::move(root.error()));

  CommonSlideData data;
  auto attributes = xml::collect_attributes(root->tag);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  for (auto& [name, value] : *attributes) {
    if (name == "name") {
      if (!data.slide_name) data.slide_name = value;
      continue;
    }
    if (is_fixed_declaration(name)) continue;
    data.retained_attributes.push_back(RetainedAttribute{std::move(name), std::move(value)});
  }

  // Text, comments and the like between the children are not kept.
  CsldState state;
  auto read = slide_reading::read_child_elements(
      reader, root->scope, "cSld", "closing p:cSld",
      [&](const Event& tag, const NamespaceFrame& child, std::string bytes) {
        // The namespace is looked up in the child's own scope, so a declaration on the child
        // itself is honoured.
        const bool pml = in_namespace(child, tag.name, kPresentationMlNamespace);
        return read_csld_children(xml::local_name_of(tag.name), pml, std::move(bytes), child, state);
      });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!state.shape_tree) return std::unexpected(XmlModelError::missing_element("p:spTree"));
  data.background = std::move(state.background);
  data.shape_tree = std::move(*state.shape_tree);
  data.retained_children = std::move(state.retained);
  return data;
}

// Also serves a:overrideClrMapping, so the root's name is not checked here; the caller must pass
// the right element.
XmlModelResult<ColorMap> read_color_map(std::string_view bytes, const xml::NamespaceFrame& frame) {
  if (auto ok = check_fixed_prefix(frame, {"p", "a", "r"}); !ok) return std::unexpected(std::move(ok.error()));
  xml::Reader reader(bytes);
  auto root = find_first_element(reader, true, "colour map");
  if (!root) return std::unexpected(std::move(root.error()));
  auto attributes = xml::collect_attributes(*root);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  // Must come before the loop below, which moves names and values out of the same list.
  auto slots = read_color_map_slots(*attributes);
  if (!slots) return std::unexpected(std::move(slots.error()));

  ColorMap map;
  map.color_slots = *slots;
  for (auto& [name, value] : *attributes) {
    // Slot attributes are skipped because write_colour_map writes them from color_slots; retaining
    // them too would put the same attribute twice on one tag.
    const bool slot_attribute =
        std::find(kColorMapAttributes.begin(), kColorMapAttributes.end(), name) != kColorMapAttributes.end();
    if (slot_attribute || is_fixed_declaration(name)) continue;
    map.retained_attributes.push_back(RetainedAttribute{std::move(name), std::move(value)});
  }
  if (root->kind == EventKind::StartTag) {
    auto children = read_retained_children(reader, xml::local_name_of(root->name));
    if (!children) return std::unexpected(std::move(children.error()));
    map.retained_children = std::move(*children);
  }
  return map;
}

// Exactly one of the two mapping choices must be present; none or a second one is an error. Other
// children are retained in slot 0 before the choice and slot 1 after it.
XmlModelResult<ColorMapOverride> read_color_map_override(std::string_view bytes, const xml::NamespaceFrame& frame) {
  xml::Reader reader(bytes);
  auto root = slide_reading::open_element(reader, frame, "p:clrMapOvr");
  if (!root) return std::unexpected(std::move(root.error()));

  ColorMapOverride result;
  auto attributes = collect_retained_attributes(root->tag, {"p", "a", "r"});
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  result.retained_attributes = std::move(*attributes);

  // Stays empty until a choice is seen, which is how both a duplicate and a missing choice are
  // noticed.
  std::optional<ColorMapping> mapping;
  std::size_t slot = 0;
  auto read = slide_reading::read_child_elements(
      reader, root->scope, "clrMapOvr", "closing p:clrMapOvr",
      [&](const Event& tag, const NamespaceFrame& child, std::string text) -> XmlModelResult<void> {
        const std::string_view local = xml::local_name_of(tag.name);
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
          if (!map) return std::unexpected(std::move(map.error()));
          // The variant holds just the slots. The mapping's extra attributes and children go into
          // fields of the result that both kinds of mapping share.
          mapping = OverrideColorMapping{map->color_slots};
          result.mapping_attributes = std::move(map->retained_attributes);
          result.mapping_children = std::move(map->retained_children);
        } else {
          auto content = read_master_color_mapping(text);
          if (!content) return std::unexpected(std::move(content.error()));
          mapping = MasterColorMapping{};
          result.mapping_attributes = std::move(content->attributes);
          result.mapping_children = std::move(content->children);
        }
        slot = 1;
        return {};
      });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!mapping) return std::unexpected(XmlModelError::missing_element("a:masterClrMapping or a:overrideClrMapping"));
  result.mapping = *mapping;
  return result;
}

XmlModelResult<HeaderFooterFlags> read_header_footer(std::string_view bytes, const xml::NamespaceFrame& frame) {
  xml::Reader reader(bytes);
  auto root = find_first_element(reader, true, "p:hf");
  if (!root) return std::unexpected(std::move(root.error()));
  if (root->kind == EventKind::StartTag) {
    auto scope = xml::open_element_scope(frame, *root);
    if (!scope) return std::unexpected(std::move(scope.error()));
    if (xml::local_name_of(root->name) != "hf" || !in_namespace(*scope, root->name, kPresentationMlNamespace))
      return std::unexpected(XmlModelError::unexpected_element(std::string(root->name)));
  }
  HeaderFooterFlags flags;
  auto attributes = collect_retained_attributes(*root, {"p", "a", "r"});
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  for (auto& attr : *attributes) {
    // These four are written from the flags, so retaining them as well would write them twice. The
    // list must match names below.
    if (attr.name == "sldNum" || attr.name == "hdr" || attr.name == "ftr" || attr.name == "dt") continue;
    flags.retained_attributes.push_back(std::move(attr));
  }
  // targets and names run in parallel, so entry i of one belongs to entry i of the other. With
  // hdr="0" and no ftr, header is set to false and footer stays empty, and the writer keeps that
  // difference.
  OptionalBool* targets[] = {&flags.slide_number, &flags.header, &flags.footer, &flags.date_time};
  const std::string_view names[] = {"sldNum", "hdr", "ftr", "dt"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = read_optional_boolean_attribute(*root, names[i]);
    if (!value) return std::unexpected(std::move(value.error()));
    *targets[i] = *value;
  }
  if (root->kind == EventKind::StartTag) {
    auto children = read_retained_children(reader, "hf");
    if (!children) return std::unexpected(std::move(children.error()));
    flags.retained_children = std::move(*children);
  }
  return flags;
}

// ---------------------------------------------------------------------------
// Writing

void append_verbatim(std::string& out, std::string_view bytes) { out.append(bytes); }

// An empty value writes nothing, so an absent attribute stays absent. "true" and "false" in the
// source come out as "1" and "0".
void append_optional_boolean(std::string& out, std::string_view name, OptionalBool value) {
  if (value) append_attribute(out, name, *value ? "1" : "0");
}

// Both checks run before the first append, so when either fails nothing has been added to out.
XmlModelResult<void> write_common_slide_data(std::string& out, const CommonSlideData& data) {
  // Slot 5, after extLst, is the last one written below; a fragment with a higher number would
  // match no write call and be lost.
  if (auto ok = check_retained_slots(data.retained_children, 5, "p:cSld"); !ok) return ok;
  if (auto ok = check_container_nesting(data.shape_tree); !ok) return ok;
  write_start(out, "p:cSld");
  if (data.slide_name) append_attribute(out, "name", *data.slide_name);
  append_retained_attributes(out, data.retained_attributes);
  out.push_back('>');
  write_retained_at_slot(out, data.retained_children, 0);
  if (data.background) append_verbatim(out, data.background->source);
  write_retained_at_slot(out, data.retained_children, 1);
  append_verbatim(out, data.shape_tree.bytes);
  // No typed child comes after the tree: custDataLst, controls and extLst are themselves
  // fragments, so writing slots 2 to 5 in turn puts them in order.
  for (std::size_t slot = 2; slot <= 5; ++slot) write_retained_at_slot(out, data.retained_children, slot);
  xml::append_end_tag(out, "p:cSld");
  return {};
}

// Shared by p:clrMap and a:overrideClrMapping, which differ just in name. The slots are written
// first, then the retained attributes. Children may use slot 0 alone.
XmlModelResult<void> write_colour_map(std::string& out, std::string_view name, const ColorSlots& slots,
                                      const std::vector<RetainedAttribute>& attributes,
                                      const std::vector<RetainedFragment>& children) {
  if (auto ok = check_retained_slots(children, 0, name); !ok) return ok;
  write_start(out, name);
  for (std::size_t i = 0; i < kColorMapAttributes.size(); ++i)
    append_attribute(out, kColorMapAttributes[i], theme_color_index_name(slots[i]));
  append_retained_attributes(out, attributes);
  if (children.empty()) {
    out.append("/>");
    return {};
  }
  out.push_back('>');
  write_retained_at_slot(out, children, 0);
  xml::append_end_tag(out, name);
  return {};
}

XmlModelResult<void> write_colour_map(std::string& out, const ColorMap& map) {
  return write_colour_map(out, "p:clrMap", map.color_slots, map.retained_attributes, map.retained_children);
}

// The mapping's own children are checked after p:clrMapOvr has been started, so on an error out
// may end in an unfinished element and should be discarded.
XmlModelResult<void> write_colour_map_override(std::string& out, const ColorMapOverride& override_map) {
  if (auto ok = check_retained_slots(override_map.retained_children, 1, "p:clrMapOvr"); !ok) return ok;
  write_start(out, "p:clrMapOvr");
  append_retained_attributes(out, override_map.retained_attributes);
  out.push_back('>');
  write_retained_at_slot(out, override_map.retained_children, 0);
  // Either mapping draws on the same mapping_attributes and mapping_children, so these must belong
  // to the alternative the variant holds.
  if (const auto* replaced = std::get_if<OverrideColorMapping>(&override_map.mapping)) {
    if (auto ok = write_colour_map(out, "a:overrideClrMapping", replaced->color_slots, override_map.mapping_attributes,
                                   override_map.mapping_children);
        !ok)
      return ok;
  } else {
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

// Attributes come out in a fixed order, the four flags and then the retained ones, whatever their
// order was in the source. Without children the short "/>" form is used, even if the source had a
// start and an end tag.
XmlModelResult<void> write_header_footer(std::string& out, const HeaderFooterFlags& flags) {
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
