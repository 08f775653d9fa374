/*
 * Works out where retained fragments are written once the items around them have been added,
 * removed or moved. invert_association turns the current-to-recorded mapping around,
 * MappedFragments assigns a target position to each fragment from it, and write_at then emits them
 * position by position.
 */
#include "dml/table/fragments.h"

#include <algorithm>

namespace kavlo::dml::table {

void write_fragments_at_slot(std::string& out, const Fragments& fragments, std::size_t slot) {
  for (const auto& f : fragments)
    if (f.slot == slot) out.append(f.bytes);
}

void write_fragments_above_slot(std::string& out, const Fragments& fragments, std::size_t slot) {
  for (const auto& f : fragments)
    if (f.slot > slot) out.append(f.bytes);
}

// Entries outside the recorded range are ignored: 0, none, 1 with three recorded items inverts to
// 0, 2, none.
Association invert_association(const Association& association, std::size_t recorded_count) {
  Association out(recorded_count);
  for (std::size_t i = 0; i < association.size(); ++i)
    if (association[i] && *association[i] < recorded_count) out[*association[i]] = i;
  return out;
}

// Groups fragment indices by target with a counting sort, which keeps list order within a target.
// With base 1, end 2 and inverted 0, none, 1, slots 1, 2 and 4 get targets 0, 1 and 2. The list is
// held by pointer and must outlive this object.
MappedFragments::MappedFragments(const Fragments& fragments, std::size_t base, const Association& inverted,
                                 std::size_t end)
    : fragments_(&fragments) {
  if (fragments.empty()) return;
  // first_kept[k]: the current position of the first recorded item at or
  // after k that survived, `end` when none did.
  std::vector<std::size_t> first_kept(inverted.size() + 1, end);
  for (std::size_t k = inverted.size(); k-- > 0;) first_kept[k] = inverted[k] ? *inverted[k] : first_kept[k + 1];
  std::vector<std::size_t> target(fragments.size(), end + 1);  // end + 1: left to the caller
  std::vector<std::size_t> count(end + 3, 0);
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (fragments[i].slot < base) continue;
    std::size_t k = fragments[i].slot - base;
    std::size_t t = k < inverted.size() ? first_kept[k] : end;
    target[i] = t > end ? end : t;
    ++count[target[i] + 1];
  }
  bucket_start_.assign(end + 2, 0);
  for (std::size_t t = 0; t <= end; ++t) bucket_start_[t + 1] = bucket_start_[t] + count[t + 1];
  order_.assign(bucket_start_[end + 1], 0);
  // A separate copy advances while filling, so bucket_start_ keeps the beginnings.
  std::vector<std::size_t> fill(bucket_start_.begin(), bucket_start_.end() - 1);
  for (std::size_t i = 0; i < fragments.size(); ++i)
    if (target[i] <= end) order_[fill[target[i]]++] = i;
}

MappedFragments MappedFragments::in_place(const Fragments& fragments, std::size_t base, std::size_t end) {
  std::size_t last = 0;
  bool ordered = true;
  for (const auto& f : fragments) {
    if (f.slot < base) continue;
    ordered = ordered && f.slot >= last;
    last = f.slot;
  }
  // The cursor cannot go back, so slots out of order need the grouped form.
  if (!ordered) {
    Association identity(end);
    for (std::size_t i = 0; i < end; ++i) identity[i] = i;
    return MappedFragments(fragments, base, identity, end);
  }
  MappedFragments mapped(fragments);
  mapped.cursor_ = true;
  mapped.base_ = base;
  mapped.end_ = end;
  return mapped;
}

void MappedFragments::write_at(std::string& out, std::size_t position) const {
  if (cursor_) {
    const Fragments& fragments = *fragments_;
    for (; next_ < fragments.size(); ++next_) {
      const RetainedFragment& f = fragments[next_];
      if (f.slot < base_) continue;
      // Slots past the items count as `end`: with base 1 and end 3, slot 9 is written at position
      // 3. The cursor stays advanced after the call, so one object serves a single pass.
      if (std::min(f.slot - base_, end_) > position) break;
      out.append(f.bytes);
    }
    return;
  }
  if (bucket_start_.empty() || position + 1 >= bucket_start_.size()) return;
  for (std::size_t j = bucket_start_[position]; j < bucket_start_[position + 1]; ++j)
    out.append((*fragments_)[order_[j]].bytes);
}

}  // namespace kavlo::dml::table
