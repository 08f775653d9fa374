// What every chart reader shares: the walk over one element with the
// element cursor, namespace scopes with the fixed prefixes c, a and r,
// attribute collection, the readers of scalar, text-only and number-format
// elements, the start-tag record, subtree capture, the DrawingML property
// readers and the ordering of kept fragments.
//
// A part is tokenized once: a reader reads a child in place, on a walker
// that shares the parent's cursor and stands on the child's start tag, up
// to the child's end tag. Only what is kept whole is captured, as the span
// of the source that the cursor's walk through it covers. A reader given
// text builds a walker over that text and reads its first element.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "chart/error.h"
#include "chart/model.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"

namespace kavlo::chart {

// --- the walk over one element

// What a chart is read for. Only the scene's drawing reads a chart with
// Drawing: a numeric cache point whose text is a non-finite number is then
// kept as that value (the drawing leaves the point out); every other read
// refuses it, so nothing non-finite reaches an edit or a written part.
enum class ChartReadMode : std::uint8_t { Editing, Drawing };

class CapturedElement {
 public:
  // A walk over `text`, whose first element is the one read.
  explicit CapturedElement(std::string_view text, ChartReadMode mode = ChartReadMode::Editing);
  // A walk over the child `tag` that the parent's walk has just met, on the
  // parent's cursor.
  CapturedElement(CapturedElement& parent, const xml::Event& tag);
  CapturedElement(const CapturedElement&) = delete;
  CapturedElement& operator=(const CapturedElement&) = delete;

  // The element: for a walk over text its first element (what comes before
  // it is skipped), or nullptr when there is none. `document_type`, when
  // given, is set when a document type declaration came before it.
  ChartResult<const xml::Event*> root(bool* document_type = nullptr);
  bool root_is_empty() const { return tag_.kind == xml::EventKind::EmptyTag; }
  const xml::Event& tag() const { return tag_; }
  // The read mode, set on the root walk and shared by every child walk.
  ChartReadMode mode() const { return mode_; }

  // The element's content up to its end tag, each child read in place:
  // `on_child(tag, walker)` gets a walker standing on the child's tag, to
  // read the child or capture it; what it leaves of the child is skipped.
  // Each other node (text, CDATA, comment, processing instruction,
  // reference) goes to `on_node(bytes)`; XML and document type declarations
  // are dropped. The input ending inside the element is "missing required
  // element: closing {display}". A child whose reading fails is walked
  // through to its end, and a fault of the XML met there is reported in
  // place of the child's error: what is not well-formed inside a child is
  // found before what the child holds.
  template <class OnChild, class OnNode>
  ChartResult<void> read_children(std::string_view display, OnChild&& on_child, OnNode&& on_node);
  // The same without the closing check: true when the end tag was read,
  // false when the input ended inside the element.
  template <class OnChild, class OnNode>
  ChartResult<bool> walk_children(OnChild&& on_child, OnNode&& on_node);
  // The same, each child element captured: `on_child(tag, bytes)`.
  template <class OnChild, class OnNode>
  ChartResult<void> children(std::string_view display, OnChild&& on_child, OnNode&& on_node);

  // Walks through what is left of the element and gives its whole source
  // text, from its "<" to the end of its end tag (to the end of the input
  // when that never comes).
  ChartResult<std::string_view> capture();

 private:
  // Reads through the rest of the element whose content begins at reader
  // depth `depth`.
  ChartResult<void> leave(std::size_t depth);

