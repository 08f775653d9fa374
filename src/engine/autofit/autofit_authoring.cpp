#include "engine/autofit/autofit_authoring.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/autofit/autofit_preflight.h"
#include "engine/autofit/autofit_resize.h"
#include "engine/autofit/fit_measure.h"
#include "engine/autofit/fit_report.h"
#include "engine/autofit/fit_search.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "opc/package_io.h"
#include "pml/names.h"
#include "render/frame_layout.h"
#include "base/limits.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

// The next diagnostic of [it, end) to keep: an Aptos or Aptos Display
// approximation note only the first time its family is met in the result.
template <class It>
It next_kept_diagnostic(It it, It end, std::vector<std::string>& seen_families) {
  for (; it != end; ++it) {
    const auto family = approximated_family(*it);
    if (!family) return it;
    if (std::find(seen_families.begin(), seen_families.end(), *family) != seen_families.end()) continue;
    seen_families.emplace_back(*family);
    return it;
  }
  return end;
}


bool same_identity(const FitFrame& frame, const AutofitOwner& owner) {
  return frame.cell == owner.cell && frame.owner_part == owner.owner_part && frame.child_path == owner.child_path &&
         frame.owner_xml == owner.owner_xml;
}

// The first frame with the owner's identity, taken out of the list.
std::optional<FitFrame> find_owner_frame(std::vector<FitFrame>& frames, const AutofitOwner& owner) {
  for (FitFrame& frame : frames)
    if (same_identity(frame, owner)) return std::move(frame);
  return std::nullopt;
}

bool is_authored_part_type(std::string_view type) {
  return type == pml::kSlideContentType || type == pml::kNotesSlideContentType ||
         type == pml::kSlideLayoutContentType || type == pml::kSlideMasterContentType ||
         type == pml::kNotesMasterContentType;
}

}  // namespace

std::expected<FitFrame, KavloError> fit_text_owner(Presentation& live, const AutofitOwner& owner,
                                                   std::uint32_t max_size, const std::optional<std::string>& family,
                                                   std::vector<text::CallerFont> caller_fonts) {
  if (max_size < 1 || max_size > base::kMaxFitPointSize)
    return std::unexpected(autofit_owner_error(owner, "max_size must be an integer from 1 through 4000"));
  if (family) {
    if (family->empty()) return std::unexpected(autofit_owner_error(owner, "font family must not be empty"));
    if (auto checked = xml::check_xml_chars("font typeface", *family); !checked)
      return std::unexpected(autofit_owner_error(owner, checked.error().message()));
  }
  KAVLO_TRY_ASSIGN(opc::Package staged, materialize_document_parts(live, true));
  KAVLO_TRY_ASSIGN(const base::SharedBytes bytes, part_bytes_or_missing(staged, owner.owner_part));
  KAVLO_TRY(preflight_autofit_namespaces(bytes.view(), owner.owner_part));
  KAVLO_TRY_ASSIGN(std::vector<FitFrame> frames, build_fit_contexts(live, staged));
  std::optional<FitFrame> found = find_owner_frame(frames, owner);
  if (!found) return std::unexpected(autofit_owner_error(owner, "stale or foreign physical owner"));
  FitFrame frame = std::move(*found);
  frames.clear();
  if (frame.unsupported_reason) return std::unexpected(autofit_owner_error(owner, *frame.unsupported_reason));
  if (frame.empty) return clone_autofit_update_head(frame);
  if (frame.contexts.empty())
    return std::unexpected(autofit_owner_error(owner, "physical owner has no measured context"));
  KAVLO_TRY_ASSIGN(text::FontDatabase fonts, prepare_fit_fonts(live, std::move(caller_fonts)));

  // Linear from the largest size down: the first size at which every page
  // fits wins. Only the first failing page of a size is laid out.
  std::uint16_t size = static_cast<std::uint16_t>(max_size);
  text::LayoutWorkspace workspace;
  for (;;) {
    const AutofitValue trial_value = autofit_point_size(size, family);
    bool all_fit = true;
    for (const FitContext& context : frame.contexts) {
      const scene::PreparedTextBody input = apply_autofit_value(context.body, trial_value);
      auto trial = layout_fit_context(context, input, fonts, workspace, context.slide_index + 1, context.directions);
      if (!trial) return std::unexpected(with_render_error_text(frame, trial.error()));
      if (!trial->fits) {
        all_fit = false;
        break;
      }
    }
    if (all_fit) break;
    if (size == 1) return std::unexpected(autofit_owner_error(owner, "text does not fit at one point"));
    --size;
  }
  const AutofitValue value = autofit_point_size(size, family);
  KAVLO_TRY_ASSIGN(std::vector<std::string> notes, measure_fit_frame(frame, fonts, workspace, value));
  frame.diagnostics.insert(frame.diagnostics.end(), notes.begin(), notes.end());
  frame.point_size = size;
  frame.mode = kFitModeNone;  // the write stores a:noAutofit
  KAVLO_TRY_ASSIGN(const bool changed, apply_fit_text(staged, owner, value));
  frame.changed = changed;
  if (changed) {
    frame.status = "updated";
    KAVLO_TRY(publish_fitted_package(live, std::move(staged)));
  }
  return clone_autofit_update_head(frame);
}

