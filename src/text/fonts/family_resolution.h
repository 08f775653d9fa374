// Which face draws text of a family, bold or not, italic or not: caller
// fonts first, then the family itself, then the metric-compatible
// substitutes of well-known Office families and a fixed tail of families,
// then the generic families. Style inside a family follows CSS font
// matching.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"
#include "text/fonts/face_index.h"
#include "text/fonts/font_database.h"

namespace kavlo::text {

struct FamilyFallback {
  std::string_view family;
  std::array<std::string_view, 4> candidates;  // unused slots empty
};

// Requested family (compared exactly) to the start of its candidate list.
extern const std::array<FamilyFallback, 20> kFamilyFallbacks;
// Appended to every candidate list, each unless already present.
extern const std::array<std::string_view, 6> kFallbackTail;

// The candidate families of a requested family, in the order they are tried.
std::vector<std::string_view> candidate_families(std::string_view family);

// The best face for `query` among `keys`; among equally good faces the one
// latest in the list. Nothing when the list is empty or names a face the
// index no longer holds.
std::optional<FaceKey> match_face_style(const FontDatabase& db, std::span<const FaceKey> keys, const StyleQuery& query);

// The face of a family name: caller fonts declaring it, then document
// fonts registered under it (any case), then any face declaring it.
std::optional<FaceKey> find_family_faces(const FontDatabase& db, std::string_view family, const StyleQuery& query);

// The face for a request; no family means "Arial". Loads a face record the
// first time a request chooses a face. With `record` the chosen face is
// recorded as used.
std::expected<FontId, LayoutError> resolve_font_family(FontDatabase& db, std::optional<std::string_view> family,
                                                       bool bold, bool italic, bool record = false);

}  // namespace kavlo::text
