/*
 * Reads the layout entries out of a slide master's XML and edits that XML by splicing single
 * entries. One scanner walks a text and hands each entry, with its byte span and attributes, to a
 * callback; the strict, tolerant and raw-id readers and the splice differ in what their callbacks
 * accept. The readers scan text freshly written from the model, while the splice scans the stored
 * text, because its offsets cut into that. Append and remove check the list strictly first, then
 * go through the splice, which replaces the master only once the new text has read back.
 */
#include "pml/parts/layout_list.h"

#include "xml/element_cursor.h"
#include "base/propagate.h"
#include "pml/names.h"

#include <unordered_set>
#include <utility>

namespace kavlo::pml {

namespace {

using xml::EventKind;
using xml::NamespaceFrame;

// One p:sldLayoutId as found in a text.
struct ScannedEntry {
  std::size_t start = 0;  // from its "<" to the end of its end tag (or empty tag)
  std::size_t end = 0;
  // Kept as unparsed text, unset when the attribute is absent, so that each callback decides what
  // a bad number means.
  std::optional<std::string> id;
  std::optional<std::string> relationship_id;
};

// The p:sldLayoutIdLst child of the root, as found in a text.
struct ScannedList {
  bool found = false;
  // Holds the prefix as written, so that an end tag added by the splice matches the start tag.
  std::string qualified_name;
  bool empty_tag = false;
  std::size_t after_tag = 0;  // just after its start tag (or empty tag)
};

XmlModelError invalid(const char* text) { return XmlModelError::invalid_value(text); }

// Walks `text` with namespace frames and an element depth (root at 0),
// reports the list and hands each entry of it to `on_entry` once its span
// and attributes are known.
template <class OnEntry>
XmlResult<ScannedList> scan_layout_list(std::string_view text, OnEntry&& on_entry) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader);
  // True between the start and end tags of the list; without it a p:sldLayoutId at level 2 under
  // another child of the root would count as an entry.
  bool inside = false;
  ScannedList list;
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind == EventKind::EndTag && cursor.depth() <= 1) inside = false;
  };
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* element, cursor.next_element(on_other));
    if (element == nullptr) return list;
    const xml::CursorElement& e = *element;
    if (e.level == 1 && e.is(kPresentationMlNamespace, "sldLayoutIdLst")) {
      // Offsets and entries are kept for one list, so a second one fails the scan instead of being
      // merged.
      if (list.found) return std::unexpected(invalid("duplicate PresentationML sldLayoutIdLst"));
      list.found = true;
      list.qualified_name = std::string(e.tag.name);
      list.empty_tag = e.is_empty();
      list.after_tag = e.tag.end;
      inside = !e.is_empty();
    } else if (e.level == 2 && inside && e.is(kPresentationMlNamespace, "sldLayoutId")) {
      ScannedEntry entry;
      auto attributes = xml::collect_attributes(e.tag);
      KAVLO_TRY(attributes);
      for (auto& [name, value] : *attributes) {
        if (name == "id") {
          entry.id = value;
        } else if (!xml::prefix_of(name).empty() && xml::local_name_of(name) == "id") {
          // The relationship id is recognised by its namespace, whatever prefix the text binds to
          // it; an id attribute under another namespace is ignored.
          auto ns = xml::resolve_prefix(e.scope, name);
          if (ns && *ns == kRelationshipsNamespace) entry.relationship_id = value;
        }
      }
      // Offsets count from the start of the scanned text. A tag starting at 100 whose captured
      // element is 40 bytes long gives the span 100 to 140, end excluded.
      entry.start = e.tag.start;
      KAVLO_TRY_ASSIGN(const std::string_view whole, cursor.capture());  // the whole entry is consumed
      entry.end = entry.start + whole.size();
      KAVLO_TRY(on_entry(std::move(entry)));
    }
  }
}

// Declares both prefixes on the entry itself, so that it reads the same inside a list whose text
// binds p or r differently or not at all.
std::string format_new_entry(const LayoutIdEntry& entry) {
  std::string out = "<p:sldLayoutId";
  append_attribute(out, "xmlns:p", kPresentationMlNamespace);
  append_attribute(out, "xmlns:r", xml::kRelationshipsNamespace);
  append_attribute(out, "id", std::to_string(entry.id));
  append_attribute(out, "r:id", entry.relationship_id);
  out.append("/>");
  return out;
}

}  // namespace

