/*
 * Reads DrawingML text markup from XML events: namespace bindings in force at a tag, decoded
 * attribute values, number formats, and the exact source text of child elements. A tag passes
 * check_tag_attributes before its attributes are kept; lookups then decode single values on
 * demand. Captures cut an element's text out of the input. While a CaptureExtentScope is installed
 * on the thread, captures, attribute checks and prefix lookups share its table, keyed by addresses
 * in the input, so repeated work on the same bytes is answered from memory. Without a scope the
 * same functions scan again.
 */
#include "dml/text/read_support.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "xml/helpers.h"
#include "xml/namespace.h"
#include "base/utf8.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The name must already be known as a namespace declaration. "xmlns" has five characters and
// declares the default namespace, hence the empty prefix; "xmlns:a" loses its first six and leaves
// "a". On a name shorter than five characters substr(6) would throw.
std::string_view declared_prefix(std::string_view name) { return name.size() == 5 ? std::string_view{} : name.substr(6); }

// A raw attribute value decoded (references resolved, white space
// normalised). Most values, namespace URIs among them, are printable ASCII
// without references and decode to themselves: they are copied as they are.
std::expected<std::string, xml::XmlError> decode_value(std::string_view raw, std::size_t offset) {
  bool plain = true;
  for (char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    // A tab or line break has to become a space, "&" starts a reference, and a non-ASCII byte
    // needs the decoder's judgement; one such byte sends the whole value down the full path.
    // "a&amp;b" is decoded, "a b" is copied.
    if (u < 0x20 || u >= 0x80 || c == '&') {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(raw);
  return xml::decode_attribute_value(raw, xml::ValueMode::Normalize10, offset);
}

// Every xmlns declaration on the tag, in source order, values unescaped.
TextResult<std::vector<NamespaceBinding>> own_declarations(const xml::Event& tag) {
  std::vector<NamespaceBinding> out;
  // Most tags declare nothing: no walk over their attributes then.
  if (tag.attribute_area().find("xmlns") == std::string_view::npos) return out;
  // The keys view the attribute names and not the strings held in `out`, so they stay good when
  // `out` grows and moves its elements.
  std::unordered_map<std::string_view, std::size_t> index;  // prefix to position in `out`
  // The cursor runs without its duplicate check, so the same declaration can turn up twice here
  // and has to be handled below.
  xml::AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) break;
    if (!xml::is_namespace_declaration((*a)->name)) continue;
    if (auto bad = base::validate_utf8((*a)->name)) return std::unexpected(xml_error(xml::PartXmlError::from_utf8(*bad)));
    auto value = decode_value((*a)->value, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(xml_error(xml::PartXmlError::from_xml(std::move(value.error()))));
    std::string_view prefix = declared_prefix((*a)->name);
    auto [it, fresh] = index.try_emplace(prefix, out.size());
    // A repeated prefix keeps its first position but takes the last URI, so prefixes in the result
    // are distinct. apply_declarations and the prefix loops further down rely on that.
    if (!fresh) out[it->second].uri = std::move(*value);
    else out.push_back({std::string(prefix), std::move(*value)});
  }
  return out;
}

// Declarations on the tag override inherited ones in place and new prefixes go to the end, so the
// inherited order survives. With {a: U1, r: U2} inherited and {r: U3, x: U4} declared, the result
// is {a: U1, r: U3, x: U4}. Prefixes in `own` must be distinct: the lookup goes to `inherited`,
// not to the growing list, so a repeated new prefix would be appended twice.
Bindings apply_declarations(const Bindings& inherited, const std::vector<NamespaceBinding>& own) {
  if (own.empty()) return inherited;
  std::vector<NamespaceBinding> list = inherited.list();
  for (const NamespaceBinding& d : own) {
    // find() points into the inherited list, and `list` began as a copy of it, so the pointer's
    // distance from the start is also the position in the copy.
    if (const NamespaceBinding* b = inherited.find(d.prefix)) list[static_cast<std::size_t>(b - inherited.list().data())].uri = d.uri;
    else list.push_back(d);
  }
  return Bindings(std::move(list));
}

TextError utf8_error(const base::Utf8Error& e) { return xml_error(xml::PartXmlError::from_utf8(e)); }

}  // namespace

KeptReads::KeptReads() = default;
KeptReads::~KeptReads() = default;

// The bindings read from the source and those assumed by the writer start out equal here. They
// differ once a scope with empty writer bindings is passed to read_element_attributes, which fills
// in defaults for the writer only.
ElementScope open_text_body_context(const Bindings& declarations) {
  return ElementScope{declarations, declarations, false};
}

// The view points into `bindings` and lasts no longer than they do. An unbound prefix gives
// nullopt, which is not the same as a prefix bound to an empty URI.
std::optional<std::string_view> lookup_binding(const Bindings& bindings, std::string_view prefix) {
  if (const NamespaceBinding* b = bindings.find(prefix)) return std::string_view(b->uri);
  return std::nullopt;
}

TextResult<Bindings> resolve_start_tag_namespaces(const xml::Event& tag, const Bindings& inherited) {
  auto own = own_declarations(tag);
  KAVLO_TRY(own);
  return apply_declarations(inherited, *own);
}

// Builds the scope for the tag's children. Source bindings hold just what the markup has declared;
// writer bindings also hold the namespaces taken for granted when none are in force, so a fragment
// cut from its document can still be classified.
TextResult<ElementScope> read_element_attributes(const xml::Event& tag, const ElementScope& parent) {
  if (auto bad = base::validate_utf8(tag.name)) return std::unexpected(utf8_error(*bad));
  auto own = own_declarations(tag);
  KAVLO_TRY(own);
  ElementScope scope;
  scope.fixed_prefix_check = parent.fixed_prefix_check;
  scope.kept = parent.kept;
  scope.source_bindings = apply_declarations(parent.source_bindings, *own);
  if (!parent.writer_bindings.empty()) {
    scope.writer_bindings = apply_declarations(parent.writer_bindings, *own);
  } else {
    std::vector<NamespaceBinding> defaults{{"a", std::string(kDrawingMlNamespace)}, {"r", std::string(kRelationshipsNs)}};
    std::string_view prefix = xml::prefix_of(tag.name);
    // The tag's own prefix is assumed to mean DrawingML as well: a fragment starting with "d:rPr"
    // and declaring nothing gets a, r and d. "a" and "r" are left out since they stand in the list
    // already, and a second entry would break the rule of distinct prefixes.
    if (prefix != "a" && prefix != "r") defaults.push_back({std::string(prefix), std::string(kDrawingMlNamespace)});
    // The tag's declarations are applied after the defaults, so a real xmlns:d on the tag replaces
    // the assumed one.
    scope.writer_bindings = apply_declarations(Bindings(std::move(defaults)), *own);
  }
  return scope;
}

