#include "engine/package_changes.h"

#include <algorithm>
#include <cstddef>

#include "base/ascii.h"

namespace kavlo::engine {

PackageChanges::PackageChanges(const opc::Package& now, const opc::Package& before) {
  // A group differs unless it holds the same keys with the same values.
  auto note = [](std::vector<std::string>& out, auto same) {
    return [&out, same](const std::string& folded, const auto* a, const auto* b) {
      bool equal = a != nullptr && b != nullptr && a->size() == b->size();
      for (std::size_t k = 0; equal && k < a->size(); ++k)
        equal = (*a)[k].key == (*b)[k].key && same((*a)[k].value, (*b)[k].value);
      if (!equal) out.push_back(folded);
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
  std::sort(parts_.begin(), parts_.end());
  std::sort(sets_.begin(), sets_.end());
}

// A normal name folds to itself with its ASCII letters lowered: the sorted
// folded names are searched with `name` lowered as it is compared, without
// making its folded copy.
bool PackageChanges::listed(const std::vector<std::string>& folded_names, std::string_view name) {
  auto lowered = [](char c) { return static_cast<unsigned char>(base::lower_ascii(c)); };
  auto before = [&](const std::string& folded, std::string_view key) {
    return std::lexicographical_compare(folded.begin(), folded.end(), key.begin(), key.end(), [&](char f, char k) {
      return static_cast<unsigned char>(f) < lowered(k);
    });
  };
  auto at = std::lower_bound(folded_names.begin(), folded_names.end(), name, before);
  return at != folded_names.end() && at->size() == name.size() &&
         std::equal(at->begin(), at->end(), name.begin(), [&](char f, char k) {
           return static_cast<unsigned char>(f) == lowered(k);
         });
}

}  // namespace kavlo::engine
