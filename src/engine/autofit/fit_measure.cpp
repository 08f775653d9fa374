/*
 * Turns the contexts of a text owner into laid-out trials and a list of font diagnostics. For a
 * context that needs its own measurement, the flow is: clear the capture state, lay the body out
 * under one capture, then replay the captured contributions under a second capture to produce the
 * notes. Because the notes come from the replay and not from the layout, a layout reused from
 * SharedFitLayouts gives its owner diagnostics too. The font database is shared mutable state
 * throughout, so each capture that is begun is also taken before a layout or replay error is
 * returned. The value functions work on copies of a body and leave the stored contexts as they
 * were.
 */
#include "engine/autofit/fit_measure.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/debug_text.h"
#include "base/limits.h"
#include "base/propagate.h"
#include "engine/autofit/fit_search.h"
#include "render/frame_layout.h"
#include "text/fonts/font_capture.h"

namespace kavlo::engine {

namespace {

// Percentages arrive in units where 100000 is the whole, so a font scale of 62500 becomes 0.625.
constexpr double kPercentUnit = 100000.0;

// Compared with the start of the database's own notes, so the wording must stay in step with them.
// The closing quote is part of the match: the prefix for 'Aptos' does not match a note about
// 'Aptos Display'.
std::string approximate_prefix(std::string_view family) { return "Font '" + std::string(family) + "' is approximate: "; }

// Folds the case of two family names, so "APTOS" gives "Aptos"; another name comes back with its
// spelling unchanged. The result may view the argument, which must outlive it.
std::string_view normalised_family(std::string_view family) {
  if (base::ascii_iequals(family, "Aptos")) return "Aptos";
  if (base::ascii_iequals(family, "Aptos Display")) return "Aptos Display";
  return family;
}

// A contribution without a family adds no bytes here, but still costs a slot in the budget below.
std::uint64_t family_bytes(const text::FontContribution& c) { return c.family ? c.family->size() : 0; }

// Appends `records` to the open capture within its byte budget.
std::optional<std::string> replay_contributions(text::FontDatabase& fonts,
                                                const std::vector<text::FontContribution>& records) {
  // The returned string is the failure message; nullopt means success, which includes the case
  // that no capture is open and nothing is appended.
  if (!fonts.contributions) return std::nullopt;
  std::vector<text::FontContribution>& open = *fonts.contributions;
  std::uint64_t bytes = 0;
  for (const text::FontContribution& c : open) bytes += family_bytes(c);
  for (const text::FontContribution& c : records) bytes += family_bytes(c);
  const std::uint64_t entries = open.size() + records.size();
  // The division test comes first, so the product after it is at most kMaxCaptureBytes and cannot
  // wrap. A total exactly at the limit is accepted, and on refusal the open capture is unchanged.
  if (entries > base::kMaxCaptureBytes / base::kCaptureSlotBytes ||
      entries * base::kCaptureSlotBytes + bytes > base::kMaxCaptureBytes)
    return std::string("font contribution replay allocation exceeds budget");
  open.insert(open.end(), records.begin(), records.end());
  // Assigned and not added to, because the sum already covers the records that were open before.
  // Slot costs are not part of it.
  fonts.contribution_bytes = bytes;
  return std::nullopt;
}

}  // namespace

KavloError fit_owner_error(const FitFrame& frame, std::string_view message) {
  return KavloError::Render{fit_owner_message(frame, message)};
}

KavloError with_render_error_text(const FitFrame& frame, const render::RenderError& error) {
  return fit_owner_error(frame, render::format_render_error(error));
}

void apply_point_size_to_paragraph(std::uint16_t point_size, const std::optional<std::string>& typeface,
                                   scene::RunStyle& style) {
  // Without a typeface the three script families keep what the run had, so only the size changes.
  style.size = static_cast<double>(point_size);
  if (typeface) {
    style.latin = *typeface;
    style.east_asian = *typeface;
    style.complex_script = *typeface;
  }
}

scene::PreparedTextBody apply_autofit_value(const scene::PreparedTextBody& input, const AutofitValue& value) {
  scene::PreparedTextBody body = input;
  switch (value.kind) {
    case AutofitValue::Kind::NormalPair:
      body.autofit_mode = scene::AutofitMode::NormalWithScale;
      // A pair of 90000 and 20000 gives a scale of 0.9 and a reduction of 0.2.
      body.font_scale = value.font_scale / kPercentUnit;
      body.line_spacing_reduction = value.line_spacing_reduction / kPercentUnit;
      break;
    // The new offset and extent are not read here: the result is a body, while the frame's
    // geometry belongs to the context's item.
    case AutofitValue::Kind::Resize:
      body.autofit_mode = scene::AutofitMode::NormalWithScale;
      body.font_scale = 1.0;
      break;
    case AutofitValue::Kind::PointSize:
      body.autofit_mode = scene::AutofitMode::NormalWithScale;
      body.font_scale = 1.0;
      body.wrap = true;
      for (scene::PreparedParagraph& paragraph : body.paragraphs) {
        for (scene::PreparedTextItem& item : paragraph.items) {
          // Items that are neither a run nor a field have no style set here and pass through
          // unchanged.
          if (auto* run = std::get_if<scene::PreparedRun>(&item))
            apply_point_size_to_paragraph(value.point_size, value.family, run->style);
          else if (auto* field = std::get_if<scene::PreparedField>(&item))
            apply_point_size_to_paragraph(value.point_size, value.family, field->style);
        }
      }
      break;
  }
  return body;
}

std::expected<std::vector<std::string>, KavloError> measure_fit_frame(const FitFrame& frame,
                                                                      text::FontDatabase& fonts,
                                                                      const std::optional<AutofitValue>& value,
                                                                      std::vector<FitTrial>* layouts) {
  // Lives for this call alone, so nothing prepared in it carries over to another measurement. The
  // workspace as third argument selects the other overload.
  text::LayoutWorkspace workspace;
  return measure_fit_frame(frame, fonts, workspace, value, layouts);
}

namespace {

// Orders (requested family, face family) pairs, held or viewed alike.
struct FamilyPairLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    // Both sides are compared as views, so a set holding strings can be searched with a pair of
    // views, without allocating, in the same order. The comparison is case-sensitive.
    return std::pair<std::string_view, std::string_view>(a.first, a.second) <
           std::pair<std::string_view, std::string_view>(b.first, b.second);
  }
};

