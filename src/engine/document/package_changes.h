// The parts and relationship sets that differ between a package and another
// it shares map chunks with (a staged copy and the package it was copied
// from, or a publication and the live package): only the chunks the two do
// not share are looked into, so the cost follows the change, not the deck.
// Packages whose maps are spread over other chunk counts share no chunk and
// are compared group by group.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "opc/package.h"

namespace kavlo::engine {

class PackageChanges {
 public:
  PackageChanges(const opc::Package& now, const opc::Package& before);

  // Whether the part, or the relationship set of the part, named `name`
  // differs (one package holding it and the other not included). `name`
  // must be a normal part name, as every resolved relationship target is.
  bool part_changed(std::string_view name) const { return listed(parts_, name); }
  bool set_changed(std::string_view name) const { return listed(sets_, name); }
  // The folded names of the parts, and of the sources of the relationship
  // sets, that differ, sorted.
  const std::vector<std::string>& changed_parts() const { return parts_.folded; }
  const std::vector<std::string>& changed_sets() const { return sets_.folded; }

  // A hash of a name, the same for a normal name and its folded form.
  static std::uint64_t name_hash(std::string_view name);

 private:
  // A folded list with a filter of its names: a name whose filter bit is
  // clear is not listed, which most names asked for are not.
  struct Listing {
    std::vector<std::string> folded;  // sorted
    std::uint64_t filter[4] = {0, 0, 0, 0};  // by name_bit
    void add_to_filter(std::string_view name);
    bool may_hold(std::string_view name) const;
  };
  static bool listed(const Listing& listing, std::string_view name);

  Listing parts_, sets_;
};

}  // namespace kavlo::engine
