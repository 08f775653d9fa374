/*
 * Turns the attributes of table tags into checked values and cuts out the source text of child
 * elements. A tag is walked once into a TagAttributes, and the lookup, integer, boolean and span
 * functions then search that list, so a tag read for several values need not be tokenized again.
 * Bad values come back as errors naming the tag and attribute. For child text, capture_view moves
 * the reader, while quick_subtree_view and read_leading_cell_body leave it in place and return
 * nothing when they cannot answer, so that the caller can fall back on the reader.
 */
#include "dml/table/support.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/utf8.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

using xml::Event;
using xml::EventKind;

namespace {

// The parsers return views of these texts, which stay valid because they point at string literals.
constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kDigit = "invalid digit found in string";
constexpr std::string_view kLarge = "number too large to fit in target type";
constexpr std::string_view kSmall = "number too small to fit in target type";

// The quick copy is taken only when the value has no "&" or "<" and is valid UTF-8; everything
// else goes to the decoder, which also produces the error.
XmlResult<std::string> unescape(const xml::Attribute& attr, const TagAttributes& tag) {
  // Plain values need no decoding.
  if (attr.value.find('&') == std::string_view::npos && attr.value.find('<') == std::string_view::npos &&
      base::is_valid_utf8(attr.value))
    return std::string(attr.value);
  // The offset is a pointer difference, so the attribute's value has to lie in the buffer that
  // `tag.base` points to.
  auto value = xml::decode_attribute_value(attr.value, xml::ValueMode::Unescape,
                                           static_cast<std::size_t>(attr.value.data() - tag.base));
  if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
  return std::move(*value);
}

}  // namespace

// The search for "xmlns" may hit inside an ordinary value, which merely costs opening a scope that
// adds nothing. It cannot miss a declaration, since each one contains that text.
XmlResult<Scope> element_scope(const Scope& parent, const Event& tag) {
  if (tag.attribute_area().find("xmlns") == std::string_view::npos) return parent;
  return xml::open_element_scope(parent, tag);
}

// An unbound prefix and a foreign namespace both give an empty name instead of an error, so a
// comparison with a known local name simply fails.
std::string_view drawingml_local_name_in(const Event& tag, const Scope& own_scope) {
  auto uri = xml::resolve_element_namespace(own_scope, tag.name);
  if (!uri || *uri != kDrawingMlUri) return {};
  return xml::local_name_of(tag.name);
}

// The extended scope ends with this call, but the returned view points into the tag's name and not
// into the scope.
XmlResult<std::string_view> drawingml_local_name(const Event& tag, const Scope& scope) {
  if (tag.attribute_area().find("xmlns") == std::string_view::npos) return drawingml_local_name_in(tag, scope);
  auto own = xml::open_element_scope(scope, tag);
  KAVLO_TRY(own);
  return drawingml_local_name_in(tag, *own);
}

// The listed attributes are views into the reader's input, so the result must not outlive that
// text. Only a blank attribute area skips the cursor; stray characters without "=" still go
// through it to be judged.
XmlResult<TagAttributes> tag_attributes(const Event& tag) {
  TagAttributes out{tag.name, tag.base, {}};
  if (tag.attribute_area().find('=') == std::string_view::npos && xml::is_xml_blank(tag.attribute_area())) return out;
  auto cursor = tag.attributes(true);
  while (true) {
    auto next = cursor.next();
    if (!next) return std::unexpected(PartXmlError::from_attr(std::move(next.error())));
    // The cursor has three answers: an error, an empty optional at the end of the tag, or the next
    // attribute.
    if (!*next) return out;
    out.list.push_back(**next);
  }
}

// Absent and empty differ: a missing attribute gives an empty optional, `w=""` an empty string.
// The comparison covers the prefix, so "w" does not match `x:w`. Only the value that matches is
// decoded, so a malformed value elsewhere in the tag goes unnoticed here.
XmlResult<std::optional<std::string>> lookup_attribute_value(const TagAttributes& tag, std::string_view qname) {
  for (const auto& attr : tag.list) {
    if (attr.name != qname) continue;
    auto value = unescape(attr, tag);
    KAVLO_TRY(value);
    return std::optional<std::string>{std::move(*value)};
  }
  return std::optional<std::string>{};
}