namespace {

// Reads the list; an entry the list cannot hold (no id, an id that does not
// parse, no relationship id, an id or relationship another entry holds) is
// handed to `refuse` with its message, and with the id when its one fault is
// that an earlier entry holds that id; `refuse` decides whether the whole
// read fails (an error) or the entry is left out (nothing).
template <class Refuse>
XmlResult<std::vector<LayoutIdEntry>> read_layout_entries(const SlidePart& master, Refuse&& refuse) {
  auto text = write_slide_master_part(master);
  KAVLO_TRY(text);
  std::vector<LayoutIdEntry> entries;
  std::unordered_set<std::uint32_t> ids;
  std::unordered_set<std::string> relationships;
  // Checks run in a fixed order and stop at the first fault, so an entry is refused at most once,
  // with one message.
  auto scanned = scan_layout_list(*text, [&](ScannedEntry entry) -> XmlResult<void> {
    std::optional<std::uint32_t> id;
    if (entry.id) {
      auto parsed = xml::parse_uint32(*entry.id);
      if (!parsed) return refuse(invalid("invalid master layout ID"), std::nullopt);
      id = *parsed;
    }
    if (!id) return refuse(invalid("master layout entry lacks ID"), std::nullopt);
    if (!entry.relationship_id)
      return refuse(invalid("master layout entry lacks qualified relationship ID"), std::nullopt);
    if (ids.contains(*id) || relationships.contains(*entry.relationship_id)) {
      // After an accepted entry 2147483649/rId1, the entry 2147483649/rId2 is refused with its id,
      // since only the id repeats; 2147483649/rId1 again is refused without it, since the
      // relationship repeats too.
      const bool id_alone = !relationships.contains(*entry.relationship_id);
      return refuse(invalid("duplicate master layout ID or relationship"), id_alone ? id : std::nullopt);
    }
    // Reached by accepted entries alone: the id and relationship of a refused entry stay free for
    // a later one. The set takes its copy of the relationship id before the next statement moves
    // the string away.
    ids.insert(*id);
    relationships.insert(*entry.relationship_id);
    entries.push_back(LayoutIdEntry{*id, std::move(*entry.relationship_id)});
    return {};
  });
  KAVLO_TRY(scanned);
  return entries;
}

}  // namespace

XmlResult<std::vector<LayoutIdEntry>> read_layout_id_list(const SlidePart& master) {
  // Returning the error from the callback stops the scan, so the first refused entry fails the
  // whole read.
  return read_layout_entries(master, [](XmlModelError error, std::optional<std::uint32_t>) -> XmlResult<void> {
    return std::unexpected(error);
  });
}

XmlResult<ReadableLayoutIdList> read_readable_layout_id_list(const SlidePart& master) {
  ReadableLayoutIdList out;
  // Returning success skips the refused entry and lets the scan go on. Its refusal goes to one of
  // the two lists: the id when that alone repeats, else the message.
  auto entries = read_layout_entries(master, [&](XmlModelError error, std::optional<std::uint32_t> repeated_id) -> XmlResult<void> {
    if (repeated_id)
      out.repeated_ids.push_back(*repeated_id);
    else
      out.left_out.push_back(error.message());
    return {};
  });
  KAVLO_TRY(entries);
  out.entries = std::move(*entries);
  return out;
}

XmlResult<std::vector<std::uint32_t>> layout_ids_as_written(const SlidePart& master) {
  auto text = write_slide_master_part(master);
  KAVLO_TRY(text);
  std::vector<std::uint32_t> ids;
  // Looks at the id alone, so entries without a relationship id still contribute theirs.
  auto scanned = scan_layout_list(*text, [&](ScannedEntry entry) -> XmlResult<void> {
    if (entry.id)
      if (auto parsed = xml::parse_uint32(*entry.id)) ids.push_back(*parsed);
    return {};
  });
  KAVLO_TRY(scanned);
  return ids;
}

