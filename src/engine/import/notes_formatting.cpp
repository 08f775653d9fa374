#include "engine/import/notes_formatting.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <vector>

#include "base/propagate.h"
#include "dml/color_resolve.h"
#include "dml/error.h"
#include "dml/names.h"
#include "dml/text/merge.h"
#include "dml/text/properties/list_style.h"
#include "dml/theme/theme.h"
#include "engine/document/part_roles.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "engine/import/notes_styles.h"
#include "engine/import/table_style_list.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/background.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/relationship_refs.h"
#include "pml/shape_tree/notes_master_tree.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

bool recognised(const xml::CursorElement& e) {
  return e.namespace_uri && recognised_notes_element(*e.namespace_uri, e.local);
}

KavloError notes_error(const std::string& label, std::string message) {
  return new_rewrite_error(label, std::move(message));
}
KavloError notes_xml_error(const std::string& label, const xml::PartXmlError& error) {
  return malformed_part_error(label, error);
}

// The one internal relationship of `type` of `part`, resolved; none when
// there is not exactly one or it is External.
std::optional<std::string> only_internal_target(const opc::Package& package, const std::string& part,
                                                std::string_view type) {
  const opc::RelationshipSet* set = package.relationship_set(part);
  if (set == nullptr) return std::nullopt;
  const auto found = opc::relationships_of_type(set->relationships, type);
  if (found.size() != 1 || opc::is_external_target_mode(*found[0])) return std::nullopt;
  return opc::resolve_relationship_target(part, found[0]->target);
}

std::expected<base::SharedBytes, KavloError> payload_of_part(const opc::Package& package, const std::string& part) {
  const base::SharedBytes* bytes = package.part_bytes(part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{part});
  return *bytes;
}

std::string hex_colour(const dml::Rgba& c) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", c.red, c.green, c.blue);
  return text;
}

// The source body styles applied to every shape of `children` (groups
// entered): each text body's own list style over `effective`.
std::expected<void, KavloError> apply_inherited_notes_text_styles(std::vector<pml::ShapeTreeChild>& children,
                                                                  const dml::text::ListStyle& effective,
                                                                  const std::string& label) {
  for (pml::ShapeTreeChild& child : children) {
    if (auto* group = child.get<pml::GroupShape>()) {
      KAVLO_TRY(apply_inherited_notes_text_styles(group->children, effective, label));
      continue;
    }
    auto* shape = child.get<pml::ShapeElement>();
    if (shape == nullptr || !shape->text_body) continue;
    dml::text::TextBody& body = shape->text_body->edit();
    const dml::text::ListStyle own = body.list_style ? **body.list_style : dml::text::ListStyle{};
    auto merged = dml::text::merge_list_styles(own, effective);
    if (!merged) return std::unexpected(notes_error(label, dml::format_drawing_error(merged.error())));
    body.list_style = dml::text::ListStyleBox(std::move(*merged));
  }
  return {};
}

}  // namespace

namespace {

// The twelve colours of the theme's scheme, each of which must be opaque.
std::expected<std::array<dml::Rgba, dml::kThemeColorSlots>, KavloError> opaque_scheme_colours(
    const dml::theme::Theme& theme, const std::string& label) {
  std::array<dml::Rgba, dml::kThemeColorSlots> slots{};
  const dml::ColorMap identity = dml::ColorMap::default_map();
  for (std::size_t i = 0; i < dml::kThemeColorSlots; ++i) {
    auto rgba = dml::resolve_color(theme.elements.color_scheme.slots[i].color, identity, {});
    if (!rgba) return std::unexpected(notes_error(label, dml::format_drawing_error(rgba.error())));
    if (rgba->alpha != 255) return std::unexpected(notes_error(label, "source notes theme has a non-opaque scheme base"));
    slots[i] = *rgba;
  }
  return slots;
}

// The typeface a theme font code (+mj-lt, +mn-ea, ...) stands for under
// the font scheme; null for a code of no script the scheme holds.
const std::string* theme_typeface(const dml::theme::FontScheme& fonts, std::string_view code) {
  const bool major = code.starts_with("+mj-");
  const std::string_view script = code.substr(4);
  if (script != "lt" && script != "ea" && script != "cs") return nullptr;
  const dml::theme::FontCollection& collection = major ? fonts.major : fonts.minor;
  return script == "lt" ? &collection.latin.typeface : script == "ea" ? &collection.ea.typeface : &collection.cs.typeface;
}

}  // namespace

