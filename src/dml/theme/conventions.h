// What every theme reader shares: the records of unmodelled content, the
// attribute helpers and the reading of leaf children. Elements are matched
// by local name (after the first colon); attributes by exact qualified name.
#pragma once

#include <array>
#include <expected>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dml/child_walk.h"
#include "dml/theme/error.h"
#include "base/bytes.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::dml::theme {

template <class T>
using ThemeResult = std::expected<T, ThemeError>;

// Source text the model keeps as written: a slice of the theme part's shared
// payload when read (no copy), or text of its own when built in code.
// Compared by content.
class ThemeText {
 public:
  ThemeText() = default;
  ThemeText(std::string text) : bytes_(std::move(text)) {}                // NOLINT: models built in code
  ThemeText(const char* text) : bytes_(std::string(text)) {}              // NOLINT
  explicit ThemeText(base::SharedBytes bytes) : bytes_(std::move(bytes)) {}

  std::string_view view() const { return bytes_.view(); }
  bool empty() const { return bytes_.empty(); }
  std::size_t size() const { return bytes_.size(); }

  friend bool operator==(const ThemeText& a, const ThemeText& b) { return a.view() == b.view(); }
  friend bool operator==(const ThemeText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ThemeText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const ThemeText& a, const char* b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const ThemeText& text) { return out << text.view(); }

 private:
  base::SharedBytes bytes_;
};

// The XML reader over a theme part's payload, which hands out captured
// element texts as slices of that shared payload.
class ThemeReader : public xml::Reader {
 public:
  ThemeReader(base::SharedBytes payload, xml::ReaderOptions options)
      : xml::Reader(payload.view(), options), payload_(std::move(payload)) {}
  // `inner` must be a view into the payload.
  ThemeText slice(std::string_view inner) const {
    return ThemeText(payload_.slice(static_cast<std::size_t>(inner.data() - payload_.data()), inner.size()));
  }

  // A read for drawing: an entry that cannot be read is left out and its
  // failure noted in `notes`, and the reading goes on (see left_out_or).
  void leave_out_unreadable(std::vector<std::string>* notes) { notes_ = notes; }

  // `read`, the reading of one entry named `entry`, as it came; in a read
  // for drawing a failure is noted and becomes success, the rest of the
  // entry being passed over by the walk of its parent. A failure of the XML
  // itself still ends the reading there, since nothing after it can be read.
  ThemeResult<void> left_out_or(ThemeResult<void> read, std::string_view entry);
  bool leaves_out() const { return notes_ != nullptr; }

 private:
  base::SharedBytes payload_;
  std::vector<std::string>* notes_ = nullptr;
};

// One unmodelled child element: its complete source text and its slot.
struct ThemeRetainedItem {
  ThemeText text;
  std::size_t slot = 0;
  bool operator==(const ThemeRetainedItem&) const = default;
};

// One unmodelled attribute: its qualified name as written, its value expanded.
struct ThemeAttribute {
  std::string name;
  std::string value;
  bool operator==(const ThemeAttribute&) const = default;
};

// The attributes of one start tag, read once with the checked attribute
// cursor and then looked up by exact qualified name. A malformed or repeated
// attribute ends the reading; it is reported by a lookup that reaches it and
// by `collect`, as the cursor reports it.
class ThemeTag {
 public:
  explicit ThemeTag(const xml::Event& tag);
  ThemeResult<std::optional<std::string>> find(std::string_view name) const;
  ThemeResult<std::string> require(std::string_view name) const;
  // `require` writing straight into `out`, without moving the value through results.
  ThemeResult<void> require_into(std::string_view name, std::string& out) const;
  ThemeResult<std::vector<ThemeAttribute>> collect(std::initializer_list<std::string_view> typed,
                                                   bool skip_xmlns_a = false) const;

 private:
  std::span<const xml::Attribute> attributes() const;

  // Theme tags carry a few attributes: those are held in place, without an
  // allocation per tag; more go to `overflow_` with the first ones.
  static constexpr std::size_t kInline = 4;
  const xml::Event& tag_;
  std::array<xml::Attribute, kInline> inline_;
  std::size_t count_ = 0;
  std::vector<xml::Attribute> overflow_;
  std::optional<xml::XmlError> error_;
};

// The value of the attribute named exactly `name`, references expanded, or
// absent.
ThemeResult<std::optional<std::string>> find_theme_attribute(const xml::Event& tag, std::string_view name);
// The same, with MissingAttribute (element local name, name) when absent.
ThemeResult<std::string> require_theme_attribute(const xml::Event& tag, std::string_view name);
// Every attribute not named in `typed` (and not "xmlns:a" when `skip_xmlns_a`).
ThemeResult<std::vector<ThemeAttribute>> collect_theme_attributes(const xml::Event& tag,
                                                                  std::initializer_list<std::string_view> typed,
                                                                  bool skip_xmlns_a = false);
// The child elements of the element whose tag the reader has just returned,
// as texts; an empty-element tag has none.
ThemeResult<std::vector<ThemeText>> read_theme_leaf_children(ThemeReader& reader, const xml::Event& tag);
// A child element that is not modelled, as its complete source text.
ThemeResult<ThemeText> capture_theme_item(ThemeReader& reader, const xml::Event& element);

// Walks the child elements of the element `local` up to its end tag: every
// child start or empty tag goes to `on_element`, which reads that child
// through; the first failure ends the walk.
template <class F>
ThemeResult<void> for_each_theme_child(ThemeReader& reader, std::string_view local, F&& on_element) {
  return read_child_elements<ThemeError>(
      reader, std::forward<F>(on_element), [](xml::PartXmlError e) { return ThemeError::from_xml(std::move(e)); },
      [&] { return theme_closing_error(local); });
}

// The local name of a tag, invalid UTF-8 replaced.
std::string theme_local_name(const xml::Event& tag);

// Appends ` name="value"` with the value escaped.
void append_theme_attribute(std::string& out, std::string_view name, std::string_view value);
void append_theme_attributes(std::string& out, const std::vector<ThemeAttribute>& attributes);

// Items of one owner written in slot order as slots are asked for in rising
// order; `check` refuses slots above `last` as an internal error.
class ThemeItemWriter {
 public:
  explicit ThemeItemWriter(const std::vector<ThemeRetainedItem>& items);
  static ThemeResult<void> check(const std::vector<ThemeRetainedItem>& items, std::size_t last, std::string_view owner);
  void write(std::string& out, std::size_t slot);

 private:
  std::vector<const ThemeRetainedItem*> order_;
  std::size_t next_ = 0;
};

}  // namespace kavlo::dml::theme
