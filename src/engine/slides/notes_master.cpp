/*
 * Gives a staged presentation a notes master and keeps three records of it in step: the main
 * part's relationship, the id listed in the presentation model, and the owner held in `parts`.
 * Adding fills the package first, then the model, then the owner, because the listed id is the one
 * the new relationship receives. Ensuring runs the other way: it starts from the owner, demands
 * one relationship that resolves to it, and lists that id on a clone. The clone replaces the model
 * only after the notes of the slides pass the inheritance test.
 */
#include "engine/slides/notes_master.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/part_numbering.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "pml/names.h"
#include "pml/parts/presentation_part.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

using pml::kNotesMasterContentType;
using pml::kThemeContentType;

KavloError add_error(std::string message) {
  return KavloError::InvalidPresentationMutation{"add notes master", std::move(message)};
}

// Names the main part in the error, even when the mismatch was found in its relationships or in a
// slide's notes.
KavloError presentation_error(const Presentation& staged, std::string message) {
  return KavloError::MalformedPart{staged.main_part_name, std::move(message)};
}

}  // namespace

bool notes_slide_inherits_master(std::string_view notes_part, std::string_view master_part,
                                 const opc::RelationshipSet* notes_relationships) {
  if (notes_relationships == nullptr) return false;
  const opc::Relationship* first = nullptr;
  for (const opc::Relationship& r : notes_relationships->relationships) {
    if (r.type != pml::rel::kNotesMaster) continue;
    // A second notesMaster relationship makes the answer false even if both point at the same
    // part.
    if (first != nullptr) return false;
    first = &r;
  }
  if (first == nullptr) return false;
  // An absent target mode counts as internal.
  if (first->target_mode && *first->target_mode != "Internal") return false;
  // The target is relative to the notes part: "../notesMasters/notesMaster1.xml" seen from
  // "/ppt/notesSlides/notesSlide1.xml" is "/ppt/notesMasters/notesMaster1.xml".
  return opc::resolve_relationship_target(notes_part, first->target) == master_part;
}

std::expected<void, KavloError> add_notes_master(Presentation& staged) {
  auto templ = open_default_template();
  KAVLO_TRY(templ);
  if (!templ->parts.part_name<NotesMasterPart>() || !templ->parts.get_or_null<NotesMasterPart>())
    return std::unexpected(add_error("the bundled template has no notes master"));
  const std::string& template_master = *templ->parts.part_name<NotesMasterPart>();

  std::optional<std::string> template_theme;
  if (const opc::RelationshipSet* set = templ->package.relationship_set(template_master)) {
    for (const opc::Relationship& r : set->relationships) {
      // The first theme relationship decides: if its target fails to resolve as internal, the
      // whole call fails and no later one is tried.
      if (r.type != pml::rel::kTheme) continue;
      KAVLO_TRY(resolve_internal_target(template_master, r));
      template_theme = opc::resolve_relationship_target(template_master, r.target);
      break;
    }
  }
  if (!template_theme) return std::unexpected(add_error("the bundled notes master has no theme"));

  // Names are picked against the staged package, not the template, so the copies may carry other
  // numbers than their sources.
  const std::string master_name =
      next_part_name_after_highest(staged.package, "/ppt/notesMasters", "notesMaster", "xml");
  const std::string theme_name = next_part_name_after_highest(staged.package, "/ppt/theme", "theme", "xml");
  const base::SharedBytes* master_bytes = templ->package.part_bytes(template_master);
  if (master_bytes == nullptr) return std::unexpected(KavloError::MissingPart{template_master});
  const base::SharedBytes* theme_bytes = templ->package.part_bytes(*template_theme);
  if (theme_bytes == nullptr) return std::unexpected(KavloError::MissingPart{*template_theme});
  // The template's buffers live in the template document: copy the bytes.
  staged.package.set_part_bytes(master_name, std::string(master_bytes->view()));
  staged.package.set_part_bytes(theme_name, std::string(theme_bytes->view()));

  // The theme may have been renumbered, so its relationship is built from the new names instead of
  // being copied from the template.
  opc::RelationshipSet master_rels = opc::RelationshipSet::fresh();
  opc::add_relationship(master_rels, pml::rel::kTheme, relative_target(master_name, theme_name));
  staged.package.set_relationship_set(master_name, std::move(master_rels));
  // Each part needs an override under its own name, since the xml extension alone does not tell a
  // notes master or a theme from other XML parts.
  staged.package.content_types.set_content_type_override(master_name, kNotesMasterContentType);
  staged.package.content_types.set_content_type_override(theme_name, kThemeContentType);

  // Starts from a copy of the present list, so the relationships already there keep their ids; a
  // main part without a list starts an empty one.
  opc::RelationshipSet main_rels = opc::RelationshipSet::fresh();
  if (const opc::RelationshipSet* existing = staged.package.relationship_set(staged.main_part_name))
    main_rels = *existing;
  const std::string rel_id = opc::add_relationship(main_rels, pml::rel::kNotesMaster,
                                                   relative_target(staged.main_part_name, master_name));
  // The id is inserted into a copy of the model, which is installed only once the insertion has
  // succeeded.
  pml::PresentationPart part = staged.presentation.get();
  if (auto inserted = pml::insert_notes_master_id(part, rel_id); !inserted)
    return std::unexpected(malformed_part_error(staged.main_part_name, inserted.error()));
  staged.package.set_relationship_set(staged.main_part_name, std::move(main_rels));
  staged.presentation = SharedModel<pml::PresentationPart>(std::move(part));
  // The owner takes the template's already parsed model, so the copied bytes are not read again
  // here.
  if (staged.parts.insert<NotesMasterPart>(master_name, SharedModel<pml::NotesPart>(
                                                             templ->parts.get_or_null<NotesMasterPart>()->get())) ==
      nullptr)
    return std::unexpected(add_error("notes master part name is taken"));
  return {};
}

