// OpenDocument presentations in both directions. The import builds a deck
// on the embedded default template from an ODP archive (pages become slides
// with text boxes, rectangles, tables, pictures and notes); the export
// writes a deck as an ODP archive (content, styles, pictures, manifest).
// Both return the diagnostics of what they left out or changed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "odf/error.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::odf {

struct OdpImport {
  engine::Presentation document;
  std::vector<Diagnostic> diagnostics;
};

struct OdpExport {
  std::string bytes;
  std::vector<Diagnostic> diagnostics;
};

// The deck an ODP archive describes, or the conversion's error (its own, or
// the error of a deck operation it called).
std::expected<OdpImport, OdpFailure> import_odp(base::SharedBytes bytes);

// The deck as an ODP archive; the document is not changed.
OdpResult<OdpExport> export_odp(const engine::Presentation& document);

// Lengths: a number and one of cm, mm, in, pt, to the nearest EMU; an
// extent must be positive.
OdpResult<std::int64_t> parse_odp_length(std::string_view value);
OdpResult<std::int64_t> parse_odp_extent(std::string_view value);

// The plain text of a shape's body (its paragraphs joined by line feeds) or
// of a table frame (rows by line feeds, cells by tabs); nothing for any
// other child and for a shape without a text body.
std::optional<std::string> shape_plain_text(const pml::ShapeTreeChild& child);

}  // namespace kavlo::odf
