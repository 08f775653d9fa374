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

namespace {

// Whether `name` lowered is `folded`, compared from the end: names of one
// folder share their start.
bool folds_to(std::string_view folded, std::string_view name) {
  if (folded.size() != name.size()) return false;
  for (std::size_t k = name.size(); k-- > 0;)
    if (base::lower_ascii(name[k]) != folded[k]) return false;
  return true;
}

}  // namespace

// A normal name folds to itself with its ASCII letters lowered: a few listed
// names are compared with it as it stands, without folding it.
bool PackageChanges::listed(const std::vector<std::string>& folded_names, std::string_view name) {
  if (folded_names.empty()) return false;
  if (folded_names.size() > 16)
    return std::binary_search(folded_names.begin(), folded_names.end(), opc::fold_part_name(name));
  for (const std::string& folded : folded_names)
    if (folds_to(folded, name)) return true;
  return false;
}

}  // namespace kavlo::engine
