/*
 * Copies the classic comment lists of selected source slides into a destination presentation,
 * together with the authors they need. `import_classic_comments` first collects the lists as text,
 * and `pull_parent_comments` then appends to them the comments that replies answer but no
 * collected list holds. `pml::merge_classic_comments` joins the authors and renumbers the lists,
 * taking the destination's existing comments into account. After that the author part is written
 * and `copy_comment_lists` stores each list under a new name with its relationships. The slides'
 * own relationships are not changed here; the new names are recorded in `global_part_map`.
 */
#include "engine/import/classic_comments.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/propagate.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/classic_comments.h"
#include "pml/parts/comment_import.h"
#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kClassicLabel = "import classic comments";

// The classic comments parts `part` reaches, in relationship order.
std::expected<std::vector<std::string>, KavloError> comment_parts_of(const opc::Package& package,
                                                                     const std::string& part) {
  // A part without relationships gives an empty list. A target named by two relationships appears
  // twice, so callers that need each part once filter the result themselves.
  std::vector<std::string> out;
  const opc::RelationshipSet* set = package.relationship_set(part);
  if (set == nullptr) return out;
  for (const opc::Relationship& r : set->relationships) {
    if (r.type != pml::rel::kClassicComments) continue;
    if (opc::is_external_target_mode(r)) return std::unexpected(KavloError::ExternalRelationship{part, r.id});
    out.push_back(opc::resolve_relationship_target(part, r.target));
  }
  return out;
}

// Returns a copy, so the text can be edited and does not depend on the package's bytes staying in
// place.
std::expected<std::string, KavloError> text_of(const opc::Package& package, const std::string& part) {
  const base::SharedBytes* bytes = package.part_bytes(part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{part});
  return std::string(bytes->view());
}

// The one commentAuthors part of a presentation part, if any.
std::expected<std::optional<std::string>, KavloError> author_part_of(const opc::Package& package,
                                                                     const std::string& main) {
  const opc::RelationshipSet* set = package.relationship_set(main);
  if (set == nullptr) return std::optional<std::string>();
  const auto found = opc::relationships_of_type(set->relationships, pml::rel::kCommentAuthors);
  // No relationship is a normal result, left to the caller to judge. More than one is an error,
  // since nothing tells which author list the comments' author ids refer to.
  if (found.size() > 1)
    return std::unexpected(KavloError::DuplicateRelationships{main, std::string(pml::rel::kCommentAuthors), found.size()});
  if (found.empty()) return std::optional<std::string>();
  if (opc::is_external_target_mode(*found.front()))
    return std::unexpected(KavloError::ExternalRelationship{main, found.front()->id});
  return std::optional<std::string>(opc::resolve_relationship_target(main, found.front()->target));
}

KavloError classic_error(const xml::PartXmlError& error) {
  return KavloError::InvalidPresentationMutation{std::string(kClassicLabel), error.message()};
}

KavloError classic_error(std::string message) {
  return KavloError::InvalidPresentationMutation{std::string(kClassicLabel), std::move(message)};
}

using Identity = std::pair<std::uint32_t, std::uint32_t>;  // (authorId, idx)

// With a 64-bit `std::size_t` the author fills the upper half and the idx the lower, so different
// identities get different hashes: (2, 5) becomes 2 * 4294967296 + 5 = 8589934597.
struct IdentityHash {
  std::size_t operator()(const Identity& i) const { return (std::size_t{i.first} << 32U) ^ i.second; }
};

// One comment of the source scope: its part and its element cut to stand
// on its own.
struct IndexedComment {
  // Needed beside the element because the relationship ids inside it can be resolved only against
  // this part's set.
  std::string part;
  std::string element;
};

using IdentityIndex = std::unordered_map<Identity, IndexedComment, IdentityHash>;

// Takes the p:cm elements directly under p:cmLst, not ones nested deeper. The results carry
// offsets into `text`, so they are of use only while that text is unchanged.
std::expected<std::vector<pml::ClassicElement>, KavloError> direct_comments(std::string_view text) {
  auto scan = pml::read_classic_comment_list(text, "cmLst", pml::kPresentationMlNamespace, "cm",
                                             pml::ClassicSelection::DirectChildren);
  if (!scan) return std::unexpected(classic_error(scan.error()));
  return std::move(scan->elements);
}

