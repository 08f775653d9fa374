// The document property parts under /docProps/: core properties (Dublin Core
// and OPC metadata), application (extended) properties and custom
// properties. Each has a typed record, a reader and a writer of the whole
// part. Edits of an existing part never regenerate it: they splice new text
// into the part's bytes (the second half of this header), read the result
// back and compare it with the record that was asked for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pml/parts/retained.h"
#include "xml/reader.h"
#include "base/utf8.h"
#include "xml/writer.h"

namespace kavlo::pml {

// ---------------------------------------------------------------------------
// Fixed names.

inline constexpr std::string_view kCorePropertiesPartName = "/docProps/core.xml";
inline constexpr std::string_view kAppPropertiesPartName = "/docProps/app.xml";
inline constexpr std::string_view kCustomPropertiesPartName = "/docProps/custom.xml";
// The format identifier new custom properties get.
inline constexpr std::string_view kDefaultCustomPropertyFmtid = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

// The operation labels of edit errors.
inline constexpr std::string_view kCorePropertiesOperation = "core properties";
inline constexpr std::string_view kAppPropertiesOperation = "application properties";
inline constexpr std::string_view kCustomPropertiesOperation = "custom properties";
inline constexpr std::string_view kPropertiesOperation = "properties";

// (attribute name, namespace URI) pairs of a root's "xmlns:" declarations,
// as written, values unescaped.
using NamespaceDeclarations = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------------------
// Shared reading helpers.

// An element's text: see xml::collect_element_text.
using xml::collect_element_text;

// The "xmlns:" declarations of a root start tag other than "xmlns:vt", in
// source order. Malformed or duplicated attributes fail with XmlAttr, a name
// or value that is not UTF-8 with Utf8, an unresolvable reference with Xml.
XmlResult<NamespaceDeclarations> collect_root_namespace_declarations(const xml::Event& root);

// `text` without leading and trailing Unicode white space.
using base::trim_unicode_whitespace;

// Where a property part reader stands against the Properties root.
enum class PropertiesRootStage : std::uint8_t { BeforeRoot, InRoot, AfterRoot };

// Enters the Properties root whose tag the reader has just returned: a start
// tag gives InRoot and its declarations (as collect_root_namespace_declarations
// reads them) in `declarations`, a self-closing tag gives AfterRoot.
XmlResult<PropertiesRootStage> enter_properties_root(const xml::Event& root,
                                                          NamespaceDeclarations& declarations);

// ---------------------------------------------------------------------------
// Core properties.

// Every field absent or a text exactly as read; dates are not checked.
struct CoreProperties {
  std::optional<std::string> title;             // dc:title
  std::optional<std::string> subject;           // dc:subject
  std::optional<std::string> author;            // dc:creator
  std::optional<std::string> keywords;          // cp:keywords
  std::optional<std::string> comments;          // dc:description
  std::optional<std::string> last_modified_by;  // cp:lastModifiedBy
  std::optional<std::string> revision;          // cp:revision
  std::optional<std::string> last_printed;      // cp:lastPrinted
  std::optional<std::string> created;           // dcterms:created
  std::optional<std::string> modified;          // dcterms:modified
  std::optional<std::string> category;          // cp:category
  std::optional<std::string> content_status;    // cp:contentStatus
  std::optional<std::string> identifier;        // dc:identifier
  std::optional<std::string> language;          // dc:language
  std::optional<std::string> version;           // cp:version

