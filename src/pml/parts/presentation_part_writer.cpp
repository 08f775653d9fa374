// Writing the presentation part from its model.
#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <vector>

#include "pml/parts/presentation_part.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

void write_entry(std::string& out, std::string_view name, const IdListEntry& entry) {
  out.push_back('<');
  out.append(name);
  if (entry.id) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, *entry.id).ptr;
    out.append(" id=\"");
    out.append(digits, end);
    out.push_back('"');
  }
  append_attribute(out, "r:id", entry.rel_id);
  append_retained_attributes(out, entry.attributes);
  if (entry.children.empty()) {
    out.append("/>");
    return;
  }
  out.push_back('>');
  for (const auto& c : entry.children) out.append(c.bytes);
  xml::append_end_tag(out, name);
}

// The list's start tag; true when it was written as an empty tag.
bool open_list(std::string& out, std::string_view name, const IdList& list) {
  out.push_back('<');
  out.append(name);
  append_retained_attributes(out, list.attributes);
  if (list.entries.empty() && list.retained.empty()) {
    out.append("/>");
    return true;
  }
  out.push_back('>');
  return false;
}

// Retained children of the master list by slot; children whose slot lies
// past the last entry (masters before them were removed) go to the end.
void write_master_list(std::string& out, const IdList& list) {
  constexpr std::string_view name = "p:sldMasterIdLst";
  if (open_list(out, name, list)) return;
  const std::size_t n = list.entries.size();
  AnchorTable table(n);
  for (std::size_t i = 0; i < n; ++i) table[i] = AnchorRow{true, i};
  // Slot s stands after entry s - 1, that is before entry s.
  AnchoredFragments placed(list.retained, table, 0, n);
  for (std::size_t i = 0; i < n; ++i) {
    placed.write(out, i);
    write_entry(out, "p:sldMasterId", list.entries[i]);
  }
  placed.write(out, n);
  xml::append_end_tag(out, name);
}

// Retained children of the slide list stay in front of the slide they
// preceded when the part was read, wherever that slide is now.
void write_slide_list(std::string& out, const IdList& list, const SlideRelIds& loaded_rel_ids) {
  constexpr std::string_view name = "p:sldIdLst";
  if (open_list(out, name, list)) return;
  const std::size_t n = list.entries.size();
  if (list.retained.empty()) {
    // Nothing to anchor: the entries alone.
    for (const IdListEntry& entry : list.entries) write_entry(out, "p:sldId", entry);
    xml::append_end_tag(out, name);
    return;
  }
  // A relationship id can stand on several entries; its occurrences as read
  // are matched to its current entries in order, so every anchor is distinct.
  struct Positions {
    std::vector<std::size_t> at;
    std::size_t used = 0;
  };
  std::unordered_map<std::string_view, Positions> position;
  position.reserve(n);
  for (std::size_t i = 0; i < n; ++i) position[list.entries[i].rel_id].at.push_back(i);
  AnchorTable table;
  table.reserve(loaded_rel_ids.size());
  for (const auto& rel_id : loaded_rel_ids) {
    auto it = position.find(rel_id);
    if (it == position.end() || it->second.used == it->second.at.size()) {
      table.push_back(AnchorRow{});
    } else {
      table.push_back(AnchorRow{true, it->second.at[it->second.used++]});
    }
  }
  AnchoredFragments placed(list.retained, table, 0, n);
  for (std::size_t i = 0; i < n; ++i) {
    placed.write(out, i);
    write_entry(out, "p:sldId", list.entries[i]);
  }
  placed.write(out, n);
  xml::append_end_tag(out, name);
}

void write_size(std::string& out, std::string_view name, const SizeElement& size) {
  out.push_back('<');
  out.append(name);
  append_attribute(out, "cx", std::to_string(size.cx));
  append_attribute(out, "cy", std::to_string(size.cy));
  if (size.type) append_attribute(out, "type", *size.type);
  append_retained_attributes(out, size.attributes);
  if (size.children.empty()) {
    out.append("/>");
    return;
  }
  out.push_back('>');
  for (const auto& c : size.children) out.append(c.bytes);
  xml::append_end_tag(out, name);
}

// Everything the part writes before the slide list: the root's start tag,
// the master list and the retained children around it.
void write_head(std::string& out, const PresentationPart& part) {
  out.append("<p:presentation");
  append_attribute(out, "xmlns:p", kPresentationMlNamespace);
  append_attribute(out, "xmlns:a", dml::kDrawingMlNamespace);
  append_attribute(out, "xmlns:r", xml::kRelationshipsNamespace);
  append_retained_attributes(out, part.root_attributes);
  out.push_back('>');
  write_retained_at_slot(out, part.retained, 0);
  if (part.had_slide_master_list || !part.slide_masters.entries.empty()) write_master_list(out, part.slide_masters);
  for (std::size_t k = 1; k <= 3; ++k) write_retained_at_slot(out, part.retained, k);
}

