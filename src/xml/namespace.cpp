#include "xml/namespace.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::xml {

// ---------------------------------------------------------------------------
// NamespaceFrame

NamespaceFrame::BoundUri::BoundUri(std::string_view uri) {
  // Texts short enough to be held inline cost no allocation as copies.
  if (uri.size() > 15)
    for (std::string_view known : kFrequentNamespaces)
      if (known.size() == uri.size() && known == uri) {
        known_ = known;
        return;
      }
  own_ = uri;
}

std::optional<std::string_view> NamespaceFrame::default_namespace() const {
  for (const Layer* l = top_.get(); l != nullptr; l = l->parent.get())
    if (l->default_uri) return l->default_uri->view();
  return std::nullopt;
}

std::optional<std::string_view> NamespaceFrame::lookup(std::string_view prefix) const {
  for (const Layer* l = top_.get(); l != nullptr; l = l->parent.get()) {
    if (!l->index.empty()) {
      const IndexSlot& slot = l->index[index_slot(*l, prefix, std::hash<std::string_view>{}(prefix))];
      if (slot.position != 0) return l->bindings[slot.position - 1].second.view();
      continue;
    }
    // The last binding of a prefix in a layer wins. Prefixes are short and
    // mostly differ in length or first byte: those are tested first.
    for (auto it = l->bindings.rbegin(); it != l->bindings.rend(); ++it) {
      const std::string& bound = it->first;
      if (bound.size() != prefix.size()) continue;
      if (!prefix.empty() && (bound[0] != prefix[0] || std::memcmp(bound.data(), prefix.data(), prefix.size()) != 0))
        continue;
      return it->second.view();
    }
  }
  return std::nullopt;
}

NamespaceFrame::Layer& NamespaceFrame::own_layer() {
  // Layers shared with copies or with child layers are never changed.
  if (!top_ || top_.use_count() != 1) {
    auto layer = std::make_shared<Layer>();
    layer->parent = top_;
    top_ = std::move(layer);
  }
  // The layer is about to change: what was remembered of it no longer holds.
  top_->memo.store(0, std::memory_order_relaxed);
  return *top_;
}

void NamespaceFrame::set_default(std::string_view uri) { own_layer().default_uri.emplace(uri); }

std::size_t NamespaceFrame::index_slot(const Layer& layer, std::string_view prefix, std::size_t hash) {
  const std::size_t mask = layer.index.size() - 1;
  const auto low = static_cast<std::uint32_t>(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const IndexSlot& slot = layer.index[i];
    if (slot.position == 0) return i;
    if (slot.hash == low && layer.bindings[slot.position - 1].first == prefix) return i;
  }
}

void NamespaceFrame::index_binding(Layer& layer, std::size_t position) {
  // Kept at most half full: the table doubles and takes every binding again,
  // in order, so that the last binding of a prefix stays the one found.
  if (2 * (layer.indexed + 1) > layer.index.size()) {
    layer.index.assign(std::max<std::size_t>(16, 2 * layer.index.size()), IndexSlot{});
    layer.indexed = 0;
    for (std::size_t i = 0; i < position; ++i) index_binding(layer, i);
  }
  const std::string& prefix = layer.bindings[position].first;
  const std::size_t hash = std::hash<std::string_view>{}(prefix);
  IndexSlot& slot = layer.index[index_slot(layer, prefix, hash)];
  if (slot.position == 0) ++layer.indexed;
  slot = IndexSlot{static_cast<std::uint32_t>(position + 1), static_cast<std::uint32_t>(hash)};
}

void NamespaceFrame::reserve_bindings(std::size_t count) {
  if (count == 0) return;
  Layer& layer = own_layer();
  layer.bindings.reserve(layer.bindings.size() + count);
}

void NamespaceFrame::bind(std::string_view prefix, std::string_view uri) {
  Layer& layer = own_layer();
  layer.bindings.emplace_back(prefix, uri);
  constexpr std::size_t kIndexFrom = 8;
  if (layer.bindings.size() >= kIndexFrom) index_binding(layer, layer.bindings.size() - 1);
}

std::map<std::string, std::string> NamespaceFrame::prefix_bindings() const {
  std::map<std::string, std::string> out;
  // Nearest layer first, and within a layer the last binding: emplace keeps
  // the first one it is given.
  for (const Layer* l = top_.get(); l != nullptr; l = l->parent.get())
    for (auto it = l->bindings.rbegin(); it != l->bindings.rend(); ++it) out.emplace(it->first, it->second.view());
  return out;
}

