// SmartArt frames replaced for rendering: in the render's own copy of a
// shape tree, each graphic frame that holds a SmartArt reference becomes a
// group of ordinary shapes in the frame's place, which the scene builder
// then draws like any other group.
//
// A frame's group is, in order of preference: the diagram generated from
// its layout program (generate.h), the cached drawing its data part names (what the
// author's application last drew), or the labelled placeholder "Unsupported
// SmartArt". Each fallback adds one diagnostic that names why; the frame
// stays as it is, with its diagnostic, when even the placeholder cannot be
// built. The direct children of each group are recorded with the frame's
// rectangle in the group's child space, for clipping the page to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "opc/package.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/shape_tree.h"
#include "smartart/resources.h"

namespace kavlo::smartart {

// Starts the relationship ids of a cached drawing's pictures; no
// relationship id of a part holds a ":".
inline constexpr std::string_view kDrawingRelationshipPrefix = "kavlo:drawing:";

// A SmartArt frame's rectangle in points.
struct FrameBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const FrameBounds&) const = default;
};

// The frame's bounds, or "SmartArt frame has no offset", "SmartArt frame has
// no extent", "SmartArt frame has non-finite or empty bounds".
std::expected<FrameBounds, std::string> smartart_frame_bounds(const dml::Transform2D& transform);

enum class SmartArtOutcome : std::uint8_t { Generated, CachedDrawing, Placeholder, BoundsFallback };
std::string_view smartart_outcome_label(SmartArtOutcome outcome);

// What became of one frame, for reports.
struct SmartArtFrameReport {
  std::uint32_t frame_id = 0;
  std::string layout;  // the layout's uniqueId, or "unknown"
  SmartArtOutcome outcome = SmartArtOutcome::Placeholder;
  std::string reason;  // empty for a generated diagram
  std::vector<std::string> node_texts;
};

struct SmartArtRenderOutput {
  std::vector<std::string> diagnostics;  // one per fallback, in frame order
  // Shape id -> the rectangle of the frame whose group holds the shape, in
  // that group's child space (the cached drawing's starts at the frame's
  // corner, the placeholder's is the slide's).
  std::unordered_map<std::uint32_t, FrameBounds> clips;
  // Shape id -> the key of the shapes whose text shrinks to one common size
  // (the frame's id and the shapes' style label): the renderer fits each,
  // then draws them all at the smallest of their sizes.
  std::unordered_map<std::uint32_t, std::string> shared_fits;
  // The relationship ids the cached drawings' pictures take in the part
  // (kDrawingRelationshipPrefix, the frame id, ":" and the drawing's own id)
  // to the part name the drawing part relates them to: the page resolves its
  // pictures through them as through the part's own relationships.
  std::map<std::string, std::string, std::less<>> drawing_relationships;
  std::vector<SmartArtFrameReport> frames;
};

// Replaces, in `children` and the groups below, every SmartArt frame; the
// new shapes draw their ids from `ids`.
void render_smartart(std::vector<pml::ShapeTreeChild>& children, const SmartArtPartsMap& parts,
                     pml::UsedShapeIds& ids, SmartArtRenderOutput& out);

// A part of a page with its SmartArt frames replaced: `part` is null when
// the part holds no SmartArt frame (draw the part as read).
struct SmartArtPart {
  std::shared_ptr<const pml::SlidePart> part;
  SmartArtRenderOutput output;
};

// Resolves the SmartArt parts of `part` (named `part_name` in `package`) and
// replaces its frames in a copy of it.
SmartArtPart render_part_smartart(const opc::Package& package, std::string_view part_name,
                                  const pml::SlidePart& part);

}  // namespace kavlo::smartart
