// Placing retained children of a regenerated item list beside the items they
// stood next to when the list was read, and small helpers shared by the
// extension-list writers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pml/parts/retained.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::pml {

// One source item of a regenerated list: whether it is still among the
// current items and, when it is, its current position.
struct AnchorRow {
  bool found = false;
  std::size_t position = 0;
  bool operator==(const AnchorRow&) const = default;
};
using AnchorTable = std::vector<AnchorRow>;

// The anchor of a fragment of slot `slot`: the current position of the
// source item it stood before, or of the first later source item still
// present; `item_count` (the end) when there is none.
std::size_t retained_anchor(const AnchorTable& table, std::size_t lowest_slot, std::size_t item_count,
                            std::size_t slot);

// Appends, in stored order, the bytes of every fragment of slot at least
// `lowest_slot` whose anchor is `anchor`. One call walks every fragment; a
// writer that places fragments before each of many items uses
// AnchoredFragments instead.
template <class Fragment>
void write_retained_from_slot(std::string& out, const std::vector<Fragment>& fragments, const AnchorTable& table,
                              std::size_t lowest_slot, std::size_t item_count, std::size_t anchor) {
  for (const auto& f : fragments)
    if (f.slot >= lowest_slot && retained_anchor(table, lowest_slot, item_count, f.slot) == anchor)
      out.append(f.bytes);
}

// The fragments of a list sorted once by anchor, so that writing all anchors
// costs one pass over the fragments and one over the items.
class AnchoredFragments {
 public:
  template <class Fragment>
  AnchoredFragments(const std::vector<Fragment>& fragments, const AnchorTable& table, std::size_t lowest_slot,
                    std::size_t item_count) {
    std::vector<std::size_t> next_found = next_found_positions(table, item_count);
    std::vector<std::size_t> anchors;
    anchors.reserve(fragments.size());
    starts_.assign(item_count + 2, 0);
    for (const auto& f : fragments) {
      std::size_t a = item_count + 1;  // below the lowest slot: never written
      if (f.slot >= lowest_slot) {
        std::size_t row = f.slot - lowest_slot;
        a = row < next_found.size() ? next_found[row] : item_count;
      }
      anchors.push_back(a);
      ++starts_[a];
    }
    std::size_t sum = 0;
    for (auto& s : starts_) sum += std::exchange(s, sum);
    starts_.push_back(sum);
    order_.resize(fragments.size());
    std::vector<std::size_t> fill(starts_.begin(), starts_.end() - 1);
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      order_[fill[anchors[i]]++] = std::string_view(fragments[i].bytes);
    }
  }

  // Appends the fragments anchored at `anchor` (0 to item_count), in stored order.
  void write(std::string& out, std::size_t anchor) const {
    if (anchor + 1 >= starts_.size() - 1) return;
    for (std::size_t i = starts_[anchor]; i < starts_[anchor + 1]; ++i) out.append(order_[i]);
  }

 private:
  // For each row, the position of the first found row at or after it, or
  // `item_count` when none is.
  static std::vector<std::size_t> next_found_positions(const AnchorTable& table, std::size_t item_count);

  std::vector<std::size_t> starts_;  // bucket offsets into order_, per anchor
  std::vector<std::string_view> order_;
};

// Whether the tag's qualified name, or the name of one of its attributes,
// begins with `text`. Attributes the reader rejects are passed over.
bool tag_uses_name_prefix(const xml::Event& tag, std::string_view text);

// The next (name, value) pair of `list` from `cursor` on whose name equals
// `name` exactly; the cursor moves past it, or to the end when none does.
std::optional<std::pair<std::string_view, std::string_view>> next_attribute_named(const xml::AttributeList& list,
                                                                                  std::size_t& cursor,
                                                                                  std::string_view name);

// One element taken whole from a reader: its source text and where its
// content lies inside that text.
struct CapturedElement {
  std::string_view bytes;         // from "<" to the end of its end tag (or of the input)
  std::size_t content_start = 0;  // offsets into `bytes`; equal for a self-closing element
  std::size_t content_end = 0;
  bool closed = true;             // false when the input ended before the end tag
};

// Captures the element whose start or empty tag `tag` the reader has just
// returned, moving the reader past it.
XmlResult<CapturedElement> capture_element_parts(xml::Reader& reader, const xml::Event& tag);

// InvalidValue "malformed empty p:extLst": a self-closing extension list
// whose element name cannot be taken, so content cannot be added to it.
XmlModelError malformed_empty_ext_lst();

}  // namespace kavlo::pml