NamespaceFrame::BindingViews NamespaceFrame::prefix_binding_views() const {
  // The binding of a prefix met first (nearest layer first, and within a
  // layer the last binding first) is the one in force. A frame of a few
  // bindings keeps each prefix the first time it meets it and sorts what
  // it kept, in the one vector it returns.
  constexpr std::size_t kDirectUpTo = 32;
  std::size_t total = 0;
  for (const Layer* l = top_.get(); l != nullptr && total <= kDirectUpTo; l = l->parent.get())
    total += l->bindings.size();
  if (total <= kDirectUpTo) {
    BindingViews out;
    out.reserve(total);
    for (const Layer* l = top_.get(); l != nullptr; l = l->parent.get())
      for (auto it = l->bindings.rbegin(); it != l->bindings.rend(); ++it) {
        const std::string_view prefix = it->first;
        bool seen = false;
        for (const auto& kept : out)
          if (kept.first == prefix) {
            seen = true;
            break;
          }
        if (!seen) out.push_back(BindingView{prefix, it->second.view()});
      }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }
  // Every binding with its rank (nearest layer first, and within a layer
  // the last binding first), sorted by prefix then rank: the first of each
  // prefix is the one in force.
  struct Entry {
    std::string_view prefix;
    std::string_view uri;
    std::size_t rank;
  };
  std::vector<Entry> all;
  for (const Layer* l = top_.get(); l != nullptr; l = l->parent.get())
    for (auto it = l->bindings.rbegin(); it != l->bindings.rend(); ++it)
      all.push_back(Entry{it->first, it->second.view(), all.size()});
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    if (const int c = a.prefix.compare(b.prefix); c != 0) return c < 0;
    return a.rank < b.rank;
  });
  BindingViews out;
  out.reserve(all.size());
  for (const Entry& e : all)
    if (out.empty() || out.back().first != e.prefix) out.push_back(BindingView{e.prefix, e.uri});
  return out;
}

bool NamespaceFrame::binds_alike(const NamespaceFrame& other) const {
  if (top_ == other.top_) return true;
  if (default_namespace() != other.default_namespace()) return false;
  // Many bindings are compared as sorted lists, a few one by one.
  constexpr std::size_t kDirectUpTo = 32;
  auto count = [](const NamespaceFrame& f) {
    std::size_t n = 0;
    for (const Layer* l = f.top_.get(); l != nullptr && n <= kDirectUpTo; l = l->parent.get()) n += l->bindings.size();
    return n;
  };
  if (count(*this) > kDirectUpTo || count(other) > kDirectUpTo)
    return prefix_binding_views() == other.prefix_binding_views();
  // Every prefix bound in one frame resolves alike in the other.
  auto covered = [](const NamespaceFrame& a, const NamespaceFrame& b) {
    for (const Layer* l = a.top_.get(); l != nullptr; l = l->parent.get())
      for (const auto& binding : l->bindings)
        if (a.lookup(binding.first) != b.lookup(binding.first)) return false;
    return true;
  };
  return covered(*this, other) && covered(other, *this);
}

std::map<std::string, std::string> NamespaceFrame::flatten() const {
  std::map<std::string, std::string> out = prefix_bindings();
  if (auto d = default_namespace()) out.insert_or_assign(std::string(), std::string(*d));
  return out;
}

// ---------------------------------------------------------------------------
// Attributes and scopes

void apply_namespace_declaration(NamespaceFrame& frame, std::string_view name, std::string_view uri) {
  if (name.size() == 5) frame.set_default(uri);
  else frame.bind(name.substr(6), uri);
}

XmlResult<AttributeList> collect_attributes(const Event& tag) {
  AttributeList out;
  AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(PartXmlError::from_attr(std::move(a.error())));
    if (!*a) break;
    if (auto bad = base::validate_utf8((*a)->name)) return std::unexpected(PartXmlError::from_utf8(*bad));
    auto value = decode_attribute_value((*a)->value, ValueMode::Normalize10, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
    out.emplace_back(std::string((*a)->name), std::move(*value));
  }
  return out;
}

