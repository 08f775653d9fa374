// A walk over the tags of a part's XML with the namespace frame in force at
// each, and the end of the element a tag opens: what edits that cut or
// rewrite single elements of a part build on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::pml {

namespace tag_walk_detail {

// The failures of a walk over a part's XML, named after what is walked.
inline xml::PartXmlError unmatched_close(std::string_view what) {
  return xml::PartXmlError::invalid_value(std::string(what) + " has an unmatched closing tag");
}
inline xml::PartXmlError ended_early(std::string_view what) {
  return xml::PartXmlError::invalid_value(std::string(what) + " ended before its root closed");
}

}  // namespace tag_walk_detail

// Where the element `tag` opens ends: the tag itself when it is empty, else
// its end tag, with the content between read past unexamined.
inline xml::XmlResult<std::size_t> element_end(xml::Reader& reader, const xml::Event& tag, std::string_view what) {
  if (tag.kind != xml::EventKind::StartTag) return tag.end;
  auto close = reader.skip_to_end();
  if (!close) return std::unexpected(xml::wrap_reader_error(std::move(close.error())));
  if (close->kind == xml::EventKind::Eof) return std::unexpected(tag_walk_detail::ended_early(what));
  return close->end;
}

// Walks the tags of `text` with the namespace frame in force at each.
// `on_tag(reader, tag, frame, depth)` sees every start and empty tag, `depth`
// being the number of frames open around it (the document's own counts
// one); it returns true when it has read past the element itself (through
// `element_end`), so the walk does not enter it. `on_close(depth)` sees
// every end tag before its frame is closed. Unmatched end tags and an input
// that ends inside an element fail with messages naming `what`.
template <class OnTag, class OnClose>
xml::XmlResult<void> walk_tags(std::string_view text, std::string_view what, OnTag on_tag, OnClose on_close) {
  xml::Reader reader(text);
  std::vector<xml::NamespaceFrame> frames(1);
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(xml::wrap_reader_error(std::move(ev.error())));
    switch (ev->kind) {
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        auto frame = xml::open_element_scope(frames.back(), *ev);
        if (!frame) return std::unexpected(std::move(frame.error()));
        xml::XmlResult<bool> passed = on_tag(reader, *ev, *frame, frames.size());
        if (!passed) return std::unexpected(std::move(passed.error()));
        if (!*passed && ev->kind == xml::EventKind::StartTag) frames.push_back(std::move(*frame));
        break;
      }
      case xml::EventKind::EndTag:
        if (frames.size() <= 1) return std::unexpected(tag_walk_detail::unmatched_close(what));
        on_close(frames.size());
        frames.pop_back();
        break;
      case xml::EventKind::Eof:
        if (frames.size() != 1) return std::unexpected(tag_walk_detail::ended_early(what));
        return {};
      default:
        break;
    }
  }
}

}  // namespace kavlo::pml