// Both numbers are needed, as idx alone does not tell the comments of different authors apart. A
// failure to read either one is passed on and no default is put in its place.
std::expected<Identity, KavloError> identity_of(const pml::ClassicElement& comment) {
  auto author = pml::read_classic_uint(comment, "authorId");
  if (!author) return std::unexpected(classic_error(author.error()));
  auto index = pml::read_classic_uint(comment, "idx");
  if (!index) return std::unexpected(classic_error(index.error()));
  return Identity{*author, *index};
}

// The parents the comments of `text` name, in document order.
std::expected<std::vector<Identity>, KavloError> parent_references(std::string_view text) {
  auto scan = pml::read_classic_parent_references(text);
  if (!scan) return std::unexpected(classic_error(scan.error()));
  std::vector<Identity> out;
  for (const pml::ClassicElement& reference : scan->elements) {
    auto identity = pml::read_classic_parent_identity(reference);
    if (!identity) return std::unexpected(classic_error(identity.error()));
    // A reference that yields no identity is skipped. Repeated ones are kept, and the walk in
    // `pull_parent_comments` weeds them out.
    if (*identity) out.push_back(**identity);
  }
  return out;
}

// Every comment of every classic comments part of every source slide, by
// identity.
std::expected<IdentityIndex, KavloError> index_source_comments(const Presentation& source,
                                                               const opc::Package& package) {
  // Goes over the whole source and not just the selected slides, because a reply's parent may
  // stand in a list that is not being imported.
  IdentityIndex index;
  std::unordered_set<std::string> listed;
  for (const SlideEntry& slide : source.slides) {
    auto parts = comment_parts_of(package, slide.part_name);
    KAVLO_TRY(parts);
    for (const std::string& part : *parts) {
      // A part reached from two slides must be read once; a second reading would find its own
      // comments again and fail as duplicates below.
      if (!listed.insert(part).second) continue;
      auto text = text_of(package, part);
      KAVLO_TRY(text);
      auto comments = direct_comments(*text);
      KAVLO_TRY(comments);
      for (const pml::ClassicElement& comment : *comments) {
        auto identity = identity_of(comment);
        KAVLO_TRY(identity);
        // Cut out of its list, the element loses the prefixes declared on its ancestors. Declaring
        // them on the element itself lets it be parsed alone and inserted into another list.
        auto element = pml::declare_scope_namespaces(
            std::string_view(*text).substr(comment.start, comment.end - comment.start), comment.namespaces);
        if (!element) return std::unexpected(classic_error(element.error()));
        // Two comments with one identity are an error, because a reply naming it could mean
        // either.
        if (!index.emplace(*identity, IndexedComment{part, std::move(*element)}).second)
          return std::unexpected(classic_error(xml::PartXmlError::invalid_value("duplicate source classic parent identity")));
      }
    }
  }
  return index;
}

