/*
 * Turns reader events and raw byte ranges into text, names and integers, and turns what goes wrong
 * into a PartXmlError. Functions that take a Reader advance it; the rest work only on the event or
 * text handed to them. Element text flows from the reader's events through append_character_data
 * or resolve_entity_reference into one string. Several results are views into the input or the
 * argument, so they last only as long as those bytes do.
 */
#include "xml/helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <limits>

#include "xml/names.h"
#include "xml/writer.h"
#include "base/propagate.h"
#include "base/overloaded.h"

namespace kavlo::xml {

PartXmlError wrap_reader_error(XmlError e) {
  if (e.family() == XmlErrorFamily::Attribute) return PartXmlError::from_attr(std::move(e));
  return PartXmlError::from_xml(std::move(e));
}

// The pointer aims into this object's variant, so it is good only while the object lives and its
// value is not replaced.
const XmlError* PartXmlError::reader_error() const {
  if (const auto* e = std::get_if<Xml>(&value)) return &e->error;
  if (const auto* e = std::get_if<XmlAttr>(&value)) return &e->error;
  return nullptr;
}

namespace {

std::string parse_int_message(ParseIntErrorKind kind) {
  switch (kind) {
    case ParseIntErrorKind::Empty: return "parse int error: cannot parse integer from empty string";
    case ParseIntErrorKind::InvalidDigit: return "parse int error: invalid digit found in string";
    case ParseIntErrorKind::PosOverflow: return "parse int error: number too large to fit in target type";
    case ParseIntErrorKind::NegOverflow: return "parse int error: number too small to fit in target type";
    case ParseIntErrorKind::Zero: return "parse int error: number would be zero for non-zero type";
  }
  return "unknown XML error";
}

using base::Overloaded;

}  // namespace

std::string PartXmlError::message() const {
  // There is one lambda per alternative and no catch-all, so a new alternative of Value does not
  // compile until it gets its text here.
  return std::visit(
      Overloaded{
          [](const Xml& e) { return "XML error: " + e.error.message(); },
          [](const Io& e) { return "I/O error: " + e.message; },
          [](const XmlAttr& e) { return "XML attribute error: " + e.error.message(); },
          [](const UnexpectedElement& e) { return "unexpected element: " + e.text; },
          [](const MissingElement& e) { return "missing required element: " + e.text; },
          [](const InvalidValue& e) { return "invalid value: " + e.text; },
          [](const Utf8& e) { return "UTF-8 error: " + e.error.message(); },
          [](const ParseInt& e) { return parse_int_message(e.kind); },
      },
      value);
}

// The call must come straight after `start` was returned, because skip_to_end works from the
// reader's current position. The result is cut from the reader's input without copying.
XmlResult<std::string_view> element_subtree_view(Reader& reader, const Event& start) {
  auto end = reader.skip_to_end();
  if (!end) return std::unexpected(wrap_reader_error(std::move(end.error())));
  std::string_view in = reader.input();
  return in.substr(start.start, end->end - start.start);
}

XmlResult<std::string> copy_element_subtree(Reader& reader, const Event& start) {
  auto view = element_subtree_view(reader, start);
  KAVLO_TRY(view);
  return std::string(*view);
}

std::string write_empty_element(const Event& empty) { return std::string(empty.raw); }

std::string resolve_entity_reference(const Event& ref) {
  // An empty result hides the bad bytes, so a caller that must report them runs require_utf8_at
  // first, as collect_element_text does.
  if (!base::is_valid_utf8(ref.name)) return {};
  std::string out;
  if (auto cp = resolve_reference(ref.name)) {
    base::append_utf8(out, *cp);
  } else {
    out.reserve(ref.name.size() + 2);
    out.push_back('&');
    out.append(ref.name);
    out.push_back(';');
  }
  return out;
}

XmlResult<std::string_view> decode_text_event(const Event& text) {
  if (auto bad = base::validate_utf8(text.raw)) {
    base::Utf8Error e = *bad;
    return std::unexpected(PartXmlError::from_utf8(e));
  }
  return text.raw;
}

XmlResult<void> require_utf8_at(std::string_view piece, std::size_t offset) {
  if (auto bad = base::validate_utf8(piece)) {
    base::Utf8Error e = *bad;
    // The check counts from the start of the piece; adding the offset makes the position absolute.
    // A fault 3 bytes into a piece that starts at 100 is reported at 103.
    e.valid_up_to += offset;
    return std::unexpected(PartXmlError::from_utf8(e));
  }
  return {};
}

// Unchanged bytes are appended in runs, and only a CR forces a run out early. For "a\r\nb" the CR
// at 1 appends "a" and an LF, both indexes move to 3, and the final append adds "b". On failure
// `out` may already hold text from before an earlier CR.
XmlResult<void> append_character_data(std::string& out, std::string_view raw, std::size_t offset) {
  const auto* s = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t n = raw.size();
  std::size_t i = 0;
  std::size_t copied = 0;  // raw[copied, i) is still to be appended
  // Captures `i` by reference, so it has to be called while `i` still stands on the offending
  // character.
  auto forbidden = [&](char32_t cp) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return std::unexpected(PartXmlError::from_xml(make_error(XmlErrorCode::ForbiddenCharacter, offset + i, name)));
  };
  while (i < n) {
    // Eight plain ASCII bytes (none a control, none above 0x7F) at a time.
    if (i + 8 <= n) {
      std::uint64_t w;
      // Copying avoids an unaligned read. The test below treats each byte alike, so byte order
      // does not matter.
      std::memcpy(&w, s + i, 8);
      constexpr std::uint64_t kHigh = 0x8080808080808080ULL, kSpaces = 0x2020202020202020ULL;
      // Zero only when all eight bytes lie in 0x20 to 0x7F. A byte of 0x80 or more shows its own
      // high bit; a smaller one gains it by borrowing, as 0x1F - 0x20 gives 0xFF. A borrow can
      // disturb the next byte only in a word that already fails. Such a word is then taken one
      // byte at a time.
      if (((w | ((w - kSpaces) & ~w)) & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c >= 0x20 && c < 0x80) {
      ++i;
      continue;
    }
    if (c < 0x20) {
      if (c == '\r') {
        out.append(raw.data() + copied, i - copied);
        out.push_back('\n');
        ++i;
        if (i < n && s[i] == '\n') ++i;
        copied = i;
        continue;
      }
      if (c != '\t' && c != '\n') return forbidden(c);
      ++i;
      continue;
    }
    std::size_t length = 0;
    if (auto bad = base::check_utf8_sequence(s, n, i, length)) {
      base::Utf8Error e = *bad;
      e.valid_up_to += offset;
      return std::unexpected(PartXmlError::from_utf8(e));
    }
    // U+FFFE and U+FFFF are valid UTF-8 (EF BF BE and EF BF BF) but not XML characters. The
    // sequence check has to come first: it ensures that the two bytes read after EF exist.
    if (c == 0xEF && s[i + 1] == 0xBF && s[i + 2] >= 0xBE) return forbidden(0xFFFE + (s[i + 2] - 0xBE));
    i += length;
  }
  out.append(raw.data() + copied, n - copied);
  return {};
}

XmlResult<std::string> collect_element_text(Reader& reader) {
  std::string out;
  // The depth already counts the element itself. With a depth of 2, a child's end tag brings the
  // reader back to 2 and the loop goes on; the element's own end tag brings it to 1 and ends the
  // text.
  const std::size_t depth = reader.depth();
  if (depth == 0) return out;
  for (;;) {
    auto ev = reader.next();
    // A syntax error ends the text; the reader keeps it for its caller.
    if (!ev) return out;
    switch (ev->kind) {
      case EventKind::Eof: return out;
      case EventKind::EndTag:
        if (reader.depth() < depth) return out;
        break;
      case EventKind::Text:
        KAVLO_TRY(append_character_data(out, ev->raw, ev->start));
        break;
      case EventKind::CData:
        // Positions count from the section's content, not from the start of the event, which
        // includes the opening markup.
        KAVLO_TRY(append_character_data(out, ev->content, ev->offset_of(ev->content)));
        break;
      case EventKind::EntityRef:
      case EventKind::CharRef:
        // Checked before resolving, since resolve_entity_reference would silently drop a name that
        // is not UTF-8.
        KAVLO_TRY(require_utf8_at(ev->name, ev->offset_of(ev->name)));
        out.append(resolve_entity_reference(*ev));
        break;
      default: break;
    }
  }
}

bool local_name_matches(std::string_view qname, std::string_view local) {
  return local_name_of(qname) == local;
}

std::string_view local_name_of(std::string_view qname) {
  // Names are short: a plain loop finds the colon sooner than a call would.
  for (std::size_t i = 0; i < qname.size(); ++i)
    if (qname[i] == ':') return qname.substr(i + 1);
  return qname;
}

// Differs from local_name_of only for names with several colons: "a:b:c" gives "c" here and "b:c"
// there.
std::string_view local_name_after_last_colon(std::string_view qname) {
  std::size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// A name with no colon and one that starts with a colon both give an empty prefix.
std::string_view prefix_of(std::string_view qname) {
  std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

std::optional<std::string_view> get_attribute_value(const Event& tag, std::string_view local) {
  // The first attribute with the local name wins, so a repeated name never
  // matters (its first occurrence either matched or did not); a malformed
  // attribute ends the walk, since nothing after it can be located reliably.
  AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) return std::nullopt;
    std::string_view name = (*a)->name;
    // The prefix is ignored, so asking for "id" also matches "r:id" when that comes first.
    if (local_name_of(name) == local) {
      // A match with bad bytes ends the search; a later attribute with the same local name is not
      // tried.
      if (!base::is_valid_utf8((*a)->value)) return std::nullopt;
      return (*a)->value;
    }
  }
}

XmlResult<void> check_xml_chars(std::string_view label, std::string_view text) {
  if (auto bad = base::validate_utf8(text)) return std::unexpected(PartXmlError::from_utf8(*bad));
  std::size_t pos = 0, index = 0;
  while (pos < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    // Counts characters from 1, not bytes: in "éé" followed by U+0001 the message names character
    // 3, although the byte offset is 4.
    ++index;
    if (b >= 0x20 && b < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp = base::decode_utf8_at(text, pos);
    if (!is_xml_char(cp)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
      return std::unexpected(PartXmlError::invalid_value(std::string(label) + " holds U+" + hex +
                                                         " at character " + std::to_string(index) +
                                                         ", a character XML 1.0 cannot carry"));
    }
  }
  return {};
}

void append_xml_special_escaped(std::string& out, std::string_view text) {
  append_escaped(out, text, kEscapeQuotes);
}

std::string escape_xml_special(std::string_view text) {
  std::string out;
  // This set must name every character that append_escaped rewrites, or text holding only the one
  // left out would be returned unescaped.
  if (text.find_first_of("&<>'\"") == std::string_view::npos) return std::string(text);
  out.reserve(text.size() + 16);
  append_xml_special_escaped(out, text);
  return out;
}

namespace {

// Parses an optionally signed decimal integer into [lo, hi].
template <class T>
XmlResult<T> parse_integer(std::string_view s) {
  using Wide = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
  // Nothing is trimmed, so a leading or trailing space is an InvalidDigit.
  if (s.empty()) return std::unexpected(PartXmlError::from_parse_int(ParseIntErrorKind::Empty));
  bool negative = false;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    // Unsigned types refuse any minus sign, even in "-0".
    if (negative && !std::is_signed_v<T>)
      return std::unexpected(PartXmlError::from_parse_int(ParseIntErrorKind::InvalidDigit));
    i = 1;
    // Without this a lone sign would skip the loop and parse as 0.
    if (s.size() == 1) return std::unexpected(PartXmlError::from_parse_int(ParseIntErrorKind::InvalidDigit));
  }
  // Accumulate towards the sign so the most negative value parses.
  Wide value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return std::unexpected(PartXmlError::from_parse_int(ParseIntErrorKind::InvalidDigit));
    Wide d = static_cast<Wide>(c - '0');
    if (negative) {
      // Tested before multiplying, so `value` itself cannot overflow. For int32 at -214748364, a
      // digit 8 gives the bound -214748364 and passes, reaching -2147483648; a digit 9 gives
      // -214748363 and fails.
      if (value < (static_cast<Wide>(std::numeric_limits<T>::min()) + d) / 10)
        return std::unexpected(PartXmlError::from_parse_int(ParseIntErrorKind::NegOverflow));
      value = value * 10 - d;
      if (value < static_cast<Wide>(std::numeric_limits<T>::min()))
        return std::unexpected(PartXmlError::from_parse_int(ParseIntErrorKind::NegOverflow));
    } else {
      // The same test towards the maximum: for int32 at 214748364, a digit 7 passes and reaches
      // 2147483647, while 8 lowers the bound to 214748363 and fails.
      if (value > (static_cast<Wide>(std::numeric_limits<T>::max()) - d) / 10)
        return std::unexpected(PartXmlError::from_parse_int(ParseIntErrorKind::PosOverflow));
      value = value * 10 + d;
    }
  }
  // The checks in the loop keep the value within T, so narrowing loses nothing.
  return static_cast<T>(value);
}

}  // namespace

XmlResult<std::int64_t> parse_int64(std::string_view t) { return parse_integer<std::int64_t>(t); }
XmlResult<std::int32_t> parse_int32(std::string_view t) { return parse_integer<std::int32_t>(t); }
XmlResult<std::uint32_t> parse_uint32(std::string_view t) { return parse_integer<std::uint32_t>(t); }
XmlResult<std::uint64_t> parse_uint64(std::string_view t) { return parse_integer<std::uint64_t>(t); }

}  // namespace kavlo::xml
