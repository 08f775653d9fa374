// In-place rewriting of relationships parts: giving a set a new list,
// merging two sets, and comparing the unmodelled XML of two relationships.
// Every edit is a splice of the retained text; what the list does not
// describe keeps its bytes.
#include <map>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "opc/relationship_detail.h"
#include "opc/relationships.h"
#include "base/ascii.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::opc {

namespace {

using detail::invalid;

// Control characters a relationship type or target may not hold. Tab, line
// feed and carriage return are allowed: the writer keeps them as references.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    if (c == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

// Whether a relationship can be written into a text that reads back the same.
bool is_writable(const Relationship& r) {
  if (r.type.empty() || has_control_character(r.type) || has_control_character(r.target)) return false;
  if (r.target_mode && !base::ascii_iequals(*r.target_mode, "External") &&
      !base::ascii_iequals(*r.target_mode, "Internal"))
    return false;
  return true;
}

const AttributeSpan* attribute_named(const std::vector<AttributeSpan>& attributes, std::string_view raw_name) {
  for (const auto& a : attributes)
    if (a.raw_name == raw_name) return &a;
  return nullptr;
}

// The edit that gives one modelled attribute of a kept element its wanted
// value (nothing: the attribute goes).
void patch_attribute(const RelationshipElementSpan& e, std::string_view name, std::optional<std::string_view> wanted,
                     std::vector<SpanEdit>& edits) {
  const AttributeSpan* a = attribute_named(e.attributes, name);
  if (a) {
    if (!wanted) {
      edits.push_back(SpanEdit{a->lead_start, a->end, {}});
    } else if (a->value != *wanted) {
      std::string escaped;
      xml::append_attribute_escaped(escaped, *wanted);
      edits.push_back(SpanEdit{a->value_start, a->value_end, std::move(escaped)});
    }
    return;
  }
  if (!wanted) return;
  // Just before the ">" or the "/>" that closes the start tag.
  const std::size_t at = e.start_tag_end - 1 - (e.is_empty ? 1 : 0);
  std::string text = " ";
  text.append(name);
  text.append("=\"");
  xml::append_attribute_escaped(text, *wanted);
  text.push_back('"');
  edits.push_back(SpanEdit{at, at, std::move(text)});
}

// A set rewritten onto its own list, its text, and the spans of that text.
struct Normalised {
  RelationshipSet set;
  base::SharedBytes text;
  RelationshipSpanDocument doc;
};

std::expected<Normalised, OpcError> normalise(const RelationshipSet& set) {
  auto same = reconcile_relationship_set(set, set.relationships.to_vector(), RelationshipIdMap{});
  KAVLO_TRY(same);
  auto text = write_relationships_xml(*same);
  KAVLO_TRY(text);
  auto doc = read_relationship_spans(text->view());
  KAVLO_TRY(doc);
  return Normalised{std::move(*same), std::move(*text), std::move(*doc)};
}

std::string_view raw_attribute_text(std::string_view text, const AttributeSpan& a) {
  return text.substr(a.lead_start, a.end - a.lead_start);
}

using ElementSpans = std::vector<std::pair<std::size_t, std::size_t>>;

// Whether the element's modelled attributes hold the values of `r`: then
// keeping `r` leaves the element's text as it is.
bool holds_values(const RelationshipElementSpan& e, const Relationship& r) {
  auto value_is = [&](std::string_view name, std::optional<std::string_view> wanted) {
    const AttributeSpan* a = attribute_named(e.attributes, name);
    return a != nullptr ? wanted && a->value == *wanted : !wanted;
  };
  return value_is("Id", r.id) && value_is("Type", r.type) && value_is("Target", r.target) &&
         value_is("TargetMode", r.target_mode ? std::optional<std::string_view>(*r.target_mode) : std::nullopt);
}

// The spans of the elements of a snapshot's relationships in its bytes: the
// ones it carries, else those its text gives when it holds just the list's
// elements, in order, with the list's values; null otherwise.
std::shared_ptr<const ElementSpans> element_spans_of(const RelationshipSnapshot& snapshot) {
  if (snapshot.element_spans) return snapshot.element_spans;
  auto doc = read_relationship_spans(snapshot.bytes.view());
  if (!doc || doc->root_is_empty || doc->relationships.size() != snapshot.relationships.size()) return nullptr;
  auto spans = std::make_shared<ElementSpans>();
  spans->reserve(doc->relationships.size());
  auto r = snapshot.relationships.begin();
  for (const RelationshipElementSpan& e : doc->relationships) {
    if (!holds_values(e, *r++)) return nullptr;
    spans->emplace_back(e.start, e.end);
  }
  return spans;
}

// The places of the relationships of `before` that `after` leaves out, when
// `after` is `before` with only those left out (in order, with equal
// values); none otherwise. Ids of `before` are unique, so the places are
// the only ones that fit.
std::optional<std::vector<std::size_t>> left_out(const RelationshipList& before, const std::vector<Relationship>& after) {
  if (after.size() > before.size()) return std::nullopt;
  const std::size_t count = before.size() - after.size();
  std::vector<std::size_t> out;
  out.reserve(count);
  std::size_t j = 0;
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (j < after.size() && *it == after[j]) {
      ++j;
    } else {
      if (out.size() == count) return std::nullopt;
      out.push_back(it.index());
    }
  }
  return out;
}

