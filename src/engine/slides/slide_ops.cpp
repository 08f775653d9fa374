#include "engine/slides/slide_ops.h"

#include <algorithm>
#include <utility>

#include "engine/document/presentation.h"
#include "engine/document/load.h"
#include "engine/document/media.h"
#include "opc/relationships.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "pml/parts/relationship_refs.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/read/tag_walk.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

using Status = std::expected<void, KavloError>;
using xml::PartXmlError;

constexpr std::string_view kPayload = "XML payload";

// --- Custom shows

// The presentation part written out, with every custom-show slide reference
// to `rel_id` cut, read back. Cuts nothing outside p:custShowLst.
xml::XmlResult<pml::PresentationPart> without_custom_show_references(const pml::PresentationPart& part,
                                                                     std::string_view rel_id) {
  auto text = pml::write_presentation_part(part);
  KAVLO_TRY(text);

  constexpr std::string_view what = "custom-show XML";
  std::size_t list_depth = 0;  // the depth of the list's children; 0 outside it
  std::vector<xml::ByteRangeEdit> cuts;
  auto on_tag = [&](xml::ElementCursor& cursor, const xml::Event& tag, const xml::NamespaceFrame& frame,
                    std::size_t depth) -> xml::XmlResult<bool> {
    if (list_depth != 0) {
      auto reference = pml::read_slide_reference_rel_id(tag, frame);
      KAVLO_TRY(reference);
      if (*reference && **reference == rel_id) {
        auto end = pml::element_end(cursor, tag, what);
        KAVLO_TRY(end);
        cuts.push_back(xml::ByteRangeEdit{{}, tag.start, *end});
        return true;
      }
    } else if (tag.kind == xml::EventKind::StartTag && xml::local_name_after_last_colon(tag.name) == "custShowLst") {
      const auto ns = xml::resolve_element_namespace(frame, tag.name);
      if (ns && *ns == pml::kPresentationMlNamespace) list_depth = depth + 1;
    }
    return false;
  };
  auto on_close = [&](std::size_t depth) {
    if (list_depth == depth) list_depth = 0;
  };
  KAVLO_TRY(pml::walk_tags(*text, what, on_tag, on_close));
  auto edited = xml::apply_byte_range_edits(*text, cuts);
  KAVLO_TRY(edited);
  return pml::read_presentation_part(*edited);
}

// --- Slide jumps

// The slide's XML with every hyperlink element that jumps through one of
// `jump_ids` replaced by its neutralised form.
xml::XmlResult<std::string> neutralize_jumps_in(std::string_view text, const std::unordered_set<std::string>& jump_ids) {
  std::vector<xml::ByteRangeEdit> rewrites;
  auto on_tag = [&](xml::ElementCursor& cursor, const xml::Event& tag, const xml::NamespaceFrame& frame,
                    std::size_t) -> xml::XmlResult<bool> {
    auto replacement = neutralize_slide_jumps(tag, frame, jump_ids);
    KAVLO_TRY(replacement);
    if (!*replacement) return false;
    // The element's content goes with it, unexamined.
    auto end = pml::element_end(cursor, tag, kPayload);
    KAVLO_TRY(end);
    rewrites.push_back(xml::ByteRangeEdit{std::move(**replacement), tag.start, *end});
    return true;
  };
  if (auto walked = pml::walk_tags(text, kPayload, on_tag, [](std::size_t) {}); !walked)
    return std::unexpected(std::move(walked.error()));
  return xml::apply_byte_range_edits(text, rewrites);
}

// The last segment of a part name or relationship target: what follows its
// last "/".
std::string_view last_segment(std::string_view path) { return opc::target_last_segment(path); }

// The Ids of the slide's internal relationships that reach `removed_part`.
// Resolving a target only drops empty, "." and ".." segments, so a target
// whose last segment is a plain name resolves to a name ending in that very
// segment: one that differs from the removed part's last segment cannot
// reach it, and is not resolved.
std::unordered_set<std::string> jump_ids_of(const opc::Package& package, std::string_view slide_part,
                                            std::string_view removed_part) {
  std::unordered_set<std::string> out;
  const opc::RelationshipSet* set = package.relationship_set(slide_part);
  if (set == nullptr) return out;
  const std::string_view removed_last = last_segment(removed_part);
  for (const opc::Relationship& r : set->relationships) {
    if (opc::is_external_target_mode(r)) continue;
    const std::string_view last = last_segment(r.target);
    if (!last.empty() && last != "." && last != ".." && last != removed_last) continue;
    if (opc::resolve_relationship_target(slide_part, r.target) == removed_part) out.insert(r.id);
  }
  return out;
}

