#include "engine/autofit/fit_search.h"

#include <algorithm>
#include <cmath>

#include "base/ascii.h"
#include "base/propagate.h"
#include "engine/autofit/fit_measure.h"
#include "render/frame_layout.h"
#include "render/text_item.h"

namespace kavlo::engine {

namespace {

constexpr double kUnsetRunSize = 18.0;
constexpr double kPercentUnit = 100000.0;

render::RenderError refused(const char* message) { return render::TextLayoutFailed{message}; }

// floor(size × scale + 0.5), refusing sizes that cannot be scaled to a
// positive whole point.
std::expected<double, render::RenderError> quantized(double size, double scale) {
  const render::RenderError bad = refused("autofit quantized point size is not positive and representable");
  if (!std::isfinite(size) || !(size > 0)) return std::unexpected(bad);
  const double result = std::floor(size * scale + 0.5);
  if (!std::isfinite(result) || !(result > 0)) return std::unexpected(bad);
  return result;
}

// The style of a run or field, null for an item without one.
scene::RunStyle* item_style(scene::PreparedTextItem& item) {
  if (auto* run = std::get_if<scene::PreparedRun>(&item)) return &run->style;
  if (auto* field = std::get_if<scene::PreparedField>(&item)) return &field->style;
  return nullptr;
}

const scene::RunStyle* item_style(const scene::PreparedTextItem& item) {
  return item_style(const_cast<scene::PreparedTextItem&>(item));
}

// Rounds every size of `paragraphs` at `scale` in place.
std::expected<void, render::RenderError> quantize_in_place(std::vector<scene::PreparedParagraph>& paragraphs,
                                                           double scale) {
  for (scene::PreparedParagraph& paragraph : paragraphs) {
    for (scene::PreparedTextItem& item : paragraph.items) {
      scene::RunStyle* style = item_style(item);
      if (!style) continue;
      KAVLO_TRY_ASSIGN(const double size, quantized(style->size.value_or(kUnsetRunSize), scale));
      style->size = size;
    }
    if (paragraph.end_style.size) {
      KAVLO_TRY_ASSIGN(const double size, quantized(*paragraph.end_style.size, scale));
      paragraph.end_style.size = size;
    }
  }
  return {};
}

bool size_kept(const std::optional<double>& size, double scale) {
  if (!size) return false;
  const auto rounded = quantized(*size, scale);
  return rounded && *rounded == *size;
}

FitTrial fit_trial(const render::FrameFit& fit) {
  return FitTrial{fit.usable_box, fit.extent, fit.text_height, fit.font_scale, fit.lines_fit, fit.fits};
}

// Whether rounding at `scale` leaves every run and field size and every set
// paragraph-end size as it is, none refused. An unset run size counts as
// `unset` reads (rounding sets it), or as changed when `unset` is empty.
bool rounding_keeps(const std::vector<scene::PreparedParagraph>& paragraphs, double scale,
                    std::optional<double> unset) {
  for (const scene::PreparedParagraph& paragraph : paragraphs) {
    for (const scene::PreparedTextItem& item : paragraph.items)
      if (const scene::RunStyle* style = item_style(item);
          style && !size_kept(style->size ? style->size : unset, scale))
        return false;
    if (paragraph.end_style.size && !size_kept(paragraph.end_style.size, scale)) return false;
  }
  return true;
}

// Whether rounding at `scale` leaves every size that layout reads as it is:
// an unset run size reads as 18 pt, and rounding sets it to 18. Layout reads
// sizes only through that default, so the rounded copy then lays out as the
// paragraphs themselves do.
bool quantization_keeps_layout(const std::vector<scene::PreparedParagraph>& paragraphs, double scale) {
  return rounding_keeps(paragraphs, scale, kUnsetRunSize);
}

}  // namespace

bool autofit_pair_admitted(AutofitPair pair) {
  return std::find(kAutofitLadder.begin(), kAutofitLadder.end(), pair) != kAutofitLadder.end();
}

std::expected<FitTrial, render::RenderError> layout_fit_context(
    const FitContext& context, const scene::PreparedTextBody& input, text::FontDatabase& fonts,
    text::LayoutWorkspace& workspace, std::uint64_t slide_number, std::span<const std::uint8_t> directions,
    const std::optional<render::FixedAutofit>& autofit) {
  KAVLO_TRY_ASSIGN(const render::FrameFit fit, render::layout_text_frame(context.item, input, fonts, workspace,
                                                                         slide_number, directions, autofit));
  return fit_trial(fit);
}

std::expected<FitTrial, render::RenderError> layout_fit_context(
    const FitContext& context, const scene::PreparedTextBody& input, text::FontDatabase& fonts,
    text::LayoutWorkspace& workspace, std::uint64_t slide_number, std::span<const std::uint8_t> directions,
    const std::optional<render::FixedAutofit>& autofit, ContextText& prepared, bool until_missed) {
  if (!prepared) {
    // The box is refused before any text is prepared, as a single layout does.
    KAVLO_TRY(render::frame_usable_box(context.item, input));
    auto made = render::prepare_text_body(fonts, workspace, input, slide_number, directions);
    if (!made) return std::unexpected(render::TextLayoutFailed{text::format_layout_error(made.error())});
    prepared = std::move(*made);
  }
  KAVLO_TRY_ASSIGN(const render::FrameFit fit,
                   render::layout_prepared_text_frame(context.item, input, *prepared, fonts, workspace, autofit,
                                                      until_missed));
  return fit_trial(fit);
}

std::expected<std::vector<scene::PreparedParagraph>, render::RenderError> quantize_paragraph_sizes(
    const std::vector<scene::PreparedParagraph>& paragraphs, double scale) {
  std::vector<scene::PreparedParagraph> out = paragraphs;
  KAVLO_TRY(quantize_in_place(out, scale));
  return out;
}

bool quantization_keeps_sizes(const std::vector<scene::PreparedParagraph>& paragraphs, double scale) {
  return rounding_keeps(paragraphs, scale, std::nullopt);
}

namespace {

// Whether the body holds a slide-number field, whose text is the page's
// slide number.
bool shows_slide_number(const scene::PreparedTextBody& body) {
  for (const scene::PreparedParagraph& paragraph : body.paragraphs)
    for (const scene::PreparedTextItem& item : paragraph.items)
      if (const auto* field = std::get_if<scene::PreparedField>(&item);
          field && field->field_type && base::ascii_iequals(*field->field_type, "slidenum"))
        return true;
  return false;
}

// The most recent distinct contexts a context is compared with: an owner
// shown on many pages has few distinct layouts, and the bound keeps the
// comparison linear in the contexts.
constexpr std::size_t kComparedContexts = 8;

// The sizes of a context rounded at the latest scale that changed them, with
// their prepared text: the pairs of one scale (92.5 % with 0, 10 and 20 %)
// round alike, and so do neighbouring scales for small sizes.
struct RoundedText {
  std::optional<scene::PreparedTextBody> body;
  ContextText text;
};

// Both trials of a pair. The scale and reduction are laid out in place of
// the body's autofit, so the persisted trial lays the context's own body
// out, and the quantized trial a copy only where rounding changes a size
// that layout reads. Where it changes none and the scale is 1, both trials
// are the same layout of the same text at the same scale and reduction,
// laid out once. At the first pair the context's own body at scale 1
// without reduction is `full_size` when the caller has it.
// With `stop_on_miss` the pair is only wanted when both trials fit: the
// persisted trial, which lays out text already prepared, is taken first,
// and when it does not fit it is returned alone (the quantized trial marked
// as not fitting) without the rounded text being prepared and laid out;
// and a trial that does not fit is laid out only as far as shows it.
// With `persisted_only` as well, only the persisted trial is laid out (the
// quantized one is marked as fitting as it does), and no size is rounded.
std::expected<TrialPair, render::RenderError> evaluate_pair(const FitContext& context,
                                                            const scene::PreparedTextBody& input,
                                                            text::FontDatabase& fonts,
                                                            text::LayoutWorkspace& workspace,
                                                            std::uint64_t slide_number,
                                                            std::span<const std::uint8_t> directions,
                                                            std::uint32_t font_scale,
                                                            std::uint32_t line_spacing_reduction, bool stop_on_miss,
                                                            ContextText& own, RoundedText& last_rounded,
                                                            const std::optional<FitTrial>& full_size,
                                                            bool persisted_only = false) {
  if (!autofit_pair_admitted(AutofitPair{font_scale, line_spacing_reduction}))
    return std::unexpected(refused("autofit pair is outside the admitted policy"));
  const double scale = font_scale / kPercentUnit;
  const double reduction = line_spacing_reduction / kPercentUnit;
  std::optional<scene::PreparedTextBody> rounded;
  if (!persisted_only && !quantization_keeps_layout(input.paragraphs, scale)) {
    rounded = input;
    KAVLO_TRY(quantize_in_place(rounded->paragraphs, scale));
  }
  const bool at_full_size = full_size && font_scale == 100000 && line_spacing_reduction == 0;
  const auto quantized_trial = [&]() -> std::expected<FitTrial, render::RenderError> {
    const render::FixedAutofit quantized_at{1.0, reduction};
    if (rounded) {
      if (!last_rounded.body || !(*last_rounded.body == *rounded)) {
        last_rounded.body = std::move(*rounded);
        last_rounded.text.reset();
      }
      return layout_fit_context(context, *last_rounded.body, fonts, workspace, slide_number, directions,
                                quantized_at, last_rounded.text, stop_on_miss);
    }
    if (at_full_size) return *full_size;
    return layout_fit_context(context, input, fonts, workspace, slide_number, directions, quantized_at, own,
                              stop_on_miss);
  };
  const auto persisted_trial = [&]() -> std::expected<FitTrial, render::RenderError> {
    if (at_full_size) return *full_size;
    return layout_fit_context(context, input, fonts, workspace, slide_number, directions,
                              render::FixedAutofit{scale, reduction}, own, stop_on_miss);
  };
  TrialPair pair;
  if (persisted_only) {
    KAVLO_TRY_ASSIGN(pair.persisted, persisted_trial());
    pair.quantized.fits = pair.persisted.fits;
    return pair;
  }
  if (!rounded && scale == 1.0) {
    KAVLO_TRY_ASSIGN(pair.quantized, quantized_trial());
    pair.persisted = pair.quantized;
    return pair;
  }
  if (stop_on_miss) {
    KAVLO_TRY_ASSIGN(pair.persisted, persisted_trial());
    if (!pair.persisted.fits) {
      pair.quantized.fits = false;
      return pair;
    }
    KAVLO_TRY_ASSIGN(pair.quantized, quantized_trial());
    return pair;
  }
  KAVLO_TRY_ASSIGN(pair.quantized, quantized_trial());
  KAVLO_TRY_ASSIGN(pair.persisted, persisted_trial());
  return pair;
}

}  // namespace

bool lays_out_alike(const FitContext& a, const FitContext& b) {
  if (a.directions != b.directions) return false;
  const auto box_a = render::frame_usable_box(a.item, a.body);
  const auto box_b = render::frame_usable_box(b.item, b.body);
  if (!box_a || !box_b || !(*box_a == *box_b)) return false;
  if (!(a.body == b.body)) return false;
  return a.slide_index == b.slide_index || !shows_slide_number(a.body);
}

std::vector<std::size_t> alike_contexts(const std::vector<FitContext>& contexts) {
  std::vector<std::size_t> same(contexts.size());
  std::vector<std::size_t> distinct;
  for (std::size_t k = 0; k < contexts.size(); ++k) {
    same[k] = k;
    const std::size_t from = distinct.size() > kComparedContexts ? distinct.size() - kComparedContexts : 0;
    for (std::size_t d = distinct.size(); d-- > from;)
      if (lays_out_alike(contexts[distinct[d]], contexts[k])) {
        same[k] = distinct[d];
        break;
      }
    if (same[k] == k) distinct.push_back(k);
  }
  return same;
}

std::optional<FitTrial> full_size_layout(const FitContext& context, const FitTrial& as_stored) {
  // Only the normal autofit modes pass the stored reduction on; the others
  // lay out at scale 1 without one. A shrinking body that reports scale 1
  // took its first step, which is at scale 1.
  const scene::AutofitMode mode = context.body.autofit_mode;
  const bool passes_reduction =
      mode == scene::AutofitMode::NormalWithScale || mode == scene::AutofitMode::NormalWithoutScale;
  const double reduction = passes_reduction ? context.body.line_spacing_reduction.value_or(0.0) : 0.0;
  if (as_stored.font_scale != 1.0 || reduction != 0.0) return std::nullopt;
  return as_stored;
}

std::expected<TrialPair, render::RenderError> evaluate_autofit_trial(const FitContext& context,
                                                                     const scene::PreparedTextBody& input,
                                                                     text::FontDatabase& fonts,
                                                                     text::LayoutWorkspace& workspace,
                                                                     std::uint64_t slide_number,
                                                                     std::span<const std::uint8_t> directions,
                                                                     std::uint32_t font_scale,
                                                                     std::uint32_t line_spacing_reduction) {
  ContextText own;
  RoundedText rounded;
  return evaluate_pair(context, input, fonts, workspace, slide_number, directions, font_scale, line_spacing_reduction,
                       false, own, rounded, std::nullopt);
}

std::expected<std::optional<AutofitPair>, KavloError> search_autofit_scale(const FitFrame& frame,
                                                                           text::FontDatabase& fonts,
                                                                           text::LayoutWorkspace& workspace,
                                                                           std::vector<TrialPair>& accepted_trials) {
  std::vector<ContextText> own;
  return search_autofit_scale(frame, fonts, workspace, accepted_trials, own);
}

namespace {

// The search's state over one frame: the contexts' prepared texts, their
// latest rounded texts, and which earlier context each lays out as.
struct SearchState {
  const FitFrame& frame;
  text::FontDatabase& fonts;
  text::LayoutWorkspace& workspace;
  std::vector<ContextText>& own;
  std::vector<RoundedText> rounded;
  std::vector<std::size_t> same;
  const std::vector<std::optional<FitTrial>>* full_size;

