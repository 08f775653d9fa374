// The two autofit authoring operations: fitting one owner's text by giving
// every run the largest whole point size that fits on every page showing
// it, and refreshing the stored autofit values of the whole deck. Both
// measure on a materialised package, write their values into it and publish
// it once; a failure leaves the live document as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/autofit/autofit_write.h"
#include "engine/document/error.h"
#include "engine/autofit/fit_frames.h"
#include "engine/document/presentation_fwd.h"
#include "text/fonts/font_directories.h"

namespace kavlo::engine {

// The owner's update head (identity and AutofitUpdate fields, no contexts)
// after fitting. Refusals are owner-prefixed Render errors: "max_size must
// be an integer from 1 through 4000", "font family must not be empty",
// "stale or foreign physical owner", the owner's unsupported reason,
// "physical owner has no measured context", "text does not fit at one
// point", and those of the preflight, the layout and the write.
std::expected<FitFrame, KavloError> fit_text_owner(Presentation& live, const AutofitOwner& owner,
                                                   std::uint32_t max_size, const std::optional<std::string>& family,
                                                   std::vector<text::CallerFont> caller_fonts);

struct AutofitRefreshResult {
  bool changed = false;
  std::vector<FitFrame> updates;  // update heads, in owner order
  std::vector<std::string> diagnostics;
};

// Recomputes the fontScale/lnSpcReduction pair of every normal-autofit
// owner and the bounds of every shape-autofit owner, writes them, checks
// the resized shapes on the written package and publishes once.
std::expected<AutofitRefreshResult, KavloError> refresh_autofit_parts(Presentation& live,
                                                                      std::vector<text::CallerFont> caller_fonts);

}  // namespace kavlo::engine