XmlResult<std::optional<std::string>> lookup_attribute_value(const Event& tag, std::string_view qname) {
  auto attrs = tag_attributes(tag);
  KAVLO_TRY(attrs);
  return lookup_attribute_value(*attrs, qname);
}

XmlResult<Attributes> collect_table_attributes(const TagAttributes& tag, std::initializer_list<std::string_view> modelled,
                                               bool skip_xmlns_a) {
  Attributes out;
  for (const auto& attr : tag.list) {
    // The name is checked before the skip tests, so a name with invalid UTF-8 fails the whole tag
    // instead of entering the model.
    if (auto bad = base::validate_utf8(attr.name)) return std::unexpected(PartXmlError::from_utf8(*bad));
    // A caller whose writer declares xmlns:a itself, as write_table does on its root, needs it
    // left out here, or the written tag would carry the attribute twice.
    bool skip = skip_xmlns_a && attr.name == kXmlnsA;
    for (auto name : modelled) skip = skip || attr.name == name;
    if (skip) continue;
    auto value = unescape(attr, tag);
    KAVLO_TRY(value);
    out.push_back({std::string(attr.name), std::move(*value)});
  }
  return out;
}

XmlResult<Attributes> collect_table_attributes(const Event& tag, std::initializer_list<std::string_view> modelled,
                                               bool skip_xmlns_a) {
  auto attrs = tag_attributes(tag);
  KAVLO_TRY(attrs);
  return collect_table_attributes(*attrs, modelled, skip_xmlns_a);
}

// Blanks are not trimmed: " 5" fails with kDigit, and so does a sign with nothing after it.
std::expected<std::int64_t, std::string_view> parse_signed_decimal(std::string_view text) {
  if (text.empty()) return std::unexpected(kEmpty);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected(kDigit);
  }
  // Accumulate towards the sign so that the most negative value fits.
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(kDigit);
    int d = c - '0';
    if (negative) {
      // The test runs before the multiplication, which could otherwise overflow. Division
      // truncates towards zero, which makes the bound exact: with value -922337203685477580, the
      // digit 8 gives a bound equal to the value and yields the minimum, while 9 gives a bound
      // ending in 579 and is refused.
      if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::unexpected(kSmall);
      value = value * 10 - d;
    } else {
      // The mirror case: after 922337203685477580 the digit 7 reaches the maximum and 8 is
      // refused.
      if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::unexpected(kLarge);
      value = value * 10 + d;
    }
  }
  return value;
}

// A "-" is not treated as a sign, so "-1" fails with kDigit and not with kSmall.
std::expected<std::uint32_t, std::string_view> parse_unsigned32_decimal(std::string_view text) {
  if (text.empty()) return std::unexpected(kEmpty);
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected(kDigit);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(kDigit);
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps the 64-bit sum from overflowing: the value before a step is
    // at most 4294967295, so the next is at most 42949672959.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(kLarge);
  }
  return static_cast<std::uint32_t>(value);
}

// For `<a:gridCol w="12x">` the message is "invalid a:gridCol@w 12x: invalid digit found in
// string". An empty value counts as present and fails as invalid, not as missing.
XmlResult<std::int64_t> required_integer_attribute(const TagAttributes& tag, std::string_view name) {
  auto value = lookup_attribute_value(tag, name);
  KAVLO_TRY(value);
  if (!*value) return std::unexpected(missing(std::string(tag.tag_name) + "@" + std::string(name)));
  auto n = parse_signed_decimal(**value);
  if (!n)
    return std::unexpected(invalid("invalid " + std::string(tag.tag_name) + "@" + std::string(name) + " " + **value +
                                   ": " + std::string(n.error())));
  return *n;
}

// The match is case-sensitive and without trimming, so "TRUE" and an empty value are errors, not
// false.
XmlResult<std::optional<bool>> read_boolean_attribute(const TagAttributes& tag, std::string_view name) {
  auto value = lookup_attribute_value(tag, name);
  KAVLO_TRY(value);
  if (!*value) return std::optional<bool>{};
  const std::string& v = **value;
  if (v == "1" || v == "on" || v == "true") return std::optional<bool>{true};
  if (v == "0" || v == "off" || v == "false") return std::optional<bool>{false};
  return std::unexpected(invalid("invalid " + std::string(xml::local_name_of(tag.tag_name)) + "@" + std::string(name) +
                                 " boolean: " + v));
}

