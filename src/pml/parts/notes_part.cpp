/*
 * The readers named after one part kind, and read_notes_family_payload, go through
 * read_with_requirement, which parses the root and then checks that the children the kind needs
 * were met. During a read, the retained slot in NotesReadState is both the position reached in the
 * child sequence and the slot given to content kept as text. The writer walks the same slot
 * numbers in ascending order, which is how kept content returns to its place. The per-kind slot
 * tables, the state changes in read_notes_family_child and the order of writes in
 * write_notes_family_part therefore have to change together.
 */
#include "pml/parts/notes_part.h"

#include <utility>

#include "pml/parts/common_slide_data.h"
#include "pml/parts/slide_part.h"
#include "pml/parts/slide_reading.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

// The slot p:extLst takes, and the states at which it is accepted.
std::size_t extension_slot(NotesPartKind kind) {
  // The slot is the one after the last typed child the kind can hold, so p:extLst is written
  // behind that child's place even when the child is absent. The returns after these switches are
  // reached only by a value outside the enumerators.
  switch (kind) {
    case NotesPartKind::NotesSlide: return 2;
    case NotesPartKind::NotesMaster: return 4;
    case NotesPartKind::HandoutMaster: return 3;
  }
  return 2;
}
bool extension_allowed(NotesPartKind kind, std::size_t state) {
  // The lowest state accepted is the one after the last required child: p:cSld for a notes slide,
  // p:clrMap for a master. A notes master with p:extLst straight after p:clrMap is accepted at
  // state 2, files the list in slot 4 and moves to state 5, where a later p:hf or p:notesStyle is
  // refused.
  switch (kind) {
    case NotesPartKind::NotesSlide: return state == 1 || state == 2;
    case NotesPartKind::NotesMaster: return state >= 2 && state <= 4;
    case NotesPartKind::HandoutMaster: return state == 2 || state == 3;
  }
  return false;
}

// The last slot each root has a place for.
std::size_t last_slot(NotesPartKind kind) {
  // This has to stay extension_slot(kind) + 1, the state read_notes_family_child enters after
  // p:extLst. The writer passes it to check_retained_slots as the upper bound, so a smaller value
  // would reject content that the reader itself had filed.
  switch (kind) {
    case NotesPartKind::NotesSlide: return 3;
    case NotesPartKind::NotesMaster: return 5;
    case NotesPartKind::HandoutMaster: return 4;
  }
  return 3;
}

XmlModelError wrong_kind(NotesPartKind wanted, NotesPartKind given) {
  return slide_reading::wrong_writer_kind(notes_part_root_name(wanted), notes_part_root_name(given));
}

// Adds the per-kind requirement to the plain read. The state lives here rather than in the inner
// reader because common_data_read is still needed once the part has been returned.
XmlResult<NotesPart> read_with_requirement(std::string_view payload, NotesPartKind kind,
                                           SharedBuffer buffer = nullptr, dml::text::KeptReads* kept = nullptr) {
  NotesReadState state;
  state.kept = kept;
  state.payload = slide_reading::payload_buffer(payload, std::move(buffer));
  auto part = read_notes_family_part(payload, kind, state);
  if (!part) return part;
  // Checked after the whole root has been read, so a syntax or sequence error is reported in
  // preference to a missing child. Only the two masters need a colour map.
  auto met = slide_reading::check_part_requirement(kind != NotesPartKind::NotesSlide, part->color_map.has_value(),
                                                   state.common_data_read);
  KAVLO_TRY(met);
  return part;
}

}  // namespace

std::string_view notes_part_root_name(NotesPartKind kind) {
  switch (kind) {
    case NotesPartKind::NotesSlide: return "p:notes";
    case NotesPartKind::NotesMaster: return "p:notesMaster";
    case NotesPartKind::HandoutMaster: return "p:handoutMaster";
  }
  return "p:notes";
}

