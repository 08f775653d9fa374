#include "xml/reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "xml/names.h"
#include "xml/suspicious_bytes.h"
#include "base/propagate.h"
#include "base/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavlo::xml {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";


// Characters XML 1.0 does not allow are checked in the same scans that find
// the ends of character data and tags, so that every byte of the input is
// looked at once. A "suspect" byte is a C0 control other than tab, line
// feed and carriage return (always forbidden), or 0xEF, the lead byte of
// U+FFFE and U+FFFF (forbidden only as those two); surrogates and values
// above U+10FFFF are not UTF-8, which the readers of decoded text refuse.
constexpr bool is_suspect(unsigned char c) { return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xEF; }

#if defined(__SSE2__)
// A mask of the suspect bytes of `v`.
inline __m128i suspect_bytes(__m128i v) {
  const __m128i low = _mm_set1_epi8(0x1F);
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, low), low);  // v <= 0x1F
  const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x09)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)));
  return _mm_or_si128(_mm_andnot_si128(allowed, control), _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xEF))));
}
#endif

// Index of the first of the bytes a or b, or of a suspect byte, in p[0, n),
// or n.
std::size_t find_first_of2_or_suspect(const char* p, std::size_t n, char a, char b) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), suspect_bytes(v));
    int m = _mm_movemask_epi8(hit);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  for (; i < n; ++i)
    if (p[i] == a || p[i] == b || is_suspect(static_cast<unsigned char>(p[i]))) return i;
  return n;
}

// Whether a[0, n) and b[0, n) are the same bytes. Element names are short:
// those of four to sixteen bytes are compared as two overlapping words.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  const auto word = [](const char* p, auto w) {
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8 && n <= 16)
    return word(a, std::uint64_t{}) == word(b, std::uint64_t{}) &&
           word(a + n - 8, std::uint64_t{}) == word(b + n - 8, std::uint64_t{});
  if (n >= 4 && n < 8)
    return word(a, std::uint32_t{}) == word(b, std::uint32_t{}) &&
           word(a + n - 4, std::uint32_t{}) == word(b + n - 4, std::uint32_t{});
  return std::memcmp(a, b, n) == 0;
}

// Index of the first suspect byte in p[0, n), or n.
std::size_t find_suspect(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Whole documents are scanned: sixty-four bytes at a time are looked at
  // for any byte below 0x20 or 0xEF (white space included), and only a
  // run that holds one is classified exactly.
  const __m128i c1f = _mm_set1_epi8(0x1F), ef = _mm_set1_epi8(static_cast<char>(0xEF));
  const auto rough = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, c1f), c1f), _mm_cmpeq_epi8(v, ef));
  };
  for (; i + 64 <= n; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(rough(i), rough(i + 16)), _mm_or_si128(rough(i + 32), rough(i + 48)));
    if (_mm_movemask_epi8(any) == 0) continue;
    for (std::size_t k = i; k < i + 64; k += 16) {
      const int m = _mm_movemask_epi8(suspect_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k))));
      if (m != 0) return k + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
    }
  }
  for (; i + 16 <= n; i += 16) {
    const int m = _mm_movemask_epi8(suspect_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  for (; i < n; ++i)
    if (is_suspect(static_cast<unsigned char>(p[i]))) return i;
  return n;
}

// The bytes that end a tag's name: white space, "/", ">", "<", a quote, "="
// and the suspect bytes (which end it only when they are forbidden).
constexpr std::array<bool, 256> kNameStops = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view(" \t\n\r/><\"'=")) t[c] = true;
  for (int c = 0; c < 256; ++c)
    if (is_suspect(static_cast<unsigned char>(c))) t[static_cast<std::size_t>(c)] = true;
  return t;
}();

// The character a suspect byte at input[i] starts when XML 1.0 forbids it;
// none for 0xEF starting anything but U+FFFE or U+FFFF.
std::optional<char32_t> forbidden_at(std::string_view input, std::size_t i) {
  const auto c = static_cast<unsigned char>(input[i]);
  if (c != 0xEF) return c;
  if (i + 2 < input.size() && static_cast<unsigned char>(input[i + 1]) == 0xBF) {
    const auto last = static_cast<unsigned char>(input[i + 2]);
    if (last == 0xBE || last == 0xBF) return static_cast<char32_t>(0xFFFE + (last - 0xBE));
  }
  return std::nullopt;
}

