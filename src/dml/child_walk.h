// The walk over the child elements of one element, with the element cursor,
// shared by the DrawingML property, theme, geometry and table readers.
//
// The readers resolve the namespaces they need themselves, so the cursor
// opens no scope. Each child goes to the caller, which reads it through (or
// leaves it, to be skipped); text, comments and the like between children
// are passed over.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "xml/element_cursor.h"
#include "base/propagate.h"

namespace kavlo::dml {

// How a walk over an element's children ended.
enum class ChildWalkEnd : std::uint8_t {
  Closed,      // at the element's end tag
  InputEnded,  // the input ended first
};

// Hands each child element of the element whose start tag `reader` has just
// returned to `on_child(const xml::Event&)`, which returns
// std::expected<void, E>, up to the element's end tag; every other event
// inside (text, comments and the like, not end tags) goes to `on_other`. A
// reader error comes back through `wrap(xml::PartXmlError)`; a failure of
// `on_child` as it is.
template <class E, class OnChild, class Wrap, class OnOther>
std::expected<ChildWalkEnd, E> walk_child_elements(xml::Reader& reader, OnChild&& on_child, Wrap&& wrap,
                                                   OnOther&& on_other) {
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  const std::size_t depth = reader.depth();
  for (;;) {
    auto child = cursor.next_child(depth, on_other);
    if (!child) return std::unexpected(wrap(std::move(child.error())));
    if (*child == nullptr) return cursor.at_end() ? ChildWalkEnd::InputEnded : ChildWalkEnd::Closed;
    KAVLO_TRY(on_child((*child)->tag));
  }
}

template <class E, class OnChild, class Wrap>
std::expected<ChildWalkEnd, E> walk_child_elements(xml::Reader& reader, OnChild&& on_child, Wrap&& wrap) {
  return walk_child_elements<E>(reader, std::forward<OnChild>(on_child), std::forward<Wrap>(wrap),
                                [](const xml::Event&) {});
}

// The same, the walk's end settled: the input ending first fails with
// `missing()`.
template <class E, class OnChild, class Wrap, class Missing>
std::expected<void, E> read_child_elements(xml::Reader& reader, OnChild&& on_child, Wrap&& wrap, Missing&& missing) {
  auto end = walk_child_elements<E>(reader, std::forward<OnChild>(on_child), std::forward<Wrap>(wrap));
  KAVLO_TRY(end);
  if (*end == ChildWalkEnd::InputEnded) return std::unexpected(missing());
  return {};
}

// The first event of the reader's input, read with a cursor that opens no
// scope. A reader error comes back through `wrap(xml::PartXmlError)`.
template <class E, class Wrap>
std::expected<xml::Event, E> first_event_of(xml::Reader& reader, Wrap&& wrap) {
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto e = cursor.next_event();
  if (!e) return std::unexpected(wrap(std::move(e.error())));
  return std::move(*e);
}

// The first element of the reader's input, the reader left after its tag;
// nothing when the input holds none. A reader error comes back wrapped.
inline xml::XmlResult<std::optional<xml::Event>> first_element_of(xml::Reader& reader) {
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto first = cursor.next_element();
  KAVLO_TRY(first);
  if (*first == nullptr) return std::optional<xml::Event>{};
  return std::optional<xml::Event>{(*first)->tag};
}

}  // namespace kavlo::dml