namespace {

// An element of the notes being overlaid, open until its end tag.
struct OpenThemeElement {
  bool recognised;
  std::string renamed;  // the new name of a rewritten colour's end tag
  std::size_t name_length = 0;
};

// The edits that make one element's theme references explicit: a scheme
// colour becomes the source theme's colour, a theme font code its typeface.
struct ThemeReferenceEdits {
  const std::array<dml::Rgba, dml::kThemeColorSlots>& slots;
  const dml::ColorMapSlots& map;
  const dml::theme::FontScheme& fonts;
  std::string_view notes_xml;
  const std::string& label;

  std::optional<std::size_t> scheme_slot(std::string_view name) const {
    if (auto direct = dml::theme_color_slot(name)) return static_cast<std::size_t>(*direct);
    for (std::size_t i = 0; i < dml::kMappedSchemeNames.size(); ++i)
      if (dml::kMappedSchemeNames[i] == name) return static_cast<std::size_t>(map[i]);
    return std::nullopt;
  }

  std::expected<void, KavloError> edit_element(const xml::CursorElement& e, std::vector<xml::ByteRangeEdit>& edits,
                                               OpenThemeElement& open) const {
    xml::AttributeCursor attributes(e.tag.attribute_area(), e.tag.base, false);
    for (;;) {
      auto a = attributes.next();
      if (!a) return std::unexpected(notes_xml_error(label, xml::PartXmlError::from_attr(a.error())));
      if (!*a) break;
      const std::size_t value_start = static_cast<std::size_t>((*a)->value.data() - notes_xml.data());
      const std::size_t value_end = value_start + (*a)->value.size();
      auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape);
      if (!value) return std::unexpected(notes_xml_error(label, xml::PartXmlError::from_attr(value.error())));
      if (e.local == "schemeClr" && (*a)->name == "val") {
        const auto slot = scheme_slot(*value);
        if (!slot)
          return std::unexpected(notes_error(
              label, dml::format_drawing_error(dml::DrawingError::make(dml::DrawingError::Kind::UnresolvedColor, *value))));
        const std::string_view prefix_end = e.tag.name.substr(0, e.tag.name.rfind(':') + 1);
        const std::string renamed = std::string(e.tag.name.rfind(':') == std::string_view::npos ? "" : prefix_end) +
                                    "srgbClr";
        const std::size_t name_start = e.tag.start + 1;
        edits.push_back(xml::ByteRangeEdit{renamed, name_start, name_start + e.tag.name.size()});
        edits.push_back(xml::ByteRangeEdit{hex_colour(slots[*slot]), value_start, value_end});
        if (!e.is_empty()) {
          open.renamed = renamed;
          open.name_length = e.tag.name.size();
        }
      } else if (e.local != "schemeClr" && (*a)->name == "typeface" && value->size() == 6 &&
                 (value->starts_with("+mj-") || value->starts_with("+mn-"))) {
        const std::string* theme_face = theme_typeface(fonts, *value);
        if (theme_face == nullptr) continue;
        const std::string& typeface = *theme_face;
        // An empty typeface picks a font by script, which no one typeface
        // says: the code stays and the destination theme picks. Refusing
        // the import for it would refuse nearly every deck whose theme
        // leaves its East Asian and complex-script fonts automatic.
        if (!typeface.empty())
          edits.push_back(xml::ByteRangeEdit{xml::escape_xml_special(typeface), value_start, value_end});
      }
    }
    return {};
  }
};

}  // namespace

