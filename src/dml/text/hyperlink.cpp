/*
 * Reads a hyperlink element into typed fields, retained attributes and retained children, and
 * writes it back. Reading also stores the source text, the namespace declarations and a snapshot
 * of the typed values; the writer compares the current values with that snapshot to decide whether
 * the source can go out verbatim or has to be patched. A link without source, or whose
 * declarations do not bind DrawingML, is built from its fields. The relationship id gets special
 * handling throughout, because it is found by the namespace of its prefix and not by a fixed name.
 */
#include "dml/text/hyperlink.h"

#include <algorithm>

#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

// The order matters: the reader takes the first four as strings and the last three, from index 4,
// as booleans, pairing each with a field by position.
constexpr std::string_view kTypedNames[] = {"invalidUrl", "action", "tgtFrame", "tooltip",
                                            "history", "highlightClick", "endSnd"};

TextResult<void> read_text_hyperlink(const xml::Event& tag, const ElementScope& element_scope, TextHyperlink& link,
                                     ElementScope& own) {
  if (auto ok = check_text_element_namespace(tag); !ok) return ok;
  auto scope = read_element_attributes(tag, element_scope);
  KAVLO_TRY(scope);
  own = std::move(*scope);
  link.namespace_declarations = own.source_bindings;
  auto self = classify_drawingml_child(tag, own);
  KAVLO_TRY(self);
  if (self->empty()) return std::unexpected(invalid_text_attribute("hyperlink", "namespace", "foreign owner"));
  xml::AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) break;
    std::string_view name = (*a)->name;
    std::size_t colon = name.find(':');
    // An unprefixed id is in no namespace, so it is not the relationship id and stays among the
    // retained attributes.
    if (colon == std::string_view::npos || name.substr(colon + 1) != "id") continue;
    auto uri = lookup_binding(own.writer_bindings, name.substr(0, colon));
    if (!uri || *uri != kRelationshipsNs) continue;
    // Two prefixes can be bound to the relationships namespace, as in r:id beside rel:id; the
    // names differ as written, yet both mean this field.
    if (link.relationship_id) return std::unexpected(duplicate_text_element_error("hyperlink relationship id"));
    if (auto bad = base::validate_utf8(name)) return std::unexpected(xml_error(xml::PartXmlError::from_utf8(*bad)));
    auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Normalize10, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(xml_error(xml::PartXmlError::from_xml(std::move(value.error()))));
    link.relationship_id = std::move(*value);
    // The name as written is kept so that a patched tag can reuse the prefix the source used.
    link.relationship_id_name = std::string(name);
  }
  auto kept = collect_untyped_attributes(
      tag, {"invalidUrl", "action", "tgtFrame", "tooltip", "history", "highlightClick", "endSnd"});
  KAVLO_TRY(kept);
  link.retained_attributes = std::move(*kept);
  // The relationship id is not on the list of typed names, since its prefix varies, and so was
  // collected as well; left in, it would be written twice.
  if (link.relationship_id_name)
    base::erase_if(link.retained_attributes, [&](const AttributePair& p) { return p.first == *link.relationship_id_name; });
  std::optional<std::string>* texts[] = {&link.invalid_url, &link.action, &link.target_frame, &link.tooltip};
  for (int i = 0; i < 4; ++i) {
    auto v = find_attribute_value(tag, kTypedNames[i]);
    KAVLO_TRY(v);
    *texts[i] = std::move(*v);
  }
  std::optional<bool>* flags[] = {&link.history, &link.highlight_click, &link.end_sound};
  for (int i = 0; i < 3; ++i) {
    auto v = read_boolean_attribute(tag, kTypedNames[4 + i]);
    KAVLO_TRY(v);
    *flags[i] = *v;
  }
  return {};
}

// An unset flag stays distinct from a false one: nothing, 0 and 1 are three states, and only the
// last two are written.
std::optional<std::string> flag_text(const std::optional<bool>& b) {
  if (!b) return std::nullopt;
  return std::string(*b ? "1" : "0");
}

// Candidates r, rLink1, rLink2 ... for a relationship prefix.
std::string candidate_prefix(unsigned n) { return n == 0 ? std::string("r") : "rLink" + std::to_string(n); }

