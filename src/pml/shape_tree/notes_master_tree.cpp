#include "pml/shape_tree/notes_master_tree.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/propagate.h"
#include "dml/names.h"
#include "dml/shape_properties_merge.h"
#include "pml/names.h"
#include "pml/shape_tree/ids/shape_id_refs.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "xml/names.h"
#include "xml/namespace.h"

namespace kavlo::pml {

namespace {

xml::PartXmlError tree_refusal(std::string text) { return xml::PartXmlError::invalid_value(std::move(text)); }

bool is_tree_type(const PlaceholderTypeValue& v, PlaceholderType t) {
  const auto* known = std::get_if<PlaceholderType>(&v);
  return known != nullptr && *known == t;
}
bool tree_body_class(const PlaceholderTypeValue& v) {
  return is_tree_type(v, PlaceholderType::Body) || is_tree_type(v, PlaceholderType::Subtitle) ||
         is_tree_type(v, PlaceholderType::Object);
}
bool tree_title_class(const PlaceholderTypeValue& v) {
  return is_tree_type(v, PlaceholderType::Title) || is_tree_type(v, PlaceholderType::CenteredTitle);
}

// Only a shape or a picture carrying a p:ph has a key here.
std::optional<PlaceholderKey> tree_key(const ShapeTreeChild& child) {
  if (child.get<ShapeElement>() == nullptr && child.get<Picture>() == nullptr) return std::nullopt;
  const Placeholder* ph = placeholder_of(child);
  if (ph == nullptr) return std::nullopt;
  return placeholder_key_of(*ph);
}

// Both with an idx: the idx decides; otherwise the body and title classes,
// otherwise equal types (unrecognised ones by their text).
bool tree_keys_match(const PlaceholderKey& a, const PlaceholderKey& b) {
  if (a.idx && b.idx) return *a.idx == *b.idx;
  if (tree_body_class(a.type) && tree_body_class(b.type)) return true;
  if (tree_title_class(a.type) && tree_title_class(b.type)) return true;
  return a.type == b.type;
}

std::vector<std::size_t> matching_placeholder_indices(const GroupShape& tree, const PlaceholderKey& key) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < tree.children.size(); ++i)
    if (auto k = tree_key(tree.children[i]); k && tree_keys_match(key, *k)) out.push_back(i);
  return out;
}

bool zero_tree_pair(const std::optional<dml::TransformPair>& p) {
  return p && p->first == 0 && p->second == 0 && p->attributes.empty();
}

// Zero pairs and a transform left empty are absent.
GroupProperties normalize_group_properties(const GroupProperties& properties) {
  GroupProperties out = properties;
  if (!out.transform) return out;
  dml::Transform2D t = out.transform->get();
  for (auto* pair : {&t.off, &t.ext, &t.ch_off, &t.ch_ext})
    if (zero_tree_pair(*pair)) pair->reset();
  if (!t.off && !t.ext && !t.ch_off && !t.ch_ext && t.rot == 0 && !t.flip_h && !t.flip_v && t.opaque.empty() &&
      t.attributes.empty())
    out.transform.reset();
  else
    out.transform = dml::Preserved<dml::Transform2D>(std::move(t));
  return out;
}

