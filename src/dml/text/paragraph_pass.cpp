#include "dml/text/paragraph_pass.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "base/limits.h"
#include "base/utf8.h"
#include "dml/fill.h"
#include "dml/text/properties/bullets.h"
#include "dml/text/child_readers.h"
#include "dml/text/properties/paragraph_properties.h"
#include "dml/text/properties/run_properties.h"
#include "dml/text/runs.h"
#include "xml/helpers.h"
#include "xml/writer.h"

namespace kavlo::dml::text {

namespace {

using Mask = std::uint64_t;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `s` starts with "a:".
bool under_a(std::string_view s) { return s.size() >= 2 && s[0] == 'a' && s[1] == ':'; }

// The bytes of the names the pass takes: ASCII letters, digits, ":", "_",
// "-" and ".".
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (char c : {':', '_', '-', '.'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

bool is_name_char(char c) { return kNameChars[static_cast<unsigned char>(c)]; }

bool is_ascii(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Whether `part` lies within `whole`.
bool lies_within(std::string_view part, const std::string& whole) {
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  const auto start = reinterpret_cast<std::uintptr_t>(whole.data());
  return at >= start && at - start <= whole.size() && part.size() <= whole.size() - (at - start);
}

bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// One attribute of a start tag walked by the pass.
struct Attr {
  std::string_view name;
  std::string_view text;   // from the white space before it through the closing quote
  std::string_view raw;    // between the quotes
  std::string_view value_;  // `raw`, or its decoded form kept by the tag
  std::string_view value() const { return value_; }
};

// The attributes of one start tag, in source order. Tags with more are left
// to the general readers. The slots are left uninitialised until walked (a
// tag is made for every element the pass reads), and the decoded values of
// the few attributes that need decoding are kept beside them.
struct Tag {
  static constexpr std::size_t kMax = 24;
  Tag() {}
  Tag(const Tag&) = delete;
  Tag& operator=(const Tag&) = delete;
  union {
    std::array<Attr, kMax> attrs;
  };
  std::size_t size = 0;
  // Made in place on first use; views into its strings stay valid while
  // the tag is walked.
  std::optional<std::array<std::string, kMax>> decoded;
  std::size_t decoded_size = 0;
  const Attr* begin() const { return attrs.data(); }
  const Attr* end() const { return attrs.data() + size; }
  // The attributes' texts, from the first one's leading white space through
  // the last closing quote.
  std::string_view span() const {
    if (size == 0) return {};
    const char* first = attrs[0].text.data();
    const Attr& last = attrs[size - 1];
    return std::string_view(first, static_cast<std::size_t>(last.text.data() + last.text.size() - first));
  }
};
static_assert(std::is_trivially_destructible_v<Attr>);

// The positions in a tag of the attributes its record keeps as read, in
// source order: the list of (name, value) pairs is made from them last, so
// that it can be shared with an equal list made lately.
struct Untyped {
  std::array<std::uint8_t, Tag::kMax> at;
  std::size_t size = 0;
  void add(std::size_t k) { at[size++] = static_cast<std::uint8_t>(k); }
};

// Walks the tag's attributes in the strict form the pass takes (white space,
// name, "=", quoted value, with no white space around "="), noting the
// prefixes of prefixed names into `mask`. False for anything else, a
// namespace declaration, a duplicate, or a value that does not decode.
bool parse_tag(const xml::Event& tag, Tag& out, Mask& mask, const ParagraphPass& pass) {
  std::string_view area = tag.attribute_area();
  out.size = 0;
  out.decoded_size = 0;
  mask |= pass.a_bit();  // every tag the pass walks is named under a
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = pos;
    while (pos < area.size() && is_space(area[pos])) ++pos;
    if (pos == area.size()) return true;
    if (pos == start) return false;
    const std::size_t name_start = pos;
    std::size_t colon = std::string_view::npos;
    while (pos < area.size() && is_name_char(area[pos])) {
      if (area[pos] == ':' && colon == std::string_view::npos) colon = pos - name_start;
      ++pos;
    }
    if (pos == name_start || pos == area.size() || area[pos] != '=') return false;
    std::string_view name = area.substr(name_start, pos - name_start);
    ++pos;
    if (pos == area.size() || (area[pos] != '"' && area[pos] != '\'')) return false;
    // The closing quote, noting on the way whether the value decodes to
    // itself: no reference, no white space to normalise, no control
    // character, nothing beyond ASCII to validate.
    const char quote = area[pos];
    std::size_t close = pos + 1;
    bool plain = true;
    for (; close < area.size() && area[close] != quote; ++close) {
      const auto u = static_cast<unsigned char>(area[close]);
      plain = plain && u >= 0x20 && u < 0x80 && u != '&';
    }
    if (close == area.size() || out.size == Tag::kMax) return false;
    if (name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':')) return false;
    for (const Attr& a : out)
      if (same_bytes(a.name, name)) return false;
    Attr& a = out.attrs[out.size++];
    a.name = name;
    a.text = area.substr(start, close + 1 - start);
    a.raw = area.substr(pos + 1, close - pos - 1);
    a.value_ = a.raw;
    if (!plain) {
      auto v = xml::decode_attribute_value(a.raw, xml::ValueMode::Normalize10, tag.offset_of(a.raw));
      if (!v) return false;
      if (!out.decoded) out.decoded.emplace();
      a.value_ = (*out.decoded)[out.decoded_size++] = std::move(*v);
    }
    if (colon != std::string_view::npos) mask |= pass.bit_of(name.substr(0, colon));
    pos = close + 1;
  }
}

// The local name of a child the pass classifies itself: a name under the
// prefix a, in ASCII, on a tag that declares nothing. Nothing otherwise.
std::optional<std::string_view> pass_local_name(const xml::Event& e) {
  if (!under_a(e.name) || !is_ascii(e.name)) return std::nullopt;
  if (e.attribute_area().find("xmlns") != std::string_view::npos) return std::nullopt;
  return e.name.substr(2);
}

// Notes the prefixes that the element text `s` uses (element names and
// prefixed attribute names other than declarations), as the source
// declaration collector finds them. False for a name beyond ASCII.
bool scan_prefixes(std::string_view s, Mask& mask, const ParagraphPass& pass) {
  if (pass.relevant().empty()) return true;
  // Most texts are one element under a in ASCII that names no other bound
  // prefix at all: a is all they use among the prefixes bound.
  // Whether some bound prefix other than a stands right before a colon
  // anywhere in the text: the colons are few, the prefixes fewer.
  // A colon whose preceding byte ends none of those prefixes is passed over
  // without comparing them.
  auto names_other_prefix = [&] {
    std::array<std::uint64_t, 4> last{};  // the last bytes of the prefixes other than a
    for (const NamespaceBinding& b : pass.relevant()) {
      if (b.prefix == "a") continue;
      if (b.prefix.empty()) {
        last.fill(~std::uint64_t{0});  // ends everything
        continue;
      }
      const auto c = static_cast<unsigned char>(b.prefix.back());
      last[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
    for (std::size_t colon = s.find(':'); colon != std::string_view::npos; colon = s.find(':', colon + 1)) {
      if (colon == 0) continue;
      const auto c = static_cast<unsigned char>(s[colon - 1]);
      if (!(last[c >> 6] & (std::uint64_t{1} << (c & 63)))) continue;
      const std::string_view before = s.substr(0, colon);
      for (const NamespaceBinding& b : pass.relevant())
        if (b.prefix != "a" && before.ends_with(b.prefix)) return true;
    }
    return false;
  };
  if (pass.quick_scan() && s.starts_with("<a:") && is_ascii(s) && !names_other_prefix()) {
    mask |= pass.a_bit();
    return true;
  }
  auto skip_past = [&](std::size_t from, std::string_view end) {
    std::size_t at = s.find(end, from);
    return at == std::string_view::npos ? s.size() : at + end.size();
  };
  auto is_name_end = [](char c) { return is_space(c) || c == '/' || c == '>' || c == '='; };
  std::size_t pos = 0;
  while ((pos = s.find('<', pos)) != std::string_view::npos) {
    std::string_view rest = s.substr(pos);
    if (rest.starts_with("<!--")) { pos = skip_past(pos + 4, "-->"); continue; }
    if (rest.starts_with("<![CDATA[")) { pos = skip_past(pos + 9, "]]>"); continue; }
    if (rest.starts_with("<?")) { pos = skip_past(pos + 2, "?>"); continue; }
    if (rest.starts_with("<!") || rest.starts_with("</")) { pos = skip_past(pos + 2, ">"); continue; }
    std::size_t i = pos + 1;
    while (i < s.size() && !is_name_end(s[i])) ++i;
    std::string_view name = s.substr(pos + 1, i - pos - 1);
    if (!is_ascii(name)) return false;
    mask |= under_a(name) ? pass.a_bit() : pass.bit_of(xml::prefix_of(name));
    for (;;) {
      while (i < s.size() && is_space(s[i])) ++i;
      if (i >= s.size() || s[i] == '>' || (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '>')) break;
      // A "/" not before ">" ends no tag: the reader's tag runs on to its ">".
      if (s[i] == '/') {
        ++i;
        continue;
      }
      const std::size_t attr_start = i;
      while (i < s.size() && !is_name_end(s[i]) && s[i] != '"' && s[i] != '\'') ++i;
      std::string_view attr = s.substr(attr_start, i - attr_start);
      if (!is_ascii(attr)) return false;
      if (std::size_t colon = attr.find(':'); colon != std::string_view::npos && attr.substr(0, colon) != "xmlns")
        mask |= pass.bit_of(attr.substr(0, colon));
      i = skip_to_attribute_value(s, i);
      if (i >= s.size() || s[i] == '/' || s[i] == '>') break;
      std::size_t close = s.find(s[i], i + 1);
      i = close == std::string_view::npos ? s.size() : close + 1;
    }
    pos = i;
  }
  return true;
}

// A child the pass does not take apart: its attributes checked as the
// general classification checks them, then its text, whose prefixes are
// noted. Nothing when the check or the capture fails.
std::optional<std::string_view> capture_other(xml::Reader& reader, const xml::Event& e, Mask& mask,
                                              const ParagraphPass& pass) {
  if (!check_tag_attributes(e)) return std::nullopt;
  auto bytes = capture_child(reader, e);
  if (!bytes || !scan_prefixes(*bytes, mask, pass)) return std::nullopt;
  return *bytes;
}

// The declaration text (` xmlns:p="uri"`) of a binding.
std::string binding_declaration_text(const NamespaceBinding& b) {
  std::string text;
  xml::append_attribute(text, b.prefix.empty() ? std::string("xmlns") : "xmlns:" + b.prefix, b.uri);
  return text;
}

// The attribute texts of a:p, a:r, a:br and a:fld: the tag's own but those
// named in `skipped` (which the element's writer puts itself), then a
// declaration of every binding whose prefix the element's text uses. The
// list takes room for exactly those, and none when there are none.
std::vector<std::string> attribute_texts(const Tag& tag, Mask mask, const ParagraphPass& pass,
                                         std::initializer_list<std::string_view> skipped = {}) {
  mask &= ~pass.a_bit();  // an element named under a never declares a for itself
  auto kept = [&](const Attr& a) {
    for (const std::string_view name : skipped)
      if (a.name == name) return false;
    return true;
  };
  std::size_t count = static_cast<std::size_t>(__builtin_popcountll(mask));
  for (const Attr& a : tag) count += kept(a) ? 1 : 0;
  std::vector<std::string> out;
  if (count == 0) return out;
  out.reserve(count);
  for (const Attr& a : tag)
    if (kept(a)) out.emplace_back(a.text);
  for (std::size_t i = 0; mask != 0 && i < pass.relevant().size(); ++i) {
    if (!(mask & (Mask{1} << i))) continue;
    out.push_back(binding_declaration_text(pass.relevant()[i]));
  }
  return out;
}

// The tag's tokens: its attribute texts, which stand one after another,
// viewed in the input's buffer when the pass knows it.
AttributeTokens tokens_of(const Tag& tag, const ParagraphPass& pass) {
  return AttributeTokens(tag.span(), tag.size, pass.input_bytes());
}

bool is_node_event(xml::EventKind kind) {
  return kind == xml::EventKind::Text || kind == xml::EventKind::CData || kind == xml::EventKind::Comment ||
         kind == xml::EventKind::ProcessingInstruction;
}

std::optional<bool> boolean_value(std::string_view v) {
  if (v == "1" || v == "true") return true;
  if (v == "0" || v == "false") return false;
  return std::nullopt;
}

// The typed attributes of run properties, by name.
enum class RunAttribute : std::uint8_t { Size, Bold, Italic, Underline, Strike, Spacing, Baseline, Cap, Other };


RunAttribute run_attribute_of(std::string_view n) {
  switch (n.size()) {
    case 1:
      return n[0] == 'b' ? RunAttribute::Bold : n[0] == 'i' ? RunAttribute::Italic
                                              : n[0] == 'u' ? RunAttribute::Underline : RunAttribute::Other;
    case 2: return is_name(n, "sz") ? RunAttribute::Size : RunAttribute::Other;
    case 3:
      return is_name(n, "spc") ? RunAttribute::Spacing : is_name(n, "cap") ? RunAttribute::Cap : RunAttribute::Other;
    case 6: return is_name(n, "strike") ? RunAttribute::Strike : RunAttribute::Other;
    case 8: return is_name(n, "baseline") ? RunAttribute::Baseline : RunAttribute::Other;
    default: return RunAttribute::Other;
  }
}

bool is_cap_token(std::string_view v) { return is_name(v, "all") || is_name(v, "small") || is_name(v, "none"); }

// The typed attributes of a run-properties tag, as read_run_properties
// reads them, noting in `untyped` those it retains; false for a value it
// refuses.
bool run_property_attributes(const Tag& tag, RunProperties& rp, Untyped& untyped) {
  std::array<RunAttribute, Tag::kMax> kinds;
  for (std::size_t k = 0; k < tag.size; ++k) {
    const Attr& a = tag.attrs[k];
    RunAttribute kind = run_attribute_of(a.name);
    if (kind == RunAttribute::Cap && !is_cap_token(a.value())) kind = RunAttribute::Other;
    kinds[k] = kind;
  }
  for (std::size_t k = 0; k < tag.size; ++k) {
    const Attr& a = tag.attrs[k];
    std::string_view v = a.value();
    switch (kinds[k]) {
      case RunAttribute::Size: {
        auto n = parse_i32(v);
        if (!n || *n < 100 || *n > 400000) return false;
        rp.size = *n;
        break;
      }
      case RunAttribute::Bold:
      case RunAttribute::Italic: {
        auto flag = boolean_value(v);
        if (!flag) return false;
        (kinds[k] == RunAttribute::Bold ? rp.bold : rp.italic) = *flag;
        break;
      }
      case RunAttribute::Underline: {
        std::size_t u = 0;
        while (u <= static_cast<std::size_t>(UnderlineKind::WavyDbl) && underline_token(static_cast<UnderlineKind>(u)) != v) ++u;
        if (u > static_cast<std::size_t>(UnderlineKind::WavyDbl)) return false;
        rp.underline = static_cast<UnderlineKind>(u);
        break;
      }
      case RunAttribute::Strike: {
        std::size_t u = 0;
        while (u <= static_cast<std::size_t>(StrikeKind::DblStrike) && strike_token(static_cast<StrikeKind>(u)) != v) ++u;
        if (u > static_cast<std::size_t>(StrikeKind::DblStrike)) return false;
        rp.strike = static_cast<StrikeKind>(u);
        break;
      }
      case RunAttribute::Spacing:
        if (auto n = parse_i32(v)) {
          if (*n < -400000 || *n > 400000) return false;
          rp.rare.edit().spacing = RunSpacingPoints{*n};
        } else if (is_universal_measure(v)) {
          rp.rare.edit().spacing = RunSpacingMeasure{std::string(v)};
        } else {
          return false;
        }
        break;
      case RunAttribute::Baseline:
        if (!is_decimal_percentage(v)) {
          auto n = parse_i32(v);
          if (!n || *n < -100000 || *n > 100000) return false;
        }
        rp.rare.edit().baseline = std::string(v);
        break;
      case RunAttribute::Cap:
        if (is_name(v, "all")) rp.all_caps = true;
        else if (is_name(v, "small")) rp.small_caps = true;
        else rp.all_caps = false, rp.small_caps = false;
        break;
      case RunAttribute::Other:
        untyped.add(k);
        break;
    }
  }
  return true;
}

constexpr std::string_view kAlignments[] = {"l", "ctr", "r", "just", "justLow", "dist", "thaiDist"};
constexpr std::int32_t kMaxCoordinate = base::kMaxPageCoordinate;

std::optional<std::int32_t> bounded(std::string_view v, std::int32_t lo, std::int32_t hi) {
  auto n = parse_i32(v);
  if (!n || *n < lo || *n > hi) return std::nullopt;
  return n;
}

// The typed attributes of a paragraph-properties tag, as
// read_paragraph_properties reads them, noting in `untyped` those it
// retains; false for a value it refuses.
bool paragraph_property_attributes(const Tag& tag, ParagraphProperties& pp, Untyped& untyped) {
  for (std::size_t k = 0; k < tag.size; ++k) {
    const Attr& a = tag.attrs[k];
    std::string_view v = a.value();
    if (is_name(a.name, "lvl")) {
      auto n = bounded(v, 0, 8);
      if (!n) return false;
      pp.level = static_cast<std::uint8_t>(*n);
    } else if (is_name(a.name, "marL") || is_name(a.name, "marR")) {
      auto n = bounded(v, 0, kMaxCoordinate);
      if (!n) return false;
      (is_name(a.name, "marL") ? pp.margin_left : pp.margin_right) = *n;
    } else if (is_name(a.name, "indent")) {
      auto n = bounded(v, -kMaxCoordinate, kMaxCoordinate);
      if (!n) return false;
      pp.indent = *n;
    } else if (is_name(a.name, "algn")) {
      auto it = std::find(std::begin(kAlignments), std::end(kAlignments), v);
      if (it == std::end(kAlignments)) return false;
      pp.alignment = static_cast<TextAlignment>(it - std::begin(kAlignments));
    } else {
      if (is_name(a.name, "rtl")) {
        auto flag = boolean_value(v);
        if (!flag) return false;
        pp.right_to_left = *flag;
      }
      untyped.add(k);
    }
  }
  return true;
}

const Attr* find_attr(const Tag& tag, std::string_view name) {
  for (const Attr& a : tag)
    if (a.name == name) return &a;
  return nullptr;
}

// The attributes of `tag` not named in `typed`, as (name, value) pairs.
// The list takes room for exactly those at once.
AttributePairs retained_except(const Tag& tag, std::initializer_list<std::string_view> typed) {
  auto untyped = [&](const Attr& a) { return std::find(typed.begin(), typed.end(), a.name) == typed.end(); };
  AttributePairs out;
  out.reserve(static_cast<std::size_t>(std::count_if(tag.begin(), tag.end(), untyped)));
  for (const Attr& a : tag)
    if (untyped(a)) out.emplace_back(std::string(a.name), std::string(a.value()));
  return out;
}

// A required attribute: present and not empty.
std::optional<std::string_view> required(const Tag& tag, std::string_view name) {
  const Attr* a = find_attr(tag, name);
  if (a == nullptr || a->value().empty()) return std::nullopt;
  return a->value();
}

// A self-closing bullet element of paragraph properties (a:buNone,
// a:buChar, a:buAutoNum, a:buSzPct, a:buSzPts, a:buFont) as its reader
// reads it, stored in `bullets`; false for any other or one it refuses.
bool read_bullet(const Tag& tag, std::string_view local, Bullets& bullets) {
  if (is_name(local, "buNone")) {
    bullets.bullet_kind = BulletNone{retained_except(tag, {})};
  } else if (is_name(local, "buChar")) {
    auto ch = required(tag, "char");
    if (!ch) return false;
    bullets.bullet_kind = BulletCharacter{std::string(*ch), retained_except(tag, {"char"})};
  } else if (is_name(local, "buAutoNum")) {
    auto type = required(tag, "type");
    if (!type) return false;
    BulletAutoNumber number;
    number.scheme = parse_autonumber_scheme(*type);
    if (number.scheme == kUnknownAutoNumberScheme) return false;
    if (const Attr* start = find_attr(tag, "startAt")) {
      auto n = parse_i32(start->value());
      if (!n || *n < 1 || *n > 32767) return false;
      number.start_at = static_cast<std::uint16_t>(*n);
    }
    number.retained_attributes = retained_except(tag, {"type", "startAt"});
    bullets.bullet_kind = std::move(number);
  } else if (is_name(local, "buSzPct") || is_name(local, "buSzPts")) {
    auto val = required(tag, "val");
    if (!val) return false;
    BulletSize size;
    if (is_name(local, "buSzPct")) {
      if (!parse_bullet_size_percentage(*val)) return false;
      size.value = BulletSizePercent{std::string(*val)};
    } else {
      auto n = parse_i32(*val);
      if (!n || *n < 100 || *n > 400000) return false;
      size.value = BulletSizePoints{*n};
    }
    size.retained_attributes = retained_except(tag, {"val"});
    bullets.bullet_size = std::move(size);
  } else if (is_name(local, "buFont")) {
    auto typeface = required(tag, "typeface");
    if (!typeface) return false;
    bullets.bullet_font = TextFont{std::string(*typeface), retained_except(tag, {"typeface"})};
  } else {
    return false;
  }
  return true;
}

// What the pass made of a child it tried to read itself.
enum class Taken : std::uint8_t { No, Yes, GiveUp };

class PassReader {
 public:
  PassReader(xml::Reader& reader, ParagraphPass& pass) : reader_(reader), pass_(pass) {}

  // Reads the paragraph into `out`, a fresh record where its owner keeps it.
  bool paragraph(const xml::Event& tag, TextParagraph& out, Mask& parent_mask);
  // Properties are built in the box their record keeps them in: no move of
  // the whole record afterwards. Empty when the pass gives up.
  Box<ParagraphProperties> paragraph_properties(const xml::Event& tag, Mask& parent_mask);
  // The same held shared, with equal ones read lately when kept (a:pPr of
  // paragraphs and fields).
  ParagraphPropertiesBox shared_paragraph_properties(const xml::Event& tag, Mask& parent_mask);

 private:
  // Run properties, shared with equal ones read lately when kept.
  RunPropertiesBox run_properties(const xml::Event& tag, Mask& parent_mask);
  // Reads them afresh, adding the prefixes they use to `mask`.
  RunPropertiesBox read_run_properties_here(const xml::Event& tag, Mask& mask);
  template <class Held>
  Held read_paragraph_properties_as(const xml::Event& tag, Mask& parent_mask);
  // The (name, value) pairs of the attributes `untyped` of `tag`, shared
  // with an equal list made lately when the part read keeps its reads.
  AttributePairs retained_pairs(const Tag& tag, const Untyped& untyped, bool paragraph);
  // The properties of `tag` shared with an equal element read lately, or
  // read by `read` (given the mask to add its prefixes to) and kept.
  template <class Held, class Read>
  Held kept_or_read(const xml::Event& tag, Mask& parent_mask, Read read);
  bool text_font(const xml::Event& tag, std::string_view local, RunProperties& rp, RunPropertyChildState& state,
                 Mask& mask);
  Taken fill(const xml::Event& tag, std::string_view local, RunProperties& rp, RunPropertyChildState& state,
             Mask& mask);
  Taken paragraph_property_child(const xml::Event& tag, std::string_view local, ParagraphProperties& pp,
                                 ParagraphPropertyChildState& state, Mask& mask);
  std::optional<TextSpacing> spacing(Mask& mask);
  // Reads a:t into `c`, a fresh record where its owner keeps it.
  bool text(const xml::Event& tag, TextContent& c, Mask& parent_mask);
  bool run(const xml::Event& tag, TextParagraph& p, Mask& parent_mask);
  bool line_break(const xml::Event& tag, TextParagraph& p, Mask& parent_mask);
  bool field(const xml::Event& tag, TextParagraph& p, Mask& parent_mask);
  // The pass pulls from the reader itself rather than through the element
  // cursor: it reads most paragraphs of an opening deck, and the cursor's
  // entry of every element (its name split, its scope bookkeeping, the
  // event copied out again) costs about 1.4% of the instructions of opening
  // the corpus here, for names and scopes the pass resolves itself.
  std::optional<xml::Event> next() {
    auto e = reader_.next();
    if (!e || e->kind == xml::EventKind::Eof) return std::nullopt;
    return *e;
  }
  // What a child handler did with one child element.
  enum class Child { taken, failed, other };
  // Reads the children of the element just opened up to its end tag: text,
  // comments and processing instructions become fragments at `slot`, each
  // child element goes to `on_child(tag, local)`, and a child it leaves
  // (`Child::other`) is kept verbatim as a fragment. False when the pass
  // gives up.
  template <class FragmentList, class OnChild>
  bool children(FragmentList& fragments, const std::size_t& slot, Mask& mask, OnChild&& on_child) {
    for (;;) {
      auto e = next();
      if (!e) return false;
      if (e->kind == xml::EventKind::EndTag) return true;
      if (is_node_event(e->kind)) {
        fragments.push_back({std::string(e->raw), slot});
        continue;
      }
      if (!e->is_element()) continue;
      auto local = pass_local_name(*e);
      if (!local) return false;
      Child taken = on_child(*e, *local);
      if (taken == Child::failed) return false;
      if (taken == Child::other) {
        auto bytes = capture_other(reader_, *e, mask, pass_);
        if (!bytes) return false;
        fragments.push_back({std::string(*bytes), slot});
      }
    }
  }

  xml::Reader& reader_;
  ParagraphPass& pass_;
};

// A self-closing a:latin, a:ea, a:cs or a:sym of run properties, read as
// read_run_property_child reads it. False, with nothing changed, for any
// other element or one it does not read that way (the caller then hands it
// to read_run_property_child).
bool PassReader::text_font(const xml::Event& tag, std::string_view local, RunProperties& rp,
                           RunPropertyChildState& state, Mask& mask) {
  if (!is_name(local, "latin") && !is_name(local, "ea") && !is_name(local, "cs") && !is_name(local, "sym")) return false;
  const std::size_t group = run_property_child_group(local);
  Tag t;
  Mask own = 0;
  if (state.seen[group] || !parse_tag(tag, t, own, pass_)) return false;
  TextFont font;
  if (t.size > 1) font.retained_attributes.reserve(t.size - (find_attr(t, "typeface") ? 1 : 0));
  for (const Attr& a : t) {
    if (is_name(a.name, "typeface")) font.typeface = std::string(a.value());
    else font.retained_attributes.emplace_back(std::string(a.name), std::string(a.value()));
  }
  if (font.typeface.empty()) return false;
  state.seen[group] = true;
  const std::size_t k = group - run_property_child_group("latin");
  RarelySetRunProperties& rare = rp.rare.edit();
  SourceText* sources[] = {&rare.latin_source, &rare.east_asian_source, &rare.complex_script_source,
                           &rare.symbol_source};
  Box<TextFont>* fonts[] = {&rare.latin, &rare.east_asian, &rare.complex_script, &rare.symbol};
  if (pass_.source_binds_a())
    *sources[k] = SourceText(tag.raw, pass_.input_bytes());
  *fonts[k] = std::move(font);
  state.slot = std::max(state.slot, group);
  mask |= own;
  return true;
}

// A fill child of run properties (a:solidFill with its colour, a:noFill,
// a:gradFill, a:pattFill, a:blipFill) read in place by the fill reader, as
// read_run_property_child reads it from its captured text: the fill
// element reader takes the element from the enclosing reader, so its text
// is neither copied out nor tokenized twice. No for a child the pass leaves
// to that reader (not a fill, a second fill, a prefix a not bound to
// DrawingML in the source, which keeps it as an unmodelled child), GiveUp
// for one the fill reader refuses.
Taken PassReader::fill(const xml::Event& tag, std::string_view local, RunProperties& rp, RunPropertyChildState& state,
                       Mask& mask) {
  const std::size_t group = run_property_child_group(local);
  if (group != run_property_child_group("solidFill") || state.seen[group] || !pass_.source_binds_a()) return Taken::No;
  if (!check_tag_attributes(tag)) return Taken::GiveUp;
  auto read = dml::read_fill_element(reader_, tag);
  if (!read) return Taken::GiveUp;
  std::string_view bytes =
      tag.kind == xml::EventKind::EmptyTag ? tag.raw : reader_.input().substr(tag.start, reader_.position() - tag.start);
  if (!scan_prefixes(bytes, mask, pass_)) return Taken::GiveUp;
  state.seen[group] = true;
  state.slot = std::max(state.slot, group);
  RarelySetRunProperties& rare = rp.rare.edit();
  rare.fill = std::move(*read);
  rare.fill_source = SourceText(bytes, pass_.input_bytes());
  return Taken::Yes;
}

}  // namespace

// Run and paragraph properties read lately by the readers that share one
// KeptReads (one part read, or a whole load), by the bytes of
// their whole element. Decks repeat the same a:rPr and a:pPr from run to run
// and body to body; the model the pass makes of such an element depends
// only on its bytes, the scope it is read in and, for one with children,
// the reader's options and how deep it stands (the depth limit). An element
// whose bytes equal a kept one, read in an equal scope, gets the kept
// properties, shared, and the prefixes they use, without being read again.
//
// What is kept is filed by scope, a few scopes at once: reading goes back
// and forth between scopes (the bodies of shapes and the list styles in
// them, which check their prefixes), and each keeps what was read in it.
class KeptProperties {
 public:
  // A list of the `n` (name, value) pairs that `pair_at(0)` .. `pair_at(n -
  // 1)` give, shared with an equal list made lately for the same kind of
  // element (`paragraph` or run properties), or made and kept. The attribute
  // lists of properties repeat even where the properties differ (a run's
  // language, say).
  template <class PairAt>
  AttributePairs attribute_pairs(bool paragraph, std::size_t n, PairAt pair_at) {
    RecentLists& recent = paragraph ? paragraph_attributes_ : run_attributes_;
    for (const AttributePairs& list : recent.lists) {
      if (list.size() != n) continue;
      std::size_t k = 0;
      for (; k < n; ++k) {
        const auto [name, value] = pair_at(k);
        if (list[k].first != name || list[k].second != value) break;
      }
      if (k == n) return list;
    }
    AttributePairs made;
    made.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      const auto [name, value] = pair_at(k);
      made.emplace_back(std::string(name), std::string(value));
    }
    recent.lists[recent.next] = made;
    recent.next = (recent.next + 1) % recent.lists.size();
    return made;
  }

  // The kept properties for the element whose tag `tag` the reader has just
  // given, with the reader moved past its end; null when none is kept.
  template <class Held>
  const Held* find(xml::Reader& reader, const xml::Event& tag, ParagraphPass& pass, Mask& mask) {
    ScopeSet* set = in_scope(pass);
    if (set == nullptr) return nullptr;
    const bool empty = tag.kind == xml::EventKind::EmptyTag;
    const std::string_view rest = reader.input().substr(tag.start);
    for (const Entry<Held>& k : set->template entries<Held>().kept) {
      if (!k.value || k.empty != empty) continue;
      const std::string_view bytes = k.bytes();
      if (empty ? !same_bytes(bytes, tag.raw)
                : !(rest.size() >= bytes.size() && same_bytes(bytes, rest.substr(0, bytes.size())) &&
                    reader.depth() <= k.depth && same_options(k.options, reader.options())))
        continue;
      if (!empty) reader.skip_read_element(tag.start + bytes.size());
      mask = k.mask;
      return &k.value;
    }
    return nullptr;
  }
  // Keeps `value`, read in `pass` from the element whose tag is `tag` up to
  // the reader's position, where the reader stood `depth` deep inside it,
  // with the prefixes `mask` it uses.
  template <class Held>
  void keep(const xml::Reader& reader, const xml::Event& tag, std::size_t depth, ParagraphPass& pass,
            const Held& value, Mask mask) {
    ScopeSet* set = set_of(pass.kept_properties_generation());
    if (set == nullptr) return;
    const bool empty = tag.kind == xml::EventKind::EmptyTag;
    const std::string_view bytes = empty ? tag.raw : reader.input().substr(tag.start, reader.position() - tag.start);
    if (bytes.size() > kLongestKept) return;
    Entries<Held>& all = set->template entries<Held>();
    Entry<Held>& k = all.kept[all.next];
    all.next = (all.next + 1) % all.kept.size();
    // Bytes in the buffer the pass reads from are viewed there, the entry
    // holding that buffer alive until it is taken for another element or
    // the store goes; others are copied into the entry's own string.
    const std::shared_ptr<const std::string>* buffer = pass.input_bytes();
    if (buffer != nullptr && *buffer != nullptr && lies_within(bytes, **buffer)) {
      k.viewed = SourceText(bytes, buffer);
      k.copied.clear();
    } else {
      k.viewed.reset();
      k.copied.assign(bytes);
    }
    k.empty = empty;
    k.depth = depth;
    k.options = reader.options();
    k.mask = mask;
    k.value = value;
  }

 private:
  // Longer elements are read each time: what is kept stays small.
  static constexpr std::size_t kLongestKept = 1024;
  template <class Held>
  struct Entry {
    SourceText viewed;
    std::string copied;
    std::string_view bytes() const { return viewed ? viewed.view() : std::string_view(copied); }
    bool empty = false;
    std::size_t depth = 0;
    xml::ReaderOptions options;
    Mask mask = 0;
    Held value;
  };
  template <class Held>
  struct Entries {
    std::array<Entry<Held>, 8> kept;
    std::size_t next = 0;
    void clear() {
      for (Entry<Held>& k : kept) {
        k.value.reset();
        k.viewed.reset();
      }
      next = 0;
    }
  };
  // What was read in one scope. A generation of 0 marks a set not in use;
  // each scope a set is taken for gets a generation of its own, which the
  // passes reading in it remember.
  struct ScopeSet {
    Entries<RunPropertiesBox> runs;
    Entries<ParagraphPropertiesBox> paragraphs;
    std::uint64_t generation = 0;
    std::uint64_t last_use = 0;
    Bindings source;
    Bindings writer;
    bool fixed_prefix_check = false;
    bool reads_levels = false;
    bool source_binds_a = false;
    template <class Held>
    Entries<Held>& entries() {
      if constexpr (std::is_same_v<Held, RunPropertiesBox>) return runs;
      else return paragraphs;
    }
    bool holds(const ElementScope& scope, const ParagraphPass& pass) const {
      return generation != 0 && scope.fixed_prefix_check == fixed_prefix_check &&
             pass.reads_levels() == reads_levels && pass.source_binds_a() == source_binds_a &&
             scope.source_bindings == source && scope.writer_bindings == writer;
    }
  };
  static bool same_options(const xml::ReaderOptions& a, const xml::ReaderOptions& b) {
    return a.check_end_names == b.check_end_names && a.allow_unmatched_end == b.allow_unmatched_end &&
           a.check_comments == b.check_comments && a.max_depth == b.max_depth && a.max_token_bytes == b.max_token_bytes &&
           a.max_text_bytes == b.max_text_bytes;
  }
  ScopeSet* set_of(std::uint64_t generation) {
    if (generation == 0) return nullptr;
    for (ScopeSet& set : sets_)
      if (set.generation == generation) return &set;
    return nullptr;
  }
  // The set of what was read in a scope equal to the pass's, or null when
  // none is kept: the set used longest ago then starts keeping for the
  // pass's scope, with nothing in it yet.
  ScopeSet* in_scope(ParagraphPass& pass) {
    std::uint64_t& seen = pass.kept_properties_generation();
    ScopeSet* set = set_of(seen);
    if (set == nullptr) {
      const ElementScope& scope = pass.scope();
      for (ScopeSet& s : sets_)
        if (s.holds(scope, pass)) set = &s;
      if (set == nullptr) {
        ScopeSet* oldest = &sets_[0];
        for (ScopeSet& s : sets_)
          if (s.last_use < oldest->last_use) oldest = &s;
        oldest->runs.clear();
        oldest->paragraphs.clear();
        oldest->generation = ++generations_;
        oldest->source = scope.source_bindings;
        oldest->writer = scope.writer_bindings;
        oldest->fixed_prefix_check = scope.fixed_prefix_check;
        oldest->reads_levels = pass.reads_levels();
        oldest->source_binds_a = pass.source_binds_a();
        oldest->last_use = ++uses_;
        seen = oldest->generation;
        return nullptr;
      }
      seen = set->generation;
    }
    set->last_use = ++uses_;
    return set;
  }

  struct RecentLists {
    std::array<AttributePairs, 8> lists;
    std::size_t next = 0;
  };

  std::array<ScopeSet, 4> sets_;
  RecentLists run_attributes_;
  RecentLists paragraph_attributes_;
  std::uint64_t generations_ = 0;
  std::uint64_t uses_ = 0;
};

KeptProperties& KeptReads::properties() {
  if (!properties_) properties_.reset(new KeptProperties);
  return *properties_;
}

void KeptReads::Drop::operator()(KeptProperties* kept) const { delete kept; }

namespace {

template <class Held, class Read>
Held PassReader::kept_or_read(const xml::Event& tag, Mask& parent_mask, Read read) {
  Mask mask = 0;
  if (pass_.scope().kept == nullptr) {
    Held made = read(mask);
    if (made) parent_mask |= mask;
    return made;
  }
  KeptProperties& kept = pass_.scope().kept->properties();
  if (const Held* known = kept.find<Held>(reader_, tag, pass_, mask)) {
    parent_mask |= mask;
    return *known;
  }
  const std::size_t depth = reader_.depth();
  Held made = read(mask);
  if (!made) return made;
  kept.keep(reader_, tag, depth, pass_, made, mask);
  parent_mask |= mask;
  return made;
}

AttributePairs PassReader::retained_pairs(const Tag& tag, const Untyped& untyped, bool paragraph) {
  if (untyped.size == 0) return {};
  auto pair_at = [&](std::size_t k) {
    const Attr& a = tag.attrs[untyped.at[k]];
    return std::pair<std::string_view, std::string_view>(a.name, a.value());
  };
  if (pass_.scope().kept != nullptr)
    return pass_.scope().kept->properties().attribute_pairs(paragraph, untyped.size, pair_at);
  AttributePairs made;
  made.reserve(untyped.size);
  for (std::size_t k = 0; k < untyped.size; ++k) {
    const auto [name, value] = pair_at(k);
    made.emplace_back(std::string(name), std::string(value));
  }
  return made;
}

RunPropertiesBox PassReader::run_properties(const xml::Event& tag, Mask& parent_mask) {
  return kept_or_read<RunPropertiesBox>(tag, parent_mask,
                                        [&](Mask& mask) { return read_run_properties_here(tag, mask); });
}

RunPropertiesBox PassReader::read_run_properties_here(const xml::Event& tag, Mask& parent_mask) {
  Tag t;
  Mask mask = 0;
  if (!parse_tag(tag, t, mask, pass_)) return {};
  RunPropertiesBox held{std::in_place};
  // Built through one reference: a shared holder would check at every access.
  RunProperties* rp = &*held;
  Untyped untyped;
  if (!run_property_attributes(t, *rp, untyped)) return {};
  rp->retained_attributes = retained_pairs(t, untyped, false);
  rp->start_tag_tokens = tokens_of(t, pass_);
  rp->element_name = tag.name;
  rp->namespace_declarations = pass_.scope().source_bindings;
  if (tag.kind == xml::EventKind::StartTag) {
    RunPropertyChildState state;
    for (;;) {
      auto e = next();
      if (!e) return {};
      if (e->kind == xml::EventKind::EndTag) break;
      if (is_node_event(e->kind)) {
        rp->retained_children.push_back({std::string(e->raw), state.slot});
        continue;
      }
      if (!e->is_element()) continue;
      auto local = pass_local_name(*e);
      if (!local) return {};
      if (e->kind == xml::EventKind::EmptyTag && text_font(*e, *local, *rp, state, mask)) continue;
      if (Taken taken = fill(*e, *local, *rp, state, mask); taken != Taken::No) {
        if (taken == Taken::GiveUp) return {};
        continue;
      }
      auto bytes = capture_other(reader_, *e, mask, pass_);
      if (!bytes) return {};
      if (!read_run_property_child(*rp, *local, std::string(*bytes), state, pass_.scope())) return {};
    }
  }
  rp->source_namespace_declarations = pass_.picked(mask);
  parent_mask |= mask;
  return held;
}

// The content of a:lnSpc, a:spcBef or a:spcAft after its start tag: one
// self-closing a:spcPct or a:spcPts, read as read_text_spacing reads it.
std::optional<TextSpacing> PassReader::spacing(Mask& mask) {
  std::optional<TextSpacing> choice;
  for (;;) {
    auto e = next();
    if (!e) return std::nullopt;
    if (e->kind == xml::EventKind::EndTag) return choice;
    if (!e->is_element()) continue;
    auto local = pass_local_name(*e);
    if (e->kind != xml::EventKind::EmptyTag || choice || !local || (!is_name(*local, "spcPct") && !is_name(*local, "spcPts")))
      return std::nullopt;
    Tag t;
    if (!parse_tag(*e, t, mask, pass_)) return std::nullopt;
    auto val = required(t, "val");
    if (!val) return std::nullopt;
    if (is_name(*local, "spcPct")) {
      if (!is_decimal_percentage(*val) && !bounded(*val, 0, 13200000)) return std::nullopt;
      choice = SpacingPercent{std::string(*val)};
    } else {
      auto n = bounded(*val, 0, 158400);
      if (!n) return std::nullopt;
      choice = SpacingPoints{*n};
    }
  }
}

// A spacing or self-closing bullet child of paragraph properties, read as
// read_paragraph_property_child reads it: No (nothing read) for any other
// child or one the pass leaves to that reader, GiveUp when the pass cannot
// go on.
Taken PassReader::paragraph_property_child(const xml::Event& tag, std::string_view local, ParagraphProperties& pp,
                                           ParagraphPropertyChildState& state, Mask& mask) {
  const std::size_t group = paragraph_property_child_group(local);
  if (group == 0 || state.seen[group]) return Taken::No;
  Tag t;
  Mask own = 0;
  if (!parse_tag(tag, t, own, pass_)) return Taken::No;
  if (group <= 3) {
    if (tag.kind != xml::EventKind::StartTag) return Taken::No;
    auto choice = spacing(own);
    if (!choice) return Taken::GiveUp;
    (group == 1 ? pp.line_spacing : group == 2 ? pp.space_before : pp.space_after) = std::move(*choice);
  } else {
    if (tag.kind != xml::EventKind::EmptyTag) return Taken::No;
    // read_bullet changes nothing when it refuses: the bullets already read
    // take the new one in place.
    if (pp.bullets) {
      if (!read_bullet(t, local, *pp.bullets)) return Taken::No;
    } else {
      Bullets bullets;
      if (!read_bullet(t, local, bullets)) return Taken::No;
      pp.bullets = std::move(bullets);
    }
  }
  state.seen[group] = true;
  state.slot = std::max(state.slot, group);
  mask |= own;
  return Taken::Yes;
}

Box<ParagraphProperties> PassReader::paragraph_properties(const xml::Event& tag, Mask& parent_mask) {
  return read_paragraph_properties_as<Box<ParagraphProperties>>(tag, parent_mask);
}

ParagraphPropertiesBox PassReader::shared_paragraph_properties(const xml::Event& tag, Mask& parent_mask) {
  return kept_or_read<ParagraphPropertiesBox>(
      tag, parent_mask, [&](Mask& mask) { return read_paragraph_properties_as<ParagraphPropertiesBox>(tag, mask); });
}

template <class Held>
Held PassReader::read_paragraph_properties_as(const xml::Event& tag, Mask& parent_mask) {
  Tag t;
  Mask mask = 0;
  if (!parse_tag(tag, t, mask, pass_)) return {};
  Held held{std::in_place};
  // Built through one reference: a shared holder would check at every access.
  ParagraphProperties* pp = &*held;
  Untyped untyped;
  if (!paragraph_property_attributes(t, *pp, untyped)) return {};
  pp->retained_attributes = retained_pairs(t, untyped, true);
  pp->start_tag_tokens = tokens_of(t, pass_);
  pp->element_name = tag.name;
  const ElementScope& scope = pass_.scope();
  pp->namespace_declarations = scope.source_bindings;
  std::size_t end = tag.end;
  if (tag.kind == xml::EventKind::StartTag) {
    ParagraphPropertyChildState state;
    constexpr std::size_t kDefaultRunPropertiesGroup = 9;
    for (;;) {
      auto e = next();
      if (!e) return {};
      if (e->kind == xml::EventKind::EndTag) {
        end = e->end;
        break;
      }
      if (is_node_event(e->kind)) {
        pp->retained_children.push_back({std::string(e->raw), state.slot});
        continue;
      }
      if (!e->is_element()) continue;
      auto local = pass_local_name(*e);
      if (!local) return {};
      if (is_name(*local, "defRPr")) {
        if (state.seen[kDefaultRunPropertiesGroup]) return {};
        state.seen[kDefaultRunPropertiesGroup] = true;
        auto rp = run_properties(*e, mask);
        if (!rp) return {};
        pp->default_run_properties = std::move(rp);
        state.slot = std::max(state.slot, kDefaultRunPropertiesGroup);
        continue;
      }
      Taken taken = paragraph_property_child(*e, *local, *pp, state, mask);
      if (taken == Taken::GiveUp) return {};
      if (taken == Taken::Yes) continue;
      auto bytes = capture_other(reader_, *e, mask, pass_);
      if (!bytes) return {};
      if (!read_paragraph_property_child(*pp, *local, *bytes, state, scope)) return {};
    }
  }
  pp->read_context = ReadContext{scope.source_bindings, scope.writer_bindings, scope.fixed_prefix_check};
  pp->source = SourceText(reader_.input().substr(tag.start, end - tag.start), pass_.input_bytes());
  parent_mask |= mask;
  return held;
}

bool PassReader::text(const xml::Event& tag, TextContent& c, Mask& parent_mask) {
  Tag t;
  Mask mask = 0;
  if (!parse_tag(tag, t, mask, pass_)) return false;
  bool has_space_attribute = false;
  for (const Attr& a : t) {
    if (!is_name(a.name, "xml:space")) {
      c.retained_attributes.emplace_back(std::string(a.name), std::string(a.value()));
      continue;
    }
    has_space_attribute = true;
    if (a.value() == "preserve") c.preserve_space = true;
    else if (a.value() != "default") return false;
  }
  c.start_tag_tokens = tokens_of(t, pass_);
  c.element_name = tag.name;
  c.namespace_declarations = pass_.scope().source_bindings;
  if (tag.kind == xml::EventKind::EmptyTag) {
    c.read_preserve_space = c.preserve_space;
    c.source = std::string(tag.raw);
    parent_mask |= mask;
    return true;
  }
  std::size_t end = 0;
  for (;;) {
    auto e = next();
    if (!e) return false;
    switch (e->kind) {
      // Text that does not decode leaves the run to the two-pass reader,
      // which reports the error.
      case xml::EventKind::Text:
        if (!xml::append_character_data(c.text, e->raw, e->start)) return false;
        continue;
      case xml::EventKind::CData:
        if (!xml::append_character_data(c.text, e->content, e->offset_of(e->content))) return false;
        continue;
      case xml::EventKind::EntityRef:
      case xml::EventKind::CharRef: c.text.append(xml::resolve_entity_reference(*e)); continue;
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: return false;
      case xml::EventKind::EndTag: end = e->end; break;
      default: continue;
    }
    break;
  }
  if (!c.preserve_space && edge_whitespace(c.text)) c.preserve_space = true;
  c.read_preserve_space = c.preserve_space;
  if (has_space_attribute || !c.preserve_space) keep_text_source(c, reader_.input().substr(tag.start, end - tag.start));
  parent_mask |= mask;
  return true;
}

bool PassReader::run(const xml::Event& tag, TextParagraph& p, Mask& parent_mask) {
  if (tag.kind == xml::EventKind::EmptyTag) return false;
  Tag t;
  Mask mask = 0;
  if (!parse_tag(tag, t, mask, pass_)) return false;
  // The run is built in its place among the items: when the pass gives up,
  // the whole paragraph is dropped.
  TextRun& run = std::get<TextRun>(p.items.emplace_back(std::in_place_type<TextRun>));
  run.element_name = tag.name;
  std::size_t slot = 0;
  bool have_text = false;
  bool read = children(run.fragments, slot, mask, [&](const xml::Event& e, std::string_view local) {
    if (is_name(local, "rPr")) {
      if (run.run_properties) return Child::failed;
      auto rp = run_properties(e, mask);
      if (!rp) return Child::failed;
      run.run_properties = std::move(rp);
      slot = std::max<std::size_t>(slot, 1);
      return Child::taken;
    }
    if (is_name(local, "t")) {
      if (have_text || !text(e, run.text, mask)) return Child::failed;
      have_text = true;
      slot = 2;
      return Child::taken;
    }
    return Child::other;
  });
  if (!read) return false;
  if (!have_text) return false;
  run.attribute_texts = attribute_texts(t, mask, pass_);
  parent_mask |= mask;
  return true;
}

bool PassReader::line_break(const xml::Event& tag, TextParagraph& p, Mask& parent_mask) {
  Tag t;
  Mask mask = 0;
  if (!parse_tag(tag, t, mask, pass_)) return false;
  TextLineBreak br;
  br.element_name = tag.name;
  if (tag.kind == xml::EventKind::StartTag) {
    std::size_t slot = 0;
    bool read = children(br.fragments, slot, mask, [&](const xml::Event& e, std::string_view local) {
      if (!is_name(local, "rPr")) return Child::other;
      if (br.run_properties) return Child::failed;
      auto rp = run_properties(e, mask);
      if (!rp) return Child::failed;
      br.run_properties = std::move(rp);
      slot = 1;
      return Child::taken;
    });
    if (!read) return false;
  }
  br.attribute_texts = attribute_texts(t, mask, pass_);
  parent_mask |= mask;
  p.items.emplace_back(std::in_place_type<TextLineBreak>, std::move(br));
  return true;
}

bool PassReader::field(const xml::Event& tag, TextParagraph& p, Mask& parent_mask) {
  Tag t;
  Mask mask = 0;
  if (!parse_tag(tag, t, mask, pass_)) return false;
  TextField f;
  bool have_id = false;
  for (const Attr& a : t) {
    if (is_name(a.name, "id")) {
      f.id = std::string(a.value());
      have_id = true;
    } else if (is_name(a.name, "type")) {
      f.field_type = std::string(a.value());
    }
  }
  if (!have_id || !is_braced_guid(f.id)) return false;
  f.element_name = tag.name;
  if (tag.kind == xml::EventKind::StartTag) {
    std::size_t slot = 0;
    bool read = children(f.fragments, slot, mask, [&](const xml::Event& e, std::string_view local) {
      if (is_name(local, "rPr")) {
        if (f.run_properties) return Child::failed;
        auto rp = run_properties(e, mask);
        if (!rp) return Child::failed;
        f.run_properties = std::move(rp);
        slot = std::max<std::size_t>(slot, 1);
        return Child::taken;
      }
      if (is_name(local, "pPr")) {
        if (f.paragraph_properties) return Child::failed;
        auto pp = shared_paragraph_properties(e, mask);
        if (!pp) return Child::failed;
        f.paragraph_properties = std::move(pp);
        slot = std::max<std::size_t>(slot, 2);
        return Child::taken;
      }
      if (is_name(local, "t")) {
        if (f.text) return Child::failed;
        if (!text(e, f.text.emplace(), mask)) return Child::failed;
        slot = 3;
        return Child::taken;
      }
      return Child::other;
    });
    if (!read) return false;
  }
  // The attribute texts without id and type, which the writer puts itself.
  f.attribute_texts = attribute_texts(t, mask, pass_, {"id", "type"});
  parent_mask |= mask;
  p.items.emplace_back(std::in_place_type<FieldBox>, std::move(f));
  return true;
}

namespace {

// Paragraphs with at least this many items take room for the rest at once.
constexpr std::size_t kItemsBeforeHint = 64;

}  // namespace

bool PassReader::paragraph(const xml::Event& tag, TextParagraph& out, Mask& parent_mask) {
  if (!is_name(tag.name, "a:p")) return false;
  Tag t;
  Mask mask = 0;
  if (!parse_tag(tag, t, mask, pass_)) return false;
  TextParagraph* p = &out;
  p->element_name = tag.name;
  if (tag.kind == xml::EventKind::StartTag) {
    std::size_t slot = 0;
    bool hinted = false;
    bool read = children(p->fragments, slot, mask, [&](const xml::Event& e, std::string_view local) {
      if (is_name(local, "r") || is_name(local, "br") || is_name(local, "fld")) {
        // The second item takes room for all the paragraph seems to hold,
        // so that the items are not moved at every step of growth; a
        // paragraph of one item, the most common, is not looked ahead in.
        if (p->items.size() == 1 && p->items.capacity() == 1) {
          p->items.reserve(1 + elements_ahead(reader_.input(), e.start, tag.name, "a:", {"r", "br", "fld"}));
        } else if (!hinted && p->items.size() >= kItemsBeforeHint && p->items.size() == p->items.capacity()) {
          hinted = true;
          p->items.reserve(p->items.size() + 1 +
                           elements_ahead(reader_.input(), reader_.position(), tag.name, "a:", {"r", "br", "fld"}));
        }
        bool item = is_name(local, "r") ? run(e, *p, mask) : is_name(local, "br") ? line_break(e, *p, mask) : field(e, *p, mask);
        if (!item) return Child::failed;
        slot = std::max(slot, p->items.size() + 1);
        return Child::taken;
      }
      if (is_name(local, "endParaRPr")) {
        if (p->end_paragraph_run_properties) return Child::failed;
        auto rp = run_properties(e, mask);
        if (!rp) return Child::failed;
        p->end_paragraph_run_properties = std::move(rp);
        slot = std::max(slot, p->items.size() + 2);
        return Child::taken;
      }
      if (is_name(local, "pPr") && !p->paragraph_properties) {
        auto pp = shared_paragraph_properties(e, mask);
        if (!pp) return Child::failed;
        p->paragraph_properties = std::move(pp);
        slot = std::max<std::size_t>(slot, 1);
        return Child::taken;
      }
      return Child::other;
    });
    if (!read) return false;
    // A long paragraph grew its items step by step: the room left over after
    // the last step would stay with the model for as long as it is open.
    const std::size_t room = p->items.capacity() - p->items.size();
    if (room > 16 && room > p->items.size() / 8) p->items.shrink_to_fit();
  }
  p->attribute_texts = attribute_texts(t, mask, pass_);
  parent_mask |= mask;
  return true;
}

}  // namespace

namespace {
using dml::kStrictDrawingMlNamespace;
}  // namespace

std::optional<ParagraphPass> ParagraphPass::for_strict_scope(const ElementScope& scope) {
  auto a = lookup_binding(scope.writer_bindings, "a");
  if (!a || *a != kStrictDrawingMlNamespace) return std::nullopt;
  auto pass = for_any_scope(scope);
  if (pass) pass->reads_levels_ = false;
  return pass;
}

std::optional<ParagraphPass> ParagraphPass::for_scope(const ElementScope& scope) {
  auto a = lookup_binding(scope.writer_bindings, "a");
  if (!a || *a != kDrawingMlNamespace) return std::nullopt;
  return for_any_scope(scope);
}

std::optional<ParagraphPass> ParagraphPass::for_any_scope(const ElementScope& scope) {
  if (scope.source_bindings.size() > 64) return std::nullopt;
  ParagraphPass pass;
  pass.scope_ = &scope;
  auto source_a = lookup_binding(scope.source_bindings, "a");
  pass.source_binds_a_ = source_a && *source_a == kDrawingMlNamespace;
  pass.relevant_ = scope.source_bindings.list();
  // Unprefixed names cannot be searched for: such scopes always scan.
  pass.quick_scan_ = std::none_of(pass.relevant_.begin(), pass.relevant_.end(),
                                  [](const NamespaceBinding& b) { return b.prefix.empty(); });
  pass.a_bit_ = pass.bit_of("a");
  return pass;
}

std::uint64_t ParagraphPass::bit_of(std::string_view prefix) const {
  for (std::size_t i = 0; i < relevant_.size(); ++i)
    if (relevant_[i].prefix == prefix) return std::uint64_t{1} << i;
  return 0;
}

bool ParagraphPass::note_prefixes(std::string_view text, std::uint64_t& mask) const {
  return scan_prefixes(text, mask, *this);
}

std::vector<std::string> ParagraphPass::root_attribute_texts(const xml::Event& root, const AttributeTokens& tokens,
                                                             std::uint64_t used, std::size_t limit) const {
  std::vector<std::string> out;
  // Room for the tag's own and every declaration it may add: one allocation
  // (none when nothing is kept).
  out.reserve(std::min(limit, tokens.size() + static_cast<std::size_t>(__builtin_popcountll(used))));
  for (const AttributeToken& t : tokens) {
    if (out.size() == limit) return out;
    out.emplace_back(t.text);
  }
  auto declared = [&](std::string_view name) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const AttributeToken& t) { return t.name == name; });
  };
  // A root named under a that does not declare a itself needs no a from outside.
  if (root.name.starts_with("a:") && !declared("xmlns:a")) used &= ~a_bit_;
  const bool own_a = xml::prefix_of(root.name) == "a";
  for (std::size_t i = 0; i < relevant_.size(); ++i) {
    if (!(used & (std::uint64_t{1} << i))) continue;
    const NamespaceBinding& b = relevant_[i];
    if (own_a && b.prefix == "a") continue;
    std::string name = b.prefix.empty() ? std::string("xmlns") : "xmlns:" + b.prefix;
    if (declared(name)) continue;
    if (out.size() == limit) return out;
    out.push_back(binding_declaration_text(b));
  }
  return out;
}