void write_afresh(std::string& out, const TextHyperlink& link, std::string_view element_name) {
  out.push_back('<');
  out.append(element_name);
  if (link.relationship_id) {
    std::string p;
    for (unsigned n = 0;; ++n) {
      p = candidate_prefix(n);
      // A prefix is unusable if a retained attribute is named with it or declares it for another
      // namespace. With a retained r:embed, r is skipped and rLink1 is tried; the search ends
      // because the retained list is finite.
      bool ruled_out = std::any_of(link.retained_attributes.begin(), link.retained_attributes.end(),
                                   [&](const AttributePair& a) {
                                     return a.first.starts_with(p + ":") ||
                                            (a.first == "xmlns:" + p && a.second != kRelationshipsNs);
                                   });
      if (!ruled_out) break;
    }
    // The chosen prefix is always declared unless a retained declaration
    // already binds it, so the element never carries an unbound prefix.
    bool declared = std::any_of(link.retained_attributes.begin(), link.retained_attributes.end(),
                                [&](const AttributePair& a) { return a.first == "xmlns:" + p && a.second == kRelationshipsNs; });
    if (!declared) add_attribute(out, "xmlns:" + p, kRelationshipsNs);
    add_attribute(out, p + ":id", *link.relationship_id);
  }
  for (const auto& [name, value] : hyperlink_attribute_pairs(link))
    if (name != "id" && value) add_attribute(out, name, *value);
  for (const AttributePair& a : link.retained_attributes) add_attribute(out, a.first, a.second);
  if (link.retained_children.empty()) {
    out.append("/>");
    return;
  }
  out.push_back('>');
  // Going slot by slot, and in stored order within a slot, gives back the order read, because the
  // reader assigns slots that never decrease and never exceed 2.
  for (std::size_t slot = 0; slot <= 2; ++slot)
    for (const RetainedFragment& f : link.retained_children)
      if (f.slot == slot) out.append(f.bytes);
  xml::append_end_tag(out, element_name);
}

bool has_drawingml_binding(const Bindings& bindings) { return bindings.binds_uri(kDrawingMlNamespace); }

// The prefix a relationship id newly given to a hyperlink written from its
// source goes under: one the declarations in force bind to the relationships
// namespace, else the first candidate they leave free or bind so.
std::string relationship_prefix(const Bindings& declarations) {
  for (const NamespaceBinding& b : declarations.list())
    if (!b.prefix.empty() && b.uri == kRelationshipsNs) return b.prefix;
  for (unsigned n = 0;; ++n) {
    std::string p = candidate_prefix(n);
    auto bound = lookup_binding(declarations, p);
    if (!bound || *bound == kRelationshipsNs) return p;
  }
}

// The attributes of the hyperlink whose values differ from those it was
// read with.
std::vector<std::pair<std::string, std::optional<std::string>>> changed_attributes(const TextHyperlink& link) {
  std::vector<std::pair<std::string, std::optional<std::string>>> changed;
  for (auto& pair : hyperlink_attribute_pairs(link)) {
    auto was = std::find_if(link.attribute_snapshot.begin(), link.attribute_snapshot.end(),
                            [&](const auto& p) { return p.first == pair.first; });
    if (was == link.attribute_snapshot.end() || was->second != pair.second) changed.push_back(pair);
  }
  return changed;
}

// Patches the start tag token by token and copies the content between the tags as it stands, so
// attributes that did not change keep their spelling and their place.
TextResult<void> write_from_source(std::string& out, const TextHyperlink& link, std::string_view element_name) {
  const std::string& source = *link.source;
  const auto changed = changed_attributes(link);
  if (changed.empty()) {
    out.append(source);
    return {};
  }
  xml::Reader reader(source);
  xml::ElementCursor walk = text_cursor(reader);
  auto e = next_event(walk);
  KAVLO_TRY(e);
  if (!e->is_element()) return std::unexpected(invalid_text_attribute("hyperlink", "source", "missing owner"));
  auto tokens = tokenize_start_tag_attributes(*e);
  KAVLO_TRY(tokens);
  auto name = element_name_of(*e);
  KAVLO_TRY(name);
  std::string out_name = select_namespace_prefix(element_name, *name, link.namespace_declarations);
  auto used = collect_used_prefixes(source);
  KAVLO_TRY(used);
  // The prefix of the output name may differ from the one in the source, so it is added for
  // pick_bindings to take into account.
  used->prefixes.emplace_back(xml::prefix_of(out_name));
  std::string rid_name = link.relationship_id_name.value_or("");
  std::optional<NamespaceBinding> new_declaration;
  // An id set on a link read without one has no written name to reuse, so a prefix is chosen, and
  // it is declared here only if the declarations in force do not bind it already.
  if (!link.relationship_id_name && link.relationship_id) {
    std::string p = relationship_prefix(link.namespace_declarations);
    auto bound = lookup_binding(link.namespace_declarations, p);
    if (!bound || *bound != kRelationshipsNs) new_declaration = NamespaceBinding{p, std::string(kRelationshipsNs)};
    used->prefixes.push_back(p);
    rid_name = p + ":id";
  }
  std::string tag = "<" + out_name;
  std::vector<std::string> handled;
  for (const AttributeToken& t : *tokens) {
    std::string key(t.name);
    // Changes are keyed by the bare name id, whatever prefix the source used, so the token is
    // translated first. The else branch keeps an unprefixed id, a different attribute, from being
    // mistaken for it.
    if (link.relationship_id_name && t.name == *link.relationship_id_name) key = "id";
    else if (t.name == "id") {
      tag.append(t.text);
      continue;
    }
    auto hit = std::find_if(changed.begin(), changed.end(), [&](const auto& p) { return p.first == key; });
    if (hit == changed.end()) {
      tag.append(t.text);
      continue;
    }
    // Marking comes before the value is tested: a cleared attribute is dropped by writing nothing,
    // and it still counts as dealt with.
    handled.push_back(key);
    if (hit->second) add_attribute(tag, key == "id" ? rid_name : t.name, *hit->second);
  }
  for (const auto& [key, value] : changed) {
    if (!value || std::find(handled.begin(), handled.end(), key) != handled.end()) continue;
    add_attribute(tag, key == "id" ? rid_name : key, *value);
  }
  Bindings needed = pick_bindings(link.namespace_declarations, used->prefixes);
  auto declare = [&](const NamespaceBinding& b) {
    std::string decl = b.prefix.empty() ? std::string("xmlns") : "xmlns:" + b.prefix;
    // A declaration the source tag already carries was copied with the tokens; repeating it would
    // make the tag ill-formed.
    if (std::any_of(tokens->begin(), tokens->end(), [&](const AttributeToken& t) { return t.name == decl; })) return;
    add_attribute(tag, decl, b.uri);
  };
  for (const NamespaceBinding& b : needed.list()) declare(b);
  if (new_declaration) declare(*new_declaration);
  if (e->kind == xml::EventKind::EmptyTag) {
    out.append(tag);
    out.append("/>");
    return {};
  }
  // The last opening angle bracket begins the end tag, so the content lies between the start tag's
  // end and this position. If it falls inside the start tag, there is no end tag.
  std::size_t last_lt = source.rfind('<');
  if (last_lt == std::string::npos || last_lt < e->end) return std::unexpected(missing_element("closing DrawingML hyperlink"));
  out.append(tag);
  out.push_back('>');
  out.append(source, e->end, last_lt - e->end);
  xml::append_end_tag(out, out_name);
  return {};
}

}  // namespace

