// Notes pages: one printed speaker-notes page per slide, in slide order.
// Each page is the notes master (the deck's, or a neutral one built in
// memory when the deck has none) on the notes size, with the slide's notes
// slide laid into it: the notes text in the master's body placeholder, the
// slide's rendered picture in its slide-image placeholder, and the master's
// header, date, footer and page number as the notes slide and p:hf leave
// them. The pages come back in the record slide renders use, so the PDF
// writer and the rasteriser take them unchanged.
//
// Everything works on the written-back package and a working copy of it:
// the shapes of a page resolve their relationships through one synthetic
// part that carries the master's and the notes slide's relationships under
// fresh Ids; the caller's document never sees it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "pml/parts/notes_part.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_tree.h"
#include "scene/page_model.h"
#include "text/fonts/font_directories.h"

namespace kavlo::engine {

// The part the shapes of every notes page are drawn as belonging to.
inline constexpr std::string_view kNotesExportPart = "/ppt/kavlo-notes-export.xml";
// The name of the neutral notes master.
inline constexpr std::string_view kNeutralNotesMasterPart = "/ppt/kavlo-neutral-notes-export.xml";

// The notes pages of the deck read from `package` (the document written
// back), one per slide with page numbers 1, 2, ... whatever firstSlideNum
// says. The diagnostics are the slide run's, then each page's with the font
// notices not listed yet. A deck without slides has no pages and no
// diagnostics. The first failing page ends the call.
std::expected<scene::RenderedDocument, KavloError> render_notes_pages(const Presentation& document,
                                                                      const opc::Package& package,
                                                                      std::vector<text::CallerFont> caller_fonts);

// --- The steps of a notes run, for its tests.

// The neutral notes master: no background, no p:hf, no text styles, and six
// placeholders (header, date, slide image, body, footer, slide number) at
// the places of a letter-sized notes page.
std::expected<pml::NotesPart, KavloError> build_neutral_notes_master();

// Whether two placeholder keys are of one kind on a notes page: the same
// type, title standing for ctrTitle and body, subTitle and obj for each
// other, unrecognised types by their text. The idx takes no part: notes
// slides number their placeholders on their own (a notes body usually has
// idx 1 where the notes master's date placeholder has it too).
bool notes_placeholder_types_match(const pml::PlaceholderKey& a, const pml::PlaceholderKey& b);
// Whether two keys name the same notes placeholder: of one kind, and their
// idx values (when both have one) equal.
bool notes_placeholder_keys_match(const pml::PlaceholderKey& a, const pml::PlaceholderKey& b);

// "PlaceholderKey { ph_type: Body, idx: Some(1) }", with None for no idx and
// Other("text") for an unrecognised type.
std::string placeholder_key_debug_text(const pml::PlaceholderKey& key);

// The links of a notes slide: its content type, its notes master (the one
// in use; with the neutral master only when it names one), and the slide it
// names, if any, which must be `slide_part`. Render errors as in the
// messages "{notes}: expected notes-slide content type", "{notes}: notes
// master {named} differs from presentation master {in use}", "{notes}: found
// {n} relationships of type {slide type}, expected at most one", "{notes}:
// source slide {target} differs from owner {slide}".
std::expected<void, KavloError> validate_notes_slide_links(const opc::Package& package, std::string_view slide_part,
                                                           std::string_view notes_part, std::string_view master_part,
                                                           bool real_master);

// The relationships of `part` under the Ids `prefix`1, `prefix`2, ... in
// list order, internal targets made absolute against `part`, and the map
// from each old Id to its new one. Render "{part}: duplicate relationship id
// {id}" when two share an Id.
struct ReassignedRelationships {
  std::vector<opc::Relationship> relationships;
  opc::RelationshipIdMap ids;
};
std::expected<ReassignedRelationships, KavloError> reassign_relationship_ids(const opc::Package& package,
                                                                             std::string_view part,
                                                                             std::string_view prefix);

// One placeholder shape of a notes slide and whether a master placeholder
// took it.
struct NotesPlaceholder {
  pml::PlaceholderKey key;
  const pml::ShapeElement* shape = nullptr;
  bool taken = false;
};

// The p:sp placeholders of a notes slide's tree, groups entered. Render
// "notes slide has ambiguous placeholder {key}" for two that match.
std::expected<std::vector<NotesPlaceholder>, KavloError> collect_notes_placeholders(const pml::GroupShape& tree);

// Fills the master's placeholder shapes (groups entered) from the notes
// slide: each takes the shape properties of the notes placeholder of its
// kind (of several, the one of its idx) over its own, and its text body (with a shape style of its
// own the notes placeholder brings its non-visual properties and style
// too); a master placeholder nothing matches is removed. Render errors
// "notes master placeholder {key} matches multiple notes-slide
// placeholders" and "notes master has duplicate placeholder {key}".
std::expected<void, KavloError> match_notes_master_placeholders(std::vector<pml::ShapeTreeChild>& master_shapes,
                                                                std::vector<NotesPlaceholder>& notes);

// Removes every child that is not a placeholder, groups entered; a group
// left empty goes too.
void strip_non_placeholder_shapes(std::vector<pml::ShapeTreeChild>& shapes);

// Slide-image placeholders (shapes and pictures) among the shapes, groups
// entered.
std::size_t count_slide_image_placeholders(const std::vector<pml::ShapeTreeChild>& shapes);

}  // namespace kavlo::engine
