// The element cursor: one namespace-aware walk over a pull reader, shared by
// every part reader.
//
// The cursor keeps the namespace scope of every open element, opens the scope
// of each element it meets with the chosen strictness, and hands out the
// element with its resolved (namespace, local) name. Two walks are offered:
// next_element() visits every element in document order; next_child(depth)
// visits the children of one element, skipping whatever the caller left of
// an earlier child. skip() and capture() leave the current element; capture()
// also gives its exact source bytes. Reader errors come back wrapped as part
// errors (attribute errors as XmlAttr, the rest as Xml).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::xml {

// How an element's attributes are held when its scope opens.
enum class ScopeRule : std::uint8_t {
  // Every attribute well-formed and written once (else XmlAttr), its name
  // UTF-8 (else Utf8) and its value decodable (else Xml), in source order;
  // declarations bind their normalised values.
  Strict,
  // Every attribute well-formed and written once (else XmlAttr); then the
  // declarations, in order, bind their normalised values (Xml when one
  // cannot be decoded). Other values are not looked at.
  Declarations,
  // Never fails: the walk stops at the first malformed attribute, repeated
  // names are not looked for, and declarations bind their values with
  // references resolved, or as written when they cannot be.
  Lenient,
  // Nothing is looked at: the element takes its parent's bindings.
  Unchecked,
};

// The frame of an element under `rule`: the parent's with the element's own
// declarations applied.
XmlResult<NamespaceFrame> open_scope(const NamespaceFrame& parent, const Event& tag, ScopeRule rule);

// One element met by the cursor.
struct CursorElement {
  Event tag;                                      // its start or self-closing tag
  NamespaceFrame scope;                           // the bindings in force at it
  std::optional<std::string_view> namespace_uri;  // absent when its prefix is unbound
  std::string_view local;                         // after the first ":" of its name
  std::size_t level = 0;                          // open elements around it (0: a root)

  bool is_empty() const { return tag.kind == EventKind::EmptyTag; }
  bool in(std::string_view uri) const { return namespace_uri && *namespace_uri == uri; }
  bool is(std::string_view uri, std::string_view local_name) const { return local == local_name && in(uri); }
};

class ElementCursor {
 public:
  // Walks `reader` from where it stands; `scope` is the scope in force there
  // (the empty frame at the start of a document).
  explicit ElementCursor(Reader& reader, NamespaceFrame scope = {}, ScopeRule rule = ScopeRule::Strict);

  // The next element in document order at any depth, its scope opened;
  // nullptr at the end of input or once the element the cursor started in
  // has closed. Every other event, end tags included, goes to `on_other`.
  template <class OnOther>
  XmlResult<const CursorElement*> next_element(OnOther&& on_other);
  XmlResult<const CursorElement*> next_element() { return next_element([](const Event&) {}); }

  // The next child of the element open at `parent_depth` (the reader's depth
  // right after its start tag; the starting depth for the elements at the
  // cursor's own level). What is left of an earlier child is skipped first.
  // nullptr once the parent's end tag has been read, or at the end of input
  // (at_end() tells which). Events other than elements and end tags go to
  // `on_other`.
  template <class OnOther>
  XmlResult<const CursorElement*> next_child(std::size_t parent_depth, OnOther&& on_other);
  XmlResult<const CursorElement*> next_child(std::size_t parent_depth) {
    return next_child(parent_depth, [](const Event&) {});
  }

  // The next event of any kind. A start or self-closing tag is entered first
  // (current() is its element); an end tag closes its element's scope.
  XmlResult<Event> next_event();

  // Leaves the current element: reads up to and including its end tag
  // (nothing for a self-closing one, or one already left).
  XmlResult<void> skip();
  // Leaves the current element as skip() does and returns its source text:
  // every byte from its "<" to the end of its end tag, to the end of the
  // input when that never comes. Called inside the current element or right
  // after leaving it (nothing read since).
  XmlResult<std::string_view> capture();
  // Leaves the current element, entered by its start tag with nothing read
  // inside it since, which another reader over the same input has read
  // through without error: moves to `end`, the offset just after its end
  // tag, where capture() would have left the cursor. closing() is not
  // changed.
  void skip_read(std::size_t end);

  const CursorElement& current() const { return current_; }
  // The scope in force at the reader's position.
  const NamespaceFrame& scope() const { return scopes_.empty() ? base_scope_ : scopes_.back().frame; }
  // The scope in force around the current element (its parent's), while
  // the reader stands right after the element's tag.
  const NamespaceFrame& enclosing_scope() const;
  // Open elements at the reader's position.
  std::size_t depth() const { return reader_.depth(); }
  // Whether the end of input has been read.
  bool at_end() const { return at_end_; }
  // Whether the last error came from the reader (the input is not
  // well-formed) rather than from opening an element's scope.
  bool reader_failed() const { return reader_failed_; }
  // The end tag that ended the last child walk, or closed the element last
  // captured or skipped.
  const Event& closing() const { return closing_; }
  Reader& reader() { return reader_; }

