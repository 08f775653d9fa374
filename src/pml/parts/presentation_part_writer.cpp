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

using Bytes = base::SharedBytes;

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

// Everything the part writes after the slide list; `ext_lst` is the p:extLst
// that write_section_list gives for the part.
XmlResult<void> write_tail(std::string& out, const PresentationPart& part, const std::optional<std::string>& ext_lst) {
  auto slots = [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k <= last; ++k) write_retained_at_slot(out, part.retained, k);
  };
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
  if (ext_lst) out.append(*ext_lst);
  slots(15, 15);
  out.append("</p:presentation>");
  return {};
}

XmlResult<std::optional<std::string>> ext_lst_of(const PresentationPart& part) {
  return write_section_list(part.ext_lst ? std::optional<std::string_view>(*part.ext_lst) : std::nullopt,
                            part.section_list_span, part.sections, part.sections_edited, part.section_namespaces);
}

// The text between the list's start tag and its end tag, where
// write_slide_list laid out a list without retained children: one empty tag
// per entry, each "<p:sldId" to "/>" with no other "<" in it (values are
// escaped) when the entry has no children. Only a window of the text is at
// hand, `window` from offset `offset` on; offsets are of the whole text.
struct ListBody {
  std::string_view window;
  std::size_t offset = 0;
  std::size_t size = 0;   // of the whole text
  std::size_t first = 0;  // where the first entry's tag starts

  // How many bytes past a tag's start the checks below read.
  static constexpr std::size_t kLookahead = 16;

  // Whether an entry tag's name starts at `at`.
  bool entry_starts(std::size_t at) const {
    constexpr std::string_view tag = "<p:sldId";
    if (at + tag.size() >= size || at < offset || at + tag.size() >= offset + window.size()) return false;
    if (window.substr(at - offset, tag.size()) != tag) return false;
    const char after = window[at - offset + tag.size()];
    return after == ' ' || after == '/';
  }
  // Whether `at` starts an entry tag that ends with "/>" just before `next`.
  bool entry_between(std::size_t at, std::size_t next) const {
    return next >= at + 10 && entry_starts(at) && next <= offset + window.size() && window[next - 2 - offset] == '/' &&
           window[next - 1 - offset] == '>';
  }
  // Where the last '<' before `before` stands, within the window.
  std::size_t open_before(std::size_t before) const {
    if (before <= offset) return std::string_view::npos;
    const std::size_t at = window.rfind('<', before - 1 - offset);
    return at == std::string_view::npos ? at : at + offset;
  }
};

// The window of `bytes` from `from` to a lookahead past `to`.
ListBody body_between(const Bytes& bytes, std::size_t first, std::size_t from, std::size_t to, std::string& scratch) {
  return ListBody{bytes.range_view(from, to + ListBody::kLookahead - from, scratch), from, bytes.size(), first};
}

// Where the tags of `list`'s entries from `from` up to `to` start in
// `body`, and last `end`, where the tag of entry `to` (or the end tag)
// starts, found from `end` back, each checked to be an empty entry tag, for
// a list whose entries have no children. Nothing when the text is not laid
// out so.
std::optional<std::vector<std::size_t>> starts_back_to(const ListBody& body, std::size_t from, std::size_t to,
                                                       std::size_t end) {
  std::vector<std::size_t> starts(to - from + 1);
  starts.back() = end;
  for (std::size_t k = to; k-- > from;) {
    const std::size_t next = starts[k + 1 - from];
    if (next <= body.first) return std::nullopt;
    const std::size_t at = body.open_before(next);
    if (at == std::string_view::npos || at < body.first || !body.entry_between(at, next)) return std::nullopt;
    starts[k - from] = at;
  }
  // The first entry's tag opens the body.
  if (from == 0 && starts.front() != body.first) return std::nullopt;
  return starts;
}

// How long the tags of the first `count` entries are as the slide list
// writes them: the digests of the whole pages and chunks among them, and the entries
// of the last chunk, which `count` may cut, measured apart.
std::size_t written_size_of(const IdListEntries& entries, std::size_t count) {
  std::size_t size = 0;
  std::size_t i = 0;
  while (i < count) {
    // A page wholly before `count` is counted by the fold its page keeps.
    if (const auto [first, end] = entries.page_bounds(i); first == i && end <= count) {
      size += entries.page_digest_at(i)->written_size;
      i = end;
      continue;
    }
    const std::span<const IdListEntry> chunk = entries.chunk_of(i);
    if (i + chunk.size() > count) return size + SlideEntryDigest{}(chunk.first(count - i)).written_size;
    size += entries.digest_at(i)->written_size;
    i += chunk.size();
  }
  return size;
}

}  // namespace

SlideEntryDigest::Value SlideEntryDigest::operator()(std::span<const IdListEntry> entries) const {
  Value digest;
  std::string tag;
  for (const IdListEntry& entry : entries) {
    digest.largest_id = std::max(digest.largest_id, entry.id.value_or(0));
    digest.children = digest.children || !entry.children.empty();
    tag.clear();
    write_entry(tag, "p:sldId", entry);
    digest.written_size += tag.size();
  }
  return digest;
}

