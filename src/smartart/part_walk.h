// The walk the diagram part readers share: a part's root element, checked
// by name, and the children of an element, each with its resolved name and
// attributes, over one element cursor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/propagate.h"
#include "dml/text/model.h"
#include "smartart/error.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"

namespace kavlo::smartart {

// Moves the cursor onto the root element, which must be `local` in the
// diagram namespace `uri`: UnexpectedElement naming what stands there
// otherwise, MissingElement "children of {local}" when the root is one
// empty-element tag. Before the root only white space (space, tab, line feed,
// carriage return), comments, processing instructions, the XML declaration
// as the very first event and one document type declaration may stand;
// anything else is InvalidValue "content is not allowed outside the diagram
// root".
SmartArtResult<const xml::CursorElement*> open_part_root(xml::ElementCursor& cursor, std::string_view uri,
                                                          std::string_view local);

// Calls `on_child(element)` for each child of the element the cursor has
// just entered (none for an empty-element tag); what a call leaves of its
// child is skipped. The first error of a call or of the walk ends it; input
// that ends before the parent's end tag is MissingElement "end tag of {name}".
template <class OnChild>
SmartArtResult<void> for_each_child(xml::ElementCursor& cursor, const xml::CursorElement& parent,
                                    OnChild&& on_child) {
  if (parent.is_empty()) return {};
  const std::size_t depth = cursor.depth();
  while (true) {
    auto next = cursor.next_child(depth);
    if (!next) return std::unexpected(xml_error(std::move(next.error())));
    if (*next == nullptr) {
      if (cursor.at_end())
        return std::unexpected(xml_error(xml::PartXmlError::missing_element("end tag of " +
                                                                            std::string(parent.tag.name))));
      return {};
    }
    const xml::CursorElement element = **next;
    KAVLO_TRY(on_child(element));
  }
}

// After the root's end tag: only white space, comments and processing
// instructions may follow; anything else is InvalidValue "content is not
// allowed after the diagram root".
SmartArtResult<void> check_after_part_root(xml::ElementCursor& cursor);

// Reads a part whose root is `local` in the diagram namespace `uri` into a
// new record: `read(cursor, root, record)` walks the root's content, and
// what follows the root is checked.
template <class Record, class Read>
SmartArtResult<Record> read_part(std::string_view bytes, std::string_view uri, std::string_view local, Read&& read) {
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, open_part_root(cursor, uri, local));
  const xml::CursorElement top = *root;
  Record record;
  KAVLO_TRY(read(cursor, top, record));
  KAVLO_TRY(check_after_part_root(cursor));
  return record;
}

// The value of the attribute written exactly `name`, references resolved.
SmartArtResult<std::optional<std::string>> attribute_of(const xml::CursorElement& element, std::string_view name);

// The bindings in force at an element, for reading its subtree on its own.
dml::text::Bindings bindings_of(const xml::NamespaceFrame& frame);

}  // namespace kavlo::smartart
