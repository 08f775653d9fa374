// The presentation part (p:presentation): the master and slide lists, the
// slide and notes sizes, the default text style, the embedded font list and
// the section list inside p:extLst, typed as far as the document needs them;
// every other child and attribute is retained and written back at its place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/chunked_list.h"
#include "pml/properties/embedded_fonts.h"
#include "pml/parts/retained.h"
#include "pml/parts/sections.h"
#include "pml/parts/text_styles.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::pml {

// One p:sldMasterId or p:sldId.
struct IdListEntry {
  std::optional<std::uint32_t> id;  // always present for slides
  std::string rel_id;               // the relationship id, whatever prefix it was written under
  std::vector<RetainedAttribute> attributes;
  std::vector<RetainedFragment> children;  // all at slot 0
  bool operator==(const IdListEntry&) const = default;
};

// What a chunk of slide list entries holds, kept with the chunk: the
// largest id, how long the entries' tags are as the slide list writes them,
// and whether any entry has children.
struct SlideEntryDigest {
  struct Value {
    std::uint32_t largest_id = 0;
    std::size_t written_size = 0;
    bool children = false;
  };
  Value operator()(std::span<const IdListEntry> entries) const;
  // The digest of two runs of entries, one after the other.
  static void fold(Value& into, const Value& next) {
    into.largest_id = std::max(into.largest_id, next.largest_id);
    into.written_size += next.written_size;
    into.children = into.children || next.children;
  }
};

// The entries of a list, and the relationship ids of a slide list as read,
// copy-on-write by chunks: a copy of the model shares them, and an edit of
// one entry copies its chunk alone.
inline constexpr std::size_t kIdListChunk = 32;
using IdListEntries = base::ChunkedList<IdListEntry, kIdListChunk, SlideEntryDigest>;
using SlideRelIds = base::ChunkedList<std::string, kIdListChunk>;

// p:sldMasterIdLst or p:sldIdLst.
struct IdList {
  IdListEntries entries;
  std::vector<RetainedAttribute> attributes;  // namespace declarations included
  std::vector<RetainedFragment> retained;     // slot: entries read before it
  bool operator==(const IdList&) const = default;
};

// p:sldSz or p:notesSz.
struct SizeElement {
  std::int64_t cx = 0;  // EMU, above 0
  std::int64_t cy = 0;
  std::optional<std::string> type;
  std::vector<RetainedAttribute> attributes;
  std::vector<RetainedFragment> children;  // all at slot 0
  bool operator==(const SizeElement&) const = default;
};

struct PresentationPart {
  std::vector<RetainedAttribute> root_attributes;  // without the fixed p, a, r declarations
  IdList slide_masters;
  IdList slides;
  SlideRelIds loaded_slide_rel_ids;  // slide relationship ids as read
  std::optional<SizeElement> slide_size;
  SizeElement notes_size;
  std::optional<EmbeddedFontList> embedded_fonts;
  bool extra_embedded_font_list = false;  // a second list was read and retained at slot 8
  std::vector<PresentationSection> sections;
  std::optional<SectionListSpan> section_list_span;
  NamespaceBindings section_namespaces;
  bool sections_edited = false;
  bool had_slide_master_list = false;
  bool had_slide_list = false;
  std::optional<ListStyle> default_text_style;
  std::optional<std::string> ext_lst;  // the p:extLst element as read
  std::vector<RetainedFragment> retained;  // other children; slot: schema position
  // A new field must also be compared by same_but_slide_entries.
  bool operator==(const PresentationPart&) const = default;
};

// Schema position of p:extLst, the last modelled child; retained children of
// p:presentation have slots 0 to this.
inline constexpr std::size_t kPresentationLastSlot = 15;

// ---------------------------------------------------------------------------
// Reading and writing

XmlResult<PresentationPart> read_presentation_part(std::string_view bytes);
// Both sizes must be positive: InvalidValue "{sldSz|notesSz} @{cx|cy} must be
// a positive EMU value" otherwise.
XmlResult<void> check_slide_sizes(const PresentationPart& part);
// The id lists and their entries, read from their captured bytes; `frame` is
// the scope in force at the element (its own declarations are opened again).
XmlResult<IdList> read_slide_master_id_list(std::string_view bytes, const xml::NamespaceFrame& frame);
XmlResult<IdList> read_slide_id_list(std::string_view bytes, const xml::NamespaceFrame& frame);
XmlResult<IdListEntry> read_id_list_entry(std::string_view bytes, std::string_view entry_name,
                                               const xml::NamespaceFrame& frame);
// p:sldSz or p:notesSz (`local_name` "sldSz" or "notesSz").
XmlResult<SizeElement> read_slide_size(std::string_view bytes, std::string_view local_name);