XmlResult<std::string> append_layout_id(SlidePart& master, std::string_view stored, std::uint32_t id,
                                             std::string_view relationship_id) {
  // The top bit must be set: 2147483647 is refused, 2147483648 is the lowest id accepted.
  if (id < 0x80000000u || relationship_id.empty())
    return std::unexpected(invalid("invalid newly allocated master layout ID"));
  KAVLO_TRY(xml::check_xml_chars("layout relationship ID", relationship_id));
  // The strict reading makes a list that already holds a refused entry fail here, before any text
  // is touched. The splice does not look for duplicates, so the loop below must.
  auto entries = read_layout_id_list(master);
  KAVLO_TRY(entries);
  for (const auto& e : *entries)
    if (e.id == id || e.relationship_id == relationship_id)
      return std::unexpected(invalid("duplicate master layout ID or relationship"));
  return splice_layout_id_list(master, stored, std::nullopt, LayoutIdEntry{id, std::string(relationship_id)});
}

XmlResult<std::string> remove_layout_id(SlidePart& master, std::string_view stored,
                                             std::string_view relationship_id) {
  auto entries = read_layout_id_list(master);
  KAVLO_TRY(entries);
  bool listed = false;
  for (const auto& e : *entries) listed = listed || e.relationship_id == relationship_id;
  if (!listed) return std::unexpected(invalid("master layout relationship is absent"));
  return splice_layout_id_list(master, stored, relationship_id, std::nullopt);
}

XmlResult<std::string> splice_layout_id_list(SlidePart& master, std::string_view stored,
                                                  std::optional<std::string_view> remove,
                                                  const std::optional<LayoutIdEntry>& add) {
  auto current = read_slide_master_part(stored);
  KAVLO_TRY(current);
  // The scan below takes byte offsets from the stored text. If that text read back to a different
  // model, the splice would bring back old content and lose what the model holds now.
  if (*current != master) return std::unexpected(invalid("master source does not match current owned model"));

  std::vector<ScannedEntry> entries;
  auto list = scan_layout_list(stored, [&](ScannedEntry entry) -> XmlResult<void> {
    // Guarantees that the search for the removed entry can dereference each relationship id.
    if (!entry.relationship_id) return std::unexpected(invalid("layout entry lacks qualified relationship"));
    entries.push_back(std::move(entry));
    return {};
  });
  KAVLO_TRY(list);
  if (!list->found) return std::unexpected(invalid("qualified master layout list is absent"));

  const std::string inserted = add ? format_new_entry(*add) : std::string();
  std::string text;
  text.reserve(stored.size() + inserted.size() + list->qualified_name.size() + 4);
  if (list->empty_tag) {
    if (remove) return std::unexpected(invalid("empty master layout list"));
    // Turns the empty tag into a start tag by dropping its last two bytes, the slash and the
    // bracket; the attributes before them stay as written. The entry and a matching end tag
    // follow.
    text.append(stored.substr(0, list->after_tag - 2));
    text.push_back('>');
    text.append(inserted);
    xml::append_end_tag(text, list->qualified_name);
    text.append(stored.substr(list->after_tag));
  } else {
    // New entries go right after the last one, or right after the start tag when the list has
    // none, so whatever follows the entries inside the list stays behind them.
    const std::size_t insertion = entries.empty() ? list->after_tag : entries.back().end;
    if (remove) {
      const ScannedEntry* removed = nullptr;
      for (const auto& e : entries)
        if (*e.relationship_id == *remove) {
          removed = &e;
          break;
        }
      if (removed == nullptr) return std::unexpected(invalid("selected master layout entry is absent"));
      text.append(stored.substr(0, removed->start));
      // With entries at 100 to 140 and 140 to 180, removing the first copies 0 to 100 and 140 to
      // 180, and the tail from 180 follows below. When the last entry is removed, this piece is
      // empty.
      text.append(stored.substr(removed->end, insertion - removed->end));
    } else {
      text.append(stored.substr(0, insertion));
    }
    text.append(inserted);
    text.append(stored.substr(insertion));
  }

  // The spliced text has to read as a master before it is handed out. On failure the error returns
  // here and `master` keeps its old value.
  auto reread = read_slide_master_part(text);
  KAVLO_TRY(reread);
  master = std::move(*reread);
  return text;
}

}  // namespace kavlo::pml
