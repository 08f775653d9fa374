// Slides, slide layouts and slide masters: one model, one reader and one
// writer for the three parts, selected by the part kind.
//
// The reader types what the rest of the system edits and keeps every other
// attribute and child as retained content with its slot; the writer
// regenerates the part with the fixed prefixes p, a and r and puts the
// retained content back where it was read. Modelled children must stand in
// schema order; nothing is repaired.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/box.h"
#include "base/bytes.h"
#include "pml/parts/common_slide_data.h"
#include "pml/parts/retained.h"
#include "pml/parts/text_styles.h"

namespace kavlo::pml {

enum class SlidePartKind : std::uint8_t { Slide = 0, Layout = 1, Master = 2 };

// "p:sld", "p:sldLayout", "p:sldMaster".
std::string_view slide_part_root_name(SlidePartKind kind);

// The slide transition kept as its source text (p:transition, or the whole
// mc:AlternateContent it was selected from); the timing layer reads its
// model when asked (timing/transition.h). The writers append `source` as it
// stands.
struct SlideTransition {
  std::string source;
  bool operator==(const SlideTransition&) const = default;
};

// The slide timing p:timing kept as its source text; the timing layer reads
// its time-node tree when asked (timing/readers.h). The writers append
// `source` as it stands.
struct SlideTiming {
  std::string source;
  bool operator==(const SlideTiming&) const = default;
};

// Reads p:transition from `element`, keeping `source` (the element itself,
// or the mc:AlternateContent it came from).
XmlResult<SlideTransition> read_transition(std::string_view element, std::string source,
                                                const xml::NamespaceFrame& scope);
// Selects a branch of an mc:AlternateContent: the first mc:Choice whose
// Requires prefixes all name namespaces this reader knows, else mc:Fallback.
// Nothing when no branch is selected or the selected one holds no
// p:transition; otherwise the transition, keeping the whole element.
XmlResult<std::optional<SlideTransition>> read_transition_choice(std::string bytes,
                                                                      const xml::NamespaceFrame& scope);
XmlResult<SlideTiming> read_timing(std::string bytes, const xml::NamespaceFrame& scope);

struct SlidePart {
  SlidePartKind part_kind = SlidePartKind::Slide;
  CommonSlideData common_data;
  std::optional<ColorMapOverride> color_map_override;  // slides and layouts
  // The members below are absent from most slides: boxed, so that a slide
  // model (and every copy of one, which every edit of a slide makes) is the
  // smaller by them.
  base::Box<ColorMap> color_map;               // masters (always present after reading)
  base::Box<SlideTransition> slide_transition;
  base::Box<SlideTiming> slide_timing;
  base::Box<HeaderFooterFlags> header_footer;  // layouts and masters
  base::Box<TextStyles> text_styles;           // masters only, and large
  OptionalBool show_slide;                     // show, slides only
  OptionalBool show_master_shapes;             // showMasterSp, slides and layouts
  base::SharedList<RetainedAttribute> root_attributes;
  base::SharedList<RetainedFragment> retained_children;

  bool operator==(const SlidePart&) const = default;
};

// ---------------------------------------------------------------------------
// Reading

XmlResult<SlidePart> read_slide_part(std::string_view payload);
XmlResult<SlidePart> read_slide_layout_part(std::string_view payload);
XmlResult<SlidePart> read_slide_master_part(std::string_view payload);
// The reader of `kind` over a part's payload buffer, read in place: the
// slices of the shape tree refer to the payload instead of a copy.
// The text of the part is read with `kept` (see dml::text::KeptReads) when
// given: a caller reading the parts of one deck shares it among them.
XmlResult<SlidePart> read_slide_family_payload(const base::SharedBytes& payload, SlidePartKind kind,
                                               dml::text::KeptReads* kept = nullptr);

// What one read keeps besides the part: the schema position counter (0 to
// 8) and whether p:cSld was met.
struct SlideReadState {
  std::size_t position = 0;
  bool common_data_read = false;
  SharedBuffer payload;  // the buffer the input lies in, when read in place
  // Every child captured before it is read, p:cSld and p:spTree included,
  // instead of those two being read straight from the input: the reading
  // the direct one must agree with, model and error.
  bool capture_children = false;
  // What the reading keeps of the part's text for reuse (see
  // dml::text::KeptReads): the caller's, which it may share with the
  // parts it reads next, or null for the shape tree's own.
  dml::text::KeptReads* kept = nullptr;
};

// The shared reader: the root, its attributes and children, and what
// follows the root. The requirement of the kind (p:clrMap, p:cSld) is left to
// the three readers above, which see it in `state`.
XmlResult<SlidePart> read_slide_family_root(std::string_view payload, SlidePartKind kind);
XmlResult<SlidePart> read_slide_family_root(std::string_view payload, SlidePartKind kind,
                                                 SlideReadState& state);

// One captured child of the root, ready to be placed.
// `bytes` is a copy of `text` for every child but p:cSld, which is read from
// `text` in place.
struct SlideChild {
  std::string_view local_name;
  std::optional<std::string_view> namespace_uri;
  const xml::NamespaceFrame* scope = nullptr;
  std::string_view text;  // the child's exact text: read in place, copied only where kept
};

// Places one child: typed field or retained fragment.
XmlResult<void> read_slide_family_children(SlidePart& part, SlideReadState& state, SlideChild child);

// Stores a transition after the duplicate and order checks of the kind.
XmlResult<void> check_transition_order(SlidePart& part, SlideReadState& state, SlideTransition transition);

// MissingElement "closing p:sld": a slide that ends inside its root.
XmlModelError closing_slide_error();

// ---------------------------------------------------------------------------
// Writing

XmlResult<std::string> write_slide_part(const SlidePart& part);
// The same, with room for `size_hint` bytes taken at the start: a writer
// that knows about how long the part comes out (a changed slide's earlier
// form, say) spares the output its growth steps, each a fresh allocation
// and a copy, and the kept bytes the slack of the last one.
XmlResult<std::string> write_slide_part_sized(const SlidePart& part, std::size_t size_hint);
XmlResult<std::string> write_slide_layout_part(const SlidePart& part);
XmlResult<std::string> write_slide_master_part(const SlidePart& part);
// Whichever of the three the part's kind asks for.
XmlResult<std::string> write_slide_family_part(const SlidePart& part);

// The root start tag: the fixed declarations, show (slides), showMasterSp
// (slides and layouts), then the retained root attributes.
void write_slide_root_attributes(std::string& out, SlidePartKind kind, OptionalBool show_slide,
                                 OptionalBool show_master_shapes, std::span<const RetainedAttribute> attributes);

// Appends the declarations of p, a and r with their fixed URIs.
void append_fixed_namespace_declarations(std::string& out);

// The root start tag of a slide-family or notes-family part: "<" and
// `root_name`, the fixed declarations, show and showMasterSp where present,
// then the retained root attributes.
void write_family_root_start(std::string& out, std::string_view root_name, OptionalBool show,
                             OptionalBool show_master_shapes, std::span<const RetainedAttribute> attributes);

// What every writer of the two families starts with: the root start tag, the
// retained children of slot 0, p:cSld, then those of slot 1.
XmlResult<void> write_family_head(std::string& out, std::string_view root_name, OptionalBool show,
                                       OptionalBool show_master_shapes,
                                       std::span<const RetainedAttribute> root_attributes,
                                       const CommonSlideData& common_data,
                                       std::span<const RetainedFragment> retained);

}  // namespace kavlo::pml
