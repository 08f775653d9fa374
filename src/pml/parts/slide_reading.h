// Reading steps shared by the slide-family and notes-family readers and the
// readers of their children.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pml/parts/retained.h"
#include "pml/shape_tree/shape_text.h"
#include "xml/element_cursor.h"
#include "base/propagate.h"

namespace kavlo::pml::slide_reading {

// The source text of the child whose start or self-closing tag the reader
// has just returned; after a start tag the reader moves past its end tag.
inline XmlResult<std::string> capture_child(xml::Reader& reader, const xml::Event& tag) {
  if (tag.kind == xml::EventKind::EmptyTag) return xml::write_empty_element(tag);
  return xml::copy_element_subtree(reader, tag);
}

// Reads the content of the element whose start tag the reader has just
// returned, up to the first end tag whose local name is `local`. Each child
// element gets its namespace frame opened in `scope` and goes with its
// source text, a view into the reader's input, to `on_child(tag, frame,
// text)`, which returns XmlResult<void>; other end tags are passed over and
// every other event goes to `on_other(event)`. The end of input comes first:
// MissingElement `unclosed`.
// The same, offering each child's start tag to `take(tag, frame, reader)`
// first, which returns the offset just after the child's end tag when it
// has read and placed the child straight from the reader's input, and
// nothing to have it captured and handed to `on_child` (see
// xml::read_taken_or_captured_children).
template <class Take, class OnChild, class OnOther>
XmlResult<void> read_child_views(xml::Reader& reader, const xml::NamespaceFrame& scope, std::string_view local,
                                 std::string_view unclosed, Take&& take, OnChild&& on_child, OnOther&& on_other) {
  xml::ElementCursor cursor(reader, scope);
  for (;;) {
    auto read = xml::read_taken_or_captured_children(
        cursor, cursor.depth(),
        [&](const xml::CursorElement& child, const xml::Reader& at) { return take(child.tag, child.scope, at); },
        [&](const xml::CursorElement& child, std::string_view bytes) { return on_child(child.tag, child.scope, bytes); },
        on_other);
    if (!read) return read;
    if (cursor.at_end()) return std::unexpected(XmlModelError::missing_element(std::string(unclosed)));
    // An end tag of another name closes nothing we wait for: go on outside it.
    if (xml::local_name_of(cursor.closing().name) == local) return {};
  }
}

template <class OnChild, class OnOther>
XmlResult<void> read_child_views(xml::Reader& reader, const xml::NamespaceFrame& scope, std::string_view local,
                                 std::string_view unclosed, OnChild&& on_child, OnOther&& on_other) {
  return read_child_views(
      reader, scope, local, unclosed,
      [](const xml::Event&, const xml::NamespaceFrame&, const xml::Reader&) -> std::optional<std::size_t> {
        return std::nullopt;
      },
      std::forward<OnChild>(on_child), std::forward<OnOther>(on_other));
}

// The same with each child's source text copied: `on_child(tag, frame,
// bytes)` takes a std::string.
template <class OnChild, class OnOther>
XmlResult<void> read_child_elements(xml::Reader& reader, const xml::NamespaceFrame& scope,
                                         std::string_view local, std::string_view unclosed, OnChild&& on_child,
                                         OnOther&& on_other) {
  return read_child_views(
      reader, scope, local, unclosed,
      [&](const xml::Event& tag, const xml::NamespaceFrame& frame, std::string_view bytes) {
        return on_child(tag, frame, std::string(bytes));
      },
      std::forward<OnOther>(on_other));
}

// The same, passing over every event that is not a child element.
template <class OnChild>
XmlResult<void> read_child_elements(xml::Reader& reader, const xml::NamespaceFrame& scope,
                                         std::string_view local, std::string_view unclosed, OnChild&& on_child) {
  return read_child_elements(reader, scope, local, unclosed, std::forward<OnChild>(on_child), [](const xml::Event&) {});
}

// The buffer a part's text is read in place over: `buffer` when one is
// given, else a copy of `text` made once, so that the part's tree reads in
// place like a loaded part's (one copy of the part rather than of its tree).
// `text` is pointed at the copy. None for text beyond what shared slices
// can address.
SharedBuffer payload_buffer(std::string_view& text, SharedBuffer buffer);

// An element's start tag and its namespace frame.
struct OpenedElement {
  xml::Event tag;
  xml::NamespaceFrame scope;
};

// The first start tag of the reader's input (MissingElement `missing` when
// there is none) with its frame opened in `parent`, which must bind p, a and
// r to nothing but their fixed URIs.
XmlResult<OpenedElement> open_element(xml::Reader& reader, const xml::NamespaceFrame& parent,
                                           std::string_view missing);

// Reads up to the root of a slide-family or notes-family part: the first
// element, which must be the start tag of `root_name` ("p:sld", "p:notes",
// ...) in the PresentationML namespace and bind p, a and r to nothing but
// their fixed URIs. Fails with MissingElement `root_name` when there is no
// element, UnexpectedElement for another root, MissingElement "{root_name}
// requires p:cSld" for a self-closing one. The frame has p, a and r bound to
// their fixed URIs where the part leaves them unbound.
XmlResult<OpenedElement> open_part_root(xml::Reader& reader, std::string_view root_name);

// The reader both families share, parameterised by the part kind's steps:
// the root `root_name` found and checked as open_part_root does, the part
// made from the root's start tag by `make_part(tag)` (an XmlResult of
// the part), each child of the root placed by `place(part, tag, frame,
// text)` with its source text as a view into the reader's input, and every
// other event between the
// children handed to `on_other(part, event)`. The input ends inside the
// root: MissingElement `unclosed` ("closing {root_name}", given by the
// caller as a constant, so that no read builds it). Nothing after the root
// is read.
//
// `take(part, tag, frame, reader)`, when given, is offered each child's start
// tag first, as read_child_views does.
template <class MakePart, class Take, class Place, class OnOther>
auto read_family_part(xml::Reader& reader, std::string_view root_name, std::string_view unclosed,
                      MakePart&& make_part, Take&& take, Place&& place, OnOther&& on_other)
    -> decltype(make_part(std::declval<const xml::Event&>())) {
  auto root = open_part_root(reader, root_name);
  KAVLO_TRY(root);
  auto part = make_part(root->tag);
  if (!part) return part;
  auto read = read_child_views(
      reader, root->scope, xml::local_name_of(root_name), unclosed,
      [&](const xml::Event& tag, const xml::NamespaceFrame& frame, const xml::Reader& at) {
        return take(*part, tag, frame, at);
      },
      [&](const xml::Event& tag, const xml::NamespaceFrame& frame, std::string_view text) {
        return place(*part, tag, frame, text);
      },
      [&](const xml::Event& event) { on_other(*part, event); });
  KAVLO_TRY(read);
  return part;
}

template <class MakePart, class Place, class OnOther>
auto read_family_part(xml::Reader& reader, std::string_view root_name, std::string_view unclosed,
                      MakePart&& make_part, Place&& place, OnOther&& on_other)
    -> decltype(make_part(std::declval<const xml::Event&>())) {
  return read_family_part(
      reader, root_name, unclosed, std::forward<MakePart>(make_part),
      [](auto&, const xml::Event&, const xml::NamespaceFrame&, const xml::Reader&) -> std::optional<std::size_t> {
        return std::nullopt;
      },
      std::forward<Place>(place), std::forward<OnOther>(on_other));
}

// The requirement every part of the two families meets once read: the
// colour map where the kind needs one (MissingElement "p:clrMap"), then
// p:cSld (MissingElement "p:cSld").
XmlResult<void> check_part_requirement(bool color_map_needed, bool color_map_read, bool common_data_read);

// InvalidValue "the {wanted_root} writer was given a {given_root} part".
XmlModelError wrong_writer_kind(std::string_view wanted_root, std::string_view given_root);

}  // namespace kavlo::pml::slide_reading
