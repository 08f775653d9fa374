// Fills of shapes and slide-family backgrounds: what a fill edit addresses,
// setting a fill on a staged copy, setting a picture fill from image bytes
// (with the image part and relationship it needs, and the release of an
// image the previous fill alone used), and the shape-properties lookups the
// in-place line and effect edits use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/shape_properties.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/resolve.h"

namespace kavlo::engine {

// What a fill edit addresses: a shape's own fill (shape path through
// groups), one table cell of a graphic frame, or the background of a slide,
// layout or master.
struct FillTarget {
  enum class Kind : std::uint8_t { Shape, Cell, Background };
  Kind kind = Kind::Shape;
  PartOwner owner;
  std::vector<std::size_t> path;
  std::size_t row = 0;
  std::size_t column = 0;

  static FillTarget shape(PartOwner owner, std::vector<std::size_t> path) {
    return {Kind::Shape, owner, std::move(path), 0, 0};
  }
  static FillTarget background(PartOwner owner) { return {Kind::Background, owner, {}, 0, 0}; }
  static FillTarget cell(PartOwner owner, std::vector<std::size_t> path, std::size_t row, std::size_t column) {
    return {Kind::Cell, owner, std::move(path), row, column};
  }
};

// The fill the target has now in `document`: none when it has no fill
// element (it inherits), a background given by a theme reference included.
// Errors as `set_fill` would give for the same target.
std::expected<std::optional<dml::FillChoice>, KavloError> target_fill(const Presentation& document,
                                                                      const FillTarget& target);

// Makes `fill` the target's fill in `staged`. Shapes, pictures and
// connectors take it in their shape properties; a graphic frame, group or
// alternate content is `UnsupportedShapeMutation` "set fill". A background
// is created when missing, and a theme reference becomes explicit
// properties ("set background" on a writer error). A bad path is
// `InvalidShapeMutation` "shape owner" "missing physical path"; a cell
// target is `InvalidShapeMutation` "set owned fill" "fill owner is absent or
// unsupported" when the cell cannot be found.
std::expected<void, KavloError> set_fill(Presentation& staged, const FillTarget& target, dml::FillChoice fill);

// Gives the target a stretched picture fill of `image` in `staged`, a copy
// of `live`: an image part with the same bytes is reused, else a new media
// part is added; an image relationship of the owner part to it is reused or
// added; image relationships the owner referenced in `live` and no longer
// references are dropped with the parts nothing reaches any more.
// `UnsupportedPicture` for bytes that are no recognised image.
std::expected<void, KavloError> set_picture_fill(const Presentation& live, Presentation& staged,
                                                 const FillTarget& target, std::string_view image);

// The shape properties of the child at `path` of `owner`: null for a
// graphic frame, group or alternate content. Path errors as below.
std::expected<const dml::ShapeProperties*, KavloError> shape_properties_of(const Presentation& document,
                                                                          PartOwner owner,
                                                                          std::span<const std::size_t> path);

// The shape properties of the shape, picture or connector at `path` of
// `owner`, for change in place (a layout or master is marked changed, a
// shared model copied). `UnsupportedShapeMutation` `operation` for another
// kind of child; `InvalidShapeMutation` "shape owner" "missing physical
// path" for a path that leads nowhere.
std::expected<dml::ShapePropertiesContent*, KavloError> shape_properties_for_change(Presentation& document,
                                                                                    PartOwner owner,
                                                                                    std::span<const std::size_t> path,
                                                                                    std::string_view operation);

// The effect list of a shape, picture or connector (its p:spPr) or of a
// group (its p:grpSpPr), for reading: none when it has none, or when the
// child is a graphic frame or alternate content. Path errors as above.
std::expected<std::optional<dml::EffectList>, KavloError> shape_effect_list(const Presentation& document,
                                                                            PartOwner owner,
                                                                            std::span<const std::size_t> path);

// Replaces the effect list of that shape or group in place (none removes
// it). A present list is first written once to catch a value the writer
// refuses ("set effects"); a list is refused beside an a:effectDag; a
// graphic frame or alternate content is `UnsupportedShapeMutation` "set
// effects". Nothing changes on failure.
std::expected<void, KavloError> store_shape_effect_list(Presentation& document, PartOwner owner,
                                                        std::span<const std::size_t> path,
                                                        std::optional<dml::EffectList> effects);

}  // namespace kavlo::engine
