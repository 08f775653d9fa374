/*
 * Supplies the common ground for reading chart XML: a walk over elements, namespace scopes,
 * attribute access, small typed elements, kept subtrees, and number and text checks. A reader asks
 * a CapturedElement for its root, tests the local name and the namespace declarations, takes the
 * attributes, and then walks the children. Elements nested in one part share a single forward
 * cursor, so the tag has to be dealt with before the children, and the children before whatever
 * follows. Scopes are ordered lists of prefix and URI that each tag may extend. DrawingML
 * properties are also written out again and compared with what was read, to refuse content that
 * would change. Failures from the layers below are turned into ChartError, and the first one met
 * ends the read.
 */
#include "chart/frame.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

#include "base/number_text.h"
#include "base/utf8.h"
#include "chart/names.h"
#include "dml/text/text_body.h"
#include "xml/helpers.h"

namespace kavlo::chart {
namespace {

// A failure to split a tag into attributes is wrapped by from_attr, a failure to decode a value by
// from_xml below; callers choose by the stage that failed.
ChartError attribute_error(xml::XmlError e) { return xml_error(xml::PartXmlError::from_attr(std::move(e))); }
ChartError value_error(xml::XmlError e) { return xml_error(xml::PartXmlError::from_xml(std::move(e))); }

// Every attribute of the tag as (name, raw value, offset of the value).
template <class F>
ChartResult<void> each_attribute(const xml::Event& tag, F&& f) {
  // A tag of no attribute bytes at all has nothing to walk.
  if (tag.attribute_area().empty()) return {};
  // The argument has to match the one in the TagAttributes constructor, or the two kinds of walk
  // could disagree on the same tag.
  auto cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(attribute_error(std::move(a.error())));
    if (!*a) return {};
    // An error from f ends the walk, so attributes behind it are not looked at and their errors
    // stay unreported.
    KAVLO_TRY(f(**a));
  }
}

// The same over attributes walked once.
template <class F>
ChartResult<void> each_attribute(const TagAttributes& walked, F&& f) {
  // Stored attributes are replayed first and the walk's own error is given after them. That is the
  // order of a fresh walk: if f fails on the first attribute and the third is malformed, f's error
  // is the one returned.
  if (!walked.whole()) return each_attribute(walked.tag(), f);
  for (const xml::Attribute& a : walked.walked()) KAVLO_TRY(f(a));
  if (walked.error()) return std::unexpected(attribute_error(*walked.error()));
  return {};
}

// Decodes into a string of its own. The value's offset is passed along so that a decoding error
// can be placed at the value and not at the tag.
ChartResult<std::string> unescape(const xml::Event& tag, const xml::Attribute& a) {
  auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Unescape, tag.offset_of(a.value));
  if (!value) return std::unexpected(value_error(std::move(value.error())));
  return std::move(*value);
}

// A name that is not valid UTF-8 is refused here because it goes into the model; element_name_text
// replaces bad bytes instead, as its result is for messages.
ChartResult<std::string> attribute_name(std::string_view name) {
  if (auto invalid = base::validate_utf8(name))
    return std::unexpected(xml_error(xml::PartXmlError::from_utf8(*invalid)));
  return std::string(name);
}

// The declared prefix of an attribute name, or nothing for another attribute.
std::optional<std::string_view> declared_prefix(std::string_view name) {
  // The default declaration gives an empty prefix, which is not the same as no result: it matches
  // the empty prefix of an unprefixed element name. For "xmlns:c" the six bytes of "xmlns:" are
  // cut and "c" remains.
  if (name == "xmlns") return std::string_view();
  if (name.starts_with("xmlns:")) return name.substr(6);
  return std::nullopt;
}

// The Unicode white space set, wider than the four characters XML counts as space: text made only
// of no-break spaces (0xA0) is blank too.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The characters XML 1.0 allows in a document. Left out are the control characters below 0x20
// except tab, line feed and carriage return, the surrogates, and 0xFFFE and 0xFFFF.
bool is_xml_char(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Calls f on every code point of valid UTF-8 text; false on invalid UTF-8.
template <class F>
bool each_code_point(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t c;
    std::size_t n;
    // The lead byte gives the length and the top bits, and each following byte adds six more. For
    // E2 82 AC, c starts as 0x2, becomes 0x82, and ends as 0x20AC with n = 3.
    if (b < 0x80) c = b, n = 1;
    else if ((b & 0xE0) == 0xC0) c = b & 0x1F, n = 2;
    else if ((b & 0xF0) == 0xE0) c = b & 0x0F, n = 3;
    else if ((b & 0xF8) == 0xF0) c = b & 0x07, n = 4;
    else return false;
    // Tested before the following bytes are read, so a sequence cut off by the end of the text is
    // refused and not read past.
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    // f returns false to stop early, and the result is still true, since the text was not found
    // invalid. A caller that needs to know why the walk stopped has to record it itself.
    if (!f(c)) return true;
    i += n;
  }
  return true;
}

