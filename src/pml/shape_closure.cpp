// The byte walk of ClosureScan::quick_pass_over.
#include "pml/shape_closure.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "xml/names.h"

namespace kavlo::pml::shape_detail {

namespace {

// The classes of bytes the walk takes in element and attribute names: 0
// for any other byte, a plain name byte (ASCII letters, digits and "_.-"),
// and the colon, which also marks the name as prefixed.
constexpr unsigned char kNameByte = 1;
constexpr unsigned char kColonByte = 3;
constexpr auto kNameClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<unsigned char>(c)] = kNameByte;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<unsigned char>(c)] = kNameByte;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = kNameByte;
  for (unsigned char c : {'_', '.', '-'}) table[c] = kNameByte;
  table[static_cast<unsigned char>(':')] = kColonByte;
  return table;
}();

// The bytes that end a run of text: a tag or a reference.
constexpr auto kTextStop = [] {
  std::array<bool, 256> table{};
  table[static_cast<unsigned char>('<')] = true;
  table[static_cast<unsigned char>('&')] = true;
  return table;
}();

// The bytes that stop the walk through a value: either quote, a reference
// and a colon (a value with a colon may name a prefix).
constexpr auto kValueStop = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'"', '\'', '&', ':'}) table[c] = true;
  return table;
}();

// More open declarations, distinct uses or attributes of one tag than this
// and the walk leaves the element to the tag by tag reading, whose lookups
// stay linear however many there are.
constexpr std::size_t kQuickRoom = 32;

// Comparisons with kept elements that fail may cost this many bytes for
// each byte the walk has passed, and this many more, before the walk stops
// comparing: the walk stays linear in the element's size.
constexpr std::size_t kCompareShare = 32;
constexpr std::size_t kCompareAllowance = std::size_t{1} << 20;

// Byte equality that settles most unequal short names without a library
// call.
bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  if (a[0] != b[0] || a.back() != b.back()) return false;
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Whether the `size` bytes at `at` are `name`: names are short, a loop
// beats a library call.
bool bytes_are(const char* at, std::string_view name) {
  for (std::size_t k = 0; k < name.size(); ++k)
    if (at[k] != name[k]) return false;
  return true;
}

// Whether the bytes at `at` begin with `text`, a word at a time: tags are
// mostly a few dozen bytes.
bool starts_with_bytes(const char* at, std::string_view text) {
  const char* b = text.data();
  std::size_t size = text.size();
  for (; size >= 8; size -= 8, at += 8, b += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, at, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; size > 0; --size)
    if (*at++ != *b++) return false;
  return true;
}

// Start tags walked before: a tag whose bytes repeat one kept here walks
// the same way (its form, its attributes and the prefixes they use are
// functions of its bytes), so the walk compares bytes instead. Tags that
// declare namespaces are not kept.
struct KeptTag {
  std::string_view text;                   // the tag, "<" to ">"
  std::uint64_t generation = 0;            // the walk that kept it
  std::array<std::string_view, 3> uses{};  // the prefixes it uses
  std::size_t name_size = 0;               // its name's bytes
  std::size_t prefix_size = 0;             // its prefix's bytes (none: 0)
  std::uint8_t count = 0;                  // how many of `uses` are set
  bool empty = false;                      // a self-closing tag
};
constexpr std::size_t kKeptTags = 256;
struct KeptTags {
  std::array<KeptTag, kKeptTags> slots{};
  std::uint64_t generation = 0;
};
thread_local KeptTags kept_tags;


// Elements walked before, found the same way: an element whose tags all
// use one prefix, the same, and declare nothing walks the same way wherever
// its bytes stand at the same level, and uses that prefix alone.
struct KeptElement {
  std::string_view text;         // the element, its start tag's "<" to its end tag's ">"
  std::uint64_t generation = 0;  // the walk that kept it
  std::size_t depth = 0;         // elements open in the walk around it
  std::size_t prefix_size = 0;   // its prefix's bytes (none: 0)
};
constexpr std::size_t kKeptElements = 256;
struct KeptElements {
  std::array<KeptElement, kKeptElements> slots{};
};
thread_local KeptElements kept_elements;

// Kept tags and elements are found by the eight bytes after their "<" (the
// name, mostly, and what follows it), so that a repeat is passed over
// without walking even its name.
std::uint64_t window_hash(const char* at) {
  std::uint64_t window;
  std::memcpy(&window, at, 8);
  return window * 0x9E3779B97F4A7C15ULL;
}
static_assert(kKeptTags == 256 && kKeptElements == 256);
std::size_t kept_tag_slot(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 56); }
std::size_t kept_element_slot(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 56); }

bool is_declaration(std::string_view name) {
  return name.size() >= 5 && name[0] == 'x' && name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':');
}

// The prefix of a qualified name, empty when it has none.
std::string_view prefix_of(std::string_view qname) {
  for (std::size_t i = 0; i < qname.size(); ++i)
    if (qname[i] == ':') return qname.substr(0, i);
  return {};
}

}  // namespace

