// The section list of a deck: named runs of slides stored as a p14:sectionLst
// inside an extension of the presentation part's p:extLst.
//
// Reading types the sections and keeps every fragment of the list it does not
// type (attribute text, foreign children, comments, white space) so that the
// writer can either return the extension list untouched or regenerate only
// the p14:sectionLst from the model without losing those fragments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pml/shape_tree/anchored.h"
#include "pml/parts/retained.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::pml {

// The uri of the p:ext that holds the section list, compared exactly.
inline constexpr std::string_view kSectionExtensionUri = "{521415D9-36F7-43E2-AB2F-B90AF26B5E84}";
// Prefixes under which section elements are written, in order of preference.
inline constexpr std::array<std::string_view, 3> kSectionPrefixCandidates = {"p14", "p14m", "p14model"};

// A retained node of the section list: its source text and the number of
// modelled siblings that stood before it.
struct SectionFragment {
  std::string bytes;
  std::size_t slot = 0;
  bool operator==(const SectionFragment&) const = default;
};

// One p14:sldId of a section's slide list.
struct SectionSlideEntry {
  std::uint32_t id = 0;
  std::string attributes;  // retained attribute text of its start tag (without id)
  std::string content;     // its children as source text; empty when self-closing
  bool operator==(const SectionSlideEntry&) const = default;
};

// One p14:section.
struct PresentationSection {
  std::optional<std::string> name;  // unescaped
  std::optional<std::string> id;    // a braced GUID when present
  std::vector<std::uint32_t> slide_ids;
  std::vector<std::uint32_t> source_slide_ids;  // slide_ids as read
  std::string section_attributes;               // retained attribute text (without id and name)
  std::string slide_list_attributes;            // retained attribute text of p14:sldIdLst
  std::vector<SectionSlideEntry> slide_entries;
  std::vector<SectionFragment> slide_list_fragments;  // slot: slide ids before it
  std::vector<SectionFragment> section_fragments;     // slot 0 before the slide list, 1 after
  bool operator==(const PresentationSection&) const = default;
};

// Byte offsets of the p14:sectionLst element inside the retained p:extLst.
struct SectionListSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const SectionListSpan&) const = default;
};

// What reading an extension list found.
struct SectionListRead {
  SectionListSpan span;
  std::vector<PresentationSection> sections;
  NamespaceBindings namespaces;  // bindings in scope at the list that its source uses
};

// ---------------------------------------------------------------------------
// Reading

// Finds and reads the section list in the bytes of a p:extLst, given the
// frame in scope at that p:extLst. Nothing when the list holds none.
XmlResult<std::optional<SectionListRead>> read_section_list(std::string_view ext_lst,
                                                                 const xml::NamespaceFrame& frame);
// The start tag of a p14:sectionLst: the first element of the reader's
// input. MissingElement "closing p14:sectionLst" when there is none,
// "p14:sectionLst requires p14:section" when it is self-closing.
XmlResult<xml::Event> read_section_list_start(xml::Reader& r);
// Reads the sections of one p14:sectionLst element; `frame` is the scope at its parent.
XmlResult<std::vector<PresentationSection>> read_section_list_element(std::string_view bytes,
                                                                           const xml::NamespaceFrame& frame);
// Reads one p14:section element; `frame` is the scope at its parent.
XmlResult<PresentationSection> read_section(std::string_view bytes, const xml::NamespaceFrame& frame);
// The id of a p14:sldId start or empty tag.
XmlResult<std::uint32_t> read_section_slide_id(const xml::Event& tag);
// The bindings of `snapshot` that the element text `bytes` uses: a prefix
// whose "prefix:" occurs anywhere in it, the default namespace when a tag
// name has no prefix.
NamespaceBindings used_namespace_bindings(const NamespaceBindings& snapshot, std::string_view bytes);
// InvalidValue "section id is not a braced GUID: {value}" unless the value
// is "{" 8-4-4-4-12 hexadecimal digits "}".
XmlResult<void> check_braced_guid(std::string_view value);

// Retained attribute text, in three parts. The first: every attribute of the
// tag as written, with the white space before it, except the unprefixed
// modelled names and the declarations of the candidate prefixes.
XmlResult<std::string> retained_attribute_text(const xml::Event& tag,
                                                    std::initializer_list<std::string_view> modelled);
// The second: the tag's own declarations of candidate prefixes bound to
// another namespace than p14, as written, when the element uses the prefix.
XmlResult<std::string> shadowing_declarations(const xml::Event& tag, std::string_view element_source);
// The third: declarations of the candidate prefixes that `frame` (the scope
// at the element, its own declarations included) binds to another namespace
// than p14, when the element uses them and `text_so_far` does not declare them.
XmlResult<std::string> inherited_shadow_declarations(const xml::NamespaceFrame& frame, const xml::Event& tag,
                                                          std::string_view element_source,
                                                          std::string_view text_so_far);
// The three parts joined: the retained attribute text of an element.
XmlResult<std::string> section_attribute_text(const xml::Event& tag, const xml::NamespaceFrame& frame,
                                                   std::string_view element_source,
                                                   std::initializer_list<std::string_view> modelled);

// Whether `text` holds "xmlns:" + prefix followed by white space or "=".
bool declares_prefix(std::string_view text, std::string_view prefix);
// Whether an attribute name of the tag begins with prefix + ":".
bool attributes_use_prefix(const xml::Event& tag, std::string_view prefix);
// Whether an element or attribute name in `content` begins with prefix + ":"
// outside every element that declares the prefix itself. Character data is
// not inspected. Content that cannot be tokenized counts as using the
// prefix when "prefix:" occurs in it at all.
bool content_uses_prefix(std::string_view content, std::string_view prefix);

// ---------------------------------------------------------------------------
// Writing

// The p:extLst to write: the retained bytes as they are unless the sections
// were edited, else with the section list regenerated, added or removed.
// Nothing when no p:extLst is to be written.
XmlResult<std::optional<std::string>> write_section_list(std::optional<std::string_view> ext_lst,
                                                              std::optional<SectionListSpan> span,
                                                              const std::vector<PresentationSection>& sections,
                                                              bool sections_edited,
                                                              const NamespaceBindings& section_namespaces);
// A fresh p14:sectionLst holding the sections.
XmlResult<std::string> build_section_list(const std::vector<PresentationSection>& sections);
// Writes one section. `scope` is the namespace scope in force where the
// section is written; a candidate prefix that the section's retained
// fragments use and that is bound neither there nor by the section's own
// retained text is declared on the element that holds the fragments.
XmlResult<void> write_section(std::string& out, const PresentationSection& section,
                                   const xml::NamespaceFrame& scope = {});
// The prefix to write a section element under: `preferred` unless `text`
// declares it, else the first candidate `text` does not declare.
XmlResult<std::string_view> choose_section_prefix(std::string_view text, std::string_view preferred);
// Whether the p14:sectionLst element holds anything besides p14:section
// children, white space and declarations of the p14 namespace.
XmlResult<bool> section_list_has_direct_content(std::string_view bytes,
                                                     const NamespaceBindings& section_namespaces);
// The anchor table of a section's slide-list fragments: per source slide id,
// the index of its first occurrence among the current slide ids.
AnchorTable map_source_slide_ids(const PresentationSection& section);

}  // namespace kavlo::pml