// The code point of "&#N;" or "&#xH;", when it names one.
std::optional<char32_t> character_reference(std::string_view ref) {
  // Cuts the leading "&#" and the last character, which is taken to be the semicolon. "&#x41;"
  // leaves "x41", then "41" in base 16, which is 0x41, the letter A.
  std::string_view digits = ref.substr(2, ref.size() - 3);
  int base = 10;
  if (!digits.empty() && digits.front() == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  // Eight digits fit 32 bits in either base, so the conversion below cannot overflow. A longer
  // reference is refused even when its extra digits are leading zeros.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The end test refuses trailing characters that are no digits of the base. Surrogates are
  // refused because UTF-8 has no form for them.
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return static_cast<char32_t>(value);
}

// The reverse of each_code_point: 0xE9 becomes C3 A9. It checks nothing, so c must be a code point
// other than a surrogate, as character_reference ensures.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// --- the walk

CapturedElement::CapturedElement(std::string_view text, ChartReadMode mode) : mode_(mode) {
  // The cursor works on the reader, so the reader is built first. cursor_ then points into this
  // very object, which therefore has to stay where it is. Nothing is read yet; root() does that.
  own_reader_.emplace(text);
  own_cursor_.emplace(*own_reader_, xml::NamespaceFrame{}, xml::ScopeRule::Unchecked);
  cursor_ = &*own_cursor_;
}

// Takes a child over from its parent on the same cursor. The depth is read from the cursor at this
// moment, so the object has to be built while the cursor still stands at the child's tag.
CapturedElement::CapturedElement(CapturedElement& parent, const xml::Event& tag)
    : cursor_(parent.cursor_), tag_(tag), depth_(parent.cursor_->depth()), placed_(true), mode_(parent.mode_) {}

ChartResult<const xml::Event*> CapturedElement::root(bool* document_type) {
  // Later calls return the same tag without moving the cursor. The document type flag is set only
  // while the root is being searched for and is never cleared, so the caller starts it at false.
  if (placed_) return &tag_;
  auto first = cursor_->next_element([&](const xml::Event& e) {
    if (document_type != nullptr && e.kind == xml::EventKind::DocType) *document_type = true;
  });
  if (!first) return std::unexpected(xml_error(std::move(first.error())));
  // Input without an element is no error here: the null result lets each reader name the element
  // it misses.
  if (*first == nullptr) return nullptr;
  tag_ = (*first)->tag;
  depth_ = cursor_->depth();
  placed_ = true;
  return &tag_;
}

// Moves the reader behind the element at this depth. With an element at depth 2 and the reader at
// depth 4, it goes on until the depth is below 2. When the children have already been read to the
// end, the condition fails at once and nothing moves.
ChartResult<void> CapturedElement::leave(std::size_t depth) {
  xml::Reader& reader = cursor_->reader();
  while (depth > 0 && reader.depth() >= depth) {
    auto end = reader.skip_to_end();
    if (!end) return std::unexpected(xml_error(xml::wrap_reader_error(std::move(end.error()))));
    // At the end of input the depth may never fall below the limit, so the loop has to stop here.
    // This is no error at this point.
    if (end->kind == xml::EventKind::Eof) break;
  }
  return {};
}

ChartResult<std::string_view> CapturedElement::capture() {
  // An empty tag is already the whole element. Leaving its depth could close the element around
  // it.
  if (tag_.kind == xml::EventKind::EmptyTag) return tag_.raw;
  // The text runs from the start tag to the reader's position, which after leave() is just behind
  // the end tag. For that to hold, root() must have set the tag, and the cursor must not have
  // moved on to a later sibling. The result is a view of the input.
  KAVLO_TRY(leave(depth_));
  const xml::Reader& reader = cursor_->reader();
  return reader.input().substr(tag_.start, reader.position() - tag_.start);
}

// --- scopes

NamespaceScope new_chart_scope() {
  // The order c, a, r matters: starts_with_fixed_bindings recognises such a scope by the prefixes
  // in its first three places.
  return {{"c", std::string(kChartMlNamespace)},
          {"a", std::string(kDrawingMlNamespace)},
          {"r", std::string(kRelationshipsNamespace)}};
}

ChartResult<NamespaceScope> collect_declarations(const xml::Event& tag) {
  NamespaceScope out;
  KAVLO_TRY(each_attribute(tag, [&](const xml::Attribute& a) -> ChartResult<void> {
    const auto prefix = declared_prefix(a.name);
    // Other attributes are passed over without decoding their values, but the walk still goes
    // through them, so a malformed tag fails even if it declares nothing.
    if (!prefix) return {};
    auto value = unescape(tag, a);
    KAVLO_TRY(value);
    out.emplace_back(std::string(*prefix), std::move(*value));
    return {};
  }));
  return out;
}

// Replaces in place and appends only a new prefix. So the list does not gain a second entry for a
// prefix, and the fixed bindings keep their first three places even when their URI changes.
void set_binding(NamespaceScope& scope, std::string_view prefix, std::string_view uri) {
  for (auto& [p, u] : scope)
    if (p == prefix) {
      u = std::string(uri);
      return;
    }
  scope.emplace_back(std::string(prefix), std::string(uri));
}

// Later bindings win: the fixed ones are laid down first, then the parent's, then the tag's own. A
// parent that binds a to another URI therefore overrides the fixed a, while a parent that lacks it
// gets the fixed one.
ChartResult<NamespaceScope> push_scope(const NamespaceScope& parent, const xml::Event& tag) {
  NamespaceScope scope = new_chart_scope();
  for (const auto& [p, u] : parent) set_binding(scope, p, u);
  auto declared = collect_declarations(tag);
  KAVLO_TRY(declared);
  for (const auto& [p, u] : *declared) set_binding(scope, p, u);
  return scope;
}

namespace {

// Whether the tag may declare a namespace: every declaration's name holds
// "xmlns", so a tag whose attributes do not declares nothing.
bool may_declare(const xml::Event& tag) {
  return tag.attribute_area().find("xmlns") != std::string_view::npos;
}

bool is_letter_prefix(const std::string& prefix, char letter) { return prefix.size() == 1 && prefix[0] == letter; }

// Only the prefixes are compared, as the parent's URIs would win anyway. For such a parent,
// push_scope with a tag that declares nothing would rebuild the same bindings in the same order,
// so the copy can be spared.
bool starts_with_fixed_bindings(const NamespaceScope& scope) {
  return scope.size() >= 3 && is_letter_prefix(scope[0].first, 'c') && is_letter_prefix(scope[1].first, 'a') &&
         is_letter_prefix(scope[2].first, 'r');
}

}  // namespace

namespace {

const xml::Event& event_of(const xml::Event& tag) { return tag; }
const xml::Event& event_of(const TagAttributes& walked) { return walked.tag(); }

// The readers below over a tag or its attributes walked once (`Tag` is
// xml::Event or TagAttributes): both meet the same attributes and errors.

template <class Tag>
ChartResult<std::optional<std::string>> find_attribute_in(const Tag& source, std::string_view name) {
  const xml::Event& tag = event_of(source);
  std::optional<std::string> found;
  KAVLO_TRY(each_attribute(source, [&](const xml::Attribute& a) -> ChartResult<void> {
    // The first match counts. The walk goes on after it without decoding more, so a malformed
    // attribute behind the match still makes the call fail.
    if (found || a.name != name) return {};
    auto value = unescape(tag, a);
    KAVLO_TRY(value);
    found = std::move(*value);
    return {};
  }));
  return found;
}

template <class Tag>
ChartResult<Attributes> collect_attributes_in(const Tag& source, std::string_view name) {
  const xml::Event& tag = event_of(source);
  Attributes out;
  KAVLO_TRY(each_attribute(source, [&](const xml::Attribute& a) -> ChartResult<void> {
    // An empty name leaves nothing out. The attribute left out is not decoded, so a bad value in
    // it has to be caught by whoever reads it. Namespace declarations are kept like other
    // attributes.
    if (!name.empty() && a.name == name) return {};
    auto n = attribute_name(a.name);
    KAVLO_TRY(n);
    auto value = unescape(tag, a);
    KAVLO_TRY(value);
    out.emplace_back(std::move(*n), std::move(*value));
    return {};
  }));
  return out;
}

template <class Tag>
ChartResult<ChartScope> open_scope_in(const NamespaceScope& parent, const Tag& source) {
  const xml::Event& tag = event_of(source);
  if (!may_declare(tag) && starts_with_fixed_bindings(parent)) {
    // The attributes are walked as collecting the declarations walks them.
    KAVLO_TRY(each_attribute(source, [](const xml::Attribute&) -> ChartResult<void> { return {}; }));
    return ChartScope::shared(parent);
  }
  // Built from the tag itself, not the walked attributes: declarations are collected by a second
  // walk. Only tags that may declare something, or parents without the fixed order, come this way.
  auto scope = push_scope(parent, tag);
  KAVLO_TRY(scope);
  return ChartScope::owned(std::move(*scope));
}

template <class Tag>
ChartResult<bool> resolves_in(const Tag& source, std::string_view uri, const NamespaceScope& scope) {
  const xml::Event& tag = event_of(source);
  const std::string_view prefix = xml::prefix_of(tag.name);
  // The last declaration of the element's prefix on the tag decides; every
  // declaration's value is decoded, as collecting them decodes them.
  std::optional<bool> declared;
  // Reused for each value: a decoded view may lie in this buffer, so it is compared at once and
  // not kept past the next decoding.
  std::string scratch;
  KAVLO_TRY(each_attribute(source, [&](const xml::Attribute& a) -> ChartResult<void> {
    const auto p = declared_prefix(a.name);
    if (!p) return {};
    auto value = xml::decode_attribute_view(a.value, xml::ValueMode::Unescape, scratch, tag.offset_of(a.value));
    if (!value) return std::unexpected(value_error(std::move(value.error())));
    if (*p == prefix) declared = *value == uri;
    return {};
  }));
  // The tag's own declaration comes before the scope around it, since an element's declarations
  // already apply to its own name. So the parent's scope can be passed in, before the element's
  // own is built.
  if (declared) return *declared;
  // Searched from the back, so that the last entry wins if a caller's list names a prefix twice. A
  // prefix bound nowhere belongs to no namespace and gives false.
  for (auto it = scope.rbegin(); it != scope.rend(); ++it)
    if (it->first == prefix) return it->second == uri;
  return false;
}

// "xmlns:" and a prefix, in a buffer of the caller's for a short prefix
// (no string is built for it then).
class DeclarationName {
 public:
  // The buffer of 24 bytes leaves 18 for the prefix. No terminating zero is stored; the view
  // carries the length.
  explicit DeclarationName(std::string_view prefix) {
    if (prefix.size() <= sizeof buffer_ - 6) {
      std::memcpy(buffer_, "xmlns:", 6);
      std::memcpy(buffer_ + 6, prefix.data(), prefix.size());
      view_ = std::string_view(buffer_, 6 + prefix.size());
    } else {
      long_ = "xmlns:" + std::string(prefix);
      view_ = long_;
    }
  }
  // view_ may point into this object's own buffer, and a copy would keep pointing into the object
  // it was copied from.
  DeclarationName(const DeclarationName&) = delete;
  DeclarationName& operator=(const DeclarationName&) = delete;
  std::string_view view() const { return view_; }

 private:
  char buffer_[24];
  std::string long_;
  std::string_view view_;
};

template <class Tag>
ChartResult<void> bind_prefix_in(const Tag& source, std::string_view letter, std::string_view uri) {
  const DeclarationName name(letter);
  auto value = find_attribute_in(source, name.view());
  KAVLO_TRY(value);
  // A tag that does not declare the prefix passes. Only a declaration with another URI is refused;
  // what the prefix means in the surrounding scope is left to require_scope_binding.
  if (*value && **value != uri)
    return std::unexpected(invalid_attribute(element_name_text(event_of(source)), std::string(name.view()), **value));
  return {};
}

template <class Tag>
ChartResult<void> check_declaration_in(const Tag& source) {
  const xml::Event& tag = event_of(source);
  const std::string_view prefix = xml::prefix_of(tag.name);
  const DeclarationName declaration(prefix);
  // An unprefixed element is governed by plain "xmlns", not by "xmlns:" with nothing behind it,
  // which is what the built name would be.
  auto value = find_attribute_in(source, prefix.empty() ? std::string_view("xmlns") : declaration.view());
  KAVLO_TRY(value);
  if (*value && **value != kChartMlNamespace)
    return std::unexpected(invalid_attribute(element_name_text(tag), "namespace", **value));
  // c is tested as well when the element has another prefix. A tag x:chart that binds x to ChartML
  // but c to something else passes the test above and is refused here.
  return bind_prefix_in(source, "c", kChartMlNamespace);
}

template <class Tag>
ChartResult<ChartScope> enter_element_in(const Tag& source, const NamespaceScope& parent) {
  const xml::Event& tag = event_of(source);
  // The order decides which error a bad tag gives. A wrong declaration on the tag itself is an
  // invalid attribute; a name whose inherited prefix leads to another namespace is an unexpected
  // element.
  KAVLO_TRY(check_declaration_in(source));
  auto in = resolves_in(source, kChartMlNamespace, parent);
  KAVLO_TRY(in);
  if (!*in) return std::unexpected(unexpected_element(element_name_text(tag)));
  auto scope = open_scope_in(parent, source);
  KAVLO_TRY(scope);
  // Needed although the element is ChartML: it may have got there through another prefix, while an
  // outer element bound c elsewhere. The parent's binding wins over the fixed one, so this shows
  // only in the finished scope.
  KAVLO_TRY(require_scope_binding(*scope, "c", kChartMlNamespace, tag));
  return scope;
}

}  // namespace

// Keeps a pointer to the tag, which has to outlive this object.
TagAttributes::TagAttributes(const xml::Event& tag) : tag_(&tag) {
  auto cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) {
      // Kept and not reported here. The attributes before the error stay stored, so each_attribute
      // can hand them out first and then fail with it.
      error_ = std::move(a.error());
      return;
    }
    if (!*a) return;
    // Tested only after the end of the tag has been ruled out, so a tag with exactly kInline
    // attributes still counts as whole; one more makes it partial.
    if (count_ == kInline) {
      // A tag of many attributes is walked anew by each reader.
      whole_ = false;
      return;
    }
    std::construct_at(&inline_[count_++], **a);
  }
}