std::uint32_t largest_entry_id(const IdListEntries& entries) {
  return entries.total_digest().largest_id;
}

std::optional<Bytes> rewrite_slide_list(const PresentationPart& base, const Bytes& base_bytes,
                                        const PresentationPart& edited) {
  // The base's bytes may be held in pieces: only the stretches the checks
  // below read are looked at.
  const std::size_t base_size = base_bytes.size();
  std::string scratch;
  // A list with retained children places them by the ids as read, which the
  // comparison below leaves out; such a list is written the full way.
  if (!base.had_slide_list || !base.slides.retained.empty() || !same_but_slide_entries(base, edited))
    return std::nullopt;
  // Everything around the list is written from equal fields, so it is the
  // text around the base's list: the head with the list's start tag is
  // written again and must open the bytes. The base's entries follow, as
  // long as the digests of their chunks say, then the end tag; the rest is
  // the tail. Entries with children are written the full way.
  std::string head;
  write_head(head, edited);
  const std::size_t list_start = head.size();
  const bool was_empty = open_list(head, "p:sldIdLst", base.slides);
  if (base_bytes.range_view(0, head.size(), scratch) != head) return std::nullopt;
  const SlideEntryDigest::Value digest = base.slides.entries.total_digest();
  const std::size_t list_size = digest.written_size;
  const bool children = digest.children;
  constexpr std::string_view close = "</p:sldIdLst>";
  const std::size_t close_at = head.size() + list_size;
  if (children || (!was_empty && (close_at + close.size() > base_size ||
                                  base_bytes.range_view(close_at, close.size(), scratch) != close)))
    return std::nullopt;
  const std::size_t tail = was_empty ? head.size() : close_at + close.size();
  const auto& before = base.slides.entries;
  const auto& after = edited.slides.entries;
  // The new text is the base's with one stretch replaced, which the bytes
  // remember so that checking them looks at that stretch alone.
  std::string middle;
  if (was_empty || after.empty()) {
    // The list is written whole in place of the base's.
    if (!was_empty &&
        !starts_back_to(body_between(base_bytes, head.size(), head.size(), close_at, scratch), 0, before.size(), close_at))
      return std::nullopt;
    middle.reserve(64 * after.size() + 32);
    write_slide_list(middle, edited.slides, edited.loaded_slide_rel_ids);
    return Bytes::spliced(base_bytes, list_start, middle, base_size - tail);
  }
  // Both lists open with the same tag (equal attributes) and hold one tag
  // per entry: the tags of the entries the two hold alike at their start and
  // at their end stay as they are, and only those between are written. An
  // insert, a move or a removal shifts the entries after it without changing
  // them, so those keep their tags too. Where the kept tags end and start
  // follows from the lengths the chunks keep; the tags replaced are found
  // from the first kept at the end back to the last kept at the start.
  const std::size_t common = std::min(before.size(), after.size());
  const std::size_t prefix = before.common_prefix(after);
  const std::size_t suffix = before.common_suffix(after, common - prefix);
  const std::size_t kept_back_from = before.size() - suffix;
  const std::size_t keep_front = head.size() + written_size_of(before, prefix);
  const std::size_t keep_back =
      kept_back_from == prefix ? keep_front : head.size() + written_size_of(before, kept_back_from);
  // The first tag kept at the end starts where its length says: an entry
  // tag, or the end tag itself.
  if (keep_back > close_at) return std::nullopt;
  const ListBody body = body_between(base_bytes, head.size(), keep_front, keep_back, scratch);
  if ((keep_back < close_at && !body.entry_starts(keep_back))) return std::nullopt;
  const auto starts = starts_back_to(body, prefix, kept_back_from, keep_back);
  if (!starts || starts->front() != keep_front) return std::nullopt;
  middle.reserve(64 * (after.size() - prefix - suffix));
  for (std::size_t i = prefix; i < after.size() - suffix; ++i) write_entry(middle, "p:sldId", after[i]);
  return Bytes::spliced(base_bytes, keep_front, middle, base_size - keep_back);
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
  auto ext_lst = ext_lst_of(part);
  KAVLO_TRY(ext_lst);

  std::string out;
  std::size_t estimate = 512 + (ext_lst->has_value() ? (*ext_lst)->size() : 0);
  for (const auto& f : part.retained) estimate += f.bytes.size();
  estimate += 64 * (part.slides.entries.size() + part.slide_masters.entries.size());
  out.reserve(estimate);

  write_head(out, part);
  if (part.had_slide_list || !part.slides.entries.empty())
    write_slide_list(out, part.slides, part.loaded_slide_rel_ids);
  KAVLO_TRY(write_tail(out, part, *ext_lst));
  return out;
}

}  // namespace kavlo::pml
