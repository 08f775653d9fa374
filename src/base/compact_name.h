// A qualified element name as written, in one pointer. Records keep the
// name their element was read under so that it is written back the same;
// nearly every such name is one of a few DrawingML text names (a:p, a:r,
// a:rPr, a:pPr, a:t, ...), which point at one shared constant instead of
// each record holding a string of its own. Any other name is held in an
// allocation of the name's own. An empty name holds nothing.
//
// It reads like a const std::string (str, implicit conversion to
// std::string_view and to const std::string&, empty, size, data) and is
// set from any string; equality compares the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavlo::base {

class CompactName {
 public:
  CompactName() noexcept = default;
  CompactName(std::string_view name) : bits_(make(name)) {}  // NOLINT: implicit on purpose
  CompactName(const std::string& name) : CompactName(std::string_view(name)) {}  // NOLINT
  CompactName(const char* name) : CompactName(std::string_view(name)) {}  // NOLINT
  CompactName(const CompactName& other) : bits_(other.owned() ? make_owned(other.str()) : other.bits_) {}
  CompactName(CompactName&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  CompactName& operator=(const CompactName& other) {
    if (this != &other) replace(other.owned() ? make_owned(other.str()) : other.bits_);
    return *this;
  }
  CompactName& operator=(CompactName&& other) noexcept {
    if (this != &other) {
      replace(other.bits_);
      other.bits_ = 0;
    }
    return *this;
  }
  CompactName& operator=(std::string_view name) {
    replace(make(name));
    return *this;
  }
  CompactName& operator=(const std::string& name) { return *this = std::string_view(name); }
  CompactName& operator=(const char* name) { return *this = std::string_view(name); }
  ~CompactName() { release(); }

  const std::string& str() const { return bits_ ? *pointer() : empty_string(); }
  operator std::string_view() const { return str(); }       // NOLINT: implicit on purpose
  operator const std::string&() const { return str(); }     // NOLINT: implicit on purpose
  bool empty() const noexcept { return bits_ == 0; }
  std::size_t size() const { return str().size(); }
  const char* data() const { return str().data(); }
  // Whether the name is held in an allocation of its own (not a shared constant).
  bool owned() const noexcept { return (bits_ & 1u) != 0; }

  friend bool operator==(const CompactName& a, const CompactName& b) {
    return a.bits_ == b.bits_ || a.str() == b.str();
  }
  friend bool operator==(const CompactName& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const CompactName& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const CompactName& a, const char* b) { return a.str() == std::string_view(b); }

 private:
  static const std::string& empty_string();
  // The shared constant spelling `name`, or null.
  static const std::string* shared(std::string_view name);
  static std::uintptr_t make(std::string_view name) {
    if (name.empty()) return 0;
    if (const std::string* s = shared(name)) return reinterpret_cast<std::uintptr_t>(s);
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

}  // namespace kavlo::base