ChartResult<ChartScope> open_chart_scope(const NamespaceScope& parent, const xml::Event& tag) {
  return open_scope_in(parent, tag);
}
ChartResult<ChartScope> open_chart_scope(const NamespaceScope& parent, const TagAttributes& tag) {
  return open_scope_in(parent, tag);
}

ChartResult<bool> resolves_to(const xml::Event& tag, std::string_view uri, const NamespaceScope& scope) {
  return resolves_in(tag, uri, scope);
}

ChartResult<std::optional<std::string>> chart_local_name(const xml::Event& tag, const NamespaceScope& scope) {
  auto in = resolves_to(tag, kChartMlNamespace, scope);
  KAVLO_TRY(in);
  // An element of another namespace is no error: the empty result lets the caller tell it from a
  // ChartML element and from a tag that cannot be read.
  if (!*in) return std::optional<std::string>();
  return std::optional<std::string>(std::string(local_of(tag.name)));
}

ChartResult<std::optional<std::string_view>> chart_local_view(const xml::Event& tag, const NamespaceScope& scope) {
  auto in = resolves_to(tag, kChartMlNamespace, scope);
  KAVLO_TRY(in);
  if (!*in) return std::optional<std::string_view>();
  // Unlike chart_local_name this builds no string. The view lies in the tag's name and lasts no
  // longer than the text behind it.
  return std::optional<std::string_view>(local_of(tag.name));
}