  std::optional<xml::Reader> own_reader_;
  std::optional<xml::ElementCursor> own_cursor_;
  xml::ElementCursor* cursor_;
  xml::Event tag_;
  std::size_t depth_ = 0;  // the reader's depth inside the element
  bool placed_ = false;    // tag_ is the element
  ChartReadMode mode_ = ChartReadMode::Editing;
};

// Each other node of `children` as its source text: escapes as written.
inline bool is_kept_node(const xml::Event& e) {
  switch (e.kind) {
    case xml::EventKind::Text:
    case xml::EventKind::CData:
    case xml::EventKind::Comment:
    case xml::EventKind::ProcessingInstruction:
    case xml::EventKind::EntityRef:
    case xml::EventKind::CharRef: return true;
    default: return false;
  }
}

template <class OnChild, class OnNode>
ChartResult<bool> CapturedElement::walk_children(OnChild&& on_child, OnNode&& on_node) {
  if (root_is_empty()) return true;
  for (;;) {
    std::optional<ChartError> failed;
    auto child = cursor_->next_child(depth_, [&](const xml::Event& e) {
      if (!failed && is_kept_node(e)) {
        if (auto done = on_node(e.raw); !done) failed = std::move(done.error());
      }
    });
    if (!child) return std::unexpected(xml_error(std::move(child.error())));
    if (failed) return std::unexpected(std::move(*failed));
    if (*child == nullptr) return !cursor_->at_end();
    const xml::Event tag = (*child)->tag;
    CapturedElement walker(*this, tag);
    if (auto done = on_child(tag, walker); !done) {
      // What is not well-formed in the rest of the child comes first.
      KAVLO_TRY(leave(depth_ + 1));
      return std::unexpected(std::move(done.error()));
    }
  }
}

template <class OnChild, class OnNode>
ChartResult<void> CapturedElement::read_children(std::string_view display, OnChild&& on_child, OnNode&& on_node) {
  auto closed = walk_children(std::forward<OnChild>(on_child), std::forward<OnNode>(on_node));
  KAVLO_TRY(closed);
  if (!*closed) return std::unexpected(unclosed_element(display));
  return {};
}

template <class OnChild, class OnNode>
ChartResult<void> CapturedElement::children(std::string_view display, OnChild&& on_child, OnNode&& on_node) {
  return read_children(
      display,
      [&](const xml::Event& tag, CapturedElement& child) -> ChartResult<void> {
        auto bytes = child.capture();
        KAVLO_TRY(bytes);
        return on_child(tag, *bytes);
      },
      std::forward<OnNode>(on_node));
}

// A kept child: its whole source text at `slot`.
inline ChartResult<void> keep_child(CapturedElement& child, Fragments& out, std::uint32_t slot) {
  auto bytes = child.capture();
  KAVLO_TRY(bytes);
  out.push_back(Fragment{std::string(*bytes), slot});
  return {};
}

// --- namespace scopes

// The attributes of one tag walked once, for an element that several
// readers below look at: each of them meets what it would meet walking the
// tag itself (the same attributes in order, then the same error, if any).
// The tag must outlive it.
class TagAttributes {
 public:
  explicit TagAttributes(const xml::Event& tag);
  TagAttributes(const TagAttributes&) = delete;
  TagAttributes& operator=(const TagAttributes&) = delete;
  const xml::Event& tag() const { return *tag_; }
  // False for a tag of more attributes than are held: it is walked anew.
  bool whole() const { return whole_; }
  std::span<const xml::Attribute> walked() const { return {inline_, count_}; }
  // What ended the walk early: the attribute the cursor could not read.
  const std::optional<xml::XmlError>& error() const { return error_; }

 private:
  static constexpr std::size_t kInline = 8;
  const xml::Event* tag_;
  // Only the first count_ are ever written or read: they are left
  // unmade when the walk is made.
  union {
    xml::Attribute inline_[kInline];
  };
  std::size_t count_ = 0;
  bool whole_ = true;
  std::optional<xml::XmlError> error_;
};

// [c, a, r] with their fixed URIs.
NamespaceScope new_chart_scope();
// The tag's declarations in attribute order ("xmlns" and "xmlns:" give the
// empty prefix), values unescaped.
ChartResult<NamespaceScope> collect_declarations(const xml::Event& tag);
// Replaces the binding of the prefix, or appends one.
void set_binding(NamespaceScope& scope, std::string_view prefix, std::string_view uri);
// The scope of an element: [c, a, r], the parent's bindings, then the
// tag's declarations.
ChartResult<NamespaceScope> push_scope(const NamespaceScope& parent, const xml::Event& tag);
// The same scope, held without a copy where it equals the parent's: when
// the element declares nothing and the parent's scope begins with c, a and
// r (as every scope push_scope gives does). Most elements declare nothing.
class ChartScope {
 public:
  static ChartScope shared(const NamespaceScope& parent) {
    ChartScope out;
    out.shared_ = &parent;
    return out;
  }
  static ChartScope owned(NamespaceScope own) {
    ChartScope out;
    out.own_ = std::move(own);
    return out;
  }
  const NamespaceScope& get() const { return shared_ != nullptr ? *shared_ : own_; }
  operator const NamespaceScope&() const { return get(); }  // NOLINT: used as the scope itself

