// XML 1.0 (fifth edition) name classes and the namespace-aware name forms,
// and the namespace URIs the XML layer itself knows.
#pragma once

#include <cstddef>
#include <string_view>

namespace kavlo::xml {

// Namespaces every XML document knows, and the relationships namespace of
// Office Open XML (the r: prefix) that attribute values point through.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
inline constexpr std::string_view kXmlSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
// The macro form lets markup templates written as literals splice it in.
#define KAVLO_RELATIONSHIPS_NAMESPACE "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
inline constexpr std::string_view kRelationshipsNamespace = KAVLO_RELATIONSHIPS_NAMESPACE;
// Markup compatibility (mc:AlternateContent, mc:Ignorable).
inline constexpr std::string_view kMarkupCompatibilityNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The macro forms let markup templates written as literals splice them in.
#define KAVLO_DRAWINGML_NAMESPACE "http://schemas.openxmlformats.org/drawingml/2006/main"
#define KAVLO_PRESENTATIONML_NAMESPACE "http://schemas.openxmlformats.org/presentationml/2006/main"
// The namespace of relationships parts.
inline constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
// The namespaces of ISO/IEC 29500 Strict documents.
inline constexpr std::string_view kStrictDrawingMlNamespace = "http://purl.oclc.org/ooxml/drawingml/main";
inline constexpr std::string_view kStrictRelationshipsNamespace =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view kStrictPresentationMlNamespace = "http://purl.oclc.org/ooxml/presentationml/main";

// The namespaces packages declare over and over, in every part and often
// again on inner elements: a namespace frame binding one of them views the
// text here rather than copying it.
inline constexpr std::string_view kFrequentNamespaces[] = {
    kPackageRelationshipsNamespace,
    kRelationshipsNamespace,
    KAVLO_DRAWINGML_NAMESPACE,
    KAVLO_PRESENTATIONML_NAMESPACE,
    kStrictDrawingMlNamespace,
    kStrictRelationshipsNamespace,
    kStrictPresentationMlNamespace,
    kMarkupCompatibilityNamespace,
    kXmlSchemaInstanceNamespace,
    "http://schemas.microsoft.com/office/drawing/2010/main",
    "http://schemas.microsoft.com/office/drawing/2014/main",
    "http://schemas.microsoft.com/office/drawing/2007/7/7/main",
    "http://schemas.microsoft.com/office/2009/outspace/metadata",
};

// The Char production of XML 1.0.
constexpr bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// S: space, tab, carriage return and line feed.
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `text` holds nothing but S characters (true for empty text).
constexpr bool is_xml_blank(std::string_view text) {
  for (char c : text)
    if (!is_xml_space(c)) return false;
  return true;
}

// Whether `c` is one of the ASCII bytes a plain name is written with:
// letters, digits and "_:.-". walk_plain_attributes accepts names of these
// alone and gives up on any other.
constexpr bool is_plain_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '.' || c == '-';
}

// Walks a tag's attribute area written in the plain form of most tags: each
// attribute name="value" after one space, names of plain name bytes, at most
// eight attributes, no name twice, nothing after the last. Calls
// `each(name, raw_value)` for the attributes in order, the value as written;
// `each` returns false to give up. False for an area of any other form (the
// caller then reads the tag's attributes with the cursor) and when `each`
// gave up.
template <class Each>
bool walk_plain_attributes(std::string_view area, Each&& each) {
  constexpr std::size_t kNames = 8;
  std::string_view names[kNames];
  std::size_t count = 0;
  while (!area.empty()) {
    if (area[0] != ' ' || count == kNames) return false;
    std::size_t i = 1;
    while (i < area.size() && is_plain_name_byte(area[i])) ++i;
    if (i == 1 || i + 1 >= area.size() || area[i] != '=' || area[i + 1] != '"') return false;
    const std::string_view name = area.substr(1, i - 1);
    const std::size_t close = area.find('"', i + 2);
    if (close == std::string_view::npos) return false;
    for (std::size_t k = 0; k < count; ++k)
      if (names[k] == name) return false;
    names[count++] = name;
    if (!each(name, area.substr(i + 2, close - i - 2))) return false;
    area.remove_prefix(close + 1);
  }
  return true;
}

// NameStartChar: ":", ASCII letters, "_" and the listed Unicode ranges.
constexpr bool is_name_start_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// NameChar: a name start character, "-", ".", digits, U+00B7, U+0300 to
// U+036F and U+203F to U+2040.
constexpr bool is_name_char(char32_t c) {
  if (c < 0x80) return is_name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
  return is_name_start_char(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// The checks below take UTF-8 text; text that is not valid UTF-8 is no name.

// Name: a name start character followed by name characters; colons allowed
// anywhere (processing instruction targets, names without namespaces).
bool is_xml_name(std::string_view name);

// NCName: a Name without any colon.
bool is_ncname(std::string_view name);

// QName: an NCName, or two NCNames joined by one colon (prefix and local part).
bool is_qname(std::string_view name);

}  // namespace kavlo::xml
