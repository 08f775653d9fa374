#include "xml/element_cursor.h"

#include <algorithm>

#include "base/propagate.h"

namespace kavlo::xml {

namespace {

// The frame of no binding, which holds no layer.
const NamespaceFrame kNoBindings;

// All attributes checked first, then only the declarations decoded.
XmlResult<NamespaceFrame> open_declarations_scope(const NamespaceFrame& parent, const Event& tag) {
  std::vector<Attribute> declarations;
  AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(PartXmlError::from_attr(std::move(a.error())));
    if (!*a) break;
    if (is_namespace_declaration((*a)->name)) declarations.push_back(**a);
  }
  NamespaceFrame frame = parent;
  frame.reserve_bindings(static_cast<std::size_t>(std::count_if(
      declarations.begin(), declarations.end(), [](const Attribute& a) { return a.name.size() > 5; })));
  for (const Attribute& a : declarations) {
    // A value that decodes to itself is bound as written.
    if (is_plain_value(a.value)) {
      apply_namespace_declaration(frame, a.name, a.value);
      continue;
    }
    auto uri = decode_attribute_value(a.value, ValueMode::Normalize10, tag.offset_of(a.value));
    if (!uri) return std::unexpected(PartXmlError::from_xml(std::move(uri.error())));
    apply_namespace_declaration(frame, a.name, *uri);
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
  const std::size_t keep = depth < base_depth_ ? 0 : depth - base_depth_;
  if (scopes_.size() > keep) scopes_.resize(keep);
}

XmlResult<const CursorElement*> ElementCursor::enter(Event&& tag) {
  // Elements closed behind the cursor's back (another cursor over the same
  // reader) leave their scopes here: drop them before opening this one.
  const std::size_t before = reader_.depth() - (tag.kind == EventKind::StartTag ? 1 : 0);
  if (before >= base_depth_ && scopes_.size() > before - base_depth_) scopes_.resize(before - base_depth_);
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
  if (current_.tag.kind == EventKind::StartTag && rule_ != ScopeRule::Unchecked) {
    // Room for the usual nesting at once rather than growing step by step.
    if (scopes_.capacity() == 0) scopes_.reserve(8);
    scopes_.push_back(current_.scope);
  }
  return &current_;
}

XmlResult<Event> ElementCursor::next_event() {
  auto ev = read();
  if (!ev) return ev;
  switch (ev->kind) {
    case EventKind::StartTag:
    case EventKind::EmptyTag:
      KAVLO_TRY(enter(std::move(*ev)));
      return current_.tag;
    case EventKind::EndTag: sync_scopes(); break;
    case EventKind::Eof: at_end_ = true; break;
    default: break;
  }
  return ev;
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