using NotedFamilies = std::set<std::pair<std::string, std::string>, FamilyPairLess>;

// Adds "{part} {path}: requested font \"{family}\" measured with \"{face}\""
// for each requested family of `contributions` laid out with another face,
// unless the approximation notes just gained name it or the pair was noted
// before in this measurement.
template <class Add>
std::expected<void, KavloError> note_substituted_fonts(const FitFrame& frame, const text::FontDatabase& fonts,
                                                       const std::vector<text::FontContribution>& contributions,
                                                       const std::vector<std::string>& gained, NotedFamilies& noted,
                                                       const Add& add) {
  for (const text::FontContribution& c : contributions) {
    // Without a requested family there is nothing to compare the face with.
    if (!c.family) continue;
    const text::FaceRecord* face = fonts.record(c.font_id);
    if (!face) return std::unexpected(fit_owner_error(frame, text::debug_font_id(c.font_id) + " not loaded"));
    // Case alone is no substitution: "calibri" laid out with "Calibri" gives no note.
    if (base::ascii_iequals(*c.family, face->family_name)) continue;
    if (!gained.empty()) {
      // A pair skipped here is not entered in `noted`, so a later context whose own notes do not
      // name the family can still report it.
      const std::string prefix = approximate_prefix(normalised_family(*c.family));
      if (std::any_of(gained.begin(), gained.end(), [&](const std::string& n) { return n.starts_with(prefix); }))
        continue;
    }
    // Looked up before it is made: most pairs were noted already.
    const std::pair<std::string_view, std::string_view> pair{*c.family, face->family_name};
    if (noted.find(pair) != noted.end()) continue;
    noted.emplace(pair.first, pair.second);
    add(frame.owner_part + ' ' + format_child_path(frame.child_path) + ": requested font " +
        base::debug_quoted(*c.family) + " measured with " + base::debug_quoted(face->family_name));
  }
  return {};
}

