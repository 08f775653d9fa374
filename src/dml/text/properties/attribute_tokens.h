// The attributes of a start tag as read, kept for writing the tag back byte
// for byte.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace kavlo::dml::text {

// One attribute of a start tag as read: its qualified name and its source
// text from the end of the previous attribute (white space included)
// through the closing quote. Both are views into the list it was read from
// and stay valid while a list holding them does.
struct AttributeToken {
  std::string_view name;
  std::string_view text;
  bool operator==(const AttributeToken&) const = default;
};

// The tokens of one tag, held as their texts one after another in one
// immutable block: a list read from a tag costs one allocation whatever its
// size, copies share the block, and equality compares the texts (which fix
// the tokens). Each token is read off the texts as the list is walked:
// white space, the name, "=" with optional white space around it, the
// quoted value. A change makes a new block; changes are rare edits.
class AttributeTokens {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = AttributeToken;
    using difference_type = std::ptrdiff_t;
    using pointer = const AttributeToken*;
    using reference = AttributeToken;

    const_iterator() = default;
    AttributeToken operator*() const { return token_; }
    const AttributeToken* operator->() const { return &token_; }
    const_iterator& operator++() {
      at_ += token_.text.size();
      read();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    // Where the token starts in the list's texts.
    std::size_t offset() const { return at_; }

   private:
    friend class AttributeTokens;
    const_iterator(std::string_view texts, std::size_t at) : texts_(texts), at_(at) { read(); }
    void read();
    std::string_view texts_;
    std::size_t at_ = 0;
    AttributeToken token_;
  };
  using iterator = const_iterator;
  using value_type = AttributeToken;
  using size_type = std::size_t;

  AttributeTokens() = default;
  // The `count` tokens whose texts, one after another, are `texts`.
  AttributeTokens(std::string_view texts, std::size_t count);
  // The same, viewing the texts where they stand when they lie within
  // `*bytes` (which the list then holds alive) rather than copying them.
  AttributeTokens(std::string_view texts, std::size_t count, const std::shared_ptr<const std::string>* bytes);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const_iterator begin() const { return const_iterator(texts(), 0); }
  const_iterator end() const { return const_iterator(texts(), length_); }
  AttributeToken operator[](std::size_t i) const;
  // The tokens' texts one after another.
  std::string_view texts() const { return std::string_view(bytes_.get(), length_); }

  // Adds a token after the others, given its text.
  void push_back(std::string_view text);
  // Puts `text` in place of the token at `at`.
  void replace(const_iterator at, std::string_view text);
  void erase(const_iterator at);
  void clear() { *this = AttributeTokens(); }
  // Whether two lists share one block: a cheap test before comparing.
  bool same(const AttributeTokens& other) const { return bytes_ == other.bytes_ && length_ == other.length_; }

  friend bool operator==(const AttributeTokens& a, const AttributeTokens& b) {
    return a.count_ == b.count_ && (a.same(b) || a.texts() == b.texts());
  }

 private:
  // The texts of the tokens before `at`, then `middle`, then those from
  // `resume` on, as a list of `count` tokens.
  AttributeTokens spliced(std::size_t at, std::string_view middle, std::size_t resume, std::size_t count) const;
  std::shared_ptr<const char[]> bytes_;
  std::size_t length_ = 0;
  std::size_t count_ = 0;
};

// The bytes of an element as read, kept for writing it back unchanged, or
// nothing (as an empty std::optional<std::string> would be). Bytes that lie
// in the buffer of the input being read are viewed there, the text then
// holding that buffer alive; others are copied into a block of their own.
// Copies share the bytes, which never change; equality compares them.
class SourceText {
 public:
  SourceText() = default;
  // A copy of `text`.
  explicit SourceText(std::string_view text);
  // `text`, viewed where it stands when it lies within `*bytes`, else copied.
  SourceText(std::string_view text, const std::shared_ptr<const std::string>* bytes);

  bool has_value() const { return present_; }
  explicit operator bool() const { return present_; }
  std::string_view view() const { return std::string_view(bytes_.get(), length_); }
  std::string_view operator*() const { return view(); }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  void reset() { *this = SourceText(); }

  friend bool operator==(const SourceText& a, const SourceText& b) {
    return a.present_ == b.present_ && a.view() == b.view();
  }
  friend bool operator==(const SourceText& a, std::string_view b) { return a.present_ && a.view() == b; }

 private:
  std::shared_ptr<const char[]> bytes_;
  std::size_t length_ = 0;
  bool present_ = false;
};

}  // namespace kavlo::dml::text
