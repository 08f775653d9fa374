// A text as written, in one pointer. Records keep the name their element
// was read under, or a vocabulary value such as a relationship type, so
// that it is written back the same; nearly every such text is one of a few
// constants of its vocabulary, which it points at instead of each record
// holding a string of its own. Any other text is held in an allocation of
// its own. An empty text holds nothing.
//
// The vocabulary is a type with `static const std::string* shared(name)`:
// the constant spelling `name`, or null. CompactName is the one of the
// DrawingML text element names (a:p, a:r, a:rPr, a:pPr, a:t, ...).
//
// It reads like a const std::string (str, implicit conversion to
// std::string_view and to const std::string&, empty, size, data,
// starts_with, ends_with, + with more text) and is set from any string;
// equality compares the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavlo::base {

namespace detail {
const std::string& empty_compact_text();
}  // namespace detail

template <class Vocabulary>
class BasicCompactName {
 public:
  BasicCompactName() noexcept = default;
  BasicCompactName(std::string_view name) : bits_(make(name)) {}  // NOLINT: implicit on purpose
  BasicCompactName(const std::string& name) : BasicCompactName(std::string_view(name)) {}  // NOLINT
  BasicCompactName(const char* name) : BasicCompactName(std::string_view(name)) {}  // NOLINT
  BasicCompactName(const BasicCompactName& other) : bits_(other.owned() ? make_owned(other.str()) : other.bits_) {}
  BasicCompactName(BasicCompactName&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  BasicCompactName& operator=(const BasicCompactName& other) {
    if (this != &other) replace(other.owned() ? make_owned(other.str()) : other.bits_);
    return *this;
  }
  BasicCompactName& operator=(BasicCompactName&& other) noexcept {
    if (this != &other) {
      replace(other.bits_);
      other.bits_ = 0;
    }
    return *this;
  }
  BasicCompactName& operator=(std::string_view name) {
    replace(make(name));
    return *this;
  }
  BasicCompactName& operator=(const std::string& name) { return *this = std::string_view(name); }
  BasicCompactName& operator=(const char* name) { return *this = std::string_view(name); }
  ~BasicCompactName() { release(); }

  const std::string& str() const { return bits_ ? *pointer() : detail::empty_compact_text(); }
  operator std::string_view() const { return str(); }       // NOLINT: implicit on purpose
  operator const std::string&() const { return str(); }     // NOLINT: implicit on purpose
  bool empty() const noexcept { return bits_ == 0; }
  void clear() noexcept { replace(0); }
  bool starts_with(std::string_view prefix) const { return std::string_view(str()).starts_with(prefix); }
  bool ends_with(std::string_view suffix) const { return std::string_view(str()).ends_with(suffix); }
  std::size_t size() const { return str().size(); }
  const char* data() const { return str().data(); }
  // Whether the name is held in an allocation of its own (not a shared constant).
  bool owned() const noexcept { return (bits_ & 1u) != 0; }

  friend bool operator==(const BasicCompactName& a, const BasicCompactName& b) {
    return a.bits_ == b.bits_ || a.str() == b.str();
  }
  friend bool operator==(const BasicCompactName& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const BasicCompactName& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const BasicCompactName& a, const char* b) { return a.str() == std::string_view(b); }
  friend std::string operator+(const BasicCompactName& a, std::string_view b) {
    std::string out = a.str();
    out.append(b);
    return out;
  }

 private:
  static std::uintptr_t make(std::string_view name) {
    if (name.empty()) return 0;
    if (const std::string* s = Vocabulary::shared(name)) return reinterpret_cast<std::uintptr_t>(s);
    return make_owned(name);
  }
  static std::uintptr_t make_owned(std::string_view name) {
    return reinterpret_cast<std::uintptr_t>(new std::string(name)) | 1u;
  }
  const std::string* pointer() const { return reinterpret_cast<const std::string*>(bits_ & ~std::uintptr_t{1}); }
  void release() {
    if (owned()) delete pointer();
  }
  void replace(std::uintptr_t bits) {
    release();
    bits_ = bits;
  }
  // A pointer to a shared constant, or to an owned string with bit 0 set.
  std::uintptr_t bits_ = 0;
};

// The DrawingML text element names.
struct TextElementNames {
  // The shared constant spelling `name`, or null.
  static const std::string* shared(std::string_view name);
};
using CompactName = BasicCompactName<TextElementNames>;

}  // namespace kavlo::base