// The key of a context's usable box; none when the box is refused.
std::optional<std::array<double, 4>> box_key(const FitContext& context) {
  // A context whose box is refused has no key: it is neither found nor stored, and its own layout
  // call deals with it. Keys match on exact doubles, without tolerance.
  const auto box = render::frame_usable_box(context.item, context.body);
  if (!box) return std::nullopt;
  return std::array<double, 4>{box->x, box->y, box->width, box->height};
}

// How many of the latest layouts with one box a context is compared with:
// a box holds few distinct texts but for a slide number, and the bound keeps
// the comparisons linear in the contexts.
constexpr std::size_t kComparedLayouts = 16;

}  // namespace

// The pointer refers into a vector that a later add for the same box may reallocate, so use it
// before adding again.
const SharedFitLayouts::Measured* SharedFitLayouts::find(const FitContext& context) const {
  const auto key = box_key(context);
  if (!key) return nullptr;
  const auto found = by_box_.find(*key);
  if (found == by_box_.end()) return nullptr;
  const std::vector<Entry>& entries = found->second;
  // With 20 entries `from` is 4, and the loop visits indices 19 down to 4; with 16 or fewer it
  // visits them all, newest first.
  const std::size_t from = entries.size() > kComparedLayouts ? entries.size() - kComparedLayouts : 0;
  for (std::size_t i = entries.size(); i-- > from;)
    if (lays_out_alike(*entries[i].context, context)) return &entries[i].measured;
  return nullptr;
}

void SharedFitLayouts::add(const FitContext& context, Measured measured) {
  // Keeps the context's address, not a copy, so the frames' context vectors must not be
  // reallocated while this object is in use. Duplicates are not checked; the measurement adds only
  // after find returned null.
  if (const auto key = box_key(context)) by_box_[*key].push_back(Entry{&context, std::move(measured)});
}

namespace {

// The layout of one context under a contribution capture, with the
// contributions it captured: the context's own text laid out as stored, or
// `input` (its body with a value applied).
std::expected<SharedFitLayouts::Measured, KavloError> captured_layout(const FitFrame& frame, const FitContext& context,
                                                                      const scene::PreparedTextBody& input,
                                                                      text::FontDatabase& fonts,
                                                                      text::LayoutWorkspace& workspace,
                                                                      ContextText* prepared) {
  // Opened before the layout call, which takes the zero-based slide index plus one, so index 0 is
  // laid out as slide 1.
  const text::FontCaptureScope first = text::begin_font_capture(fonts);
  if (first.state == text::FontCaptureScope::State::Unavailable)
    return std::unexpected(fit_owner_error(frame, "font contribution capture unavailable"));
  // The text is prepared inside the capture either way, so that the
  // capture sees every face its preparation uses.
  auto layout = prepared ? layout_fit_context(context, input, fonts, workspace, context.slide_index + 1,
                                              context.directions, std::nullopt, *prepared)
                         : layout_fit_context(context, input, fonts, workspace, context.slide_index + 1,
                                              context.directions);
  // Taken before the layout's result is looked at, so that a failed layout does not leave its
  // capture behind. A capture failure is therefore reported ahead of a layout error.
  auto taken = text::take_font_contributions(fonts, first);
  if (!taken) return std::unexpected(fit_owner_error(frame, taken.error().message));
  if (!*taken) return std::unexpected(fit_owner_error(frame, "font contribution capture exceeded its bound"));
  if (!layout) return std::unexpected(with_render_error_text(frame, layout.error()));
  return SharedFitLayouts::Measured{*layout, std::move(**taken)};
}

}  // namespace

