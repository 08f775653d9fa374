// The element walk shared by the table-style readers: find the root of a
// self-contained text, then hand each child element, cut out as text, to a
// handler until the root's end tag.
#pragma once

#include <string_view>

#include "dml/table/support.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

// The first element of the text, which must have local name `local`;
// MissingElement `missing_text` when there is none.
XmlResult<xml::Event> style_root(xml::Reader& reader, std::string_view local, std::string_view missing_text);

// Calls `child(local_name, text)` for each child element of a start-tag
// root; other events are dropped. The end of input fails with MissingElement
// `closing_text`.
template <class Child>
XmlResult<void> for_each_style_child(xml::Reader& reader, const xml::Event& root, std::string_view closing_text,
                                     Child&& child) {
  if (root.kind != xml::EventKind::StartTag) return {};
  return for_each_table_child(reader, closing_text, [&](const xml::Event& e) -> XmlResult<void> {
    auto text = capture_view(reader, e);
    KAVLO_TRY(text);
    return child(xml::local_name_of(e.name), *text);
  });
}

}  // namespace kavlo::dml::table