  // Whether every context accepts `pair`, in context order up to the first
  // that rejects it; `trials` gets the trials of the contexts that accepted
  // it. A context that lays out as an earlier one has that one's trials: the
  // earlier one was evaluated first at the same pair and accepted it. A
  // pair whose persisted layout misses is rejected without its quantized
  // layout. With `persisted_only`, only the persisted trials are laid out
  // and asked (the trials given are then not the pair's).
  std::expected<bool, render::RenderError> accepts(AutofitPair pair, std::vector<TrialPair>& trials,
                                                   bool persisted_only = false) {
    trials.clear();
    for (std::size_t k = 0; k < frame.contexts.size(); ++k) {
      if (same[k] != k) {
        TrialPair copy = trials[same[k]];
        trials.push_back(std::move(copy));
        continue;
      }
      const FitContext& context = frame.contexts[k];
      KAVLO_TRY_ASSIGN(TrialPair trial,
                       evaluate_pair(context, context.body, fonts, workspace, context.slide_index + 1,
                                     context.directions, pair.font_scale, pair.line_spacing_reduction, true, own[k],
                                     rounded[k], full_size && k < full_size->size() ? (*full_size)[k] : std::nullopt,
                                     persisted_only));
      if (!trial.quantized.fits || !trial.persisted.fits) return false;
      trials.push_back(std::move(trial));
    }
    return true;
  }
};

// From this step on every pair of the ladder has a scale no larger and a
// reduction no smaller than the pair before it.
constexpr std::size_t kFirstShrinkingStep = 2;

// Whether a trial of the body fits at every pair after one it fits at: its
// lines grow with the scale (render::text_grows_with_scale), and so does
// the reach of its text below the top, which a line's baseline and deepest
// glyph decide. A line at most as high as 1.2 times its largest size (a
// line spacing of at most 100 % of single lines) sets its baseline by its
// height and its deepest glyph alike at every scale; exact heights and
// larger spacings are left to the step-by-step search.
bool grows_with_scale(const scene::PreparedTextBody& body) {
  for (const scene::PreparedParagraph& paragraph : body.paragraphs) {
    const scene::SpacingValue& spacing = paragraph.line_spacing;
    if (spacing.kind == scene::SpacingValue::Kind::Points) return false;
    if (spacing.kind == scene::SpacingValue::Kind::Percentage && !(spacing.value <= 1.0)) return false;
  }
  return render::text_grows_with_scale(body);
}

// The first of the shrinking steps at which every context accepts its pair,
// with that pair's trials in `trials`, when all the frame's texts grow with
// the scale: a frame whose persisted (or quantized) trials fit at one of
// these steps fits them at every later one, so the first step at which the
// persisted trials fit is found by halving the steps, laying out no rounded
// text, and the pair is the first from there on at which the quantized
// trials fit too. A context rejecting a pair rejects it at every earlier
// step too, so the contexts a step-by-step search lays out at an earlier
// step are among those laid out here at a later one, where a size the
// earlier one refused is refused as well: when no layout here fails, that
// search meets no failure before this step either. Gives the step, `steps`
// when none fits, or nothing when a layout failed (the step-by-step search
// then says what it meets).
std::optional<std::size_t> first_fitting_step(SearchState& state, std::vector<TrialPair>& trials) {
  const std::size_t steps = kAutofitLadder.size();
  std::size_t low = kFirstShrinkingStep, high = steps;
  std::vector<TrialPair> tried;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    auto accepted = state.accepts(kAutofitLadder[middle], tried, true);
    if (!accepted) return std::nullopt;
    if (*accepted)
      high = middle;
    else
      low = middle + 1;
  }
  for (std::size_t step = low; step < steps; ++step) {
    auto accepted = state.accepts(kAutofitLadder[step], trials);
    if (!accepted) return std::nullopt;
    if (*accepted) return step;
  }
  return steps;
}

}  // namespace