std::expected<std::string, KavloError> overlay_notes_theme(std::string_view notes_xml, std::string_view source_theme,
                                                           std::string_view destination_theme,
                                                           const dml::ColorMapSlots& map, const std::string& label) {
  auto source = dml::theme::read_theme_part(source_theme);
  if (!source) return std::unexpected(notes_error(label, dml::theme::format_theme_error(source.error())));
  auto destination = dml::theme::read_theme_part(destination_theme);
  if (!destination) return std::unexpected(notes_error(label, dml::theme::format_theme_error(destination.error())));
  // 1. The twelve slot colours, opaque.
  auto opaque = opaque_scheme_colours(*source, label);
  KAVLO_TRY(opaque);
  const std::array<dml::Rgba, dml::kThemeColorSlots>& slots = *opaque;
  const ThemeReferenceEdits theme{slots, map, source->elements.font_scheme, notes_xml, label};

  // 2. The edits, in one pass.
  std::vector<xml::ByteRangeEdit> edits;
  std::vector<OpenThemeElement> stack;
  xml::Reader reader(notes_xml);
  xml::ElementCursor cursor(reader);
  for (;;) {
    auto ev = cursor.next_event();
    if (!ev) return std::unexpected(notes_xml_error(label, ev.error()));
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      if (stack.empty()) continue;
      const OpenThemeElement open = std::move(stack.back());
      stack.pop_back();
      if (!open.renamed.empty()) {
        const std::size_t start = ev->start + 2;
        edits.push_back(xml::ByteRangeEdit{open.renamed, start, start + open.name_length});
      }
      continue;
    }
    if (!ev->is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    const bool is_recognised = (stack.empty() || stack.back().recognised) && recognised(e);
    OpenThemeElement open{is_recognised, {}, 0};
    const bool drawing = e.in(dml::kDrawingMlNamespace);
    if (is_recognised && drawing &&
        (e.local == "schemeClr" || e.local == "latin" || e.local == "ea" || e.local == "cs" || e.local == "buFont"))
      KAVLO_TRY(theme.edit_element(e, edits, open));
    if (!e.is_empty()) stack.push_back(std::move(open));
  }
  // 3. Applied from the last to the first.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const xml::ByteRangeEdit& a, const xml::ByteRangeEdit& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < edits.size(); ++i)
    if (edits[i].start < edits[i - 1].end) return std::unexpected(notes_error(label, "overlapping source notes theme edits"));
  auto edited = xml::apply_byte_range_edits(notes_xml, edits);
  if (!edited) return std::unexpected(notes_xml_error(label, edited.error()));
  return std::move(*edited);
}

namespace {

// The extensions PowerPoint writes on every notes master that say nothing
// of its look: the master's creation id (p14:creationId) and, from the 2007
// versions, its creation time.
constexpr std::string_view kIdentityExtensions[] = {"{BB962C8B-B14F-4D97-AF65-F5344CB8AC3E}",
                                                    "{26A022EE-E9E8-44d7-B6CB-8D10BC8B213A}"};

// Whether every p:ext of the extension list `text` is one of those: such a
// list needs no counterpart in the destination master.
bool only_identity_extensions(std::string_view text) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader);
  for (;;) {
    auto element = cursor.next_element();
    if (!element || *element == nullptr) return element.has_value();
    if ((*element)->level != 1) continue;
    const auto uri = xml::get_attribute_value((*element)->tag, "uri");
    if (!uri || std::find(std::begin(kIdentityExtensions), std::end(kIdentityExtensions), *uri) ==
                    std::end(kIdentityExtensions))
      return false;
  }
}

}  // namespace