// "U+000B".
std::string code_point_name(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

// The end of the scan for a tag's ">" (see Reader::find_tag_close), one
// byte at a time over input[i, limit) with the value quoted by `quote`
// open (0: none), and the error of a tag that does not close there.
std::expected<std::size_t, XmlError> close_tag_bytewise(std::string_view input, std::size_t lt, std::size_t i,
                                                        std::size_t limit, char quote, std::size_t max_token_bytes) {
  for (; i < limit; ++i) {
    const char c = input[i];
    if (is_suspect(static_cast<unsigned char>(c))) {
      if (auto cp = forbidden_at(input, i))
        return std::unexpected(make_error(XmlErrorCode::ForbiddenCharacter, i, code_point_name(*cp)));
    } else if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      return i;
    } else if (c == '<') {
      return std::unexpected(make_error(XmlErrorCode::UnclosedTag, lt));
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  if (limit < input.size())
    return std::unexpected(make_error(XmlErrorCode::TokenLimitExceeded, lt, std::to_string(max_token_bytes)));
  return std::unexpected(make_error(XmlErrorCode::UnclosedTag, lt));
}

}  // namespace

std::size_t find_suspect_byte(std::string_view bytes, std::size_t from) {
  if (from >= bytes.size()) return bytes.size();
  return from + find_suspect(bytes.data() + from, bytes.size() - from);
}

std::string_view event_kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::StartTag: return "start";
    case EventKind::EndTag: return "end";
    case EventKind::EmptyTag: return "empty";
    case EventKind::Text: return "text";
    case EventKind::CData: return "cdata";
    case EventKind::Comment: return "comment";
    case EventKind::Declaration: return "decl";
    case EventKind::ProcessingInstruction: return "pi";
    case EventKind::DocType: return "doctype";
    case EventKind::EntityRef: return "entity";
    case EventKind::CharRef: return "charref";
    case EventKind::Eof: return "eof";
  }
  return "?";
}

// ---------------------------------------------------------------------------
// Attributes

namespace {

// Whether the name starting at `stored`, which lies before `name` in one
// tag, is `name`: the same bytes, then the "=" or white space that ends
// every attribute name. Both reads stay inside the tag, since `name` ends
// in it and `stored` starts before it.
bool same_stored_name(const char* stored, std::string_view name) {
  const char after = stored[name.size()];
  return (after == '=' || is_xml_space(after)) && std::memcmp(stored, name.data(), name.size()) == 0;
}

// The bytes that end an attribute name: white space, "=" and the quotes.
constexpr std::array<bool, 256> kAttributeNameStops = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view(" \t\n\r=\"'")) t[c] = true;
  return t;
}();

// Whether two attribute names are the same bytes. Names of one tag mostly
// differ in length or first byte, which are compared first.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

}  // namespace

std::size_t AttributeCursor::NameTable::slot_of(std::string_view name, std::uint32_t hash, const char* area) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.at == 0 || (slot.hash == hash && same_stored_name(area + (slot.at - 1), name))) return i;
  }
}

bool AttributeCursor::NameTable::insert(std::string_view name, std::string_view area) {
  // The home slot is taken from the same low bits the slot keeps, so that
  // growing needs no name.
  const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
  const auto offset = static_cast<std::size_t>(name.data() - area.data());
  if (offset >= UINT32_MAX) {
    if (!slots_.empty() && slots_[slot_of(name, hash, area.data())].at != 0) return false;
    if (!far_names_) far_names_.emplace();
    return far_names_->insert(name).second;
  }
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  Slot& slot = slots_[slot_of(name, hash, area.data())];
  if (slot.at != 0) return false;
  slot = Slot{static_cast<std::uint32_t>(offset + 1), hash};
  ++count_;
  return true;
}

