#include "engine/package_changes.h"

#include <algorithm>
#include <cstddef>

#include "base/ascii.h"

namespace kavlo::engine {

PackageChanges::PackageChanges(const opc::Package& now, const opc::Package& before) {
  // A group differs unless it holds the same keys with the same values.
  auto note = [](Listing& out, auto same) {
    return [&out, same](const std::string& folded, const auto* a, const auto* b) {
      bool equal = a != nullptr && b != nullptr && a->size() == b->size();
      for (std::size_t k = 0; equal && k < a->size(); ++k)
        equal = (*a)[k].key == (*b)[k].key && same((*a)[k].value, (*b)[k].value);
      if (!equal) {
        out.folded.push_back(folded);
        out.add_to_filter(folded);
      }
    };
  };
  auto same_bytes = [](const base::SharedBytes& a, const base::SharedBytes& b) { return a.same_buffer(b); };
  auto same_list = [](const opc::RelationshipSet& a, const opc::RelationshipSet& b) {
    return a.relationships == b.relationships;
  };
  known_ = opc::PartMap::visit_unshared_groups(now.parts, before.parts, note(parts_, same_bytes)) &&
           opc::RelationshipSetMap::visit_unshared_groups(now.relationship_sets, before.relationship_sets,
                                                          note(sets_, same_list));
  // Each folded name is visited once per map.
  std::sort(parts_.folded.begin(), parts_.folded.end());
  std::sort(sets_.folded.begin(), sets_.folded.end());
}

namespace {

// The filter bit of a name: its length and the last letters of its name
// with ASCII letters lowered, where names of one folder differ (numbered
// parts differ in the digits before the extension).
unsigned filter_bit(std::string_view name) {
  std::uint32_t h = static_cast<std::uint32_t>(name.size()) * 0x9E3779B1U;
  const std::size_t tail = std::min<std::size_t>(name.size(), 8);
  for (std::size_t k = name.size() - tail; k < name.size(); ++k)
    h = (h ^ static_cast<unsigned char>(base::lower_ascii(name[k]))) * 0x01000193U;
  return (h >> 24) & 255U;
}

}  // namespace

void PackageChanges::Listing::add_to_filter(std::string_view name) {
  const unsigned bit = filter_bit(name);
  filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool PackageChanges::Listing::may_hold(std::string_view name) const {
  const unsigned bit = filter_bit(name);
  return (filter[bit / 64] >> (bit % 64)) & 1U;
}

// A normal name folds to itself with its ASCII letters lowered: the sorted
// folded names are searched with `name` lowered as it is compared, without
// making its folded copy.
bool PackageChanges::listed(const Listing& listing, std::string_view name) {
  if (!listing.may_hold(name)) return false;
  const std::vector<std::string>& folded_names = listing.folded;
  auto lowered = [](char c) { return static_cast<unsigned char>(base::lower_ascii(c)); };
  // Byte order of the folded name against the lowered key, as the folded
  // names were sorted. Only the key is lowered: a comparison that lowered
  // one side in one direction and not in the other would misplace a key
  // holding capitals.
  auto before = [&](const std::string& folded, std::string_view key) {
    const std::size_t common = std::min(folded.size(), key.size());
    for (std::size_t i = 0; i < common; ++i) {
      const unsigned char f = static_cast<unsigned char>(folded[i]);
      const unsigned char k = lowered(key[i]);
      if (f != k) return f < k;
    }
    return folded.size() < key.size();
  };
  auto at = std::lower_bound(folded_names.begin(), folded_names.end(), name, before);
  return at != folded_names.end() && at->size() == name.size() &&
         std::equal(at->begin(), at->end(), name.begin(), [&](char f, char k) {
           return static_cast<unsigned char>(f) == lowered(k);
         });
}

}  // namespace kavlo::engine