Bindings ParagraphPass::picked(std::uint64_t mask) {
  mask &= ~a_bit_;
  if (mask == 0) return Bindings{};
  for (const auto& [m, b] : picked_)
    if (m == mask) return b;
  std::vector<NamespaceBinding> list;
  for (std::size_t i = 0; i < relevant_.size(); ++i)
    if (mask & (std::uint64_t{1} << i)) list.push_back(relevant_[i]);
  Bindings b(std::move(list));
  constexpr std::size_t kRemembered = 8;
  if (picked_.size() < kRemembered) picked_.emplace_back(mask, b);
  return b;
}

std::size_t elements_ahead(std::string_view input, std::size_t from, std::string_view name,
                           std::string_view prefix, std::initializer_list<std::string_view> locals) {
  if (from >= input.size()) return 0;
  std::string end_tag = "</";
  end_tag.append(name);
  end_tag.push_back('>');
  std::size_t end = input.find(end_tag, from);
  if (end == std::string_view::npos) end = input.size();
  const std::string_view span = input.substr(from, end - from);
  std::size_t count = 0;
  for (std::size_t at = span.find('<'); at != std::string_view::npos; at = span.find('<', at + 1)) {
    std::string_view rest = span.substr(at + 1);
    if (!rest.starts_with(prefix)) continue;
    rest.remove_prefix(prefix.size());
    for (std::string_view local : locals) {
      if (!rest.starts_with(local) || rest.size() == local.size()) continue;
      const char next = rest[local.size()];
      if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
        ++count;
        break;
      }
    }
  }
  return count;
}