std::expected<std::vector<std::string>, KavloError> measure_fit_frame(const FitFrame& frame,
                                                                      text::FontDatabase& fonts,
                                                                      text::LayoutWorkspace& workspace,
                                                                      const std::optional<AutofitValue>& value,
                                                                      std::vector<FitTrial>* layouts,
                                                                      std::vector<ContextText>* prepared,
                                                                      SharedFitLayouts* shared) {
  std::vector<std::string> result;
  if (layouts) layouts->clear();
  // The kept texts belong to the bodies as stored. With a value, both reuse paths are switched
  // off, so a trial value never enters the shared layouts.
  if (value) prepared = nullptr;
  if (!prepared) shared = nullptr;
  // Sized before the loop because the layout of context k writes through a pointer to entry k;
  // contexts that are skipped keep an absent entry.
  if (prepared) prepared->assign(frame.contexts.size(), std::nullopt);
  // With the report's prepared texts, a context that lays out as an earlier
  // one has that one's layout, and its faces give no note the earlier one
  // has not given.
  const std::vector<std::size_t> same =
      prepared ? alike_contexts(frame.contexts) : std::vector<std::size_t>{};
  NotedFamilies noted;
  const auto add = [&result](std::string text) {
    // A linear search instead of a set keeps the first-seen order of the result.
    if (std::find(result.begin(), result.end(), text) == result.end()) result.push_back(std::move(text));
  };
  for (std::size_t k = 0; k < frame.contexts.size(); ++k) {
    const FitContext& context = frame.contexts[k];
    if (!same.empty() && same[k] != k) {
      if (layouts) {
        // Pushing a copy keeps `layouts` aligned with the contexts: if `same` is {0, 0, 2},
        // context 1 repeats entry 0 and context 2 is measured itself.
        const FitTrial copy = (*layouts)[same[k]];
        layouts->push_back(copy);
      }
      continue;
    }
    // Only a value changes the body; without one the context's own body is
    // laid out as it is.
    std::optional<scene::PreparedTextBody> changed;
    if (value) changed = apply_autofit_value(context.body, *value);
    const scene::PreparedTextBody& input = changed ? *changed : context.body;
    // Must precede the captures: `gained` below takes the whole note list as this context's, which
    // holds only if earlier notes are gone.
    text::clear_font_capture(fonts);

    const SharedFitLayouts::Measured* known = shared ? shared->find(context) : nullptr;
    // Declared outside the branch because `measured` may refer to it until the end of the
    // iteration.
    SharedFitLayouts::Measured made;
    if (!known) {
      KAVLO_TRY_ASSIGN(made, captured_layout(frame, context, input, fonts, workspace,
                                             prepared ? &(*prepared)[k] : nullptr));
      // Passed as a copy, since `made` is still read below.
      if (shared) shared->add(context, made);
    }
    const SharedFitLayouts::Measured& measured = known ? *known : made;
    const std::vector<text::FontContribution>& contributions = measured.contributions;
    if (layouts) layouts->push_back(measured.trial);

    const text::FontCaptureScope second = text::begin_font_capture(fonts);
    if (second.state == text::FontCaptureScope::State::Unavailable)
      return std::unexpected(fit_owner_error(frame, "font diagnostic capture unavailable"));
    std::optional<std::string> deferred;
    // A refusal is held in `deferred` and not returned at once, because the second capture is
    // still open and has to be taken first.
    if (auto checked = text::check_contribution_replay(fonts, contributions); !checked)
      deferred = checked.error().message;
    else
      deferred = replay_contributions(fonts, contributions);
    if (!deferred) {
      for (const text::FontContribution& c : contributions) {
        // Several contributions may name the same face; it is listed once, in order of first use.
        if (std::find(fonts.used_fonts.begin(), fonts.used_fonts.end(), c.font_id) == fonts.used_fonts.end())
          fonts.used_fonts.push_back(c.font_id);
        // Faces recorded as ResolvedFace count as used but give no approximation note.
        if (c.kind != text::FontContribution::Kind::ResolvedFace)
          text::note_approximate_font(fonts, c.font_id, c.family ? std::optional<std::string_view>(*c.family)
                                                                 : std::nullopt);
      }
    }
    const std::vector<std::string> gained = fonts.font_notes;
    auto closed = text::take_font_contributions(fonts, second);
    // Failures rank in this order: taking the capture, then the deferred replay message, then the
    // exceeded bound.
    if (!closed) return std::unexpected(fit_owner_error(frame, closed.error().message));
    if (deferred) return std::unexpected(fit_owner_error(frame, *deferred));
    if (!*closed) return std::unexpected(fit_owner_error(frame, "font diagnostic capture exceeded its bound"));
    // Approximation notes go in before the substitution notes, which use `gained` to leave out
    // families already named.
    for (const std::string& note : gained) add(note);
    KAVLO_TRY(note_substituted_fonts(frame, fonts, contributions, gained, noted, add));
  }
  return result;
}

}  // namespace kavlo::engine
