// The PDF writer's vocabulary: the namespaces of the XMP packet and the
// registry the sRGB output intent names.
#pragma once

#include <string_view>

namespace kavlo::pdf {

inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kXmpBasicNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kAdobePdfNamespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kXmpMediaManagementNamespace = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view kPdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr std::string_view kPdfuaIdNamespace = "http://www.aiim.org/pdfua/ns/id/";
inline constexpr std::string_view kPdfaExtensionNamespace = "http://www.aiim.org/pdfa/ns/extension/";
inline constexpr std::string_view kPdfaSchemaNamespace = "http://www.aiim.org/pdfa/ns/schema#";
inline constexpr std::string_view kPdfaPropertyNamespace = "http://www.aiim.org/pdfa/ns/property#";
// The International Color Consortium's registry of characterization data.
inline constexpr std::string_view kIccRegistryName = "http://www.color.org";

}  // namespace kavlo::pdf