// Gives the local name when the child belongs to DrawingML and an empty view when it does not, so
// a foreign element is an ordinary answer and not an error. The name is a view of the tag's name
// and must not outlive the tag's bytes.
TextResult<std::string_view> classify_drawingml_child(const xml::Event& tag, const ElementScope& parent) {
  // Every child passes here, kept or typed: its attributes are checked once
  // so that nothing malformed is kept to be written back.
  KAVLO_TRY(check_tag_attributes(tag));
  auto own = own_declarations(tag);
  KAVLO_TRY(own);
  if (auto bad = base::validate_utf8(tag.name)) return std::unexpected(utf8_error(*bad));
  std::string_view prefix = xml::prefix_of(tag.name);
  std::string_view local = xml::local_name_of(tag.name);
  std::optional<std::string_view> uri;
  // The child's own declarations come before the parent's, as XML scoping demands. Prefixes in
  // `own` are distinct, so at most one entry matches and the loop needs no break. `uri` views a
  // string inside `own`, which lives until the comparison is done.
  for (const NamespaceBinding& d : *own)
    if (d.prefix == prefix) uri = d.uri;
  if (!uri) uri = lookup_binding(parent.writer_bindings, prefix);
  if (!uri || *uri != kDrawingMlNamespace) return std::string_view{};
  if (parent.fixed_prefix_check) {
    static constexpr std::string_view kChecked[] = {"pPr", "defPPr", "lvl1pPr", "lvl2pPr", "lvl3pPr", "lvl4pPr",
                                                    "lvl5pPr", "lvl6pPr", "lvl7pPr", "lvl8pPr", "lvl9pPr", "rPr",
                                                    "defRPr", "endParaRPr", "lnSpc", "spcBef", "spcAft"};
    // These elements must not rebind "a" even when they use another prefix themselves. With d
    // bound to DrawingML, a d:pPr carrying xmlns:a for some other URI passes the namespace test
    // above and is refused here.
    if (std::find(std::begin(kChecked), std::end(kChecked), local) != std::end(kChecked)) {
      KAVLO_TRY(check_drawingml_namespace_binding(tag));
    }
  }
  return local;
}

// Judges only what the tag itself declares: a prefix with no declaration on this tag passes,
// whatever surrounds it. An error arises just when the tag binds its own prefix to something other
// than DrawingML.
TextResult<void> check_text_element_namespace(const xml::Event& tag) {
  if (auto bad = base::validate_utf8(tag.name)) return std::unexpected(utf8_error(*bad));
  auto own = own_declarations(tag);
  KAVLO_TRY(own);
  std::string_view prefix = xml::prefix_of(tag.name);
  for (const NamespaceBinding& d : *own)
    if (d.prefix == prefix && d.uri != kDrawingMlNamespace)
      return std::unexpected(invalid_text_attribute("DrawingML text", "namespace", "foreign root"));
  return {};
}

// Succeeds when xmlns:a is absent or names the DrawingML namespace. The value is compared after
// decoding, so a URI spelled with character references still matches. The walk goes on after a
// match because this cursor does not refuse repeated names, and each xmlns:a has to agree.
TextResult<void> check_drawingml_namespace_binding(const xml::Event& tag) {
  if (tag.attribute_area().find("xmlns:a") == std::string_view::npos) return {};
  xml::AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) return {};
    if ((*a)->name != "xmlns:a") continue;
    auto value = decode_value((*a)->value, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(xml_error(xml::PartXmlError::from_xml(std::move(value.error()))));
    if (*value != kDrawingMlNamespace)
      return std::unexpected(invalid_value("xmlns:a conflicts with the fixed DrawingML writer namespace"));
  }
}

// Three outcomes are kept apart: an error for markup or a value that cannot be read, an empty
// optional for an absent attribute, and a string, possibly empty, for one that is present. The
// walk stops at the first match, so a malformed attribute behind it goes unreported here;
// check_tag_attributes is what covers the whole tag.
TextResult<std::optional<std::string>> find_attribute_value(const xml::Event& tag, std::string_view name) {
  xml::AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) return std::optional<std::string>{};
    if ((*a)->name != name) continue;
    auto value = decode_value((*a)->value, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(xml_error(xml::PartXmlError::from_xml(std::move(value.error()))));
    return std::optional<std::string>(std::move(*value));
  }
}

TextResult<std::string> required_attribute_value(const xml::Event& tag, std::string_view name) {
  auto v = find_attribute_value(tag, name);
  KAVLO_TRY(v);
  // An attribute that is present but empty counts as missing, so callers can rely on at least one
  // character.
  if (!*v || (*v)->empty()) return std::unexpected(missing_attribute(xml::local_name_of(tag.name), name));
  return std::move(**v);
}

// Gathers the attributes the caller has no typed field for, in source order. Namespace
// declarations are among them unless `typed` lists them. Names are compared as written, prefix
// included: "r:id" must be listed as "r:id". The check at the start refuses repeated names, so the
// pairs have distinct keys.
TextResult<AttributePairs> collect_untyped_attributes(const xml::Event& tag,
                                                      std::initializer_list<std::string_view> typed) {
  AttributePairs out;
  KAVLO_TRY(check_tag_attributes(tag));
  xml::AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) return out;
    if (std::find(typed.begin(), typed.end(), (*a)->name) != typed.end()) continue;
    if (auto bad = base::validate_utf8((*a)->name)) return std::unexpected(utf8_error(*bad));
    auto value = decode_value((*a)->value, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(xml_error(xml::PartXmlError::from_xml(std::move(value.error()))));
    out.emplace_back(std::string((*a)->name), std::move(*value));
  }
}

TextResult<std::optional<bool>> read_boolean_attribute(const xml::Event& tag, std::string_view name) {
  auto v = find_attribute_value(tag, name);
  KAVLO_TRY(v);
  if (!*v) return std::optional<bool>{};
  // The match is exact and case-sensitive: "True" or "on" is an error, not false. Callers can thus
  // tell an absent attribute from a wrong one.
  if (**v == "1" || **v == "true") return std::optional<bool>(true);
  if (**v == "0" || **v == "false") return std::optional<bool>(false);
  return std::unexpected(invalid_text_attribute(xml::local_name_of(tag.name), name, **v));
}

// Walks the tag once and keeps names with undecoded values, for callers that ask for several
// attributes. Decoding waits until value() or untyped(), so a bad reference in a value surfaces
// only when that value is asked for. The offset is stored with the value because the tag is no
// longer at hand when a decoding error has to be located.
TextResult<TagAttributes> TagAttributes::of(const xml::Event& tag) {
  TagAttributes out;
  KAVLO_TRY(check_tag_attributes(tag));
  xml::AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) return out;
    out.entries_.push_back({(*a)->name, (*a)->value, tag.offset_of((*a)->value)});
  }
}