namespace {

// What a root of the kind left unclosed is missing.
std::string_view unclosed_root_text(NotesPartKind kind) {
  switch (kind) {
    case NotesPartKind::NotesSlide: return "closing p:notes";
    case NotesPartKind::NotesMaster: return "closing p:notesMaster";
    case NotesPartKind::HandoutMaster: return "closing p:handoutMaster";
  }
  return "closing p:notes";
}

}  // namespace

XmlModelError notes_sequence_error(std::string_view element, NotesPartKind kind) {
  return XmlModelError::invalid_value(std::string(element) + " is duplicated or out of sequence in " +
                                      std::string(notes_part_root_name(kind)));
}

// ---------------------------------------------------------------------------
// Reading

XmlResult<void> read_notes_family_child(NotesPart& part, NotesReadState& state, NotesChild child) {
  const NotesPartKind kind = part.part_kind;
  const NamespaceFrame& scope = *child.scope;
  const std::string_view local = child.local_name;
  // Leaves the state alone, so consecutive kept children share a slot and are told apart by their
  // order in the vector.
  auto retain = [&](std::size_t slot) -> XmlResult<void> {
    part.retained_children.push_back(RetainedFragment{std::string(child.text), slot, {}});
    return {};
  };
  auto fixed_prefixes = [&] { return check_fixed_prefix(scope, {"p", "a", "r"}); };
  const bool notes_slide = kind == NotesPartKind::NotesSlide;

  // An element of another namespace is kept before any name is compared, so a foreign "cSld"
  // neither fills the typed field nor advances the sequence.
  if (!child.presentation_ml) return retain(state.retained_slot);
  if (local == "cSld") {
    if (state.retained_slot != 0 || state.common_data_read) return std::unexpected(notes_sequence_error("p:cSld", kind));
    if (auto ok = fixed_prefixes(); !ok) return ok;
    auto data = read_common_slide_data(child.text, scope, state.payload, state.capture_children, state.kept);
    KAVLO_TRY(data);
    part.common_data = std::move(*data);
    state.common_data_read = true;
    state.retained_slot = 1;
    return {};
  }
  // The kind is part of the condition: p:clrMapOvr in a master, or p:clrMap in a notes slide,
  // matches no typed branch and ends as kept content at the current slot instead of an error.
  if (local == "clrMapOvr" && notes_slide) {
    if (state.retained_slot != 1 || part.color_map_override)
      return std::unexpected(notes_sequence_error("p:clrMapOvr", kind));
    if (auto ok = fixed_prefixes(); !ok) return ok;
    auto override_map = read_color_map_override(child.text, scope);
    KAVLO_TRY(override_map);
    part.color_map_override = std::move(*override_map);
    state.retained_slot = 2;
    return {};
  }
  if (local == "clrMap" && !notes_slide) {
    if (state.retained_slot != 1 || part.color_map) return std::unexpected(notes_sequence_error("p:clrMap", kind));
    auto map = read_color_map(child.text, scope);
    KAVLO_TRY(map);
    part.color_map = std::move(*map);
    state.retained_slot = 2;
    return {};
  }
  if (local == "hf" && !notes_slide) {
    if (state.retained_slot != 2 || part.header_footer) return std::unexpected(notes_sequence_error("p:hf", kind));
    if (auto ok = fixed_prefixes(); !ok) return ok;
    auto flags = read_header_footer(child.text, scope);
    KAVLO_TRY(flags);
    part.header_footer = std::move(*flags);
    state.retained_slot = 3;
    return {};
  }
  if (local == "notesStyle" && kind == NotesPartKind::NotesMaster) {
    // Two states are accepted because p:hf is optional: 2 directly after p:clrMap, 3 after p:hf.
    if ((state.retained_slot != 2 && state.retained_slot != 3) || part.notes_style)
      return std::unexpected(notes_sequence_error("p:notesStyle", kind));
    if (auto ok = fixed_prefixes(); !ok) return ok;
    auto style = read_list_style_element(child.text, scope, state.kept, &state.payload);
    KAVLO_TRY(style);
    part.notes_style = std::move(*style);
    state.retained_slot = 4;
    return {};
  }
  if (local == "extLst") {
    // The explicit flag catches a second list, and the state check catches one that comes too
    // early.
    if (state.extension_list_read || !extension_allowed(kind, state.retained_slot))
      return std::unexpected(notes_sequence_error("p:extLst", kind));
    state.extension_list_read = true;
    // The state moves past the list's own slot, so text or comments after p:extLst are written
    // after it and not mixed with what shares its slot.
    state.retained_slot = extension_slot(kind) + 1;
    return retain(extension_slot(kind));
  }
  return retain(state.retained_slot);
}

