/*
 * Reads a SpreadsheetML part into a flat element list in one pass and answers queries on that
 * list. read_worksheet_xml keeps a stack of open elements: a start tag appends a node and links it
 * to its parent and previous sibling, and an end tag fills in the closing offsets. Attributes are
 * checked during the pass but not stored; the query methods parse them again from the start tag's
 * text. Links are indexes rather than pointers, so they survive the growth of the list.
 */
#include "xlsx/sheet_xml.h"

#include "base/limits.h"
#include "base/utf8.h"
#include "xlsx/names.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "xml/reader.h"

namespace kavlo::xlsx {

namespace {

// Prefers the message of the XML reader's error when the part error carries one, and falls back to
// the part error's own message.
WorkbookError xml_error(const xml::ElementCursor& cursor, xml::PartXmlError e) {
  e = xml::plain_reader_error(cursor, std::move(e));
  if (const xml::XmlError* reader = e.reader_error()) return WorkbookError::Xml{reader->message()};
  return WorkbookError::Xml{e.message()};
}

WorkbookError reader_error(const xml::XmlError& e) { return WorkbookError::Xml{e.message()}; }

// The bytes of a start tag after its name, without the closing ">" or "/>".
std::string_view attribute_area(std::string_view tag, std::size_t name_length, bool self_closing) {
  // The 1 stands for the "<". For <c r="A1"/> the area starts at offset 2 and drops the last two
  // bytes, leaving the attribute with its leading space.
  const std::size_t from = 1 + name_length;
  const std::size_t close = self_closing ? 2 : 1;
  // Keeps the unsigned subtraction below from wrapping on a tag that is too short.
  if (tag.size() < from + close) return {};
  return tag.substr(from, tag.size() - from - close);
}

// An element whose end tag has not been met yet. Remembering its last child lets the next one be
// linked without walking the sibling chain.
struct Open {
  std::uint32_t index;
  std::uint32_t last_child = kNoNode;
};

}  // namespace

bool SheetXml::is_main_under(std::uint32_t i, std::string_view local, std::string_view parent_local) const {
  if (!is_main(i, local)) return false;
  // The root has no parent, so it fails this test whatever its name.
  const std::uint32_t p = nodes_[i].parent;
  return p != kNoNode && is_main(p, parent_local);
}

std::vector<std::uint32_t> SheetXml::children(std::uint32_t i) const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t c = nodes_[i].first_child; c != kNoNode; c = nodes_[c].next_sibling) out.push_back(c);
  return out;
}

std::vector<SheetXmlAttribute> SheetXml::attributes(std::uint32_t i) const {
  // Every start tag here was read through without error when the list was
  // made, so walking and decoding its attributes again cannot fail.
  std::vector<SheetXmlAttribute> out;
  const SheetXmlNode& node = nodes_[i];
  const std::string_view area = attribute_area(start_tag(i), node.name_length, node.self_closing);
  xml::AttributeCursor cursor(area, text_.data(), false);
  std::string scratch;
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute || !*attribute) break;
    const std::string_view name = (*attribute)->name;
    SheetXmlAttribute a;
    const std::size_t colon = name.find(':');
    // A default namespace does not apply to attributes, so an unprefixed name gets no URI; a plain
    // xmlns declaration also ends up here.
    if (colon == std::string_view::npos) {
      a.local_name = std::string(name);
    } else {
      const std::string_view prefix = name.substr(0, colon);
      a.local_name = std::string(name.substr(colon + 1));
      // These two prefixes are bound by the XML standard without a declaration, so they are
      // settled before the scope is searched. A declaration such as xmlns:r gets the local name
      // "r" in the xmlns namespace.
      if (prefix == "xml") a.namespace_uri = std::string(xml::kXmlNamespace);
      else if (prefix == "xmlns") a.namespace_uri = std::string(xml::kXmlnsNamespace);
      else if (auto uri = scopes_[node.scope].lookup(prefix)) a.namespace_uri = base::utf8_lossy(*uri);
    }
    auto value = xml::decode_attribute_view((*attribute)->value, xml::ValueMode::Unescape, scratch);
    // Copied at once, because the view may rest on `scratch`, which the next attribute reuses.
    if (value) a.value = std::string(*value);
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<std::string> SheetXml::attribute(std::uint32_t i, std::string_view local) const {
  const SheetXmlNode& node = nodes_[i];
  const std::string_view area = attribute_area(start_tag(i), node.name_length, node.self_closing);
  xml::AttributeCursor cursor(area, text_.data(), false);
  std::string scratch;
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute || !*attribute) return std::nullopt;
    // Compares the whole qualified name, so "x:r" does not match "r". An absent attribute gives
    // nullopt, while one with an empty value gives an empty string.
    if ((*attribute)->name != local) continue;
    auto value = xml::decode_attribute_view((*attribute)->value, xml::ValueMode::Unescape, scratch);
    return value ? std::string(*value) : std::string();
  }
}

std::vector<std::string> SheetXml::attributes_in(std::uint32_t i, std::string_view uri, std::string_view local) const {
  std::vector<std::string> out;
  for (SheetXmlAttribute& a : attributes(i))
    if (a.local_name == local && a.namespace_uri && *a.namespace_uri == uri) out.push_back(std::move(a.value));
  return out;
}

