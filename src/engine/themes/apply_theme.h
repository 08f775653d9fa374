// Giving a deck the branding of another package: the colour, font and
// format schemes of a source theme (a deck's master theme, or the theme of
// a theme package) replace the same three elements of every theme part the
// deck's masters use, with the images the copied schemes reference. Each
// target theme is edited by splicing its payload, so every byte outside the
// three scheme elements is kept.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish.h"

namespace kavlo::engine {

struct ApplyThemeOptions {
  std::optional<std::uint64_t> source_master;
  bool import_masters = false;
  // (existing layout index, imported layout index) pairs; empty for none.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> layout_map;
};

// Applies the source package's theme to `document`, a staged copy that is
// republished on success with `publish` (its `staged_from`, when given, the
// live document the copy was cloned from, so that the slides the edit leaves
// alone are taken over rather than read again); on failure it may hold a
// partial edit and must be dropped. Refusals are `InvalidShapeMutation`
// "apply theme".
std::expected<void, KavloError> apply_theme(Presentation& document, const base::SharedBytes& source,
                                            const ApplyThemeOptions& options, const PublishOptions& publish = {});

}  // namespace kavlo::engine