  bool operator==(const CoreProperties&) const = default;
};

// Reads the part. Property elements are matched by local name at any depth,
// whatever their prefix; the last non-empty occurrence wins and an empty one
// (or a self-closing tag) leaves the field as it was. Fails on malformed XML
// and on text that is not UTF-8.
XmlResult<CoreProperties> read_core_properties_xml(std::string_view bytes);

// The whole part: declaration, cp:coreProperties declaring cp, dc, dcterms,
// dcmitype and xsi, one indented line per present field in the order of the
// record, dcterms:created and dcterms:modified typed "dcterms:W3CDTF".
std::string write_core_properties_xml(const CoreProperties& properties);

// The revision as the Python layer shows it: the text trimmed and parsed as a
// signed 64-bit decimal; absent, unparsable or non-positive gives 0.
std::int64_t core_revision_number(const CoreProperties& properties);

// ---------------------------------------------------------------------------
// Application properties.

enum class AppPropertyKind : std::uint8_t { Text, Integer, Boolean };

struct AppPropertyInfo {
  std::string_view element;  // local name, also the name written
  AppPropertyKind kind;
};

inline constexpr std::size_t kAppPropertyCount = 21;

// The properties in canonical writing order; the position is the property index.
inline constexpr std::array<AppPropertyInfo, kAppPropertyCount> kAppProperties{{
    {"Template", AppPropertyKind::Text},
    {"Manager", AppPropertyKind::Text},
    {"Company", AppPropertyKind::Text},
    {"Pages", AppPropertyKind::Integer},
    {"Words", AppPropertyKind::Integer},
    {"Characters", AppPropertyKind::Integer},
    {"PresentationFormat", AppPropertyKind::Text},
    {"Lines", AppPropertyKind::Integer},
    {"Paragraphs", AppPropertyKind::Integer},
    {"Slides", AppPropertyKind::Integer},
    {"Notes", AppPropertyKind::Integer},
    {"TotalTime", AppPropertyKind::Integer},
    {"HiddenSlides", AppPropertyKind::Integer},
    {"MMClips", AppPropertyKind::Integer},
    {"ScaleCrop", AppPropertyKind::Boolean},
    {"LinksUpToDate", AppPropertyKind::Boolean},
    {"CharactersWithSpaces", AppPropertyKind::Integer},
    {"SharedDoc", AppPropertyKind::Boolean},
    {"HyperlinksChanged", AppPropertyKind::Boolean},
    {"Application", AppPropertyKind::Text},
    {"AppVersion", AppPropertyKind::Text},
}};

// The index of a property element's local name (exact, case-sensitive).
std::optional<std::size_t> app_property_index(std::string_view local_name);

// One child of the source root: a property (index into kAppProperties) or a
// retained child (index into `retained_children`).
struct AppChildRef {
  enum class Kind : std::uint8_t { Property, Retained };
  Kind kind = Kind::Property;
  std::size_t index = 0;
  bool operator==(const AppChildRef&) const = default;
};

struct AppProperties {
  std::optional<std::string> template_;  // Template ("template" is a keyword)
  std::optional<std::string> manager;
  std::optional<std::string> company;
  std::optional<std::int32_t> pages;
  std::optional<std::int32_t> words;
  std::optional<std::int32_t> characters;
  std::optional<std::string> presentation_format;
  std::optional<std::int32_t> lines;
  std::optional<std::int32_t> paragraphs;
  std::optional<std::int32_t> slides;
  std::optional<std::int32_t> notes;
  std::optional<std::int32_t> total_time;
  std::optional<std::int32_t> hidden_slides;
  std::optional<std::int32_t> multimedia_clips;  // MMClips
  std::optional<bool> scale_crop;
  std::optional<bool> links_up_to_date;
  std::optional<std::int32_t> characters_with_spaces;
  std::optional<bool> shared_document;  // SharedDoc
  std::optional<bool> hyperlinks_changed;
  std::optional<std::string> application;
  std::optional<std::string> application_version;  // AppVersion

  // Source order of the root's children.
  std::vector<AppChildRef> child_order;
  // Every child that is not one of the 21 properties (heading pairs, titles
  // of parts, unknown elements), verbatim with its subtree, in source order.
  std::vector<std::string> retained_children;
  // The root's "xmlns:" declarations other than "xmlns:vt".
  NamespaceDeclarations root_namespace_declarations;
};

// The 21 values, the retained children and the root declarations are equal;
// the child order is not compared.
bool app_properties_equal(const AppProperties& a, const AppProperties& b);

// The text form of a property: a text as it is, an integer in decimal, a
// boolean as "true" or "false"; absent when the value is.
std::optional<std::string> app_property_text(const AppProperties& properties, std::size_t index);

// One property's value, typed by its kind: absent, a text, an integer or a
// boolean.
using AppPropertyValue = std::variant<std::monostate, std::string, std::int32_t, bool>;
AppPropertyValue app_property_value(const AppProperties& properties, std::size_t index);
// Stores `value` (absent clears the property). A value whose alternative
// does not match the property's kind, or an index out of range, changes
// nothing and gives false.
bool set_app_property_value(AppProperties& properties, std::size_t index, AppPropertyValue value);

// Reads the part. Elements are matched by local name, whatever their
// namespace. Fails with UnexpectedElement (an element outside the root, a
// nested or second root), MissingElement "Properties root", InvalidValue
// (a property twice, an integer or boolean that does not parse), or the
// reader's errors.
XmlResult<AppProperties> read_app_properties_xml(std::string_view bytes);

// The whole part on one line: the children in `child_order`, then every
// other present property in index order.
std::string write_app_properties_xml(const AppProperties& properties);

// ---------------------------------------------------------------------------
// Custom properties.

struct CustomValue {
  enum class Kind : std::uint8_t { Lpstr, Lpwstr, I4, R8, Bool, Filetime, Empty, Raw };
  Kind kind = Kind::Empty;
  std::string text;         // Lpstr, Lpwstr, Filetime: the text; Raw: the element's bytes
  std::int32_t i4 = 0;      // I4
  double r8 = 0;            // R8
  bool boolean = false;     // Bool

