// The write side of autofit authoring: the values `TextFrame.fit_text` and
// `Presentation.refresh_autofit` store, how one of them is written into the
// owner shape of a part of a staged package, the owner-prefixed refusals of
// all autofit code, and the publication of the staged package.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dml/text/model.h"
#include "engine/document/error.h"
#include "engine/autofit/fit_frames.h"
#include "engine/autofit/fit_measure.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine {

// (row, column) of a table cell, zero-based.
using AutofitCell = std::pair<std::uint64_t, std::uint64_t>;

// One physical text owner: the part that stores it, the path from the
// part's p:spTree down to the shape-tree child (each index after the first
// a child of the group before), the cell for a table cell's body, and the
// child as `serialize_shape` writes it (a fingerprint of what was measured).
struct AutofitOwner {
  std::optional<AutofitCell> cell;
  std::string owner_part;
  std::vector<std::uint64_t> child_path;
  std::string owner_xml;
  bool operator==(const AutofitOwner&) const = default;
};

// The value kinds an owner can be given (AutofitValue, the measuring side's
// record): a normal autofit pair, a resize, a point size.
AutofitValue autofit_normal_pair(std::uint32_t font_scale, std::uint32_t line_spacing_reduction);
AutofitValue autofit_resize(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy);
AutofitValue autofit_point_size(std::uint16_t point_size, std::optional<std::string> family);

// The identity of a fit frame.
AutofitOwner autofit_owner_of(const FitFrame& frame);

// "None" or "Some((1, 2))".
std::string format_autofit_cell(const std::optional<AutofitCell>& cell);
// The render-kind error "autofit {part} {path} cell {cell}: {message}".
KavloError autofit_owner_error(std::string_view owner_part, const std::vector<std::uint64_t>& child_path,
                               const std::optional<AutofitCell>& cell, std::string_view message);
inline KavloError autofit_owner_error(const AutofitOwner& owner, std::string_view message) {
  return autofit_owner_error(owner.owner_part, owner.child_path, owner.cell, message);
}

// Sets `sz` to point_size × 100 and, with a family, the typeface of a:latin,
// a:ea and a:cs (created with the typeface alone when absent; a present one
// keeps its other attributes). a:sym is left alone.
void set_run_size_and_typeface(std::uint16_t point_size, const std::optional<std::string>& family,
                               dml::text::RunProperties& properties);

// Writes `value` into `child`, the owner's shape-tree child:
// - a resize sets the a:off and a:ext of the shape's a:xfrm (made when
//   absent), keeping rotation and flips; "resize owner is not a shape" for
//   any other kind of child;
// - a normal pair makes the body's autofit choice a:normAutofit with both
//   attributes;
// - a point size sets square wrap, a:noAutofit and, for every paragraph, the
//   size (and typeface) of its default, end-of-paragraph and item run
//   properties, each made when absent.
// The text body is the shape's, or the cell's for an owner with a cell;
// "text owner disappeared" when there is none.
std::expected<void, KavloError> apply_fitted_size(pml::ShapeTreeChild& child, const AutofitOwner& owner,
                                                  const AutofitValue& value);

// Writes `value` into the owner's part of `package`: reads the part with
// the reader of its content type (slide, notes slide, layout, master, notes
// master; "unsupported physical part kind" otherwise), walks the child path
// ("owner path disappeared"), applies the value and, when the child's model
// changed, writes the part back. True when the part's stored bytes changed.
// A missing part is `MissingPart`; reader and writer errors are the owner's
// refusal with the XML error text.
std::expected<bool, KavloError> apply_fit_text(opc::Package& package, const AutofitOwner& owner,
                                               const AutofitValue& value);

}  // namespace kavlo::engine