TextResult<std::optional<std::string>> TagAttributes::value(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (e.name != name) continue;
    auto value = decode_value(e.value, e.offset);
    if (!value) return std::unexpected(xml_error(xml::PartXmlError::from_xml(std::move(value.error()))));
    return std::optional<std::string>(std::move(*value));
  }
  return std::optional<std::string>{};
}

// `element` serves the error message only; the lookup goes by `name`.
TextResult<std::optional<bool>> TagAttributes::boolean(std::string_view element, std::string_view name) const {
  auto v = value(name);
  KAVLO_TRY(v);
  if (!*v) return std::optional<bool>{};
  if (**v == "1" || **v == "true") return std::optional<bool>(true);
  if (**v == "0" || **v == "false") return std::optional<bool>(false);
  return std::unexpected(invalid_text_attribute(element, name, **v));
}

TextResult<AttributePairs> TagAttributes::untyped(std::initializer_list<std::string_view> typed) const {
  AttributePairs out;
  for (const Entry& e : entries_) {
    if (std::find(typed.begin(), typed.end(), e.name) != typed.end()) continue;
    if (auto bad = base::validate_utf8(e.name)) return std::unexpected(utf8_error(*bad));
    auto value = decode_value(e.value, e.offset);
    if (!value) return std::unexpected(xml_error(xml::PartXmlError::from_xml(std::move(value.error()))));
    out.emplace_back(std::string(e.name), std::move(*value));
  }
  return out;
}

// Accepts one optional sign followed by ASCII digits that must fill the whole text. "+7" and "007"
// both give 7, while "", "-", "7 " and "7.0" give nullopt.
std::optional<std::int32_t> parse_i32(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Checking after every digit keeps the 64-bit sum from overflowing however long the text is.
    // The limit is one above the largest int32 so that the digits of "-2147483648" get through;
    // the sign is applied later.
    if (v > std::int64_t{2147483648}) return std::nullopt;
  }
  if (negative) v = -v;
  // Refuses the one value the loop lets through without a minus sign: "2147483648" ends here,
  // while "-2147483648" is kept as the lowest int32.
  if (v > 2147483647 || v < -2147483648LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// Both bounds are inclusive. Text that is no integer and an integer out of range give the same
// error, which carries the text as it was passed.
TextResult<std::int32_t> parse_bounded_integer_attribute(std::string_view element, std::string_view attribute,
                                                         std::string_view value, std::int32_t lo, std::int32_t hi) {
  auto v = parse_i32(value);
  if (!v || *v < lo || *v > hi) return std::unexpected(invalid_text_attribute(element, attribute, value));
  return *v;
}

// Needs digits on both sides of a dot: "-1.5" and "12" pass, ".5", "1." and "+1" do not. Splitting
// at the first dot is enough, since for "1.2.3" the remainder "2.3" is not all digits and fails.
bool is_decimal_number(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  auto all_digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(whole)) return false;
  return dot == std::string_view::npos || all_digits(text.substr(dot + 1));
}

// Checks form only and converts nothing. The shortest match is one digit and a two-letter unit,
// hence the size of 3. "-2.5mm" passes with "-2.5" as its number; "12 pt" fails because the space
// stays with the number.
bool is_universal_measure(std::string_view text) {
  if (text.size() < 3) return false;
  std::string_view unit = text.substr(text.size() - 2);
  static constexpr std::string_view kUnits[] = {"mm", "cm", "in", "pt", "pc", "pi"};
  if (std::find(std::begin(kUnits), std::end(kUnits), unit) == std::end(kUnits)) return false;
  return is_decimal_number(text.substr(0, text.size() - 2));
}

bool is_decimal_percentage(std::string_view text) {
  return !text.empty() && text.back() == '%' && is_decimal_number(text.substr(0, text.size() - 1));
}

std::string format_i32_decimal(std::int32_t v) { return std::to_string(v); }

namespace {

// Walks the attributes of a start tag as written, each with its name and its
// text (the spaces before it through its closing quote), refusing what the
// tokenizing refuses.
template <class F>
TextResult<void> scan_start_tag_attributes(const xml::Event& tag, F&& on_token) {
  KAVLO_TRY(check_tag_attributes(tag));
  std::string_view area = tag.attribute_area();
  std::size_t pos = 0;
  auto bad = [](std::string_view why) { return std::unexpected(invalid_text_attribute("text source", "token", why)); };
  for (;;) {
    // Each token starts where the one before ended, so its text takes in the white space ahead of
    // the name and the tokens join without gaps. An area holding space, a="1", space, b='2' gives
    // two tokens of six characters each. White space after the last value belongs to no token.
    std::size_t start = pos;
    while (pos < area.size() && is_xml_space(area[pos])) ++pos;
    if (pos >= area.size()) return {};
    std::size_t name_start = pos;
    while (pos < area.size() && !is_xml_space(area[pos]) && area[pos] != '=') ++pos;
    std::string_view name = area.substr(name_start, pos - name_start);
    if (auto e = base::validate_utf8(name)) return std::unexpected(utf8_error(*e));
    while (pos < area.size() && is_xml_space(area[pos])) ++pos;
    if (pos >= area.size() || area[pos] != '=') return bad("missing equals");
    ++pos;
    while (pos < area.size() && is_xml_space(area[pos])) ++pos;
    if (pos >= area.size()) return bad("missing quote");
    char quote = area[pos];
    if (quote != '"' && quote != '\'') return bad("invalid quote");
    // Only the kind of quote that opened the value closes it, so a double quote inside single
    // quotes is part of the value.
    std::size_t close = area.find(quote, pos + 1);
    if (close == std::string_view::npos) return bad("unterminated quote");
    pos = close + 1;
    std::string_view text = area.substr(start, pos - start);
    if (auto e = base::validate_utf8(text)) return std::unexpected(utf8_error(*e));
    // The callback runs as the walk proceeds, so on a later error it has already seen the earlier
    // tokens. What it gathered counts only if the scan succeeds.
    on_token(name, text);
  }
}

}  // namespace

TextResult<AttributeTokens> tokenize_start_tag_attributes(const xml::Event& tag,
                                                          const std::shared_ptr<const std::string>* bytes) {
  // The tokens stand one after another from the start of the attribute area.
  const char* area = tag.attribute_area().data();
  std::size_t count = 0;
  std::size_t end = 0;
  auto ok = scan_start_tag_attributes(tag, [&](std::string_view, std::string_view text) {
    ++count;
    // Remembers where the latest token stops, as an offset into the area. After the scan this cuts
    // off trailing white space, and it stays 0 for a tag without attributes.
    end = static_cast<std::size_t>(text.data() + text.size() - area);
  });
  KAVLO_TRY(ok);
  return AttributeTokens(tag.attribute_area().substr(0, end), count, bytes);
}