ChartResult<void> bind_chart_prefix(const xml::Event& tag, std::string_view letter, std::string_view uri) {
  return bind_prefix_in(tag, letter, uri);
}
ChartResult<void> bind_chart_prefix(const TagAttributes& tag, std::string_view letter, std::string_view uri) {
  return bind_prefix_in(tag, letter, uri);
}

ChartResult<void> check_element_namespace_declaration(const xml::Event& tag) { return check_declaration_in(tag); }

ChartResult<void> require_scope_binding(const NamespaceScope& scope, std::string_view letter, std::string_view uri,
                                        const xml::Event& tag) {
  // The first entry for the prefix decides, which is enough for scopes made by push_scope. A
  // prefix without an entry is reported with "<missing>" as its value.
  for (const auto& [p, u] : scope)
    if (p == letter) {
      if (u != uri) return std::unexpected(invalid_attribute(element_name_text(tag), "xmlns:" + std::string(letter), u));
      return {};
    }
  return std::unexpected(invalid_attribute(element_name_text(tag), "xmlns:" + std::string(letter), "<missing>"));
}

ChartResult<ChartScope> enter_chart_element(const xml::Event& tag, const NamespaceScope& parent) {
  return enter_element_in(tag, parent);
}
ChartResult<ChartScope> enter_chart_element(const TagAttributes& tag, const NamespaceScope& parent) {
  return enter_element_in(tag, parent);
}

// Turns bindings back into attributes, the reverse of declared_prefix: the empty prefix becomes
// "xmlns", x becomes "xmlns:x". The prefixes a, c and r are left out whatever their URI, so a
// differing URI for them has to be refused earlier.
Attributes extra_declarations(const NamespaceScope& scope) {
  Attributes out;
  for (const auto& [p, u] : scope) {
    if (p == "a" || p == "c" || p == "r") continue;
    out.emplace_back(p.empty() ? std::string("xmlns") : "xmlns:" + p, u);
  }
  return out;
}

// --- attributes

ChartResult<Attributes> collect_chart_attributes(const xml::Event& tag) { return collect_attributes_in(tag, {}); }
ChartResult<Attributes> collect_chart_attributes(const TagAttributes& tag) { return collect_attributes_in(tag, {}); }

ChartResult<Attributes> collect_chart_attributes_except(const xml::Event& tag, std::string_view name) {
  return collect_attributes_in(tag, name);
}
ChartResult<Attributes> collect_chart_attributes_except(const TagAttributes& tag, std::string_view name) {
  return collect_attributes_in(tag, name);
}

ChartResult<std::optional<std::string>> find_chart_attribute(const xml::Event& tag, std::string_view name) {
  return find_attribute_in(tag, name);
}
ChartResult<std::optional<std::string>> find_chart_attribute(const TagAttributes& tag, std::string_view name) {
  return find_attribute_in(tag, name);
}

ChartResult<std::pair<Attributes, Attributes>> split_start_tag_attributes(const xml::Event& tag) {
  std::pair<Attributes, Attributes> out;
  KAVLO_TRY(each_attribute(tag, [&](const xml::Attribute& a) -> ChartResult<void> {
    auto n = attribute_name(a.name);
    KAVLO_TRY(n);
    auto value = unescape(tag, a);
    KAVLO_TRY(value);
    // Dropped only after name and value have been decoded, so a fixed declaration with a broken
    // value still fails. From xmlns:c, xmlns:x and val, the first list gets val and the second
    // xmlns:x.
    if (*n == "xmlns:c" || *n == "xmlns:a" || *n == "xmlns:r") return {};
    if (declared_prefix(*n)) out.second.emplace_back(std::move(*n), std::move(*value));
    else out.first.emplace_back(std::move(*n), std::move(*value));
    return {};
  }));
  return out;
}

ChartResult<ChartStartTag> read_chart_start_tag(const xml::Event& tag, const NamespaceScope& scope) {
  auto split = split_start_tag_attributes(tag);
  KAVLO_TRY(split);
  // The declarations come from the scope and not from the split, so inherited ones are included.
  // The scope must already hold the tag's own; those from the split are dropped here.
  return ChartStartTag{std::move(split->first), extra_declarations(scope)};
}

// Exactly the four spellings of xsd:boolean. Case is not folded and spaces are not trimmed, so
// "True" and " 1" are errors.
ChartResult<bool> parse_xsd_boolean(std::string_view element, std::string_view attribute, std::string_view value) {
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  return std::unexpected(invalid_attribute(std::string(element), std::string(attribute), std::string(value)));
}

