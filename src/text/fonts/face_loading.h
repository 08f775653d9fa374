// Turning a face of the database's index into a face record: its bytes,
// variation settings that meet a bold or italic request where the font can,
// the styles output must synthesise where it cannot, and its metrics.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "text/error.h"
#include "text/fonts/font_database.h"

namespace kavlo::text {

struct LoadedFace {
  FontId font_id = 0;
  std::size_t position = 0;  // in face_records
};

// Appends a record for `key` loaded for a request of `family` (after
// defaulting) with the bold and italic flags. The FontId is used up even
// when loading fails.
std::expected<LoadedFace, LayoutError> load_face_record(FontDatabase& db, FaceKey key, std::string_view family,
                                                        bool bold, bool italic);

}  // namespace kavlo::text