namespace {

// Whether registering a notes master relationship id leaves the
// presentation model as it is; kept with the model, so that the notes edits
// of one deck decide it once rather than writing and scanning the part each
// time.
struct NotesMasterRegistration {
  // The id that `unchanged` was worked out for; the answer says nothing about another id.
  std::string rel_id;
  bool unchanged = false;
};

// True is proof that nothing would change, but false is not proof of a change. If the kept record
// is for rId5 and rId7 is asked, the result is false and the caller compares for itself. A failed
// insertion also gives false, so the caller repeats it and reports the error.
bool registration_leaves_model(const SharedModel<pml::PresentationPart>& model, const std::string& rel_id) {
  auto known = model.derived<NotesMasterRegistration>([&](const pml::PresentationPart& part) {
    pml::PresentationPart clone = part;
    const bool inserted = pml::insert_notes_master_id(clone, rel_id).has_value();
    return NotesMasterRegistration{rel_id, inserted && clone == part};
  });
  return known->rel_id == rel_id && known->unchanged;
}

}  // namespace

std::expected<void, KavloError> ensure_notes_master_relationship(Presentation& staged) {
  if (!staged.parts.part_name<NotesMasterPart>())
    return std::unexpected(presentation_error(staged, "presentation has no notes master owner"));
  const opc::RelationshipSet* set = staged.package.relationship_set(staged.main_part_name);
  if (set == nullptr) return std::unexpected(presentation_error(staged, "notes master has no global relationship"));
  // A main part holds a relationship per slide: only the chunks of its list
  // that may hold the type are read.
  std::vector<const opc::Relationship*> found;
  set->relationships.for_each_of_types({pml::rel::kNotesMaster}, [&](const opc::Relationship& r) {
    // A chunk that is read may hold other types as well, so the type is tested again.
    if (r.type == pml::rel::kNotesMaster) found.push_back(&r);
  });
  if (found.size() != 1)
    return std::unexpected(presentation_error(staged, "notes master requires exactly one global relationship"));
  KAVLO_TRY(resolve_internal_target(staged.main_part_name, *found[0]));
  if (opc::resolve_relationship_target(staged.main_part_name, found[0]->target) != *staged.parts.part_name<NotesMasterPart>())
    return std::unexpected(presentation_error(staged, "notes master global relationship disagrees with its owner"));

  if (registration_leaves_model(staged.presentation, found[0]->id)) return {};
  pml::PresentationPart clone = staged.presentation.get();
  if (auto inserted = pml::insert_notes_master_id(clone, found[0]->id); !inserted)
    return std::unexpected(malformed_part_error(staged.main_part_name, inserted.error()));
  // An unchanged model writes the same bytes: the registration is there
  // already, and neither form need be written to tell.
  if (clone == staged.presentation.get()) return {};
  auto before = pml::write_presentation_part(staged.presentation.get());
  if (!before) return std::unexpected(malformed_part_error(staged.main_part_name, before.error()));
  auto after = pml::write_presentation_part(clone);
  if (!after) return std::unexpected(malformed_part_error(staged.main_part_name, after.error()));
  // Models can differ and still be written alike; the staged model then stays as it is.
  if (*before == *after) return {};

  for (const SlideEntry& slide : std::as_const(staged.slides)) {
    if (!slide.notes) continue;
    const std::string& notes = slide.notes->part_name;
    // Slides with notes must already reach the owner through their own single relationship; one
    // with none, several or another target refuses the registration.
    if (!notes_slide_inherits_master(notes, *staged.parts.part_name<NotesMasterPart>(), staged.package.relationship_set(notes)))
      return std::unexpected(
          presentation_error(staged, "registering a notes master would change existing notes inheritance"));
  }
  // The first change made to `staged` here, so every earlier return leaves its model and package
  // as they were.
  staged.presentation = SharedModel<pml::PresentationPart>(std::move(clone));
  return {};
}

}  // namespace kavlo::engine
