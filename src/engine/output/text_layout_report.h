// Where the text of every slide's own text frames falls: the frame on the
// page, the area lines are broken in, each laid-out line with its box,
// baseline and size, the text height and whether it overflows. The same
// layout slide rendering uses, run once more per frame with the line length
// multiplied by a width factor. Nothing in the document changes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "render/text_layout.h"
#include "scene/page_model.h"
#include "text/fonts/font_directories.h"

namespace kavlo::engine {

// One reported frame; every box is in page points.
struct TextFrameLayout {
  std::vector<render::TextLine> lines;
  scene::PageRect frame;
  scene::PageRect usable;  // its width already multiplied by the width factor
  double font_scale = 1;
  double height = 0;
  bool overflow = false;
  std::vector<std::string> diagnostics;  // the render run's, the same on every record
  std::optional<std::string> name;
  std::optional<std::uint32_t> shape_id;
  std::uint64_t slide_index = 0;
  std::string autofit;  // "none", "normal" or "shape"
};

// Renders every slide, then lays out again each text frame of a slide's own
// shape tree that shows some non-blank text, slides in order and shapes in
// drawing order. Errors are Render: "text layout width factor must be finite
// and positive, found {factor}", "slide {n}, shape id {id or unknown}: {layout
// error}", or the render run's.
std::expected<std::vector<TextFrameLayout>, KavloError> build_text_layout(const Presentation& document,
                                                                          std::vector<text::CallerFont> caller_fonts,
                                                                          double width_factor);

}  // namespace kavlo::engine