namespace {

// The common extensions (p:extLst of p:cSld) of a notes master, made
// standalone; one that names a relationship is refused.
std::expected<std::vector<std::string>, KavloError> common_extensions(std::string_view text, const std::string& label) {
  std::vector<std::string> out;
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader);
  std::vector<std::string> path;
  for (;;) {
    auto ev = cursor.next_event();
    if (!ev) return std::unexpected(notes_xml_error(label, ev.error()));
    if (ev->kind == xml::EventKind::Eof) break;
    if (!ev->is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    path.resize(std::min(path.size(), e.level));
    if (e.level == 2 && path.size() == 2 && path[1] == "cSld" && e.is(pml::kPresentationMlNamespace, "extLst")) {
      const auto bindings = e.scope.flatten();
      NamespaceBindingList list(bindings.begin(), bindings.end());
      auto whole = cursor.capture();
      if (!whole) return std::unexpected(notes_xml_error(label, whole.error()));
      auto standalone = redeclare_inherited_namespaces(*whole, list);
      if (!standalone) return std::unexpected(notes_xml_error(label, standalone.error()));
      auto refs = pml::collect_relationship_references(*standalone);
      if (!refs) return std::unexpected(notes_xml_error(label, refs.error()));
      if (!refs->empty())
        return std::unexpected(notes_error(label, "unrepresentable resource-dependent notes-master common metadata"));
      out.push_back(std::move(*standalone));
      continue;
    }
    if (!e.is_empty())
      path.push_back(e.in(pml::kPresentationMlNamespace) ? std::string(e.local) : std::string());
  }
  return out;
}

// Every attribute of the element, declarations aside, is one of `names`.
std::expected<void, KavloError> check_master_attributes(const xml::CursorElement& e,
                                                        std::initializer_list<std::string_view> names,
                                                        const std::string& label) {
  xml::AttributeCursor attributes(e.tag.attribute_area(), e.tag.base, false);
  for (;;) {
    auto a = attributes.next();
    if (!a) return std::unexpected(notes_xml_error(label, xml::PartXmlError::from_attr(a.error())));
    if (!*a) break;
    if (xml::is_namespace_declaration((*a)->name)) continue;
    if (std::find(names.begin(), names.end(), (*a)->name) == names.end())
      return std::unexpected(notes_error(label, "unrepresentable source notes-master owner attribute"));
  }
  return {};
}

// A child of the master's root: one of those a notes slide can take over,
// with only the attributes it may hold.
std::expected<void, KavloError> check_master_root_child(const xml::CursorElement& e, const std::string& local,
                                                        bool presentation, const std::string& label) {
  // The root's extension list holds editing aids (the notes guides),
  // which the notes slide does not need.
  if (!presentation ||
      (local != "hf" && local != "cSld" && local != "clrMap" && local != "notesStyle" && local != "extLst"))
    return std::unexpected(notes_error(label, "unrepresentable source notes-master owner metadata"));
  if (local == "hf") KAVLO_TRY(check_master_attributes(e, {"dt", "hdr", "ftr", "sldNum"}, label));
  if (local == "cSld") KAVLO_TRY(check_master_attributes(e, {"name"}, label));
  if (local == "clrMap")
    KAVLO_TRY(check_master_attributes(e, {"bg1", "tx1", "bg2", "tx2", "accent1", "accent2", "accent3", "accent4",
                                          "accent5", "accent6", "hlink", "folHlink"},
                                      label));
  if (local == "notesStyle") KAVLO_TRY(check_master_attributes(e, {}, label));
  return {};
}

// A grandchild of the master's root, under its common data, extension
// list or notes style.
bool master_grandchild_allowed(const xml::CursorElement& e, const std::string& parent, const std::string& local,
                               bool presentation) {
  bool fine = false;
  if (parent == "cSld") fine = presentation && (local == "bg" || local == "spTree" || local == "extLst");
  if (parent == "extLst") fine = presentation && local == "ext";
  if (parent == "notesStyle")
    fine = e.in(dml::kDrawingMlNamespace) &&
           (local == "defPPr" || local == "extLst" || (local.size() == 7 && local.starts_with("lvl") && local.ends_with("pPr") &&
                                  local[3] >= '1' && local[3] <= '9'));
  return fine;
}

// What the root and its children may hold.
std::expected<void, KavloError> check_master_owner_metadata(std::string_view source_master, const std::string& label) {
  xml::Reader reader(source_master);
  xml::ElementCursor cursor(reader);
  std::vector<std::string> path;  // the PresentationML local names open
  std::size_t open = 0;
  for (;;) {
    auto ev = cursor.next_event();
    if (!ev) return std::unexpected(notes_xml_error(label, ev.error()));
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      if (open > 0) --open;
      path.resize(std::min(path.size(), open));
      continue;
    }
    if (ev->kind == xml::EventKind::CData || ev->kind == xml::EventKind::Comment ||
        ev->kind == xml::EventKind::ProcessingInstruction) {
      if (open <= 2) return std::unexpected(notes_error(label, "unrepresentable source notes-master owner event metadata"));
      continue;
    }
    if (!ev->is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    const std::size_t depth = e.level;
    const bool presentation = e.in(pml::kPresentationMlNamespace);
    const std::string local(e.local);
    if (depth == 0) {
      KAVLO_TRY(check_master_attributes(e, {}, label));
    } else if (depth == 1) {
      KAVLO_TRY(check_master_root_child(e, local, presentation, label));
    } else if (depth == 2) {
      const std::string& parent = path.size() > 1 ? path[1] : std::string();
      if (!master_grandchild_allowed(e, parent, local, presentation))
        return std::unexpected(notes_error(label, "unrepresentable source notes-master owner metadata"));
    }
    if (!e.is_empty()) {
      ++open;
      path.resize(depth);
      path.push_back(presentation ? local : std::string());
    }
  }
  return {};
}

}  // namespace