void AttributeCursor::NameTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  // Grown once three quarters full: with eight slots to a cache line the
  // probes stay within a line or two, and the table stays small enough for
  // a tag of many thousands of names to keep most of it in the cache.
  slots_.assign(old.empty() ? 128 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.at == 0) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].at != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::expected<std::optional<Attribute>, XmlError> AttributeCursor::next() {
  const std::size_t n = area_.size();
  const char* a = area_.data();
  auto fail = [&](XmlErrorCode code, std::size_t at, std::string_view detail = {}) {
    std::size_t off = static_cast<std::size_t>(a - base_) + at;
    pos_ = n;
    return std::unexpected(make_error(code, off, detail));
  };
  std::size_t pos = pos_;
  const std::size_t before = pos;
  while (pos < n && is_xml_space(a[pos])) ++pos;
  if (pos >= n) {
    pos_ = pos;
    return std::optional<Attribute>{};
  }
  if (pos == before) return fail(XmlErrorCode::AttributeMissingSpace, pos);
  const std::size_t name_start = pos;
  while (pos < n && !kAttributeNameStops[static_cast<unsigned char>(a[pos])]) ++pos;
  const std::string_view name(a + name_start, pos - name_start);
  if (name.empty()) return fail(XmlErrorCode::AttributeExpectedName, name_start);
  // Most attributes are written name="value": the blanks around "=" are
  // looked for only when that form is not there.
  if (pos + 1 < n && a[pos] == '=' && (a[pos + 1] == '"' || a[pos + 1] == '\'')) {
    ++pos;
  } else {
    while (pos < n && is_xml_space(a[pos])) ++pos;
    if (pos >= n || a[pos] != '=') return fail(XmlErrorCode::AttributeMissingEquals, name_start, name);
    ++pos;
    while (pos < n && is_xml_space(a[pos])) ++pos;
    if (pos >= n || (a[pos] != '"' && a[pos] != '\'')) return fail(XmlErrorCode::AttributeUnquoted, name_start, name);
  }
  const char quote = a[pos];
  const std::size_t value_start = pos + 1;
  const void* close = std::memchr(a + value_start, quote, n - value_start);
  if (close == nullptr) return fail(XmlErrorCode::AttributeUnclosed, name_start, name);
  const std::size_t value_end = static_cast<std::size_t>(static_cast<const char*>(close) - a);
  if (check_duplicates_ && !first_of_name(name)) return fail(XmlErrorCode::AttributeDuplicate, name_start, name);
  pos_ = value_end + 1;
  Attribute attr;
  attr.name = name;
  attr.value = std::string_view(a + value_start, value_end - value_start);
  attr.quote = quote;
  attr.raw = std::string_view(a + name_start, pos_ - name_start);
  return std::optional<Attribute>{attr};
}

bool AttributeCursor::first_of_name(std::string_view name) {
  // A short list is scanned; a long one switches to a hash set so that a
  // hostile tag with millions of attributes stays linear.
  if (seen_set_.empty() && seen_count_ < 32) {
    const std::size_t inline_count = std::min(seen_count_, kInlineSeen);
    for (std::size_t k = 0; k < inline_count; ++k)
      if (same_name(inline_seen_[k], name)) return false;
    for (const std::string_view seen : seen_)
      if (same_name(seen, name)) return false;
    if (seen_count_ < kInlineSeen) {
      inline_seen_[seen_count_] = name;
    } else {
      // Room for the rest of the short list at once.
      if (seen_.empty()) seen_.reserve(32 - kInlineSeen);
      seen_.push_back(name);
    }
    ++seen_count_;
    return true;
  }
  if (seen_set_.empty()) {
    for (std::size_t k = 0; k < kInlineSeen; ++k) seen_set_.insert(inline_seen_[k], area_);
    for (std::string_view seen : seen_) seen_set_.insert(seen, area_);
    seen_ = {};
  }
  return seen_set_.insert(name, area_);
}

// ---------------------------------------------------------------------------
// Reader

Reader::Reader(std::string_view input, ReaderOptions options) : input_(input), options_(options) {
  if (input_.starts_with(kBom)) bom_ = pos_ = kBom.size();
}

XmlError Reader::error(XmlErrorCode code, std::size_t offset, std::string_view detail) const {
  return make_error(code, offset, detail);
}

Event Reader::make(EventKind kind, std::size_t start, std::size_t end, std::string_view content,
                   std::string_view name) {
  // Every caller passes offsets inside the input: the view is made without
  // the bounds check of substr.
  Event e;
  e.kind = kind;
  e.start = start;
  e.end = end;
  e.raw = std::string_view(input_.data() + start, end - start);
  e.content = content;
  e.name = name;
  e.base = input_.data();
  return e;
}

std::optional<XmlError> Reader::forbidden_in(std::size_t from, std::size_t to) const {
  while (from < to) {
    const std::size_t k = from + find_first_of2_or_suspect(input_.data() + from, to - from, '\0', '\0');
    if (k >= to) return std::nullopt;
    if (auto cp = forbidden_at(input_, k)) return error(XmlErrorCode::ForbiddenCharacter, k, code_point_name(*cp));
    from = k + 1;
  }
  return std::nullopt;
}

std::size_t Reader::find_bounded(std::string_view needle, std::size_t from, std::size_t token_start,
                                 bool& over_limit) const {
  const std::size_t n = input_.size();
  std::size_t limit = n;
  if (options_.max_token_bytes < n - token_start) limit = token_start + options_.max_token_bytes;
  over_limit = false;
  if (from >= limit) {
    over_limit = limit < n;
    return std::string_view::npos;
  }
  std::string_view hay = input_.substr(from, limit - from);
  std::size_t at = hay.find(needle);
  if (at == std::string_view::npos) {
    over_limit = limit < n;
    return at;
  }
  return from + at;
}