// Where the slide list that write_slide_list wrote for `list` at `start`
// of `written` ends, for a list without retained children whose entries
// have no children either: its text is then the start tag, one empty tag per
// entry and the end tag, with no other "<" (values are escaped) and, in an
// empty list's tag, no other ">". Nothing when the text is not laid out so.
// `starts`, when given, receives where each entry's tag starts and, last,
// where the end tag starts.
std::optional<std::size_t> slide_list_end(std::string_view written, std::size_t start, const IdList& list,
                                          std::vector<std::size_t>* starts = nullptr) {
  constexpr std::string_view open = "<p:sldIdLst", close = "</p:sldIdLst>";
  if (written.substr(start, open.size()) != open) return std::nullopt;
  if (list.entries.empty()) {
    const std::size_t end = written.find('>', start);
    if (end == std::string_view::npos || written[end - 1] != '/') return std::nullopt;
    return end + 1;
  }
  for (const IdListEntry& entry : list.entries)
    if (!entry.children.empty()) return std::nullopt;
  std::size_t at = start;
  if (starts != nullptr) starts->reserve(list.entries.size() + 1);
  for (std::size_t k = 0; k <= list.entries.size(); ++k) {
    at = written.find('<', at + 1);
    if (at == std::string_view::npos) return std::nullopt;
    if (starts != nullptr) starts->push_back(at);
  }
  if (written.substr(at, close.size()) != close) return std::nullopt;
  return at + close.size();
}

}  // namespace

std::optional<std::string> rewrite_slide_list(const PresentationPart& base, std::string_view base_written,
                                              const PresentationPart& edited) {
  // A list with retained children places them by the ids as read, which the
  // comparison below leaves out; such a list is written the full way.
  if (!base.had_slide_list || !base.slides.retained.empty() || !same_but_slide_entries(base, edited))
    return std::nullopt;
  // Everything around the list is written from equal fields, so it is the
  // text around the base's list; the head and the base's list are written
  // again to find that text, and must be found where they belong.
  std::string head;
  write_head(head, edited);
  if (!base_written.starts_with(head)) return std::nullopt;
  std::vector<std::size_t> starts;
  auto tail = slide_list_end(base_written, head.size(), base.slides, &starts);
  if (!tail) return std::nullopt;
  const auto& before = base.slides.entries;
  const auto& after = edited.slides.entries;
  std::string out;
  if (before.empty() || after.empty()) {
    out.reserve(base_written.size() + 64 * after.size());
    out.append(head);
    write_slide_list(out, edited.slides, edited.loaded_slide_rel_ids);
    out.append(base_written.substr(*tail));
    return out;
  }
  // Both lists open with the same tag (equal attributes) and hold one tag
  // per entry: the tags of the entries the two share at their start and at
  // their end stay as they are, and only those between are written.
  const std::size_t common = std::min(before.size(), after.size());
  const std::size_t prefix = before.common_prefix(after);
  std::size_t suffix = 0;
  while (suffix < common - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  const std::size_t keep_front = starts[prefix];
  const std::size_t keep_back = starts[before.size() - suffix];
  out.reserve(base_written.size() - (keep_back - keep_front) + 64 * (after.size() - prefix - suffix));
  out.append(base_written.substr(0, keep_front));
  for (std::size_t i = prefix; i < after.size() - suffix; ++i) write_entry(out, "p:sldId", after[i]);
  out.append(base_written.substr(keep_back));
  return out;
}

XmlResult<std::string> write_presentation_part(const PresentationPart& part) {
  auto sizes = check_slide_sizes(part);
  KAVLO_TRY(sizes);
  auto slots_known = check_retained_slots(part.retained, kPresentationLastSlot, "p:presentation");
  KAVLO_TRY(slots_known);
  for (const auto& a : part.root_attributes)
    if (a.name == "xmlns:p" || a.name == "xmlns:a" || a.name == "xmlns:r")
      return std::unexpected(
          XmlModelError::invalid_value("root attribute " + a.name + " repeats a declaration the writer makes"));
  auto ext_lst = write_section_list(part.ext_lst ? std::optional<std::string_view>(*part.ext_lst) : std::nullopt,
                                    part.section_list_span, part.sections, part.sections_edited,
                                    part.section_namespaces);
  KAVLO_TRY(ext_lst);

  std::string out;
  std::size_t estimate = 512 + (ext_lst->has_value() ? (*ext_lst)->size() : 0);
  for (const auto& f : part.retained) estimate += f.bytes.size();
  estimate += 64 * (part.slides.entries.size() + part.slide_masters.entries.size());
  out.reserve(estimate);

  write_head(out, part);
  auto slots = [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k <= last; ++k) write_retained_at_slot(out, part.retained, k);
  };
  if (part.had_slide_list || !part.slides.entries.empty())
    write_slide_list(out, part.slides, part.loaded_slide_rel_ids);
  slots(4, 4);
  if (part.slide_size) write_size(out, "p:sldSz", *part.slide_size);
  slots(5, 5);
  write_size(out, "p:notesSz", part.notes_size);
  slots(6, 7);
  if (part.embedded_fonts) out.append(embedded_font_list_text(*part.embedded_fonts));
  slots(8, 12);
  if (part.default_text_style)
    KAVLO_TRY(write_list_style_element(out, *part.default_text_style, "p:defaultTextStyle"));
  slots(13, 14);
  if (*ext_lst) out.append(**ext_lst);
  slots(15, 15);
  out.append("</p:presentation>");
  return out;
}

}  // namespace kavlo::pml
