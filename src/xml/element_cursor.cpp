#include "xml/element_cursor.h"

#include <algorithm>

#include "base/propagate.h"

namespace kavlo::xml {

namespace {

// The frame of no binding, which holds no layer.
const NamespaceFrame& kNoBindings = *new NamespaceFrame();  // never destroyed

// All attributes checked first, then only the declarations decoded: a
// second walk over attributes already checked binds them, so that no list
// of them is kept between the two.
XmlResult<NamespaceFrame> open_declarations_scope(const NamespaceFrame& parent, const Event& tag) {
  std::size_t declarations = 0, prefixed = 0;
  AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(PartXmlError::from_attr(std::move(a.error())));
    if (!*a) break;
    if (!is_namespace_declaration((*a)->name)) continue;
    ++declarations;
    if ((*a)->name.size() > 5) ++prefixed;
  }
  if (declarations == 0) return parent;
  NamespaceFrame frame = parent;
  frame.reserve_bindings(prefixed);
  AttributeCursor again = tag.attributes(false);
  for (;;) {
    auto a = again.next();
    if (!a || !*a) break;
    if (!is_namespace_declaration((*a)->name)) continue;
    const Attribute& declaration = **a;
    // A value that decodes to itself is bound as written.
    if (is_plain_value(declaration.value)) {
      apply_namespace_declaration(frame, declaration.name, declaration.value);
      continue;
    }
    auto uri = decode_attribute_value(declaration.value, ValueMode::Normalize10, tag.offset_of(declaration.value));
    if (!uri) return std::unexpected(PartXmlError::from_xml(std::move(uri.error())));
    apply_namespace_declaration(frame, declaration.name, *uri);
  }
  return frame;
}

NamespaceFrame open_lenient_scope(const NamespaceFrame& parent, const Event& tag) {
  NamespaceFrame frame = parent;
  AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) break;
    const std::string_view name = (*a)->name;
    if (!is_namespace_declaration(name)) continue;
    auto value = decode_attribute_value((*a)->value, ValueMode::Unescape);
    apply_namespace_declaration(frame, name, value ? std::string_view(*value) : (*a)->value);
  }
  return frame;
}

}  // namespace

XmlResult<NamespaceFrame> open_scope(const NamespaceFrame& parent, const Event& tag, ScopeRule rule) {
  switch (rule) {
    case ScopeRule::Strict: return open_element_scope(parent, tag);
    case ScopeRule::Declarations: return open_declarations_scope(parent, tag);
    case ScopeRule::Lenient: return open_lenient_scope(parent, tag);
    case ScopeRule::Unchecked: return parent;
  }
  return open_element_scope(parent, tag);
}

ElementCursor::ElementCursor(Reader& reader, NamespaceFrame scope, ScopeRule rule)
    : reader_(reader), rule_(rule), base_depth_(reader.depth()), base_scope_(std::move(scope)) {}

XmlResult<Event> ElementCursor::read() {
  auto ev = reader_.next();
  if (!ev) return std::unexpected(reader_error(std::move(ev.error())));
  return std::move(*ev);
}

PartXmlError ElementCursor::reader_error(XmlError e) {
  reader_failed_ = true;
  return wrap_reader_error(std::move(e));
}

void ElementCursor::sync_scopes() {
  const std::size_t depth = reader_.depth();
  while (!scopes_.empty() && scopes_.back().depth > depth) scopes_.pop_back();
}

XmlResult<const CursorElement*> ElementCursor::enter(Event&& tag) {
  // Elements closed behind the cursor's back (another cursor over the same
  // reader) leave their scopes here: drop them before opening this one.
  const std::size_t before = reader_.depth() - (tag.kind == EventKind::StartTag ? 1 : 0);
  if (before >= base_depth_)
    while (!scopes_.empty() && scopes_.back().depth > before) scopes_.pop_back();
  if (rule_ == ScopeRule::Unchecked) {
    // Every element takes the same scope: it is copied only once.
    if (!current_.scope.shares_layers_with(scope())) current_.scope = scope();
  } else {
    auto opened = open_scope(scope(), tag, rule_);
    if (!opened) {
      reader_failed_ = false;
      return std::unexpected(std::move(opened.error()));
    }
    current_.scope = std::move(*opened);
  }
  current_.tag = std::move(tag);
  // The name is split once, for both its namespace and its local part.
  const std::string_view qname = current_.tag.name;
  std::size_t colon = 0;
  while (colon < qname.size() && qname[colon] != ':') ++colon;
  // A walk with no bindings in scope (most of those under
  // ScopeRule::Unchecked) resolves no name: nothing is looked up then.
  const bool bound = !current_.scope.shares_layers_with(kNoBindings);
  if (colon == qname.size()) {
    current_.namespace_uri = bound ? current_.scope.default_namespace() : std::nullopt;
    current_.local = qname;
  } else {
    current_.namespace_uri = bound ? current_.scope.lookup(std::string_view(qname.data(), colon)) : std::nullopt;
    current_.local = std::string_view(qname.data() + colon + 1, qname.size() - colon - 1);
  }
  current_depth_ = reader_.depth();
  current_.level = current_.tag.kind == EventKind::StartTag ? current_depth_ - 1 : current_depth_;
  // Inside an element that binds as the one around it, that one's scope
  // stays in force: only a scope of new bindings is kept.
  if (current_.tag.kind == EventKind::StartTag && rule_ != ScopeRule::Unchecked &&
      !current_.scope.shares_layers_with(scope()))
    scopes_.push_back(OpenScope{current_depth_, current_.scope});
  return &current_;
}

const NamespaceFrame& ElementCursor::enclosing_scope() const {
  // Only an element that binds otherwise than its parent keeps a scope at
  // its own depth, and it is the innermost one kept.
  if (current_.tag.kind != EventKind::StartTag || scopes_.empty() || scopes_.back().depth != current_depth_)
    return scope();
  return scopes_.size() > 1 ? scopes_[scopes_.size() - 2].frame : base_scope_;
}

XmlResult<Event> ElementCursor::next_event() {
  // The reader's event goes straight to the current element or back to the
  // caller: it is copied once on its way.
  auto ev = reader_.next();
  if (!ev) return std::unexpected(reader_error(std::move(ev.error())));
  switch (ev->kind) {
    case EventKind::StartTag:
    case EventKind::EmptyTag:
      KAVLO_TRY(enter(std::move(*ev)));
      return current_.tag;
    case EventKind::EndTag: sync_scopes(); break;
    case EventKind::Eof: at_end_ = true; break;
    default: break;
  }
  return std::move(*ev);
}

XmlResult<void> ElementCursor::skip() {
  auto view = capture();
  KAVLO_TRY(view);
  return {};
}

void ElementCursor::skip_read(std::size_t end) {
  reader_.skip_read_element(end);
  sync_scopes();
}

XmlResult<std::string_view> ElementCursor::capture() {
  const Event& tag = current_.tag;
  if (tag.kind == EventKind::EmptyTag) return tag.raw;
  // Already left: it ended where the reader stands.
  std::size_t end = reader_.position();
  // Still inside the element: read through its end tag.
  if (reader_.depth() >= current_depth_ && current_depth_ > 0) {
    while (reader_.depth() >= current_depth_) {
      auto ev = reader_.skip_to_end();
      if (!ev) return std::unexpected(reader_error(std::move(ev.error())));
      end = ev->end;
      if (ev->kind == EventKind::Eof) {
        at_end_ = true;
        break;
      }
      closing_ = *ev;
    }
    sync_scopes();
  }
  return reader_.input().substr(tag.start, end - tag.start);
}

}  // namespace kavlo::xml