// The namespace bindings a p:spTree start tag with `attributes` opens.
std::vector<std::pair<std::string, std::string>> tree_root_bindings(const AttributeList& attributes) {
  std::vector<std::pair<std::string, std::string>> out = {{"p", std::string(kPresentationMlNamespace)},
                                                           {"a", std::string(dml::kDrawingMlNamespace)},
                                                           {"r", std::string(xml::kRelationshipsNamespace)},
                                                           {"mc", std::string(xml::kMarkupCompatibilityNamespace)},
                                                           {"xml", std::string(xml::kXmlNamespace)}};
  for (const RetainedAttribute& a : attributes) {
    if (!xml::is_namespace_declaration(a.name)) continue;
    const std::string prefix = a.name == "xmlns" ? std::string() : a.name.substr(6);
    auto at = std::find_if(out.begin(), out.end(), [&](const auto& b) { return b.first == prefix; });
    if (at != out.end())
      at->second = a.value;
    else
      out.emplace_back(prefix, a.value);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// (namespace, local) of an attribute name in `bindings`; none for an
// unbound prefix.
std::optional<std::pair<std::string, std::string>> expand_tree_name(
    std::string_view name, const std::vector<std::pair<std::string, std::string>>& bindings) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::pair<std::string, std::string>{"", std::string(name)};
  const std::string_view prefix = name.substr(0, colon);
  for (const auto& [p, uri] : bindings)
    if (p == prefix) return std::pair<std::string, std::string>{uri, std::string(name.substr(colon + 1))};
  return std::nullopt;
}

std::string_view tree_fragment_root_name(std::string_view text) {
  const std::size_t lt = text.find('<');
  if (lt == std::string_view::npos) return {};
  std::size_t end = lt + 1;
  while (end < text.size() && text[end] != ' ' && text[end] != '>' && text[end] != '/' && text[end] != '\t' &&
         text[end] != '\r' && text[end] != '\n')
    ++end;
  return text.substr(lt + 1, end - lt - 1);
}

bool is_tree_extension_list(std::string_view text, const std::vector<std::pair<std::string, std::string>>& bindings) {
  const std::string_view name = tree_fragment_root_name(text);
  if (name.empty() || name[0] == '!' || name[0] == '?') return false;
  auto expanded = expand_tree_name(name, bindings);
  return expanded && expanded->first == kPresentationMlNamespace && expanded->second == "extLst";
}

// The merge of `local` over `inherited` as a value of its own, written from
// its model: the merge's read-back keeps the text it was read from, whose
// element name is not the one a shape writes.
xml::XmlResult<dml::ShapeProperties> merged_properties(const dml::ShapeProperties& local,
                                                       const dml::ShapeProperties& inherited) {
  auto merged = dml::merge_inherited_shape_properties(local, inherited);
  if (!merged) return std::unexpected(tree_refusal(dml::format_shape_properties_error(merged.error())));
  dml::ShapeProperties out;
  out.edit() = merged->content();
  return out;
}

using ShapeIdMap = std::unordered_map<std::uint32_t, std::uint32_t>;
using TreeBindings = std::vector<std::pair<std::string, std::string>>;

// 2-3. Fresh ids for every master definition but the root's, from 2 up,
// past the ids the notes use; the master's definitions must be unique.
xml::XmlResult<ShapeIdMap> fresh_master_ids(const std::vector<ShapeIdReference>& notes_refs,
                                            const std::vector<ShapeIdReference>& master_refs) {
  std::unordered_set<std::uint32_t> used;
  for (const ShapeIdReference& r : notes_refs)
    if (r.defines) used.insert(r.id);
  std::unordered_set<std::uint32_t> defined;
  std::vector<std::uint32_t> definitions;
  for (const ShapeIdReference& r : master_refs) {
    if (!r.defines) continue;
    if (!defined.insert(r.id).second) return std::unexpected(tree_refusal("duplicate source notes-master shape identity"));
    definitions.push_back(r.id);
  }
  ShapeIdMap ids;
  std::uint64_t counter = 2;
  for (std::size_t i = 1; i < definitions.size(); ++i) {
    while (counter < 4294967295U && used.contains(static_cast<std::uint32_t>(counter))) ++counter;
    if (counter >= 4294967295U) return std::unexpected(tree_refusal("PowerPoint shape ids are exhausted"));
    ids[definitions[i]] = static_cast<std::uint32_t>(counter);
    used.insert(static_cast<std::uint32_t>(counter));
    ++counter;
  }
  return ids;
}

// 4. A master placeholder takes the id of the notes placeholder it meets
// (the last one when several do; the merge refuses that case).
void take_notes_placeholder_ids(const GroupShape& master, const GroupShape& notes, ShapeIdMap& ids) {
  for (const ShapeTreeChild& source : master.children) {
    const auto key = tree_key(source);
    const auto id = shape_id(source);
    if (!key || !id) continue;
    for (const ShapeTreeChild& local : notes.children) {
      const auto local_key = tree_key(local);
      const auto local_id = shape_id(local);
      if (local_key && local_id && tree_keys_match(*key, *local_key)) ids[*id] = *local_id;
    }
  }
}

// 5. The tree's text with its ids rewritten.
xml::XmlResult<std::string> rewrite_shape_ids(const std::string& text, const std::vector<ShapeIdReference>& refs,
                                              const ShapeIdMap& ids) {
  std::string rewritten;
  rewritten.reserve(text.size() + 16);
  std::size_t at = 0;
  for (const ShapeIdReference& r : refs) {
    auto renamed = ids.find(r.id);
    if (renamed == ids.end()) continue;
    if (r.start < at || r.end > text.size()) return std::unexpected(tree_refusal("shape-id replacement ranges overlap"));
    rewritten.append(text, at, r.start - at);
    rewritten += std::to_string(renamed->second);
    at = r.end;
  }
  rewritten.append(text, at);
  return rewritten;
}

// The namespace contexts of the two roots, and whether the notes tree is
// the empty skeleton.
struct TreeContexts {
  TreeBindings local_scope;
  TreeBindings source_scope;
  bool same_context = false;
  bool local_empty = false;
};

// 8-10. The master root's attributes: those other than declarations taken
// where the notes root lacks them and agree where it has them, then its
// declarations.
xml::XmlResult<void> merge_root_attributes(GroupShape& output, const GroupShape& source, const TreeContexts& c) {
  for (const RetainedAttribute& a : source.attributes) {
    if (xml::is_namespace_declaration(a.name)) continue;
    auto name = expand_tree_name(a.name, c.source_scope);
    if (!name) return std::unexpected(tree_refusal("unbound notes tree metadata attribute"));
    const RetainedAttribute* found = nullptr;
    for (const RetainedAttribute& o : output.attributes) {
      if (xml::is_namespace_declaration(o.name)) continue;
      auto other = expand_tree_name(o.name, c.local_scope);
      if (other && *other == *name) found = &o;
    }
    if (found != nullptr) {
      if (found->value != a.value || !c.same_context)
        return std::unexpected(tree_refusal("conflicting expanded source notes-master tree metadata authority"));
      continue;
    }
    if (!c.same_context && !c.local_empty)
      return std::unexpected(tree_refusal("source notes-master root context would reinterpret local tree authority"));
    output.attributes.push_back(a);
  }
  if (!c.same_context && !c.local_empty)
    return std::unexpected(tree_refusal("source notes-master root context would reinterpret local tree authority"));
  for (const RetainedAttribute& a : source.attributes) {
    if (!xml::is_namespace_declaration(a.name)) continue;
    auto same = std::find_if(output.attributes.begin(), output.attributes.end(),
                             [&](const RetainedAttribute& o) { return o.name == a.name; });
    if (same == output.attributes.end())
      output.attributes.push_back(a);
    else if (same->value != a.value)
      return std::unexpected(tree_refusal("conflicting source notes-master tree metadata"));
  }
  return {};
}

// A notes placeholder takes the properties of the master placeholder it
// meets, merged under its own, and a shape its style when it has none.
xml::XmlResult<void> inherit_placeholder(ShapeTreeChild& local, const ShapeTreeChild& child) {
  if (local.kind() != child.kind()) return std::unexpected(tree_refusal("notes placeholder changes source member kind"));
  if (auto* shape = local.get<ShapeElement>()) {
    const ShapeElement& from = *child.get<ShapeElement>();
    auto merged = merged_properties(shape->shape_properties, from.shape_properties);
    KAVLO_TRY(merged);
    shape->shape_properties = std::move(*merged);
    if (!shape->style && from.style) shape->style = from.style;
    return {};
  }
  Picture& picture = *local.get<Picture>();
  auto merged = merged_properties(picture.shape_properties, child.get<Picture>()->shape_properties);
  KAVLO_TRY(merged);
  picture.shape_properties = std::move(*merged);
  return {};
}

// Where each master child stands in the output, and the ids of master
// placeholders no notes placeholder took.
struct PlacedChildren {
  std::vector<std::optional<std::size_t>> placed;
  std::unordered_set<std::uint32_t> uninstantiated;
};

// 11. The master's children: a placeholder lends to the notes one it meets
// (or is dropped when none does), any other child is copied.
xml::XmlResult<PlacedChildren> merge_children(GroupShape& output, const GroupShape& source) {
  const std::size_t n = source.children.size();
  PlacedChildren out;
  out.placed.resize(n);
  std::unordered_set<std::size_t> claimed;
  for (std::size_t i = 0; i < n; ++i) {
    const ShapeTreeChild& child = source.children[i];
    if (const auto key = tree_key(child)) {
      const auto matches = matching_placeholder_indices(output, *key);
      if (matches.size() > 1) return std::unexpected(tree_refusal("ambiguous imported notes placeholder"));
      if (matches.empty()) {
        if (const auto id = shape_id(child)) out.uninstantiated.insert(*id);
        continue;
      }
      const std::size_t k = matches[0];
      if (!claimed.insert(k).second) return std::unexpected(tree_refusal("duplicate source notes-master placeholder"));
      KAVLO_TRY(inherit_placeholder(output.children[k], child));
      out.placed[i] = k;
      continue;
    }
    shift_slots_after_insert(output, copy_shape_tree(child));
    out.placed[i] = output.children.size() - 1;
  }
  return out;
}

// The output slot a master fragment at slot `s` goes to: before the first
// placed child from `s` on, which must come after the last placed before it.
xml::XmlResult<std::size_t> fragment_target(const std::vector<std::optional<std::size_t>>& placed, std::size_t s,
                                            std::size_t end) {
  const std::size_t n = placed.size();
  std::size_t target = end;
  if (s >= n) return target;
  for (std::size_t j = s; j < n; ++j)
    if (placed[j]) {
      target = *placed[j];
      break;
    }
  for (std::size_t j = s; j-- > 0;)
    if (placed[j]) {
      if (*placed[j] >= target) return std::unexpected(tree_refusal("unrepresentable inherited notes raw boundary order"));
      break;
    }
  return target;
}

// 12. The master root's retained fragments, at the places they held
// between its children; in the same context one the notes hold there
// already is not repeated.
xml::XmlResult<void> merge_root_fragments(GroupShape& output, const GroupShape& notes, const GroupShape& source,
                                          const std::vector<std::optional<std::size_t>>& placed,
                                          const TreeContexts& c) {
  const std::size_t local_fragment_count = notes.fragments.size();
  std::unordered_map<std::size_t, std::size_t> next_local;
  std::unordered_set<std::size_t> received;
  std::vector<ShapeFragment> sorted(source.fragments.begin(), source.fragments.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ShapeFragment& a, const ShapeFragment& b) { return a.slot < b.slot; });
  for (const ShapeFragment& fragment : sorted) {
    auto found = fragment_target(placed, fragment.slot, output.children.size());
    KAVLO_TRY(found);
    const std::size_t target = *found;
    if (c.same_context && !received.contains(target)) {
      std::size_t& from = next_local[target];
      bool duplicate = false;
      for (std::size_t j = from; j < local_fragment_count; ++j) {
        const ShapeFragment& local = output.fragments[j];
        if (local.slot == target && local.bytes.view() == fragment.bytes.view()) {
          from = j + 1;
          duplicate = true;
          break;
        }
      }
      if (duplicate) continue;
    }
    if (is_tree_extension_list(fragment.bytes.view(), c.source_scope))
      for (const ShapeFragment& existing : output.fragments)
        if (is_tree_extension_list(existing.bytes.view(), c.local_scope))
          return std::unexpected(tree_refusal("conflicting schema-final notes tree extension owners"));
    output.fragments.push_back(ShapeFragment{fragment.bytes, static_cast<std::uint32_t>(target)});
    received.insert(target);
  }
  return {};
}

