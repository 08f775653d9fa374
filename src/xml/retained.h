// Editing of retained element text: source text of one element that a reader
// kept verbatim (a shape's p:cNvPr, a p:cNvSpPr, an unmodelled child) and that
// is changed by splicing bytes rather than by rebuilding a model.
//
// Every editing function takes the owner's text by reference and replaces it
// only on success; on failure the text is left exactly as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::xml {

// One element's text taken apart. The parts are owned copies: the start and
// end tag of a self-closing source element are made, not cut, so views would
// have nothing to point into. Joining the parts in order gives the source
// back byte for byte (a self-closing source comes back as a start tag and an
// end tag, which is the point of splitting it).
struct SplitElement {
  // From "<" to the ">" that ends the start tag (a leading byte-order mark,
  // which the reader skips, stays in front).
  std::string start_tag;
  // One piece per top-level event between the tags: a whole child element
  // (start tag to its own end tag, or a self-closing tag), a text run, a
  // reference, a comment, a processing instruction or a CDATA section.
  std::vector<std::string> children;
  // From the "<" of the closing tag to the end of the given text.
  std::string end_tag;
};

// Splits the text of one element. A self-closing element gives its tag
// without "/>" plus ">" as start tag, no children, and "</" name ">" (plus
// any bytes that followed the tag) as end tag. Fails with MissingElement
// "accessibility element" when the text does not begin with an element and
// "accessibility end tag" when it ends before the closing tag; reader errors
// come through as Xml.
XmlResult<SplitElement> split_element_text(std::string_view text);

// The concatenation of a start tag, child pieces and an end tag.
std::string join_element_text(std::string_view start_tag, const std::vector<std::string>& children,
                              std::string_view end_tag);
std::string join_element_text(const SplitElement& split);

// The frame of the first element in `piece` (leading non-element events are
// passed over), opened in `parent`. MissingElement "element" when the piece
// holds no element.
XmlResult<NamespaceFrame> fragment_scope(const NamespaceFrame& parent, std::string_view piece);

// Whether `piece` begins, at its first byte, with a start or self-closing tag
// whose name resolves to `namespace_uri` and `local_name` in `frame` extended
// by the tag's own declarations. Text, comments and the like give false.
// Attribute errors of a tag with the right local name come through.
XmlResult<bool> fragment_is_element(std::string_view piece, const NamespaceFrame& frame,
                                    std::string_view namespace_uri, std::string_view local_name);

// The value, normalised as collect_attributes gives it, of the attribute
// named exactly `qualified_name` on the first element of `piece`; absent when
// the element lacks it or the piece holds no element.
XmlResult<std::optional<std::string>> scan_start_tag_attributes(std::string_view piece,
                                                                std::string_view qualified_name);

// Sets, replaces or removes (value absent) the attribute named exactly
// `qname` in the start tag that begins `text`, splicing bytes: a replaced or
// removed attribute goes with the white space before it, a new one is written
// as a blank, the name and the value in double quotes (the five specials as
// entities, tab, line feed and carriage return as character references), just
// before ">" or "/>". Every other byte stays.
XmlResult<void> set_start_tag_attribute(std::string& text, std::string_view qname,
                                        std::optional<std::string_view> value);

// Sets the name attribute of the first element in `text` by writing its start
// tag anew: same qualified name, attributes in their old order with single
// blanks and double quotes, name replaced (or appended) with the new value.
// Children and end tag are kept; bytes before the element are dropped.
XmlResult<void> write_shape_name_attribute(std::string& text, std::string_view name);

// Whether the first element of a retained p:cNvSpPr text carries txBox="1"
// or txBox="true" (unprefixed, compared after normalisation). Never fails:
// unreadable text gives false.
bool fragment_is_text_box(std::string_view text);

}  // namespace kavlo::xml