bool ClosureScan::quick_pass_over(xml::Reader& reader, const xml::Event& tag) {
  if (tag.kind != xml::EventKind::StartTag) return false;
  const xml::ReaderOptions& options = reader.options();
  const std::size_t max_depth = options.max_depth;
  if (reader.depth() > max_depth) return false;
  // A child k levels below the element is refused by the tokenizer when
  // depth() + k - 1 reaches the limit.
  const std::size_t room = max_depth - reader.depth();
  const std::string_view input = reader.input();
  const char* p = input.data();
  // The walk stays within one token's limit from the element's start, so
  // that no token inside can reach it.
  std::size_t n = input.size();
  if (options.max_token_bytes < n - tag.start) n = tag.start + options.max_token_bytes;

  quick_open_.clear();
  quick_counts_.clear();
  quick_declared_.clear();
  quick_uses_.clear();
  quick_marks_.clear();
  // Counts the tags that use more than their own prefix, or another prefix
  // than their parent's: an element during whose walk none was met uses its
  // own prefix alone.
  std::uint64_t events = 0;
  const std::uint64_t generation = ++kept_tags.generation;
  std::string_view last_use;
  bool have_last_use = false;
  bool overflow = false;
  // What failed comparisons with kept elements cost, against a budget in
  // proportion to the bytes walked, so that the walk stays linear.
  std::size_t compared = 0;
  bool compare = true;
  auto use = [&](std::string_view prefix) {
    if (have_last_use && prefix.size() == last_use.size() &&
        (prefix.empty() || (prefix[0] == last_use[0] && prefix == last_use)))
      return;
    for (const auto& declared : quick_declared_)
      if (declared == prefix) return;
    bool known = false;
    for (const auto& u : quick_uses_)
      if (u == prefix) {
        known = true;
        break;
      }
    if (!known) {
      if (quick_uses_.size() == kQuickRoom) {
        overflow = true;
        return;
      }
      quick_uses_.push_back(prefix);
    }
    last_use = prefix;
    have_last_use = true;
  };

  std::size_t i = tag.start;
  for (;;) {
    if (i >= n) return false;
    if (p[i] != '<') {
      // Text up to the next tag; its references must be ones the tokenizer
      // takes.
      for (;;) {
        while (i < n && !kTextStop[static_cast<unsigned char>(p[i])]) ++i;
        if (i >= n) return false;
        if (p[i] == '<') break;
        std::size_t j = i + 1;
        while (j < n) {
          const char c = p[j];
          if (c == ';' || xml::is_xml_space(c) || c == '<' || c == '&' || c == '>' || c == '"' || c == '\'') break;
          ++j;
        }
        if (j >= n || p[j] != ';' || j == i + 1) return false;
        i = j + 1;
      }
    }
    if (i + 1 >= n) return false;
    const char second = p[i + 1];
    if (second == '/') {
      const std::string_view open = quick_open_.back();
      const std::size_t name_at = i + 2, close = name_at + open.size();
      if (close >= n || p[close] != '>' || !bytes_are(p + name_at, open)) return false;
      quick_open_.pop_back();
      quick_declared_.resize(quick_declared_.size() - quick_counts_.back());
      quick_counts_.pop_back();
      const QuickMark mark = quick_marks_.back();
      quick_marks_.pop_back();
      i = close + 1;
      if (mark.single_prefix && mark.events == events && compare && mark.hashed)
        kept_elements.slots[mark.slot] = {input.substr(mark.start, i - mark.start), generation, quick_open_.size(),
                                          mark.prefix.size()};
      if (quick_open_.empty()) break;
      // A declaration closed may uncover a prefix cached as a use: uses
      // only grow, so the cache stays right.
      continue;
    }
    if (second == '!' || second == '?') return false;
    // A start or empty tag.
    const bool hashed = n - i >= 9;
    const std::uint64_t hash = hashed ? window_hash(p + i + 1) : 0;
    const std::size_t element_slot = kept_element_slot(hash);
    if (hashed && compare) {
      const KeptElement& e = kept_elements.slots[element_slot];
      if (e.generation == generation && e.depth == quick_open_.size() && e.text.size() <= n - i) {
        if (std::memcmp(p + i, e.text.data(), e.text.size()) == 0) {
          const std::string_view prefix(p + i + 1, e.prefix_size);
          use(prefix);
          if (overflow) return false;
          // A child of another prefix makes its parent one of more than one.
          if (!quick_marks_.empty() && quick_marks_.back().prefix != prefix) ++events;
          i += e.text.size();
          continue;
        }
        compared += e.text.size();
        if (compared > kCompareShare * (i - tag.start) + kCompareAllowance) compare = false;
      }
    }
    KeptTag* const kept = hashed ? &kept_tags.slots[kept_tag_slot(hash)] : nullptr;
    const bool remembered = kept != nullptr && kept->generation == generation && kept->text.size() <= n - i &&
                            starts_with_bytes(p + i, kept->text);
    std::size_t j = i + 1;
    unsigned char classes = 0;
    if (!remembered) {
      for (unsigned char c; j < n && (c = kNameClass[static_cast<unsigned char>(p[j])]) != 0; ++j) classes |= c;
      if (j == i + 1 || j >= n) return false;
    }
    const std::string_view name(p + i + 1, remembered ? kept->name_size : j - i - 1);
    const std::string_view prefix =
        remembered ? name.substr(0, kept->prefix_size) : (classes & 2) != 0 ? prefix_of(name) : std::string_view();
    // A tag whose prefix is not its parent's makes the parent (and every
    // element around it) one of more than one prefix.
    const bool other_prefix = !quick_marks_.empty() && quick_marks_.back().prefix != prefix;
    bool empty = false;
    bool declares = false;
    if (remembered) {
      j = i + kept->text.size() - 1;
      empty = kept->empty;
    } else {
      quick_attributes_.clear();
      for (;;) {
        const std::size_t blanks = j;
        while (j < n && xml::is_xml_space(p[j])) ++j;
        if (j >= n) return false;
        if (p[j] == '>') break;
        if (p[j] == '/') {
          if (j + 1 >= n || p[j + 1] != '>') return false;
          empty = true;
          ++j;
          break;
        }
        if (j == blanks) return false;
        const std::size_t name_start = j;
        unsigned char attribute_classes = 0;
        for (unsigned char c; j < n && (c = kNameClass[static_cast<unsigned char>(p[j])]) != 0; ++j)
          attribute_classes |= c;
        if (j == name_start || j + 1 >= n || p[j] != '=') return false;
        const char quote = p[j + 1];
        if (quote != '"' && quote != '\'') return false;
        const std::size_t value_start = j + 2;
        if (value_start > n) return false;
        // Values are mostly a few bytes: a loop beats a library call. A
        // reference in a value leaves the element to the tag by tag reading.
        std::size_t value_end = value_start;
        bool value_colon = false;
        for (;;) {
          while (value_end < n && !kValueStop[static_cast<unsigned char>(p[value_end])]) ++value_end;
          if (value_end >= n) return false;
          const char c = p[value_end];
          if (c == quote) break;
          if (c == '&') return false;
          if (c == ':') value_colon = true;
          ++value_end;
        }
        const std::string_view attribute(p + name_start, j - name_start);
        const std::string_view value(p + value_start, value_end - value_start);
        if (quick_attributes_.size() == kQuickRoom) return false;
        for (const auto& a : quick_attributes_)
          if (same_bytes(a.name, attribute)) return false;
        const bool declaration = is_declaration(attribute);
        declares = declares || declaration;
        quick_attributes_.push_back({attribute, value, declaration, (attribute_classes & 2) != 0, value_colon});
        j = value_end + 1;
      }
    }
    // j is at the tag's ">".
    std::size_t count = 0;
    if (declares) {
      for (const auto& a : quick_attributes_) {
        if (!a.declaration) continue;
        quick_declared_.push_back(a.name.size() == 5 ? std::string_view() : a.name.substr(6));
        ++count;
      }
      if (quick_declared_.size() > kQuickRoom) return false;
    }
    // Declarations may cover the prefix cached as a use: it is a use
    // already, so noting it again changes nothing.
    // A tag that uses its own prefix alone (always the first use noted).
    bool single_prefix = false;
    if (remembered) {
      for (std::size_t k = 0; k < kept->count; ++k) use(kept->uses[k]);
      single_prefix = kept->count == 1;
    } else {
      KeptTag fresh;
      bool keep = !declares;
      auto note = [&](std::string_view prefix) {
        use(prefix);
        if (!keep) return;
        for (std::size_t k = 0; k < fresh.count; ++k)
          if (fresh.uses[k] == prefix) return;
        if (fresh.count == fresh.uses.size()) keep = false;
        else fresh.uses[fresh.count++] = prefix;
      };
      note(prefix);
      for (const auto& a : quick_attributes_) {
        if (a.declaration) continue;
        if (a.prefixed) note(prefix_of(a.name));
        // Only a value with a colon, or one of a compatibility attribute
        // (whose name is no shorter than eight bytes), names prefixes.
        if (a.value_colon || a.name.size() >= 8) for_each_value_prefix(a.name, a.value, note);
      }
      single_prefix = keep && fresh.count == 1;
      if (keep && kept != nullptr) {
        fresh.text = input.substr(i, j + 1 - i);
        fresh.generation = generation;
        fresh.name_size = name.size();
        fresh.prefix_size = prefix.size();
        fresh.empty = empty;
        *kept = fresh;
      }
    }
    if (overflow) return false;
    if (!single_prefix || other_prefix) ++events;
    const std::size_t tag_at = i;
    i = j + 1;
    if (empty) {
      quick_declared_.resize(quick_declared_.size() - count);
      continue;
    }
    // The element itself is open in the reader already; its children count
    // against the room below it.
    if (!quick_open_.empty() && quick_open_.size() > room) return false;
    quick_open_.push_back(name);
    quick_counts_.push_back(count);
    quick_marks_.push_back({tag_at, events, element_slot, prefix, single_prefix, hashed});
  }
  for (const auto& prefix : quick_uses_) note_prefix(prefix);
  reader.skip_read_element(i);
  return true;
}

}  // namespace kavlo::pml::shape_detail
