// Placing retained fragments: by slot, and by the recorded position of the
// item they stood before (rows of a:tbl, cells of a:tr, columns of
// a:tblGrid) through the association of current and recorded keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/retained.h"

namespace kavlo::dml::table {

// For each current position the recorded position it took, or none.
using Association = std::vector<std::optional<std::size_t>>;

// Appends the fragments whose slot is exactly `slot`, in list order.
void write_fragments_at_slot(std::string& out, const Fragments& fragments, std::size_t slot);
// Appends the fragments whose slot is above `slot` (a writer's last resort,
// so that nothing is dropped), in list order.
void write_fragments_above_slot(std::string& out, const Fragments& fragments, std::size_t slot);

// Three passes, each recorded position taken at most once: equal keys at the
// same position; then the first free recorded position with an equal key;
// then the same position when it is free. Absent keys match no key.
template <class Key>
Association associate_recorded_keys(const std::vector<Key>& current, const std::vector<Key>& recorded);
// For each recorded position the current position that took it, or none.
Association invert_association(const Association& association, std::size_t recorded_count);

// The fragments of one list whose slot is at least `base`, each assigned once
// to the current position it is written before (or `end`, after the last
// item): the position that took its recorded item, or that of the first
// later recorded item that survived.
class MappedFragments {
 public:
  MappedFragments(const Fragments& fragments, std::size_t base, const Association& inverted, std::size_t end);
  // The same for items that all kept their recorded positions (the identity
  // association): the fragment of slot base + k goes before item k, one of
  // a slot past the items after the last. When the slots from `base` never
  // decrease along the list (as read), one cursor walks the list and no
  // table the size of the items is built.
  static MappedFragments in_place(const Fragments& fragments, std::size_t base, std::size_t end);
  // Appends the fragments that belong just before current position
  // `position`; positions are asked in increasing order.
  void write_at(std::string& out, std::size_t position) const;

 private:
  explicit MappedFragments(const Fragments& fragments) : fragments_(&fragments) {}

  const Fragments* fragments_;
  std::vector<std::size_t> order_;         // fragment indices grouped by target
  std::vector<std::size_t> bucket_start_;  // per target, its first entry in order_
  // The cursor form: the slots' base and the end position, and the next
  // fragment to consider.
  bool cursor_ = false;
  std::size_t base_ = 0, end_ = 0;
  mutable std::size_t next_ = 0;
};

// Whether every item carries the recorded key of its own position and as
// many items as keys were recorded: the association is then the identity.
template <class Items>
bool keys_in_place(const Items& items, const std::vector<std::optional<std::uint64_t>>& recorded) {
  if (items.size() != recorded.size()) return false;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].source_key || items[i].source_key != recorded[i]) return false;
  return true;
}

// Key helpers for the template above.
inline bool key_present(const std::optional<std::uint64_t>& key) { return key.has_value(); }
inline bool key_present(std::int64_t) { return true; }

template <class Key>
Association associate_recorded_keys(const std::vector<Key>& current, const std::vector<Key>& recorded) {
  Association out(current.size());
  std::vector<bool> taken(recorded.size(), false);
  const std::size_t common = std::min(current.size(), recorded.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (key_present(current[i]) && current[i] == recorded[i]) {
      out[i] = i;
      taken[i] = true;
    }
  }
  // Recorded positions by key, in increasing order; a cursor per key skips
  // the ones taken, so the pass is linear overall.
  struct Queue {
    std::vector<std::size_t> positions;
    std::size_t next = 0;
  };
  std::unordered_map<Key, Queue> by_key;
  bool any_unmapped = false;
  for (std::size_t i = 0; i < current.size(); ++i) any_unmapped = any_unmapped || !out[i];
  if (any_unmapped) {
    for (std::size_t r = 0; r < recorded.size(); ++r)
      if (!taken[r] && key_present(recorded[r])) by_key[recorded[r]].positions.push_back(r);
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (out[i] || !key_present(current[i])) continue;
      auto it = by_key.find(current[i]);
      if (it == by_key.end()) continue;
      Queue& q = it->second;
      while (q.next < q.positions.size() && taken[q.positions[q.next]]) ++q.next;
      if (q.next == q.positions.size()) continue;
      out[i] = q.positions[q.next];
      taken[q.positions[q.next]] = true;
      ++q.next;
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (out[i] || i >= recorded.size() || taken[i]) continue;
      out[i] = i;
      taken[i] = true;
    }
  }
  return out;
}

}  // namespace kavlo::dml::table
