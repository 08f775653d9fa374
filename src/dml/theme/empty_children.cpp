#include "dml/theme/empty_children.h"

#include <algorithm>
#include <cstring>

#include "xml/names.h"

namespace kavlo::dml::theme {
namespace {

// Byte classes looked up in one load: what ends a tag's name, and what the
// scan of a tag's attributes stops at.
struct ByteClasses {
  bool ends_name[256] = {};
  bool tag_stop[256] = {};
  constexpr ByteClasses() {
    for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>', '<', '"', '\'', '='}) ends_name[c] = true;
    for (unsigned char c : {'>', '<', '"', '\''}) tag_stop[c] = true;
  }
};
constexpr ByteClasses kClasses{};

bool ends_name(char c) { return kClasses.ends_name[static_cast<unsigned char>(c)]; }
bool is_tag_stop(char c) { return kClasses.tag_stop[static_cast<unsigned char>(c)]; }

}  // namespace

EmptyChildWalk::EmptyChildWalk(const xml::Reader& reader, const xml::Event& start)
    : input_(reader.input()), name_(start.name), max_token_(reader.options().max_token_bytes), pos_(reader.position()) {}

std::string_view EmptyChildWalk::rest() {
  std::size_t at = pos_;
  while (at < input_.size() && xml::is_xml_space(input_[at])) ++at;
  rest_ = at;
  return at - pos_ > max_token_ ? std::string_view{} : input_.substr(at);
}

EmptyChildWalk::EmptyChildWalk(const EmptyChildWalk& outer, const xml::Event& start)
    : input_(outer.input_), name_(start.name), max_token_(outer.max_token_), pos_(start.end) {}

EmptyChildWalk::Step EmptyChildWalk::next(xml::Event& child) {
  const Step step = next_element(child);
  return step == Step::Child && child.kind != xml::EventKind::EmptyTag ? Step::Unusual : step;
}

EmptyChildWalk::Step EmptyChildWalk::next_element(xml::Event& child) {
  const std::size_t n = input_.size();
  const char* const p = input_.data();
  // White space between children is a text event the reader would drop.
  const std::size_t space = pos_;
  while (pos_ < n && xml::is_xml_space(p[pos_])) ++pos_;
  if (pos_ - space > max_token_ || n - pos_ < 2 || p[pos_] != '<') return Step::Unusual;
  const std::size_t lt = pos_;
  const char second = p[lt + 1];
  if (second == '/') {
    // Only the element's own end tag, written exactly "</name>".
    const std::size_t close = lt + 2 + name_.size();
    if (close >= n || input_.substr(lt + 2, name_.size()) != name_ || p[close] != '>') return Step::Unusual;
    pos_ = close + 1;
    return Step::End;
  }
  if (second == '!' || second == '?') return Step::Unusual;
  // The tag as the reader scans it: its name, then up to the first ">"
  // outside quoted values, within the token limit.
  std::size_t i = lt + 1;
  while (i < n && !ends_name(p[i])) ++i;
  // A quote or "=" straight after the name is a tag the reader refuses.
  if (i == lt + 1 || (i < n && (p[i] == '"' || p[i] == '\'' || p[i] == '='))) return Step::Unusual;
  const std::size_t name_end = i;
  const std::size_t limit = max_token_ < n - lt ? lt + max_token_ : n;
  std::size_t gt = std::string_view::npos;
  while (i < limit) {
    if (!is_tag_stop(p[i])) {
      ++i;
      continue;
    }
    const char c = p[i];
    if (c == '>') {
      gt = i;
      break;
    }
    if (c == '<') return Step::Unusual;
    if (c == '"' || c == '\'') {
      const void* q = std::memchr(p + i + 1, c, limit - (i + 1));
      if (q == nullptr) return Step::Unusual;
      i = static_cast<std::size_t>(static_cast<const char*>(q) - p);
    }
    ++i;
  }
  if (gt == std::string_view::npos) return Step::Unusual;
  const bool empty = gt - 1 >= name_end && p[gt - 1] == '/';
  child.kind = empty ? xml::EventKind::EmptyTag : xml::EventKind::StartTag;
  child.start = lt;
  child.end = gt + 1;
  child.raw = input_.substr(lt, gt + 1 - lt);
  child.content = input_.substr(lt + 1, (empty ? gt - 1 : gt) - (lt + 1));
  child.name = input_.substr(lt + 1, name_end - lt - 1);
  child.base = p;
  pos_ = gt + 1;
  return Step::Child;
}

}  // namespace kavlo::dml::theme