namespace {

// p:cSld read straight from the reader's input rather than captured first,
// as slides do (see take_common_slide_data there): the offset just after
// its end tag, or nothing to have it captured and placed as before.
std::optional<std::size_t> take_notes_common_data(NotesPart& part, NotesReadState& state, const Event& tag,
                                                  const NamespaceFrame& frame, const xml::Reader& at) {
  if (state.capture_children || xml::local_name_of(tag.name) != "cSld" ||
      !in_namespace(frame, tag.name, kPresentationMlNamespace))
    return std::nullopt;
  // A sequence or prefix problem gives nothing here instead of an error. The child is then
  // captured and reaches read_notes_family_child, which reports it with its usual message.
  if (state.retained_slot != 0 || state.common_data_read || !check_fixed_prefix(frame, {"p", "a", "r"}))
    return std::nullopt;
  auto data = read_leading_common_slide_data(at, tag, frame, state.payload, state.kept);
  // A failed read falls back in the same way. Part and state are changed only after success, so
  // the second attempt starts from the same position, with state 0 and no common data.
  if (!data) return std::nullopt;
  part.common_data = std::move(data->first);
  state.common_data_read = true;
  state.retained_slot = 1;
  return data->second;
}

}  // namespace

XmlResult<NotesPart> read_notes_family_part(std::string_view payload, NotesPartKind kind,
                                                 NotesReadState& state) {
  xml::Reader reader(payload);
  return slide_reading::read_family_part(
      reader, notes_part_root_name(kind), unclosed_root_text(kind),
      [&](const Event& root) -> XmlResult<NotesPart> {
        NotesPart part;
        // Has to be set before any child is placed, since read_notes_family_child takes the kind
        // from the part and not from an argument.
        part.part_kind = kind;
        auto attributes = collect_retained_attributes(root, {"p", "a", "r"});
        KAVLO_TRY(attributes);
        part.root_attributes = std::move(*attributes);
        return part;
      },
      [&](NotesPart& part, const Event& tag, const NamespaceFrame& frame, const xml::Reader& at) {
        return take_notes_common_data(part, state, tag, frame, at);
      },
      [&](NotesPart& part, const Event& tag, const NamespaceFrame& frame, std::string_view text) {
        NotesChild child{xml::local_name_of(tag.name), in_namespace(frame, tag.name, kPresentationMlNamespace), &frame,
                         text};
        return read_notes_family_child(part, state, std::move(child));
      },
      [&](NotesPart& part, const Event& ev) {
        // Text, references, CDATA, comments, instructions and document types
        // are kept; a declaration is not.
        if (ev.kind != EventKind::Declaration)
          part.retained_children.push_back(RetainedFragment{std::string(ev.raw), state.retained_slot, {}});
      });
}

// Uses a fresh state without a payload buffer or kept reads. The result may lack a colour map even
// for a master, and write_notes_family_part would then refuse it.
XmlResult<NotesPart> read_notes_family_part(std::string_view payload, NotesPartKind kind) {
  NotesReadState state;
  return read_notes_family_part(payload, kind, state);
}

