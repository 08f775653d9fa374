// DrawingML line properties (a:ln): width, cap, fill, dash, join and line
// ends. Children in any order are written back in schema order; untyped
// children are kept at their slot (0 before the fill up to 5 after the tail
// end) and untyped attributes on a:ln and on each typed child are kept.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/box.h"
#include "base/limits.h"
#include "dml/bindings.h"
#include "dml/error.h"
#include "dml/fill.h"
#include "dml/retained.h"

namespace kavlo::dml {

inline constexpr std::uint32_t kMaxLineWidth = base::kMaxLineWidth;

enum class LineCap : std::uint8_t { Rnd, Sq, Flat };
enum class PresetLineDash : std::uint8_t {
  Solid, Dot, SysDot, Dash, SysDash, LgDash, DashDot, SysDashDot, LgDashDot, LgDashDotDot, SysDashDotDot,
};
enum class LineEndType : std::uint8_t { None, Triangle, Stealth, Diamond, Oval, Arrow };
enum class LineEndSize : std::uint8_t { Sm, Med, Lg };
enum class LineJoinKind : std::uint8_t { Round, Bevel, Miter };

struct PresetDash {
  PresetLineDash val = PresetLineDash::Solid;
  Fragments fragments;  // slot 0
  Attributes attributes;
  bool operator==(const PresetDash&) const = default;
};

struct DashStop {
  std::int32_t d = 1;   // at least 1
  std::int32_t sp = 1;  // at least 1
  Fragments fragments;  // slot 0
  Attributes attributes;
  bool operator==(const DashStop&) const = default;
};

struct CustomDash {
  std::vector<DashStop> stops;
  Fragments fragments;  // slot = stops before the fragment
  Attributes attributes;
  bool operator==(const CustomDash&) const = default;
};

using LineDash = std::variant<PresetDash, CustomDash>;

struct LineJoin {
  LineJoinKind kind = LineJoinKind::Round;
  std::optional<std::int32_t> lim;  // miter only, at least 1
  Fragments fragments;              // slot 0
  Attributes attributes;
  bool operator==(const LineJoin&) const = default;
};

struct LineEnd {
  std::optional<LineEndType> type;
  std::optional<LineEndSize> w, len;
  Fragments fragments;  // slot 0
  Attributes attributes;
  bool operator==(const LineEnd&) const = default;
};

struct LineProperties {
  std::optional<std::uint32_t> w;
  std::optional<LineCap> cap;
  base::Box<FillChoice> fill;  // boxed: absent, it costs a pointer
  std::optional<LineDash> dash;
  std::optional<LineJoin> join;
  std::optional<LineEnd> head_end;
  std::optional<LineEnd> tail_end;
  Attributes attributes;  // every attribute of a:ln but w and cap
  Fragments fragments;    // slots 0 to 5
  bool operator==(const LineProperties&) const = default;
};

using DrawingLineError = DrawingError;

inline std::string format_line_error(const DrawingLineError& e) { return format_drawing_error(e); }

template <class T>
using LineResult = std::expected<T, DrawingLineError>;

// One outline element and the bindings in scope at its parent (empty when
// the caller has none).
LineResult<LineProperties> read_line_properties(std::string_view text, const NamespaceBindings& inherited = {});
// The same for an element `reader` has just returned (read through its end tag).
LineResult<LineProperties> read_line_element(xml::Reader& reader, const xml::Event& root,
                                             const NamespaceBindings& inherited);
// The same into `out`, a default record the caller holds in its final place;
// on failure `out` holds whatever was read before it.
LineResult<void> read_line_element_into(xml::Reader& reader, const xml::Event& root, const NamespaceBindings& inherited,
                                        LineProperties& out);
// As read_line_element_into for an element of the same content model under
// another name (a table cell's a:lnL and the like): `root`, with its own
// name, reads as an a:ln with its attributes and content would.
LineResult<void> read_line_content_into(xml::Reader& reader, const xml::Event& root, const NamespaceBindings& inherited,
                                        LineProperties& out);
// Appends a:ln. On failure `out` is left as it was.
LineResult<void> write_line_properties(std::string& out, const LineProperties& line);
LineResult<std::string> line_to_xml(const LineProperties& line);

}  // namespace kavlo::dml
