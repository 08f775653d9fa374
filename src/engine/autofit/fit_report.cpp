#include "engine/autofit/fit_report.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/propagate.h"
#include "engine/autofit/fit_measure.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"

namespace kavlo::engine {

namespace {

bool key_less(const FitReportSortKey& a, const FitReportSortKey& b) {
  if (a.slide != b.slide) {
    if (!a.slide) return false;
    if (!b.slide) return true;
    return *a.slide < *b.slide;
  }
  if (a.notes != b.notes) return !a.notes;
  if (a.owner_part != b.owner_part) return a.owner_part < b.owner_part;
  if (a.child_path != b.child_path) return a.child_path < b.child_path;
  if (a.cell.has_value() != b.cell.has_value()) return !a.cell.has_value();
  if (a.cell && *a.cell != *b.cell) return *a.cell < *b.cell;
  return false;
}

// The slide position of every context name a slide answers to, first
// slide first.
std::unordered_map<std::string, std::uint64_t> slide_positions(const Presentation& document) {
  std::unordered_map<std::string, std::uint64_t> positions;
  std::uint64_t i = 0;
  for (const SlideEntry& slide : document.slides) {
    positions.emplace(slide.part_name, i);
    positions.emplace(slide.part_name + ":notes", i);
    if (slide.notes) positions.emplace(slide.notes->part_name, i);
    ++i;
  }
  return positions;
}

FitReportSortKey key_with(const std::unordered_map<std::string, std::uint64_t>& positions,
                          const FitFrameReport& entry) {
  FitReportSortKey key;
  if (auto found = positions.find(entry.context); found != positions.end()) key.slide = found->second;
  key.notes = entry.update.owner_kind.size() >= 6 && entry.update.owner_kind.starts_with("notes-");
  key.owner_part = entry.update.owner_part;
  key.child_path = entry.update.child_path;
  key.cell = entry.update.cell;
  return key;
}

}  // namespace

FitFrame clone_owner_identity(const FitFrame& frame) {
  FitFrame out;
  out.cell = frame.cell;
  out.owner_part = frame.owner_part;
  out.child_path = frame.child_path;
  out.owner_xml = frame.owner_xml;
  return out;
}

namespace {

// The AutofitUpdate part of a frame, copied from an lvalue, moved from an
// rvalue.
template <class Frame>
FitFrame autofit_update_head(Frame&& frame) {
  FitFrame out;
  out.cell = frame.cell;
  out.owner_part = std::forward<Frame>(frame).owner_part;
  out.child_path = std::forward<Frame>(frame).child_path;
  out.owner_xml = std::forward<Frame>(frame).owner_xml;
  out.slide_index = frame.slide_index;
  out.owner_kind = std::forward<Frame>(frame).owner_kind;
  out.status = std::forward<Frame>(frame).status;
  out.diagnostics = std::forward<Frame>(frame).diagnostics;
  out.name = std::forward<Frame>(frame).name;
  out.shape_id = frame.shape_id;
  out.font_scale = frame.font_scale;
  out.line_spacing_reduction = frame.line_spacing_reduction;
  out.old_bounds = frame.old_bounds;
  out.new_bounds = frame.new_bounds;
  out.point_size = frame.point_size;
  out.changed = frame.changed;
  out.mode = frame.mode;
  return out;
}

}  // namespace

FitFrame clone_autofit_update_head(const FitFrame& frame) { return autofit_update_head(frame); }

FitReportSortKey fit_report_sort_key(const Presentation& document, const FitFrameReport& entry) {
  return key_with(slide_positions(document), entry);
}

bool fit_report_entry_is_less(const Presentation& document, const FitFrameReport& a, const FitFrameReport& b) {
  return key_less(fit_report_sort_key(document, a), fit_report_sort_key(document, b));
}

// The approximation note's family, for the one-note-per-family rule.
std::optional<std::string_view> approximated_family(std::string_view note) {
  constexpr std::string_view kOpen = "Font '";
  constexpr std::string_view kClose = "' is approximate: ";
  if (!note.starts_with(kOpen)) return std::nullopt;
  note.remove_prefix(kOpen.size());
  for (const std::string_view family : {std::string_view("Aptos Display"), std::string_view("Aptos")})
    if (note.starts_with(family) && note.substr(family.size()).starts_with(kClose)) return family;
  return std::nullopt;
}

std::expected<FitReport, KavloError> build_fit_report(const Presentation& document,
                                                      std::vector<text::CallerFont> caller_fonts) {
  KAVLO_TRY_ASSIGN(const opc::Package package, materialize_document_parts(document, true));
  KAVLO_TRY_ASSIGN(std::vector<FitFrame> frames, build_fit_contexts(document, package));
  KAVLO_TRY_ASSIGN(text::FontDatabase fonts, prepare_fit_fonts(document, std::move(caller_fonts)));

  FitReport report;
  std::set<std::string_view> approximated;
  // Every layout of the report shares one workspace (its break iterators).
  text::LayoutWorkspace workspace;
  // Owners that show one text in one box on one page (a layout placeholder
  // and the master placeholder it inherits from) share its layout.
  SharedFitLayouts shared;
  for (FitFrame& frame : frames) {
    const bool measured = !frame.empty && !frame.unsupported_reason;
    std::optional<AutofitPair> pair;
    std::vector<TrialPair> trials;  // of the pair found, per context
    std::vector<FitTrial> stored;   // each context laid out as stored
    if (measured) {
      // The measurement lays every context out as stored (that layout is
      // the entry's as-stored trial), preparing each context's text on the
      // way; the search lays the same text out at its pairs. A failure of
      // the search is the one reported when both fail.
      std::vector<ContextText> prepared;
      auto diagnostics = measure_fit_frame(frame, fonts, workspace, std::nullopt, &stored, &prepared, &shared);
      // An as-stored layout at scale 1 without reduction is also the
      // search's layout of the first pair.
      std::vector<std::optional<FitTrial>> full_size(frame.contexts.size());
      for (std::size_t k = 0; k < stored.size() && k < frame.contexts.size(); ++k)
        full_size[k] = full_size_layout(frame.contexts[k], stored[k]);
      auto searched = search_autofit_scale(frame, fonts, workspace, trials, prepared, &full_size);
      // A report describes: an owner that cannot be laid out is reported as
      // unsupported, with the error as its reason, and the report goes on.
      if (!searched || !diagnostics) {
        frame.unsupported_reason = (!searched ? searched.error() : diagnostics.error()).message();
        trials.clear();
        stored.clear();
      } else {
        pair = *searched;
        frame.diagnostics = std::move(*diagnostics);
        for (const std::string& note : frame.diagnostics) {
          if (const auto family = approximated_family(note)) {
            if (!approximated.insert(*family).second) continue;
          }
          report.diagnostics.push_back(note);
        }
      }
    }
    // The reason an owner is not measured travels with its entries.
    if (frame.unsupported_reason && !frame.empty) frame.diagnostics.push_back(*frame.unsupported_reason);
    if (frame.contexts.empty()) {
      FitFrameReport entry;
      entry.update = autofit_update_head(std::move(frame));
      entry.update.status = frame.empty ? "empty" : "unsupported";
      entry.context = "uninstantiated";
      entry.overflow = !frame.empty;
      report.frames.push_back(std::move(entry));
      continue;
    }
    for (std::size_t k = 0; k < frame.contexts.size(); ++k) {
      const FitContext& context = frame.contexts[k];
      FitFrameReport entry;
      // The last entry of the frame takes its head; the frame is not read
      // for it again.
      entry.update = k + 1 == frame.contexts.size() ? autofit_update_head(std::move(frame))
                                                    : autofit_update_head(frame);
      entry.context = context.context;
      if (frame.empty) {
        entry.overflow = false;
      } else if (frame.unsupported_reason) {
        entry.update.status = "unsupported";
        entry.overflow = true;
      } else {
        const FitTrial& as_stored = stored[k];
        entry.overflow = !as_stored.fits;
        entry.measured_font_scale = as_stored.font_scale;
        entry.current_line_spacing_reduction = context.body.line_spacing_reduction.value_or(0.0);
        if (pair && k < trials.size()) {
          entry.needed_scale = static_cast<std::int32_t>(pair->font_scale);
          entry.needed_reduction = static_cast<std::int32_t>(pair->line_spacing_reduction);
          // The search laid every context out at this pair already.
          entry.quantized_trial = trials[k].quantized;
          entry.persisted_trial = trials[k].persisted;
        } else {
          entry.update.status = "unfit";
        }
      }
      report.frames.push_back(std::move(entry));
    }
  }
  const auto positions = slide_positions(document);
  std::vector<std::pair<FitReportSortKey, std::size_t>> keys;
  keys.reserve(report.frames.size());
  for (std::size_t i = 0; i < report.frames.size(); ++i) keys.emplace_back(key_with(positions, report.frames[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
  std::vector<FitFrameReport> sorted;
  sorted.reserve(report.frames.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(report.frames[index]));
  report.frames = std::move(sorted);
  return report;
}

}  // namespace kavlo::engine
