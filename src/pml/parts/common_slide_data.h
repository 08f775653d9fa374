// The pieces shared by the six slide-like parts: the common slide data
// p:cSld, the colour map p:clrMap (and a:overrideClrMapping), the colour-map
// override p:clrMapOvr and the header/footer flags p:hf, with their readers
// and writers.
//
// Each reader takes the captured text of its element and the namespace
// scope in force at it, and keeps every attribute and child it does not
// model so that its writer can put them back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dml/color_map.h"
#include "dml/text/read_support.h"
#include "pml/parts/background.h"
#include "pml/parts/retained.h"
#include "pml/shape_tree/shape_tree.h"
#include "xml/reader.h"

namespace kavlo::pml {

// An optional Boolean attribute: absent, false or true.
using OptionalBool = std::optional<bool>;

struct CommonSlideData {
  std::optional<std::string> slide_name;  // the name attribute; empty is not absent
  base::SharedList<RetainedAttribute> retained_attributes;
  base::Box<SlideBackground> background;  // boxed: most parts have none, and the model stays small
  GroupShape shape_tree;  // p:spTree
  // Whether p:spTree declares mc itself: the part writer writes the tree
  // under the part root's declarations and must keep that one.
  bool shape_tree_declares_mc = false;
  // Slots: 0 before p:bg, 1 between p:bg and p:spTree, 2 to 5 after the tree
  // (custDataLst, controls and extLst have the base positions 2, 3 and 4).
  base::SharedList<RetainedFragment> retained_children;

