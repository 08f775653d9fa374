// What a file says about itself: the information dictionary, the XMP packet
// and the sRGB profile of the output intent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pdf/pdf.h"
#include "pdf/syntax.h"

namespace kavlo::pdf::detail {

// The document's UUID as 36 characters, grouped 8-4-4-4-12.
std::string format_uuid(std::string_view id16);

// The packet of a PDF/A profile or of a plain file with the PDF/UA
// identification; `id16` are the 16 bytes of the document identifier.
std::string build_xmp_packet(const std::optional<scene::DocumentInfo>& info, PdfProfile profile, bool ua,
                             std::string_view id16);

// "kavlo" and its version: the producer of every file, and the creator
// tool of the XMP packet when the document names none.
std::string_view producer_name();

// A W3C date-time ("2024-05-01", "2024-05-01T09:30Z", "2024-05-01T09:30:15.5+02:00")
// in the two forms a file holds: the PDF date of the information dictionary
// ("D:20240501093015+02'00'") and the XMP date ("2024-05-01T09:30:15+02:00").
// None for a text of another form or with a field out of range.
struct MetadataDate {
  std::string pdf;
  std::string xmp;
};
std::optional<MetadataDate> parse_metadata_date(std::string_view w3c);

// The information dictionary, or none when nothing is written.
std::optional<Dict> document_info_dict(const std::optional<scene::DocumentInfo>& info, PdfProfile profile,
                                       bool tagged);

// The sRGB2014 ICC profile (3,024 bytes).
std::string_view srgb_icc_profile();

}  // namespace kavlo::pdf::detail
