// The read-only fit report of a deck: for every autofit owner and every
// page that shows it, whether the text fits as stored, which ladder pair
// would make it fit (the same pair for every page of the owner) and the two
// trials of that pair, with the owners' font diagnostics. Entries come in
// slide order, a slide's own pages before its notes page, then by owner.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/document/error.h"
#include "engine/autofit/fit_frames.h"
#include "engine/autofit/fit_search.h"
#include "engine/document/presentation_fwd.h"
#include "text/fonts/font_directories.h"

namespace kavlo::engine {

// One entry: the owner's update head (identity and AutofitUpdate fields, no
// contexts), the as-stored layout's scale and the stored reduction, the
// page, the pair found (percentage units) with its trials on this page, and
// whether the text overflows as stored.
struct FitFrameReport {
  FitFrame update;
  std::optional<double> measured_font_scale;
  std::optional<double> current_line_spacing_reduction;
  std::string context;
  std::optional<std::int32_t> needed_scale;
  std::optional<std::int32_t> needed_reduction;
  std::optional<FitTrial> quantized_trial;
  std::optional<FitTrial> persisted_trial;
  bool overflow = false;
};

struct FitReport {
  std::vector<FitFrameReport> frames;
  std::vector<std::string> diagnostics;
};

// A copy of the owner's identity: cell, part, child path and XML.
FitFrame clone_owner_identity(const FitFrame& frame);
// A copy of everything but the contexts (and the fields after them).
FitFrame clone_autofit_update_head(const FitFrame& frame);

// The sort key of an entry: the first slide whose part name, part name +
// ":notes" or notes slide part name is the entry's context (none sorts
// last), whether the owner kind starts with "notes-", then the identity.
struct FitReportSortKey {
  std::optional<std::uint64_t> slide;
  bool notes = false;
  std::string owner_part;
  std::vector<std::uint64_t> child_path;
  FitCell cell;
};
FitReportSortKey fit_report_sort_key(const Presentation& document, const FitFrameReport& entry);
bool fit_report_entry_is_less(const Presentation& document, const FitFrameReport& a, const FitFrameReport& b);

// "Aptos" or "Aptos Display" when `note` is that family's approximation
// note ("Font '{family}' is approximate: ..."), which a deck-wide list
// carries once per family.
std::optional<std::string_view> approximated_family(std::string_view note);

// The report of the live document with the caller's fonts. The document is
// written back into a private package first; nothing is changed.
std::expected<FitReport, KavloError> build_fit_report(const Presentation& document,
                                                      std::vector<text::CallerFont> caller_fonts);

}  // namespace kavlo::engine
