// Shared steps of the shape-tree readers. They all work on one pull reader
// over one shared buffer: a reader handed a start tag consumes the element
// through its end tag, and every text it keeps is a slice of the buffer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pml/shape_tree/shape_tree.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "pml/shape_tree/text_scope.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"
#include "pml/names.h"
#include "base/propagate.h"

namespace kavlo::pml::shape_detail {

inline constexpr std::string_view kPml = kPresentationMlNamespace;
inline constexpr std::string_view kDml = kDrawingMlNamespace;
inline constexpr std::string_view kMc = kMarkupCompatibilityNamespace;
inline constexpr std::string_view kRel = kRelationshipsNamespace;
inline constexpr std::string_view kChartUri = dml::kChartGraphicDataUri;
inline constexpr std::string_view kTableUri = dml::kTableGraphicDataUri;
inline constexpr std::string_view kDiagramUri = dml::kDiagramGraphicDataUri;
inline constexpr std::string_view kOleUri = kOleGraphicDataUri;

// Bindings in scope shared by the elements read in them.
using SharedBindings = std::shared_ptr<const NamespaceBindings>;

// The buffer every slice of one read refers to.
struct Source {
  Source() = default;
  explicit Source(SharedBuffer shared) : buffer(std::move(shared)) {}
  // Reading the text of its bodies with `kept` when given.
  Source(SharedBuffer shared, dml::text::KeptReads* kept) : buffer(std::move(shared)), text_contexts(kept) {}

  SharedBuffer buffer;
  // The reading contexts of the text bodies read from the buffer.
  mutable TextContexts text_contexts;
  SharedText slice(std::string_view inside) const { return SharedText(buffer, inside); }
};

// Copies `text` into a new shared buffer (refusing texts over 4 GiB).
XmlResult<Source> make_source(std::string_view text);
// A reader over `text`, which must lie inside the source's buffer.
xml::Reader make_reader(std::string_view text);

// The element whose start or self-closing tag the reader has just returned,
// as a slice; after a start tag the reader moves past the end tag. The end
// of input first: MissingElement "closing {name as written}".
XmlResult<SharedText> capture(xml::Reader& reader, const xml::Event& tag, const Source& source);
// Captures the child whose tag was just read into `into` as a fragment at
// `slot`.
XmlResult<void> keep_fragment(xml::Reader& reader, const xml::Event& child, const Source& source,
                              base::SharedList<ShapeFragment>& into, std::uint32_t slot);

// The element's local name (after the first colon) and namespace.
struct ElementName {
  std::string_view local;
  std::optional<std::string_view> ns;
  // The short local name first: most tests fail there, before the URI.
  bool is(std::string_view uri, std::string_view name) const { return local == name && ns && *ns == uri; }
  bool in(std::string_view uri) const { return ns && *ns == uri; }
};
ElementName element_name(const xml::NamespaceFrame& frame, const xml::Event& tag);

XmlResult<xml::NamespaceFrame> open_scope(const xml::NamespaceFrame& parent, const xml::Event& tag);

// The first start or self-closing tag; MissingElement `missing` at the end.
XmlResult<xml::Event> first_element(xml::Reader& reader, std::string_view missing);

// Reads the children of the element whose start tag the reader has just
// returned, up to its end tag, with the element cursor: each child tag goes
// to `on_element(tag)`, which consumes the child; every other event to
// `on_other(event)`, the first failure of which ends the walk. The end of
// input first: MissingElement `closing`.
template <class OnElement, class OnOther>
XmlResult<void> for_each_child(xml::Reader& reader, std::string_view closing, OnElement&& on_element,
                               OnOther&& on_other) {
  const std::size_t parent_depth = reader.depth();
  // The callers open the children's scopes themselves.
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  std::optional<XmlModelError> failed;
  auto other = [&](const xml::Event& ev) {
    if (failed) return;
    if (auto ok = on_other(ev); !ok) failed = std::move(ok.error());
  };
  for (;;) {
    auto child = cursor.next_child(parent_depth, other);
    if (failed) return std::unexpected(std::move(*failed));
    KAVLO_TRY(child);
    if (*child == nullptr) {
      if (cursor.at_end()) return std::unexpected(XmlModelError::missing_element(std::string(closing)));
      return {};
    }
    if (auto ok = on_element((*child)->tag); !ok) return ok;
  }
}

template <class OnElement>
XmlResult<void> for_each_child(xml::Reader& reader, std::string_view closing, OnElement&& on_element) {
  return for_each_child(reader, closing, std::forward<OnElement>(on_element),
                        [](const xml::Event&) -> XmlResult<void> { return {}; });
}

// Passes over the rest of the element whose start tag was just read.
XmlResult<void> skip_element(xml::Reader& reader, const xml::Event& tag);

XmlResult<AttributeList> retained_attributes(const xml::Event& tag);  // fixed p, a, r, mc

inline XmlModelError invalid(std::string text) { return XmlModelError::invalid_value(std::move(text)); }
inline XmlModelError missing(std::string text) { return XmlModelError::missing_element(std::move(text)); }

// The element readers over the shared reader: `tag` has just been read and
// `scope` is its own frame; `bindings` are the bindings in scope at it,
// shared with the models read that keep them.
XmlResult<ShapeElement> read_shape(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                   const SharedBindings& bindings, const Source& source);
XmlResult<Picture> read_picture(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                const SharedBindings& bindings, const Source& source);
XmlResult<Connector> read_connector(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                    const SharedBindings& bindings, const Source& source);
// A graphic frame needs its closure first, so it reads its own slice.
XmlResult<GraphicFrame> read_graphic_frame(xml::Reader& reader, const xml::Event& tag,
                                                const xml::NamespaceFrame& scope, const Source& source);
XmlResult<ShapeStyle> read_style(xml::Reader& reader, const xml::Event& tag, const xml::NamespaceFrame& scope,
                                      const Source& source);
XmlResult<NonVisualAppProperties> read_app_properties(xml::Reader& reader, const xml::Event& tag,
                                                           const xml::NamespaceFrame& scope, const Source& source);
// The audio or video a picture plays, from the text of its p:nvPicPr whose
// start tag opens in `scope` (the picture's frame); none for an ordinary
// picture. The poster is left to the picture's reader.
XmlResult<std::optional<MediaAttachment>> read_picture_media(std::string_view nv_pic_pr,
                                                             const xml::NamespaceFrame& scope);

// Reads one graphic frame from a slice already captured, with the frame's
// outside bindings.
XmlResult<GraphicFrame> read_graphic_frame_text(const SharedText& text, const NamespaceBindings& outside);

}  // namespace kavlo::pml::shape_detail
