/*
 * Reads and writes the roots p:sld, p:sldLayout and p:sldMaster through one SlidePart, whose
 * part_kind decides which children are modelled and where they may stand. While reading,
 * SlideReadState carries a position that grows as modelled children are taken; it enforces their
 * order and gives each child kept as text a slot. The writers emit the modelled children in fixed
 * order with the retained ones at their slots, so the position numbers of the reader and the slot
 * calls of the writers have to change together. Transition and timing are kept as source text and
 * written back verbatim. The read functions for a complete part also require p:cSld, and p:clrMap
 * for a master.
 */
#include "pml/parts/slide_part.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pml/parts/common_slide_data.h"
#include "pml/parts/slide_reading.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "pml/names.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;


// The positions that differ by kind: the largest counter at which
// p:transition, p:timing and p:hf are accepted.
std::size_t transition_limit(SlidePartKind kind) { return kind == SlidePartKind::Master ? 3 : 2; }
// These limits are upper bounds on the position, so that optional siblings may be missing. On a
// slide p:timing is accepted at 2, right after p:clrMapOvr, and at 3, after p:transition, but not
// at 4, where an earlier p:timing leaves the position. Masters are one higher because
// p:sldLayoutIdLst takes a position of its own.
std::size_t timing_limit(SlidePartKind kind) { return kind == SlidePartKind::Master ? 4 : 3; }
std::size_t header_footer_limit(SlidePartKind kind) { return kind == SlidePartKind::Master ? 5 : 4; }
// The base position of p:extLst.
std::size_t extension_base(SlidePartKind kind) {
  // This is one past the limit of the last modelled child of the kind: p:timing at 3 for slides,
  // p:hf at 4 for layouts and p:txStyles at 6 for masters.
  switch (kind) {
    case SlidePartKind::Slide: return 4;
    case SlidePartKind::Layout: return 5;
    case SlidePartKind::Master: return 7;
  }
  return 4;
}
// The last slot each root has a place for.
std::size_t last_slot(SlidePartKind kind) {
  // One more than extension_base, for children that follow p:extLst. It has to match the highest
  // slot that the writer of the kind emits; a larger number here would let a child pass the check
  // and then not be written.
  switch (kind) {
    case SlidePartKind::Slide: return 5;
    case SlidePartKind::Layout: return 6;
    case SlidePartKind::Master: return 8;
  }
  return 5;
}

XmlModelError out_of_order(std::string_view local) {
  return XmlModelError::invalid_value("p:" + std::string(local) + " is out of schema order");
}

// Whether a Requires list names only namespaces this reader knows: the
// PresentationML, DrawingML and relationships namespaces and the PowerPoint
// 2010 and 2012 extensions, whose transitions it keeps as source.
bool requirements_understood(std::string_view requires_list, const NamespaceFrame& frame) {
  // Makes an empty or blank list count as not understood, since no prefix in it was ever resolved.
  bool any = false;
  std::size_t i = 0;
  while (i < requires_list.size()) {
    while (i < requires_list.size() && xml::is_xml_space(requires_list[i])) ++i;
    std::size_t j = i;
    while (j < requires_list.size() && !xml::is_xml_space(requires_list[j])) ++j;
    if (j > i) {
      // Prefixes are resolved in the scope of the branch and compared by namespace, because a file
      // may bind any prefix to these namespaces. One prefix that is unbound or bound elsewhere
      // fails the whole list, even if the others are known.
      auto uri = frame.lookup(requires_list.substr(i, j - i));
      if (!uri) return false;
      if (*uri != kPresentationMlNamespace && *uri != dml::kDrawingMlNamespace && *uri != xml::kRelationshipsNamespace &&
          *uri != kP14Namespace && *uri != kP15Namespace)
        return false;
      any = true;
    }
    i = j;
  }
  return any;
}

