/*
 * Reads and writes the XML of notes slides, notes masters and handout masters through one shared
 * model, NotesPart, whose part_kind selects the root name and the children that are modelled.
 * Reading finds the root, then passes its direct children one at a time to
 * read_notes_family_child, which parses the modelled ones and keeps the rest as bytes with a slot
 * number. NotesReadState carries the position between children, and that same number is the slot
 * given to kept content. Writing emits modelled children in fixed order and puts the kept content
 * of each slot back between them.
 */
#include "pml/notes_part.h"

#include <utility>

#include "pml/slide_part.h"
#include "pml/slide_reading.h"

namespace kavlo::pml {

namespace {

using slide_reading::capture_child;
using slide_reading::in_namespace;
using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

// Gives the root name without its prefix, such as "notes" for "p:notes", so that a document using
// another prefix for the same namespace still matches.
std::string_view root_local_name(NotesPartKind kind) { return xml::local_name_of(notes_part_root_name(kind)); }

// The slot p:extLst takes, and the states at which it is accepted.
std::size_t extension_slot(NotesPartKind kind) {
  // The slot lies after the last optional child that the kind models: clrMapOvr for a notes slide,
  // notesStyle for a notes master, hf for a handout master. This table, extension_allowed and
  // last_slot have to change together with the order of writes in write_notes_family_part.
  switch (kind) {
    case NotesPartKind::NotesSlide: return 2;
    case NotesPartKind::NotesMaster: return 4;
    case NotesPartKind::HandoutMaster: return 3;
  }
  return 2;
}
// The lowest state accepted is the one after the last required child, since the optional children
// in between may be absent. A notes master therefore accepts p:extLst from state 2, right after
// p:clrMap, but not from state 1.
bool extension_allowed(NotesPartKind kind, std::size_t state) {
  switch (kind) {
    case NotesPartKind::NotesSlide: return state == 1 || state == 2;
    case NotesPartKind::NotesMaster: return state >= 2 && state <= 4;
    case NotesPartKind::HandoutMaster: return state == 2 || state == 3;
  }
  return false;
}

// The last slot each root has a place for.
std::size_t last_slot(NotesPartKind kind) {
  // One more than extension_slot for each kind, which is the state that reading p:extLst leaves
  // behind. Content after p:extLst is kept under this number.
  switch (kind) {
    case NotesPartKind::NotesSlide: return 3;
    case NotesPartKind::NotesMaster: return 5;
    case NotesPartKind::HandoutMaster: return 4;
  }
  return 3;
}

// Adds the checks for required children that can only be made once the whole root has been read.
// An absent p:cSld leaves no trace in the part itself, so the answer comes from the state flag. A
// p:clrMap is accepted only after p:cSld, so a master lacking p:cSld has already failed before the
// last check, which serves notes slides.
XmlModelResult<NotesPart> read_with_requirement(std::string_view payload, NotesPartKind kind) {
  NotesReadState state;
  auto part = read_notes_family_part(payload, kind, state);
  if (!part) return part;
  if (kind != NotesPartKind::NotesSlide && !part->color_map)
    return std::unexpected(XmlModelError::missing_element("p:clrMap"));
  if (!state.common_data_read) return std::unexpected(XmlModelError::missing_element("p:cSld"));
  return part;
}

}  // namespace

std::string_view notes_part_root_name(NotesPartKind kind) {
  switch (kind) {
    case NotesPartKind::NotesSlide: return "p:notes";
    case NotesPartKind::NotesMaster: return "p:notesMaster";
    case NotesPartKind::HandoutMaster: return "p:handoutMaster";
  }
  // Reached only for a value that is none of the enumerators, which is then treated as a notes
  // slide, as in the slot helpers above.
  return "p:notes";
}

// Builds one message for both faults, for example "p:hf is duplicated or out of sequence in
// p:notesMaster".
XmlModelError notes_sequence_error(std::string_view element, NotesPartKind kind) {
  return XmlModelError::invalid_value(std::string(element) + " is duplicated or out of sequence in " +
                                      std::string(notes_part_root_name(kind)));
}

// ---------------------------------------------------------------------------
// Reading

XmlModelResult<void> read_notes_family_child(NotesPart& part, NotesReadState& state, NotesChild child) {
  // The state only moves forward, and each modelled child names the states it may follow. In a
  // notes master, p:cSld moves 0 to 1, p:clrMap 1 to 2, p:hf 2 to 3, p:notesStyle 2 or 3 to 4, and
  // p:extLst ends at 5. A p:hf after p:notesStyle meets state 4 and is an error.
  const NotesPartKind kind = part.part_kind;
  const NamespaceFrame& scope = *child.scope;
  const std::string_view local = child.local_name;
  // Moves the bytes out of child, so it has to be the last use of them on any path.
  auto retain = [&](std::size_t slot) -> XmlModelResult<void> {
    part.retained_children.push_back(RetainedFragment{std::move(child.bytes), slot, {}});
    return {};
  };
  // Tested against the child's own scope, because a child can redeclare a prefix that the root had
  // bound.
  auto fixed_prefixes = [&] { return check_fixed_prefix(scope, {"p", "a", "r"}); };
  const bool notes_slide = kind == NotesPartKind::NotesSlide;

  // Foreign elements are kept where they stand and leave the state alone, so they may appear
  // between any two modelled children.
  if (!child.presentation_ml) return retain(state.state);
  if (local == "cSld") {
    if (state.state != 0 || state.common_data_read) return std::unexpected(notes_sequence_error("p:cSld", kind));
    if (auto ok = fixed_prefixes(); !ok) return ok;
    auto data = read_common_slide_data(child.bytes, scope);
    if (!data) return std::unexpected(std::move(data.error()));
    part.common_data = std::move(*data);
    state.common_data_read = true;
    state.state = 1;
    return {};
  }
  // The kind is part of the condition, so a p:clrMapOvr in a master is not an error here: it falls
  // through to the end and is kept as bytes. The same holds for p:clrMap or p:hf in a notes slide.
  if (local == "clrMapOvr" && notes_slide) {
    if (state.state != 1 || part.color_map_override)
      return std::unexpected(notes_sequence_error("p:clrMapOvr", kind));
    if (auto ok = fixed_prefixes(); !ok) return ok;
    auto override_map = read_color_map_override(child.bytes, scope);
    if (!override_map) return std::unexpected(std::move(override_map.error()));
    part.color_map_override = std::move(*override_map);
    state.state = 2;
    return {};
  }
  if (local == "clrMap" && !notes_slide) {
    if (state.state != 1 || part.color_map) return std::unexpected(notes_sequence_error("p:clrMap", kind));
    auto map = read_color_map(child.bytes, scope);
    if (!map) return std::unexpected(std::move(map.error()));
    part.color_map = std::move(*map);
    state.state = 2;
    return {};
  }
  if (local == "hf" && !notes_slide) {
    if (state.state != 2 || part.header_footer) return std::unexpected(notes_sequence_error("p:hf", kind));
    if (auto ok = fixed_prefixes(); !ok) return ok;
    auto flags = read_header_footer(child.bytes, scope);
    if (!flags) return std::unexpected(std::move(flags.error()));
    part.header_footer = std::move(*flags);
    state.state = 3;
    return {};
  }
  if (local == "notesStyle" && kind == NotesPartKind::NotesMaster) {
    // State 2 is accepted as well as 3 because p:hf is optional.
    if ((state.state != 2 && state.state != 3) || part.notes_style)
      return std::unexpected(notes_sequence_error("p:notesStyle", kind));
    if (auto ok = fixed_prefixes(); !ok) return ok;
    auto style = read_list_style_element(child.bytes, scope);
    if (!style) return std::unexpected(std::move(style.error()));
    part.notes_style = std::move(*style);
    state.state = 4;
    return {};
  }
  if (local == "extLst") {
    if (state.extension_list_read || !extension_allowed(kind, state.state))
      return std::unexpected(notes_sequence_error("p:extLst", kind));
    state.extension_list_read = true;
    // The list is stored under its own slot, not under the current state. In a notes master
    // without p:hf and p:notesStyle the state goes from 2 to 5 and the list gets slot 4, so it is
    // still written after either child if one is set on the part later.
    state.state = extension_slot(kind) + 1;
    return retain(extension_slot(kind));
  }
  // PresentationML elements that this kind does not model are kept like foreign ones, without
  // advancing the state.
  return retain(state.state);
}

// Expects the reader to stand just after the root's start tag, and returns at the root's end tag
// without reading what follows it.
XmlModelResult<NotesPart> read_notes_family_content(xml::Reader& reader, const xml::Event& root,
                                                    const xml::NamespaceFrame& scope, NotesPartKind kind,
                                                    NotesReadState& state) {
  NotesPart part;
  // Has to be set before the first child is read, since read_notes_family_child takes the kind
  // from the part.
  part.part_kind = kind;
  auto attributes = collect_retained_attributes(root, {"p", "a", "r"});
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  part.root_attributes = std::move(*attributes);

  const std::string_view root_local = root_local_name(kind);
  for (;;) {
    auto ev = read_part_event(reader);
    if (!ev) return std::unexpected(std::move(ev.error()));
    switch (ev->kind) {
      case EventKind::StartTag:
      case EventKind::EmptyTag: {
        // Each child's scope is opened from the root's scope, so declarations made on one sibling
        // do not reach the next.
        auto child_scope = xml::open_element_scope(scope, *ev);
        if (!child_scope) return std::unexpected(std::move(child_scope.error()));
        auto text = capture_child(reader, *ev);
        if (!text) return std::unexpected(std::move(text.error()));
        // The child points at child_scope, which lives only for this case block, so it must be
        // used up before the block ends.
        NotesChild child{xml::local_name_of(ev->name),
                         in_namespace(*child_scope, ev->name, kPresentationMlNamespace), std::move(*text),
                         &*child_scope};
        if (auto placed = read_notes_family_child(part, state, std::move(child)); !placed)
          return std::unexpected(std::move(placed.error()));
        break;
      }
      case EventKind::EndTag:
        // Whole children are taken by capture_child, so the end tag expected at this level is the
        // root's own.
        if (xml::local_name_of(ev->name) == root_local) return part;
        break;
      case EventKind::Declaration:
        break;
      case EventKind::Eof:
        return std::unexpected(
            XmlModelError::missing_element("closing " + std::string(notes_part_root_name(kind))));
      default:  // text, references, CDATA, comments, instructions and document types are kept
        // Whitespace between children is kept this way too, under the current state, so it returns
        // to the same gap on writing.
        part.retained_children.push_back(RetainedFragment{std::string(ev->raw), state.state, {}});
        break;
    }
  }
}

// The state must be freshly constructed: with one left over from another part, p:cSld would be
// refused as out of sequence. Callers get it back to learn what was read.
XmlModelResult<NotesPart> read_notes_family_part(std::string_view payload, NotesPartKind kind,
                                                 NotesReadState& state) {
  const std::string_view root_name = notes_part_root_name(kind);
  xml::Reader reader(payload);
  Event root;
  for (;;) {
    auto ev = read_part_event(reader);
    if (!ev) return std::unexpected(std::move(ev.error()));
    if (ev->kind == EventKind::Eof) return std::unexpected(XmlModelError::missing_element(std::string(root_name)));
    // Whatever precedes the root, such as the declaration or a comment, is skipped and not kept in
    // the part.
    if (ev->is_element()) {
      root = *ev;
      break;
    }
  }
  auto scope = xml::open_element_scope(NamespaceFrame{}, root);
  if (!scope) return std::unexpected(std::move(scope.error()));
  if (xml::local_name_of(root.name) != root_local_name(kind) ||
      !in_namespace(*scope, root.name, kPresentationMlNamespace))
    return std::unexpected(XmlModelError::unexpected_element(std::string(root.name)));
  // An empty root has no end tag for the content loop to stop at, and it could not hold the
  // required p:cSld anyway.
  if (root.kind == EventKind::EmptyTag)
    return std::unexpected(XmlModelError::missing_element(std::string(root_name) + " requires p:cSld"));
  if (auto ok = check_fixed_prefix(*scope, {"p", "a", "r"}); !ok) return std::unexpected(std::move(ok.error()));
  return read_notes_family_content(reader, root, bind_fixed_writer_prefixes(*scope), kind, state);
}

// Drops the state, so an absent p:cSld or p:clrMap goes unreported here; the three readers below
// do report it.
XmlModelResult<NotesPart> read_notes_family_part(std::string_view payload, NotesPartKind kind) {
  NotesReadState state;
  return read_notes_family_part(payload, kind, state);
}

XmlModelResult<NotesPart> read_notes_slide_part(std::string_view payload) {
  return read_with_requirement(payload, NotesPartKind::NotesSlide);
}
XmlModelResult<NotesPart> read_notes_master_part(std::string_view payload) {
  return read_with_requirement(payload, NotesPartKind::NotesMaster);
}
XmlModelResult<NotesPart> read_handout_master_part(std::string_view payload) {
  return read_with_requirement(payload, NotesPartKind::HandoutMaster);
}

// ---------------------------------------------------------------------------
// Writing

void write_notes_root_start(std::string& out, NotesPartKind kind, const std::vector<RetainedAttribute>& attributes) {
  // Leaves the root element open; the caller writes the content and the end tag.
  out.push_back('<');
  out.append(notes_part_root_name(kind));
  append_fixed_namespace_declarations(out);
  append_retained_attributes(out, attributes);
  out.push_back('>');
}

XmlModelResult<std::string> write_notes_family_part(const NotesPart& part) {
  const NotesPartKind kind = part.part_kind;
  const std::string_view root = notes_part_root_name(kind);
  // The writes below cover slots 0 to last_slot for the kind, so a fragment with a higher slot
  // would never be written.
  if (auto ok = check_retained_slots(part.retained_children, last_slot(kind), root); !ok)
    return std::unexpected(std::move(ok.error()));
  const bool notes_slide = kind == NotesPartKind::NotesSlide;
  // Guards the dereference of color_map further down.
  if (!notes_slide && !part.color_map)
    return std::unexpected(XmlModelError::invalid_value(std::string(root) + " needs a colour map"));

  std::string out;
  write_notes_root_start(out, kind, part.root_attributes);
  const auto& retained = part.retained_children;
  // Slot n holds what stood after the state reached n, so slot 0 goes before p:cSld and slot 1
  // directly after it.
  write_retained_at_slot(out, retained, 0);
  if (auto ok = write_common_slide_data(out, part.common_data); !ok) return std::unexpected(std::move(ok.error()));
  write_retained_at_slot(out, retained, 1);
  // Only fields that belong to the kind are written: a header_footer or color_map set on a notes
  // slide does not appear in the output.
  if (notes_slide) {
    if (part.color_map_override)
      if (auto ok = write_colour_map_override(out, *part.color_map_override); !ok)
        return std::unexpected(std::move(ok.error()));
  } else {
    const ColorMap& map = *part.color_map;
    if (auto ok = write_colour_map(out, "p:clrMap", map.color_slots, map.retained_attributes, map.retained_children);
        !ok)
      return std::unexpected(std::move(ok.error()));
  }
  write_retained_at_slot(out, retained, 2);
  if (!notes_slide) {
    if (part.header_footer)
      if (auto ok = write_header_footer(out, *part.header_footer); !ok) return std::unexpected(std::move(ok.error()));
    write_retained_at_slot(out, retained, 3);
  }
  if (kind == NotesPartKind::NotesMaster) {
    // The style goes out as its stored bytes, not rebuilt from parsed values.
    if (part.notes_style) append_verbatim(out, part.notes_style->bytes);
    write_retained_at_slot(out, retained, 4);
  }
  // The slot after p:extLst.
  write_retained_at_slot(out, retained, last_slot(kind));
  out.append("</");
  out.append(root);
  out.push_back('>');
  return out;
}

XmlModelResult<std::string> write_notes_slide_part(const NotesPart& part) {
  // The shared writer takes the root name from part_kind, so without this test a handout master
  // passed here would be written as p:handoutMaster and reported as a success.
  if (part.part_kind != NotesPartKind::NotesSlide)
    return std::unexpected(XmlModelError::invalid_value("the p:notes writer was given a " +
                                                        std::string(notes_part_root_name(part.part_kind)) + " part"));
  return write_notes_family_part(part);
}

XmlModelResult<std::string> write_notes_master_part(const NotesPart& part) {
  if (part.part_kind != NotesPartKind::NotesMaster)
    return std::unexpected(XmlModelError::invalid_value("the p:notesMaster writer was given a " +
                                                        std::string(notes_part_root_name(part.part_kind)) + " part"));
  return write_notes_family_part(part);
}

XmlModelResult<std::string> write_handout_master_part(const NotesPart& part) {
  if (part.part_kind != NotesPartKind::HandoutMaster)
    return std::unexpected(XmlModelError::invalid_value("the p:handoutMaster writer was given a " +
                                                        std::string(notes_part_root_name(part.part_kind)) + " part"));
  return write_notes_family_part(part);
}

}  // namespace kavlo::pml