// 13. The two leading lists: what the notes tree already holds in order
// is passed over; from the first item it lacks on, the rest is appended.
void merge_header_texts(GroupShape& output, const GroupShape& notes, const GroupShape& source) {
  for (std::uint32_t slot : {0U, 1U}) {
    std::vector<const ShapeFragment*> before;
    for (const ShapeFragment& f : notes.header_texts)
      if (f.slot == slot) before.push_back(&f);
    std::size_t search = 0;
    bool appending = false;
    for (const ShapeFragment& f : source.header_texts) {
      if (f.slot != slot) continue;
      if (!appending) {
        auto hit = std::find_if(before.begin() + static_cast<std::ptrdiff_t>(std::min(search, before.size())),
                                before.end(), [&](const ShapeFragment* b) { return b->bytes.view() == f.bytes.view(); });
        if (hit != before.end()) {
          search = static_cast<std::size_t>(hit - before.begin()) + 1;
          continue;
        }
        appending = true;
      }
      output.header_texts.push_back(f);
    }
  }
}

// 14. Nothing may still refer to a master placeholder that was dropped.
xml::XmlResult<void> check_no_dropped_placeholder_refs(const GroupShape& output,
                                                       const std::unordered_set<std::uint32_t>& uninstantiated) {
  if (uninstantiated.empty()) return {};
  auto text = shape_tree_to_xml(output);
  KAVLO_TRY(text);
  auto refs = find_shape_id_references(*text, xml::NamespaceFrame{});
  KAVLO_TRY(refs);
  for (const ShapeIdReference& r : *refs)
    if (!r.defines && uninstantiated.contains(r.id))
      return std::unexpected(tree_refusal("retained member references an uninstantiated source notes-master placeholder"));
  return {};
}

}  // namespace