XmlResult<NotesPart> read_notes_slide_part(std::string_view payload) {
  return read_with_requirement(payload, NotesPartKind::NotesSlide);
}
XmlResult<NotesPart> read_notes_master_part(std::string_view payload) {
  return read_with_requirement(payload, NotesPartKind::NotesMaster);
}
XmlResult<NotesPart> read_handout_master_part(std::string_view payload) {
  return read_with_requirement(payload, NotesPartKind::HandoutMaster);
}
// The view and the buffer must come from the same SharedBytes, because the state's buffer is what
// slices of the view rely on.
XmlResult<NotesPart> read_notes_family_payload(const base::SharedBytes& payload, NotesPartKind kind,
                                               dml::text::KeptReads* kept) {
  return read_with_requirement(payload.view(), kind, payload.buffer(), kept);
}

// ---------------------------------------------------------------------------
// Writing

void write_notes_root_start(std::string& out, NotesPartKind kind, const std::vector<RetainedAttribute>& attributes) {
  write_family_root_start(out, notes_part_root_name(kind), {}, {}, attributes);
}

// Fields that do not belong to the part's kind are skipped without an error: a header_footer set
// on a notes slide, or a notes_style on a handout master, does not appear in the output.
XmlResult<std::string> write_notes_family_part(const NotesPart& part) {
  const NotesPartKind kind = part.part_kind;
  const std::string_view root = notes_part_root_name(kind);
  KAVLO_TRY(check_retained_slots(part.retained_children, last_slot(kind), root));
  const bool notes_slide = kind == NotesPartKind::NotesSlide;
  // Guards the dereference of color_map below, for parts built in memory or read without the
  // requirement check.
  if (!notes_slide && !part.color_map)
    return std::unexpected(XmlModelError::invalid_value(std::string(root) + " needs a colour map"));

  std::string out;
  // The head receives the retained children as well, because the slots written in this function
  // begin at 2.
  KAVLO_TRY(write_family_head(out, root, {}, {}, part.root_attributes, part.common_data, part.retained_children));
  const auto& retained = part.retained_children;
  if (notes_slide) {
    if (part.color_map_override)
      KAVLO_TRY(write_colour_map_override(out, *part.color_map_override));
  } else {
    KAVLO_TRY(write_colour_map(out, *part.color_map));
  }
  // Written even when a notes slide has no override, since p:extLst is filed in slot 2 there
  // whether or not an override came before it.
  write_retained_at_slot(out, retained, 2);
  if (!notes_slide) {
    if (part.header_footer)
      KAVLO_TRY(write_header_footer(out, *part.header_footer));
    write_retained_at_slot(out, retained, 3);
  }
  if (kind == NotesPartKind::NotesMaster) {
    if (part.notes_style)
      KAVLO_TRY(write_list_style_element(out, *part.notes_style, "p:notesStyle"));
    write_retained_at_slot(out, retained, 4);
  }
  // The slot after p:extLst.
  write_retained_at_slot(out, retained, last_slot(kind));
  xml::append_end_tag(out, root);
  return out;
}

// The three named writers refuse a part of another kind rather than convert it. Callers that
// accept any kind use write_notes_family_part, which follows part_kind.
XmlResult<std::string> write_notes_slide_part(const NotesPart& part) {
  if (part.part_kind != NotesPartKind::NotesSlide)
    return std::unexpected(wrong_kind(NotesPartKind::NotesSlide, part.part_kind));
  return write_notes_family_part(part);
}

XmlResult<std::string> write_notes_master_part(const NotesPart& part) {
  if (part.part_kind != NotesPartKind::NotesMaster)
    return std::unexpected(wrong_kind(NotesPartKind::NotesMaster, part.part_kind));
  return write_notes_family_part(part);
}

XmlResult<std::string> write_handout_master_part(const NotesPart& part) {
  if (part.part_kind != NotesPartKind::HandoutMaster)
    return std::unexpected(wrong_kind(NotesPartKind::HandoutMaster, part.part_kind));
  return write_notes_family_part(part);
}

}  // namespace kavlo::pml