 private:
  const NamespaceScope* shared_ = nullptr;
  NamespaceScope own_;
};
ChartResult<ChartScope> open_chart_scope(const NamespaceScope& parent, const xml::Event& tag);
ChartResult<ChartScope> open_chart_scope(const NamespaceScope& parent, const TagAttributes& tag);
// Whether the element's prefix, looked up in its own declarations and then
// the scope (last to first), is bound to `uri`.
ChartResult<bool> resolves_to(const xml::Event& tag, std::string_view uri, const NamespaceScope& scope);
// The element's local name when it is in the chart namespace.
ChartResult<std::optional<std::string>> chart_local_name(const xml::Event& tag, const NamespaceScope& scope);
// The same as a view into the tag's name.
ChartResult<std::optional<std::string_view>> chart_local_view(const xml::Event& tag, const NamespaceScope& scope);
// An xmlns:{letter} on the tag must carry `uri` (InvalidAttribute otherwise).
ChartResult<void> bind_chart_prefix(const xml::Event& tag, std::string_view letter, std::string_view uri);
ChartResult<void> bind_chart_prefix(const TagAttributes& tag, std::string_view letter, std::string_view uri);
// The element's own prefix declaration, when present, must be the chart
// namespace; then bind_chart_prefix for c.
ChartResult<void> check_element_namespace_declaration(const xml::Event& tag);
// The one-letter prefix must be bound to `uri` in the scope.
ChartResult<void> require_scope_binding(const NamespaceScope& scope, std::string_view letter, std::string_view uri,
                                        const xml::Event& tag);
// The entry of a descending reader: the element's own declaration, the
// chart namespace (UnexpectedElement otherwise), its scope, c bound there.
ChartResult<ChartScope> enter_chart_element(const xml::Event& tag, const NamespaceScope& parent);
ChartResult<ChartScope> enter_chart_element(const TagAttributes& tag, const NamespaceScope& parent);
// The scope's bindings other than exactly a, c and r, as attributes.
Attributes extra_declarations(const NamespaceScope& scope);

// --- attributes

// Every attribute (qualified name, unescaped value), in source order.
ChartResult<Attributes> collect_chart_attributes(const xml::Event& tag);
ChartResult<Attributes> collect_chart_attributes(const TagAttributes& tag);
ChartResult<Attributes> collect_chart_attributes_except(const xml::Event& tag, std::string_view name);
ChartResult<Attributes> collect_chart_attributes_except(const TagAttributes& tag, std::string_view name);
ChartResult<std::optional<std::string>> find_chart_attribute(const xml::Event& tag, std::string_view name);
ChartResult<std::optional<std::string>> find_chart_attribute(const TagAttributes& tag, std::string_view name);
// (ordinary attributes, declarations other than xmlns:c, xmlns:a, xmlns:r).
ChartResult<std::pair<Attributes, Attributes>> split_start_tag_attributes(const xml::Event& tag);
ChartResult<ChartStartTag> read_chart_start_tag(const xml::Event& tag, const NamespaceScope& scope);
// "true"/"1" and "false"/"0" only.
ChartResult<bool> parse_xsd_boolean(std::string_view element, std::string_view attribute, std::string_view value);
std::string element_name_text(const xml::Event& tag);
std::string_view local_of(std::string_view qname);

// --- scalar, text and number-format elements

struct ScalarRead {
  std::optional<std::string> val;
  ScalarElement element;
};
// Each reader reads the element of a walker; the same name over text builds
// the walker over the text first.
ChartResult<ScalarRead> read_scalar_element(CapturedElement& element, std::string_view local);
ChartResult<ScalarRead> read_scalar_element(std::string_view text, std::string_view local);
ChartResult<std::pair<std::uint32_t, ScalarElement>> read_u32_scalar(CapturedElement& element, std::string_view local);
ChartResult<std::pair<std::uint32_t, ScalarElement>> read_u32_scalar(std::string_view text, std::string_view local);
ChartResult<std::pair<bool, ScalarElement>> read_boolean_scalar(CapturedElement& element, std::string_view local);
ChartResult<std::pair<bool, ScalarElement>> read_boolean_scalar(std::string_view text, std::string_view local);
// c:axId and c:crossAx: a decimal within -2147483648..4294967295.
ChartResult<std::pair<std::int64_t, IdSource>> read_axis_id(CapturedElement& element, std::string_view local);
ChartResult<std::pair<std::int64_t, IdSource>> read_axis_id(std::string_view text, std::string_view local);
ChartResult<TextElement> read_text_element(CapturedElement& element, std::string_view local,
                                           const NamespaceScope& scope);
ChartResult<TextElement> read_text_element(std::string_view text, std::string_view local, const NamespaceScope& scope);
ChartResult<NumberFormat> read_number_format_element(CapturedElement& element);
ChartResult<NumberFormat> read_number_format_element(std::string_view text);
ChartResult<void> check_number_format_code(std::string_view code);

// --- kept content and DrawingML properties

// With `unclosed`, the input ending inside the element is stored there and
// the children read so far are returned.
ChartResult<ChartSubtree> capture_chart_subtree(CapturedElement& element, std::string_view local,
                                                std::string_view display, std::optional<ChartError>* unclosed = nullptr);
ChartResult<ChartSubtree> capture_chart_subtree(std::string_view text, std::string_view local, std::string_view display,
                                                std::optional<ChartError>* unclosed = nullptr);
ChartResult<ChartTitle> read_chart_title(CapturedElement& element);
ChartResult<ChartTitle> read_chart_title(std::string_view text);
ChartResult<dml::ShapeProperties> read_chart_shape_properties(CapturedElement& element, const NamespaceScope& scope);
ChartResult<dml::ShapeProperties> read_chart_shape_properties(std::string_view text, const NamespaceScope& scope);
ChartResult<dml::text::TextBody> read_chart_text_properties(CapturedElement& element, const NamespaceScope& scope);
ChartResult<dml::text::TextBody> read_chart_text_properties(std::string_view text, const NamespaceScope& scope);

// A stable ordering by slot; fragments above `highest` are dropped.
void order_fragments_by_slot(Fragments& fragments, std::uint32_t highest);

// --- numbers

// Optional "+", digits only, no overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);
std::optional<std::int64_t> parse_signed(std::string_view text, std::int64_t min, std::int64_t max);
// A decimal floating-point literal, whole text, finite.
std::optional<double> parse_chart_double(std::string_view text);
// A numeric cache point as a drawing reads it: what parse_chart_double
// takes, a literal that overflows as the infinity of its sign (1e400,
// -1e400), and an optional sign followed by one of the words inf, infinity
// and nan in any letter case (INF, -Infinity, NaN). Anything else is refused
// as by parse_chart_double.
std::optional<double> parse_chart_double_or_nonfinite(std::string_view text);

// --- validators shared with the writer

ChartResult<void> check_chart_text_characters(std::string_view text, std::string_view name);
ChartResult<void> require_nonblank_chart_text(std::string_view text, std::string_view name);
ChartResult<void> check_chart_u32_value(std::uint64_t count, std::string_view name);

}  // namespace kavlo::chart
