// The reader every SpreadsheetML part of a chart workbook goes through: the
// part becomes a flat list of element records in document order, each with
// its parent, names and four byte offsets into the part text. Callers find
// what they need by walking the list, read values between the offsets, and
// edit a part by splicing new text between them; no typed model is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/error.h"
#include "xml/namespace.h"

namespace kavlo::xlsx {

inline constexpr std::uint32_t kNoNode = ~std::uint32_t{0};

// One element of a part.
struct SheetXmlNode {
  std::uint32_t parent = kNoNode;  // kNoNode for the root
  std::uint32_t first_child = kNoNode;
  std::uint32_t next_sibling = kNoNode;
  std::uint32_t scope = 0;  // the namespace bindings at the element, in SheetXml's scopes
  std::size_t start = 0;          // the "<" of the start tag
  std::size_t start_tag_end = 0;  // just after the start tag's ">"
  std::size_t end_tag_start = 0;  // the "<" of the end tag (start_tag_end when self-closing)
  std::size_t end = 0;            // just after the end tag (start_tag_end when self-closing)
  std::uint32_t name_length = 0;  // of the qualified name, which starts at start + 1
  std::uint32_t local_offset = 0; // where the local name starts in it (after the first ":")
  bool in_main_namespace = false; // the name resolves to the SpreadsheetML main namespace
  bool self_closing = false;
};

// One attribute of a start tag, decoded.
struct SheetXmlAttribute {
  std::string local_name;
  std::optional<std::string> namespace_uri;  // none for an unprefixed attribute
  std::string value;  // references replaced, nothing normalised
};

// The element list of one part. It views the part text, which must outlive
// it.
class SheetXml {
 public:
  std::string_view text() const { return text_; }
  const std::vector<SheetXmlNode>& nodes() const { return nodes_; }
  const SheetXmlNode& operator[](std::uint32_t i) const { return nodes_[i]; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(nodes_.size()); }

  std::string_view qualified_name(std::uint32_t i) const {
    return text_.substr(nodes_[i].start + 1, nodes_[i].name_length);
  }
  std::string_view local_name(std::uint32_t i) const { return qualified_name(i).substr(nodes_[i].local_offset); }
  // The qualified name without its local part: "" or "x:".
  std::string_view prefix(std::uint32_t i) const { return qualified_name(i).substr(0, nodes_[i].local_offset); }
  // Whether the element is named `local` in the main namespace.
  bool is_main(std::uint32_t i, std::string_view local) const {
    return nodes_[i].in_main_namespace && local_name(i) == local;
  }
  // Whether the element is a main-namespace `local` whose parent is a
  // main-namespace `parent_local`.
  bool is_main_under(std::uint32_t i, std::string_view local, std::string_view parent_local) const;
  std::string_view start_tag(std::uint32_t i) const {
    return text_.substr(nodes_[i].start, nodes_[i].start_tag_end - nodes_[i].start);
  }
  std::string_view content(std::uint32_t i) const {
    return text_.substr(nodes_[i].start_tag_end, nodes_[i].end_tag_start - nodes_[i].start_tag_end);
  }
  std::string_view element_text(std::uint32_t i) const {
    return text_.substr(nodes_[i].start, nodes_[i].end - nodes_[i].start);
  }
  // The child elements, in document order.
  std::vector<std::uint32_t> children(std::uint32_t i) const;

  // The attributes of the start tag in source order, namespace declarations
  // included.
  std::vector<SheetXmlAttribute> attributes(std::uint32_t i) const;
  // The value of the first attribute named `local` without a prefix.
  std::optional<std::string> attribute(std::uint32_t i, std::string_view local) const;
  // The values of the attributes named `local` in namespace `uri`, whatever
  // their prefix.
  std::vector<std::string> attributes_in(std::uint32_t i, std::string_view uri, std::string_view local) const;

 private:
  friend std::expected<SheetXml, WorkbookError> read_worksheet_xml(std::string_view text,
                                                                    std::string_view root_local_name);
  std::string_view text_;
  std::vector<SheetXmlNode> nodes_;
  std::vector<xml::NamespaceFrame> scopes_;
};

// Reads one whole part whose root must be `root_local_name` in the main
// namespace ("worksheet", "workbook", "styleSheet", "table"). Refuses more
// than base::kMaxWorksheetXmlNodes elements, a document type declaration, an
// attribute prefix bound nowhere and what the XML reader refuses; nothing
// partial is returned.
std::expected<SheetXml, WorkbookError> read_worksheet_xml(std::string_view text, std::string_view root_local_name);

// The children of a row element that are main-namespace "c" elements, in order.
std::vector<std::uint32_t> row_cells(const SheetXml& xml, std::uint32_t row);

}  // namespace kavlo::xlsx