  static CustomValue lpstr(std::string text) { return {Kind::Lpstr, std::move(text)}; }
  static CustomValue lpwstr(std::string text) { return {Kind::Lpwstr, std::move(text)}; }
  static CustomValue filetime(std::string text) { return {Kind::Filetime, std::move(text)}; }
  static CustomValue raw(std::string bytes) { return {Kind::Raw, std::move(bytes)}; }
  static CustomValue integer(std::int32_t v) { return {Kind::I4, {}, v}; }
  static CustomValue number(double v) { return {Kind::R8, {}, 0, v}; }
  static CustomValue flag(bool v) { return {Kind::Bool, {}, 0, 0, v}; }
  static CustomValue empty() { return {}; }

  // Same kind and equal payload (numbers compared as numbers: NaN never
  // equals, 0 equals -0).
  bool operator==(const CustomValue& other) const;
};

// "lpstr", "lpwstr", "i4", "r8", "bool", "filetime", "empty", "raw".
std::string_view custom_value_kind_name(CustomValue::Kind kind);

struct CustomProperty {
  std::optional<std::string> name;  // absent: listed, never found by name
  std::int32_t pid = 0;
  std::string fmtid;
  CustomValue value;
  bool operator==(const CustomProperty&) const = default;
};

struct CustomProperties {
  std::vector<CustomProperty> properties;  // document order
  NamespaceDeclarations root_namespace_declarations;
  bool operator==(const CustomProperties&) const = default;
};

// Reads the part. The structure is checked with namespaces first (root
// Properties and its property children in the custom-properties namespace,
// unprefixed attributes on property, value elements in the vt namespace):
// any breach, and malformed XML, fails with UnexpectedElement "custom
// properties namespace". The values are then read by local name.
XmlResult<CustomProperties> read_custom_properties_xml(std::string_view bytes);

// The whole part on one line.
std::string write_custom_properties_xml(const CustomProperties& properties);

// An r8 value as written: "NaN", "INF", "-INF", else the shortest digits that
// read back as the same double, in positional notation ("0.1", "3", "-0",
// "1000000000000000000000").
std::string format_r8(double value);

// The text form of a value: texts as they are, i4 in decimal, r8 by
// format_r8, bool "true" or "false", empty nothing, raw its bytes.
std::string custom_value_text(const CustomValue& value);

// The index of the first property whose name is present and equal to `name`
// byte for byte.
std::optional<std::size_t> find_custom_property_index(const std::vector<CustomProperty>& properties,
                                                      std::string_view name);

// The pid a new custom property gets: the smallest value from 2 upwards that
// no property uses; nothing when the 32-bit range is used up.
std::optional<std::int32_t> next_custom_property_pid(const std::vector<CustomProperty>& properties);

// ===========================================================================
// Editing existing parts in place.

// An edit refusal: displayed as the operation, " failed: " and the detail.
struct PropertyEditError {
  std::string operation;
  std::string detail;
  std::string message() const { return operation + " failed: " + detail; }
  bool operator==(const PropertyEditError&) const = default;
};

template <class T>
using PropertyEditResult = std::expected<T, PropertyEditError>;

// One child element of a property part's root.
struct PropertyChild {
  std::string local_name;                    // after the last ":"
  std::optional<std::string> namespace_uri;  // absent when the prefix is unbound
  std::size_t start = 0;                     // the "<" of its start tag
  std::size_t end = 0;                       // just after its end tag (or self-closing tag)
  bool operator==(const PropertyChild&) const = default;
};

struct PropertyLayout {
  std::vector<PropertyChild> children;  // document order
  std::size_t root_end_tag = 0;         // the "<" of the root's end tag
};

// One property of a rewrite: where its element lives and its old and new values.
struct PropertyRow {
  std::string_view namespace_uri;
  std::string_view local_name;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;
};

// Makes sure the root has a start and an end tag: a self-closing root with
// the given expanded name becomes "<...>" and "</name>". Only declarations,
// comments, processing instructions and white space may come before the root.
PropertyEditResult<std::string> rewrite_properties_part(std::string_view bytes, std::string_view namespace_uri,
                                                        std::string_view root_local_name);

// Checks the root's expanded name and lists its child elements. Expects bytes
// that went through rewrite_properties_part.
PropertyEditResult<PropertyLayout> locate_root_element_span(std::string_view bytes, std::string_view namespace_uri,
                                                            std::string_view root_local_name);

// The text of one property element with its character content replaced by
// the escaped `new_value` (empty when absent); tags, comments and processing
// instructions stay. Nested elements are refused.
PropertyEditResult<std::string> check_property_value_replaceable(std::string_view element,
                                                                 const std::optional<std::string>& new_value);

// Called for every row whose values differ, before its element is replaced:
// may refuse it (more than one match, foreign spellings, bad characters).
using PropertyRowCheck =
    std::function<PropertyEditResult<void>(const PropertyRow& row, const PropertyLayout& layout,
                                           std::size_t matches)>;
// The text of a new element for a row whose element is missing, given the
// escaped new value.
using PropertyElementText = std::function<std::string(const PropertyRow& row, std::string_view escaped_value)>;

// Rewrites the changed rows: an existing element gets its content replaced,
// a missing one is inserted (in row order) just before the root's end tag.
PropertyEditResult<std::string> rewrite_property_values(std::string_view bytes, std::string_view namespace_uri,
                                                        std::string_view root_local_name,
                                                        const std::vector<PropertyRow>& rows,
                                                        const PropertyElementText& new_element_text,
                                                        const PropertyRowCheck& row_check);

// "&", "<", ">", "'" and '"' as entity references; tab, line feed and
// carriage return as character references, so that a reader's line-end and
// white-space handling gives back exactly the text that was written.
inline std::string escape_property_text(std::string_view text) {
  return xml::escaped(text, xml::kEscapeQuotes | xml::kEscapeCarriageReturn | xml::kEscapeTabAndLineFeed);
}

// --- core

// Every present field of the record passes the XML character check.
PropertyEditResult<void> check_core_property_chars(const CoreProperties& requested);

// The bytes of an existing core part with the fields that differ between
// `current` (what the part was read as) and `requested` spliced in, read back
// and compared with `requested`.
PropertyEditResult<std::string> update_core_properties_xml(std::string_view bytes, const CoreProperties& current,
                                                           const CoreProperties& requested);

// --- application

// A present application_version must be two digits, ".", four digits.
PropertyEditResult<void> check_application_version(const AppProperties& requested);

// The bytes of an existing application part with the changed values spliced
// in, read back and compared with `requested`.
PropertyEditResult<std::string> update_app_properties(std::string_view bytes, const AppProperties& current,
                                                      const AppProperties& requested);

// --- custom

// A value as one element declaring vt itself, e.g.
// <vt:lpwstr xmlns:vt="...">text</vt:lpwstr> or <vt:empty xmlns:vt="..."/>.
std::string custom_value_element_text(const CustomValue& value);

// A set carries the new property (its fmtid, pid and name) and its value
// element text; a delete carries nothing.
struct CustomPropertyChange {
  enum class Kind : std::uint8_t { Set, Delete };
  Kind kind = Kind::Delete;
  CustomProperty property;
  std::string value_element;

  static CustomPropertyChange set(CustomProperty property) {
    std::string element = custom_value_element_text(property.value);
    return {Kind::Set, std::move(property), std::move(element)};
  }
  static CustomPropertyChange remove() { return {}; }
};

// Applies one change to the property named `name` in an existing custom
// part. A set of a missing name appends a new property element before the
// root's end tag; a set of a present one replaces its value element (keeping
// its tags when the kind stays); a delete cuts the element out.
PropertyEditResult<std::string> update_custom_properties_part(std::string_view bytes, std::string_view name,
                                                              const CustomPropertyChange& change);

}  // namespace kavlo::pml