 private:
  XmlResult<Event> read();
  PartXmlError reader_error(XmlError e);
  // Reads up to the next element tag and enters it; an end tag goes to
  // `on_end`, which returns true to end the walk there (nullptr).
  template <class OnEnd, class OnOther>
  XmlResult<const CursorElement*> advance(OnEnd&& on_end, OnOther&& on_other);
  // Opens the scope of an element tag and makes it the current element.
  XmlResult<const CursorElement*> enter(Event&& tag);
  // Drops the scopes of elements that have closed.
  void sync_scopes();

  Reader& reader_;
  ScopeRule rule_;
  std::size_t base_depth_;
  NamespaceFrame base_scope_;           // the scope at reader depth base_depth_
  // The scopes of the open elements that bind otherwise than the element
  // around them, innermost last, each with the reader depth inside its
  // element: the scope in force at a depth is the innermost one kept at
  // that depth or less, else the base one. Most elements declare nothing
  // and keep none, so that a cursor walking them allocates nothing; under
  // ScopeRule::Unchecked none is ever kept.
  struct OpenScope {
    std::size_t depth;
    NamespaceFrame frame;
  };
  std::vector<OpenScope> scopes_;
  CursorElement current_;
  std::size_t current_depth_ = 0;  // reader depth inside the current element
  Event closing_;
  bool at_end_ = false;
  bool reader_failed_ = false;
};

template <class OnEnd, class OnOther>
XmlResult<const CursorElement*> ElementCursor::advance(OnEnd&& on_end, OnOther&& on_other) {
  for (;;) {
    auto ev = read();
    KAVLO_TRY(ev);
    switch (ev->kind) {
      case EventKind::StartTag:
      case EventKind::EmptyTag: return enter(std::move(*ev));
      case EventKind::Eof: at_end_ = true; return nullptr;
      case EventKind::EndTag:
        if (on_end(*ev)) return nullptr;
        break;
      default: on_other(*ev); break;
    }
  }
}

template <class OnOther>
XmlResult<const CursorElement*> ElementCursor::next_element(OnOther&& on_other) {
  return advance(
      [&](const Event& end) {
        if (reader_.depth() < base_depth_) return true;
        sync_scopes();
        on_other(end);
        return false;
      },
      on_other);
}

template <class OnOther>
XmlResult<const CursorElement*> ElementCursor::next_child(std::size_t parent_depth, OnOther&& on_other) {
  while (reader_.depth() > parent_depth) {
    auto end = reader_.skip_to_end();
    if (!end) return std::unexpected(reader_error(std::move(end.error())));
    if (end->kind == EventKind::Eof) {
      at_end_ = true;
      return nullptr;
    }
  }
  sync_scopes();
  return advance(
      [&](const Event& end) {
        sync_scopes();
        closing_ = end;
        return true;
      },
      on_other);
}

// A failure of the cursor's walk, a reader error carried as Xml whatever its
// family (the reader's attribute errors too), for texts that report every
// reader error alike; a failure to open a scope stays as it is.
inline PartXmlError plain_reader_error(const ElementCursor& cursor, PartXmlError e) {
  const XmlError* reader = e.reader_error();
  if (cursor.reader_failed() && reader != nullptr) return PartXmlError::from_xml(*reader);
  return e;
}

// Reads the children of the element open at `parent_depth`, each captured as
// its source text: `on_child(element, bytes)` returns XmlResult<void>, and
// other events (end tags aside) go to `on_other`. Stops at the parent's end
// tag or at the end of input (cursor.at_end()).
template <class OnChild, class OnOther>
XmlResult<void> read_captured_children(ElementCursor& cursor, std::size_t parent_depth, OnChild&& on_child,
                                       OnOther&& on_other) {
  for (;;) {
    auto child = cursor.next_child(parent_depth, on_other);
    KAVLO_TRY(child);
    if (*child == nullptr) return {};
    auto bytes = cursor.capture();
    KAVLO_TRY(bytes);
    if (auto placed = on_child(**child, *bytes); !placed) return placed;
  }
}

// The same, offering each child element to `take(element, reader)` first:
// it returns the offset just after the child's end tag when it has read and
// placed the child itself from the reader's input (another reader over the
// same bytes, reading through the element without error), and nothing when
// it leaves the child to be captured and handed to `on_child`. A child taken
// is not tokenized a second time.
template <class Take, class OnChild, class OnOther>
XmlResult<void> read_taken_or_captured_children(ElementCursor& cursor, std::size_t parent_depth, Take&& take,
                                                OnChild&& on_child, OnOther&& on_other) {
  for (;;) {
    auto child = cursor.next_child(parent_depth, on_other);
    KAVLO_TRY(child);
    if (*child == nullptr) return {};
    if ((*child)->tag.kind == EventKind::StartTag) {
      if (const std::optional<std::size_t> end = take(**child, std::as_const(cursor.reader()))) {
        cursor.skip_read(*end);
        continue;
      }
    }
    auto bytes = cursor.capture();
    KAVLO_TRY(bytes);
    if (auto placed = on_child(**child, *bytes); !placed) return placed;
  }
}

template <class OnChild>
XmlResult<void> read_captured_children(ElementCursor& cursor, std::size_t parent_depth, OnChild&& on_child) {
  return read_captured_children(cursor, parent_depth, std::forward<OnChild>(on_child), [](const Event&) {});
}

}  // namespace kavlo::xml