// The folded names of the parts whose relationship sets hold a relationship
// `jump_ids_of` would resolve for `removed_part` (it leaves the others
// unresolved, as reaching elsewhere), but for the removed slide and its notes
// slide (`removed_notes`, empty without one), which go with it, and the main
// part (`main_part`), which lists it and is no slide: the slides and notes
// slides that may jump to it. One pass over the chunks of sets whose digest
// allows one, with no name looked up.
std::unordered_set<std::string> possible_jump_sources(const opc::Package& package, std::string_view removed_part,
                                                      std::string_view removed_notes, std::string_view main_part) {
  const std::string_view removed_last = last_segment(removed_part);
  const std::size_t end_bit = opc::RelationshipSetDigest::end_bit(removed_last);
  std::unordered_set<std::string> out;
  // Only the chunks of sets whose targets may end in the removed part's
  // last segment are looked into; the main part's set, long and left out
  // below anyway, is passed over.
  package.relationship_sets.for_each_in_digested_chunks(
      [&](const opc::RelationshipSetDigest::Value& digest) { return digest.may_end_in(end_bit); },
      [&](const auto& entry) {
        if (opc::part_names_equal(entry.key, main_part)) return;
        for (const opc::Relationship& r : entry.value.relationships) {
          if (opc::is_external_target_mode(r)) continue;
          const std::string_view last = last_segment(r.target);
          if (!last.empty() && last != "." && last != ".." && last != removed_last) continue;
          out.insert(opc::fold_part_name(entry.key));
          return;
        }
      });
  out.erase(opc::fold_part_name(removed_part));
  if (!removed_notes.empty()) out.erase(opc::fold_part_name(removed_notes));
  out.erase(opc::fold_part_name(main_part));
  return out;
}

// Gives `set` the list `kept`, keeping the retained text of the
// relationships part where it can.
void replace_relationship_list(opc::RelationshipSet& set, std::vector<opc::Relationship> kept) {
  if (kept.size() == set.relationships.size()) return;
  auto reconciled = opc::reconcile_relationship_set(set, kept, opc::RelationshipIdMap{});
  if (reconciled) {
    set = std::move(*reconciled);
  } else {
    // A set the reconciler refuses (repeated Ids) is written from its list;
    // the package writer reports what it cannot write.
    set.relationships = std::move(kept);
  }
}

// Removes the relationship `id` from `set` (every one holding it, in a set
// that holds it more than once), keeping the retained text of the
// relationships part where it can.
void remove_relationship(opc::RelationshipSet& set, std::string_view id) {
  auto it = std::find_if(set.relationships.begin(), set.relationships.end(),
                         [&](const opc::Relationship& r) { return r.id == id; });
  if (it == set.relationships.end()) return;
  const std::size_t index = it.index();
  if (auto reconciled = opc::reconcile_leaving_out(set, index)) {
    set = std::move(*reconciled);
  } else {
    // A set the reconciler refuses (repeated Ids) is written from its list;
    // the package writer reports what it cannot write.
    set.relationships.erase_if([&](const opc::Relationship& r) { return r.id == id; });
  }
}

// Rewrites the jumps of the part `part_name` (model `model`, written and
// read back by `write` and `read`) to the removed slide, drops the
// relationships nothing references any more and collects their targets.
// True when the part had such jumps and was rewritten.
template <class Model, class Write, class Read>
xml::XmlResult<bool> neutralize_part(opc::Package& package, const std::string& part_name, SharedModel<Model>& model,
                                     Write write, Read read, std::string_view removed_part,
                                     std::unordered_set<std::string>& candidates) {
  const std::unordered_set<std::string> jump_ids = jump_ids_of(package, part_name, removed_part);
  if (jump_ids.empty()) return false;

  auto old_text = write(model.get());
  KAVLO_TRY(old_text);
  auto new_text = neutralize_jumps_in(*old_text, jump_ids);
  KAVLO_TRY(new_text);
  auto before_list = collect_relationship_references(*old_text);
  KAVLO_TRY(before_list);
  auto after_list = collect_relationship_references(*new_text);
  KAVLO_TRY(after_list);
  const std::unordered_set<std::string> before(before_list->begin(), before_list->end());
  const std::unordered_set<std::string> after(after_list->begin(), after_list->end());

  auto read_back = read(*new_text);
  KAVLO_TRY(read_back);

  if (opc::RelationshipSet* set = package.relationship_set_mut(part_name)) {
    RelationshipPruneContext context;
    context.drop = &jump_ids;
    context.drop_more = &before;
    context.keep = &after;
    context.source_part = part_name;
    context.excluded_part = std::string(removed_part);
    context.candidates = &candidates;
    std::vector<opc::Relationship> kept;
    kept.reserve(set->relationships.size());
    for (const opc::Relationship& r : set->relationships)
      if (prune_listed_relationship(context, r)) kept.push_back(r);
    replace_relationship_list(*set, std::move(kept));
  }
  model = SharedModel<Model>(std::move(*read_back));
  return true;
}

