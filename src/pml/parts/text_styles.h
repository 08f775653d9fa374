// The master text styles p:txStyles: the title, body and other list styles
// of a slide master, with the merge of a deck's default text style beneath
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/text/model.h"
#include "dml/text/read_support.h"
#include "pml/parts/retained.h"

namespace kavlo::pml {

struct SlidePart;

using ListStyle = dml::text::ListStyle;

// Reads one list-style element (p:titleStyle, p:notesStyle,
// p:defaultTextStyle ...) standing in `scope` into the DrawingML list style
// model. The style is written back inside a part whose root declares the
// fixed prefixes, so the declarations it inherits are not repeated on it.
// With `input_bytes`, the buffer `bytes` lie in, the style's records may view
// their sources there rather than copy them.
XmlResult<ListStyle> read_list_style_element(std::string_view bytes, const xml::NamespaceFrame& scope,
                                             dml::text::KeptReads* kept = nullptr,
                                             const std::shared_ptr<const std::string>* input_bytes = nullptr);
// An empty list style: no level, nothing retained.
ListStyle empty_list_style();
// Appends `style` as one element named `element_name`.
XmlResult<void> write_list_style_element(std::string& out, const ListStyle& style, std::string_view element_name);

// The ten level elements of a list style, in order.
inline constexpr std::string_view kListStyleLevels[10] = {"defPPr",  "lvl1pPr", "lvl2pPr", "lvl3pPr", "lvl4pPr",
                                                          "lvl5pPr", "lvl6pPr", "lvl7pPr", "lvl8pPr", "lvl9pPr"};

struct TextStyles {
  ListStyle title_style;
  ListStyle body_style;
  ListStyle other_style;
  std::vector<RetainedAttribute> retained_attributes;
  // Slot 0 before p:titleStyle, 1 after it, 2 after p:bodyStyle, 3 after p:otherStyle.
  std::vector<RetainedFragment> retained_children;
  bool operator==(const TextStyles&) const = default;
};

// The MissingElement error carrying `name`.
XmlModelError missing_text_style_error(std::string_view name);

// Reads the captured text of one p:txStyles standing in `frame`.
// The styles' text is read with `kept` (see dml::text::KeptReads) when given.
// With `input_bytes`, the buffer `bytes` lie in, the styles view their
// sources there (see read_list_style_element).
XmlResult<TextStyles> read_master_text_styles(std::string_view bytes, const xml::NamespaceFrame& frame,
                                              dml::text::KeptReads* kept = nullptr,
                                              const std::shared_ptr<const std::string>* input_bytes = nullptr);

// The state of one p:txStyles being read: the three styles by index (title
// 0, body 1, other 2), the retained children and the position.
struct TextStylesState {
  std::optional<ListStyle> styles[3];
  std::vector<RetainedFragment> retained;
  std::size_t position = 0;
  dml::text::KeptReads* kept = nullptr;  // what the part's reading keeps of its text
  const std::shared_ptr<const std::string>* input_bytes = nullptr;  // the buffer the styles lie in
};

// Places one child of p:txStyles.
XmlResult<void> read_text_style_child(std::string_view local_name, bool presentation_ml, std::string_view bytes,
                                           const xml::NamespaceFrame& frame, TextStylesState& state);

// Appends p:txStyles: title, body and other style with the retained
// children at their slots.
XmlResult<void> write_master_text_styles(std::string& out, const TextStyles& styles);

// Merges a deck's default text style beneath the master's three styles (or
// gives a master without text styles three styles taken from it) through
// the inherited text-property merge: every level of a result states the
// default's defaults, the default's level, the master's defaults and the
// master's level, in rising precedence. The master is changed only when all
// three merges succeed; a merge error is an invalid value with its text.
XmlResult<void> merge_default_text_style(SlidePart& master, const ListStyle& default_style);

}  // namespace kavlo::pml