// Fills the caller's vector, so its storage can serve many tags, and returns the length of the
// area up to the last closing quote. On an error `names` may hold the attributes found before it.
TextResult<std::size_t> start_tag_attribute_names(const xml::Event& tag, std::vector<std::string_view>& names) {
  names.clear();
  const char* area = tag.attribute_area().data();
  std::size_t end = 0;
  auto ok = scan_start_tag_attributes(tag, [&](std::string_view name, std::string_view text) {
    names.push_back(name);
    end = static_cast<std::size_t>(text.data() + text.size() - area);
  });
  KAVLO_TRY(ok);
  return end;
}

TextResult<std::string> element_name_of(const xml::Event& tag) {
  if (auto bad = base::validate_utf8(tag.name)) return std::unexpected(utf8_error(*bad));
  return std::string(tag.name);
}

TextResult<xml::Event> next_event(xml::ElementCursor& cursor) {
  auto e = cursor.next_event();
  if (!e) return std::unexpected(xml_error(std::move(e.error())));
  return std::move(*e);
}

// The root of every text item read is found by pulling from the reader
// itself rather than through the element cursor: the cursor's set-up and
// its entry of the root cost, with the cursor's walk of every text body's
// children, about 0.9% of the instructions of opening the corpus, for a
// name the callers resolve themselves.
TextResult<xml::Event> first_element(xml::Reader& reader, std::string_view what) {
  for (;;) {
    auto e = pull_event(reader);
    KAVLO_TRY(e);
    if (e->is_element()) return *e;
    if (e->kind == xml::EventKind::Eof) return std::unexpected(missing_element(std::string(what)));
  }
}