using SlideFamilyWriter = xml::XmlResult<std::string> (*)(const pml::SlidePart&);
using SlideFamilyReader = xml::XmlResult<pml::SlidePart> (*)(std::string_view);
using NotesFamilyWriter = xml::XmlResult<std::string> (*)(const pml::NotesPart&);
using NotesFamilyReader = xml::XmlResult<pml::NotesPart> (*)(std::string_view);

// Neutralises the jumps to the removed slide in every slide, notes slide,
// layout and master of `staged` (slide masters, the notes master and the
// handout master), flagging the rewritten parts that are written only when
// flagged. Failures name the part.
std::expected<void, KavloError> neutralize_all_jumps(Presentation& staged, std::string_view removed_part,
                                                     std::string_view removed_notes,
                                                     std::unordered_set<std::string>& candidates) {
  auto fail = [](const std::string& part, const xml::PartXmlError& error) {
    return std::unexpected(malformed_part_error(part, error));
  };
  // Only the slides and notes slides that may jump to the removed slide are
  // taken for change: the others keep the chunks they share.
  const std::unordered_set<std::string> sources =
      possible_jump_sources(staged.package, removed_part, removed_notes, staged.main_part_name);
  auto may_jump = [&](std::string_view name) { return sources.contains(opc::fold_part_name(name)); };
  for (std::size_t i = 0; !sources.empty() && i < staged.slides.size(); ++i) {
    const SlideEntry& listed = std::as_const(staged.slides)[i];
    if (listed.part_name == removed_part) continue;
    const bool notes_may_jump = listed.notes && may_jump(listed.notes->part_name);
    if (!may_jump(listed.part_name) && !notes_may_jump) continue;
    SlideEntry& slide = staged.slides[i];
    auto r = neutralize_part(staged.package, slide.part_name, slide.slide, SlideFamilyWriter{pml::write_slide_part},
                             SlideFamilyReader{pml::read_slide_part}, removed_part, candidates);
    if (!r) return fail(slide.part_name, r.error());
    if (!notes_may_jump) continue;
    auto n = neutralize_part(staged.package, slide.notes->part_name, slide.notes->notes,
                             NotesFamilyWriter{pml::write_notes_slide_part},
                             NotesFamilyReader{pml::read_notes_slide_part}, removed_part, candidates);
    if (!n) return fail(slide.notes->part_name, n.error());
  }
  for (LayoutEntry& layout : staged.layouts) {
    auto r = neutralize_part(staged.package, layout.part_name, layout.layout,
                             SlideFamilyWriter{pml::write_slide_layout_part},
                             SlideFamilyReader{pml::read_slide_layout_part}, removed_part, candidates);
    if (!r) return fail(layout.part_name, r.error());
    layout.changed = layout.changed || *r;
  }
  for (MasterEntry& master : staged.masters) {
    auto r = neutralize_part(staged.package, master.part_name, master.master, SlideFamilyWriter{pml::write_slide_master_part},
                             SlideFamilyReader{pml::read_slide_master_part}, removed_part, candidates);
    if (!r) return fail(master.part_name, r.error());
    master.changed = master.changed || *r;
  }
  auto notes_family = [&]<class Role>(Role, NotesFamilyWriter write,
                                      NotesFamilyReader read) -> std::expected<void, KavloError> {
    const std::string* name = staged.parts.part_name<Role>();
    auto* model = staged.parts.get_or_null<Role>();
    if (name == nullptr || model == nullptr) return {};
    const std::string part_name = *name;
    auto r = neutralize_part(staged.package, part_name, *model, write, read, removed_part, candidates);
    if (!r) return fail(part_name, r.error());
    if (*r) staged.parts.set_changed<Role>();
    return {};
  };
  if (auto r = notes_family(NotesMasterPart{}, pml::write_notes_master_part, pml::read_notes_master_part); !r)
    return r;
  return notes_family(HandoutMasterPart{}, pml::write_handout_master_part, pml::read_handout_master_part);
}

// Removes a part with its relationships part and its content-type Override.
void remove_part_with_records(opc::Package& package, std::string_view part_name) {
  package.take_part_bytes(part_name);
  package.take_relationship_set(part_name);
  package.content_types.remove_content_type_override(part_name);
}

}  // namespace