std::expected<void, KavloError> normalise_source_notes_master(std::string_view source_master,
                                                              std::string_view destination_master,
                                                              const std::string& label) {
  // Phase 1: the common extensions, each of the source's found in the
  // destination unless it says nothing of the look.
  auto source_texts = common_extensions(source_master, label);
  KAVLO_TRY(source_texts);
  auto destination_texts = common_extensions(destination_master, label);
  KAVLO_TRY(destination_texts);
  for (const std::string& text : *source_texts)
    if (std::find(destination_texts->begin(), destination_texts->end(), text) == destination_texts->end() &&
        !only_identity_extensions(text))
      return std::unexpected(notes_error(label, "unrepresentable source notes-master common extension authority"));

  // Phase 2: what the root and its children may hold.
  return check_master_owner_metadata(source_master, label);
}

std::expected<std::string, KavloError> remap_copied_part_relationships(opc::Package& package,
                                                                      std::string_view source_part,
                                                                      std::string_view destination_part,
                                                                      std::string_view fragment) {
  const std::string source_name(source_part);
  auto refs = pml::collect_relationship_references(fragment);
  if (!refs) return std::unexpected(notes_xml_error(source_name, refs.error()));
  std::vector<std::string> distinct;
  for (const std::string& id : *refs)
    if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(id);
  if (distinct.empty()) return std::string(fragment);
  const opc::RelationshipSet* source_set = package.relationship_set(source_part);
  opc::RelationshipSet carried = opc::RelationshipSet::fresh();
  for (const std::string& id : distinct) {
    const opc::Relationship* r =
        source_set != nullptr ? opc::find_relationship_by_id(source_set->relationships, id) : nullptr;
    if (r == nullptr) return std::unexpected(KavloError::MissingRelationship{source_name, id});
    std::string target = r->target;
    if (!opc::is_external_target_mode(*r))
      target = relative_target(destination_part, opc::resolve_relationship_target(source_part, r->target));
    opc::put_relationship(carried, r->id, r->type, target);
    if (r->target_mode) carried.relationships.at_mut(carried.relationships.size() - 1).target_mode = r->target_mode;
  }
  const opc::RelationshipSet* destination_set = package.relationship_set(destination_part);
  const opc::RelationshipSet base = destination_set != nullptr ? *destination_set : opc::RelationshipSet::fresh();
  auto merged = opc::merge_relationship_sets(base, carried);
  if (!merged) return std::unexpected(KavloError(merged.error()));
  auto rewritten = xml::remap_payload_relationship_ids(fragment, merged->ids, false);
  if (!rewritten) return std::unexpected(notes_xml_error(source_name, rewritten.error()));
  package.set_relationship_set(destination_part, std::move(merged->set));
  return std::move(*rewritten);
}