// Part `part`'s text with `element`, a comment of `from`, appended after
// its own comments; `from`'s relationships merged into `relationships`
// (once per part, all External) and the element's ids following them.
std::expected<void, KavloError> append_parent(const opc::Package& package, std::string& text,
                                              opc::RelationshipSet& relationships,
                                              std::unordered_map<std::string, opc::RelationshipIdMap>& merged,
                                              const IndexedComment& parent) {
  // The id map is kept for each source part, so a second parent from the same part reuses it and
  // the relationships are not merged in twice.
  auto found = merged.find(parent.part);
  if (found == merged.end()) {
    opc::RelationshipIdMap ids;
    if (const opc::RelationshipSet* set = package.relationship_set(parent.part)) {
      // The whole set is checked before any of it is merged, so one internal relationship stops
      // the import even if this parent does not use it. An internal target would need its part
      // copied as well, which is not done here.
      for (const opc::Relationship& r : set->relationships)
        if (!opc::is_external_target_mode(r))
          return std::unexpected(classic_error(parent.part + " parent scope has unsupported internal relationships"));
      auto joined = opc::merge_relationship_sets(relationships, *set);
      if (!joined) return std::unexpected(KavloError(joined.error()));
      relationships = std::move(joined->set);
      ids = std::move(joined->ids);
    }
    // Stored even when the part has no relationships, so that the next parent from it also takes
    // the short way.
    found = merged.emplace(parent.part, std::move(ids)).first;
  }
  auto element = xml::remap_payload_relationship_ids(parent.element, found->second, false);
  if (!element) return std::unexpected(classic_error(element.error()));
  // The list is scanned afresh for each parent, because the one appended before has moved the
  // insertion offset.
  auto scan = pml::read_classic_comment_list(text, "cmLst", pml::kPresentationMlNamespace, "cm",
                                             pml::ClassicSelection::DirectChildren);
  if (!scan) return std::unexpected(classic_error(scan.error()));
  // Start and end are the same offset, so the edit inserts the element and replaces nothing.
  auto edited = pml::apply_text_edits(text, {pml::TextEdit{scan->insertion_offset, scan->insertion_offset, *element}});
  if (!edited) return std::unexpected(classic_error(edited.error()));
  text = std::move(*edited);
  return {};
}

// The parent walk: every comment a reply of a carried part answers, that no
// carried part holds, is appended to the reply's part (breadth first, each
// once, by the first carried part whose walk reaches it). Fills `relationships`
// with the set each carried part's copy gets.
std::expected<void, KavloError> pull_parent_comments(const Presentation& source, const opc::Package& package,
                                                     std::vector<std::pair<std::string, std::string>>& carried,
                                                     std::unordered_map<std::string, opc::RelationshipSet>& relationships) {
  // The identities that need no pulling. It is filled from all the carried lists before the first
  // walk starts; otherwise a parent held by a later list would be copied into an earlier one as
  // well.
  std::unordered_set<Identity, IdentityHash> selected;
  // Runs parallel to `carried`: entry i holds the parents named in list i.
  std::vector<std::vector<Identity>> references(carried.size());
  bool any = false;
  for (std::size_t i = 0; i < carried.size(); ++i) {
    auto comments = direct_comments(carried[i].second);
    KAVLO_TRY(comments);
    for (const pml::ClassicElement& comment : *comments) {
      auto identity = identity_of(comment);
      KAVLO_TRY(identity);
      selected.insert(*identity);
    }
    auto named = parent_references(carried[i].second);
    KAVLO_TRY(named);
    references[i] = std::move(*named);
    any = any || !references[i].empty();
  }
  // Without replies the source is not indexed at all, which saves reading its other lists and
  // means that duplicate identities matter only when a parent has to be found.
  if (!any) return {};
  auto index = index_source_comments(source, package);
  KAVLO_TRY(index);
  for (std::size_t i = 0; i < carried.size(); ++i) {
    // `text` refers to the carried entry itself, so the appended parents reach the later merge and
    // copy through `carried`.
    auto& [part, text] = carried[i];
    const opc::RelationshipSet* own = package.relationship_set(part);
    // Starts from the list's own relationships, so that its existing ids stay valid when those of
    // the parents are joined to them.
    opc::RelationshipSet set = own != nullptr ? *own : opc::RelationshipSet::fresh();
    std::unordered_map<std::string, opc::RelationshipIdMap> merged;
    bool pulled = false;
    // Seeded with the parents this list names. If a reply answers (1, 4) and that comment answers
    // (2, 1), the queue holds (1, 4), which is appended and adds (2, 1), which is appended in
    // turn, and then the queue is empty.
    std::deque<Identity> queue(references[i].begin(), references[i].end());
    while (!queue.empty()) {
      const Identity wanted = queue.front();
      queue.pop_front();
      // A failed insert means the comment is already carried or was pulled before. This also ends
      // a cycle: when two comments name each other, the second visit stops here.
      if (!selected.insert(wanted).second) continue;
      const auto parent = index->find(wanted);
      // A reply whose parent is nowhere in the source stops the import, since the copy would name
      // a comment that does not exist.
      if (parent == index->end())
        return std::unexpected(classic_error(xml::PartXmlError::invalid_value(
            "classic parent comment " + std::to_string(wanted.first) + "," + std::to_string(wanted.second) +
            " is absent")));
      KAVLO_TRY(append_parent(package, text, set, merged, parent->second));
      pulled = true;
      // The reference scan expects a comment list, so the lone element is wrapped in one. It
      // carries its own namespace declarations and needs no more than this root.
      auto further = parent_references("<p:cmLst xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) + "\">" +
                                       parent->second.element + "</p:cmLst>");
      KAVLO_TRY(further);
      queue.insert(queue.end(), further->begin(), further->end());
    }
    // A list that pulled nothing gets no entry, which tells `copy_comment_lists` to use the source
    // part's set unchanged.
    if (pulled) relationships.emplace(part, std::move(set));
  }
  return {};
}

}  // namespace

