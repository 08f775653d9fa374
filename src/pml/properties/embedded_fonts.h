// The embedded font list of the presentation part (p:embeddedFontLst): kept
// as its source text and a sequence of separately retained items, so that an
// untouched list is written back byte for byte and an edited one is rebuilt
// from its start tag, its items and its end tag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pml/parts/retained.h"
#include "xml/namespace.h"

namespace kavlo::pml {

// ---------------------------------------------------------------------------
// One p:embeddedFont.
//
// An entry is its source text plus a typed projection of it: the typeface
// of p:font with its panose, pitch family and character set, and the
// relationship id of each of the four faces. Only the text is ever written;
// an edit patches the text and reads it again.

// The four faces, in schema order: regular 0, bold 1, italic 2, boldItalic 3.
inline constexpr std::size_t kEmbeddedFaceCount = 4;

struct EmbeddedFontEntry {
  std::string typeface;          // the typeface attribute of p:font, unescaped
  std::string source;            // the p:embeddedFont element as written
  NamespaceBindings namespaces;  // bindings in scope at the entry that its source uses
  std::optional<std::string> panose;
  std::array<std::optional<std::string>, kEmbeddedFaceCount> faces;  // relationship id per face rank
  std::optional<std::int8_t> pitch_family;
  std::optional<std::int8_t> charset;
  bool operator==(const EmbeddedFontEntry&) const = default;
};

// The local name of a face rank: "regular", "bold", "italic", "boldItalic".
std::string_view embedded_face_element_name(std::uint8_t rank);

// Accepts a relationship id that is not empty and holds no Unicode white
// space; else InvalidValue "embedded font relationship id must be nonempty
// and contain no whitespace".
XmlResult<void> check_font_relationship_id(std::string_view id);

// A signed byte written in decimal (optional sign, no white space); else
// InvalidValue "invalid font pitchFamily" / "invalid font charset".
XmlResult<std::int8_t> parse_pitch_family(std::string_view text);
XmlResult<std::int8_t> parse_font_charset(std::string_view text);

// A new entry for `typeface` holding only p:font, declaring p itself: what
// embedding a first face of a typeface starts from. Fails as the entry
// reader does (an empty typeface, a character XML cannot carry).
XmlResult<EmbeddedFontEntry> new_embedded_font_entry(std::string_view typeface);

// Gives face `rank` the relationship id `id`: an existing face element gets
// its id attribute changed, a missing one is inserted before the faces of
// higher rank. Returns the id the face had before. The entry is unchanged
// on failure.
XmlResult<std::optional<std::string>> set_embedded_font_face(EmbeddedFontEntry& entry, std::uint8_t rank,
                                                             std::string_view id);

// Removes face `rank`'s element and returns its id (nothing when the face
// was not set). Refuses ("removing embedded font face would discard opaque
// source") a face element with anything beside its id and declarations.
XmlResult<std::optional<std::string>> remove_embedded_font_face(EmbeddedFontEntry& entry, std::uint8_t rank);

// Whether the entry's source holds anything the projection does not
// represent: attributes on the entry, comments, text, foreign or unmodelled
// children, unmodelled attributes of p:font or the faces, content in faces.
XmlResult<bool> entry_has_opaque_content(const EmbeddedFontEntry& entry);

// An element's text taken apart: its start tag, its child elements (text and
// comments between them are not kept) and its end tag. A self-closing element
// gives its tag with "/>" turned into ">" and "</" name ">".
struct EmbeddedFontElementParts {
  std::string start_tag;
  std::vector<std::string> children;
  std::string end_tag;
};
XmlResult<EmbeddedFontElementParts> locate_embedded_font_element(std::string_view bytes);

// The first element of `bytes` when it is in the PresentationML namespace:
// its local name and its own scope (opened in `frame`). Nothing for text,
// comments and elements of other namespaces.
struct EmbeddedFontFragment {
  std::string local_name;
  xml::NamespaceFrame frame;
};
XmlResult<std::optional<EmbeddedFontFragment>> parse_embedded_font_fragment(std::string_view bytes,
                                                                                 const xml::NamespaceFrame& frame);

// The decoded value of the first attribute of `tag` named exactly `name`.
XmlResult<std::optional<std::string>> find_decoded_attribute(const xml::Event& tag, std::string_view name);

// Reads one p:embeddedFont, given the scope at its parent. Fails when the
// element is not an embedded font or has no usable typeface; the list then
// keeps the child as raw bytes.
XmlResult<EmbeddedFontEntry> read_embedded_font_entry(std::string_view bytes, const xml::NamespaceFrame& frame);

// The entry re-expressed for `target`: every binding it relies on that the
// target lacks or binds otherwise is declared on its start tag. Fails with
// "embedded font transfer would change opaque namespace ownership" when a
// name would then resolve differently.
XmlResult<EmbeddedFontEntry> transfer_embedded_font_entry(EmbeddedFontEntry entry,
                                                               const xml::NamespaceFrame& target);

// ---------------------------------------------------------------------------
// The list.

// A child of the list: a typed entry, or the bytes of a child the entry
// reader refused.
using EmbeddedFontItem = std::variant<EmbeddedFontEntry, std::string>;

// The text an item is written as.
std::string_view embedded_font_item_text(const EmbeddedFontItem& item);

struct EmbeddedFontList {
  std::string source;     // the list element as read (or as created)
  std::string start_tag;  // as written; a self-closing list's tag with "/>" turned into ">"
  std::string end_tag;    // as written; "</" name ">" for a self-closing list
  std::vector<EmbeddedFontItem> items;
  NamespaceBindings namespaces;  // bindings in scope at the list that its source uses
  bool modified = false;         // set by every edit; decides which text is written
  bool operator==(const EmbeddedFontList&) const = default;
};

// Reads a p:embeddedFontLst element, given the scope in force at it.
XmlResult<EmbeddedFontList> parse_embedded_font_list(std::string_view bytes, const xml::NamespaceFrame& frame);

// The list's current text: its source while unmodified, else its start tag,
// the text of every item and its end tag.
std::string embedded_font_list_text(const EmbeddedFontList& list);

// The face kind of a face element's local name: regular 0, bold 1, italic 2,
// boldItalic 3; nothing for any other name.
std::optional<std::uint8_t> parse_embedded_font_style(std::string_view local_name);

// Removes and returns the item at `index`; the caller marks the list
// modified. An index out of range is an internal fault.
XmlResult<EmbeddedFontItem> remove_embedded_font_item(std::vector<EmbeddedFontItem>& items, std::size_t index);

}  // namespace kavlo::pml
