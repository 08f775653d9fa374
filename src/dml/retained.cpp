/*
 * Turns tags and child elements into the text, numbers and fragments that a property model keeps,
 * and helps to put them back on output. Questions about attributes go through an AttributeTable
 * built for the call, while child text is cut from the reader's input as a view and copied where
 * it must outlive that input. On output FragmentCursor only moves forward, so a list that may be
 * out of order has to go through sort_fragments first.
 */
#include "dml/retained.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "dml/attribute_table.h"
#include "dml/child_walk.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;
using xml::XmlResult;

namespace {

template <class T>
std::optional<T> parse_decimal(std::string_view text, bool allow_minus) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    if (negative && !allow_minus) return std::nullopt;
    text.remove_prefix(1);
  }
  // Catches a sign with no digits after it, which would otherwise read as 0.
  if (text.empty()) return std::nullopt;
  // The magnitude in a wider type, so the most negative value fits; leading
  // zeros are skipped so that only significant digits count towards overflow.
  std::size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;
  if (text.size() - i > 20) return std::nullopt;  // more digits than any 64-bit value has
  unsigned long long magnitude = 0;
  // Up to 19 digits cannot overflow 64 bits (the common case, checked
  // nowhere per digit); only a 20th digit needs the overflow checks.
  const bool may_overflow = text.size() - i == 20;
  for (; i < text.size(); ++i) {
    // A character below '0' wraps round to a huge unsigned value, so the single comparison below
    // rejects both sides: '/' gives 4294967295 and ':' gives 10.
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0';
    if (digit > 9) return std::nullopt;
    if (!may_overflow) {
      magnitude = magnitude * 10 + digit;
    } else if (__builtin_mul_overflow(magnitude, 10ull, &magnitude) || __builtin_add_overflow(magnitude, digit, &magnitude)) {
      return std::nullopt;
    }
  }
  if (negative) {
    // The negative range reaches one further than the positive. For std::int32_t the limit is
    // 2147483647 + 1 = 2147483648, so "-2147483648" returns min() and "-2147483649" is refused.
    // The limit has its own branch because negating that magnitude as a long long would overflow
    // for std::int64_t.
    unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1ull;
    if (magnitude > limit) return std::nullopt;
    if (magnitude == limit) return std::numeric_limits<T>::min();
    return static_cast<T>(-static_cast<long long>(magnitude));
  }
  if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(magnitude);
}

}  // namespace

// One walk of the tag serves each of these; a reader that looks up several
// names of one tag builds the table itself.
XmlResult<std::optional<TypedAttribute>> typed_attribute(const Event& tag, std::string_view local) {
  return AttributeTable(tag).typed(local);
}

XmlResult<Attributes> retained_attributes(const Event& tag, std::initializer_list<std::string_view> typed) {
  return AttributeTable(tag).retained(typed);
}

XmlResult<void> check_drawingml_namespace_binding(const Event& tag) {
  return AttributeTable(tag).check_drawingml_namespace_binding();
}

XmlResult<std::string_view> child_text(xml::Reader& reader, const Event& child) {
  if (child.kind == EventKind::EmptyTag) return child.raw;  // as xml::write_empty_element writes it
  // The result is a view, so it must be copied, as capture_child does, if it is to outlast the
  // reader's input.
  return xml::element_subtree_view(reader, child);
}

XmlResult<std::string> capture_child(xml::Reader& reader, const Event& child) {
  auto text = child_text(reader, child);
  KAVLO_TRY(text);
  return std::string(*text);
}

xml::XmlResult<Event> first_root_element(xml::Reader& reader, std::string_view what) {
  auto first = first_element_of(reader);
  KAVLO_TRY(first);
  // A successful result may still hold no element, so it is tested apart from the reader error
  // above.
  if (!*first) return std::unexpected(xml::PartXmlError::missing_element(std::string(what)));
  return std::move(**first);
}

