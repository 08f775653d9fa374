/*
 * Copies one slide, with its notes slide, modern comments and dependent parts, from a package into
 * a presentation. The notes slide is copied first and the comment part named early, because the
 * slide's relationships must point at their new names. The comments are rewritten after the slide,
 * since they need the map of its renumbered shape ids. Registration comes last and enters the
 * slide in the package, the slide list and the model together. Destination parts may already be
 * stored when a later step fails, and slide duplication therefore runs the same path on a clone
 * that is published only on success.
 */
#include "engine/import/slide_copy.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/limits.h"
#include "base/propagate.h"
#include "engine/document/materialize.h"
#include "engine/document/part_numbering.h"
#include "engine/document/resolve.h"
#include "engine/import/jump_rewrite.h"
#include "engine/import/modern_comments.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/comment_import.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/ids/shape_id_import.h"
#include "xml/namespace.h"

namespace kavlo::engine {

namespace {

// One above the largest id in use, raised to the minimum where needed, so gaps left by removed
// slides are not filled. A largest id of 300 gives 301. The top 32-bit value is refused because
// adding one would wrap to 0. A result from 2147483648 up passes here but is refused in
// register_slide.
std::expected<std::uint32_t, KavloError> next_slide_id(const Presentation& document) {
  const auto& entries = document.presentation->slides.entries;
  if (entries.empty()) return static_cast<std::uint32_t>(base::kMinSlideId);
  const std::uint32_t largest = pml::largest_entry_id(entries);
  if (largest == 4294967295U) return std::unexpected(KavloError::SlideIdExhausted{});
  return std::max<std::uint32_t>(largest + 1, static_cast<std::uint32_t>(base::kMinSlideId));
}

// Absent bytes are an error here, whereas relationships_of treats an absent relationship set as an
// empty start, since a part need not have relationships.
std::expected<base::SharedBytes, KavloError> stored_payload(const opc::Package& package, std::string_view part) {
  const base::SharedBytes* bytes = package.part_bytes(part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{std::string(part)});
  return *bytes;
}

opc::RelationshipSet relationships_of(const opc::Package& package, std::string_view part) {
  const opc::RelationshipSet* set = package.relationship_set(part);
  return set != nullptr ? *set : opc::RelationshipSet::fresh();
}

// The copied XML with its relationship ids renamed and its shapes
// renumbered; failures name the source part.
std::expected<pml::ImportedShapeTree, KavloError> rewrite_copied_xml(std::string_view source_part,
                                                                     std::string_view text,
                                                                     const opc::RelationshipIdMap& ids) {
  // Relationship ids are renamed first, then the shapes are renumbered in the renamed text. The
  // result also carries the old-to-new shape ids, which the comment copy needs.
  auto renamed = xml::remap_payload_relationship_ids(text, ids, true);
  if (!renamed) return std::unexpected(malformed_part_error(std::string(source_part), renamed.error()));
  auto renumbered = pml::import_shape_tree(*renamed);
  if (!renumbered) return std::unexpected(malformed_part_error(std::string(source_part), renumbered.error()));
  return std::move(*renumbered);
}

// The notes slide's relationship back to its slide: the one to `target`
// (and every External one of the slide type) replaced by one fresh
// relationship to `target`; Ids that pointed at a removed one follow it.
void relink_notes_to_slide(opc::RelationshipSet& set, opc::RelationshipIdMap& ids, std::string_view target) {
  std::unordered_set<std::string> removed;
  // The ids are collected before anything is erased, since the map below still names the removed
  // relationships.
  for (const opc::Relationship& r : set.relationships)
    if (r.type == pml::rel::kSlide && (r.target == target || opc::is_external_target_mode(r))) removed.insert(r.id);
  set.relationships.erase_if([&](const opc::Relationship& r) { return removed.contains(r.id); });
  const std::string fresh = opc::add_relationship(set, pml::rel::kSlide, target);
  // Only the new side of the map changes. If rId2 was mapped to rId5, and rId5 was removed in
  // favour of rId7, then rId2 now maps to rId7.
  for (auto& [from, to] : ids)
    if (removed.contains(to)) to = fresh;
}

}  // namespace

namespace {

// The source XML of a part and its relationships, rewritten for an import
// (dropped jumps and relationships neutralised) when there is a context.
struct CopiedXml {
  std::string text;
  opc::RelationshipSet relationships;
};

// `owner` is the slide part when a notes slide is read and empty when the slide itself is read.
// Without a context, text and relationships are returned as stored.
std::expected<CopiedXml, KavloError> source_xml(const opc::Package& source_package, const std::string& part,
                                                const std::optional<std::string>& owner,
                                                const SlideImportContext* context) {
  auto bytes = stored_payload(source_package, part);
  KAVLO_TRY(bytes);
  CopiedXml out{std::string(bytes->view()), relationships_of(source_package, part)};
  if (context == nullptr) return out;
  auto rewritten = rewrite_imported_slide_xml(*context, part, owner, std::move(out.text), std::move(out.relationships));
  KAVLO_TRY(rewritten);
  return CopiedXml{std::move(rewritten->text), std::move(rewritten->relationships)};
}

// The copy of the source slide's notes slide, linked back to `slide_part`.
std::expected<NotesSlideEntry, KavloError> copy_notes_slide(Presentation& destination,
                                                            const opc::Package& source_package,
                                                            const SlideEntry& source_slide,
                                                            const std::string& slide_part,
                                                            const DependencyCopyOptions& shared,
                                                            const SlideImportContext* context) {
  // The caller must have checked that the slide has notes.
  const std::string& source_notes = source_slide.notes->part_name;
  const std::string notes_part =
      next_part_name_after_highest(destination.package, "/ppt/notesSlides", "notesSlide", "xml");
  auto xml = source_xml(source_package, source_notes, source_slide.part_name, context);
  KAVLO_TRY(xml);
  DependencyCopyOptions options = shared;
  // The notes slide's link to its slide is directed at the copy, whose name is already fixed
  // although the part itself is not stored yet.
  options.unmapped_slide_target = slide_part;
  // Without a notes master in the destination the option stays unset.
  if (const std::string* master = destination.parts.part_name<NotesMasterPart>()) options.notes_master_target = *master;
  auto copied = copy_slide_dependencies(source_package, destination.package, destination.image_store, source_notes,
                                        notes_part, &xml->relationships, options);
  KAVLO_TRY(copied);
  relink_notes_to_slide(copied->relationships, copied->ids, relative_target(notes_part, slide_part));
  auto final_text = rewrite_copied_xml(source_notes, xml->text, copied->ids);
  KAVLO_TRY(final_text);
  // The model is read from the very bytes that are stored, so the part and its model start out in
  // agreement.
  base::SharedBytes payload(std::move(final_text->text));
  auto model = pml::read_notes_family_payload(payload, pml::NotesPartKind::NotesSlide);
  if (!model) return std::unexpected(malformed_part_error(notes_part, model.error()));
  // The notes part's own bytes, relationships and content type are entered only after the text has
  // parsed, so malformed notes never reach this point.
  destination.package.set_part_bytes(notes_part, payload);
  destination.package.set_relationship_set(notes_part, std::move(copied->relationships));
  destination.package.content_types.set_content_type_override(notes_part, pml::kNotesSlideContentType);
  return NotesSlideEntry{notes_part, SharedModel<pml::NotesPart>(std::move(*model), payload)};
}

// The modern comments of the source slide in `comment_part`, with ids that
// are free in the destination, its authors and the copied shapes.
std::expected<SlideComments, KavloError> copy_modern_comments(Presentation& destination,
                                                              const opc::Package& source_package,
                                                              const SlideEntry& source_slide,
                                                              const std::string& comment_part, std::uint32_t slide_id,
                                                              const std::unordered_map<std::uint32_t, std::uint32_t>& shape_ids,
                                                              const SlideImportContext& context) {
  // Needs a slide that has comments. The list is taken as a copy, because the rewriting below
  // changes it in place and the source must keep its own ids.
  const std::string& source_comments = source_slide.comments->part_name;
  pml::ModernCommentList list = source_slide.comments->comments;
  auto ids = import_modern_comments(destination, context.source_authors, list);
  KAVLO_TRY(ids);
  // Comment ids, author ids, the slide id and the shape ids are changed together, so that the
  // comments refer to the copied slide and its renumbered shapes.
  if (auto rewritten =
          pml::rewrite_imported_modern_comments(list, ids->comment_ids, ids->author_ids, slide_id, shape_ids);
      !rewritten)
    return std::unexpected(malformed_part_error(source_comments, rewritten.error()));
  // Only the success of this write is used; it brings out a list that cannot be serialised before
  // the slide is registered.
  if (auto written = pml::write_modern_comment_list(list); !written)
    return std::unexpected(malformed_part_error(source_comments, written.error()));
  // The relationships are carried over unchanged under the new part name; a comment part without
  // any gets no set.
  if (const opc::RelationshipSet* rels = source_package.relationship_set(source_comments))
    destination.package.set_relationship_set(comment_part, *rels);
  return SlideComments{comment_part, std::move(list), true};
}

// The new slide in the presentation: its part, relationship and slide-list
// entry, moved from the end of the list to `position`.
std::expected<void, KavloError> register_slide(Presentation& destination, SlideEntry record,
                                               const base::SharedBytes& payload, opc::RelationshipSet relationships,
                                               std::size_t position) {
  // The main part's relationships are edited in a copy and put back only after the id check, so a
  // refused id leaves them as they were.
  opc::RelationshipSet main_rels = relationships_of(destination.package, destination.main_part_name);
  const std::string rel_id = opc::add_relationship(main_rels, pml::rel::kSlide,
                                                   relative_target(destination.main_part_name, record.part_name));
  pml::IdListEntry entry;
  // As signed numbers, ids from 2147483648 up are negative, so this one test refuses them along
  // with those below the minimum.
  if (static_cast<std::int32_t>(record.slide_id) < static_cast<std::int32_t>(base::kMinSlideId))
    return std::unexpected(malformed_part_error(
        destination.main_part_name,
        xml::PartXmlError::invalid_value("PowerPoint slide id " + std::to_string(record.slide_id) + " is outside " +
                                         std::to_string(base::kMinSlideId) + "..=" +
                                         std::to_string(base::kMaxSlideId))));
  entry.id = record.slide_id;
  entry.rel_id = rel_id;

  destination.package.set_part_bytes(record.part_name, payload);
  destination.package.set_relationship_set(record.part_name, std::move(relationships));
  destination.package.set_relationship_set(destination.main_part_name, std::move(main_rels));
  destination.package.content_types.set_content_type_override(record.part_name, pml::kSlideContentType);
  pml::PresentationPart& part = destination.presentation.mut();
  // The list of relationship ids runs parallel to the slide entries and has to grow with them.
  // This must come before the entry is moved away on the next line, as the callback reads its
  // rel_id.
  pml::keep_ids_as_read_in_step(part, [&](pml::SlideRelIds& ids) { ids.push_back(entry.rel_id); });
  part.slides.entries.push_back(std::move(entry));
  destination.slides.push_back(std::move(record));
  const std::size_t last = destination.slides.size() - 1;
  // With three slides and position 1, the new slide is appended at index 3 and moved to 1, and the
  // former slides 1 and 2 become 2 and 3. When the position is already the last, nothing moves.
  if (position != last) {
    // The same move is applied to all the parallel lists, since an index must mean the same slide
    // in each. They therefore need equal length and order on entry.
    auto move_one = [&](auto& list) { list.move(last, position); };
    move_one(destination.slides);
    pml::keep_ids_as_read_in_step(part, move_one);
    move_one(part.slides.entries);
  }
  return {};
}

}  // namespace

// `position` is the index the new slide will have, and it is also what is returned. A context
// marks an import from another presentation and supplies the slide's part name and the maps of
// parts copied already; without one, names are chosen here and the maps stay empty.
std::expected<std::size_t, KavloError> copy_slide_parts(Presentation& destination,
                                                        const opc::Package& source_package,
                                                        const SlideEntry& source_slide, std::size_t position,
                                                        std::string_view operation,
                                                        const std::optional<std::string>& layout_part,
                                                        const SlideImportContext* context) {
  // Checked before anything is changed. The later use of `*context` for the comments relies on
  // this refusal.
  if (source_slide.comments && context == nullptr)
    return std::unexpected(KavloError::InvalidPresentationMutation{
        std::string(operation), "slides with modern comments require caller-supplied fresh comment ids"});
  const std::size_t count = destination.slides.size();
  // A position equal to the count is valid and appends the slide.
  if (position > count) return std::unexpected(KavloError::UnknownSlideIndex{position, count});
  const std::string slide_part = context != nullptr ? context->slide_part
                                                    : next_part_name_after_highest(destination.package, "/ppt/slides",
                                                                                   "slide", "xml");
  // Settled early because the comments refer to the slide by this id; nothing up to the
  // registration changes the slide list it is derived from.
  auto slide_id = next_slide_id(destination);
  KAVLO_TRY(slide_id);

  // Options common to the notes and slide copies; each of them adds its own targets to a copy of
  // these.
  DependencyCopyOptions shared;
  if (context != nullptr) {
    shared.slide_map = context->jump_map;
    shared.shared_diagram_map = context->copied_part_map;
    shared.shared_part_map = context->global_part_map;
    shared.copy_object_parts = true;
  }
  // Copied ahead of the slide so that the slide's notes relationship can be given the new part
  // name below.
  std::optional<NotesSlideEntry> notes;
  if (source_slide.notes) {
    auto copied = copy_notes_slide(destination, source_package, source_slide, slide_part, shared, context);
    KAVLO_TRY(copied);
    notes = std::move(*copied);
  }
  // Only the name is fixed here, for the slide's relationship; the comments themselves have to
  // wait for the shape id map.
  std::optional<std::string> comment_part;
  if (source_slide.comments)
    comment_part = next_part_name_after_highest(destination.package, "/ppt/comments", "comment", "xml");

  // The slide itself.
  auto xml = source_xml(source_package, source_slide.part_name, std::nullopt, context);
  KAVLO_TRY(xml);
  DependencyCopyOptions options = shared;
  // Left unset when the slide has no notes, as the comment target is when it has no comments.
  if (notes) options.notes_slide_target = notes->part_name;
  options.layout_target = layout_part;
  options.comments_target = comment_part;
  auto copied = copy_slide_dependencies(source_package, destination.package, destination.image_store,
                                        source_slide.part_name, slide_part, &xml->relationships, options);
  KAVLO_TRY(copied);
  // Relationship ids in the slide text must match the set made by the dependency copy, so its id
  // map is applied here and that same set is registered with the slide.
  auto final_text = rewrite_copied_xml(source_slide.part_name, xml->text, copied->ids);
  KAVLO_TRY(final_text);
  base::SharedBytes payload(std::move(final_text->text));
  auto model = pml::read_slide_family_payload(payload, pml::SlidePartKind::Slide);
  if (!model) return std::unexpected(malformed_part_error(slide_part, model.error()));

  base::Box<SlideComments> comments;
  if (comment_part) {
    auto carried = copy_modern_comments(destination, source_package, source_slide, *comment_part, *slide_id,
                                        final_text->ids, *context);
    KAVLO_TRY(carried);
    comments = std::move(*carried);
  }
  SlideEntry record;
  record.part_name = slide_part;
  record.slide = SharedModel<pml::SlidePart>(std::move(*model), payload);
  record.slide_id = *slide_id;
  record.notes = std::move(notes);
  record.comments = std::move(comments);
  // The payload the model was read from is also the one stored. After this call the slide's record
  // and relationships have been moved away.
  KAVLO_TRY(register_slide(destination, std::move(record), payload, std::move(copied->relationships), position));
  return position;
}

// The work is done on a clone that replaces the document only at the end, so an error in copying
// leaves the document as it was. With no context passed, a slide that has modern comments is
// refused.
std::expected<std::size_t, KavloError> duplicate_slide(Presentation& document, std::size_t index,
                                                       const PublishOptions& options) {
  const std::size_t count = document.slides.size();
  if (index >= count) return std::unexpected(KavloError::UnknownSlideIndex{index, count});
  Presentation staged = clone_document(document);
  // The parts are read from this package while the copy writes into the staged one.
  auto source = materialize_document_parts(staged, true);
  KAVLO_TRY(source);
  // A copy, not a reference: the slide list it comes from grows and is reordered during the call
  // below.
  const SlideEntry source_slide = staged.slides[index];
  // The duplicate goes right after its original: index 2 gives position 3. For the last of five
  // slides the position is 5, which equals the count and appends.
  auto added = copy_slide_parts(staged, *source, source_slide, index + 1, "duplicate slide", std::nullopt, nullptr);
  KAVLO_TRY(added);
  KAVLO_TRY(publish_staged_document(document, std::move(staged), options));
  return *added;
}

}  // namespace kavlo::engine
