/*
 * Rewrites XML by byte offset. A namespace-aware scan finds the attribute values or the insertion
 * point, and the ranges it yields are positions in the input, which stays untouched while a copy
 * is spliced. The spliced text then goes back through the ordinary part reader, and a text that
 * reader refuses is returned as an error instead of a result. The two map-driven rewrites also
 * count the keys they met, so a key that matched nothing fails the call instead of passing
 * unnoticed.
 */
#include "engine/themes/master_rewrites.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "pml/names.h"
#include "pml/parts/presentation_part.h"
#include "pml/parts/slide_part.h"
#include "pml/properties/properties.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kRelationshipsLabel = "import relationships";
constexpr std::string_view kMasterLabel = "import master";

KavloError refusal(std::string_view label, std::string message) {
  return KavloError::InvalidShapeMutation{std::string(label), std::move(message)};
}

// A syntax or attribute error of the text is the package layer's.
KavloError text_error(const xml::XmlError& error) { return KavloError(opc::OpcError::from_xml(error)); }
// Splits a scan failure in two: when a reader error lies beneath it, that is passed on as a
// package error; otherwise the message becomes a refusal under `label`.
KavloError scan_error(std::string_view label, const xml::PartXmlError& error) {
  if (const xml::XmlError* reader = error.reader_error()) return text_error(*reader);
  return refusal(label, error.message());
}

// Map keys are plain strings, while an attribute may spell its value with character references, so
// an id is decoded before it is looked up.
std::expected<std::string, xml::XmlError> unescaped(std::string_view raw) {
  return xml::decode_attribute_value(raw, xml::ValueMode::Unescape);
}

// The edits applied from the highest offset down.
std::string apply_edits(std::string_view text, std::vector<xml::ByteRangeEdit> edits) {
  // Going downwards keeps the pending offsets valid. With edits at 10..14 and 30..35, replacing
  // 30..35 first leaves 10..14 where it was; the other way round, a longer value at 10 would push
  // the second range off its target.
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start > b.start; });
  std::string out(text);
  for (const xml::ByteRangeEdit& e : edits) out.replace(e.start, e.end - e.start, e.replacement);
  return out;
}

// `inside` must be a slice of `text` itself, as the raw attribute values are; for a decoded copy
// the pointer difference would mean nothing.
std::size_t offset_in(std::string_view text, std::string_view inside) {
  return static_cast<std::size_t>(inside.data() - text.data());
}

}  // namespace