// Takes one start tag, walks its content with a callback that clears `simple` at anything
// significant, and then requires the end of the input. An empty tag such as `<a:x/>` gives false,
// since the first event has to be a StartTag.
bool is_simple_element(std::string_view captured) {
  xml::Reader reader(captured);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto first = cursor.next_event();
  if (!first || first->kind != EventKind::StartTag) return false;
  bool simple = true;
  auto child = cursor.next_child(reader.depth(), [&](const Event& e) {
    switch (e.kind) {
      case EventKind::Text:
      case EventKind::CData:
        if (e.content.find_first_not_of(" \t\n\r") != std::string_view::npos) simple = false;
        break;
      case EventKind::Comment:
      case EventKind::ProcessingInstruction:
        break;
      default:
        simple = false;
        break;
    }
  });
  // A non-null child means that an element was found inside, which is not simple content whatever
  // the callback saw before it.
  if (!child || *child != nullptr || cursor.at_end() || !simple) return false;
  auto rest = cursor.next_event();
  return rest && rest->kind == EventKind::Eof;
}

std::optional<std::int32_t> parse_i32(std::string_view t) { return parse_decimal<std::int32_t>(t, true); }
std::optional<std::int64_t> parse_i64(std::string_view t) { return parse_decimal<std::int64_t>(t, true); }
std::optional<std::uint32_t> parse_u32(std::string_view t) { return parse_decimal<std::uint32_t>(t, false); }

// The match is exact: "TRUE", " true" and the empty string all give nothing.
std::optional<bool> parse_bool(std::string_view t) {
  if (t == "true" || t == "1") return true;
  if (t == "false" || t == "0") return false;
  return std::nullopt;
}

PartXmlError missing_closing(std::string_view local) {
  return PartXmlError::missing_element("closing a:" + std::string(local));
}

void open_tag(std::string& out, std::string_view name) {
  out.push_back('<');
  out.append(name);
}
void put_attribute(std::string& out, std::string_view name, std::string_view value) {
  xml::append_attribute(out, name, value);
}
void put_attribute(std::string& out, std::string_view name, std::int64_t value) {
  // The longest value, "-9223372036854775808", has 20 characters, so std::to_chars cannot run out
  // of room and its error code can be ignored.
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  xml::append_attribute(out, name, std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
}
void put_attributes(std::string& out, const Attributes& attributes) {
  for (const auto& a : attributes) xml::append_attribute(out, a.name, a.value);
}
void close_empty(std::string& out) { out.append("/>"); }
void close_start(std::string& out) { out.push_back('>'); }
void end_tag(std::string& out, std::string_view name) { xml::append_end_tag(out, name); }

// Appends every fragment of `slot` and stops at the first one of a later slot. With fragments at
// slots 0, 2 and 2, emit(0) writes one, emit(1) writes nothing and still returns true, and emit(2)
// writes both. Going from emit(1) straight to emit(3) returns false, because slot 2 was never
// named.
bool FragmentCursor::emit(std::string& out, std::size_t slot) {
  while (next_ < fragments_.size() && fragments_[next_].slot <= slot) {
    if (fragments_[next_].slot < slot) return false;  // out of order, or a slot already passed
    out.append(fragments_[next_].bytes);
    ++next_;
  }
  return true;
}

void sort_fragments(Fragments& fragments) {
  if (fragments.size() < 2) return;  // nothing to order, and no scratch buffer to allocate
  std::stable_sort(fragments.begin(), fragments.end(),
                   [](const RetainedFragment& a, const RetainedFragment& b) { return a.slot < b.slot; });
}

// Subtracts pointers, so tag.raw must be a view into this same reader's input and the reader must
// stand at or after the end of the tag.
std::string_view consumed_text(const xml::Reader& reader, const xml::Event& tag) {
  const char* first = tag.raw.data();
  const char* last = reader.input().data() + reader.position();
  return std::string_view(first, static_cast<std::size_t>(last - first));
}

void ReplacedChildren::read(std::size_t field, std::string_view text, Fragments& into, std::size_t slot) {
  if (field >= kFields) return;
  // An empty entry means that the field has not been read yet. If A and then B are read for one
  // field, A becomes a fragment and B stays as the current text. The entries are views, so the
  // text passed in must stay alive between calls.
  if (!texts_[field].empty()) into.push_back({std::string(texts_[field]), slot});
  texts_[field] = text;
}

std::string fragment_slot_error(std::string_view element) {
  return "DrawingML " + std::string(element) + " holds a retained fragment at a slot its writer does not name";
}

}  // namespace kavlo::dml
