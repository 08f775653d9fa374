// The normal-autofit solver: the fixed ladder of (fontScale,
// lnSpcReduction) pairs, one pair evaluated in one context (once with the
// run sizes rounded to whole points at the scale, once with the scale left
// to the reader, as a:normAutofit stores it), and the search for the first
// pair at which an owner fits in every context that shows it. Nothing here
// changes a FitFrame; every trial lays out a private copy of its body.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "engine/document/error.h"
#include "engine/autofit/fit_frames.h"
#include "render/error.h"
#include "render/text_item.h"
#include "scene/page_model.h"
#include "scene/prepared_text.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::engine {

// Both in thousandths of a percent: 100000 is 100 %.
struct AutofitPair {
  std::uint32_t font_scale = 100000;
  std::uint32_t line_spacing_reduction = 0;
  bool operator==(const AutofitPair&) const = default;
};

// The fourteen admitted pairs in the order they are tried: full size with
// 0 and 10 % reduction, 92.5 % with 0, 10 and 20 %, then 85 % down to 25 %
// in steps of 7.5 % with 20 %.
inline constexpr std::array<AutofitPair, 14> kAutofitLadder{{
    {100000, 0},
    {100000, 10000},
    {92500, 0},
    {92500, 10000},
    {92500, 20000},
    {85000, 20000},
    {77500, 20000},
    {70000, 20000},
    {62500, 20000},
    {55000, 20000},
    {47500, 20000},
    {40000, 20000},
    {32500, 20000},
    {25000, 20000},
}};

// Whether the pair is on the ladder.
bool autofit_pair_admitted(AutofitPair pair);

// One measured layout of a context: the usable text area (points, in the
// frame's own coordinates, turned for vertical text), how far the text
// reaches below its top, the line layout's height, the scale it applied
// (a fraction), whether every line fits its width, and whether the text fits.
struct FitTrial {
  scene::PageRect usable;
  double physical_height = 0;
  double line_advance_height = 0;
  double font_scale = 1;
  bool width_fits = true;
  bool fits = true;
  bool operator==(const FitTrial&) const = default;
};

// The trials of one pair in one context.
struct TrialPair {
  FitTrial quantized;
  FitTrial persisted;
};

// The context's frame laid out with `input` (the context's own body or a
// changed copy of it) by the renderer's frame layout, by the body's own
// autofit or at `autofit` when given. `slide_number` is the context's slide
// index plus one; `workspace` is the fit call's.
std::expected<FitTrial, render::RenderError> layout_fit_context(
    const FitContext& context, const scene::PreparedTextBody& input, text::FontDatabase& fonts,
    text::LayoutWorkspace& workspace, std::uint64_t slide_number, std::span<const std::uint8_t> directions,
    const std::optional<render::FixedAutofit>& autofit = std::nullopt);

// A context's own body prepared for line layout, made by the first layout
// of that body in a fit call and read by every later one of the same call:
// preparation does not depend on the scale a layout is made at.
using ContextText = std::optional<render::PreparedBodyText>;

// layout_fit_context of the context's own body (`input`), over its prepared
// text in `prepared`, which is made now when absent. With `until_missed`
// (and `autofit`), a trial that does not fit is laid out only as far as
// shows it: of its figures only `fits` is then to be read.
std::expected<FitTrial, render::RenderError> layout_fit_context(
    const FitContext& context, const scene::PreparedTextBody& input, text::FontDatabase& fonts,
    text::LayoutWorkspace& workspace, std::uint64_t slide_number, std::span<const std::uint8_t> directions,
    const std::optional<render::FixedAutofit>& autofit, ContextText& prepared, bool until_missed = false);

// Whether `b` lays out as `a` at every pair: a trial reads of its context
// only the usable box, the body, the paragraph directions and, through a
// slide-number field, the slide number.
bool lays_out_alike(const FitContext& a, const FitContext& b);

// For every context, the first earlier context that lays out exactly as it
// does at every pair (the same usable box, body, paragraph directions and,
// where the body shows the slide number, slide), or its own index. Only a
// few of the latest distinct contexts are compared with.
std::vector<std::size_t> alike_contexts(const std::vector<FitContext>& contexts);

// A copy of `paragraphs` with every run, field and set paragraph-end size
// scaled by `scale` and rounded to whole points (an unset run size counts as
// 18 pt). A size that is not positive and finite, or that rounds to 0 or
// less, is TextLayoutFailed "autofit quantized point size is not positive
// and representable".
std::expected<std::vector<scene::PreparedParagraph>, render::RenderError> quantize_paragraph_sizes(
    const std::vector<scene::PreparedParagraph>& paragraphs, double scale);
// Whether quantizing at `scale` would give back every size as it is: every
// run and field size set, every size whole at the scale, none refused.
bool quantization_keeps_sizes(const std::vector<scene::PreparedParagraph>& paragraphs, double scale);

// One pair in one context: the quantized trial (sizes rounded at the scale,
// laid out at scale 1 with the reduction) and the persisted trial (sizes as
// they are, laid out at the scale with the reduction). A pair off the ladder
// is TextLayoutFailed "autofit pair is outside the admitted policy"; layout
// errors pass through unchanged. `workspace` is the fit call's.
std::expected<TrialPair, render::RenderError> evaluate_autofit_trial(const FitContext& context,
                                                                     const scene::PreparedTextBody& input,
                                                                     text::FontDatabase& fonts,
                                                                     text::LayoutWorkspace& workspace,
                                                                     std::uint64_t slide_number,
                                                                     std::span<const std::uint8_t> directions,
                                                                     std::uint32_t font_scale,
                                                                     std::uint32_t line_spacing_reduction);

// The first ladder pair at which both trials fit in every context of the
// frame (a frame without contexts takes the first pair), or none. An
// evaluation error ends the search as the owner-prefixed Render error.
std::expected<std::optional<AutofitPair>, KavloError> search_autofit_scale(const FitFrame& frame,
                                                                           text::FontDatabase& fonts);
// The same in the fit call's `workspace`, also giving the trials of the pair
// found, one per context in context order (what evaluate_autofit_trial gives
// for that pair), so that a caller showing them does not lay every context
// out again.
std::expected<std::optional<AutofitPair>, KavloError> search_autofit_scale(const FitFrame& frame,
                                                                           text::FontDatabase& fonts,
                                                                           text::LayoutWorkspace& workspace,
                                                                           std::vector<TrialPair>& accepted_trials);
// The same over the contexts' prepared texts, one per context in context
// order (absent ones are made when a trial needs them). `full_size`, when
// given, holds per context its own body already laid out at scale 1
// without reduction (the layout of the first pair), where the caller has it.
std::expected<std::optional<AutofitPair>, KavloError> search_autofit_scale(
    const FitFrame& frame, text::FontDatabase& fonts, text::LayoutWorkspace& workspace,
    std::vector<TrialPair>& accepted_trials, std::vector<ContextText>& prepared,
    const std::vector<std::optional<FitTrial>>* full_size = nullptr);

// The as-stored layout of a context when it is its body's layout at scale 1
// without reduction (the first pair's): the body's autofit laid it out at
// scale 1 with no reduction or a zero one. None otherwise.
std::optional<FitTrial> full_size_layout(const FitContext& context, const FitTrial& as_stored);

}  // namespace kavlo::engine
