// The master text styles p:txStyles: the title, body and other list styles
// of a slide master, with the merge of a deck's default text style beneath
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pml/retained.h"

namespace kavlo::pml {

struct SlidePart;

// A DrawingML list style kept as its source text, until the DrawingML text
// model exists: the whole element as written (p:titleStyle, p:notesStyle,
// p:defaultTextStyle ...) and the namespace bindings in force at it, with
// the fixed p, a and r bindings the writers declare.
struct ListStyleSource {
  std::string bytes;
  NamespaceBindings scope;
  bool operator==(const ListStyleSource&) const = default;
};

// Reads one list-style element. The text is kept as it stands; only its
// being one element is checked.
XmlResult<ListStyleSource> read_list_style_element(std::string_view bytes, const xml::NamespaceFrame& scope);
// An empty list style written as `<{element_name}/>`.
ListStyleSource empty_list_style(std::string_view element_name);

// The ten level elements of a list style, in order.
inline constexpr std::string_view kListStyleLevels[10] = {"defPPr",  "lvl1pPr", "lvl2pPr", "lvl3pPr", "lvl4pPr",
                                                          "lvl5pPr", "lvl6pPr", "lvl7pPr", "lvl8pPr", "lvl9pPr"};

// Merges `default_style` beneath `own` level by level: a level `own` holds
// stays as it is, a level only the default holds is copied in. The result
// keeps the start tag and the other children of `own`.
XmlResult<ListStyleSource> merge_list_styles(const ListStyleSource& own, const ListStyleSource& default_style);

struct TextStyles {
  ListStyleSource title_style;
  ListStyleSource body_style;
  ListStyleSource other_style;
  std::vector<RetainedAttribute> retained_attributes;
  // Slot 0 before p:titleStyle, 1 after it, 2 after p:bodyStyle, 3 after p:otherStyle.
  std::vector<RetainedFragment> retained_children;
  bool operator==(const TextStyles&) const = default;
};

// The MissingElement error carrying `name`.
XmlModelError missing_text_style_error(std::string_view name);

// Reads the captured text of one p:txStyles standing in `frame`.
XmlResult<TextStyles> read_master_text_styles(std::string_view bytes, const xml::NamespaceFrame& frame);

// The state of one p:txStyles being read: the three styles by index (title
// 0, body 1, other 2), the retained children and the position.
struct TextStylesState {
  std::optional<ListStyleSource> styles[3];
  std::vector<RetainedFragment> retained;
  std::size_t position = 0;
};

// Places one child of p:txStyles.
XmlResult<void> read_text_style_child(std::string_view local_name, bool presentation_ml, std::string bytes,
                                           const xml::NamespaceFrame& frame, TextStylesState& state);

// Appends p:txStyles: title, body and other style with the retained
// children at their slots.
XmlResult<void> write_master_text_styles(std::string& out, const TextStyles& styles);

// Merges a deck's default text style beneath the master's three styles (or
// gives a master without text styles three styles taken from it). The master
// is changed only when all three merges succeed.
XmlResult<void> merge_default_text_style(SlidePart& master, const ListStyleSource& default_style);

}  // namespace kavlo::pml