namespace {

// The presentation's default text style, moved to the notes slide with
// the pictures its bullets name.
std::expected<std::optional<dml::text::ListStyle>, KavloError> notes_default_text_style(
    const Presentation& source, opc::Package& source_package, const std::string& n) {
  const auto& style = source.presentation->default_text_style;
  if (!style) return std::optional<dml::text::ListStyle>();
  auto text = dml::text::write_list_style_xml(*style);
  if (!text) return std::unexpected(notes_error(n, dml::format_drawing_error(text.error())));
  // Written standalone, the style declares its own prefixes but not r,
  // which the relationship ids of its picture bullets use.
  auto declared = redeclare_inherited_namespaces(*text, {{"r", std::string(xml::kRelationshipsNamespace)}});
  if (!declared) return std::unexpected(notes_xml_error(n, declared.error()));
  auto moved = remap_copied_part_relationships(source_package, source.main_part_name, n, *declared);
  KAVLO_TRY(moved);
  if (*moved == *declared) return std::optional<dml::text::ListStyle>(*style);
  auto read = dml::text::read_list_style_element(*moved, dml::text::Bindings{});
  if (!read) return std::unexpected(notes_error(n, dml::format_drawing_error(read.error())));
  return std::optional<dml::text::ListStyle>(std::move(*read));
}

// Header and footer flags: the destination master's must say what the
// source master's said (absent ones read as shown).
std::expected<void, KavloError> check_header_footer_flags_agree(const pml::NotesPart& master_model,
                                                                const Presentation& stage, const std::string& n) {
  auto effective_flags = [](const std::optional<pml::HeaderFooterFlags>& hf) {
    if (!hf) return std::array<bool, 4>{true, true, true, true};
    return std::array<bool, 4>{hf->slide_number.value_or(true), hf->header.value_or(true),
                               hf->footer.value_or(true), hf->date_time.value_or(true)};
  };
  const auto* destination_model = stage.parts.get_or_null<NotesMasterPart>();
  const std::optional<pml::HeaderFooterFlags> none;
  const auto& destination_flags =
      destination_model != nullptr ? destination_model->get().header_footer : none;
  if (effective_flags(master_model.header_footer) != effective_flags(destination_flags))
    return std::unexpected(
        notes_error(n, "unrepresentable source notes header/footer authority under destination global master"));
  return {};
}

// The text styles the notes inherited: the master's notes style (its
// picture bullets already name the notes slide's relationships) over the
// presentation's default text style.
std::expected<std::optional<dml::text::ListStyle>, KavloError> inherited_notes_text_style(
    const std::optional<dml::text::ListStyle>& notes_style, const std::optional<dml::text::ListStyle>& defaults,
    const std::string& n) {
  if (notes_style && defaults) {
    auto merged = dml::text::merge_list_styles(*notes_style, *defaults);
    if (!merged) return std::unexpected(notes_error(n, dml::format_drawing_error(merged.error())));
    return std::optional<dml::text::ListStyle>(std::move(*merged));
  }
  if (notes_style) return notes_style;
  return defaults;
}

// The background: the notes slide's own, else the master's, else none;
// a theme style reference becomes the style's fill under the source
// theme, its placeholder colour replaced by the reference's colour.
std::expected<void, KavloError> settle_notes_background(pml::NotesPart& notes, const pml::NotesPart& master_model,
                                                        std::string_view theme_xml, const std::string& n) {
  if (!notes.common_data.background) {
    if (master_model.common_data.background) {
      notes.common_data.background = *master_model.common_data.background;
    } else {
      auto none = pml::write_background(dml::FillChoice(dml::NoFill{}));
      if (!none) return std::unexpected(notes_xml_error(n, none.error()));
      notes.common_data.background = std::move(*none);
    }
  }
  const auto* ref = std::get_if<pml::BackgroundReference>(&notes.common_data.background->choice);
  if (ref == nullptr) return {};
  std::optional<dml::FillChoice> fill;
  if (ref->idx == 0 || ref->idx == 1000) {
    fill = dml::FillChoice(dml::NoFill{});
  } else {
    const bool background = ref->idx > 1000;
    auto entry = overlay_notes_style_references(theme_xml, background ? "bgFillStyleLst" : "fillStyleLst",
                                                background ? ref->idx - 1000 : ref->idx,
                                                ref->colour ? &*ref->colour : nullptr, n);
    KAVLO_TRY(entry);
    if (entry->content().fill) fill = *entry->content().fill;
  }
  if (!fill) return std::unexpected(notes_error(n, "source background style has no representable fill"));
  if (!notes.common_data.background->reference_is_typed)
    return std::unexpected(notes_error(n, "source background style has no representable fill"));
  if (auto set = pml::set_background_fill(*notes.common_data.background, std::move(*fill)); !set)
    return std::unexpected(notes_xml_error(n, set.error()));
  return {};
}

// The destination master's own shapes are not drawn on the notes slide.
void hide_master_shapes(pml::NotesPart& notes) {
  auto& attributes = notes.root_attributes;
  attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                  [](const pml::RetainedAttribute& a) { return a.name == "showMasterSp"; }),
                   attributes.end());
  attributes.push_back(pml::RetainedAttribute{"showMasterSp", "0"});
}