std::vector<std::pair<std::string, std::optional<std::string>>> hyperlink_attribute_pairs(const TextHyperlink& link) {
  return {{"id", link.relationship_id},       {"invalidUrl", link.invalid_url},
          {"action", link.action},            {"tgtFrame", link.target_frame},
          {"tooltip", link.tooltip},          {"history", flag_text(link.history)},
          {"highlightClick", flag_text(link.highlight_click)}, {"endSnd", flag_text(link.end_sound)}};
}

TextResult<TextHyperlink> read_hyperlink_element(std::string_view text, std::string_view local,
                                                 const ElementScope& element_scope) {
  xml::Reader reader(text);
  auto root = first_element(reader, local);
  KAVLO_TRY(root);
  if (xml::local_name_of(root->name) != local) return std::unexpected(unexpected_element(root->name));
  TextHyperlink link;
  ElementScope own;
  KAVLO_TRY(read_text_hyperlink(*root, element_scope, link, own));
  if (root->kind == xml::EventKind::StartTag) {
    std::size_t slot = 0;
    bool seen[2] = {false, false};
    auto on_element = [&](const xml::Event& e) -> TextResult<void> {
      auto child = classify_drawingml_child(e, own);
      KAVLO_TRY(child);
      auto bytes = capture_child(reader, e);
      KAVLO_TRY(bytes);
      int group = *child == "snd" ? 0 : *child == "extLst" ? 1 : -1;
      if (group < 0) {
        link.retained_children.push_back({std::string(*bytes), slot});
        return {};
      }
      if (seen[group]) return std::unexpected(duplicate_text_element_error(*child));
      seen[group] = true;
      std::size_t g = static_cast<std::size_t>(group);
      // A known child never gets a slot below those already passed. Foreign, snd, extLst, foreign
      // yield slots 0, 0, 1, 2; with extLst before snd the two get 1 and 2, so writing by slot
      // keeps them in the order read.
      link.retained_children.push_back({std::string(*bytes), std::max(slot, g)});
      slot = std::max(slot, g + 1);
      return {};
    };
    KAVLO_TRY(read_text_children(reader, local, on_element, [](const xml::Event&) {}));
  }
  KAVLO_TRY(ensure_no_trailing_xml(reader));
  link.source = std::string(text);
  // Taken once the fields are filled and before the caller can edit them; later writes measure
  // change against these values.
  link.attribute_snapshot = hyperlink_attribute_pairs(link);
  return link;
}

TextResult<void> write_text_hyperlink(std::string& out, const TextHyperlink& link, std::string_view element_name) {
  if (link.source && has_drawingml_binding(link.namespace_declarations)) {
    // The commit comes only after the patched element is complete, so an error return leaves the
    // guard uncommitted.
    OutputGuard guard(out);
    if (auto ok = write_from_source(out, link, element_name); !ok) return ok;
    guard.commit();
    return {};
  }
  write_afresh(out, link, element_name);
  return {};
}

}  // namespace kavlo::dml::text
