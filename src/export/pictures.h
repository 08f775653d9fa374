// Pictures: one image reference per p:pic, its bytes inlined as a data URI
// or stored once as an "image-{sha256}.{ext}" asset, checked first: a web
// image type, decoding within the picture limits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "export/export_error.h"
#include "export/export_state.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::semantic {

// The extension of an accepted picture content type ("image/png" "png",
// "image/jpeg" "jpg", "image/gif" "gif", "image/bmp" "bmp", "image/tiff"
// "tiff"); none for every other type.
std::optional<std::string_view> picture_asset_extension(std::string_view content_type);

// Appends the image of the picture `child` of the slide, or leaves it out
// with a diagnostic naming it: a web image type (the bytes' own, where the
// part declares another) as it is; EMF, WMF, SVG and TIFF drawn as PNG at
// twice the frame's size at 96 pixels per inch; a linked image as its http
// or https address, never fetched. Nothing a picture holds fails the export.
ExportResult<void> export_picture(ExportState& state, std::size_t slide_index, const pml::ShapeTreeChild& child,
                                  std::string_view location);

// How a diagnostic names a picture or frame: "picture 7 \"Logo\"", its
// kind, its shape id and its name.
std::string shape_label(std::string_view kind, const pml::ShapeTreeChild& child);

// Appends an image reference to `bytes` (a data URI, or an asset of the
// extension registered once), with its alternative text and title; with
// `frame` (width and height in points), HTML shows it at that size.
void write_image(ExportState& state, const base::SharedBytes& bytes, std::string_view content_type,
                 std::string_view extension, std::string_view alt, std::string_view title,
                 std::optional<std::pair<double, double>> frame = std::nullopt);
// Appends an image reference to `source` as it is.
void write_image_reference(ExportState& state, std::string_view source, std::string_view alt,
                           std::string_view title, std::optional<std::pair<double, double>> frame = std::nullopt);

}  // namespace kavlo::semantic