// Whether the mc:AlternateContent branch the cursor has just entered holds
// p:transition as a child.
XmlResult<bool> branch_holds_transition(xml::ElementCursor& cursor) {
  if (cursor.current().is_empty()) return false;
  const std::size_t depth = cursor.depth();
  bool found = false;
  for (;;) {
    auto child = cursor.next_child(depth);
    KAVLO_TRY(child);
    if (*child == nullptr) return found;
    // The walk goes on after a hit, so the cursor reaches the end of the branch, from where the
    // caller continues, and an error later in the branch is still reported.
    if ((*child)->is(kPresentationMlNamespace, "transition")) found = true;
  }
}

XmlModelError wrong_kind(SlidePartKind wanted, SlidePartKind given) {
  return slide_reading::wrong_writer_kind(slide_part_root_name(wanted), slide_part_root_name(given));
}

// Slides and layouts: p:cSld, p:clrMapOvr, p:transition, p:timing, then for
// layouts p:hf, with the retained children at their slots.
XmlResult<std::string> write_slide_or_layout_part(const SlidePart& part, std::size_t size_hint = 0) {
  // The size hint does no more than reserve memory; the output is the same without it.
  const SlidePartKind kind = part.part_kind;
  const std::string_view root = slide_part_root_name(kind);
  // Checked before any output, since a child with a slot past the last one would match none of the
  // calls below and be lost.
  KAVLO_TRY(check_retained_slots(part.retained_children, last_slot(kind), root));
  std::string out;
  out.reserve(size_hint);
  // The head covers the start tag, slot 0, p:cSld and slot 1, so this function goes on with the
  // colour map override and slot 2. The show flag is passed for slides alone.
  KAVLO_TRY(write_family_head(out, root, kind == SlidePartKind::Slide ? part.show_slide : OptionalBool{},
                              part.show_master_shapes, part.root_attributes, part.common_data,
                              part.retained_children));
  const auto& retained = part.retained_children;
  if (part.color_map_override)
    KAVLO_TRY(write_colour_map_override(out, *part.color_map_override));
  // A slot is written whether or not the modelled child before it is present, because retained
  // children are tied to slots and not to neighbours.
  write_retained_at_slot(out, retained, 2);
  if (part.slide_transition) append_verbatim(out, part.slide_transition->source);
  write_retained_at_slot(out, retained, 3);
  if (part.slide_timing) append_verbatim(out, part.slide_timing->source);
  write_retained_at_slot(out, retained, 4);
  // On a layout p:hf stands between slots 4 and 5. A slide has no such child, so its slots 4 and 5
  // adjoin and header_footer is not consulted.
  if (kind == SlidePartKind::Layout) {
    if (part.header_footer)
      KAVLO_TRY(write_header_footer(out, *part.header_footer));
    write_retained_at_slot(out, retained, 5);
    write_retained_at_slot(out, retained, 6);
  } else {
    write_retained_at_slot(out, retained, 5);
  }
  xml::append_end_tag(out, root);
  return out;
}

}  // namespace

// Gives the name that the reader expects and the writers emit. The views refer to string literals,
// so they stay valid for the whole run.
std::string_view slide_part_root_name(SlidePartKind kind) {
  switch (kind) {
    case SlidePartKind::Slide: return "p:sld";
    case SlidePartKind::Layout: return "p:sldLayout";
    case SlidePartKind::Master: return "p:sldMaster";
  }
  return "p:sld";
}

namespace {

// What a root of the kind left unclosed is missing.
std::string_view unclosed_root_text(SlidePartKind kind) {
  switch (kind) {
    case SlidePartKind::Slide: return "closing p:sld";
    case SlidePartKind::Layout: return "closing p:sldLayout";
    case SlidePartKind::Master: return "closing p:sldMaster";
  }
  return "closing p:sld";
}

}  // namespace

// ---------------------------------------------------------------------------
// Transition and timing kept as source