// The colour map the notes slide draws with: its own override, else the
// source master's, else the default.
dml::ColorMapSlots notes_colour_map(const pml::NotesPart& master_model, const pml::NotesPart& notes) {
  dml::ColorMapSlots map = dml::ColorMap::default_map().slots;
  if (master_model.color_map) map = master_model.color_map->color_slots;
  if (notes.color_map_override)
    if (const auto* own = std::get_if<pml::OverrideColorMapping>(&notes.color_map_override->mapping))
      map = own->color_slots;
  return map;
}

}  // namespace

std::expected<void, KavloError> import_notes_slide(const Presentation& source, opc::Package& source_package,
                                                   const std::string& notes_part, const Presentation& stage) {
  const std::string& n = notes_part;
  auto defaults = notes_default_text_style(source, source_package, n);
  KAVLO_TRY(defaults);
  // The source notes master and the destination's.
  const std::optional<std::string> master = only_internal_target(source_package, n, pml::rel::kNotesMaster);
  if (!master) return std::unexpected(notes_error(n, "source notes require one internal notes-master relationship"));
  auto master_bytes = payload_of_part(source_package, *master);
  KAVLO_TRY(master_bytes);
  const std::string* destination_master = stage.parts.part_name<NotesMasterPart>();
  if (destination_master == nullptr) return std::unexpected(notes_error(n, "destination notes master is absent"));
  auto destination_master_bytes = payload_of_part(stage.package, *destination_master);
  KAVLO_TRY(destination_master_bytes);
  KAVLO_TRY(normalise_source_notes_master(master_bytes->view(), destination_master_bytes->view(), *master));

  // The master's relationships that its XML uses are carried to the notes
  // slide, so that what moves from the master (its shapes, the pictures of
  // its bullets) names them there.
  auto master_text = remap_copied_part_relationships(source_package, *master, n, master_bytes->view());
  KAVLO_TRY(master_text);
  auto master_model = pml::read_notes_master_part(*master_text);
  if (!master_model) return std::unexpected(notes_xml_error(*master, master_model.error()));
  auto notes_bytes = payload_of_part(source_package, n);
  KAVLO_TRY(notes_bytes);
  auto notes = pml::read_notes_slide_part(notes_bytes->view());
  if (!notes) return std::unexpected(notes_xml_error(n, notes.error()));
  KAVLO_TRY(check_header_footer_flags_agree(*master_model, stage, n));
  if (!notes->common_data.slide_name) notes->common_data.slide_name = master_model->common_data.slide_name;

  const std::optional<std::string> theme = only_internal_target(source_package, *master, pml::rel::kTheme);
  if (!theme) return std::unexpected(notes_error(*master, "source notes master must own one internal theme"));
  auto theme_payload = payload_of_part(source_package, *theme);
  KAVLO_TRY(theme_payload);
  // The theme moves with the notes: the pictures its fill styles use become
  // relationships of the notes slide, so a fill taken from it names them.
  auto theme_text = remap_copied_part_relationships(source_package, *theme, n, theme_payload->view());
  KAVLO_TRY(theme_text);
  const std::string_view theme_xml = *theme_text;

  auto effective = inherited_notes_text_style(master_model->notes_style, *defaults, n);
  KAVLO_TRY(effective);
  pml::GroupShape& master_tree = master_model->common_data.shape_tree;
  if (*effective) {
    KAVLO_TRY(apply_inherited_notes_text_styles(master_tree.children, **effective, n));
    KAVLO_TRY(apply_inherited_notes_text_styles(notes->common_data.shape_tree.children, **effective, n));
  }
  auto styles_theme = dml::theme::read_theme_part(theme_xml);
  if (!styles_theme) return std::unexpected(notes_error(*theme, dml::theme::format_theme_error(styles_theme.error())));
  KAVLO_TRY(overlay_notes_theme_styles(master_tree.children, theme_xml, *styles_theme, n));
  KAVLO_TRY(overlay_notes_theme_styles(notes->common_data.shape_tree.children, theme_xml, *styles_theme, n));
  // The master's shapes become the notes slide's own: its placeholders lend
  // their properties to the notes placeholders, its other shapes are copied.
  if (auto merged = pml::import_notes_master_tree(notes->common_data.shape_tree, master_tree); !merged)
    return std::unexpected(notes_xml_error(n, merged.error()));
  KAVLO_TRY(settle_notes_background(*notes, *master_model, theme_xml, n));
  hide_master_shapes(*notes);
  auto written = pml::write_notes_slide_part(*notes);
  if (!written) return std::unexpected(notes_xml_error(n, written.error()));

  // Theme references made explicit under the source theme.
  const std::optional<std::string> destination_theme =
      only_internal_target(stage.package, *destination_master, pml::rel::kTheme);
  if (!destination_theme) return std::unexpected(notes_error(*destination_master, "destination notes theme is absent"));
  auto destination_theme_bytes = payload_of_part(stage.package, *destination_theme);
  KAVLO_TRY(destination_theme_bytes);
  const dml::ColorMapSlots map = notes_colour_map(*master_model, *notes);
  auto tidy = drop_repeated_drawing_declarations(*written, n);
  KAVLO_TRY(tidy);
  auto overlaid = overlay_notes_theme(*tidy, theme_xml, destination_theme_bytes->view(), map, n);
  KAVLO_TRY(overlaid);
  if (auto check = pml::read_notes_slide_part(*overlaid); !check) return std::unexpected(notes_xml_error(n, check.error()));
  source_package.set_part_bytes(n, std::move(*overlaid));
  return {};
}

}  // namespace kavlo::engine