// Called for every tag: made part of next() rather than a call of its own.
[[gnu::always_inline]] inline std::expected<Event, XmlError> Reader::read_markup() {
  const std::size_t lt = pos_;
  const std::size_t n = input_.size();
  if (lt + 1 >= n) return std::unexpected(error(XmlErrorCode::UnclosedTag, lt));
  switch (input_[lt + 1]) {
    case '/': return read_end_tag(lt);
    case '!': return read_bang(lt);
    case '?': return read_question(lt);
    default: return read_tag(lt);
  }
}

std::expected<Event, XmlError> Reader::next() {
  const std::size_t n = input_.size();
  if (pos_ >= n) return make(EventKind::Eof, n, n, {}, {});
  const char c = input_[pos_];
  if (c == '<') return read_markup();
  if (c == '&') return read_reference(pos_);
  // Character data up to the next markup or reference.
  const std::size_t start = pos_;
  std::size_t span = n - start;
  bool capped = false;
  if (options_.max_text_bytes < span) {
    span = options_.max_text_bytes + 1;
    capped = true;
  }
  std::size_t len = 0;
  for (;;) {
    len += find_first_of2_or_suspect(input_.data() + start + len, span - len, '<', '&');
    if (len == span || !is_suspect(static_cast<unsigned char>(input_[start + len]))) break;
    if (auto cp = forbidden_at(input_, start + len))
      return std::unexpected(error(XmlErrorCode::ForbiddenCharacter, start + len, code_point_name(*cp)));
    ++len;
  }
  if (len == span && capped)
    return std::unexpected(error(XmlErrorCode::TokenLimitExceeded, start, std::to_string(options_.max_text_bytes)));
  Event e = make(EventKind::Text, start, start + len, input_.substr(start, len), {});
  pos_ = start + len;
  return e;
}

std::size_t Reader::scan_tag_name(std::size_t from) const {
  const std::size_t n = input_.size();
  const char* p = input_.data();
  std::size_t i = from;
#if defined(__SSE2__)
  // Names are short: one block of sixteen bytes holds most of them.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i low = _mm_set1_epi8(0x20);
    __m128i stop = _mm_cmpeq_epi8(_mm_max_epu8(v, low), low);  // white space and controls
    for (const char c : {'/', '>', '<', '"', '\'', '=', '\xEF'})
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    if (const int m = _mm_movemask_epi8(stop); m != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (i < n && !kNameStops[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

std::expected<std::size_t, XmlError> Reader::find_tag_close(std::size_t lt, std::size_t from) const {
  const std::size_t n = input_.size();
  const char* p = input_.data();
  const std::size_t limit = options_.max_token_bytes < n - lt ? lt + options_.max_token_bytes : n;
  // Find the closing ">" outside quoted values, checking every byte on the
  // way: outside a value, ">" ends the tag, "<" is an error and a quote opens
  // a value; inside one only its closing quote counts. Sixteen bytes are
  // classified at once.
  std::size_t i = from;
  char quote = 0;  // the quote of the value open at i, or 0
#if defined(__SSE2__)
  for (; i + 16 <= limit; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto mark = [&](char c) {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
    };
    const unsigned greater = mark('>'), less = mark('<'), dquote = mark('"'), squote = mark('\'');
    // Controls below 0x20 and 0xEF may be forbidden: a block holds none
    // of them (white space aside) nearly always.
    const __m128i c1f = _mm_set1_epi8(0x1F);
    const unsigned rare = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(_mm_max_epu8(v, c1f), c1f), _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xEF))))));
    if ((rare | squote) == 0) {
      // Only double quotes: the bytes inside values are those after an odd
      // number of them (a prefix parity), counting the value open on entry.
      unsigned inside = dquote;
      inside ^= inside << 1;
      inside ^= inside << 2;
      inside ^= inside << 4;
      inside ^= inside << 8;
      if (quote == '"') inside = ~inside;
      if (quote == 0 || quote == '"') {
        if (const unsigned stops = (greater | less) & ~inside & 0xFFFF; stops != 0) {
          const unsigned at = static_cast<unsigned>(__builtin_ctz(stops));
          if (less & (1u << at)) return std::unexpected(error(XmlErrorCode::UnclosedTag, lt));
          return i + at;
        }
        if (__builtin_popcount(dquote) & 1) quote = quote == 0 ? '"' : 0;
      }
      continue;  // inside a value in single quotes the whole block is value
    }
    const unsigned suspect = static_cast<unsigned>(_mm_movemask_epi8(suspect_bytes(v)));
    const unsigned outside = greater | less | dquote | squote | suspect;
    unsigned handled = 0;  // the bits up to the last mark handled
    for (;;) {
      const unsigned wanted = (quote == 0 ? outside : (quote == '"' ? dquote : squote) | suspect) & ~handled;
      if (wanted == 0) break;
      const unsigned at = static_cast<unsigned>(__builtin_ctz(wanted));
      const unsigned bit = 1u << at;
      handled = (2u << at) - 1;
      const std::size_t k = i + at;
      if (suspect & bit) {
        if (auto cp = forbidden_at(input_, k))
          return std::unexpected(error(XmlErrorCode::ForbiddenCharacter, k, code_point_name(*cp)));
      } else if (quote != 0) {
        quote = 0;
      } else if (greater & bit) {
        return k;
      } else if (less & bit) {
        return std::unexpected(error(XmlErrorCode::UnclosedTag, lt));
      } else {
        quote = p[k];
      }
    }
  }