std::string element_name_text(const xml::Event& tag) { return base::utf8_lossy(tag.name); }

std::string_view local_of(std::string_view qname) { return xml::local_name_of(qname); }

// --- scalars

ChartResult<ScalarRead> read_scalar_element(CapturedElement& element, std::string_view local) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element(std::string(local)));
  // Only the local name is compared. No scope is passed in, so whether the element's prefix means
  // ChartML has to be settled before the call.
  if (local_of((*root)->name) != local) return std::unexpected(unexpected_element(element_name_text(**root)));
  const TagAttributes walked(**root);
  KAVLO_TRY(bind_chart_prefix(walked, "c", kChartMlNamespace));
  ScalarRead out;
  auto val = find_chart_attribute(walked, "val");
  KAVLO_TRY(val);
  // A missing val is no error at this level. The number readers refuse it and the boolean reader
  // has a default for it.
  out.val = std::move(*val);
  auto attributes = collect_chart_attributes_except(walked, "val");
  KAVLO_TRY(attributes);
  out.element.attributes = std::move(*attributes);
  KAVLO_TRY(element.read_children(
      local, [&](const xml::Event&, CapturedElement&) -> ChartResult<void> {
        // A scalar holds no elements. The error names the scalar itself and not the child found in
        // it.
        return std::unexpected(unexpected_element(std::string(local)));
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        // Nodes that are no elements are kept as their source text, in document order.
        out.element.content.emplace_back(bytes);
        return {};
      }));
  return out;
}

ChartResult<std::pair<std::uint32_t, ScalarElement>> read_u32_scalar(CapturedElement& element, std::string_view local) {
  auto read = read_scalar_element(element, local);
  KAVLO_TRY(read);
  if (!read->val) return std::unexpected(invalid_attribute(std::string(local), "val", "<missing>"));
  // A leading plus and leading zeros are accepted, spaces are not: "+7" and "007" both read as 7,
  // and "4294967296" is refused.
  const auto value = parse_unsigned(*read->val, 0xFFFFFFFFu);
  if (!value) return std::unexpected(invalid_attribute(std::string(local), "val", *read->val));
  return std::pair{static_cast<std::uint32_t>(*value), std::move(read->element)};
}

ChartResult<std::pair<bool, ScalarElement>> read_boolean_scalar(CapturedElement& element, std::string_view local) {
  auto read = read_scalar_element(element, local);
  KAVLO_TRY(read);
  // An element without val means true, so its bare presence switches the setting on; only an
  // explicit "false" or "0" turns it off.
  bool value = true;
  if (read->val) {
    auto parsed = parse_xsd_boolean(local, "val", *read->val);
    KAVLO_TRY(parsed);
    value = *parsed;
  }
  return std::pair{value, std::move(read->element)};
}

ChartResult<std::pair<std::int64_t, IdSource>> read_axis_id(CapturedElement& element, std::string_view local) {
  auto read = read_scalar_element(element, local);
  KAVLO_TRY(read);
  if (!read->val) return std::unexpected(invalid_attribute(std::string(local), "val", "<missing>"));
  // The range spans both signed and unsigned 32-bit writings of an id. Nothing is folded together:
  // -1 and 4294967295 stay two different ids.
  const auto value = parse_signed(*read->val, -2147483648LL, 4294967295LL);
  if (!value) return std::unexpected(invalid_attribute(std::string(local), "val", *read->val));
  // The text goes along with the number, because the number alone cannot tell "+5" or "005" from
  // "5".
  return std::pair{*value, IdSource{std::move(read->element), std::move(*read->val)}};
}

ChartResult<TextElement> read_text_element(CapturedElement& element, std::string_view local,
                                           const NamespaceScope& scope) {
  const std::string display = "c:" + std::string(local);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element(display));
  if (local_of((*root)->name) != local) return std::unexpected(unexpected_element(element_name_text(**root)));
  const TagAttributes walked(**root);
  // Called for its checks only. The resulting scope is not needed, since a text element may have
  // no child elements to resolve.
  KAVLO_TRY(enter_chart_element(walked, scope));
  TextElement out;
  auto attributes = collect_chart_attributes(walked);
  KAVLO_TRY(attributes);
  out.attributes = std::move(*attributes);
  bool after_text = false;
  std::string scratch;
  const xml::Event root_tag = **root;
  KAVLO_TRY(element.read_children(
      display,
      [&](const xml::Event& tag, CapturedElement&) -> ChartResult<void> {
        return std::unexpected(unexpected_element(element_name_text(tag)));
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        // The node's kind from its first bytes.
        if (bytes.starts_with("<!--") || bytes.starts_with("<?")) {
          // The slot tells on which side of the text the node stood: in a comment, then 5, then a
          // second comment, the first gets slot 0 and the second slot 1. Where it stood within
          // text broken into pieces is not kept.
          out.fragments.push_back(Fragment{std::string(bytes), after_text ? 1u : 0u});
          return {};
        }
        after_text = true;
        if (bytes.starts_with("<![CDATA[")) {
          // The opening mark has 9 bytes and the closing one 3, together 12. A node of 14 bytes
          // holding "ab" gives 2 bytes from position 9. The content is appended without
          // unescaping, as references mean nothing inside CDATA.
          const std::string_view inner = bytes.substr(9, bytes.size() - 12);
          if (auto invalid = base::validate_utf8(inner))
            return std::unexpected(invalid_value(display, "cannot decode input using UTF-8: " + invalid->message()));
          out.text.append(inner);
          return {};
        }
        if (bytes.starts_with("&#")) {
          // A number that names no code point is not refused here but falls through to the general
          // reference case below.
          if (auto c = character_reference(bytes)) {
            append_utf8(out.text, *c);
            return {};
          }
        }
        if (bytes.starts_with("&")) {
          // A reference that cannot be decoded is no error: its own source text, ampersand
          // included, is appended if it is valid UTF-8. Plain text below is stricter and fails
          // when decoding fails.
          auto decoded = xml::decode_attribute_value(bytes, xml::ValueMode::Unescape, root_tag.offset_of(root_tag.raw));
          if (decoded) out.text += *decoded;
          else if (base::is_valid_utf8(bytes)) out.text.append(bytes);
          return {};
        }
        auto decoded = xml::decode_attribute_view(bytes, xml::ValueMode::Unescape, scratch, 0);
        if (!decoded) return std::unexpected(value_error(std::move(decoded.error())));
        out.text += *decoded;
        return {};
      }));
  order_fragments_by_slot(out.fragments, 1);
  return out;
}