std::expected<opc::RelationshipSet, KavloError> rewrite_imported_relationships(
    std::string_view text, const std::map<std::string, std::string>& retarget) {
  // Read before the scan for two reasons: a part the package reader refuses stops here, and the
  // set is the baseline that the rewritten part is compared with at the end.
  auto original = opc::read_relationships_xml(base::SharedBytes(std::string(text)));
  if (!original) return std::unexpected(KavloError(std::move(original.error())));
  std::vector<xml::ByteRangeEdit> edits;
  std::set<std::string> selected;
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  for (;;) {
    auto ev = cursor.next_event();
    if (!ev) return std::unexpected(scan_error(kRelationshipsLabel, ev.error()));
    if (ev->kind == xml::EventKind::Eof) break;
    if (!ev->is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    // Counts direct children of the root in the package namespace; an element of the same name
    // deeper down or in another namespace is passed over.
    if (e.level != 1 || !e.is(xml::kPackageRelationshipsNamespace, "Relationship")) continue;
    std::optional<std::string> id;
    // Kept as the raw view, not decoded, because its position in `text` is what the edit needs.
    std::optional<std::string_view> target;
    xml::AttributeCursor attributes(e.tag.attribute_area(), e.tag.base, false);
    for (;;) {
      auto a = attributes.next();
      if (!a) return std::unexpected(text_error(a.error()));
      if (!*a) break;
      if ((*a)->name == "Target") target = (*a)->value;
      if ((*a)->name == "Id") {
        auto value = unescaped((*a)->value);
        if (!value) return std::unexpected(text_error(value.error()));
        id = std::move(*value);
      }
    }
    if (!id) continue;
    const auto mapped = retarget.find(*id);
    if (mapped == retarget.end()) continue;
    if (!target) return std::unexpected(refusal(kRelationshipsLabel, "owned Target is absent"));
    // A second relationship with the same Id would make the mapping ambiguous, so it is refused
    // rather than retargeted twice.
    if (!selected.insert(*id).second) return std::unexpected(refusal(kRelationshipsLabel, "duplicate selected relationship"));
    const std::size_t start = offset_in(text, *target);
    // The range covers the value between the quotes, end exclusive, so the quotes stay and the new
    // target has to be escaped to fit between them.
    edits.push_back(xml::ByteRangeEdit{xml::escape_xml_special(mapped->second), start, start + target->size()});
  }
  // `selected` holds nothing but keys of `retarget`, each once, so equal sizes prove that every
  // key was found.
  if (selected.size() != retarget.size())
    return std::unexpected(refusal(kRelationshipsLabel, "selected qualified relationship is absent"));
  auto rewritten = opc::read_relationships_xml(base::SharedBytes(apply_edits(text, std::move(edits))));
  if (!rewritten) return std::unexpected(KavloError(std::move(rewritten.error())));
  // Builds the wanted outcome from the parsed baseline, independently of the byte edits. Had a
  // splice hit the wrong place, the set read back would differ from this one.
  std::vector<opc::Relationship> expected = original->relationships.to_vector();
  for (opc::Relationship& r : expected)
    if (const auto mapped = retarget.find(r.id); mapped != retarget.end()) r.target = mapped->second;
  if (!opc::relationships_equal(rewritten->relationships, expected))
    return std::unexpected(refusal(kRelationshipsLabel, "retarget changed unrelated relationship facts"));
  return std::move(*rewritten);
}

// Walks the master once, tracking the nesting itself, and records one edit per layout entry. An
// entry is matched through its relationship id, never through its position or its old layout id.
std::expected<std::string, KavloError> rewrite_imported_master_xml(
    std::string_view text, const std::map<std::string, std::uint32_t>& layout_ids) {
  std::vector<xml::ByteRangeEdit> edits;
  std::set<std::string> seen;
  bool root_seen = false;
  bool in_list = false;
  // Number of open elements: 0 at the root's start tag, 1 at its children, 2 at the entries of the
  // layout list. Elements without an end tag never raise it.
  std::size_t depth = 0;
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  for (;;) {
    auto ev = cursor.next_event();
    if (!ev) return std::unexpected(scan_error(kMasterLabel, ev.error()));
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      if (depth > 0) --depth;
      // Back at depth 1, a child of the root has just closed. The end tag of an entry returns to
      // depth 2 and so leaves the list open.
      if (depth == 1) in_list = false;
      continue;
    }
    if (!ev->is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    if (!root_seen) {
      root_seen = true;
      if (!e.is(pml::kPresentationMlNamespace, "sldMaster"))
        return std::unexpected(refusal(kMasterLabel, "qualified master root is required"));
    } else if (depth == 1 && e.is(pml::kPresentationMlNamespace, "sldLayoutIdLst")) {
      // A self-closed list has no end tag to reset the flag, so it must not set it; otherwise the
      // children of the next sibling would count as being in the list.
      in_list = !e.is_empty();
    } else if (depth == 2 && in_list && e.is(pml::kPresentationMlNamespace, "sldLayoutId")) {
      std::optional<std::string> relationship;
      std::optional<std::string_view> id;
      // Prefix to namespace URI as in force at this entry; the relationship id is recognised by
      // URI, so a master using a prefix other than r works too.
      const auto bindings = e.scope.flatten();
      xml::AttributeCursor attributes(e.tag.attribute_area(), e.tag.base, false);
      for (;;) {
        auto a = attributes.next();
        if (!a) return std::unexpected(text_error(a.error()));
        if (!*a) break;
        const std::string_view name = (*a)->name;
        if (name == "id") {
          id = (*a)->value;
          continue;
        }
        const std::size_t colon = name.find(':');
        // The entry carries two attributes with the local name id: the bare one is the layout id
        // to replace, the prefixed one the relationship id to look up.
        if (colon == std::string_view::npos || name.substr(colon + 1) != "id") continue;
        const auto bound = bindings.find(std::string(name.substr(0, colon)));
        if (bound == bindings.end() || bound->second != xml::kRelationshipsNamespace) continue;
        auto value = unescaped((*a)->value);
        if (!value) return std::unexpected(text_error(value.error()));
        relationship = std::move(*value);
      }
      if (!relationship) return std::unexpected(refusal(kMasterLabel, "layout relationship ID is absent"));
      const auto mapped = layout_ids.find(*relationship);
      // A listed layout that the caller did not map would keep its old id, so the whole rewrite is
      // refused.
      if (mapped == layout_ids.end()) return std::unexpected(refusal(kMasterLabel, "layout list has an unsupported route"));
      if (!seen.insert(*relationship).second)
        return std::unexpected(refusal(kMasterLabel, "duplicate layout relationship"));
      if (!id) return std::unexpected(refusal(kMasterLabel, "layout ID is absent"));
      const std::size_t start = offset_in(text, *id);
      edits.push_back(xml::ByteRangeEdit{std::to_string(mapped->second), start, start + id->size()});
    }
    if (!e.is_empty()) ++depth;
  }
  // The opposite gap: a mapped layout that the list never names.
  if (seen.size() != layout_ids.size())
    return std::unexpected(refusal(kMasterLabel, "qualified layout inventory is incomplete"));
  std::string out = apply_edits(text, std::move(edits));
  if (auto read = pml::read_slide_master_part(out); !read)
    return std::unexpected(refusal(kMasterLabel, read.error().message()));
  return out;
}

std::expected<ListedMaster, KavloError> add_imported_master_ids(std::string_view text, std::uint32_t master_id,
                                                                std::string_view relationship_id) {
  auto layout = pml::locate_root_element_span(text, pml::kPresentationMlNamespace, "presentation");
  if (!layout) return std::unexpected(refusal(layout.error().operation, layout.error().detail));
  // One pass over the root's children finds the list and, in case there is none, the place to
  // create it.
  const pml::PropertyChild* list = nullptr;
  const pml::PropertyChild* first_presentation_child = nullptr;
  for (const pml::PropertyChild& child : layout->children) {
    const bool presentation = child.namespace_uri && *child.namespace_uri == pml::kPresentationMlNamespace;
    if (presentation && first_presentation_child == nullptr) first_presentation_child = &child;
    if (!presentation || child.local_name != "sldMasterIdLst") continue;
    if (list != nullptr) return std::unexpected(refusal(kMasterLabel, "duplicate master ID lists"));
    list = &child;
  }
  // Declaring both prefixes on the element itself makes it independent of what the presentation
  // binds p and r to, if anything.
  const std::string entry = "<p:sldMasterId xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) + "\" xmlns:r=\"" +
                            std::string(xml::kRelationshipsNamespace) + "\" id=\"" + std::to_string(master_id) +
                            "\" r:id=\"" + xml::escape_xml_special(relationship_id) + "\"/>";
  std::string out(text);
  if (list == nullptr) {
    // The schema puts the master list first among the root's children, hence the insertion before
    // the first presentation child, or before the root's end tag when there is none.
    const std::size_t at = first_presentation_child ? first_presentation_child->start : layout->root_end_tag;
    out.insert(at, "<p:sldMasterIdLst xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) + "\">" + entry +
                       "</p:sldMasterIdLst>");
  } else {
    const std::string_view span = text.substr(list->start, list->end - list->start);
    xml::Reader reader(span);
    auto first = reader.next();
    if (!first) return std::unexpected(text_error(first.error()));
    if (first->kind == xml::EventKind::StartTag) {
      // The span ends with the list's own end tag, so the last match is that tag even when entries
      // have end tags too; the new entry lands after the existing ones.
      const std::size_t close = span.rfind("</");
      if (close == std::string_view::npos) return std::unexpected(refusal(kMasterLabel, "master list is incomplete"));
      out.insert(list->start + close, entry);
    } else if (first->kind == xml::EventKind::EmptyTag) {
      // Opens up a self-closed list. In `p:sldMasterIdLst` written without attributes the tag is
      // 19 bytes long, so the closing two bytes sit at offset 17; they give way to the entry and
      // an end tag with the name as written, prefix included.
      const std::size_t at = list->start + first->end - 2;
      out.replace(at, 2, ">" + entry + "</" + std::string(first->name) + ">");
    } else {
      return std::unexpected(refusal(kMasterLabel, "master list root is unsupported"));
    }
  }
  auto read = pml::read_presentation_part(out);
  if (!read) return std::unexpected(refusal(kMasterLabel, read.error().message()));
  return ListedMaster{std::move(out), std::move(*read)};
}

}  // namespace kavlo::engine