namespace {

// Points at the table of the scope in force on this thread, or is null when there is none. The
// table is a member of the scope object, so the pointer is good only while that object lives at
// the same address.
thread_local CaptureExtentScope::Table* t_extents = nullptr;

// Compares addresses, not text: an equal string stored elsewhere is not covered. This is what lets
// the table use positions in the input as keys.
bool covers(std::string_view outer, std::string_view inner) {
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

// The end of the element whose start tag is `tag`, when a capture in the
// active scope has already read it through.
const char* known_end(const xml::Event& tag) {
  CaptureExtentScope::Table* table = t_extents;
  if (table == nullptr || !covers(table->input, tag.raw)) return nullptr;
  const auto& list = table->extents;
  // Extents are sorted by start address, which makes the binary search valid. Only an exact start
  // counts; an address inside a known element but not at its start tag finds nothing.
  auto it = std::lower_bound(list.begin(), list.end(), tag.raw.data(),
                             [](const CaptureExtentScope::Extent& e, const char* p) { return e.start < p; });
  if (it == list.end() || it->start != tag.raw.data()) return nullptr;
  return it->end;
}

// skip_to_end(), noting the extent of every element read through when the
// active scope covers the input and the extents stay in order.
TextResult<xml::Event> skip_noting_extents(xml::Reader& reader, const xml::Event& tag) {
  CaptureExtentScope::Table* table = t_extents;
  // New extents may only be appended behind the last one, or the order known_end searches by would
  // be lost. If the latest noted start is at offset 180 and this tag starts at 50, the element is
  // read through without noting anything.
  if (table == nullptr || !covers(table->input, tag.raw) ||
      (!table->extents.empty() && table->extents.back().start >= tag.raw.data())) {
    auto end = reader.skip_to_end();
    if (!end) return std::unexpected(reader_error(std::move(end.error())));
    return *end;
  }
  auto& list = table->extents;
  const std::size_t first = list.size();
  // The reader must stand just behind `tag`, so its depth counts that element as open. At depth 3,
  // a child's end tag brings the depth back to 3 and the walk goes on; the element's own end tag
  // makes it 2, and the walk is over.
  const std::size_t target = reader.depth();
  std::vector<std::size_t> open{first};
  list.push_back({tag.raw.data(), nullptr});
  xml::ElementCursor cursor = text_cursor(reader);
  for (;;) {
    auto ev = next_event(cursor);
    if (!ev || ev->kind == xml::EventKind::Eof) {
      // On an error or early end some entries still lack their end, so everything added by this
      // walk is dropped, finished children included. Entries left in the table thus have a valid
      // end.
      list.resize(first);
      return ev;
    }
    if (ev->kind == xml::EventKind::StartTag) {
      open.push_back(list.size());
      list.push_back({ev->raw.data(), nullptr});
    } else if (ev->kind == xml::EventKind::EndTag) {
      if (!open.empty()) {
        // Entries are listed in order of their start tags but completed in order of their end
        // tags; `open` holds the positions still waiting, innermost last.
        list[open.back()].end = ev->raw.data() + ev->raw.size();
        open.pop_back();
      }
      if (reader.depth() < target) return ev;
    }
  }
}

// Returns the element's text from its start tag through its end tag, as a view of the reader's
// input, and leaves the reader behind the element. `tag` must be a start tag just read by this
// reader, because pointers from the tag and from the input are subtracted from each other.
TextResult<std::string_view> capture_from(xml::Reader& reader, const xml::Event& tag) {
  if (const char* end = known_end(tag)) {
    // A known end lets the reader jump over the element instead of reading its content again; its
    // position must still move, as the caller goes on from there.
    reader.skip_read_element(static_cast<std::size_t>(end - reader.input().data()));
    return reader.input().substr(tag.start, static_cast<std::size_t>(end - tag.raw.data()));
  }
  auto end = skip_noting_extents(reader, tag);
  KAVLO_TRY(end);
  if (end->kind == xml::EventKind::Eof)
    return std::unexpected(missing_element("closing DrawingML " + std::string(xml::local_name_of(tag.name))));
  return reader.input().substr(tag.start, end->end - tag.start);
}

}  // namespace

// If the scope in force already covers this input, the new one installs nothing and the outer
// table goes on serving, so nested readers share what is known. Otherwise this table takes over
// until destruction. Scopes must end in reverse order on the thread that made them, and the
// input's bytes must outlive the scope.
CaptureExtentScope::CaptureExtentScope(std::string_view input) {
  if (t_extents != nullptr && covers(t_extents->input, input)) return;
  table_.input = input;
  previous_ = t_extents;
  t_extents = &table_;
  installed_ = true;
}

CaptureExtentScope::~CaptureExtentScope() {
  if (installed_) t_extents = previous_;
}

// An empty tag is the whole element, so its text is returned and the reader is not touched. For a
// start tag the reader moves past the matching end tag.
TextResult<std::string_view> capture_child(xml::Reader& reader, const xml::Event& tag) {
  if (tag.kind == xml::EventKind::EmptyTag) return tag.raw;
  return capture_from(reader, tag);
}

TextResult<std::string> capture_ahead(const xml::Reader& reader, const xml::Event& tag) {
  if (tag.kind == xml::EventKind::EmptyTag) return xml::write_empty_element(tag);
  if (const char* end = known_end(tag)) return std::string(tag.raw.data(), end);
  // Works on a fork so that the caller's reader stays in front of the element's content. With a
  // scope in force the extents noted during this walk remain in the table, and a later capture of
  // the same element, or of a child with content, needs no second read.
  xml::Reader copy = reader.fork();
  auto view = capture_from(copy, tag);
  KAVLO_TRY(view);
  return std::string(*view);
}

namespace {

// Whether the attribute cursor with its duplicate check walks `area`
// through without an error: the same grammar (white space before every
// attribute, a name, "=" with optional white space around it, a quoted value)
// and no name written twice. False also for a tag with more attributes than
// it tracks, which the cursor then walks.
bool well_formed_attributes(std::string_view area) {
  // With at most 32 names, comparing each new one with those before it is cheap and needs no
  // allocation. A 33rd attribute is not an error: false merely hands the tag to the cursor, whose
  // verdict decides.
  constexpr std::size_t kTracked = 32;
  std::array<std::string_view, kTracked> seen;
  std::size_t count = 0;
  const std::size_t n = area.size();
  std::size_t pos = 0;
  for (;;) {
    const std::size_t before = pos;
    while (pos < n && is_xml_space(area[pos])) ++pos;
    if (pos >= n) return true;
    // No white space was consumed, so two attributes touch, as in a="1"b="2", or the area does not
    // begin with white space.
    if (pos == before) return false;
    const std::size_t name_start = pos;
    while (pos < n) {
      const char c = area[pos];
      if (is_xml_space(c) || c == '=' || c == '"' || c == '\'') break;
      ++pos;
    }
    if (pos == name_start) return false;
    const std::string_view name = area.substr(name_start, pos - name_start);
    while (pos < n && is_xml_space(area[pos])) ++pos;
    if (pos >= n || area[pos] != '=') return false;
    ++pos;
    while (pos < n && is_xml_space(area[pos])) ++pos;
    if (pos >= n || (area[pos] != '"' && area[pos] != '\'')) return false;
    const std::size_t close = area.find(area[pos], pos + 1);
    if (close == std::string_view::npos || count == kTracked) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (seen[i] == name) return false;
    seen[count++] = name;
    pos = close + 1;
  }
}

}  // namespace

// Accepts or refuses the tag's attributes as a whole, duplicates included. Several readers call
// this for the same tag, so tags that passed are remembered by the address of their attribute
// area, which identifies them while the scope's input stays in place. Empty areas are not
// remembered.
TextResult<void> check_tag_attributes(const xml::Event& tag) {
  CaptureExtentScope::Table* table = t_extents;
  const std::string_view area = tag.attribute_area();
  const bool remember = table != nullptr && !area.empty() && covers(table->input, area);
  if (remember && std::find(table->checked.begin(), table->checked.end(), area.data()) != table->checked.end())
    return {};
  // The cursor reports where a malformed tag goes wrong; a well-formed one,
  // which nearly every tag is, passes the same walk here without it.
  if (!well_formed_attributes(area)) {
    // The quick walk says only that something is unusual. The cursor runs with its duplicate check
    // and either produces the error to report or accepts the tag after all.
    xml::AttributeCursor cursor = tag.attributes(true);
    for (;;) {
      auto a = cursor.next();
      if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
      if (!*a) break;
    }
  }
  if (remember) {
    // Reached only by a tag that passed, so a malformed one fails again on each call. The array is
    // used as a ring: when it is full, the newest address replaces the oldest.
    table->checked[table->next_checked] = area.data();
    table->next_checked = (table->next_checked + 1) % table->checked.size();
  }
  return {};
}

// Like capture_ahead but without a copy: the view is of the input's bytes and holds only as long
// as they do. An empty tag comes back exactly as written, where capture_ahead passes it through
// write_empty_element.
TextResult<std::string_view> capture_ahead_view(const xml::Reader& reader, const xml::Event& tag) {
  if (tag.kind == xml::EventKind::EmptyTag) return tag.raw;
  if (const char* end = known_end(tag)) return std::string_view(tag.raw.data(), static_cast<std::size_t>(end - tag.raw.data()));
  xml::Reader copy = reader.fork();
  return capture_from(copy, tag);
}

// Reads on to the end of the input and allows comments, processing instructions and white space.
// Other text and any further event, such as an element or CDATA, is an error.
TextResult<void> ensure_no_trailing_xml(xml::Reader& reader) {
  xml::ElementCursor cursor = text_cursor(reader);
  for (;;) {
    auto e = next_event(cursor);
    KAVLO_TRY(e);
    switch (e->kind) {
      case xml::EventKind::Eof: return {};
      case xml::EventKind::Comment:
      case xml::EventKind::ProcessingInstruction: continue;
      case xml::EventKind::Text:
        if (std::all_of(e->raw.begin(), e->raw.end(), is_xml_space)) continue;
        [[fallthrough]];
      default: return std::unexpected(unexpected_element("trailing XML content"));
    }
  }
}

// Consumes everything up to and including the closing tag of the element called `local`. Only
// white space and comments may precede it; a processing instruction is refused here, unlike in
// ensure_no_trailing_xml. End tags are compared by local name, so the prefix plays no part.
TextResult<void> expect_spacing_choice_end(xml::Reader& reader, std::string_view local) {
  xml::ElementCursor cursor = text_cursor(reader);
  for (;;) {
    auto e = next_event(cursor);
    KAVLO_TRY(e);
    switch (e->kind) {
      case xml::EventKind::Comment: continue;
      case xml::EventKind::Text:
        if (std::all_of(e->raw.begin(), e->raw.end(), is_xml_space)) continue;
        return std::unexpected(unexpected_element(local));
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: return std::unexpected(unexpected_element(e->name));
      case xml::EventKind::EndTag:
        if (xml::local_name_of(e->name) == local) return {};
        return std::unexpected(unexpected_element(local));
      case xml::EventKind::Eof: return std::unexpected(missing_element("closing DrawingML " + std::string(local)));
      default: return std::unexpected(unexpected_element(local));
    }
  }
}

bool is_node_fragment(const xml::Event& e) {
  return e.kind == xml::EventKind::Text || e.kind == xml::EventKind::CData || e.kind == xml::EventKind::Comment ||
         e.kind == xml::EventKind::ProcessingInstruction;
}

// Per element of a scope's input: its extent, the prefixes its text uses
// (a bit per distinct prefix of the input), its name and whether its own tag
// declares xmlns:a. Inputs with more than 64 distinct prefixes, names that
// are not UTF-8 or unbalanced tags get no index: their readers scan.
struct CaptureExtentScope::PrefixIndex {
  struct Element {
    const char* start = nullptr;
    const char* end = nullptr;
    // Covers the whole subtree: for an a:p that holds an r:id attribute somewhere inside, the bits
    // of both a and r are set.
    std::uint64_t mask = 0;
    std::string_view name;
    bool declares_a = false;
  };
  std::vector<std::string_view> prefixes;  // by bit
  std::vector<Element> elements;           // by start, ascending
};

namespace {

using PrefixIndex = CaptureExtentScope::PrefixIndex;

// Quotes do not end a name here; the attribute scans test for them separately.
bool is_name_end(char c) { return is_xml_space(c) || c == '/' || c == '>' || c == '='; }

bool is_valid_name(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return !base::validate_utf8(text);
  return true;
}

// The same byte scan as collect_used_prefixes, over a whole input at once:
// every element's prefixes are the union of its own tag's and its
// children's, gathered as the children close.
std::shared_ptr<const PrefixIndex> build_prefix_index(std::string_view source) {
  auto index = std::make_shared<PrefixIndex>();
  // Gives a prefix its bit, handing out bits in order of first appearance; the empty prefix takes
  // one like any other. The mask has 64 bits, so a 65th prefix makes the whole build give up.
  auto bit_of = [&](std::string_view prefix) -> std::optional<std::uint64_t> {
    auto& list = index->prefixes;
    auto it = std::find(list.begin(), list.end(), prefix);
    if (it == list.end()) {
      if (list.size() == 64) return std::nullopt;
      list.push_back(prefix);
      it = list.end() - 1;
    }
    return std::uint64_t{1} << (it - list.begin());
  };
  auto skip_past = [&](std::size_t from, std::string_view end) {
    std::size_t at = source.find(end, from);
    return at == std::string_view::npos ? source.size() : at + end.size();
  };
  std::vector<std::size_t> open;
  auto close = [&](std::size_t element, std::size_t end) {
    index->elements[element].end = source.data() + end;
    // Passes the finished element's prefixes up to its parent. An end tag must therefore pop the
    // element from `open` first, so that back() is the parent; an empty tag was never pushed, and
    // back() is the parent already.
    if (!open.empty()) index->elements[open.back()].mask |= index->elements[element].mask;
  };
  std::size_t pos = 0;
  while ((pos = source.find('<', pos)) != std::string_view::npos) {
    std::string_view rest = source.substr(pos);
    // Comments and CDATA are tested before the general "<!" below, since a ">" inside them would
    // otherwise end the skip too early. The search starts behind the opening characters so that
    // these cannot serve as part of the terminator.
    if (rest.starts_with("<!--")) { pos = skip_past(pos + 4, "-->"); continue; }
    if (rest.starts_with("<![CDATA[")) { pos = skip_past(pos + 9, "]]>"); continue; }
    if (rest.starts_with("<?")) { pos = skip_past(pos + 2, "?>"); continue; }
    if (rest.starts_with("</")) {
      pos = skip_past(pos + 2, ">");
      // Balance is judged by counting alone; the name in the end tag is not compared with the one
      // that opened. An end tag with nothing open abandons the index.
      if (open.empty()) return nullptr;
      const std::size_t element = open.back();
      open.pop_back();
      close(element, pos);
      continue;
    }
    if (rest.starts_with("<!")) { pos = skip_past(pos + 2, ">"); continue; }
    std::size_t i = pos + 1;
    while (i < source.size() && !is_name_end(source[i])) ++i;
    PrefixIndex::Element element;
    element.start = source.data() + pos;
    element.name = source.substr(pos + 1, i - pos - 1);
    if (!is_valid_name(element.name)) return nullptr;
    auto bit = bit_of(xml::prefix_of(element.name));
    if (!bit) return nullptr;
    element.mask = *bit;
    for (;;) {
      while (i < source.size() && is_xml_space(source[i])) ++i;
      if (i >= source.size() || source[i] == '>' || (source[i] == '/' && i + 1 < source.size() && source[i + 1] == '>'))
        break;
      // A "/" not before ">" ends no tag: the reader's tag runs on to its ">".
      if (source[i] == '/') {
        ++i;
        continue;
      }
      std::size_t attr_start = i;
      // A quote ends the name, as in scan_tag_attributes: the scan keeps to
      // the tag's quoted runs as the reader does, or it would pair quotes
      // across tags and index elements the byte scan would refuse.
      while (i < source.size() && !is_name_end(source[i]) && source[i] != '"' && source[i] != '\'') ++i;
      std::string_view attr = source.substr(attr_start, i - attr_start);
      if (!is_valid_name(attr)) return nullptr;
      if (attr == "xmlns:a") element.declares_a = true;
      std::size_t colon = attr.find(':');
      // A prefixed attribute uses its prefix, so r:id sets the bit of r. A declaration such as
      // xmlns:r binds a prefix without using it, and an attribute without a colon has none.
      if (colon != std::string_view::npos && attr.substr(0, colon) != "xmlns") {
        auto attr_bit = bit_of(attr.substr(0, colon));
        if (!attr_bit) return nullptr;
        element.mask |= *attr_bit;
      }
      i = skip_to_attribute_value(source, i);
      if (i >= source.size() || source[i] == '/' || source[i] == '>') break;
      std::size_t quote = source.find(source[i], i + 1);
      i = quote == std::string_view::npos ? source.size() : quote + 1;
    }
    // The text ended inside the tag, for instance in an unclosed quote. No index is built, and
    // callers fall back to the byte scan.
    if (i >= source.size()) return nullptr;
    const std::size_t at = index->elements.size();
    index->elements.push_back(element);
    if (source[i] == '/') {
      pos = skip_past(i, ">");
      close(at, pos);
    } else {
      open.push_back(at);
      pos = i;
    }
  }
  if (!open.empty()) return nullptr;
  return index;
}

// The prefixes of the element whose text is exactly `source`, from the
// index of the active scope when it covers the element.
std::optional<UsedPrefixes> indexed_used_prefixes(std::string_view source) {
  CaptureExtentScope::Table* table = t_extents;
  if (table == nullptr || source.empty() || source.front() != '<' || !covers(table->input, source)) return std::nullopt;
  if (!table->prefixes_built) {
    table->prefixes = build_prefix_index(table->input);
    // Set even when the build returned null, so that an input which cannot be indexed is scanned
    // once and not again on each lookup.
    table->prefixes_built = true;
  }
  if (!table->prefixes) return std::nullopt;
  const auto& list = table->prefixes->elements;
  auto it = std::lower_bound(list.begin(), list.end(), source.data(),
                             [](const PrefixIndex::Element& e, const char* p) { return e.start < p; });
  // The text must match one element from first to last byte. With so much as a trailing space the
  // index does not answer and the caller scans.
  if (it == list.end() || it->start != source.data() || it->end != source.data() + source.size()) return std::nullopt;
  UsedPrefixes used;
  // Prefixes come out in the order the whole input first uses them, which can differ from the
  // order within this element. pick_bindings sorts by binding position, so its result does not
  // depend on this.
  for (std::size_t b = 0; b < table->prefixes->prefixes.size(); ++b)
    if (it->mask & (std::uint64_t{1} << b)) used.prefixes.emplace_back(table->prefixes->prefixes[b]);
  used.root_name = std::string(it->name);
  used.root_declares_a = it->declares_a;
  used.has_root = true;
  return used;
}

// The indexed element whose text is exactly `source`, building the index
// of the active scope on first use; null when there is none.
const PrefixIndex::Element* indexed_element(std::string_view source, const CaptureExtentScope::Table*& table_out) {
  CaptureExtentScope::Table* table = t_extents;
  if (table == nullptr || source.empty() || source.front() != '<' || !covers(table->input, source)) return nullptr;
  if (!table->prefixes_built) {
    table->prefixes = build_prefix_index(table->input);
    table->prefixes_built = true;
  }
  if (!table->prefixes) return nullptr;
  const auto& list = table->prefixes->elements;
  auto it = std::lower_bound(list.begin(), list.end(), source.data(),
                             [](const PrefixIndex::Element& e, const char* p) { return e.start < p; });
  if (it == list.end() || it->start != source.data() || it->end != source.data() + source.size()) return nullptr;
  table_out = table;
  return &*it;
}

// collect_source_namespace_declarations from the index of the active scope,
// with the answers for recent (prefixes, bindings) pairs reused; nothing
// when the index does not cover `source`.
std::optional<Bindings> indexed_source_declarations(std::string_view source, const Bindings& bindings) {
  const CaptureExtentScope::Table* found = nullptr;
  const PrefixIndex::Element* element = indexed_element(source, found);
  if (element == nullptr) return std::nullopt;
  CaptureExtentScope::Table* table = t_extents;
  const auto& prefixes = table->prefixes->prefixes;
  std::uint64_t mask = element->mask;
  if (element->name.starts_with("a:") && !element->declares_a) {
    auto a = std::find(prefixes.begin(), prefixes.end(), std::string_view("a"));
    // Keeps the answer equal to that of the scanning path: a root written with "a:" that does not
    // declare it has "a" taken out, even when its children use it. The bit is cleared before the
    // lookup below, because the adjusted mask is part of the key.
    if (a != prefixes.end()) mask &= ~(std::uint64_t{1} << (a - prefixes.begin()));
  }
  for (const auto& p : table->picked)
    if (p.mask == mask && p.in_scope.same(bindings)) return p.picked;
  std::vector<std::size_t> picked;
  const NamespaceBinding* base = bindings.list().data();
  for (std::size_t b = 0; b < prefixes.size(); ++b)
    if (mask & (std::uint64_t{1} << b))
      if (const NamespaceBinding* nb = bindings.find(prefixes[b])) picked.push_back(static_cast<std::size_t>(nb - base));
  // Sorting positions restores the order in which the bindings are declared. Unlike in
  // pick_bindings, no duplicates have to be removed, as each bit stands for a different prefix.
  std::sort(picked.begin(), picked.end());
  Bindings out;
  // When everything in scope is used, the given bindings are the answer and no new list is built;
  // this also covers the case where both are empty.
  if (picked.size() == bindings.size()) {
    out = bindings;
  } else if (!picked.empty()) {
    std::vector<NamespaceBinding> list;
    list.reserve(picked.size());
    for (std::size_t i : picked) list.push_back(bindings.list()[i]);
    out = Bindings(std::move(list));
  }
  constexpr std::size_t kRemembered = 8;
  // Eight answers are kept and the oldest makes room for a new one. Neighbouring elements tend to
  // repeat the same mask and bindings, so a short linear search suffices.
  if (table->picked.size() == kRemembered) table->picked.erase(table->picked.begin());
  table->picked.push_back({mask, bindings, out});
  return out;
}

}  // namespace

namespace {

// Names are nearly always ASCII: the full check only runs on the others.
std::optional<base::Utf8Error> check_name_utf8(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return base::validate_utf8(text);
  return std::nullopt;
}

// Notes each prefix once. Most names share the prefix of the one before:
// that one is remembered.
struct PrefixNotes {
  UsedPrefixes& used;
  std::string_view last;
  // Tells "nothing noted yet" from a last prefix that was empty. Without it the first unprefixed
  // name would equal the initial `last` and never be noted.
  bool any = false;