ChartResult<void> check_number_format_code(std::string_view code) {
  if (code.empty()) return std::unexpected(invalid_value("c:numFmt/@formatCode", ""));
  bool ok = true;
  // Both results are needed. each_code_point gives false for broken UTF-8, but true when the
  // lambda stops it, so the forbidden character shows only in ok.
  if (!each_code_point(code, [&](char32_t c) { return ok = is_xml_char(c); }) || !ok)
    return std::unexpected(invalid_value("c:numFmt/@formatCode", std::string(code)));
  return {};
}

ChartResult<NumberFormat> read_number_format_element(CapturedElement& element) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("c:numFmt"));
  if (local_of((*root)->name) != "numFmt") return std::unexpected(unexpected_element(element_name_text(**root)));
  const xml::Event& tag = **root;
  KAVLO_TRY(bind_chart_prefix(tag, "c", kChartMlNamespace));
  NumberFormat out;
  auto code = find_chart_attribute(tag, "formatCode");
  KAVLO_TRY(code);
  if (!*code) return std::unexpected(invalid_attribute("numFmt", "formatCode", "<missing>"));
  auto linked = find_chart_attribute(tag, "sourceLinked");
  KAVLO_TRY(linked);
  if (!*linked) return std::unexpected(invalid_attribute("numFmt", "sourceLinked", "<missing>"));
  auto source_linked = parse_xsd_boolean("numFmt", "sourceLinked", **linked);
  KAVLO_TRY(source_linked);
  auto all = collect_chart_attributes(tag);
  KAVLO_TRY(all);
  // The two typed attributes are taken out of the kept ones, so each value is held in one place
  // only.
  for (auto& a : *all)
    if (a.first != "formatCode" && a.first != "sourceLinked") out.attributes.push_back(std::move(a));
  KAVLO_TRY(element.read_children(
      "c:numFmt",
      [&](const xml::Event&, CapturedElement&) -> ChartResult<void> {
        return std::unexpected(unexpected_element("c:numFmt"));
      },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.content.emplace_back(bytes);
        return {};
      }));
  // The characters of the code are checked last, so a tag fault or an unexpected child is reported
  // before a bad code.
  KAVLO_TRY(check_number_format_code(**code));
  out.format_code = std::move(**code);
  out.source_linked = *source_linked;
  return out;
}

// --- kept content

ChartResult<ChartSubtree> capture_chart_subtree(CapturedElement& element, std::string_view local,
                                                std::string_view display, std::optional<ChartError>* unclosed) {
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element(std::string(display)));
  if (local_of((*root)->name) != local) return std::unexpected(unexpected_element(element_name_text(**root)));
  // The legend is exempt: a redeclared c on its tag is not refused at this point.
  if (local != "legend") KAVLO_TRY(bind_chart_prefix(**root, "c", kChartMlNamespace));
  ChartSubtree out;
  auto attributes = collect_chart_attributes(**root);
  KAVLO_TRY(attributes);
  out.attributes = std::move(*attributes);
  auto read = element.read_children(
      display, [&](const xml::Event&, CapturedElement& child) { return keep_child(child, out.children, 0); },
      [&](std::string_view bytes) -> ChartResult<void> {
        out.children.push_back(Fragment{std::string(bytes), 0});
        return {};
      });
  if (!read) {
    // The case of input ending inside the element is recognised by its message, so display has to
    // be the same name that was given to read_children. When the caller passes unclosed, that
    // error is stored there and what was read so far is returned; other errors still fail the
    // call.
    const bool ended = std::holds_alternative<ChartError::Xml>(read.error().value) &&
                       read.error().message() == unclosed_element(display).message();
    if (unclosed == nullptr || !ended) return std::unexpected(std::move(read.error()));
    *unclosed = std::move(read.error());
  }
  return out;
}

ChartResult<ChartTitle> read_chart_title(CapturedElement& element) {
  auto subtree = capture_chart_subtree(element, "title", "c:title");
  KAVLO_TRY(subtree);
  return ChartTitle{std::move(*subtree), std::nullopt};
}

