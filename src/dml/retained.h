// Retained content of the DrawingML property models: unmodelled children kept
// as their source bytes with a slot, unmodelled attributes kept as (name,
// value) pairs, and the small reading and writing helpers every property
// reader and writer shares.
//
// A fragment's slot is its position among the typed siblings: a writer puts
// the fragments of slot k right after the typed child of position k (slot 0
// before all of them). Fragment lists stay sorted by slot; writers emit them
// with one cursor and refuse a fragment whose slot they do not name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dml/names.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::dml {

inline constexpr std::string_view kDrawingMlUri = kDrawingMlNamespace;
inline constexpr std::string_view kRelationshipsUri = xml::kRelationshipsNamespace;

// One unmodelled child element: its exact source text and its slot.
struct RetainedFragment {
  std::string bytes;
  std::size_t slot = 0;
  bool operator==(const RetainedFragment&) const = default;
};

// One unmodelled attribute: its qualified name as written (declarations
// included) and its value with references resolved.
struct RetainedAttribute {
  std::string name;
  std::string value;
  bool operator==(const RetainedAttribute&) const = default;
};

using Fragments = std::vector<RetainedFragment>;
using Attributes = std::vector<RetainedAttribute>;

// A typed attribute: the text as written (for messages) and the value with its
// references resolved (what the model stores).
struct TypedAttribute {
  std::string_view raw;
  std::string value;
};

// The first attribute whose local name is `local` (any prefix; broken ones
// and values that are not UTF-8 passed over), resolved. Absent when none.
xml::XmlResult<std::optional<TypedAttribute>> typed_attribute(const xml::Event& tag, std::string_view local);

// Every attribute of `tag` that the typed reading does not take: for each
// name in `typed` the first attribute of that local name is typed, and an
// unprefixed attribute of a typed name is never retained (the writer writes
// that name itself). Values resolved; a malformed attribute fails.
xml::XmlResult<Attributes> retained_attributes(const xml::Event& tag, std::initializer_list<std::string_view> typed);

// Fails with InvalidValue "xmlns:a conflicts with the fixed DrawingML writer
// namespace" when the tag itself declares xmlns:a to another namespace.
xml::XmlResult<void> check_drawingml_namespace_binding(const xml::Event& tag);

// The source text of a child whose tag the reader has just returned: its
// subtree for a start tag, the tag itself for an empty element. Moves the
// reader past the child; the text views the reader's input.
xml::XmlResult<std::string_view> child_text(xml::Reader& reader, const xml::Event& child);
// The same text captured as a copy.
xml::XmlResult<std::string> capture_child(xml::Reader& reader, const xml::Event& child);

// The first start or empty tag of the reader's input, the reader left after
// it. A reader error comes back wrapped; an input without an element gives
// MissingElement `what`.
xml::XmlResult<xml::Event> first_root_element(xml::Reader& reader, std::string_view what);

// Whether a captured start-tag element holds, between its tags, nothing but
// white-space text or CDATA, comments and processing instructions.
bool is_simple_element(std::string_view captured);

// Decimal integers: an optional "+" (and "-" for signed types), digits only,
// in range. Nothing otherwise.
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
// "true"/"1" and "false"/"0".
std::optional<bool> parse_bool(std::string_view text);

// Reading errors of the XML layer built by the property readers.
xml::PartXmlError missing_closing(std::string_view local);  // "closing a:" + local

// Writing: `<name`, ` name="value"` escaped, attribute lists, integers.
void open_tag(std::string& out, std::string_view name);
void put_attribute(std::string& out, std::string_view name, std::string_view value);
void put_attribute(std::string& out, std::string_view name, std::int64_t value);
void put_attributes(std::string& out, const Attributes& attributes);
void close_empty(std::string& out);
void close_start(std::string& out);
void end_tag(std::string& out, std::string_view name);

// Emits a sorted fragment list slot by slot. A writer calls emit for its
// slots in increasing order and then done(); a fragment left behind or out of
// order makes emit or done fail.
class FragmentCursor {
 public:
  explicit FragmentCursor(std::span<const RetainedFragment> fragments) : fragments_(fragments) {}
  bool emit(std::string& out, std::size_t slot);
  bool done() const { return next_ == fragments_.size(); }

 private:
  std::span<const RetainedFragment> fragments_;
  std::size_t next_ = 0;
};

// The exact text of the child whose tag `reader` returned, through where the
// reader now stands (after the child has been read).
std::string_view consumed_text(const xml::Reader& reader, const xml::Event& tag);

// The source text of each typed child read so far, by field number, so that
// when a later occurrence replaces a typed value (the last one wins) the
// earlier one is kept as a fragment instead of being dropped.
class ReplacedChildren {
 public:
  // Notes `text` as the source of `field`; the text it replaces, if any, goes
  // to `into` at `slot`.
  void read(std::size_t field, std::string_view text, Fragments& into, std::size_t slot);

 private:
  static constexpr std::size_t kFields = 8;
  std::string_view texts_[kFields] = {};
};

// Puts a fragment list in slot order, keeping the order within each slot
// (for readers whose children may come out of schema order).
void sort_fragments(Fragments& fragments);

// The text of the internal error of a writer that met a fragment it has no place for.
std::string fragment_slot_error(std::string_view element);

}  // namespace kavlo::dml