namespace {

// The classic comment lists of the selected slides, each once, with their
// text.
std::expected<std::vector<std::pair<std::string, std::string>>, KavloError> carried_comment_lists(
    const Presentation& source, const opc::Package& source_package, const std::vector<std::size_t>& selected) {
  std::vector<std::pair<std::string, std::string>> carried;
  std::unordered_set<std::string> listed;
  for (std::size_t index : selected) {
    // The indices are used without a range check, so `selected` must hold valid positions in
    // `source.slides`.
    const std::string& slide = source.slides[index].part_name;
    auto parts = comment_parts_of(source_package, slide);
    KAVLO_TRY(parts);
    // A selected slide may have at most one list, as only the first is carried below.
    if (parts->size() > 1)
      return std::unexpected(
          KavloError::DuplicateRelationships{slide, std::string(pml::rel::kClassicComments), parts->size()});
    // Slides that share a list, or a slide selected twice, carry it once. Slides without comments
    // add nothing.
    if (parts->empty() || !listed.insert(parts->front()).second) continue;
    auto text = text_of(source_package, parts->front());
    KAVLO_TRY(text);
    carried.emplace_back(parts->front(), std::move(*text));
  }
  return carried;
}

// The text of every classic comment list the destination's slides hold,
// each list once.
std::expected<std::vector<std::string>, KavloError> destination_comment_texts(const Presentation& destination) {
  std::vector<std::string> existing_texts;
  std::unordered_set<std::string> seen;
  for (const SlideEntry& slide : destination.slides) {
    auto parts = comment_parts_of(destination.package, slide.part_name);
    KAVLO_TRY(parts);
    // Unlike the source side, a destination slide with several lists is accepted here, and all of
    // them count when the merge looks at the existing comments.
    for (const std::string& part : *parts) {
      if (!seen.insert(part).second) continue;
      auto text = text_of(destination.package, part);
      KAVLO_TRY(text);
      existing_texts.push_back(std::move(*text));
    }
  }
  return existing_texts;
}

// Each carried list copied into the destination as renumbered, with the
// relationships its pulled parents need, else its own.
std::expected<void, KavloError> copy_comment_lists(Presentation& destination, const opc::Package& source_package,
                                                   const std::vector<std::pair<std::string, std::string>>& carried,
                                                   std::map<std::string, std::string>& comment_lists,
                                                   std::unordered_map<std::string, opc::RelationshipSet>& prepared,
                                                   PartNameMap& global_part_map) {
  for (const auto& [part, text] : carried) {
    // Looked up before anything is stored for this list, so a list without a content type leaves
    // no copy of itself behind.
    const auto type = source_package.content_types.content_type_of(part);
    if (!type) return std::unexpected(KavloError::MalformedPart{part, "classic comments have no content type"});
    // The rewritten texts are keyed by the source part name. The text in `carried` is not used, as
    // it still has the source's numbering.
    auto rewritten = comment_lists.find(part);
    if (rewritten == comment_lists.end())
      return std::unexpected(KavloError::InvalidPresentationMutation{std::string(kClassicLabel),
                                                                     part + " was not renumbered"});
    // Chosen against the destination as it stands now, including the copies stored by earlier
    // rounds of this loop.
    const std::string copy = allocate_part_name_like(destination.package, part);
    destination.package.set_part_bytes(copy, std::move(rewritten->second));
    destination.package.content_types.set_content_type_override(copy, *type);
    // The prepared set already includes the list's own relationships along with those of its
    // parents. A list with neither set gets no relationships.
    if (auto with_parents = prepared.find(part); with_parents != prepared.end())
      destination.package.set_relationship_set(copy, std::move(with_parents->second));
    else if (const opc::RelationshipSet* rels = source_package.relationship_set(part))
      destination.package.set_relationship_set(copy, *rels);
    global_part_map[part] = copy;
  }
  return {};
}

}  // namespace