namespace {

// The root test of a DrawingML property element.
ChartResult<void> check_drawing_root(std::string_view text) {
  // Run before the DrawingML readers, so an empty text or a prefix a bound to another URI is
  // reported as a chart error. The root's name is not tested here; foreign_elements does that.
  CapturedElement element(text);
  auto root = element.root();
  KAVLO_TRY(root);
  if (*root == nullptr) return std::unexpected(missing_element("XML root"));
  return bind_chart_prefix(**root, "a", kDrawingMlNamespace);
}

// The subtrees of the element's text outside the DrawingML namespace, each
// as its text, under `scope`.
ChartResult<std::vector<std::string>> foreign_elements(std::string_view text, std::string_view root_local,
                                                       const NamespaceScope& scope) {
  std::vector<std::string> out;
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto first = cursor.next_element();
  if (!first) return std::unexpected(xml_error(std::move(first.error())));
  if (*first == nullptr) return std::unexpected(missing_element(std::string(root_local)));
  if (local_of((*first)->tag.name) != root_local)
    return std::unexpected(unexpected_element(element_name_text((*first)->tag)));
  if ((*first)->tag.kind == xml::EventKind::EmptyTag) return out;
  // The scopes in force, innermost last: the root's is `scope` itself when
  // the root declares nothing (its attributes are walked all the same, as
  // collecting its declarations walks them); each other one is held in
  // `owned` in the same order.
  std::deque<NamespaceScope> owned;
  // The stack points into owned, which works because a deque does not move its elements when it
  // grows or shrinks at the end. A vector would leave these pointers dangling.
  std::vector<const NamespaceScope*> stack;
  if (may_declare((*first)->tag)) {
    auto& root_scope = owned.emplace_back(scope);
    auto declared = collect_declarations((*first)->tag);
    KAVLO_TRY(declared);
    for (const auto& [p, u] : *declared) set_binding(root_scope, p, u);
    stack.push_back(&root_scope);
  } else {
    KAVLO_TRY(each_attribute((*first)->tag, [](const xml::Attribute&) -> ChartResult<void> { return {}; }));
    stack.push_back(&scope);
  }
  // Runs parallel to the stack: each entry is the cursor's depth at which that scope began. The
  // first one belongs to the root and also serves to recognise the root's end.
  std::vector<std::size_t> depths{cursor.depth()};
  for (;;) {
    bool ended = false;
    auto next = cursor.next_element([&](const xml::Event& e) {
      // An end tag that takes the cursor below a scope's depth closes that scope. If a child at
      // depth 2 declared something, its end tag brings the depth to 1 and the child's scope goes.
      // The root's scope stays, as the size test ensures.
      if (e.kind == xml::EventKind::EndTag && stack.size() > 1 && cursor.depth() < depths.back()) {
        if (stack.back() != &scope) owned.pop_back();
        stack.pop_back();
        depths.pop_back();
      }
      if (e.kind == xml::EventKind::EndTag && cursor.depth() + 1 == depths.front()) ended = true;
    });
    if (!next) return std::unexpected(xml_error(std::move(next.error())));
    if (ended || *next == nullptr) {
      // Running out of elements without having seen the root's end tag means the input stops
      // inside the root.
      if (!ended && cursor.at_end()) return std::unexpected(unclosed_element(root_local));
      return out;
    }
    const xml::Event tag = (*next)->tag;
    auto drawing = resolves_to(tag, kDrawingMlNamespace, *stack.back());
    KAVLO_TRY(drawing);
    if (*drawing) {
      // An element that declares nothing keeps the scope around it (its
      // attributes were walked when its name was resolved).
      if (tag.kind == xml::EventKind::StartTag && may_declare(tag)) {
        // Starts as a copy of the scope around it, then takes this tag's declarations. An empty
        // tag gets none, because it has no content to apply it to.
        auto& inner = owned.emplace_back(*stack.back());
        auto own = collect_declarations(tag);
        KAVLO_TRY(own);
        for (const auto& [p, u] : *own) set_binding(inner, p, u);
        stack.push_back(&inner);
        depths.push_back(cursor.depth());
      }
      continue;
    }
    // Takes a foreign element whole and moves behind it, so its inner elements are not visited on
    // their own, not even DrawingML ones among them. DrawingML elements, by contrast, are entered
    // by the walk above.
    auto bytes = cursor.capture();
    if (!bytes) return std::unexpected(xml_error(std::move(bytes.error())));
    out.emplace_back(*bytes);
  }
}

// Whether written text holds no foreign element for certain: it declares
// nothing and every element below its root is named with the prefix a,
// which the written text's scope binds to DrawingML. Reading text that
// held no foreign element walked every tag the writer could have kept, so
// the walk over the written text could then find nothing either.
bool written_holds_only_drawing(std::string_view written, std::string_view root_local) {
  if (written.find("xmlns") != std::string_view::npos || !written.starts_with('<')) return false;
  // For "<c:spPr>" the name ends at position 7, which gives "c:spPr" with the local name "spPr".
  // The root's prefix does not matter here.
  const std::size_t name_end = written.find_first_of(" \t\r\n/>", 1);
  if (name_end == std::string_view::npos || local_of(written.substr(1, name_end - 1)) != root_local) return false;
  // In well-formed XML a bare "<" only opens markup, so each one must start an element with prefix
  // a or an end tag. Comments and CDATA sections fail the test too; false only means that the full
  // walk is needed.
  for (std::size_t at = written.find('<', 1); at != std::string_view::npos; at = written.find('<', at + 1)) {
    const std::string_view rest = written.substr(at + 1);
    if (!rest.starts_with("a:") && !rest.starts_with('/')) return false;
  }
  return true;
}

ChartResult<void> check_foreign_drawing_content(std::string_view read, std::string_view written,
                                                const NamespaceScope& scope, std::string_view root_local) {
  // Finds out whether reading into the model and writing back keeps foreign content. Both texts
  // are searched for elements outside DrawingML; if the two lists differ, something was lost or
  // turned into typed content, and the read is refused.
  auto before = foreign_elements(read, root_local, scope);
  KAVLO_TRY(before);
  if (before->empty() && written_holds_only_drawing(written, root_local)) return {};
  // The written text uses a for DrawingML whatever the source bound it to, so that binding is
  // replaced. The others stay, so that foreign prefixes resolve as they did in the source.
  NamespaceScope fixed;
  for (const auto& b : scope)
    if (b.first != "a") fixed.push_back(b);
  fixed.emplace_back("a", std::string(kDrawingMlNamespace));
  auto after = foreign_elements(written, root_local, fixed);
  KAVLO_TRY(after);
  // Compared byte for byte and in order, so a foreign element that was merely rewritten or moved
  // counts as a difference as well.
  if (*before != *after)
    return std::unexpected(invalid_attribute(std::string(root_local), "namespace",
                                             "foreign DrawingML content that would be converted to typed content"));
  return {};
}

}  // namespace

ChartResult<dml::ShapeProperties> read_chart_shape_properties(std::string_view text, const NamespaceScope& scope) {
  KAVLO_TRY(check_drawing_root(text));
  auto properties = dml::read_shape_properties(text, scope);
  if (!properties) return std::unexpected(ChartError::ShapeProperties{std::move(properties.error())});
  // A trial write: the text serves only for the comparison and is then dropped. Properties that
  // can be read but not written are therefore refused at reading time.
  std::string written;
  if (auto w = dml::write_shape_properties(written, *properties, "c:spPr"); !w)
    return std::unexpected(ChartError::ShapeProperties{std::move(w.error())});
  KAVLO_TRY(check_foreign_drawing_content(text, written, scope, "spPr"));
  return std::move(*properties);
}

ChartResult<dml::text::TextBody> read_chart_text_properties(std::string_view text, const NamespaceScope& scope) {
  KAVLO_TRY(check_drawing_root(text));
  std::vector<dml::text::NamespaceBinding> list;
  for (const auto& [p, u] : scope) list.push_back({p, u});
  auto body = dml::text::read_text_body(text, "txPr", dml::text::Bindings(std::move(list)));
  if (!body) return std::unexpected(ChartError::Text{std::move(body.error())});
  std::string written;
  // The same trial write as for shape properties. The name's local part has to be the "txPr" that
  // the comparison expects as root of both texts.
  if (auto w = dml::text::write_text_body_fragment(written, *body, "c:txPr"); !w)
    return std::unexpected(ChartError::Text{std::move(w.error())});
  KAVLO_TRY(check_foreign_drawing_content(text, written, scope, "txPr"));
  return std::move(*body);
}