TextError pass_refusal() { return unexpected_element("outside the one-pass reading"); }

bool is_ascii_text(std::string_view text) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    any |= word;
  }
  for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & 0x8080808080808080ULL) == 0;
}

bool is_utf8_text(std::string_view text) { return is_ascii_text(text) || base::is_valid_utf8(text); }

std::optional<TextParagraph> read_paragraph_in_pass(xml::Reader& reader, const xml::Event& tag, ParagraphPass& pass,
                                                   std::uint64_t& used) {
  std::optional<TextParagraph> p{std::in_place};
  if (!PassReader(reader, pass).paragraph(tag, *p, used)) return std::nullopt;
  return p;
}

bool read_paragraph_in_pass_into(xml::Reader& reader, const xml::Event& tag, ParagraphPass& pass,
                                 std::uint64_t& used, TextParagraph& out) {
  return PassReader(reader, pass).paragraph(tag, out, used);
}

std::optional<ParagraphProperties> read_paragraph_properties_text_in_pass(std::string_view text,
                                                                          const ElementScope& parent,
                                                                          Bindings* needed) {
  auto pass = ParagraphPass::for_scope(parent);
  if (!pass) return std::nullopt;
  xml::Reader reader(text);
  xml::ElementCursor walk = text_cursor(reader);
  auto tag = walk.next_event();
  if (!tag || !tag->is_element() || tag->start != 0) return std::nullopt;
  std::uint64_t used = 0;
  auto pp = read_paragraph_properties_in_pass(reader, *tag, *pass, used);
  if (!pp) return std::nullopt;
  auto end = walk.next_event();
  if (!end || end->kind != xml::EventKind::Eof) return std::nullopt;
  if (needed != nullptr) *needed = pass->picked(used);
  return std::move(*pp);
}

Box<ParagraphProperties> read_paragraph_properties_in_pass(xml::Reader& reader, const xml::Event& tag,
                                                           ParagraphPass& pass, std::uint64_t& used) {
  if (!tag.name.starts_with("a:")) return {};
  return PassReader(reader, pass).paragraph_properties(tag, used);
}

}  // namespace kavlo::dml::text