std::expected<void, KavloError> import_classic_comments(Presentation& destination, const Presentation& source,
                                                        const opc::Package& source_package,
                                                        const std::vector<std::size_t>& selected,
                                                        PartNameMap& global_part_map) {
  auto found = carried_comment_lists(source, source_package, selected);
  KAVLO_TRY(found);
  std::vector<std::pair<std::string, std::string>> carried = std::move(*found);
  // With no comments to carry, the destination is left untouched and the source needs no author
  // part.
  if (carried.empty()) return {};
  std::unordered_map<std::string, opc::RelationshipSet> prepared;
  // Comes before the merge, so that the pulled parents are renumbered along with the replies that
  // name them.
  KAVLO_TRY(pull_parent_comments(source, source_package, carried, prepared));

  auto source_authors = author_part_of(source_package, source.main_part_name);
  KAVLO_TRY(source_authors);
  // The source must have authors once there are comments, because each comment names its author by
  // id. The destination may have none.
  if (!*source_authors)
    return std::unexpected(
        KavloError::MalformedPart{source.main_part_name, "classic comments have no commentAuthors relationship"});
  auto destination_authors = author_part_of(destination.package, destination.main_part_name);
  KAVLO_TRY(destination_authors);

  auto existing_texts = destination_comment_texts(destination);
  KAVLO_TRY(existing_texts);
  // These views point into `existing_texts`, which must stay alive and unchanged until the merge
  // is done.
  const std::vector<std::string_view> existing(existing_texts->begin(), existing_texts->end());
  auto source_text = text_of(source_package, **source_authors);
  KAVLO_TRY(source_text);
  std::optional<std::string> destination_text;
  if (*destination_authors) {
    auto text = text_of(destination.package, **destination_authors);
    KAVLO_TRY(text);
    destination_text = std::move(*text);
  }
  // Everything up to this point only reads the destination, so an error in the sources or in the
  // merge leaves it as it was.
  auto merged = pml::merge_classic_comments(
      *source_text, destination_text ? std::optional<std::string_view>(*destination_text) : std::nullopt, existing,
      carried);
  if (!merged) return std::unexpected(malformed_part_error(**source_authors, merged.error()));

  const auto author_type = source_package.content_types.content_type_of(**source_authors);
  if (!author_type)
    return std::unexpected(KavloError::MalformedPart{**source_authors, "classic authors have no content type"});
  // An existing author part keeps its name and gets the merged bytes. Otherwise a free name
  // modelled on the source's part is used.
  const std::string author_part =
      *destination_authors ? **destination_authors : allocate_part_name_like(destination.package, **source_authors);
  // Recorded in both cases, so a reference to the source's author part can be led to the
  // destination's single one.
  global_part_map[**source_authors] = author_part;
  destination.package.set_part_bytes(author_part, std::move(merged->authors));
  destination.package.content_types.set_content_type_override(author_part, *author_type);
  // An existing part is already reached from the presentation part, and a second relationship
  // would make `author_part_of` fail on the next import.
  if (!*destination_authors) {
    opc::RelationshipSet& main = destination.package.relationship_set_entry(destination.main_part_name);
    if (main.next_id == 0) main.next_id = 1;
    opc::add_relationship(main, pml::rel::kCommentAuthors, relative_target(destination.main_part_name, author_part));
  }

  // The rewritten lists and prepared sets are moved out by this call, so neither may be used after
  // it.
  return copy_comment_lists(destination, source_package, carried, merged->comment_lists, prepared, global_part_map);
}

}  // namespace kavlo::engine