void order_fragments_by_slot(Fragments& fragments, std::uint32_t highest) {
  // Fragments beyond the highest slot are removed for good, not moved to the last one. With
  // highest 2, the slots 1, 0, 5, 1 become 0, 1, 1, and the two of slot 1 keep their order.
  std::erase_if(fragments, [&](const Fragment& f) { return f.slot > highest; });
  const auto by_slot = [](const Fragment& a, const Fragment& b) { return a.slot < b.slot; };
  // Kept content mostly arrives in slot order already: no sorting buffer then.
  if (std::is_sorted(fragments.begin(), fragments.end(), by_slot)) return;
  std::stable_sort(fragments.begin(), fragments.end(), by_slot);
}

// --- the readers over text

ChartResult<ScalarRead> read_scalar_element(std::string_view text, std::string_view local) {
  // The overloads over text each set up a walk of their own for one call and hand it to the reader
  // above, so both ways in apply the same checks and give the same errors.
  CapturedElement element(text);
  return read_scalar_element(element, local);
}
ChartResult<std::pair<std::uint32_t, ScalarElement>> read_u32_scalar(std::string_view text, std::string_view local) {
  CapturedElement element(text);
  return read_u32_scalar(element, local);
}
ChartResult<std::pair<bool, ScalarElement>> read_boolean_scalar(std::string_view text, std::string_view local) {
  CapturedElement element(text);
  return read_boolean_scalar(element, local);
}
ChartResult<std::pair<std::int64_t, IdSource>> read_axis_id(std::string_view text, std::string_view local) {
  CapturedElement element(text);
  return read_axis_id(element, local);
}
ChartResult<TextElement> read_text_element(std::string_view text, std::string_view local, const NamespaceScope& scope) {
  CapturedElement element(text);
  return read_text_element(element, local, scope);
}
ChartResult<NumberFormat> read_number_format_element(std::string_view text) {
  CapturedElement element(text);
  return read_number_format_element(element);
}
ChartResult<ChartSubtree> capture_chart_subtree(std::string_view text, std::string_view local, std::string_view display,
                                                std::optional<ChartError>* unclosed) {
  CapturedElement element(text);
  return capture_chart_subtree(element, local, display, unclosed);
}
ChartResult<ChartTitle> read_chart_title(std::string_view text) {
  CapturedElement element(text);
  return read_chart_title(element);
}
ChartResult<dml::ShapeProperties> read_chart_shape_properties(CapturedElement& element, const NamespaceScope& scope) {
  // Here it goes the other way: the DrawingML readers need text, so the element is captured first.
  // That moves the shared cursor behind it, and its children can no longer be walked.
  auto bytes = element.capture();
  KAVLO_TRY(bytes);
  return read_chart_shape_properties(*bytes, scope);
}
ChartResult<dml::text::TextBody> read_chart_text_properties(CapturedElement& element, const NamespaceScope& scope) {
  auto bytes = element.capture();
  KAVLO_TRY(bytes);
  return read_chart_text_properties(*bytes, scope);
}

// --- numbers

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  // A plus on its own is not removed and then fails as a non-digit.
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
    // Tests value * 10 + digit against max without computing it, as it could overflow. With max
    // 4294967295 and value 429496729, digit 5 gives the limit 429496729 and passes; digit 6 gives
    // 429496728 and is refused. max has to be at least 9, or the subtraction could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int64_t> parse_signed(std::string_view text, std::int64_t min, std::int64_t max) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The size of min is computed in two steps because negating the lowest 64-bit value would
  // overflow: for -2147483648 it is 2147483647 + 1. Only the bound on the number's own side of
  // zero is tested, so min must not be positive nor max negative.
  const std::uint64_t bound = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  // One sign is already gone, and parse_unsigned would accept a plus after it, so "-+5" is stopped
  // here. A second minus fails there as a non-digit.
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto magnitude = parse_unsigned(text, bound);
  if (!magnitude) return std::nullopt;
  // Subtracting 1 before the negation and again after it reaches the lowest 64-bit value without
  // overflow. Zero is handled apart, since its magnitude minus 1 would wrap; "-0" gives 0.
  if (negative) return *magnitude == 0 ? 0 : -static_cast<std::int64_t>(*magnitude - 1) - 1;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<double> parse_chart_double(std::string_view text) {
  const auto literal = base::read_decimal_literal(text);
  // Finite numbers only: a literal marked as a word is refused, and so is one whose value comes
  // out as infinite or not a number.
  if (!literal || literal->word || !std::isfinite(literal->value)) return std::nullopt;
  return literal->value;
}

std::optional<double> parse_chart_double_or_nonfinite(std::string_view text) { return base::parse_xsd_double(text); }

// --- validators

ChartResult<void> check_chart_text_characters(std::string_view text, std::string_view name) {
  // Empty text passes; callers that need content use require_nonblank_chart_text.
  bool ok = true;
  if (!each_code_point(text, [&](char32_t c) { return ok = is_xml_char(c); }) || !ok)
    return std::unexpected(invalid_value(std::string(name), std::string(text)));
  return {};
}

ChartResult<void> require_nonblank_chart_text(std::string_view text, std::string_view name) {
  // Starts as true, so empty text counts as blank and is refused. The walk stops at the first
  // character that is not white space. Its result can be ignored, because text found not blank
  // goes through the full character check below, which also refuses broken UTF-8.
  bool blank = true;
  each_code_point(text, [&](char32_t c) {
    if (!is_white_space(c)) blank = false;
    return blank;
  });
  if (blank) return std::unexpected(invalid_value(std::string(name), std::string(text)));
  return check_chart_text_characters(text, name);
}

// Takes 64 bits so that a count can be tested before it is narrowed; 4294967295 itself still
// passes.
ChartResult<void> check_chart_u32_value(std::uint64_t count, std::string_view name) {
  if (count > 0xFFFFFFFFu) return std::unexpected(invalid_value(std::string(name), std::to_string(count)));
  return {};
}

}  // namespace kavlo::chart
