// A walk over the tags of a part's XML with the namespace frame in force at
// each, and the end of the element a tag opens: what edits that cut or
// rewrite single elements of a part build on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::pml {

// The failure of a walk over a part's XML that ends inside an element (the
// reader itself refuses unmatched end tags).
inline xml::PartXmlError ended_early(std::string_view what) {
  return xml::PartXmlError::invalid_value(std::string(what) + " ended before its root closed");
}

// Where the element `tag` opens ends: the tag itself when it is empty, else
// its end tag, with the content between read past unexamined.
inline xml::XmlResult<std::size_t> element_end(xml::ElementCursor& cursor, const xml::Event& tag, std::string_view what) {
  auto whole = cursor.capture();
  KAVLO_TRY(whole);
  if (cursor.at_end()) return std::unexpected(ended_early(what));
  return tag.start + whole->size();
}

// Walks the tags of `text` with the namespace frame in force at each.
// `on_tag(cursor, tag, frame, depth)` sees every start and empty tag, `depth`
// being the number of frames open around it (the document's own counts
// one); it returns true when it has read past the element itself (through
// `element_end`), so the walk does not enter it. `on_close(depth)` sees
// every end tag before its frame is closed. Unmatched end tags and an input
// that ends inside an element fail with messages naming `what`.
template <class OnTag, class OnClose>
xml::XmlResult<void> walk_tags(std::string_view text, std::string_view what, OnTag on_tag, OnClose on_close) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader);
  for (;;) {
    auto ev = cursor.next_event();
    KAVLO_TRY(ev);
    switch (ev->kind) {
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        const xml::CursorElement& e = cursor.current();
        xml::XmlResult<bool> passed = on_tag(cursor, e.tag, e.scope, e.level + 1);
        KAVLO_TRY(passed);
        break;
      }
      case xml::EventKind::EndTag:
        // The frames open before this end tag: its element's and those around it.
        on_close(cursor.depth() + 2);
        break;
      case xml::EventKind::Eof:
        if (cursor.depth() != 0) return std::unexpected(ended_early(what));
        return {};
      default:
        break;
    }
  }
}

}  // namespace kavlo::pml