namespace {

struct PlannedUpdate {
  AutofitOwner owner;
  AutofitValue value;
  std::size_t frame = 0;  // its frame in the list
  // False when the frame's text is already fitted as planned: the owner
  // part is not written.
  bool write = true;
};

// Whether every page of the frame already draws its text with the normal
// autofit pair planned: a normal autofit of its own or inherited, written
// with these values or with the defaults they equal (no fontScale is 100%,
// no lnSpcReduction 0%). Refreshing such a frame would only respell it.
bool already_fitted_as(const FitFrame& frame, const AutofitPair& pair) {
  if (frame.contexts.empty()) return false;
  for (const FitContext& context : frame.contexts) {
    const scene::PreparedTextBody& body = context.body;
    double scale = 1.0;
    if (body.autofit_mode == scene::AutofitMode::NormalWithScale) scale = body.font_scale;
    else if (body.autofit_mode != scene::AutofitMode::NormalWithoutScale) return false;
    const double reduction = body.line_spacing_reduction.value_or(0.0);
    if (std::llround(scale * 100000.0) != static_cast<long long>(pair.font_scale) ||
        std::llround(reduction * 100000.0) != static_cast<long long>(pair.line_spacing_reduction))
      return false;
  }
  return true;
}

// The resized shapes, laid out again on the document read back from the
// written package: each must keep its pages and hold its text.
std::expected<void, KavloError> verify_resizes(const std::vector<PlannedUpdate>& plans,
                                               const std::vector<FitFrame>& frames, const opc::Package& staged,
                                               text::FontDatabase& fonts) {
  auto zip = opc::write_package_zip(staged);
  if (!zip) return std::unexpected(KavloError(std::move(zip.error())));
  KAVLO_TRY_ASSIGN(const Presentation proposed, open_package_bytes(std::string_view(*zip)));
  KAVLO_TRY_ASSIGN(const std::vector<FitFrame> proposed_frames, build_fit_contexts(proposed, staged));
  for (const PlannedUpdate& plan : plans) {
    if (plan.value.kind != AutofitValue::Kind::Resize) continue;
    const FitFrame& planned = frames[plan.frame];
    const auto match = std::find_if(proposed_frames.begin(), proposed_frames.end(), [&](const FitFrame& f) {
      return f.cell == plan.owner.cell && f.owner_part == plan.owner.owner_part &&
             f.child_path == plan.owner.child_path;
    });
    if (match == proposed_frames.end())
      return std::unexpected(autofit_owner_error(plan.owner, "proposed physical owner is missing"));
    const bool same_pages =
        !match->unsupported_reason && match->contexts.size() == planned.contexts.size() &&
        std::equal(match->contexts.begin(), match->contexts.end(), planned.contexts.begin(),
                   [](const FitContext& a, const FitContext& b) { return a.context == b.context; });
    if (!same_pages) return std::unexpected(autofit_owner_error(plan.owner, "proposed owner contexts changed"));
    for (const FitContext& context : match->contexts) {
      auto holds = render::text_body_fits(context.item, context.body, fonts, context.slide_index + 1,
                                          context.directions);
      if (!holds) return std::unexpected(with_render_error_text(*match, holds.error()));
      if (!*holds)
        return std::unexpected(
            autofit_owner_error(plan.owner, "proposed shape bounds do not contain the physical text"));
    }
  }
  return {};
}

}  // namespace

