// The deck-wide picture every autofit operation starts from: one FitFrame
// per text owner (a shape's text body, a table cell's, or a text body inside
// content kept as XML), each with one FitContext for every page that lays
// it out. A master owner is laid out once per slide that uses the master,
// with that slide's layout, colour map and page size.
//
// The contexts hold the frame exactly as the page's scene builder prepares
// it, so that measuring a context is the renderer's own layout of it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_tree.h"
#include "scene/build.h"
#include "scene/scene.h"
#include "text/fonts/font_database.h"
#include "text/fonts/font_directories.h"

namespace kavlo::engine {

// Owner modes.
inline constexpr std::uint8_t kFitModeNone = 0;
inline constexpr std::uint8_t kFitModeNormal = 1;
inline constexpr std::uint8_t kFitModeShape = 2;

// The reason of an owner whose pages disagree on its autofit mode.
inline constexpr std::string_view kInconsistentAutofitMode = "inconsistent inherited autofit mode across contexts";
// The reason of an owner of a shared part that no page shows.
inline constexpr std::string_view kUninstantiatedSharedOwner = "shared flagged owner has no instantiated context";

// A table cell owner's (row, column); absent for a shape owner.
using FitCell = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// One page instance of an owner: the text frame the page's scene builder
// made (its geometry and size; its content left empty), the prepared text
// body that is its layout input, the page's name, the frame's paragraph
// directions (its text list) and the zero-based slide index of the page.
struct FitContext {
  scene::SceneItem item;
  scene::PreparedTextBody body;
  std::string context;
  std::vector<std::uint8_t> directions;
  std::uint64_t slide_index = 0;
};

// One text owner. The first four fields are its identity; `slide_index` to
// `changed` are the AutofitUpdate reported for it.
struct FitFrame {
  FitCell cell;
  std::string owner_part;
  std::vector<std::uint64_t> child_path;
  std::string owner_xml;
  std::optional<std::uint64_t> slide_index;
  std::string owner_kind;
  std::string status;
  std::vector<std::string> diagnostics;
  std::optional<std::string> name;
  std::optional<std::uint32_t> shape_id;
  std::optional<std::int32_t> font_scale;
  std::optional<std::int32_t> line_spacing_reduction;
  std::array<std::int64_t, 4> old_bounds{};  // x, y, cx, cy in EMU
  std::array<std::int64_t, 4> new_bounds{};
  std::optional<std::uint16_t> point_size;
  bool changed = false;
  std::uint8_t mode = kFitModeNone;
  std::vector<FitContext> contexts;
  std::optional<std::string> unsupported_reason;
  bool empty = false;
};

// The render context of one page for frame collection: the scene context
// (theme, colour map, the page's part, its layout and master, text styles)
// and what frame building reads besides it.
struct FitPage {
  const scene::SceneContext* scene = nullptr;
  scene::FrameInputs inputs;
};

// Which tree of the page collect_fit_frames walks.
enum class FitLevel : std::uint8_t { None = 0, Master = 1, Layout = 2, Page = 3 };

// Walks one tree of the page and merges its owners into `frames`: new owners
// are appended, owners already listed (same cell, part, path and XML) gain
// the new context. `owner` is (part name, label), `page` is (slide index,
// context name). An owner whose pages disagree on its autofit mode keeps
// "inconsistent inherited autofit mode across contexts" as its unsupported
// reason. Errors are Render: "autofit {part}: duplicate shape ID {id}", or a
// serialisation or owner-scan error.
std::expected<void, KavloError> collect_fit_frames(std::vector<FitFrame>& frames, const FitPage& page,
                                                   FitLevel level, std::pair<std::string_view, std::string_view> owner,
                                                   std::pair<std::uint64_t, std::string_view> page_name,
                                                   double page_width, double page_height);

// Adds the owners with autofit of one shared part (a master, a layout, a
// notes master) that no page reached, as "uninstantiated-shared" frames
// without contexts.
std::expected<void, KavloError> collect_uninstantiated_fit_frames(std::vector<FitFrame>& frames,
                                                                  std::string_view part_name,
                                                                  const std::vector<pml::ShapeTreeChild>& children,
                                                                  const std::vector<std::uint64_t>& prefix);

// The owner list of the document, from the package just materialised from
// it: the owners of every slide page (its master, layout and slide), of
// every notes page, of shared parts no page shows, and an "opaque-text"
// owner per autofit body of every other XML part; sorted by owner part, child
// path and cell. The first failure ends the call.
std::expected<std::vector<FitFrame>, KavloError> build_fit_contexts(const Presentation& document,
                                                                    const opc::Package& package);

// The font database of a fit run: the built-in faces, the deck's embedded
// fonts where the deck asks for them, and the caller's fonts, with its
// capture state and its notes cleared.
std::expected<text::FontDatabase, KavloError> prepare_fit_fonts(const Presentation& document,
                                                                std::vector<text::CallerFont> caller_fonts);

// "PlaceholderKey { ph_type: Body, idx: Some(1) }".
std::string placeholder_key_debug(const pml::PlaceholderKey& key);

// The a:xfrm of each p:sp placeholder of the list, groups entered, in
// document order. Two placeholders that match each other fail with "notes
// slide has ambiguous placeholder {key}".
struct PlaceholderGeometry {
  pml::PlaceholderKey key;
  std::optional<dml::Transform2D> transform;
};
std::expected<std::vector<PlaceholderGeometry>, KavloError> collect_placeholder_geometry(
    const std::vector<pml::ShapeTreeChild>& shapes);

// Gives every notes-slide placeholder without an a:xfrm of its own the one
// of the matching notes-master placeholder. A shape matching two of them
// fails with "ambiguous notes placeholder geometry".
std::expected<void, KavloError> inherit_notes_placeholder_geometry(std::vector<pml::ShapeTreeChild>& notes_shapes,
                                                                   const std::vector<pml::ShapeTreeChild>& master_shapes);

// The owner-prefixed error text "autofit {part} {path} cell {cell}: {message}"
// (path "[0, 2]", cell "None" or "Some((1, 2))").
std::string fit_owner_message(const FitFrame& frame, std::string_view message);
// "[0, 2]".
std::string format_child_path(const std::vector<std::uint64_t>& path);

}  // namespace kavlo::engine