#endif
  return close_tag_bytewise(input_, lt, i, limit, quote, options_.max_token_bytes);
}

std::expected<Event, XmlError> Reader::read_tag(std::size_t lt) {
  const std::size_t n = input_.size();
  const char* p = input_.data();
  // The name ends at the first stop byte; 0xEF stops it only when it starts
  // a forbidden character.
  std::size_t i = scan_tag_name(lt + 1);
  while (i < n && is_suspect(static_cast<unsigned char>(p[i]))) {
    if (auto cp = forbidden_at(input_, i))
      return std::unexpected(error(XmlErrorCode::ForbiddenCharacter, i, code_point_name(*cp)));
    i = scan_tag_name(i + 1);
  }
  if (i == lt + 1) {
    if (i >= n) return std::unexpected(error(XmlErrorCode::UnclosedTag, lt));
    return std::unexpected(error(XmlErrorCode::ExpectedName, lt));
  }
  // A name runs up to white space, "/" or ">": a quote or "=" straight after
  // it would make the name end where no reader of names expects it to.
  if (i < n && (p[i] == '"' || p[i] == '\'' || p[i] == '='))
    return std::unexpected(error(XmlErrorCode::AttributeMissingSpace, i));
  const std::size_t name_end = i;
  KAVLO_TRY_ASSIGN(const std::size_t gt, find_tag_close(lt, name_end));
  const std::string_view name(p + lt + 1, name_end - lt - 1);
  if (gt - 1 >= name_end && p[gt - 1] == '/') {
    pos_ = gt + 1;
    return make(EventKind::EmptyTag, lt, gt + 1, std::string_view(p + lt + 1, gt - 2 - lt), name);
  }
  if (open_.size() >= options_.max_depth)
    return std::unexpected(error(XmlErrorCode::DepthLimitExceeded, lt, std::to_string(options_.max_depth)));
  open_.push_back(name);
  pos_ = gt + 1;
  return make(EventKind::StartTag, lt, gt + 1, std::string_view(p + lt + 1, gt - lt - 1), name);
}

std::expected<Event, XmlError> Reader::read_end_tag(std::size_t lt) {
  // Most end tags name the open element and end right after the name. Its
  // bytes passed every check when its start tag was read, so the same bytes
  // here need none.
  if (!open_.empty()) {
    const std::string_view open = open_.back();
    const std::size_t gt = lt + 2 + open.size();
    const std::size_t n = input_.size();
    const std::size_t limit = options_.max_token_bytes < n - lt ? lt + options_.max_token_bytes : n;
    if (gt < limit && input_[gt] == '>' && same_bytes(input_.data() + lt + 2, open.data(), open.size())) {
      const std::string_view name(input_.data() + lt + 2, open.size());
      open_.pop_back();
      pos_ = gt + 1;
      return make(EventKind::EndTag, lt, gt + 1, name, name);
    }
  }
  bool over = false;
  std::size_t gt = find_bounded(">", lt + 2, lt, over);
  if (gt == std::string_view::npos) {
    if (over) return std::unexpected(token_limit_error(lt));
    return std::unexpected(error(XmlErrorCode::UnclosedEndTag, lt));
  }
  if (auto bad = forbidden_in(lt + 2, gt)) return std::unexpected(std::move(*bad));
  std::string_view inner = input_.substr(lt + 2, gt - lt - 2);
  std::size_t k = 0;
  while (k < inner.size() && !is_xml_space(inner[k])) ++k;
  std::string_view name = inner.substr(0, k);
  if (name.empty() || name.find('<') != std::string_view::npos)
    return std::unexpected(error(XmlErrorCode::ExpectedName, lt));
  for (std::size_t j = k; j < inner.size(); ++j)
    if (!is_xml_space(inner[j])) return std::unexpected(error(XmlErrorCode::InvalidEndTag, lt, inner));
  if (open_.empty()) {
    if (!options_.allow_unmatched_end)
      return std::unexpected(error(XmlErrorCode::EndTagWithoutStart, lt, name));
  } else {
    if (options_.check_end_names && open_.back() != name) {
      std::string detail = "expected </" + std::string(open_.back()) + ">, found </" + std::string(name) + ">";
      return std::unexpected(error(XmlErrorCode::MismatchedEndTag, lt, detail));
    }
    open_.pop_back();
  }
  Event e = make(EventKind::EndTag, lt, gt + 1, inner, name);
  pos_ = gt + 1;
  return e;
}

