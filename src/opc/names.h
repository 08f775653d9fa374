// The package vocabulary: namespaces, relationship types and content types
// of the Open Packaging Conventions themselves, compared byte for byte.
#pragma once

#include <string_view>

#include "xml/names.h"

namespace kavlo::opc {

using xml::kPackageRelationshipsNamespace;
inline constexpr std::string_view kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kRelationshipsContentType =
    "application/vnd.openxmlformats-package.relationships+xml";
// The type of plain XML parts, as Default entries give it.
inline constexpr std::string_view kXmlContentType = "application/xml";
// What the content types of Office Open XML parts begin with: the package's
// own, and those of the document formats (a format's word and the part's
// follow).
inline constexpr std::string_view kPackageContentTypeHead = "application/vnd.openxmlformats-package.";
inline constexpr std::string_view kOfficeDocumentContentTypeHead = "application/vnd.openxmlformats-officedocument.";

// The relationship from the package to its main part.
inline constexpr std::string_view kOfficeDocumentRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kCorePropertiesRelationshipType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

// Relationship types whose targets XML payloads name by relationship id.
inline constexpr std::string_view kImageRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr std::string_view kChartRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
inline constexpr std::string_view kHyperlinkRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

// Package digital signatures.
inline constexpr std::string_view kSignatureOriginRelationshipType =
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin";
inline constexpr std::string_view kSignatureRelationshipType =
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature";
inline constexpr std::string_view kPackageDigitalSignatureNamespace =
    "http://schemas.openxmlformats.org/package/2006/digital-signature";
inline constexpr std::string_view kXmlDsigNamespace = "http://www.w3.org/2000/09/xmldsig#";
// The folder signature parts lie in.
inline constexpr std::string_view kSignatureFolder = "/_xmlsignatures/";
// The package relationship this library adds, pointing at the signature
// origin, once an edit has invalidated the package's signatures.
inline constexpr std::string_view kSignatureInvalidationMarkerType =
    "urn:kavlo:relationships/invalidated-package-signature";

}  // namespace kavlo::opc