XmlResult<SlideTransition> read_transition(std::string_view element, std::string source,
                                                const xml::NamespaceFrame& scope) {
  xml::Reader reader(element);
  auto tag = find_first_element(reader, true, "p:transition");
  KAVLO_TRY(tag);
  // Opened for its checks alone: a bad declaration on the start tag fails the read, while the
  // frame itself is dropped. The text kept is source, not element.
  KAVLO_TRY(xml::open_element_scope(scope, *tag));
  return SlideTransition{std::move(source)};
}

// An empty result is not an error: it means that the block selects no transition, and
// read_slide_family_children then retains it like an unknown child. When it does select one, the
// whole block becomes the source, with all its branches.
XmlResult<std::optional<SlideTransition>> read_transition_choice(std::string bytes,
                                                                      const xml::NamespaceFrame& scope) {
  xml::Reader reader(bytes);
  auto root = read_part_element(reader);
  KAVLO_TRY(root);
  if (root->kind != EventKind::StartTag) return std::optional<SlideTransition>{};
  auto frame = xml::open_element_scope(scope, *root);
  KAVLO_TRY(frame);
  std::optional<bool> chosen;    // the first understood mc:Choice holds a transition
  std::optional<bool> fallback;  // the first mc:Fallback holds one
  xml::ElementCursor cursor(reader, std::move(*frame));
  const std::size_t depth = cursor.depth();
  for (;;) {
    auto branch = cursor.next_child(depth);
    KAVLO_TRY(branch);
    if (*branch == nullptr) break;
    const xml::CursorElement& b = **branch;
    const bool mc = b.in(kMarkupCompatibilityNamespace);
    bool selectable = false;
    // The test on chosen asks whether a choice has been taken, not what it held. Once one
    // understood mc:Choice was examined, later ones are passed over, even if it had no transition.
    if (mc && b.local == "Choice" && !chosen) {
      // A choice without a Requires attribute stays unselectable, as the flag is set nowhere else
      // for it.
      auto attributes = xml::collect_attributes(b.tag);
      KAVLO_TRY(attributes);
      for (const auto& [name, value] : *attributes)
        if (name == "Requires") selectable = requirements_understood(value, b.scope);
    } else if (mc && b.local == "Fallback" && !fallback) {
      selectable = true;
    }
    if (!selectable) continue;
    // Read before the cursor moves into the branch, so nothing depends on b afterwards.
    const bool is_choice = b.local == "Choice";
    auto holds = branch_holds_transition(cursor);
    KAVLO_TRY(holds);
    (is_choice ? chosen : fallback) = *holds;
  }
  // The fallback counts only when no mc:Choice was understood. If an understood choice holds no
  // transition and the fallback holds one, chosen is a present false, so the result is empty.
  const std::optional<bool> selected = chosen ? chosen : fallback;
  if (!selected || !*selected) return std::optional<SlideTransition>{};
  // Moved out at the very end, because the reader works on this string.
  return std::optional<SlideTransition>(SlideTransition{std::move(bytes)});
}

// Checks the start tag and its declarations and keeps the text as it came. The string is moved out
// last, since the reader works on it.
XmlResult<SlideTiming> read_timing(std::string bytes, const xml::NamespaceFrame& scope) {
  xml::Reader reader(bytes);
  auto tag = find_first_element(reader, true, "p:timing");
  KAVLO_TRY(tag);
  KAVLO_TRY(xml::open_element_scope(scope, *tag));
  return SlideTiming{std::move(bytes)};
}

// ---------------------------------------------------------------------------
// Reading

XmlModelError closing_slide_error() { return XmlModelError::missing_element("closing p:sld"); }

// Plain transitions and those wrapped in mc:AlternateContent both end here, so together they count
// as one child with one place. On failure neither part nor state has been changed.
XmlResult<void> check_transition_order(SlidePart& part, SlideReadState& state, SlideTransition transition) {
  if (part.slide_transition) return std::unexpected(duplicate_element_error("transition"));
  if (state.position > transition_limit(part.part_kind))
    return std::unexpected(XmlModelError::invalid_value("p:transition is out of schema order"));
  part.slide_transition = std::move(transition);
  // One past transition_limit for the kind, so whatever comes next is placed behind the transition
  // and a p:clrMapOvr or p:clrMap after it is refused.
  state.position = part.part_kind == SlidePartKind::Master ? 4 : 3;
  return {};
}