  void note(std::string_view prefix) {
    if (any && prefix == last) return;
    if (std::find(used.prefixes.begin(), used.prefixes.end(), prefix) == used.prefixes.end())
      used.prefixes.emplace_back(prefix);
    last = prefix;
    any = true;
  }
};

// Notes the prefixes of the attributes of a start tag from `i`, just after
// its name, and whether it declares a; gives where the tag's "/" or ">"
// stands (or the end of the text).
TextResult<std::size_t> scan_tag_attributes(std::string_view source, std::size_t i, PrefixNotes& notes,
                                            bool& declares_a) {
  for (;;) {
    while (i < source.size() && is_xml_space(source[i])) ++i;
    if (i >= source.size() || source[i] == '>' || (source[i] == '/' && i + 1 < source.size() && source[i + 1] == '>'))
      return i;
    // A "/" not before ">" ends no tag: the reader's tag runs on to its ">".
    if (source[i] == '/') {
      ++i;
      continue;
    }
    std::size_t attr_start = i;
    // A quote ends the name too: the reader's tag scan takes any quote as
    // opening a value, even where no attribute name stands before it, so
    // the scan keeps to the tag's quoted runs as it does.
    while (i < source.size() && !is_name_end(source[i]) && source[i] != '"' && source[i] != '\'') ++i;
    std::string_view attr = source.substr(attr_start, i - attr_start);
    if (auto bad = check_name_utf8(attr)) return std::unexpected(utf8_error(*bad));
    // The flag is only ever set here, so the caller has to pass it in as false.
    if (attr == "xmlns:a") declares_a = true;
    std::size_t colon = attr.find(':');
    if (colon != std::string_view::npos && attr.substr(0, colon) != "xmlns") notes.note(attr.substr(0, colon));
    i = skip_to_attribute_value(source, i);
    if (i >= source.size() || source[i] == '/' || source[i] == '>') return i;
    // Jumps over the whole quoted value, so a ">" or "/>" inside it does not end the tag. An
    // unclosed quote takes the scan to the end of the text.
    std::size_t close = source.find(source[i], i + 1);
    i = close == std::string_view::npos ? source.size() : close + 1;
  }
}

}  // namespace

// A byte scan over text the XML reader has already accepted: markup other
// than elements is skipped, element and attribute names are noted.
TextResult<UsedPrefixes> collect_used_prefixes(std::string_view source) {
  if (auto indexed = indexed_used_prefixes(source)) return std::move(*indexed);
  UsedPrefixes used;
  PrefixNotes notes{used, {}, false};
  auto skip_past = [&](std::size_t from, std::string_view end) {
    std::size_t at = source.find(end, from);
    return at == std::string_view::npos ? source.size() : at + end.size();
  };
  bool first = true;
  std::size_t depth = 0;  // elements open, the first one included
  std::size_t pos = 0;
  while ((pos = source.find('<', pos)) != std::string_view::npos) {
    std::string_view rest = source.substr(pos);
    if (rest.starts_with("<!--")) { pos = skip_past(pos + 4, "-->"); continue; }
    if (rest.starts_with("<![CDATA[")) { pos = skip_past(pos + 9, "]]>"); continue; }
    if (rest.starts_with("<?")) {
      if (first) return used;
      pos = skip_past(pos + 2, "?>");
      continue;
    }
    if (rest.starts_with("<!") || rest.starts_with("</")) {
      if (first && rest.starts_with("<!")) return used;
      pos = skip_past(pos + 2, ">");
      // Whatever follows the end of the first element is not part of it.
      if (rest.starts_with("</") && depth > 0 && --depth == 0) return used;
      continue;
    }
    if (first) {
      // Only white space may stand before the first element.
      for (std::size_t i = 0; i < pos; ++i)
        if (!is_xml_space(source[i])) return used;
    }
    std::size_t i = pos + 1;
    std::size_t name_start = i;
    while (i < source.size() && !is_name_end(source[i])) ++i;
    std::string_view name = source.substr(name_start, i - name_start);
    if (auto bad = check_name_utf8(name)) return std::unexpected(utf8_error(*bad));
    notes.note(xml::prefix_of(name));
    bool declares_a = false;
    auto tag_end = scan_tag_attributes(source, i, notes, declares_a);
    KAVLO_TRY(tag_end);
    i = *tag_end;
    const bool empty_tag = i < source.size() && source[i] == '/';
    if (first) {
      used.has_root = true;
      used.root_name = std::string(name);
      used.root_declares_a = declares_a;
      first = false;
      if (empty_tag) return used;
    }
    if (!empty_tag) ++depth;
    pos = i;
  }
  return used;
}

// Keeps the bindings whose prefix is listed, in their original order. Unbound prefixes are ignored
// and repeated ones count once. Picking r, a, r from {a, x, r} collects positions 2, 0, 2 and
// yields {a, r}.
Bindings pick_bindings(const Bindings& bindings, const std::vector<std::string>& prefixes) {
  std::vector<std::size_t> picked;
  const NamespaceBinding* base = bindings.list().data();
  for (const std::string& p : prefixes)
    if (const NamespaceBinding* b = bindings.find(p)) picked.push_back(static_cast<std::size_t>(b - base));
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  // The positions are distinct by now, so equal sizes mean that every binding was picked. Before
  // unique() a repeated prefix could have made up the count wrongly.
  if (picked.size() == bindings.size()) return bindings;
  std::vector<NamespaceBinding> out;
  out.reserve(picked.size());
  for (std::size_t i : picked) out.push_back(bindings.list()[i]);
  return Bindings(std::move(out));
}

TextResult<Bindings> collect_source_namespace_declarations(std::string_view source, const Bindings& bindings) {
  if (auto indexed = indexed_source_declarations(source, bindings)) return std::move(*indexed);
  auto used = collect_used_prefixes(source);
  KAVLO_TRY(used);
  // Without a root element nothing can be said to use a prefix, so the answer is empty bindings
  // and not all of those in scope.
  if (!used->has_root) return Bindings{};
  if (used->root_name.starts_with("a:") && !used->root_declares_a)
    std::erase(used->prefixes, std::string("a"));
  return pick_bindings(bindings, used->prefixes);
}

// Lists the attribute texts the start tag needs when the element is written apart from its
// surroundings: its own attributes first, as in the source, then an xmlns for each prefix used
// within `source` that is bound only further out. For an a:rPr holding an r:id, with a and r bound
// around it, just xmlns:r is added.
TextResult<std::vector<std::string>> collect_standalone_attribute_texts(const xml::Event& tag,
                                                                        const ElementScope& parent,
                                                                        std::string_view source) {
  // A tag without attributes, with nothing in force around it, has no text.
  if (parent.source_bindings.empty() && tag.attribute_area().find_first_not_of(" \t\r\n") == std::string_view::npos)
    return std::vector<std::string>{};
  auto tokens = tokenize_start_tag_attributes(tag);
  KAVLO_TRY(tokens);
  if (parent.source_bindings.empty()) {
    // Nothing in force around the element: only its own attributes.
    std::vector<std::string> own;
    own.reserve(tokens->size());
    for (const AttributeToken& t : *tokens) own.emplace_back(t.text);
    return own;
  }
  // The tag's declarations are laid over the parent's, so a prefix it rebinds carries the new URI
  // when the used ones are picked.
  auto scope = resolve_start_tag_namespaces(tag, parent.source_bindings);
  KAVLO_TRY(scope);
  auto used = collect_source_namespace_declarations(source, *scope);
  KAVLO_TRY(used);
  std::vector<std::string> out;
  out.reserve(tokens->size() + used->size());
  for (const AttributeToken& t : *tokens) out.emplace_back(t.text);
  bool own_a = xml::prefix_of(tag.name) == "a";
  for (const NamespaceBinding& b : used->list()) {
    // No xmlns:a is added for an element that itself has the prefix "a". If the tag declares it,
    // the text is already among its own tokens.
    if (own_a && b.prefix == "a") continue;
    std::string name = b.prefix.empty() ? std::string("xmlns") : "xmlns:" + b.prefix;
    // A declaration written on the tag was copied with the tokens; adding it again would give the
    // tag two attributes of the same name.
    bool declared = std::any_of(tokens->begin(), tokens->end(), [&](const AttributeToken& t) { return t.name == name; });
    if (declared) continue;
    std::string text;
    xml::append_attribute(text, name, b.uri);
    out.push_back(std::move(text));
  }
  return out;
}

// Moves from the end of an attribute name to its opening quote, or to the end of the tag if no
// value follows. For a ">" preceded by "/" it steps back, so that the caller sees the "/" of an
// empty tag. `i` must be at least 1, because the character before the ">" is read; both scans
// start behind a "<" and satisfy this.
std::size_t skip_to_attribute_value(std::string_view source, std::size_t i) {
  while (i < source.size() && source[i] != '"' && source[i] != '\'' && source[i] != '>') ++i;
  if (i < source.size() && source[i] == '>' && source[i - 1] == '/') --i;
  return i;
}

}  // namespace kavlo::dml::text
