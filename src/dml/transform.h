// The DrawingML transform (a:xfrm, and p:xfrm of a graphic frame): offset,
// extent, rotation and flips, and for groups the child offset and extent.
// Children the model does not bind are kept at their slot (the kind number
// of the typed child they follow); attributes it does not type are kept on
// the transform and on each typed child.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "dml/error.h"
#include "dml/retained.h"

namespace kavlo::dml {

// a:off and a:chOff (x, y) or a:ext and a:chExt (cx, cy), in EMU.
struct TransformPair {
  std::int64_t first = 0;
  std::int64_t second = 0;
  Attributes attributes;
  bool operator==(const TransformPair&) const = default;
};

struct Transform2D {
  std::int32_t rot = 0;  // 60000ths of a degree; 0 is not written
  bool flip_h = false;
  bool flip_v = false;
  std::optional<TransformPair> off;     // kind 1
  std::optional<TransformPair> ext;     // kind 2, each component 0 or more when read
  std::optional<TransformPair> ch_off;  // kind 3
  std::optional<TransformPair> ch_ext;  // kind 4
  Fragments opaque;                     // slots 0 to 4
  Attributes attributes;                // every attribute but rot, flipH, flipV
  bool operator==(const Transform2D&) const = default;
};

using DrawingTransformError = DrawingError;

inline std::string format_transform_error(const DrawingTransformError& e) { return format_drawing_error(e); }

template <class T>
using TransformResult = std::expected<T, DrawingTransformError>;

// One complete transform element (any prefix, local name xfrm).
TransformResult<Transform2D> read_transform(std::string_view text);
// The same for an element `reader` has just returned (read through its end tag).
TransformResult<Transform2D> read_transform_element(xml::Reader& reader, const xml::Event& root);
// Appends the transform as `element_name` ("a:xfrm" or "p:xfrm"); children
// always carry the prefix "a". On failure `out` is left as it was.
TransformResult<void> write_transform(std::string& out, const Transform2D& transform,
                                      std::string_view element_name = "a:xfrm");
TransformResult<std::string> transform_to_xml(const Transform2D& transform);

// The local name of an element's start tag (after its first ":").
std::string element_local_name(const xml::Event& tag);

}  // namespace kavlo::dml