std::expected<SheetXml, WorkbookError> read_worksheet_xml(std::string_view text, std::string_view root_local_name) {
  SheetXml out;
  out.text_ = text;
  xml::ReaderOptions options;
  // Nesting is bounded by the element count alone.
  options.max_depth = base::kMaxWorksheetXmlNodes + 1;
  xml::Reader reader(text, options);
  xml::ElementCursor cursor(reader);
  // The path from the root to the current position; self-closing elements are not pushed, since no
  // end tag follows to pop them.
  std::vector<Open> open;
  bool doctype = false;
  bool unbalanced = false;
  // Sees the events the cursor passes on its way to the next element. It has no way to return an
  // error, so it sets flags that the loop tests after each step.
  const auto on_other = [&](const xml::Event& event) {
    if (event.kind == xml::EventKind::DocType) {
      doctype = true;
    } else if (event.kind == xml::EventKind::EndTag) {
      // Returns before open.back(), which is undefined on an empty stack.
      if (open.empty()) {
        unbalanced = true;
        return;
      }
      SheetXmlNode& node = out.nodes_[open.back().index];
      node.end_tag_start = event.start;
      node.end = event.end;
      open.pop_back();
    }
  };
  const auto doctype_error = [] { return WorkbookError::unsupported("DOCTYPE is unsupported in chart workbook"); };
  for (;;) {
    auto next = cursor.next_element(on_other);
    // The flags are tested before the cursor's own error, so a document type is reported as such
    // even if the same step also failed.
    if (doctype) return std::unexpected(doctype_error());
    if (unbalanced) return std::unexpected(WorkbookError::unsupported("unbalanced worksheet XML"));
    if (!next) return std::unexpected(xml_error(cursor, std::move(next.error())));
    const xml::CursorElement* element = *next;
    if (element == nullptr) break;
    if (out.nodes_.size() >= base::kMaxWorksheetXmlNodes)
      return std::unexpected(WorkbookError::unsupported("worksheet XML node limit"));
    const bool in_main = element->in(kSpreadsheetMlNamespace);
    // With nothing open this element is at the top level: it must be the first one and carry the
    // expected main-namespace name, and a second root is refused.
    if (open.empty() && (!out.nodes_.empty() || element->local != root_local_name || !in_main))
      return std::unexpected(WorkbookError::unsupported("invalid worksheet or workbook root"));
    // Attribute prefixes must be bound; xml and xmlns always are.
    auto attributes = element->tag.attributes(false);
    for (;;) {
      auto attribute = attributes.next();
      if (!attribute) return std::unexpected(reader_error(attribute.error()));
      if (!*attribute) break;
      const std::string_view name = (*attribute)->name;
      const std::size_t colon = name.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view prefix = name.substr(0, colon);
      if (prefix == "xml" || prefix == "xmlns") continue;
      if (!element->scope.lookup(prefix))
        return std::unexpected(WorkbookError::unsupported("unbound XML attribute prefix"));
    }
    const std::string_view qualified = element->tag.name;
    if (!base::is_valid_utf8(qualified)) return std::unexpected(WorkbookError::unsupported("invalid XML name"));

    SheetXmlNode node;
    node.start = element->tag.start;
    // These values are final for a self-closing element; otherwise the end tag later replaces the
    // last two. In <a><b/></a>, b has start 3 and the rest 7, while a ends with 0, 3, 7 and 11.
    node.start_tag_end = node.end_tag_start = node.end = element->tag.end;
    node.name_length = static_cast<std::uint32_t>(qualified.size());
    const std::size_t colon = qualified.find(':');
    // For "x:row" the offset is 2, which splits the name into the prefix "x:" and the local name
    // "row"; without a colon the prefix is empty.
    node.local_offset = colon == std::string_view::npos ? 0 : static_cast<std::uint32_t>(colon + 1);
    node.in_main_namespace = in_main;
    node.self_closing = element->is_empty();
    // A scope is kept only for an element that binds otherwise than its parent.
    const std::uint32_t parent = open.empty() ? kNoNode : open.back().index;
    // The root has no parent and so stores the first scope, which leaves its descendants one to
    // share or to differ from.
    if (parent != kNoNode && element->scope.shares_layers_with(out.scopes_[out.nodes_[parent].scope])) {
      node.scope = out.nodes_[parent].scope;
    } else {
      node.scope = static_cast<std::uint32_t>(out.scopes_.size());
      out.scopes_.push_back(element->scope);
    }
    node.parent = parent;
    // The position the node will take when it is pushed below; the links are set to it beforehand.
    const auto index = static_cast<std::uint32_t>(out.nodes_.size());
    if (!open.empty()) {
      Open& around = open.back();
      if (around.last_child == kNoNode) out.nodes_[around.index].first_child = index;
      else out.nodes_[around.last_child].next_sibling = index;
      around.last_child = index;
    }
    out.nodes_.push_back(node);
    if (!node.self_closing) open.push_back(Open{index});
  }
  // Refuses a part without any element and one that ends while elements are still open, whose end
  // offsets would be unset.
  if (out.nodes_.empty() || !open.empty()) return std::unexpected(WorkbookError::unsupported("truncated worksheet XML"));
  return out;
}

std::vector<std::uint32_t> row_cells(const SheetXml& xml, std::uint32_t row) {
  std::vector<std::uint32_t> out;
  // Follows the sibling chain of direct children, so a "c" nested deeper is not returned, and
  // other children of the row are passed over.
  for (std::uint32_t c = xml[row].first_child; c != kNoNode; c = xml[c].next_sibling)
    if (xml.is_main(c, "c")) out.push_back(c);
  return out;
}

}  // namespace kavlo::xlsx