  bool operator==(const CommonSlideData&) const = default;
};

// The theme colour a scheme colour name maps onto: the DrawingML colour-map
// slot, whose names are the attribute texts of a colour map.
using ThemeColorIndex = dml::ThemeColorSlot;

inline std::string_view theme_color_index_name(ThemeColorIndex index) { return dml::theme_color_slot_name(index); }
// The index named exactly `text` (case and all).
inline std::optional<ThemeColorIndex> parse_theme_color_index(std::string_view text) {
  return dml::theme_color_slot(text);
}

// The twelve colour-map attributes, in slot order.
inline constexpr const auto& kColorMapAttributes = dml::kMappedSchemeNames;

using ColorSlots = dml::ColorMapSlots;

// p:clrMap of a master, or a:overrideClrMapping.
struct ColorMap {
  ColorSlots color_slots{};
  // The slots as the colour resolver takes them.
  dml::ColorMap resolution_map() const { return dml::ColorMap{color_slots}; }
  base::SharedList<RetainedAttribute> retained_attributes;
  base::SharedList<RetainedFragment> retained_children;  // every node inside, slot 0
  bool operator==(const ColorMap&) const = default;
};

// a:masterClrMapping: use the master's map.
struct MasterColorMapping {
  bool operator==(const MasterColorMapping&) const = default;
};
// a:overrideClrMapping with its twelve slots.
struct OverrideColorMapping {
  ColorSlots color_slots{};
  bool operator==(const OverrideColorMapping&) const = default;
};
using ColorMapping = std::variant<MasterColorMapping, OverrideColorMapping>;

// p:clrMapOvr of a slide, layout or notes slide.
struct ColorMapOverride {
  base::SharedList<RetainedAttribute> retained_attributes;
  ColorMapping mapping;
  base::SharedList<RetainedAttribute> mapping_attributes;
  base::SharedList<RetainedFragment> mapping_children;  // slot 0
  // Slot 0 before the mapping element, 1 after it.
  base::SharedList<RetainedFragment> retained_children;
  bool operator==(const ColorMapOverride&) const = default;
};

// p:hf of a layout or a master. An absent flag stays absent: what it means
// is for its consumers to decide.
struct HeaderFooterFlags {
  OptionalBool slide_number;  // sldNum
  OptionalBool header;        // hdr
  OptionalBool footer;        // ftr
  OptionalBool date_time;     // dt
  base::SharedList<RetainedAttribute> retained_attributes;
  base::SharedList<RetainedFragment> retained_children;  // slot 0
  bool operator==(const HeaderFooterFlags&) const = default;
};

// ---------------------------------------------------------------------------
// Reading

// "1" or "true" is true, "0" or "false" false (exact), no attribute absent;
// anything else fails with InvalidValue "invalid boolean @{name} value {v}".
XmlResult<OptionalBool> read_optional_boolean_attribute(const xml::Event& tag, std::string_view name);

// Every node up to the end tag whose local name is `local_name`, each as one
// fragment of slot 0: elements whole, text, CDATA, comments, processing
// instructions and document types as written; declarations are dropped.
XmlResult<std::vector<RetainedFragment>> read_retained_children(xml::Reader& reader,
                                                                     std::string_view local_name);

// When `payload` holds `bytes` (a part's payload read in place), the slices
// of the shape tree refer to it; otherwise to a copy of the p:spTree text.
// The text of the tree's bodies is read with `kept` (see
// dml::text::KeptReads) when given.
// The tree is read straight from the text when it lies in `payload`, else
// captured and read from its own text; `capture_tree` captures it always
// (the reading the direct one must agree with).
XmlResult<CommonSlideData> read_common_slide_data(std::string_view bytes, const xml::NamespaceFrame& frame,
                                                  const SharedBuffer& payload = nullptr, bool capture_tree = false,
                                                  dml::text::KeptReads* kept = nullptr);
// The p:cSld whose start tag `tag` the reader `at` has just returned, read
// straight from the reader's input by a second reader that refuses inside
// it whatever `at` would (dml::table::nested_reader_options): the data and
// the offset just after its end tag. Nothing when it does not read so
// without error: the caller then captures it and reads it as before, which
// gives its error.
std::optional<std::pair<CommonSlideData, std::size_t>> read_leading_common_slide_data(
    const xml::Reader& at, const xml::Event& tag, const xml::NamespaceFrame& frame, const SharedBuffer& payload,
    dml::text::KeptReads* kept = nullptr);
XmlResult<ColorMap> read_color_map(std::string_view bytes, const xml::NamespaceFrame& frame);
XmlResult<ColorMapOverride> read_color_map_override(std::string_view bytes, const xml::NamespaceFrame& frame);
XmlResult<HeaderFooterFlags> read_header_footer(std::string_view bytes, const xml::NamespaceFrame& frame);

// The state of one p:cSld being read.
struct CsldState {
  std::optional<SlideBackground> background;
  std::optional<GroupShape> shape_tree;
  bool shape_tree_declares_mc = false;
  base::SharedList<RetainedFragment> retained;
  std::size_t position = 0;
  dml::text::KeptReads* kept = nullptr;  // what the part's reading keeps of its text
};

// Places one child of p:cSld, `text` being its source: p:bg and p:spTree
// typed, the rest retained. `payload` is as for read_common_slide_data.
XmlResult<void> read_csld_children(std::string_view local_name, bool presentation_ml, std::string_view text,
                                   const xml::NamespaceFrame& scope, CsldState& state,
                                   const SharedBuffer& payload = nullptr);

// ---------------------------------------------------------------------------
// Writing

// The writers fail only on what they cannot place: a retained fragment at a
// slot with no place in its element, or a shape tree nested too deep
// (InvalidValue "group and alternate content nesting exceeds limit 32,
// offending depth {n}").
XmlResult<void> write_common_slide_data(std::string& out, const CommonSlideData& data);
// One colour-map element named `name` ("p:clrMap" or "a:overrideClrMapping");
// its children all have slot 0.
XmlResult<void> write_colour_map(std::string& out, std::string_view name, const ColorSlots& slots,
                                      std::span<const RetainedAttribute> attributes,
                                      std::span<const RetainedFragment> children);
// A master's p:clrMap.
XmlResult<void> write_colour_map(std::string& out, const ColorMap& map);
XmlResult<void> write_colour_map_override(std::string& out, const ColorMapOverride& override_map);
XmlResult<void> write_header_footer(std::string& out, const HeaderFooterFlags& flags);
void append_verbatim(std::string& out, std::string_view bytes);

// Appends ` name="1"` or ` name="0"`, or nothing for an absent flag.
void append_optional_boolean(std::string& out, std::string_view name, OptionalBool value);

}  // namespace kavlo::pml