// An absent span stays absent instead of becoming 1. The messages say a:tc whatever prefix the tag
// itself uses.
XmlResult<std::optional<std::uint32_t>> read_cell_span_attribute(const TagAttributes& tag, std::string_view name) {
  auto value = lookup_attribute_value(tag, name);
  KAVLO_TRY(value);
  if (!*value) return std::optional<std::uint32_t>{};
  auto n = parse_unsigned32_decimal(**value);
  if (!n)
    return std::unexpected(
        invalid("invalid a:tc@" + std::string(name) + " " + **value + ": " + std::string(n.error())));
  if (*n == 0) return std::unexpected(invalid("a:tc@" + std::string(name) + " must be positive"));
  return std::optional<std::uint32_t>{*n};
}

namespace {

// The bytes that stop the walk through a tag: its end, a quote, or a "<"
// the tokenizer refuses there.
constexpr auto kTagStop = [] {
  // There is an entry for each byte value. The index has to be cast to unsigned char first, since
  // a plain char may be negative for bytes above 127.
  std::array<bool, 256> stop{};
  for (unsigned char c : {'>', '"', '\'', '<'}) stop[c] = true;
  return stop;
}();

}  // namespace

// `i` is the first byte not yet looked at and `level` the number of elements open below `tag`. In
// `<a:x><b><c/></b></a:x>` the level goes to 1 at b, stays there over c, falls to 0 at `</b>`, and
// the next end tag closes the element.
std::optional<std::string_view> quick_subtree_view(const xml::Reader& reader, const Event& tag) {
  if (tag.kind != EventKind::StartTag) return std::nullopt;
  const std::string_view input = reader.input();
  const char* p = input.data();
  const std::size_t n = input.size();
  // A start tag at nesting level k below `tag` is refused by the reader when
  // depth() + k - 1 reaches the limit: the scan gives up before that.
  const std::size_t max_depth = reader.options().max_depth;
  // The text is read by readers with the default token limit: a reader held
  // to less would refuse tokens they take.
  if (reader.options().max_token_bytes < xml::ReaderOptions{}.max_token_bytes ||
      reader.options().max_text_bytes < xml::ReaderOptions{}.max_text_bytes)
    return std::nullopt;
  // Without this test the unsigned subtraction below could wrap round to a huge room.
  if (reader.depth() > max_depth) return std::nullopt;
  // With a limit of 10 and a depth of 3 the room is 7: an eighth nested level would make 3 + 8 - 1
  // reach 10.
  const std::size_t room = max_depth - reader.depth();
  std::size_t level = 0;
  std::size_t i = tag.end;
  while (true) {
    // Tags mostly follow one another: the search is for text between them.
    std::size_t lt = i;
    if (lt >= n) return std::nullopt;
    if (p[lt] != '<') {
      const void* found = std::memchr(p + lt, '<', n - lt);
      if (found == nullptr) return std::nullopt;
      lt = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    }
    if (lt + 1 >= n) return std::nullopt;
    const char next = p[lt + 1];
    // Comments, CDATA sections and the like may hold "<" and ">" that are not tags, which this
    // scan cannot tell apart.
    if (next == '!' || next == '?') return std::nullopt;
    if (next == '/') {
      if (level > 0) {
        // Names of inner end tags are not compared; a mismatch is left for the caller's reading to
        // find. The length is zero at the least, because `lt + 1 < n` holds here.
        const void* gt = std::memchr(p + lt + 2, '>', n - lt - 2);
        if (gt == nullptr) return std::nullopt;
        i = static_cast<std::size_t>(static_cast<const char*>(gt) - p) + 1;
        --level;
        continue;
      }
      const std::size_t name_at = lt + 2, close = name_at + tag.name.size();
      // The bound is tested first so that `p[close]` stays inside the input. An end tag with a
      // blank before its ">" also gives up here.
      if (close >= n || input.substr(name_at, tag.name.size()) != tag.name || p[close] != '>') return std::nullopt;
      return input.substr(tag.start, close + 1 - tag.start);
    }
    // A start or empty tag: its ">" outside quoted values, as the tokenizer
    // finds it.
    std::size_t k = lt + 1;
    std::size_t gt = std::string_view::npos;
    while (k < n) {
      while (k < n && !kTagStop[static_cast<unsigned char>(p[k])]) ++k;
      if (k >= n) break;
      const char c = p[k];
      if (c == '>') {
        gt = k;
        break;
      }
      if (c == '<') return std::nullopt;
      // A quoted value (mostly a few bytes) up to its closing quote.
      ++k;
      while (k < n && p[k] != c) ++k;
      if (k >= n) return std::nullopt;
      ++k;
    }
    if (gt == std::string_view::npos) return std::nullopt;
    // A "/" ending a quoted value is not mistaken for an empty tag, because the closing quote then
    // stands before the ">".
    if (p[gt - 1] != '/') {
      if (++level > room) return std::nullopt;
    }
    i = gt + 1;
  }
}