// Whether every relationship of the snapshot's list but the one at `skip`
// can be written into a text that reads back the same.
bool writable_but(const RelationshipSnapshot& snapshot, std::size_t skip) {
  if (snapshot.all_writable) return true;
  for (auto it = snapshot.relationships.begin(); it != snapshot.relationships.end(); ++it)
    if (it.index() != skip && !is_writable(*it)) return false;
  return true;
}

// The set whose list is `list`, the list of `snapshot` with the
// relationships at `removed` (ascending places) left out: its text is the
// snapshot's without the elements at `spans` of those places, and its
// snapshot carries the spans of the kept elements as they move with the
// text. Reading the text back would give `list`, so nothing is read.
RelationshipSet leave_out(const RelationshipSnapshot& snapshot, const ElementSpans& spans,
                          std::span<const std::size_t> removed, RelationshipList list) {
  const std::string_view text = snapshot.bytes.view();
  // The text before the first element left out and after the last one is
  // kept as it is; the stretch between loses the elements.
  std::string middle;
  auto kept = std::make_shared<ElementSpans>();
  kept->reserve(spans.size() - removed.size());
  const std::size_t front = removed.empty() ? text.size() : spans[removed.front()].first;
  std::size_t cursor = front, shift = 0, next = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto [start, end] = spans[i];
    if (next < removed.size() && removed[next] == i) {
      middle.append(text.substr(cursor, start - cursor));
      cursor = end;
      shift += end - start;
      ++next;
    } else {
      kept->emplace_back(start - shift, end - shift);
    }
  }
  const base::SharedBytes out = base::SharedBytes::spliced(snapshot.bytes, front, middle, text.size() - cursor);

  RelationshipSet result;
  // The counter a fresh read of the list gives.
  result.next_id = detail::next_counter(list.id_number_bound());
  result.relationships = std::move(list);
  RelationshipSnapshot taken{out, result.relationships, true, false, std::move(kept)};
  taken.all_writable = true;
  result.snapshot = std::make_shared<const RelationshipSnapshot>(std::move(taken));
  return result;
}

