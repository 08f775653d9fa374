/*
 * Finds the first pair of font scale and line spacing reduction in the ladder at which a frame's
 * text fits in all its contexts. A pair is laid out in two ways: with run sizes scaled and rounded
 * to whole points, and with the original sizes and the scale handed to the layout. Both have to
 * fit. The ladder's order decides the answer, because the search ends at the first accepted pair.
 */
#include "engine/fit_search.h"

#include <algorithm>
#include <cmath>

#include "base/propagate.h"
#include "engine/fit_measure.h"
#include "render/frame_layout.h"

namespace kavlo::engine {

namespace {

// The point size a run or field is scaled from when it has none of its own.
constexpr double kUnsetRunSize = 18.0;
// Scales and reductions are whole numbers in thousandths of a percent: 62500 / 100000 gives 0.625.
constexpr double kPercentUnit = 100000.0;

render::RenderError refused(const char* message) { return render::TextLayoutFailed{message}; }

// floor(size × scale + 0.5), refusing sizes that cannot be scaled to a
// positive whole point.
std::expected<double, render::RenderError> quantized(double size, double scale) {
  const render::RenderError bad = refused("autofit quantized point size is not positive and representable");
  if (!std::isfinite(size) || !(size > 0)) return std::unexpected(bad);
  // Rounds to the nearest whole point, halves upward: 18 × 0.625 = 11.25 becomes 11, and 20 ×
  // 0.625 = 12.5 becomes 13. A size of 1 at 0.25 comes to 0 and is refused below.
  const double result = std::floor(size * scale + 0.5);
  if (!std::isfinite(result) || !(result > 0)) return std::unexpected(bad);
  return result;
}

// Works on a copy, so the same input can be tried again with the next pair.
scene::PreparedTextBody with_scale(const scene::PreparedTextBody& input, double scale, double reduction) {
  scene::PreparedTextBody body = input;
  body.autofit_mode = scene::AutofitMode::NormalWithScale;
  body.font_scale = scale;
  body.line_spacing_reduction = reduction;
  return body;
}

}  // namespace

// The match is exact: a pair lying between two steps of the ladder is refused.
bool autofit_pair_admitted(AutofitPair pair) {
  return std::find(kAutofitLadder.begin(), kAutofitLadder.end(), pair) != kAutofitLadder.end();
}

std::expected<FitTrial, render::RenderError> layout_fit_context(const FitContext& context,
                                                                const scene::PreparedTextBody& input,
                                                                text::FontDatabase& fonts,
                                                                std::uint64_t slide_number,
                                                                std::span<const std::uint8_t> directions) {
  KAVLO_TRY_ASSIGN(const render::FrameFit fit,
                   render::layout_text_frame(context.item, input, fonts, slide_number, directions));
  return FitTrial{fit.usable_box, fit.extent, fit.text_height, fit.font_scale, fit.lines_fit, fit.fits};
}

// Returns a changed copy, or the first error when one size cannot be scaled. Runs and fields end
// up with an explicit size even if they had none.
std::expected<std::vector<scene::PreparedParagraph>, render::RenderError> quantize_paragraph_sizes(
    const std::vector<scene::PreparedParagraph>& paragraphs, double scale) {
  std::vector<scene::PreparedParagraph> out = paragraphs;
  for (scene::PreparedParagraph& paragraph : out) {
    for (scene::PreparedTextItem& item : paragraph.items) {
      scene::RunStyle* style = nullptr;
      if (auto* run = std::get_if<scene::PreparedRun>(&item)) style = &run->style;
      else if (auto* field = std::get_if<scene::PreparedField>(&item)) style = &field->style;
      // Other kinds of item carry no run style and stay as they are.
      if (!style) continue;
      KAVLO_TRY_ASSIGN(const double size, quantized(style->size.value_or(kUnsetRunSize), scale));
      style->size = size;
    }
    // Unlike a run, an end style without a size is left unset and is not given the 18 point
    // fallback.
    if (paragraph.end_style.size) {
      KAVLO_TRY_ASSIGN(const double size, quantized(*paragraph.end_style.size, scale));
      paragraph.end_style.size = size;
    }
  }
  return out;
}

namespace {

// Both trials of a pair; with `stop_on_miss` a quantized trial that does not
// fit is returned alone (the persisted trial marked as not fitting), since
// the pair is rejected whatever the persisted layout gives.
std::expected<TrialPair, render::RenderError> evaluate_pair(const FitContext& context,
                                                            const scene::PreparedTextBody& input,
                                                            text::FontDatabase& fonts, std::uint64_t slide_number,
                                                            std::span<const std::uint8_t> directions,
                                                            std::uint32_t font_scale,
                                                            std::uint32_t line_spacing_reduction, bool stop_on_miss) {
  // The public trial function comes through here too, so a caller cannot measure a pair the search
  // would never choose.
  if (!autofit_pair_admitted(AutofitPair{font_scale, line_spacing_reduction}))
    return std::unexpected(refused("autofit pair is outside the admitted policy"));
  const double scale = font_scale / kPercentUnit;
  const double reduction = line_spacing_reduction / kPercentUnit;
  // The font scale is 1.0 because the sizes are scaled on the next line. Passing the scale here as
  // well would shrink the text twice: 20 points at 0.5 would be laid out as 5, not 10.
  scene::PreparedTextBody quantized_body = with_scale(input, 1.0, reduction);
  KAVLO_TRY_ASSIGN(quantized_body.paragraphs, quantize_paragraph_sizes(input.paragraphs, scale));
  TrialPair pair;
  KAVLO_TRY_ASSIGN(pair.quantized, layout_fit_context(context, quantized_body, fonts, slide_number, directions));
  if (stop_on_miss && !pair.quantized.fits) {
    pair.persisted.fits = false;
    return pair;
  }
  const scene::PreparedTextBody persisted_body = with_scale(input, scale, reduction);
  KAVLO_TRY_ASSIGN(pair.persisted, layout_fit_context(context, persisted_body, fonts, slide_number, directions));
  return pair;
}

}  // namespace

// Always measures both layouts, so the caller gets real persisted figures even when the quantized
// layout misses.
std::expected<TrialPair, render::RenderError> evaluate_autofit_trial(const FitContext& context,
                                                                     const scene::PreparedTextBody& input,
                                                                     text::FontDatabase& fonts,
                                                                     std::uint64_t slide_number,
                                                                     std::span<const std::uint8_t> directions,
                                                                     std::uint32_t font_scale,
                                                                     std::uint32_t line_spacing_reduction) {
  return evaluate_pair(context, input, fonts, slide_number, directions, font_scale, line_spacing_reduction, false);
}

// On success `accepted_trials` holds one trial per context, in the order of the frame's contexts;
// when no pair fits it is empty. A frame without contexts accepts the first pair with no trials.
// After an error it may hold trials of the pair being tried and should not be read.
std::expected<std::optional<AutofitPair>, KavloError> search_autofit_scale(const FitFrame& frame,
                                                                           text::FontDatabase& fonts,
                                                                           std::vector<TrialPair>& accepted_trials) {
  for (const AutofitPair& pair : kAutofitLadder) {
    accepted_trials.clear();
    bool accepted = true;
    // One miss is enough to reject the pair. Contexts count slides from zero while the layout is
    // given a number from one, so index 0 is laid out as slide 1.
    for (const FitContext& context : frame.contexts) {
      // A pair whose quantized layout misses is rejected without its
      // persisted layout.
      auto trial = evaluate_pair(context, context.body, fonts, context.slide_index + 1, context.directions,
                                 pair.font_scale, pair.line_spacing_reduction, true);
      if (!trial) return std::unexpected(with_render_error_text(frame, trial.error()));
      // The persisted layout can miss where the quantized one fits: 18 points at 0.625 are laid
      // out as 11 in the one and scaled to 11.25 in the other.
      if (!trial->quantized.fits || !trial->persisted.fits) {
        accepted = false;
        break;
      }
      accepted_trials.push_back(std::move(*trial));
    }
    if (accepted) return std::optional<AutofitPair>{pair};
  }
  // The last pair may have fitted some contexts before it missed, so their trials are cleared.
  // That no pair fits is a normal result, given as an empty optional and not as an error.
  accepted_trials.clear();
  return std::optional<AutofitPair>{};
}

std::expected<std::optional<AutofitPair>, KavloError> search_autofit_scale(const FitFrame& frame,
                                                                           text::FontDatabase& fonts) {
  std::vector<TrialPair> trials;
  return search_autofit_scale(frame, fonts, trials);
}

}  // namespace kavlo::engine
