// Notes slides, the notes master and the handout master: one model, one
// reader and one writer for the three parts, selected by the part kind.
//
// Like the slide family, the reader types what the system edits and keeps
// the rest as retained content with its slot; unlike it, the order of the
// children is checked by a small state machine with one message, and text,
// comments and processing instructions between the root's children are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "pml/parts/common_slide_data.h"
#include "pml/parts/retained.h"
#include "pml/parts/text_styles.h"

namespace kavlo::pml {

enum class NotesPartKind : std::uint8_t { NotesSlide = 0, NotesMaster = 1, HandoutMaster = 2 };

// "p:notes", "p:notesMaster", "p:handoutMaster".
std::string_view notes_part_root_name(NotesPartKind kind);

struct NotesPart {
  NotesPartKind part_kind = NotesPartKind::NotesSlide;
  CommonSlideData common_data;
  std::optional<ColorMapOverride> color_map_override;  // notes slides
  std::optional<ColorMap> color_map;                   // the two masters (always present after reading)
  std::optional<HeaderFooterFlags> header_footer;      // the two masters
  std::optional<ListStyle> notes_style;                // notes masters
  std::vector<RetainedAttribute> root_attributes;
  // Unmodelled children, and the text, CDATA, comments, instructions and
  // document types between the root's children. Slots: 0 before p:cSld, 1
  // after it, 2 after the colour map or override, 3 after p:hf, 4 after
  // p:notesStyle, and one more than its own slot after p:extLst.
  std::vector<RetainedFragment> retained_children;

  bool operator==(const NotesPart&) const = default;
};

// ---------------------------------------------------------------------------
// Reading

XmlResult<NotesPart> read_notes_slide_part(std::string_view payload);
XmlResult<NotesPart> read_notes_master_part(std::string_view payload);
XmlResult<NotesPart> read_handout_master_part(std::string_view payload);
// The reader of `kind` over a part's payload buffer, read in place: the
// slices of the shape tree refer to the payload instead of a copy.
// The text of the part is read with `kept` (see dml::text::KeptReads) when
// given.
XmlResult<NotesPart> read_notes_family_payload(const base::SharedBytes& payload, NotesPartKind kind,
                                               dml::text::KeptReads* kept = nullptr);

// What one read keeps besides the part: the retained slot (the slot that
// retained content met now goes to, advancing past each modelled child read)
// and which modelled children were met.
struct NotesReadState {
  std::size_t retained_slot = 0;
  bool common_data_read = false;
  bool extension_list_read = false;
  SharedBuffer payload;  // the buffer the input lies in, when read in place
  // Every child captured before it is read (see SlideReadState).
  bool capture_children = false;
  dml::text::KeptReads* kept = nullptr;  // as for SlideReadState
};

// Finds and checks the root and reads its content; nothing after the root
// is looked at. The requirement of the kind is left to the readers above.
XmlResult<NotesPart> read_notes_family_part(std::string_view payload, NotesPartKind kind);
XmlResult<NotesPart> read_notes_family_part(std::string_view payload, NotesPartKind kind,
                                                 NotesReadState& state);

// One captured child element of the root, ready to be placed.
// `bytes` is a copy of `text` for every child but p:cSld, which is read from
// `text` in place.
struct NotesChild {
  std::string_view local_name;
  bool presentation_ml = false;
  const xml::NamespaceFrame* scope = nullptr;
  std::string_view text;  // the child's exact text: read in place, copied only where kept
};

// Places one child element: typed field or retained fragment.
XmlResult<void> read_notes_family_child(NotesPart& part, NotesReadState& state, NotesChild child);

// InvalidValue "{element} is duplicated or out of sequence in {root}".
XmlModelError notes_sequence_error(std::string_view element, NotesPartKind kind);

// ---------------------------------------------------------------------------
// Writing

XmlResult<std::string> write_notes_slide_part(const NotesPart& part);
XmlResult<std::string> write_notes_master_part(const NotesPart& part);
XmlResult<std::string> write_handout_master_part(const NotesPart& part);
// Whichever of the three the part's kind asks for.
XmlResult<std::string> write_notes_family_part(const NotesPart& part);

// The root start tag: the fixed declarations, then the retained attributes.
void write_notes_root_start(std::string& out, NotesPartKind kind, const std::vector<RetainedAttribute>& attributes);

}  // namespace kavlo::pml