namespace {

bool is_plain_ascii_value(std::string_view raw) {
  for (char c : raw)
    if (c == '&' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

namespace {

// Whether the tag's attributes take the plain form of most tags and declare
// nothing: each written name="value" after one space, names of ASCII
// letters, digits and "_:.-" none of which starts with "xmlns", no name
// twice, values of ASCII without references, nothing after the last. Such
// a tag passes every check below and leaves the parent's bindings as they
// are.
bool is_plain_without_declarations(const Event& tag) {
  return walk_plain_attributes(tag.attribute_area(), [](std::string_view name, std::string_view raw) {
    if (name.starts_with("xmlns")) return false;
    for (char c : raw)
      if (c == '&' || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  });
}

// The next attribute of `cursor` with its name checked as UTF-8; nothing
// after the last one.
XmlResult<std::optional<Attribute>> next_checked_attribute(AttributeCursor& cursor) {
  auto a = cursor.next();
  if (!a) return std::unexpected(PartXmlError::from_attr(std::move(a.error())));
  if (*a)
    if (auto bad = base::validate_utf8((*a)->name)) return std::unexpected(PartXmlError::from_utf8(*bad));
  return std::move(*a);
}

// Room in `frame` for the prefix declarations of `tag` from the attribute
// named at `from` on, made once at its first declaration: "xmlns:" counted
// wherever it stands, at least as many as there are.
void reserve_prefix_declarations(NamespaceFrame& frame, const Event& tag, std::string_view from) {
  std::size_t count = 0;
  const std::string_view area = tag.attribute_area();
  for (std::size_t at = static_cast<std::size_t>(from.data() - area.data());
       (at = area.find("xmlns:", at)) != std::string_view::npos; at += 6)
    ++count;
  frame.reserve_bindings(count);
}

}  // namespace

XmlResult<NamespaceFrame> open_element_scope(const NamespaceFrame& parent, const Event& tag) {
  if (is_plain_without_declarations(tag)) return parent;
  NamespaceFrame frame = parent;
  AttributeCursor cursor = tag.attributes(true);
  bool reserved = false;
  for (;;) {
    auto a = next_checked_attribute(cursor);
    KAVLO_TRY(a);
    if (!*a) break;
    const std::string_view name = (*a)->name, raw = (*a)->value;
    const bool declaration = is_namespace_declaration(name);
    // Other attributes are only checked; a plain ASCII value without
    // references cannot fail to decode, so it needs no decoding at all.
    if (!declaration && is_plain_ascii_value(raw)) continue;
    if (declaration && !reserved) {
      reserve_prefix_declarations(frame, tag, name);
      reserved = true;
    }
    // A declaration whose value decodes to itself binds it as written.
    if (declaration && is_plain_value(raw)) {
      apply_namespace_declaration(frame, name, raw);
      continue;
    }
    auto value = decode_attribute_value(raw, ValueMode::Normalize10, tag.offset_of(raw));
    if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
    if (declaration) apply_namespace_declaration(frame, name, *value);
  }
  return frame;
}

NamespaceFrame build_namespace_map(const std::vector<std::pair<std::string, std::string>>& pairs) {
  NamespaceFrame frame;
  frame.reserve_bindings(static_cast<std::size_t>(
      std::count_if(pairs.begin(), pairs.end(), [](const auto& pair) { return !pair.first.empty(); })));
  for (const auto& [prefix, uri] : pairs) {
    if (prefix.empty()) frame.set_default(uri);
    else frame.bind(prefix, uri);
  }
  return frame;
}

std::optional<std::string_view> resolve_element_namespace(const NamespaceFrame& frame, std::string_view qname) {
  for (std::size_t i = 0; i < qname.size(); ++i)
    if (qname[i] == ':') return frame.lookup(qname.substr(0, i));
  return frame.default_namespace();
}

std::optional<std::string_view> resolve_prefix(const NamespaceFrame& frame, std::string_view qname) {
  std::size_t colon = qname.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return frame.lookup(qname.substr(0, colon));
}

// ---------------------------------------------------------------------------
// Relationship id rewriting

XmlResult<std::string> apply_byte_range_edits(std::string_view payload, const std::vector<ByteRangeEdit>& edits) {
  if (edits.empty()) return std::string(payload);
  std::size_t size = payload.size();
  for (const auto& e : edits)
    if (e.end >= e.start && e.replacement.size() > e.end - e.start) size += e.replacement.size() - (e.end - e.start);
  std::string out;
  out.reserve(size);
  std::size_t cursor = 0;
  for (const auto& e : edits) {
    if (e.start < cursor || e.end > payload.size() || e.end < e.start)
      return std::unexpected(PartXmlError::invalid_value("relationship replacement ranges overlap"));
    out.append(payload.substr(cursor, e.start - cursor));
    out.append(e.replacement);
    cursor = e.end;
  }
  out.append(payload.substr(cursor));
  return out;
}

namespace {

bool is_rid(std::string_view v) {
  if (!v.starts_with("rId") || v.size() == 3) return false;
  for (char c : v.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_blank(std::string_view t) {
  for (char c : t)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  return true;
}

// The edits of one tag: every relationships-namespace attribute whose value
// the map rewrites.
XmlResult<void> collect_relationship_id_edits(std::string_view payload, const Event& tag, const NamespaceFrame& frame,
                                              const RelationshipIdMap& ids, bool rid_only, ValueMode mode,
                                              std::vector<ByteRangeEdit>& edits) {
  const std::size_t p = tag.start;
  if (p >= payload.size() || payload[p] != '<')
    return std::unexpected(PartXmlError::invalid_value("XML event position does not begin at markup"));
  AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(PartXmlError::from_attr(std::move(a.error())));
    if (!*a) break;
    auto ns = resolve_prefix(frame, (*a)->name);
    if (!ns || *ns != kRelationshipsNamespace) continue;
    auto value = decode_attribute_value((*a)->value, mode, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
    if (rid_only && !is_rid(*value)) continue;
    if (ids.empty()) continue;
    auto hit = ids.find(*value);
    if (hit == ids.end()) continue;
    // Locate the raw value inside the tag content and check the bytes.
    const std::string_view raw = (*a)->value;
    const std::size_t content_start = p + 1;
    const std::size_t abs = tag.offset_of(raw);
    if (abs < content_start || abs + raw.size() > tag.offset_of(tag.content) + tag.content.size())
      return std::unexpected(PartXmlError::invalid_value("attribute value is outside its start tag"));
    const std::size_t start = abs, end = abs + raw.size();
    if (end < start) return std::unexpected(PartXmlError::invalid_value("attribute byte range overflowed"));
    if (end > payload.size() || payload.substr(start, raw.size()) != raw)
      return std::unexpected(PartXmlError::invalid_value("attribute byte range did not match the source"));
    edits.push_back(ByteRangeEdit{escape_xml_special(hit->second), start, end});
  }
  return {};
}

}  // namespace

XmlResult<std::string> remap_payload_relationship_ids(std::string_view payload, const RelationshipIdMap& ids,
                                                      bool rid_only) {
  ReaderOptions options;
  options.check_comments = true;
  Reader reader(payload, options);
  std::vector<NamespaceFrame> frames(1);
  std::size_t depth = 0;
  bool root_seen = false, doctype_seen = false, first = true;
  ValueMode mode = ValueMode::Normalize10;
  std::vector<ByteRangeEdit> edits;
  auto fail = [](const char* text) { return std::unexpected(PartXmlError::invalid_value(text)); };
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(wrap_reader_error(std::move(ev.error())));
    const bool was_first = first;
    first = false;
    switch (ev->kind) {
      case EventKind::Declaration: {
        if (!was_first) return fail("XML declaration is not first");
        auto version = declaration_version(*ev);
        if (!version) return std::unexpected(wrap_reader_error(std::move(version.error())));
        if (*version == "1.1") mode = ValueMode::Normalize11;
        break;
      }
      case EventKind::DocType:
        if (depth > 0 || root_seen || doctype_seen) return fail("document type is not in the prolog");
        doctype_seen = true;
        break;
      case EventKind::StartTag:
      case EventKind::EmptyTag: {
        if (depth == 0) {
          if (root_seen) return fail("XML payload has more than one root");
          root_seen = true;
        }
        auto frame = open_element_scope(frames.back(), *ev);
        KAVLO_TRY(frame);
        auto ok = collect_relationship_id_edits(payload, *ev, *frame, ids, rid_only, mode, edits);
        KAVLO_TRY(ok);
        if (ev->kind == EventKind::StartTag) {
          frames.push_back(std::move(*frame));
          ++depth;
        }
        break;
      }
      case EventKind::EndTag:
        if (depth == 0) return fail("XML payload has an unmatched closing tag");
        frames.pop_back();
        --depth;
        break;
      case EventKind::Text:
        if (!is_blank(ev->raw) && depth == 0) return fail("text is not allowed outside the root");
        break;
      case EventKind::CData:
      case EventKind::EntityRef:
      case EventKind::CharRef:
        if (depth == 0) return fail("content is not allowed outside the root");
        break;
      case EventKind::Comment:
      case EventKind::ProcessingInstruction:
        break;
      case EventKind::Eof:
        if (depth > 0) return fail("XML payload ended before its root closed");
        if (!root_seen) return fail("XML payload must contain exactly one root");
        return apply_byte_range_edits(payload, edits);
    }
  }
}

}  // namespace kavlo::xml