std::expected<AutofitRefreshResult, KavloError> refresh_autofit_parts(Presentation& live,
                                                                      std::vector<text::CallerFont> caller_fonts) {
  KAVLO_TRY_ASSIGN(opc::Package staged, materialize_document_parts(live, true));
  for (const opc::PartMap::Entry* part : staged.parts.sorted()) {
    const std::optional<std::string_view> type = staged.content_types.content_type_of(part->key);
    if (!type || !is_authored_part_type(*type)) continue;
    KAVLO_TRY_ASSIGN(const base::SharedBytes bytes, part_bytes_or_missing(staged, part->key));
    KAVLO_TRY(preflight_autofit_namespaces(bytes.view(), part->key));
  }
  KAVLO_TRY_ASSIGN(std::vector<FitFrame> frames, build_fit_contexts(live, staged));
  KAVLO_TRY_ASSIGN(text::FontDatabase fonts, prepare_fit_fonts(live, std::move(caller_fonts)));

  std::vector<PlannedUpdate> plans;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    FitFrame& frame = frames[i];
    if (frame.mode == kFitModeNone || frame.empty) continue;
    // An owner of a layout or master that no page shows has nothing to be
    // measured against: it is left as stored and listed as not refreshed,
    // and the other owners are refreshed.
    if (frame.contexts.empty() && frame.unsupported_reason == kUninstantiatedSharedOwner) {
      frame.diagnostics.push_back(fit_owner_message(frame, "not refreshed: " + std::string(kUninstantiatedSharedOwner)));
      continue;
    }
    // An owner that cannot be fitted here (chart data labels that grow with
    // their text, opaque or sheared owners) is left as stored with one
    // report entry; the other owners are fitted.
    if (frame.unsupported_reason) {
      frame.status = "unsupported";
      frame.diagnostics.push_back(fit_owner_message(frame, "not refreshed: " + *frame.unsupported_reason));
      continue;
    }
    if (frame.contexts.empty())
      return std::unexpected(fit_owner_error(frame, "shared flagged owner has no measured context"));
    if (frame.mode == kFitModeShape) {
      KAVLO_TRY_ASSIGN(const AutofitBounds bounds, plan_shape_resize(frame, fonts));
      frame.new_bounds = bounds;
      plans.push_back({autofit_owner_of(frame), autofit_resize(bounds[0], bounds[1], bounds[2], bounds[3]), i});
    } else {
      KAVLO_TRY_ASSIGN(const std::optional<AutofitPair> pair, search_autofit_scale(frame, fonts));
      if (!pair) return std::unexpected(fit_owner_error(frame, "text does not fit at the admitted floor"));
      frame.font_scale = static_cast<std::int32_t>(pair->font_scale);
      frame.line_spacing_reduction = static_cast<std::int32_t>(pair->line_spacing_reduction);
      plans.push_back({autofit_owner_of(frame), autofit_normal_pair(pair->font_scale, pair->line_spacing_reduction), i,
                       !already_fitted_as(frame, *pair)});
    }
  }
  for (const PlannedUpdate& plan : plans) {
    FitFrame& frame = frames[plan.frame];
    KAVLO_TRY_ASSIGN(std::vector<std::string> notes, measure_fit_frame(frame, fonts, plan.value));
    frame.diagnostics.insert(frame.diagnostics.end(), notes.begin(), notes.end());
  }
  bool changed = false;
  bool resized = false;
  for (const PlannedUpdate& plan : plans) {
    if (!plan.write) continue;
    KAVLO_TRY_ASSIGN(const bool wrote, apply_fit_text(staged, plan.owner, plan.value));
    FitFrame& frame = frames[plan.frame];
    frame.changed = wrote;
    if (wrote) frame.status = "updated";
    changed = changed || wrote;
    resized = resized || plan.value.kind == AutofitValue::Kind::Resize;
  }
  if (resized) KAVLO_TRY(verify_resizes(plans, frames, staged, fonts));
  if (changed) KAVLO_TRY(publish_fitted_package(live, std::move(staged)));

  AutofitRefreshResult result;
  result.changed = changed;
  result.updates.reserve(frames.size());
  std::vector<std::string> seen;
  for (FitFrame& frame : frames) {
    const auto end = frame.diagnostics.end();
    for (auto it = next_kept_diagnostic(frame.diagnostics.begin(), end, seen); it != end;
         it = next_kept_diagnostic(std::next(it), end, seen))
      result.diagnostics.push_back(*it);
    result.updates.push_back(clone_autofit_update_head(frame));
  }
  return result;
}

}  // namespace kavlo::engine
