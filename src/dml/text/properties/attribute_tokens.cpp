/*
 * Holds attribute texts and element bytes in shared blocks, either copied or pointing into the
 * input buffer. Iterators parse one token at a time from a byte offset, and edits go through
 * spliced, which fills a new block. Views and iterators taken before an edit point into the old
 * block, so they last only while something still holds it.
 */
#include "dml/text/properties/attribute_tokens.h"

#include <cstdint>
#include <cstring>

namespace kavlo::dml::text {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void copy_into(char* to, std::string_view from) {
  if (!from.empty()) std::memcpy(to, from.data(), from.size());
}

// Addresses are compared as integers because the two views may belong to unrelated buffers. The
// difference is taken only once at >= start holds, so no subtraction wraps.
bool lies_within(std::string_view part, std::string_view whole) {
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  const auto start = reinterpret_cast<std::uintptr_t>(whole.data());
  return at >= start && at - start <= whole.size() && part.size() <= whole.size() - (at - start);
}

}  // namespace

void AttributeTokens::const_iterator::read() {
  const std::string_view s = texts_;
  std::size_t i = at_;
  // end() is built through this same path, so reading at the end must give an empty token.
  if (i >= s.size()) {
    token_ = {};
    return;
  }
  while (i < s.size() && is_space(s[i])) ++i;
  const std::size_t name_start = i;
  while (i < s.size() && s[i] != '=' && !is_space(s[i])) ++i;
  token_.name = s.substr(name_start, i - name_start);
  while (i < s.size() && s[i] != '"' && s[i] != '\'') ++i;
  // Without a closing quote the token takes all that is left, so the walk still moves forward and
  // ends. In ` a="1" b='2'` the first token is bytes 0 to 5 and the next starts at 6.
  std::size_t end = s.size();
  if (i < s.size()) {
    const std::size_t close = s.find(s[i], i + 1);
    if (close != std::string_view::npos) end = close + 1;
  }
  token_.text = s.substr(at_, end - at_);
}

AttributeTokens::AttributeTokens(std::string_view texts, std::size_t count) {
  if (count == 0) return;
  auto bytes = std::make_shared_for_overwrite<char[]>(texts.size());
  copy_into(bytes.get(), texts);
  bytes_ = std::move(bytes);
  length_ = texts.size();
  count_ = count;
}

AttributeTokens::AttributeTokens(std::string_view texts, std::size_t count,
                                 const std::shared_ptr<const std::string>* bytes) {
  if (count == 0) return;
  const std::string* within = bytes != nullptr ? bytes->get() : nullptr;
  if (within == nullptr || !lies_within(texts, *within)) {
    *this = AttributeTokens(texts, count);
    return;
  }
  // The aliasing constructor points at the texts but shares ownership of the whole input string.
  bytes_ = std::shared_ptr<const char[]>(*bytes, texts.data());
  length_ = texts.size();
  count_ = count;
}

SourceText::SourceText(std::string_view text) : length_(text.size()), present_(true) {
  if (text.empty()) return;
  auto bytes = std::make_shared_for_overwrite<char[]>(text.size());
  copy_into(bytes.get(), text);
  bytes_ = std::move(bytes);
}

SourceText::SourceText(std::string_view text, const std::shared_ptr<const std::string>* bytes) {
  const std::string* within = bytes != nullptr ? bytes->get() : nullptr;
  // Empty text takes the copying path, which marks it present without allocating a block.
  if (within == nullptr || text.empty() || !lies_within(text, *within)) {
    *this = SourceText(text);
    return;
  }
  bytes_ = std::shared_ptr<const char[]>(*bytes, text.data());
  length_ = text.size();
  present_ = true;
}

// Walks from the first token, so the cost grows with i, which must be below size().
AttributeToken AttributeTokens::operator[](std::size_t i) const {
  const_iterator it = begin();
  while (i-- > 0) ++it;
  return *it;
}

AttributeTokens AttributeTokens::spliced(std::size_t at, std::string_view middle, std::size_t resume,
                                         std::size_t count) const {
  const std::string_view all = texts();
  const std::size_t length = at + middle.size() + (all.size() - resume);
  AttributeTokens out;
  if (count == 0) return out;
  auto bytes = std::make_shared_for_overwrite<char[]>(length);
  copy_into(bytes.get(), all.substr(0, at));
  copy_into(bytes.get() + at, middle);
  copy_into(bytes.get() + at + middle.size(), all.substr(resume));
  out.bytes_ = std::move(bytes);
  out.length_ = length;
  out.count_ = count;
  return out;
}

// The new block is complete before the assignment, so text may view this list's own bytes.
void AttributeTokens::push_back(std::string_view text) { *this = spliced(length_, text, length_, count_ + 1); }

void AttributeTokens::replace(const_iterator at, std::string_view text) {
  *this = spliced(at.offset(), text, at.offset() + at->text.size(), count_);
}

void AttributeTokens::erase(const_iterator at) {
  *this = spliced(at.offset(), {}, at.offset() + at->text.size(), count_ - 1);
}

}  // namespace kavlo::dml::text