std::expected<Event, XmlError> Reader::read_bang(std::size_t lt) {
  std::string_view rest = input_.substr(lt);
  if (rest.starts_with("<!--")) return read_comment(lt);
  if (rest.starts_with("<![CDATA[")) return read_cdata(lt);
  if (rest.starts_with("<!DOCTYPE")) return read_doctype(lt);
  if (rest.size() < 9 && (std::string_view("<!--").starts_with(rest) ||
                          std::string_view("<![CDATA[").starts_with(rest) ||
                          std::string_view("<!DOCTYPE").starts_with(rest))) {
    if (rest.starts_with("<!-")) return std::unexpected(error(XmlErrorCode::UnclosedComment, lt));
    if (rest.starts_with("<![")) return std::unexpected(error(XmlErrorCode::UnclosedCData, lt));
    return std::unexpected(error(XmlErrorCode::UnclosedDocType, lt));
  }
  return std::unexpected(error(XmlErrorCode::InvalidBangMarkup, lt));
}

XmlError Reader::token_limit_error(std::size_t lt) const {
  return error(XmlErrorCode::TokenLimitExceeded, lt, std::to_string(options_.max_token_bytes));
}

std::expected<Event, XmlError> Reader::read_comment(std::size_t lt) {
  bool over = false;
  std::size_t close = find_bounded("-->", lt + 4, lt, over);
  if (close == std::string_view::npos) {
    if (over) return std::unexpected(token_limit_error(lt));
    return std::unexpected(error(XmlErrorCode::UnclosedComment, lt));
  }
  if (auto bad = forbidden_in(lt + 4, close)) return std::unexpected(std::move(*bad));
  std::string_view content = input_.substr(lt + 4, close - lt - 4);
  if (options_.check_comments) {
    std::size_t dd = content.find("--");
    if (dd != std::string_view::npos || content.ends_with("-"))
      return std::unexpected(error(XmlErrorCode::InvalidComment, lt));
  }
  Event e = make(EventKind::Comment, lt, close + 3, content, {});
  pos_ = close + 3;
  return e;
}

std::expected<Event, XmlError> Reader::read_cdata(std::size_t lt) {
  bool over = false;
  std::size_t close = find_bounded("]]>", lt + 9, lt, over);
  if (close == std::string_view::npos) {
    if (over) return std::unexpected(token_limit_error(lt));
    return std::unexpected(error(XmlErrorCode::UnclosedCData, lt));
  }
  if (auto bad = forbidden_in(lt + 9, close)) return std::unexpected(std::move(*bad));
  Event e = make(EventKind::CData, lt, close + 3, input_.substr(lt + 9, close - lt - 9), {});
  pos_ = close + 3;
  return e;
}

std::expected<Event, XmlError> Reader::read_doctype(std::size_t lt) {
  const std::size_t n = input_.size();
  const std::size_t limit = options_.max_token_bytes < n - lt ? lt + options_.max_token_bytes : n;
  std::size_t i = lt + 9;
  std::size_t ws = i;
  while (i < limit && is_xml_space(input_[i])) ++i;
  if (i >= limit) {
    if (limit < n) return std::unexpected(token_limit_error(lt));
    return std::unexpected(error(XmlErrorCode::UnclosedDocType, lt));
  }
  if (i == ws || input_[i] == '>' || input_[i] == '[')
    return std::unexpected(error(XmlErrorCode::MissingDocTypeName, lt));
  const std::size_t gt = doctype_close(i, limit);
  if (gt == std::string_view::npos) {
    if (limit < n) return std::unexpected(token_limit_error(lt));
    return std::unexpected(error(XmlErrorCode::UnclosedDocType, lt));
  }
  if (auto bad = forbidden_in(lt + 9, gt)) return std::unexpected(std::move(*bad));
  Event e = make(EventKind::DocType, lt, gt + 1, input_.substr(lt + 9, gt - lt - 9), {});
  pos_ = gt + 1;
  return e;
}

