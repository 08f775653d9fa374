/*
 * Works out where texts kept from a source list go once its items have changed, and holds small
 * tag, attribute and element helpers. An anchor table has one row per source item: retained_anchor
 * searches forward from one slot, while next_found_positions answers for every row in one backward
 * pass. Both give item_count when no later item remains, so the two ways of placing a fragment
 * agree.
 */
#include "pml/shape_tree/anchored.h"

namespace kavlo::pml {

// With lowest_slot 1, item_count 2 and rows found at 0, not found, found at 1, slot 2 starts at
// row 1, passes over it and returns 1.
std::size_t retained_anchor(const AnchorTable& table, std::size_t lowest_slot, std::size_t item_count,
                            std::size_t slot) {
  if (slot < lowest_slot) return item_count;
  for (std::size_t row = slot - lowest_slot; row < table.size(); ++row)
    if (table[row].found) return table[row].position;
  return item_count;
}

std::vector<std::size_t> AnchoredFragments::next_found_positions(const AnchorTable& table, std::size_t item_count) {
  std::vector<std::size_t> out(table.size(), item_count);
  std::size_t next = item_count;
  // The test comes before the decrement, so row reaches 0 without wrapping and an empty table
  // skips the loop.
  for (std::size_t row = table.size(); row-- > 0;) {
    if (table[row].found) next = table[row].position;
    out[row] = next;
  }
  return out;
}

bool tag_uses_name_prefix(const xml::Event& tag, std::string_view text) {
  if (tag.name.starts_with(text)) return true;
  auto cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) return false;
    if ((*a)->name.starts_with(text)) return true;
  }
}

std::optional<std::pair<std::string_view, std::string_view>> next_attribute_named(const xml::AttributeList& list,
                                                                                  std::size_t& cursor,
                                                                                  std::string_view name) {
  while (cursor < list.size()) {
    const auto& [n, v] = list[cursor++];
    if (n == name) return std::pair<std::string_view, std::string_view>(n, v);
  }
  return std::nullopt;
}

XmlResult<CapturedElement> capture_element_parts(xml::Reader& reader, const xml::Event& tag) {
  CapturedElement out;
  // An empty tag has no end tag to skip to, so the reader is not moved.
  if (tag.kind == xml::EventKind::EmptyTag) {
    out.bytes = tag.raw;
    out.content_start = out.content_end = tag.raw.size();
    return out;
  }
  auto end = reader.skip_to_end();
  if (!end) return std::unexpected(xml::wrap_reader_error(std::move(end.error())));
  std::string_view input = reader.input();
  out.bytes = input.substr(tag.start, end->end - tag.start);
  out.content_start = tag.end - tag.start;
  out.closed = end->kind == xml::EventKind::EndTag;
  // Without an end tag the content runs to the end of the captured bytes.
  out.content_end = out.closed ? end->start - tag.start : out.bytes.size();
  return out;
}

XmlModelError malformed_empty_ext_lst() { return XmlModelError::invalid_value("malformed empty p:extLst"); }

}  // namespace kavlo::pml
