#include "engine/document/package_changes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/ascii.h"
#include "engine/document/presentation.h"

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
  // Maps spread over other chunk counts (one of them grew past a size)
  // share no chunk: every group is compared then.
  opc::PartMap::visit_unshared_groups(now.parts, before.parts, note(parts_, same_bytes));
  opc::RelationshipSetMap::visit_unshared_groups(now.relationship_sets, before.relationship_sets,
                                                 note(sets_, same_list));
  // Each folded name is visited once per map.
  std::sort(parts_.folded.begin(), parts_.folded.end());
  std::sort(sets_.folded.begin(), sets_.folded.end());
}

namespace {

// The filter bit of a name: its length and its last eight bytes, where
// names of one folder differ (numbered parts differ in the digits before
// the extension). Every byte is taken with bit 0x20 set, which lowers the
// ASCII capitals and leaves a name and its folded form one bit.
unsigned filter_bit(std::string_view name) {  // see name_bit
  std::uint64_t tail = 0;
  if (name.size() >= 8) {
    std::memcpy(&tail, name.data() + name.size() - 8, 8);
  } else {
    for (char c : name) tail = (tail << 8) | static_cast<unsigned char>(c);
  }
  const std::uint64_t h = ((tail | 0x2020202020202020ULL) ^ name.size()) * 0x9E3779B97F4A7C15ULL;
  return static_cast<unsigned>(h >> 56);
}

}  // namespace

std::uint64_t PackageChanges::name_hash(std::string_view name) {
  // FNV-1a over the ASCII-lowered bytes: a normal name folds to itself
  // with its ASCII letters lowered.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : name) h = (h ^ static_cast<unsigned char>(base::lower_ascii(c))) * 0x100000001b3ULL;
  return h;
}

SlideNamesDigest::Value SlideNamesDigest::operator()(std::span<const SlideEntry> slides) const {
  Value out;
  out.name_hashes.reserve(slides.size());
  for (const SlideEntry& slide : slides) {
    out.name_hashes.push_back(PackageChanges::name_hash(slide.part_name));
    if (slide.slide->show_slide == false) ++out.hidden;
    if (slide.notes) {
      ++out.notes;
      out.name_hashes.push_back(PackageChanges::name_hash(slide.notes->part_name));
    }
    if (!slide.comments) continue;
    out.name_hashes.push_back(PackageChanges::name_hash(slide.comments->part_name));
    out.any_comments = true;
  }
  std::sort(out.name_hashes.begin(), out.name_hashes.end());
  return out;
}

void SlideNamesDigest::fold(Value& into, const Value& next) {
  into.any_comments = into.any_comments || next.any_comments;
  into.notes += next.notes;
  into.hidden += next.hidden;
  if (into.filter.empty()) into.filter.assign(kFilterWords, 0);
  if (!next.filter.empty()) {
    for (std::size_t w = 0; w < kFilterWords; ++w) into.filter[w] |= next.filter[w];
    return;
  }
  for (const std::uint64_t hash : next.name_hashes) {
    const std::size_t bit = filter_bit(hash);
    into.filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

bool SlideNamesDigest::Value::may_hold(std::uint64_t hash) const {
  if (!filter.empty()) {
    const std::size_t bit = filter_bit(hash);
    return ((filter[bit / 64] >> (bit % 64)) & 1U) != 0;
  }
  return std::binary_search(name_hashes.begin(), name_hashes.end(), hash);
}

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