// Scans to the closing ">", stepping over quoted literals, comments and the
// internal subset. Declarations inside are never interpreted.
std::size_t Reader::doctype_close(std::size_t i, std::size_t limit) const {
  int brackets = 0;
  while (i < limit) {
    char c = input_[i];
    if (c == '"' || c == '\'') {
      const void* q = std::memchr(input_.data() + i + 1, c, limit - i - 1);
      if (q == nullptr) return std::string_view::npos;
      i = static_cast<std::size_t>(static_cast<const char*>(q) - input_.data()) + 1;
      continue;
    }
    if (c == '<' && input_.substr(i).starts_with("<!--")) {
      std::size_t close = input_.substr(0, limit).find("-->", i + 4);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 3;
      continue;
    }
    // A processing instruction in the subset may hold a lone quote.
    if (c == '<' && input_.substr(i).starts_with("<?")) {
      std::size_t close = input_.substr(0, limit).find("?>", i + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 2;
      continue;
    }
    if (c == '[') ++brackets;
    else if (c == ']') --brackets;
    else if (c == '>' && brackets <= 0) return i;
    ++i;
  }
  return std::string_view::npos;
}

std::expected<Event, XmlError> Reader::read_question(std::size_t lt) {
  const std::size_t n = input_.size();
  std::size_t i = lt + 2;
  while (i < n && !is_xml_space(input_[i]) && !input_.substr(i).starts_with("?>")) ++i;
  std::string_view target = input_.substr(lt + 2, i - lt - 2);
  const bool decl = target == "xml";
  bool over = false;
  std::size_t close = find_bounded("?>", lt + 2, lt, over);
  if (close == std::string_view::npos) {
    if (over) return std::unexpected(token_limit_error(lt));
    return std::unexpected(
        error(decl ? XmlErrorCode::UnclosedDeclaration : XmlErrorCode::UnclosedProcessingInstruction, lt));
  }
  if (auto bad = forbidden_in(lt + 2, close)) return std::unexpected(std::move(*bad));
  if (i > close) target = input_.substr(lt + 2, close - lt - 2);
  Event e = make(decl ? EventKind::Declaration : EventKind::ProcessingInstruction, lt, close + 2,
                 input_.substr(lt + 2, close - lt - 2), target);
  pos_ = close + 2;
  return e;
}

std::expected<Event, XmlError> Reader::read_reference(std::size_t amp) {
  const std::size_t n = input_.size();
  const std::size_t limit = options_.max_token_bytes < n - amp ? amp + options_.max_token_bytes : n;
  std::size_t i = amp + 1;
  while (i < limit) {
    char c = input_[i];
    if (c == ';' || is_xml_space(c) || c == '<' || c == '&' || c == '>' || c == '"' || c == '\'') break;
    ++i;
  }
  if (i >= limit && limit < n)
    return std::unexpected(error(XmlErrorCode::TokenLimitExceeded, amp, std::to_string(options_.max_token_bytes)));
  if (i >= n || input_[i] != ';') return std::unexpected(error(XmlErrorCode::UnclosedReference, amp));
  if (auto bad = forbidden_in(amp + 1, i)) return std::unexpected(std::move(*bad));
  std::string_view name = input_.substr(amp + 1, i - amp - 1);
  // "&;" names nothing; it must not pass as a reference event.
  if (name.empty()) return std::unexpected(error(XmlErrorCode::InvalidReference, amp, name));
  EventKind kind = name.starts_with('#') ? EventKind::CharRef : EventKind::EntityRef;
  Event e = make(kind, amp, i + 1, name, name);
  pos_ = i + 1;
  return e;
}

std::expected<Event, XmlError> Reader::skip_to_end() {
  const std::size_t target = open_.size();
  if (target == 0) return make(EventKind::Eof, input_.size(), input_.size(), {}, {});
  for (;;) {
    auto ev = next();
    if (!ev) return ev;
    if (ev->kind == EventKind::Eof) return ev;
    if (ev->kind == EventKind::EndTag && open_.size() < target) return ev;
  }
}

void Reader::skip_read_element(std::size_t end) {
  if (!open_.empty()) open_.pop_back();
  pos_ = std::min(end, input_.size());
}

std::expected<std::string_view, XmlError> declaration_version(const Event& decl) {
  AttributeCursor cursor = decl.attributes(true);
  auto first = cursor.next();
  if (!first) return std::unexpected(first.error());
  if (!*first || (*first)->name != "version")
    return std::unexpected(make_error(XmlErrorCode::MissingDeclarationVersion, decl.start));
  std::string_view v = (*first)->value;
  if (v != "1.0" && v != "1.1")
    return std::unexpected(make_error(XmlErrorCode::UnknownDeclarationVersion, decl.offset_of(v), v));
  return v;
}

// ---------------------------------------------------------------------------
// Values and references

std::optional<char32_t> reference_code_point(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name[0] != '#') {
    if (name == "amp") return U'&';
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "apos") return U'\'';
    if (name == "quot") return U'"';
    return std::nullopt;
  }
  std::string_view digits = name.substr(1);
  int radix = 10;
  if (digits.starts_with('x')) {
    radix = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    value = value * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(d);
    if (value > 0x10FFFF) return std::nullopt;
  }
  return static_cast<char32_t>(value);
}