// The largest id of the entries (0 when none has one), from the digests
// their pages keep.
std::uint32_t largest_entry_id(const IdListEntries& entries);

// The part's bytes, regenerated from the model: no declaration, no
// indentation, the fixed prefixes declared on the root.
XmlResult<std::string> write_presentation_part(const PresentationPart& part);

// What read_presentation_part gives for write_presentation_part(edited),
// found without writing or reading, when `fixed_point` reads back to itself
// from its own written form and `edited` differs from it only in slide list
// entries that each hold an id and a plain relationship id alone (as added
// or moved slides do). Nothing when that does not hold: the written form
// must then be read.
std::optional<PresentationPart> reread_slide_list_edit(const PresentationPart& fixed_point,
                                                       const PresentationPart& edited);

// Whether read_presentation_part gives `edited` itself for
// write_presentation_part(edited): reread_slide_list_edit holds, and the ids
// as read of `edited` are its entries' own already, so nothing need be made.
bool slide_list_edit_reads_back(const PresentationPart& fixed_point, const PresentationPart& edited);

// An edit of the slide list's entries makes the same edit (`edit`) of the ids
// as read while they stand one per entry and the list holds no retained
// children (the writer then places nothing by them, so the written form does
// not change): the edited model then stays what its written form reads as.
void keep_ids_as_read_in_step(PresentationPart& part, const std::function<void(SlideRelIds&)>& edit);

// Whether the two models hold equal fields but for the slide list entries
// and the relationship ids as read. A field added to PresentationPart must
// be compared there.
bool same_but_slide_entries(const PresentationPart& a, const PresentationPart& b);

// What write_presentation_part(edited) gives, made from `base_written`, the
// bytes write_presentation_part(base) gave, by writing the slide list alone,
// when `edited` differs from `base` only in slide list entries and the list
// has no retained children. Nothing when that does not hold or the bytes are
// not laid out as the writer lays out `base`: the part must then be written.
// The text around the list is checked whole, the list's own text from the
// first entry that changed on (entries kept at the front are taken as they
// stand), so that appending to a long list costs what the new entries do.
// The bytes are spliced from `base_written` (SharedBytes::spliced), so they
// tell which of its bytes they kept.
std::optional<base::SharedBytes> rewrite_slide_list(const PresentationPart& base,
                                                   const base::SharedBytes& base_written,
                                                   const PresentationPart& edited);

// ---------------------------------------------------------------------------
// Notes master list and custom-show slide references

// Records the deck's notes master: adds a p:notesMasterIdLst holding `rel_id`
// when the part has none, accepts one that holds exactly that id, and
// refuses any other list. The model is unchanged on failure.
XmlResult<void> insert_notes_master_id(PresentationPart& part, std::string_view rel_id);
// The relationship id of a p:sld tag of a custom show; nothing for another
// element or a p:sld without one. `frame` includes the tag's own declarations.
XmlResult<std::optional<std::string>> read_slide_reference_rel_id(const xml::Event& tag,
                                                                       const xml::NamespaceFrame& frame);

// ---------------------------------------------------------------------------
// Section editing

// Replaces the sections after checking them against the deck: ids present,
// braced GUIDs and unique; slide ids of the deck's slides, each in at most one
// section; clearing refused when the stored list holds content of its own.
XmlResult<void> edit_section_list(PresentationPart& part, std::vector<PresentationSection> sections);

// ---------------------------------------------------------------------------
// Embedded font list edits and presentation flags

// The typed entry for a typeface, marked for editing (the list counts as
// modified from then on); null when the list has none.
XmlResult<EmbeddedFontEntry*> find_embedded_font_for_edit(PresentationPart& part, std::string_view typeface);
// Appends a new entry, creating the list when the part has none.
XmlResult<void> insert_embedded_font(PresentationPart& part, EmbeddedFontEntry entry);
// Attributes in the relationships namespace whose value is `rel_id`,
// anywhere in the part as it would be written now.
XmlResult<std::size_t> count_relationship_references(const PresentationPart& part, std::string_view rel_id);
// A Boolean root attribute: absent, false ("0", "false") or true ("1", "true"),
// white space around the value ignored.
XmlResult<std::optional<bool>> parse_font_boolean(const std::vector<RetainedAttribute>& attributes,
                                                       std::string_view name);
// Sets a Boolean root attribute to "1" or "0", or removes it (`wanted` absent).
void set_presentation_flag(PresentationPart& part, std::string_view name, std::optional<bool> wanted);
// The firstSlideNum root attribute.
XmlResult<std::optional<std::uint32_t>> read_first_slide_number(const std::vector<RetainedAttribute>& attributes);

}  // namespace kavlo::pml
