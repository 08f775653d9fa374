// Measuring an autofit owner: every context of a FitFrame laid out once
// (optionally with the value an authoring operation is about to write)
// under the font database's capture scopes, so that exactly the faces that
// contributed glyphs are seen, giving the owner's font diagnostics. Also
// the owner-prefixed error every autofit operation reports with.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/document/error.h"
#include "engine/autofit/fit_frames.h"
#include "engine/autofit/fit_search.h"
#include "render/error.h"
#include "scene/prepared_text.h"
#include "text/fonts/font_capture.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::engine {

// A value an authoring operation writes into an owner: a normal-autofit
// pair (percentage units), a new offset and extent (EMU), or a whole point
// size with an optional typeface for every run.
struct AutofitValue {
  enum class Kind : std::uint16_t { NormalPair = 0, Resize = 1, PointSize = 2 };
  Kind kind = Kind::NormalPair;
  std::uint32_t font_scale = 100000;
  std::uint32_t line_spacing_reduction = 0;
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint16_t point_size = 0;
  std::optional<std::string> family;
};

// The Render error "autofit {part} {path} cell {cell}: {render error text}".
KavloError with_render_error_text(const FitFrame& frame, const render::RenderError& error);
// The same around a plain message.
KavloError fit_owner_error(const FitFrame& frame, std::string_view message);

// Sets the size of a paragraph end or a run or field style to `point_size`
// and, when a typeface is given, its Latin, East Asian and complex-script
// typefaces to it.
void apply_point_size_to_paragraph(std::uint16_t point_size, const std::optional<std::string>& typeface,
                                   scene::RunStyle& style);

// A copy of the context's layout input with `value` applied: a pair sets the
// scale and reduction; a resize drops the scaling; a point size drops the
// scaling, switches wrapping on and sets every run and field.
scene::PreparedTextBody apply_autofit_value(const scene::PreparedTextBody& input, const AutofitValue& value);

// The as-stored layouts one fit report has made, for its later owners: a
// context that lays out as one measured before (the same usable box, body
// and paragraph directions, and slide where the body shows the slide
// number) has that one's layout and the font contributions captured while
// it was made, which are all its measurement reads of the layout. A layout
// placeholder that its master's placeholder lays out as, on every slide of
// the layout, is then laid out once.
class SharedFitLayouts {
 public:
  struct Measured {
    FitTrial trial;
    std::vector<text::FontContribution> contributions;
  };
  // The layout of a context laid out as `context` does, or null.
  const Measured* find(const FitContext& context) const;
  void add(const FitContext& context, Measured measured);

 private:
  struct Entry {
    const FitContext* context = nullptr;
    Measured measured;
  };
  // By usable box (x, y, width, height); the contexts are the report's own
  // and outlive it.
  std::map<std::array<double, 4>, std::vector<Entry>> by_box_;
};

// Lays out every context of the frame once and returns the owner's font
// diagnostics in first-seen order without repeats: the database's notes on
// approximated faces, then "{part} {path}: requested font \"{family}\"
// measured with \"{face}\"" for each requested family laid out with another
// face (once per pair per call). Capture and layout failures are
// owner-prefixed Render errors. The database's capture state, used fonts
// and notes are reset for every context. With `layouts`, the layout of
// each context is also returned there, in context order. `workspace` is
// the fit call's; without one the measurement makes its own. With
// `prepared` and no value, each context's prepared text is kept there (one
// entry per context, in context order) for the later layouts of the call,
// and with `shared` too, a context laid out before for another owner is
// not laid out again (its prepared text is then left absent).
std::expected<std::vector<std::string>, KavloError> measure_fit_frame(const FitFrame& frame,
                                                                      text::FontDatabase& fonts,
                                                                      text::LayoutWorkspace& workspace,
                                                                      const std::optional<AutofitValue>& value,
                                                                      std::vector<FitTrial>* layouts = nullptr,
                                                                      std::vector<ContextText>* prepared = nullptr,
                                                                      SharedFitLayouts* shared = nullptr);
std::expected<std::vector<std::string>, KavloError> measure_fit_frame(const FitFrame& frame,
                                                                      text::FontDatabase& fonts,
                                                                      const std::optional<AutofitValue>& value,
                                                                      std::vector<FitTrial>* layouts = nullptr);

}  // namespace kavlo::engine
