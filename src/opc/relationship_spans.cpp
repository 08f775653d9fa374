// The span reader of relationships parts and the splicing of byte-range edits.
#include <algorithm>
#include <span>
#include <unordered_set>

#include "opc/relationship_detail.h"
#include "opc/relationships.h"
#include "xml/element_cursor.h"
#include "base/propagate.h"
#include "xml/names.h"
#include "base/utf8.h"

namespace kavlo::opc {

namespace {

using detail::invalid;

// The offset is where text begins in the payload, so the error points into the whole part: text at
// 40 whose first bad byte follows 3 valid ones is reported at 43.
std::expected<void, OpcError> check_utf8(std::string_view text, std::size_t offset) {
  if (auto bad = base::validate_utf8(text))
    return std::unexpected(OpcError::from_xml(xml::make_error(xml::XmlErrorCode::InvalidUtf8, offset + bad->valid_up_to)));
  return {};
}

// An attribute prefix resolved in the element's scope. The xml prefix is bound by
// definition, whether or not the text declares it.
std::optional<std::string_view> resolve_attribute_prefix(const xml::NamespaceFrame& scope,
                                                         std::string_view prefix) {
  if (auto uri = scope.lookup(prefix)) return uri;
  if (prefix == "xml") return xml::kXmlNamespace;
  return std::nullopt;
}

// Locates, names and decodes every attribute of one tag; refuses unbound
// prefixes and two attributes with one expanded name.
std::expected<std::vector<AttributeSpan>, OpcError> attribute_spans(std::string_view payload, const xml::Event& tag,
                                                                    std::span<const xml::Attribute> attributes,
                                                                    const xml::NamespaceFrame& scope) {
  std::vector<AttributeSpan> out;
  out.reserve(attributes.size());
  std::unordered_set<std::string> expanded;
  for (const auto& a : attributes) {
    AttributeSpan s;
    // Offsets count from the start of the payload, and the value range leaves out the quotes. For
    // `<a b="x">` at 0, value_start is 6, value_end 7, end 8 and lead_start 2.
    s.value_start = tag.offset_of(a.value);
    s.value_end = s.value_start + a.value.size();
    // value_end must index an existing byte, the closing quote, so that end never passes the end
    // of the payload.
    if (s.value_end >= payload.size()) return invalid();
    s.end = s.value_end + 1;
    const std::size_t name_start = tag.offset_of(a.raw);
    // Walks back over the whitespace before the name, so that the range from lead_start to end
    // covers the attribute with its separator.
    s.lead_start = name_start;
    while (s.lead_start > tag.start && xml::is_xml_space(payload[s.lead_start - 1])) --s.lead_start;

    KAVLO_TRY(check_utf8(a.name, name_start));
    s.raw_name = std::string(a.name);
    // A declaration skips prefix resolution and keeps its whole raw name as local name, so xmlns:a
    // and xmlns:b stay distinct in the duplicate check.
    if (xml::is_namespace_declaration(a.name)) {
      s.namespace_uri = std::string(xml::kXmlnsNamespace);
      s.local_name = s.raw_name;
    } else if (std::size_t colon = a.name.find(':'); colon == std::string_view::npos) {
      // An attribute without a prefix has no namespace, whatever the default namespace is, so
      // namespace_uri stays empty.
      s.local_name = s.raw_name;
    } else {
      auto uri = resolve_attribute_prefix(scope, a.name.substr(0, colon));
      if (!uri) return invalid();
      s.namespace_uri = std::string(*uri);
      s.local_name = std::string(a.name.substr(colon + 1));
    }

    auto value = detail::decode_value(tag, a);
    KAVLO_TRY(value);
    s.value = std::move(*value);

    // The key uses the resolved namespace, so p:x and q:x collide when both prefixes are bound to
    // one URI.
    if (!expanded.insert(detail::expanded_name_key(s.namespace_uri, s.local_name)).second) return invalid();
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::expected<RelationshipSpanDocument, OpcError> read_relationship_spans(std::string_view payload) {
  // Unmatched end tags reach the depth check below, which refuses them as
  // invalid relationship XML rather than as a parser error.
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;
  xml::Reader reader(payload, options);

  RelationshipSpanDocument doc;
  bool have_root = false;
  std::size_t depth = 0;
  std::optional<RelationshipElementSpan> pending;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t open_child = kNone;  // start of the open child of the root

  // Every attribute is read before the declarations are decoded, as the
  // plain reader does.
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Declarations);
  for (;;) {
    KAVLO_TRY_ASSIGN_MAP(const xml::Event ev, cursor.next_event(), detail::cursor_error);
    if (ev.kind == xml::EventKind::Eof) {
      // Besides unclosed elements, this refuses a payload in which no root was ever seen.
      if (depth != 0 || pending || open_child != kNone || !have_root) return invalid();
      return doc;
    }
    if (ev.kind == xml::EventKind::EndTag) {
      if (depth == 0 || !have_root) return invalid();
      // depth still counts the element being closed: 1 is the root, 2 a direct child of it. Deeper
      // end tags only lower the count.
      if (depth == 1) {
        doc.content_end = ev.start;
      } else if (depth == 2) {
        if (pending) {
          pending->end = ev.end;
          doc.relationships.push_back(std::move(*pending));
          pending.reset();
        }
        if (open_child != kNone) {
          doc.child_spans.emplace_back(open_child, ev.end);
          open_child = kNone;
        }
      }
      --depth;
      continue;
    }
    if (!ev.is_element()) continue;
    const xml::CursorElement& element = cursor.current();
    const bool is_start = !element.is_empty();
    // This runs for elements at every depth, so an unbound prefix or a repeated attribute refuses
    // the payload even inside a child that is otherwise passed over.
    auto attributes = detail::tag_attributes(ev);
    KAVLO_TRY(attributes);
    auto spans = attribute_spans(payload, ev, *attributes, element.scope);
    KAVLO_TRY(spans);
    const bool in_namespace = element.in(kPackageRelationshipsNamespace);
    const std::string_view local = element.local;

    if (depth == 0) {
      // depth returns to 0 once the root closes, so have_root is what refuses a second top-level
      // element.
      if (have_root || !in_namespace || local != "Relationships") return invalid();
      KAVLO_TRY(check_utf8(ev.name, ev.start + 1));
      have_root = true;
      doc.root_name = std::string(ev.name);
      doc.root_attributes = std::move(*spans);
      // An empty root keeps this zero-length content range; otherwise its end tag moves
      // content_end to where that tag starts.
      doc.content_start = doc.content_end = ev.end;
      doc.root_is_empty = !is_start;
    } else if (depth == 1) {
      if (in_namespace && local == "Relationship") {
        RelationshipElementSpan e;
        e.attributes = std::move(*spans);
        e.start = ev.start;
        e.end = e.start_tag_end = ev.end;
        e.is_empty = !is_start;
        // One pending slot is enough, because a sibling can open only after this element's end tag
        // has stored it. That also keeps the relationships in document order.
        if (is_start) pending = std::move(e);
        else doc.relationships.push_back(std::move(e));
      }
      // Every direct child gets a span here, Relationship or not, running to the end of its end
      // tag.
      if (is_start) open_child = ev.start;
      else doc.child_spans.emplace_back(ev.start, ev.end);
    }
    if (is_start) ++depth;
  }
}

std::expected<std::string, OpcError> apply_span_edits(std::string_view text, std::vector<SpanEdit> edits) {
  // Offsets refer to the original text. Stability keeps insertions at one offset in the order
  // given; an insertion at the start of a replaced range must be given before that replacement, or
  // the overlap check refuses both.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const SpanEdit& a, const SpanEdit& b) { return a.start < b.start; });
  std::size_t previous_end = 0, removed = 0, added = 0;
  for (const auto& e : edits) {
    // Edits may touch but not overlap: on "abcdef", replacing 1 to 3 with "X" and inserting "Y" at
    // 3 gives "aXYdef". Everything is checked before output begins, and the sums below cannot
    // wrap.
    if (e.start < previous_end || e.end < e.start || e.end > text.size()) return invalid();
    previous_end = e.end;
    removed += e.end - e.start;
    added += e.replacement.size();
  }
  // The edits are sorted and disjoint, so one forward pass gives what
  // splicing them back to front would.
  std::string out;
  out.reserve(text.size() - removed + added);
  std::size_t cursor = 0;
  for (const auto& e : edits) {
    out.append(text.substr(cursor, e.start - cursor));
    out.append(e.replacement);
    cursor = e.end;
  }
  // Copies what follows the last edit, or the whole text when there are no edits.
  out.append(text.substr(cursor));
  return out;
}

}  // namespace kavlo::opc