namespace {

// Keeps the child as a fragment retained in `slot`.
XmlResult<void> retain_child(SlidePart& part, SlideChild& child, std::size_t slot) {
  // The text is copied, since child.text is a view. The position is left alone, so unknown
  // children in a row share a slot and do not push a modelled child out of order.
  part.retained_children.push_back(RetainedFragment{std::string(child.text), slot, {}});
  return {};
}

// The fixed-prefix, duplicate and order checks of a modelled child.
XmlResult<void> admit_child(const SlideReadState& state, const SlideChild& child, bool fixed_prefix_check,
                            bool already, std::size_t limit) {
  // The order of the checks decides which error is reported. A repeated child has usually also
  // passed its limit, and it is reported as a duplicate because that test comes first.
  if (fixed_prefix_check)
    if (auto ok = check_fixed_prefix(*child.scope, {"p", "a", "r"}); !ok) return ok;
  if (already) return std::unexpected(duplicate_element_error(child.local_name));
  if (state.position > limit) return std::unexpected(out_of_order(child.local_name));
  return {};
}

// Reads a PresentationML child that the part's kind models into its field:
// false when the kind models no child of that name.
XmlResult<bool> read_modelled_slide_child(SlidePart& part, SlideReadState& state, SlideChild& child) {
  // A result of false leaves part and state untouched, so the caller can still retain the child. A
  // modelled name on the wrong kind, such as p:clrMapOvr in a master, ends up there as well.
  const SlidePartKind kind = part.part_kind;
  const NamespaceFrame& scope = *child.scope;
  const std::string_view local = child.local_name;
  if (local == "cSld") {
    // The limit of 0 makes p:cSld the first modelled child; unknown children before it do not
    // raise the position. Whether it was read is tracked in state, because common_data is not an
    // optional and cannot tell.
    KAVLO_TRY(admit_child(state, child, true, state.common_data_read, 0));
    state.position = 1;
    state.common_data_read = true;
    auto data = read_common_slide_data(child.text, scope, state.payload, state.capture_children, state.kept);
    KAVLO_TRY(data);
    part.common_data = std::move(*data);
  } else if (local == "clrMapOvr" && kind != SlidePartKind::Master) {
    KAVLO_TRY(admit_child(state, child, true, part.color_map_override.has_value(), 1));
    state.position = 2;
    auto override_map = read_color_map_override(child.text, scope);
    KAVLO_TRY(override_map);
    part.color_map_override = std::move(*override_map);
  } else if (local == "clrMap" && kind == SlidePartKind::Master) {
    // Takes the same place in a master as p:clrMapOvr does in the other kinds, so both use limit 1
    // and move the position to 2.
    KAVLO_TRY(admit_child(state, child, true, part.color_map.has_value(), 1));
    state.position = 2;
    auto map = read_color_map(child.text, scope);
    KAVLO_TRY(map);
    part.color_map = std::move(*map);
  } else if (local == "transition") {
    // The text is passed as the view to check and as the copy to keep. Reading comes before the
    // duplicate and order tests here, so a malformed second transition is reported as malformed.
    auto transition = read_transition(child.text, std::string(child.text), scope);
    KAVLO_TRY(transition);
    KAVLO_TRY(check_transition_order(part, state, std::move(*transition)));
  } else if (local == "timing") {
    // The false leaves out the fixed-prefix check, which the children that are parsed into fields
    // do get.
    KAVLO_TRY(admit_child(state, child, false, part.slide_timing.has_value(), timing_limit(kind)));
    auto timing = read_timing(std::string(child.text), scope);
    KAVLO_TRY(timing);
    part.slide_timing = std::move(*timing);
    // Becomes 4 on slides and layouts and 5 on masters, which is the highest position that p:hf
    // accepts.
    state.position = timing_limit(kind) + 1;
  } else if (local == "hf" && kind != SlidePartKind::Slide) {
    KAVLO_TRY(admit_child(state, child, true, part.header_footer.has_value(), header_footer_limit(kind)));
    state.position = header_footer_limit(kind) + 1;
    auto flags = read_header_footer(child.text, scope);
    KAVLO_TRY(flags);
    part.header_footer = std::move(*flags);
  } else if (local == "txStyles" && kind == SlidePartKind::Master) {
    // The limit of 6 is where p:hf leaves the position in a master. Moving on to 7 puts p:txStyles
    // just before the base position of p:extLst.
    KAVLO_TRY(admit_child(state, child, true, part.text_styles.has_value(), 6));
    state.position = 7;
    auto styles = read_master_text_styles(child.text, scope, state.kept, &state.payload);
    KAVLO_TRY(styles);
    part.text_styles = std::move(*styles);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Places one child of the root. Children without a namespace or from a foreign one are retained at
// the current position, an mc:AlternateContent may stand for a transition, and PresentationML
// children are tried as modelled ones before they are retained.
XmlResult<void> read_slide_family_children(SlidePart& part, SlideReadState& state, SlideChild child) {
  if (!child.namespace_uri) return retain_child(part, child, state.position);
  if (*child.namespace_uri == xml::kMarkupCompatibilityNamespace && child.local_name == "AlternateContent") {
    auto transition = read_transition_choice(std::string(child.text), *child.scope);
    KAVLO_TRY(transition);
    if (!*transition) return retain_child(part, child, state.position);
    return check_transition_order(part, state, std::move(**transition));
  }
  if (*child.namespace_uri != kPresentationMlNamespace) return retain_child(part, child, state.position);
  auto modelled = read_modelled_slide_child(part, state, child);
  KAVLO_TRY(modelled);
  if (*modelled) return {};
  // Children kept as they are hold slots that place them among the modelled ones.
  std::optional<std::size_t> base;
  if (child.local_name == "extLst") base = extension_base(part.part_kind);
  else if (child.local_name == "sldLayoutIdLst" && part.part_kind == SlidePartKind::Master) base = 2;
  if (!base) return retain_child(part, child, state.position);
  // The base lifts the child over modelled siblings that are absent. On a slide that has just
  // p:cSld and p:clrMapOvr the position is 2, yet p:extLst gets slot 4 and moves the position to
  // 5. A transition set later is then still written before it, and one read after it is refused.
  const std::size_t slot = std::max(state.position, *base);
  state.position = std::max(state.position, *base + 1);
  return retain_child(part, child, slot);
}

namespace {

// The part as its root's start tag gives it: retained attributes and the
// show flags of the kind.
XmlResult<SlidePart> slide_part_from_root(const xml::Event& root, SlidePartKind kind) {
  SlidePart part;
  part.part_kind = kind;
  // The names p, a and r are handed over because the writer declares these three prefixes itself,
  // in append_fixed_namespace_declarations.
  auto attributes = collect_retained_attribute_list(root, {"p", "a", "r"});
  KAVLO_TRY(attributes);
  // A flag that is read into its own field has to leave the list, or the writer would put the same
  // attribute out twice.
  auto drop = [&](std::string_view name) {
    base::erase_if(*attributes, [&](const RetainedAttribute& a) { return a.name == name; });
  };
  // A master keeps showMasterSp among its retained attributes, and a layout does the same with
  // show. The writers pass an empty flag in these cases, so the attribute still appears once.
  if (kind != SlidePartKind::Master) {
    auto flag = read_optional_boolean_attribute(root, "showMasterSp");
    KAVLO_TRY(flag);
    part.show_master_shapes = *flag;
    drop("showMasterSp");
  }
  if (kind == SlidePartKind::Slide) {
    auto flag = read_optional_boolean_attribute(root, "show");
    KAVLO_TRY(flag);
    part.show_slide = *flag;
    drop("show");
  }
  part.root_attributes = std::move(*attributes);
  return part;
}

}  // namespace

namespace {

// p:cSld, whose start tag `tag` the reader `at` has just returned, read
// straight from the reader's input rather than captured first: the offset
// just after its end tag, with the data placed in `part`. The element is
// then tokenized once instead of twice. Nothing when it is not taken so
// (another element, a check that fails, or data that does not read without
// error): the caller captures it and places it as before, which gives the
// error in its usual order.
std::optional<std::size_t> take_common_slide_data(SlidePart& part, SlideReadState& state, const Event& tag,
                                                  const NamespaceFrame& frame, const xml::Reader& at) {
  // The tests mirror those of the ordinary path, and position and common_data_read change only
  // after the data has been read. A refusal therefore leaves them as they were for the second
  // attempt.
  if (state.capture_children || xml::local_name_of(tag.name) != "cSld" ||
      xml::resolve_element_namespace(frame, tag.name) != kPresentationMlNamespace)
    return std::nullopt;
  if (!check_fixed_prefix(frame, {"p", "a", "r"}) || state.common_data_read || state.position > 0) return std::nullopt;
  auto data = read_leading_common_slide_data(at, tag, frame, state.payload, state.kept);
  if (!data) return std::nullopt;
  // The same bookkeeping as in read_modelled_slide_child; without it a second p:cSld would be
  // accepted.
  state.position = 1;
  state.common_data_read = true;
  part.common_data = std::move(data->first);
  return data->second;
}

}  // namespace

// Reads the root and what follows it, and leaves in state what the part cannot tell, such as
// whether p:cSld was present. The caller sets payload and kept in state beforehand if they are
// wanted.
XmlResult<SlidePart> read_slide_family_root(std::string_view payload, SlidePartKind kind,
                                                 SlideReadState& state) {
  xml::Reader reader(payload);
  // The callbacks work on one part and one state: the first makes the part from the root tag, the
  // second tries to take p:cSld directly, the third places a child given as text, and the last has
  // nothing to do.
  auto part = slide_reading::read_family_part(
      reader, slide_part_root_name(kind), unclosed_root_text(kind),
      [&](const Event& root) { return slide_part_from_root(root, kind); },
      [&](SlidePart& read, const Event& tag, const NamespaceFrame& frame, const xml::Reader& at) {
        return take_common_slide_data(read, state, tag, frame, at);
      },
      [&](SlidePart& read, const Event& tag, const NamespaceFrame& frame, std::string_view text) {
        // The child holds the address of frame and a view of the text, so it is used up within
        // this call.
        SlideChild child{xml::local_name_of(tag.name), xml::resolve_element_namespace(frame, tag.name), &frame, text};
        return read_slide_family_children(read, state, std::move(child));
      },
      [](SlidePart&, const Event&) {});
  if (!part) return part;

  // After the root: blank text, comments and processing instructions only.
  bool trailing = false;
  // A new cursor on the same reader goes on where the root ended.
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto element = cursor.next_element([&](const Event& ev) {
    if (ev.kind == EventKind::Comment || ev.kind == EventKind::ProcessingInstruction) return;
    if (ev.kind == EventKind::Text && xml::is_xml_blank(ev.raw)) return;
    trailing = true;
  });
  // Tested before the cursor's own result, so stray text is reported as trailing content even if a
  // read error follows it.
  if (trailing) return std::unexpected(XmlModelError::invalid_value("trailing presentation part XML content"));
  KAVLO_TRY(element);
  if (*element != nullptr) return std::unexpected(XmlModelError::invalid_value("trailing presentation part XML content"));
  return part;
}

namespace {

// The requirement of each kind: p:clrMap first for masters, then p:cSld.
XmlResult<SlidePart> read_with_requirement(std::string_view payload, SlidePartKind kind,
                                           SharedBuffer buffer = nullptr, dml::text::KeptReads* kept = nullptr) {
  SlideReadState state;
  state.kept = kept;
  // The payload has to be in state before the read starts, because the reading of p:cSld and of
  // p:txStyles is given it.
  state.payload = slide_reading::payload_buffer(payload, std::move(buffer));
  auto part = read_slide_family_root(payload, kind, state);
  if (!part) return part;
  // The colour map is asked for by its field, the common data by the flag in state. This runs
  // after the whole part has been read, so an error inside the part comes first.
  auto met = slide_reading::check_part_requirement(kind == SlidePartKind::Master, part->color_map.has_value(),
                                                   state.common_data_read);
  KAVLO_TRY(met);
  return part;
}

}  // namespace

// Makes no requirement check and drops the state, so a caller that needs p:cSld or p:clrMap to be
// present should use the functions below.
XmlResult<SlidePart> read_slide_family_root(std::string_view payload, SlidePartKind kind) {
  SlideReadState state;
  return read_slide_family_root(payload, kind, state);
}

XmlResult<SlidePart> read_slide_part(std::string_view payload) {
  return read_with_requirement(payload, SlidePartKind::Slide);
}
XmlResult<SlidePart> read_slide_layout_part(std::string_view payload) {
  return read_with_requirement(payload, SlidePartKind::Layout);
}
XmlResult<SlidePart> read_slide_master_part(std::string_view payload) {
  return read_with_requirement(payload, SlidePartKind::Master);
}
// Hands on the shared buffer and the kept reads, which the three functions above leave null.
XmlResult<SlidePart> read_slide_family_payload(const base::SharedBytes& payload, SlidePartKind kind,
                                               dml::text::KeptReads* kept) {
  return read_with_requirement(payload.view(), kind, payload.buffer(), kept);
}

// ---------------------------------------------------------------------------
// Writing

void append_fixed_namespace_declarations(std::string& out) {
  // The writers name their elements with fixed prefixes, so the root has to bind them. Retained
  // root attributes must not declare these prefixes again.
  append_attribute(out, "xmlns:p", kPresentationMlNamespace);
  append_attribute(out, "xmlns:a", dml::kDrawingMlNamespace);
  append_attribute(out, "xmlns:r", xml::kRelationshipsNamespace);
}

// The retained attributes come last and are not compared with the flags, so they must not contain
// show or showMasterSp when the matching flag is set.
void write_family_root_start(std::string& out, std::string_view root_name, OptionalBool show,
                             OptionalBool show_master_shapes, std::span<const RetainedAttribute> attributes) {
  out.push_back('<');
  out.append(root_name);
  append_fixed_namespace_declarations(out);
  append_optional_boolean(out, "show", show);
  append_optional_boolean(out, "showMasterSp", show_master_shapes);
  append_retained_attributes(out, attributes);
  out.push_back('>');
}

// The part that all three kinds have in common, up to slot 1. If the common data fails, out is
// left with an open root; the writers here return the error and drop their string.
XmlResult<void> write_family_head(std::string& out, std::string_view root_name, OptionalBool show,
                                       OptionalBool show_master_shapes,
                                       std::span<const RetainedAttribute> root_attributes,
                                       const CommonSlideData& common_data,
                                       std::span<const RetainedFragment> retained) {
  write_family_root_start(out, root_name, show, show_master_shapes, root_attributes);
  write_retained_at_slot(out, retained, 0);
  if (auto ok = write_common_slide_data(out, common_data); !ok) return ok;
  write_retained_at_slot(out, retained, 1);
  return {};
}

// Flags that the kind does not have are replaced by empty ones, so the caller can pass both
// without looking at the kind.
void write_slide_root_attributes(std::string& out, SlidePartKind kind, OptionalBool show_slide,
                                 OptionalBool show_master_shapes, std::span<const RetainedAttribute> attributes) {
  write_family_root_start(out, slide_part_root_name(kind),
                          kind == SlidePartKind::Slide ? show_slide : OptionalBool{},
                          kind != SlidePartKind::Master ? show_master_shapes : OptionalBool{}, attributes);
}

XmlResult<std::string> write_slide_part(const SlidePart& part) {
  // The shared writer takes the root name from part_kind, so without this test a layout would be
  // written out here as a layout.
  if (part.part_kind != SlidePartKind::Slide) return std::unexpected(wrong_kind(SlidePartKind::Slide, part.part_kind));
  return write_slide_or_layout_part(part);
}

XmlResult<std::string> write_slide_part_sized(const SlidePart& part, std::size_t size_hint) {
  if (part.part_kind != SlidePartKind::Slide) return std::unexpected(wrong_kind(SlidePartKind::Slide, part.part_kind));
  // The same output as write_slide_part, for callers that can estimate the length.
  return write_slide_or_layout_part(part, size_hint);
}

XmlResult<std::string> write_slide_layout_part(const SlidePart& part) {
  if (part.part_kind != SlidePartKind::Layout)
    return std::unexpected(wrong_kind(SlidePartKind::Layout, part.part_kind));
  return write_slide_or_layout_part(part);
}

XmlResult<std::string> write_slide_master_part(const SlidePart& part) {
  if (part.part_kind != SlidePartKind::Master)
    return std::unexpected(wrong_kind(SlidePartKind::Master, part.part_kind));
  // Reading a master demands the map as well, so one written without it could not be read back.
  if (!part.color_map) return std::unexpected(XmlModelError::invalid_value("p:sldMaster needs a colour map"));
  KAVLO_TRY(check_retained_slots(part.retained_children, last_slot(SlidePartKind::Master), "p:sldMaster"));
  std::string out;
  // Both flags are empty, as a master's showMasterSp is kept in root_attributes. The fields
  // show_slide and show_master_shapes are not consulted.
  KAVLO_TRY(write_family_head(out, "p:sldMaster", {}, {}, part.root_attributes, part.common_data,
                              part.retained_children));
  const auto& retained = part.retained_children;
  KAVLO_TRY(write_colour_map(out, *part.color_map));
  write_retained_at_slot(out, retained, 2);
  // Slots 2 and 3 adjoin because p:sldLayoutIdLst, which lies at slot 2, is a retained child and
  // not a modelled one. Slot 3 holds what followed it in the source.
  write_retained_at_slot(out, retained, 3);
  if (part.slide_transition) append_verbatim(out, part.slide_transition->source);
  write_retained_at_slot(out, retained, 4);
  if (part.slide_timing) append_verbatim(out, part.slide_timing->source);
  write_retained_at_slot(out, retained, 5);
  if (part.header_footer)
    KAVLO_TRY(write_header_footer(out, *part.header_footer));
  write_retained_at_slot(out, retained, 6);
  if (part.text_styles)
    KAVLO_TRY(write_master_text_styles(out, *part.text_styles));
  // Slot 7 is where p:extLst lands, behind p:txStyles even when that is absent, and slot 8 holds
  // what came after it.
  write_retained_at_slot(out, retained, 7);
  write_retained_at_slot(out, retained, 8);
  xml::append_end_tag(out, "p:sldMaster");
  return out;
}

XmlResult<std::string> write_slide_family_part(const SlidePart& part) {
  switch (part.part_kind) {
    case SlidePartKind::Slide: return write_slide_part(part);
    case SlidePartKind::Layout: return write_slide_layout_part(part);
    case SlidePartKind::Master: return write_slide_master_part(part);
  }
  // Reached only by a value outside the enumeration. Unlike slide_part_root_name, which falls back
  // to the slide, writing reports an error.
  return std::unexpected(XmlModelError::invalid_value("unknown slide part kind"));
}

}  // namespace kavlo::pml