// `reconcile_relationship_set` for a list that only leaves out some
// relationships of the set's snapshot, which holds the spans of its
// elements: the text loses those elements and nothing else, the very edit
// of the general pass, and reading it back would give the list (see
// leave_out). None when those conditions do not hold (the general pass then
// decides).
std::optional<RelationshipSet> reconcile_by_leaving_out(const RelationshipSet& set, std::vector<Relationship>& new_list,
                                                        const RelationshipIdMap& ids) {
  const RelationshipSnapshot* snapshot = set.snapshot.get();
  if (!ids.empty() || snapshot == nullptr || !snapshot->ids_unique || !relationship_ids_unique(set))
    return std::nullopt;
  const auto removed = left_out(snapshot->relationships, new_list);
  if (!removed) return std::nullopt;
  if (!snapshot->all_writable)
    for (const auto& r : new_list)
      if (!is_writable(r)) return std::nullopt;
  const auto spans = element_spans_of(*snapshot);
  if (!spans) return std::nullopt;
  return leave_out(*snapshot, *spans, *removed, RelationshipList(std::move(new_list)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Reconciling a set with a new list

std::expected<RelationshipSet, OpcError> reconcile_relationship_set(const RelationshipSet& set,
                                                                    std::vector<Relationship> new_list,
                                                                    const RelationshipIdMap& ids) {
  if (auto left = reconcile_by_leaving_out(set, new_list, ids)) return std::move(*left);
  std::unordered_set<std::string_view> current_ids;
  current_ids.reserve(set.relationships.size());
  for (const auto& r : set.relationships)
    if (!current_ids.insert(r.id).second) return invalid();
  std::unordered_map<std::string_view, const Relationship*> wanted_by_id;
  wanted_by_id.reserve(new_list.size());
  for (const auto& r : new_list)
    if (!wanted_by_id.emplace(r.id, &r).second) return invalid();
  for (const auto& r : new_list)
    if (!is_writable(r)) return invalid();

  base::SharedBytes base;
  if (set.snapshot) {
    base = set.snapshot->bytes;
  } else {
    auto written = write_relationships_xml(set);
    KAVLO_TRY(written);
    base = std::move(*written);
  }
  auto doc = read_relationship_spans(base.view());
  KAVLO_TRY(doc);

  std::vector<SpanEdit> edits;
  std::unordered_set<std::string> text_ids, kept;
  for (const auto& e : doc->relationships) {
    const AttributeSpan* id = attribute_named(e.attributes, "Id");
    if (!id) return invalid();
    if (!text_ids.insert(id->value).second) return invalid();
    std::string_view wanted = id->value;
    if (!ids.empty())
      if (auto it = ids.find(id->value); it != ids.end()) wanted = it->second;
    auto hit = wanted_by_id.find(wanted);
    if (hit == wanted_by_id.end()) {
      edits.push_back(SpanEdit{e.start, e.end, {}});
      continue;
    }
    if (!kept.emplace(wanted).second) return invalid();
    const Relationship& r = *hit->second;
    patch_attribute(e, "Id", r.id, edits);
    patch_attribute(e, "Type", r.type, edits);
    patch_attribute(e, "Target", r.target, edits);
    patch_attribute(e, "TargetMode",
                    r.target_mode ? std::optional<std::string_view>(*r.target_mode) : std::nullopt, edits);
  }

  for (const auto& [from, to] : ids)
    if (!current_ids.contains(from) && !text_ids.contains(from)) return invalid();

  // A text holding relationships the set does not list is rewritten only
  // when nothing is added.
  bool unlisted = false;
  for (const auto& t : text_ids)
    if (!current_ids.contains(t) && !ids.contains(t)) unlisted = true;
  bool adding = false;
  for (const auto& r : new_list)
    if (!kept.contains(r.id)) adding = true;
  if (unlisted && adding) return invalid();

  std::string element;
  if (std::size_t colon = doc->root_name.find(':'); colon != std::string::npos)
    element = doc->root_name.substr(0, colon + 1);
  element += "Relationship";
  std::string additions;
  for (const auto& r : new_list) {
    if (kept.contains(r.id)) continue;
    additions.push_back('<');
    additions.append(element);
    xml::append_attribute(additions, "Id", r.id);
    xml::append_attribute(additions, "Type", r.type);
    xml::append_attribute(additions, "Target", r.target);
    if (r.target_mode) xml::append_attribute(additions, "TargetMode", *r.target_mode);
    additions.append("/>");
  }
  if (doc->root_is_empty) {
    // An empty root always comes back as a start tag and an end tag.
    edits.push_back(SpanEdit{doc->content_start - 2, doc->content_start,
                             ">" + additions + "</" + doc->root_name + ">"});
  } else if (!additions.empty()) {
    edits.push_back(SpanEdit{doc->content_end, doc->content_end, std::move(additions)});
  }

  auto text = apply_span_edits(base.view(), std::move(edits));
  KAVLO_TRY(text);
  auto result = read_relationships_xml(base::SharedBytes(std::move(*text)));
  KAVLO_TRY(result);
  if (!relationships_equal(result->relationships, new_list)) return invalid();
  return std::move(*result);
}

std::expected<RelationshipSet, OpcError> reconcile_leaving_out(const RelationshipSet& set, std::size_t index) {
  // A set that still holds its snapshot's list is cut at the element's
  // span: no relationship is compared, and only the chunk of the list that
  // held the relationship is copied.
  const RelationshipSnapshot* snapshot = set.snapshot.get();
  if (snapshot != nullptr && snapshot->ids_unique && set.relationships.shares_with(snapshot->relationships) &&
      writable_but(*snapshot, index))
    if (const auto spans = element_spans_of(*snapshot)) {
      RelationshipList list = set.relationships;
      list.erase_at(index);
      const std::size_t removed[] = {index};
      return leave_out(*snapshot, *spans, removed, std::move(list));
    }
  std::vector<Relationship> list = set.relationships.to_vector();
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return reconcile_relationship_set(set, std::move(list), RelationshipIdMap{});
}

// ---------------------------------------------------------------------------
// Merging

std::expected<MergedRelationships, OpcError> merge_relationship_sets(const RelationshipSet& base,
                                                                     const RelationshipSet& incoming) {
  auto b = normalise(base);
  KAVLO_TRY(b);
  auto in = normalise(incoming);
  KAVLO_TRY(in);
  const std::string_view incoming_text = in->text.view();

  // Root attributes the base root lacks are carried over; shared ones must
  // agree. Declarations match by raw name, other attributes by expanded name.
  std::unordered_map<std::string_view, const AttributeSpan*> base_by_raw_name;
  std::unordered_map<std::string, const AttributeSpan*> base_by_expanded_name;
  for (const auto& c : b->doc.root_attributes) {
    base_by_raw_name.try_emplace(c.raw_name, &c);
    base_by_expanded_name.try_emplace(detail::expanded_name_key(c.namespace_uri, c.local_name), &c);
  }
  std::string carried;
  for (const auto& a : in->doc.root_attributes) {
    const AttributeSpan* match = nullptr;
    if (xml::is_namespace_declaration(a.raw_name)) {
      if (auto it = base_by_raw_name.find(a.raw_name); it != base_by_raw_name.end()) match = it->second;
    } else if (auto it = base_by_expanded_name.find(detail::expanded_name_key(a.namespace_uri, a.local_name)); it != base_by_expanded_name.end()) {
      match = it->second;
    }
    if (!match) carried.append(raw_attribute_text(incoming_text, a));
    else if (match->value != a.value) return invalid();
  }

  // Incoming Ids that collide with one already merged get a new one.
  MergedRelationships merged;
  RelationshipSet& out = merged.set;
  out = base;
  std::unordered_set<std::string> taken;
  taken.reserve(out.relationships.size() + in->set.relationships.size());
  for (const auto& r : out.relationships) taken.insert(r.id);
  std::vector<Relationship> moved_list;
  moved_list.reserve(in->set.relationships.size());
  for (const auto& r : in->set.relationships) {
    Relationship m = r;
    if (taken.contains(m.id))
      m.id = detail::draw_relationship_id(out, [&](const std::string& c) { return taken.contains(c); });
    merged.ids[r.id] = m.id;
    taken.insert(m.id);
    out.relationships.push_back(m);
    moved_list.push_back(std::move(m));
  }

  auto moved = reconcile_relationship_set(in->set, std::move(moved_list), merged.ids);
  KAVLO_TRY(moved);
  auto moved_bytes = write_relationships_xml(*moved);
  KAVLO_TRY(moved_bytes);
  const std::string_view moved_text = moved_bytes->view();
  auto moved_doc = read_relationship_spans(moved_text);
  KAVLO_TRY(moved_doc);

  const std::size_t content_start = moved_doc->content_start;
  const std::string_view content = moved_text.substr(content_start, moved_doc->content_end - content_start);

  // Each moved child takes the declarations of its old root with it, so its
  // names keep their namespaces under the base root.
  bool root_declares_default = false;
  for (const auto& a : moved_doc->root_attributes)
    if (a.raw_name == "xmlns") root_declares_default = true;
  std::vector<SpanEdit> insertions;
  insertions.reserve(moved_doc->child_spans.size());
  for (const auto& [start, end] : moved_doc->child_spans) {
    xml::Reader reader(moved_text.substr(start, end - start));
    auto tag = reader.next();
    if (!tag) return std::unexpected(OpcError::from_xml(std::move(tag.error())));
    if (!tag->is_element()) return invalid();
    auto attributes = detail::tag_attributes(*tag);
    KAVLO_TRY(attributes);
    std::unordered_set<std::string_view> own;
    bool declares_default = false;
    for (const auto& a : *attributes) {
      own.insert(a.name);
      if (a.name == "xmlns") declares_default = true;
    }
    std::string text;
    for (const auto& a : moved_doc->root_attributes)
      if (xml::is_namespace_declaration(a.raw_name) && !own.contains(a.raw_name))
        text.append(raw_attribute_text(moved_text, a));
    if (!declares_default && !root_declares_default) text.append(" xmlns=\"\"");
    std::size_t at = tag->end - 1;  // the ">" closing the start tag
    if (tag->kind == xml::EventKind::EmptyTag) --at;
    at += start - content_start;
    insertions.push_back(SpanEdit{at, at, std::move(text)});
  }
  auto moved_content = apply_span_edits(content, std::move(insertions));
  KAVLO_TRY(moved_content);

  std::vector<SpanEdit> edits;
  edits.push_back(SpanEdit{b->doc.content_start - 1, b->doc.content_start - 1, std::move(carried)});
  edits.push_back(SpanEdit{b->doc.content_end, b->doc.content_end, std::move(*moved_content)});
  auto text = apply_span_edits(b->text.view(), std::move(edits));
  KAVLO_TRY(text);
  auto result = read_relationships_xml(base::SharedBytes(std::move(*text)));
  KAVLO_TRY(result);
  if (!relationships_equal(result->relationships, out.relationships)) return invalid();
  merged.set = std::move(*result);
  return merged;
}

// ---------------------------------------------------------------------------
// Comparing

namespace {

const RelationshipElementSpan* element_with_id(const RelationshipSpanDocument& doc, std::string_view id) {
  for (const auto& e : doc.relationships)
    for (const auto& a : e.attributes)
      if (!a.namespace_uri && a.raw_name == "Id" && a.value == id) return &e;
  return nullptr;
}

bool is_modelled(const AttributeSpan& a) {
  return !a.namespace_uri &&
         (a.raw_name == "Id" || a.raw_name == "Type" || a.raw_name == "Target" || a.raw_name == "TargetMode");
}

std::vector<const AttributeSpan*> extra_attributes(const RelationshipElementSpan& e) {
  std::vector<const AttributeSpan*> out;
  for (const auto& a : e.attributes)
    if (!xml::is_namespace_declaration(a.raw_name) && !is_modelled(a)) out.push_back(&a);
  return out;
}

// Everything between the element's start tag and its end tag.
std::string_view element_content(std::string_view text, const RelationshipElementSpan& e) {
  if (e.is_empty) return {};
  std::size_t lt = text.substr(0, e.end).rfind('<');
  if (lt == std::string_view::npos || lt < e.start_tag_end) return {};
  return text.substr(e.start_tag_end, lt - e.start_tag_end);
}

std::map<std::string, std::string> declarations_in_scope(const RelationshipSpanDocument& doc,
                                                         const RelationshipElementSpan& e) {
  std::map<std::string, std::string> out;
  for (const auto& a : doc.root_attributes)
    if (xml::is_namespace_declaration(a.raw_name)) out[a.raw_name] = a.value;
  for (const auto& a : e.attributes)
    if (xml::is_namespace_declaration(a.raw_name)) out[a.raw_name] = a.value;
  return out;
}

// What the element of one relationship carries beyond its modelled
// attributes: its other attributes (namespace, local name, text as
// written), its content and the namespace declarations in its scope.
struct Unmodelled {
  struct Attribute {
    std::optional<std::string> namespace_uri;
    std::string local_name, text;
  };
  std::vector<Attribute> attributes;
  std::string content;
  std::map<std::string, std::string> declarations;

  bool empty() const { return attributes.empty() && content.empty(); }
};

// The unmodelled XML of the relationship `id` of `set`, as the set would be
// written. A set never read, or whose text the writer made from its list,
// holds nothing beyond the modelled attributes, which is known without
// writing it out and reading it back; any other set is normalised first.
std::expected<Unmodelled, OpcError> unmodelled_of(const RelationshipSet& set, std::string_view id) {
  if (!set.snapshot || set.snapshot->generated) {
    if (find_relationship_by_id(set.relationships, id) == nullptr) return invalid();
    return Unmodelled{};
  }
  auto normalised = normalise(set);
  KAVLO_TRY(normalised);
  const RelationshipElementSpan* e = element_with_id(normalised->doc, id);
  if (!e) return invalid();
  const std::string_view text = normalised->text.view();
  Unmodelled out;
  for (const AttributeSpan* a : extra_attributes(*e))
    out.attributes.push_back({a->namespace_uri, a->local_name, std::string(raw_attribute_text(text, *a))});
  out.content = std::string(element_content(text, *e));
  out.declarations = declarations_in_scope(normalised->doc, *e);
  return out;
}

}  // namespace

std::expected<bool, OpcError> retained_relationship_content_equal(const RelationshipSet& first,
                                                                  std::string_view first_id,
                                                                  const RelationshipSet& second,
                                                                  std::string_view second_id) {
  auto a = unmodelled_of(first, first_id);
  KAVLO_TRY(a);
  auto b = unmodelled_of(second, second_id);
  KAVLO_TRY(b);
  if (a->empty() && b->empty()) return true;
  if (a->declarations != b->declarations) return false;
  if (a->attributes.size() != b->attributes.size()) return false;
  for (std::size_t i = 0; i < a->attributes.size(); ++i) {
    const Unmodelled::Attribute& x = a->attributes[i];
    const Unmodelled::Attribute& y = b->attributes[i];
    if (x.namespace_uri != y.namespace_uri || x.local_name != y.local_name || x.text != y.text) return false;
  }
  return a->content == b->content;
}

}  // namespace kavlo::opc