std::expected<std::optional<AutofitPair>, KavloError> search_autofit_scale(const FitFrame& frame,
                                                                           text::FontDatabase& fonts,
                                                                           text::LayoutWorkspace& workspace,
                                                                           std::vector<TrialPair>& accepted_trials,
                                                                           std::vector<ContextText>& own,
                                                                           const std::vector<std::optional<FitTrial>>* full_size) {
  own.resize(frame.contexts.size());
  SearchState state{frame, fonts, workspace, own, std::vector<RoundedText>(frame.contexts.size()),
                    alike_contexts(frame.contexts), full_size};
  const bool monotone = std::all_of(frame.contexts.begin(), frame.contexts.end(),
                                    [](const FitContext& context) { return grows_with_scale(context.body); });
  for (std::size_t step = 0; step < kAutofitLadder.size(); ++step) {
    if (step == kFirstShrinkingStep && monotone) {
      std::vector<TrialPair> trials;
      if (const std::optional<std::size_t> found = first_fitting_step(state, trials)) {
        accepted_trials = std::move(trials);
        if (*found == kAutofitLadder.size()) return std::optional<AutofitPair>{};
        return std::optional<AutofitPair>{kAutofitLadder[*found]};
      }
    }
    auto accepted = state.accepts(kAutofitLadder[step], accepted_trials);
    if (!accepted) return std::unexpected(with_render_error_text(frame, accepted.error()));
    if (*accepted) return std::optional<AutofitPair>{kAutofitLadder[step]};
  }
  accepted_trials.clear();
  return std::optional<AutofitPair>{};
}

std::expected<std::optional<AutofitPair>, KavloError> search_autofit_scale(const FitFrame& frame,
                                                                           text::FontDatabase& fonts) {
  text::LayoutWorkspace workspace;
  std::vector<TrialPair> trials;
  return search_autofit_scale(frame, fonts, workspace, trials);
}

}  // namespace kavlo::engine
