/*
 * Works out which relationships of one slide or notes part cannot follow it into the destination,
 * and removes them together with their uses in the XML. rewrite_imported_slide_xml gathers the Ids
 * to drop, a walk over the tags turns them into byte range edits, and the relationships are erased
 * after the patched text exists, so text and relationship set leave in step. When there is no Id
 * to drop, both come back as they were given.
 */
#include "engine/import/jump_rewrite.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/propagate.h"
#include "engine/import/classify.h"
#include "dml/names.h"
#include "pml/names.h"
#include "pml/parts/relationship_refs.h"
#include "pml/shape_tree/read/tag_walk.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kNoAction = "ppaction://noaction";

// The edits that neutralise every reference to a dropped Id: a hyperlink
// tag loses its relationship reference and is given no action; any other
// relationship attribute is emptied.
xml::XmlResult<std::vector<xml::ByteRangeEdit>> neutralising_edits(std::string_view text,
                                                                   const std::unordered_set<std::string>& dropped) {
  std::vector<xml::ByteRangeEdit> edits;
  auto on_tag = [&](xml::ElementCursor&, const xml::Event& tag, const xml::NamespaceFrame& frame,
                    std::size_t) -> xml::XmlResult<bool> {
    const std::string_view local = xml::local_name_of(tag.name);
    bool hyperlink = local == "hlinkClick" || local == "hlinkMouseOver";
    if (hyperlink) {
      const auto ns = xml::resolve_element_namespace(frame, tag.name);
      // The local name alone does not make a hyperlink. A same-named element of another namespace
      // is treated like other elements: its dropped references are emptied and no action is added.
      hyperlink = ns && *ns == dml::kDrawingMlNamespace;
    }
    std::optional<xml::Attribute> reference, action;
    std::vector<xml::Attribute> others;
    xml::AttributeCursor attributes(tag.attribute_area(), tag.base, true);
    for (;;) {
      auto a = attributes.next();
      if (!a) return std::unexpected(xml::wrap_reader_error(a.error()));
      if (!*a) break;
      // The action is noted in the same pass as the reference, because either attribute may come
      // first in the tag; what to do with it is decided after the loop.
      if ((*a)->name == "action") action = **a;
      if ((*a)->name.find(':') == std::string_view::npos) continue;
      const auto attribute_ns = xml::resolve_prefix(frame, (*a)->name);
      if (!attribute_ns || *attribute_ns != xml::kRelationshipsNamespace) continue;
      if (hyperlink && xml::local_name_of((*a)->name) == "id") {
        // Two prefixes bound to the relationships namespace could both give the tag an id, and
        // then no single target could be neutralised.
        if (reference)
          return std::unexpected(xml::PartXmlError::invalid_value("ambiguous imported hyperlink target"));
        reference = **a;
      } else if (dropped.contains(std::string((*a)->value))) {
        others.push_back(**a);
      }
    }
    // Attribute values are views into the buffer that tag.base points to, so the pointer distance
    // is the byte offset an edit needs.
    auto offset = [&](std::string_view value) { return static_cast<std::size_t>(value.data() - tag.base); };
    for (const xml::Attribute& a : others)
      edits.push_back(xml::ByteRangeEdit{{}, offset(a.value), offset(a.value) + a.value.size()});
    if (!reference || !dropped.contains(std::string(reference->value))) return false;
    edits.push_back(xml::ByteRangeEdit{{}, offset(reference->value), offset(reference->value) + reference->value.size()});
    if (action) {
      edits.push_back(xml::ByteRangeEdit{std::string(kNoAction), offset(action->value),
                                         offset(action->value) + action->value.size()});
    } else {
      // A new attribute goes just before the tag's closing characters, two for "/>" and one for
      // ">". An empty tag ending at offset 50 gets it at 48, as an edit with equal start and end.
      const std::size_t close = tag.kind == xml::EventKind::EmptyTag ? tag.end - 2 : tag.end - 1;
      edits.push_back(xml::ByteRangeEdit{" action=\"" + std::string(kNoAction) + "\"", close, close});
    }
    return false;
  };
  KAVLO_TRY(pml::walk_tags(text, "slide XML", on_tag, [](std::size_t) {}));
  // Edits are pushed by kind, not by position: an action written before r:id is pushed after it,
  // so the list has to be put in text order.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const xml::ByteRangeEdit& a, const xml::ByteRangeEdit& b) { return a.start < b.start; });
  return edits;
}

}  // namespace

std::expected<RewrittenSlideXml, KavloError> rewrite_imported_slide_xml(const SlideImportContext& context,
                                                                        std::string_view part,
                                                                        const std::optional<std::string>& owner,
                                                                        std::string text,
                                                                        opc::RelationshipSet relationships) {
  std::unordered_set<std::string> dropped;
  for (const opc::Relationship& r : relationships.relationships) {
    if (r.type != pml::rel::kSlide || opc::is_external_target_mode(r)) continue;
    const std::string target = opc::resolve_relationship_target(part, r.target);
    if (owner && target == *owner) continue;
    // Without a jump map no slide jump is kept, apart from a notes slide's link to its owner.
    if (context.jump_map != nullptr && context.jump_map->contains(target)) continue;
    dropped.insert(r.id);
    if (context.diagnostics != nullptr)
      context.diagnostics->push_back("source slide " + std::to_string(context.source_slide_index) + " owner " +
                                     std::string(part) + " relationship " + r.id + " target " + target +
                                     ": dropped unmapped slide jump");
  }
  // Ids dropped by the classification join the set here without a diagnostic from this function.
  if (context.drops != nullptr)
    if (const auto* left = context.drops->of(part)) dropped.insert(left->begin(), left->end());
  if (dropped.empty()) return RewrittenSlideXml{std::move(text), std::move(relationships)};

  auto edits = neutralising_edits(text, dropped);
  if (!edits) return std::unexpected(malformed_part_error(std::string(part), edits.error()));
  auto patched = xml::apply_byte_range_edits(text, *edits);
  if (!patched) return std::unexpected(malformed_part_error(std::string(part), patched.error()));
  relationships.relationships.erase_if([&](const opc::Relationship& r) { return dropped.contains(r.id); });
  return RewrittenSlideXml{std::move(*patched), std::move(relationships)};
}

}  // namespace kavlo::engine
