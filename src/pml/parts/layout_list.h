// The layout list of a slide master (p:sldLayoutIdLst): its typed view, and
// the two edits that append and remove one entry.
//
// The master model keeps the list as a retained fragment. The edits do not
// regenerate the master: after proving that the master's stored text still
// reads back to the current model, they cut or insert the text of one
// p:sldLayoutId and keep every other byte, then read the master again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pml/parts/slide_part.h"

namespace kavlo::pml {

struct LayoutIdEntry {
  std::uint32_t id = 0;
  std::string relationship_id;  // r:id, unescaped
  bool operator==(const LayoutIdEntry&) const = default;
};

// The entries of the master's list in document order; empty when the
// master has no list.
XmlResult<std::vector<LayoutIdEntry>> read_layout_id_list(const SlidePart& master);

// The entries a list can hold, for the readers that list a master's layouts
// rather than edit the list: an entry the strict reading refuses (no id, an
// id that does not parse, no relationship id, an id or relationship an
// earlier entry holds) is left out and its refusal kept in `left_out`, in
// document order. Errors are those of the text itself.
struct ReadableLayoutIdList {
  std::vector<LayoutIdEntry> entries;
  std::vector<std::string> left_out;  // the display texts of the refusals
  // Of the entries left out, those whose one fault is an id an earlier
  // entry holds (a check of the ids across masters and layouts reports
  // these by their id); the rest of `left_out` has no such entry.
  std::vector<std::uint32_t> repeated_ids;
};
XmlResult<ReadableLayoutIdList> read_readable_layout_id_list(const SlidePart& master);
// The ids of the master's list as written, repeats included; an entry whose
// id does not read is left out. For the checks and allocations that must
// see a list read_layout_id_list refuses.
XmlResult<std::vector<std::uint32_t>> layout_ids_as_written(const SlidePart& master);

// Appends an entry (`id` with its top bit set, a relationship id no entry
// holds). Returns the master's new text and replaces `master` by its reading.
XmlResult<std::string> append_layout_id(SlidePart& master, std::string_view stored, std::uint32_t id,
                                             std::string_view relationship_id);

// Removes the entry with `relationship_id` (compared byte for byte).
XmlResult<std::string> remove_layout_id(SlidePart& master, std::string_view stored,
                                             std::string_view relationship_id);

// The splice behind both edits: removes the first entry whose relationship
// id is `remove`, then inserts `add` after the last entry.
XmlResult<std::string> splice_layout_id_list(SlidePart& master, std::string_view stored,
                                                  std::optional<std::string_view> remove,
                                                  const std::optional<LayoutIdEntry>& add);

}  // namespace kavlo::pml