std::optional<xml::ReaderOptions> nested_reader_options(const xml::Reader& reader) {
  const xml::ReaderOptions& outer = reader.options();
  const xml::ReaderOptions standard{};
  const std::size_t depth = reader.depth();
  // A depth of 0 would also make `depth - 1` wrap. As an example of the limit set below, an outer
  // limit of 10 at depth 3 leaves 8, because two of the open elements lie outside the second
  // reader's text.
  if (depth == 0 || depth > outer.max_depth) return std::nullopt;
  xml::ReaderOptions options = standard;
  // `reader` refuses a start tag with max_depth elements open; the second
  // reader has depth - 1 fewer open at the same tag.
  options.max_depth = std::min(standard.max_depth, outer.max_depth - (depth - 1));
  options.max_token_bytes = std::min(standard.max_token_bytes, outer.max_token_bytes);
  options.max_text_bytes = std::min(standard.max_text_bytes, outer.max_text_bytes);
  // Both are set whatever `reader` allows. Being stricter is harmless, since
  // read_leading_cell_body then returns nothing and the caller takes its other path.
  options.check_end_names = true;
  options.allow_unmatched_end = false;
  options.check_comments = standard.check_comments || outer.check_comments;
  return options;
}

// The shared context is allocated once and not destroyed, so it stays usable while the program
// shuts down.
std::optional<std::string_view> read_leading_cell_body(const xml::Reader& reader, const Event& tag,
                                                       text::TextBody& body, text::KeptReads* kept,
                                                       const std::shared_ptr<const std::string>* input_bytes) {
  // The table names the body a:txBody in DrawingML, so the prefix a is
  // bound to DrawingML around it (what it names, a run's a:solidFill among
  // them, is read as in a shape's body); children are named under a and r.
  static const text::ElementScope& cell_context = *new text::ElementScope{
      text::Bindings({{"a", std::string(text::kDrawingMlNamespace)}}),
      text::Bindings({{"a", std::string(text::kDrawingMlNamespace)}, {"r", std::string(text::kRelationshipsNs)}}),
      false};
  // The fixed context binds the prefix a, so a body written under another prefix cannot be read
  // with it.
  if (tag.kind != EventKind::StartTag || !tag.raw.starts_with("<a:")) return std::nullopt;
  // `kept` belongs to one call, so it is set on a copy and not in the shared context.
  text::ElementScope context = cell_context;
  context.kept = kept;
  const auto options = nested_reader_options(reader);
  if (!options) return std::nullopt;
  // The second reader's input begins at the tag itself, so the length it returns counts from
  // there.
  const std::string_view input = reader.input().substr(tag.start);
  const auto length = text::read_leading_text_body(body, input, "txBody", context, *options, SIZE_MAX, input_bytes);
  if (!length) return std::nullopt;
  return input.substr(0, *length);
}

// An empty tag has no end tag to look for, and the reader is already past it.
XmlResult<std::string_view> capture_view(xml::Reader& reader, const Event& child) {
  if (child.kind == EventKind::EmptyTag) return child.raw;
  return xml::element_subtree_view(reader, child);
}

}  // namespace kavlo::dml::table
