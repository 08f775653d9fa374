// The byte walk of ClosureScan::quick_pass_over.
#include "pml/shape_closure.h"

#include <array>
#include <cstring>

#include "xml/names.h"

namespace kavlo::pml::shape_detail {

namespace {

// The bytes the walk takes in element and attribute names.
constexpr auto kPlainNameByte = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (unsigned char c : {'_', ':', '.', '-'}) table[c] = true;
  return table;
}();

// More open declarations, distinct uses or attributes of one tag than this
// and the walk leaves the element to the tag by tag reading, whose lookups
// stay linear however many there are.
constexpr std::size_t kQuickRoom = 32;

// Byte equality that settles most unequal short names without a library
// call.
bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  if (a[0] != b[0] || a.back() != b.back()) return false;
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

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
  std::string_view last_use;
  bool have_last_use = false;
  bool overflow = false;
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
        while (i < n && p[i] != '<' && p[i] != '&') ++i;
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
      if (close >= n || p[close] != '>' || !same_bytes(std::string_view(p + name_at, open.size()), open)) return false;
      quick_open_.pop_back();
      quick_declared_.resize(quick_declared_.size() - quick_counts_.back());
      quick_counts_.pop_back();
      i = close + 1;
      if (quick_open_.empty()) break;
      // A declaration closed may uncover a prefix cached as a use: uses
      // only grow, so the cache stays right.
      continue;
    }
    if (second == '!' || second == '?') return false;
    // A start or empty tag.
    std::size_t j = i + 1;
    while (j < n && kPlainNameByte[static_cast<unsigned char>(p[j])]) ++j;
    if (j == i + 1 || j >= n) return false;
    const std::string_view name(p + i + 1, j - i - 1);
    quick_attributes_.clear();
    bool empty = false;
    bool declares = false;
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
      while (j < n && kPlainNameByte[static_cast<unsigned char>(p[j])]) ++j;
      if (j == name_start || j + 1 >= n || p[j] != '=') return false;
      const char quote = p[j + 1];
      if (quote != '"' && quote != '\'') return false;
      const std::size_t value_start = j + 2;
      if (value_start > n) return false;
      // Values are mostly a few bytes: a loop beats a library call. A
      // reference in a value leaves the element to the tag by tag reading.
      std::size_t value_end = value_start;
      while (value_end < n && p[value_end] != quote) {
        if (p[value_end] == '&') return false;
        ++value_end;
      }
      if (value_end >= n) return false;
      const std::string_view attribute(p + name_start, j - name_start);
      const std::string_view value(p + value_start, value_end - value_start);
      if (quick_attributes_.size() == kQuickRoom) return false;
      for (const auto& a : quick_attributes_)
        if (same_bytes(a.name, attribute)) return false;
      const bool declaration = is_declaration(attribute);
      declares = declares || declaration;
      quick_attributes_.push_back({attribute, value, declaration});
      j = value_end + 1;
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
    use(prefix_of(name));
    for (const auto& a : quick_attributes_) {
      if (a.declaration) continue;
      if (a.name.find(':') != std::string_view::npos) use(prefix_of(a.name));
      for_each_value_prefix(a.name, a.value, use);
    }
    if (overflow) return false;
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
  }
  for (const auto& prefix : quick_uses_) note_prefix(prefix);
  reader.skip_read_element(i);
  return true;
}

}  // namespace kavlo::pml::shape_detail
