// Importing slides of a source deck (another one, or the same) into a
// document as one staged transaction: every check first, then the copies on
// a staged clone, and only a complete success published. The source is read
// from a snapshot and a package materialised from it, never changed.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"

namespace kavlo::engine {

struct SlideImportOptions {
  // The destination layout every imported slide gets; none maps the source
  // layout by name, type or placeholders (or, with keep_source_formatting,
  // carries it).
  std::optional<std::size_t> layout;
  // Where the run of imported slides goes; none appends.
  std::optional<std::size_t> index;
  bool keep_source_formatting = false;
  bool keep_sections = false;
};

struct SlideImportResult {
  std::vector<std::size_t> indexes;      // the new slides, in insertion order
  std::vector<std::string> diagnostics;  // what was mapped, dropped or differs
};

// Imports `selected` (source slide indexes, in insertion order) of `source`
// into `destination` and publishes it. `slide_map` pairs a source slide with
// an existing destination slide, so that jumps to it follow. Nothing is
// staged when nothing is selected; on any failure `destination` is unchanged.
std::expected<SlideImportResult, KavloError> import_slide(Presentation& destination, const Presentation& source,
                                                          const std::vector<std::size_t>& selected,
                                                          const SlideImportOptions& options,
                                                          const std::vector<std::pair<std::size_t, std::size_t>>& slide_map,
                                                          const PublishOptions& publish = {});

}  // namespace kavlo::engine
