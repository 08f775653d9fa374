// The OpenDocument vocabulary: the namespaces of the presentation documents
// read and written, the package's media types and the names of its entries.
#pragma once

#include <string_view>

#include "media/names.h"

namespace kavlo::odf {

inline constexpr std::string_view kOfficeNamespace = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
inline constexpr std::string_view kDrawNamespace = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
inline constexpr std::string_view kPresentationNamespace = "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0";
inline constexpr std::string_view kTextNamespace = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
inline constexpr std::string_view kTableNamespace = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
inline constexpr std::string_view kSvgNamespace = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";
inline constexpr std::string_view kStyleNamespace = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
inline constexpr std::string_view kFoNamespace = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0";
inline constexpr std::string_view kXlinkNamespace = media::kXlinkNamespace;
inline constexpr std::string_view kManifestNamespace = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

// The mimetype entry's content and the manifest's media types.
inline constexpr std::string_view kPresentationMediaType = "application/vnd.oasis.opendocument.presentation";
inline constexpr std::string_view kXmlMediaType = "text/xml";
inline constexpr std::string_view kUnknownMediaType = "application/octet-stream";

inline constexpr std::string_view kMimetypeEntry = "mimetype";
inline constexpr std::string_view kContentEntry = "content.xml";
inline constexpr std::string_view kStylesEntry = "styles.xml";
inline constexpr std::string_view kManifestEntry = "META-INF/manifest.xml";

// The staging-name prefix of save_odp.
inline constexpr std::string_view kOdpStagingPrefix = "kavlo-odp";

}  // namespace kavlo::odf