xml::XmlResult<void> import_notes_master_tree(GroupShape& notes, const GroupShape& master) {
  // 1. Both trees as text, with their shape-id occurrences.
  auto notes_text = shape_tree_to_xml(notes);
  KAVLO_TRY(notes_text);
  auto master_text = shape_tree_to_xml(master);
  KAVLO_TRY(master_text);
  auto notes_refs = find_shape_id_references(*notes_text, xml::NamespaceFrame{});
  KAVLO_TRY(notes_refs);
  auto master_refs = find_shape_id_references(*master_text, xml::NamespaceFrame{});
  KAVLO_TRY(master_refs);

  // 2-4. The ids the master's definitions take.
  auto ids = fresh_master_ids(*notes_refs, *master_refs);
  KAVLO_TRY(ids);
  take_notes_placeholder_ids(master, notes, *ids);
  // 5. The master's text with its ids rewritten, read back.
  auto rewritten = rewrite_shape_ids(*master_text, *master_refs, *ids);
  KAVLO_TRY(rewritten);
  auto source = read_shape_tree_xml(*rewritten);
  KAVLO_TRY(source);

  // 6. The roots must be the same group.
  if (!(normalize_group_properties(source->properties) == normalize_group_properties(notes.properties)) ||
      !(source->non_visual == notes.non_visual))
    return std::unexpected(tree_refusal("unrepresentable source notes-master tree group authority"));

  // 7. The namespace contexts of the two roots.
  TreeContexts contexts;
  contexts.local_scope = tree_root_bindings(notes.attributes);
  contexts.source_scope = tree_root_bindings(source->attributes);
  contexts.same_context = contexts.local_scope == contexts.source_scope;
  auto skeleton = shape_tree_to_xml(new_group_skeleton_xml());
  KAVLO_TRY(skeleton);
  contexts.local_empty = *notes_text == *skeleton;

  GroupShape output = notes;
  KAVLO_TRY(merge_root_attributes(output, *source, contexts));
  auto children = merge_children(output, *source);
  KAVLO_TRY(children);
  KAVLO_TRY(merge_root_fragments(output, notes, *source, children->placed, contexts));
  merge_header_texts(output, notes, *source);
  KAVLO_TRY(check_no_dropped_placeholder_refs(output, children->uninstantiated));
  // 15.
  notes = std::move(output);
  return {};
}

}  // namespace kavlo::pml