// ---------------------------------------------------------------------------
// Moving

std::expected<void, KavloError> move_slide(Presentation& document, std::size_t from, std::size_t to) {
  const std::size_t n = document.slides.size();
  if (from >= n) return std::unexpected(KavloError::UnknownSlideIndex{from, n});
  if (to >= n) return std::unexpected(KavloError::UnknownSlideIndex{to, n});
  if (from == to) return {};
  // The lists are parallel when the document was loaded; a list that is not
  // would have the wrong entry moved, so nothing is moved at all.
  if (document.presentation->slides.entries.size() != n)
    return std::unexpected(KavloError::MalformedPart{document.main_part_name,
                                                     "slide list and slide records differ in length"});

  // Each list takes the record out of its chunk and puts it into the chunk
  // at its new place; the chunks between keep their records and stay
  // shared with the live document.
  auto move_one = [&](auto& list) { list.move(from, to); };
  move_one(document.slides);
  pml::PresentationPart& part = document.presentation.mut();
  pml::keep_ids_as_read_in_step(part, move_one);
  move_one(part.slides.entries);
  return {};
}

// ---------------------------------------------------------------------------
// Removing

std::expected<void, KavloError> remove_slide(Presentation& document, std::size_t index,
                                             const PublishOptions& options) {
  const std::size_t n = document.slides.size();
  if (index >= n) return std::unexpected(KavloError::UnknownSlideIndex{index, n});
  if (document.presentation->slides.entries.size() != n)
    return std::unexpected(KavloError::MalformedPart{document.main_part_name,
                                                     "slide list and slide records differ in length"});

  Presentation staged = clone_document(document);
  const SlideEntry removed = staged.slides[index];
  const std::string rel_id = staged.presentation->slides.entries[index].rel_id;

  // Sections keep their place, also when they lose their last slide.
  {
    const auto& sections = staged.presentation->sections;
    const bool listed = std::any_of(sections.begin(), sections.end(), [&](const pml::PresentationSection& s) {
      return std::find(s.slide_ids.begin(), s.slide_ids.end(), removed.slide_id) != s.slide_ids.end();
    });
    if (listed) {
      pml::PresentationPart& part = staged.presentation.mut();
      for (pml::PresentationSection& s : part.sections) std::erase(s.slide_ids, removed.slide_id);
      part.sections_edited = true;
    }
  }

  // Custom shows lose every reference to the slide; a show left empty stays.
  // A part whose written form reads back to it and holds no custom show
  // list keeps its model: cutting nothing and reading back gives it again.
  const bool no_custom_shows = reads_back_from_written_form(staged.presentation) &&
                               staged.presentation.written()->view().find("custShowLst") == std::string_view::npos;
  if (!no_custom_shows) {
    auto part = without_custom_show_references(staged.presentation.get(), rel_id);
    if (!part) return std::unexpected(malformed_part_error(staged.main_part_name, part.error()));
    staged.presentation = SharedModel<pml::PresentationPart>(std::move(*part));
  }

  // Jumps of the other parts to this one go nowhere from now on.
  std::unordered_set<std::string> candidates;
  const std::string_view removed_notes = removed.notes ? std::string_view(removed.notes->part_name) : std::string_view();
  if (auto r = neutralize_all_jumps(staged, removed.part_name, removed_notes, candidates); !r) return r;

  // The parts that existed only for the slide. Media they used become
  // candidates; targets of the comments part do not.
  media_targets_of_part(staged.package, removed.part_name, candidates);
  if (removed.notes) {
    media_targets_of_part(staged.package, removed.notes->part_name, candidates);
    remove_part_with_records(staged.package, removed.notes->part_name);
  }
  if (removed.comments) remove_part_with_records(staged.package, removed.comments->part_name);
  remove_part_with_records(staged.package, removed.part_name);

  if (opc::RelationshipSet* set = staged.package.relationship_set_mut(staged.main_part_name))
    remove_relationship(*set, rel_id);

  {
    pml::PresentationPart& part = staged.presentation.mut();
    const auto at = static_cast<std::ptrdiff_t>(index);
    pml::keep_ids_as_read_in_step(part, [&](pml::SlideRelIds& ids) { ids.erase(ids.begin() + at); });
    part.slides.entries.erase(part.slides.entries.begin() + at);
    staged.slides.erase(staged.slides.begin() + static_cast<std::ptrdiff_t>(index));
  }

  remove_unreferenced_parts(staged.package, candidates);
  staged.image_store = inventory_media_parts(staged.package);

  return publish_staged_document(document, std::move(staged), options);
}

}  // namespace kavlo::engine