std::optional<char32_t> resolve_reference(std::string_view name) {
  // A reference may only name a character the document could hold: one a
  // writer can put back as it is and any reader accepts again (no NUL, C0
  // controls but tab, line feed and carriage return, surrogates, U+FFFE or
  // U+FFFF).
  const std::optional<char32_t> cp = reference_code_point(name);
  if (!cp || !is_xml_char(*cp)) return std::nullopt;
  return cp;
}

bool is_plain_value(std::string_view raw) {
  const char* p = raw.data();
  const std::size_t n = raw.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i c1f = _mm_set1_epi8(0x1F), amp = _mm_set1_epi8('&');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // The top bit of a byte from 0x80 marks it in the mask as it is.
    const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, c1f), c1f), _mm_cmpeq_epi8(v, amp)), v);
    if (_mm_movemask_epi8(odd) != 0) return false;
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x80 || c == '&') return false;
  }
  return true;
}

namespace {

// Whether decoding `raw` in `mode` may change it: the first byte that may
// need work, or npos when none does (after the caller checked the UTF-8).
std::size_t first_to_decode(std::string_view raw, ValueMode mode) {
  if (mode == ValueMode::Raw) return std::string_view::npos;
  const bool normalize = mode == ValueMode::Normalize10 || mode == ValueMode::Normalize11;
  const bool v11 = mode == ValueMode::Normalize11;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '&') return i;
    if (normalize && (c == '\r' || c == '\n' || c == '\t')) return i;
    if (v11 && (c == '\xC2' || c == '\xE2')) return i;
  }
  return std::string_view::npos;
}

// Decodes `raw` into `out` (in place of what it held) from `first`, the
// first byte that may need work; the bytes before it are copied at once.
std::expected<void, XmlError> decode_from(std::string_view raw, ValueMode mode, std::size_t offset, std::size_t first,
                                          std::string& out) {
  const bool normalize = mode == ValueMode::Normalize10 || mode == ValueMode::Normalize11;
  const bool v11 = mode == ValueMode::Normalize11;
  const std::size_t n = raw.size();
  out.clear();
  out.reserve(raw.size());
  out.append(raw.data(), first);
  for (std::size_t i = first; i < n;) {
    const char c = raw[i];
    if (c == '&') {
      std::size_t semi = raw.find(';', i + 1);
      if (semi == std::string_view::npos)
        return std::unexpected(make_error(XmlErrorCode::UnclosedReference, offset + i));
      std::string_view name = raw.substr(i + 1, semi - i - 1);
      auto cp = resolve_reference(name);
      if (!cp) return std::unexpected(make_error(XmlErrorCode::InvalidReference, offset + i, name));
      base::append_utf8(out, *cp);
      i = semi + 1;
      continue;
    }
    if (normalize) {
      if (c == '\r') {
        out.push_back(' ');
        ++i;
        if (i < n && raw[i] == '\n') ++i;
        else if (v11 && raw.substr(i).starts_with("\xC2\x85")) i += 2;
        continue;
      }
      if (c == '\n' || c == '\t') {
        out.push_back(' ');
        ++i;
        continue;
      }
      if (v11 && (raw.substr(i).starts_with("\xC2\x85") || raw.substr(i).starts_with("\xE2\x80\xA8"))) {
        out.push_back(' ');
        i += raw[i] == '\xC2' ? 2 : 3;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return {};
}

}  // namespace

std::expected<std::string_view, XmlError> decode_attribute_view(std::string_view raw, ValueMode mode,
                                                                std::string& scratch, std::size_t offset) {
  if (is_plain_value(raw)) return raw;
  if (auto bad = base::validate_utf8(raw))
    return std::unexpected(make_error(XmlErrorCode::InvalidUtf8, offset + bad->valid_up_to));
  // Most values hold nothing to resolve or normalise: a whole plain value is
  // taken as it stands.
  const std::size_t first = first_to_decode(raw, mode);
  if (first == std::string_view::npos) return raw;
  KAVLO_TRY(decode_from(raw, mode, offset, first, scratch));
  return std::string_view(scratch);
}

std::expected<std::string, XmlError> decode_attribute_value(std::string_view raw, ValueMode mode,
                                                            std::size_t offset) {
  std::string decoded;
  KAVLO_TRY_ASSIGN(const std::string_view value, decode_attribute_view(raw, mode, decoded, offset));
  // A decoded value already lies in its own string; a value taken as it
  // stands is copied once.
  if (value.data() == decoded.data()) return decoded;
  return std::string(value);
}

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace kavlo::xml
