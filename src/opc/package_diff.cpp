// Comparing what two related packages write, looking only at the chunks of
// their maps they do not share.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "opc/package_io.h"
#include "opc/xml_chars.h"

namespace kavlo::opc {

namespace {

bool same_bytes(const base::SharedBytes& a, const base::SharedBytes& b) {
  return a.same_buffer(b) || a.view() == b.view();
}

// The content-type tables write the same bytes: equal tables read from the
// same buffer (or both never read).
bool same_content_types(const Package& before, const Package& after) {
  const auto& a = before.content_types_as_read;
  const auto& b = after.content_types_as_read;
  if (a.has_value() != b.has_value()) return false;
  if (a && (!a->source.same_buffer(b->source) || !(a->entries == b->entries))) return false;
  return before.content_types == after.content_types;
}

bool same_snapshot(const RelationshipSet& a, const RelationshipSet& b) {
  if ((a.snapshot == nullptr) != (b.snapshot == nullptr)) return false;
  return !a.snapshot || a.snapshot->bytes.same_buffer(b.snapshot->bytes);
}

// The bytes a relationship set is written as, as the package writer writes
// it; none when writing it fails.
std::optional<base::SharedBytes> written_set(const RelationshipSet& set) {
  if (set.snapshot && set.relationships == set.snapshot->relationships) {
    if (!relationship_ids_unique(set)) return std::nullopt;
    return set.snapshot->bytes;
  }
  auto bytes = write_relationships_xml(set);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Whether the writer takes these bytes for an XML entry of `package`.
bool writes_as_xml(const Package& package, std::string_view name, const base::SharedBytes& bytes) {
  if (package.xml_clean && package.xml_clean->contains(bytes)) return true;
  if (!find_forbidden_xml_character(bytes)) return true;
  if (name.starts_with('/')) name.remove_prefix(1);
  auto verbatim = package.verbatim_xml_parts.find(std::string(name));
  return verbatim != package.verbatim_xml_parts.end() && verbatim->second.view() == bytes.view();
}

// Same keys in the same order.
template <class Group>
bool same_keys(const Group* a, const Group* b) {
  if (a == nullptr || b == nullptr || a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if ((*a)[i].key != (*b)[i].key) return false;
  return true;
}

enum class Verdict { Same, Differs, Unknown };

// Payloads given beside a package, by the stored key of the entry each
// stands for.
class PartsAside {
 public:
  // False when a payload names no part of `package`.
  bool take(const Package& package, std::span<const PartBytes> parts) {
    for (const PartBytes& part : parts) {
      const PartMap::Entry* entry = package.parts.find(part.name);
      if (entry == nullptr) return false;
      by_key_[entry->key] = &part.bytes;
    }
    return true;
  }
  // The payload under `key`: the one given aside, else `stored`.
  const base::SharedBytes& payload(std::string_view key, const base::SharedBytes& stored) const {
    if (by_key_.empty()) return stored;
    auto it = by_key_.find(key);
    return it == by_key_.end() ? stored : *it->second;
  }
  template <class F>
  void for_each_key(F&& f) const {
    for (const auto& [key, bytes] : by_key_) f(key);
  }

 private:
  // Keys point into the package's entries, unchanged while compared.
  std::unordered_map<std::string_view, const base::SharedBytes*> by_key_;
};

// One part under `key` in both packages, with these payloads.
Verdict compare_part(const Package& before, const Package& after, const std::string& key,
                     const base::SharedBytes& old_payload, const base::SharedBytes& new_payload) {
  const base::SharedBytes& old_bytes = before.stored_bytes(key, old_payload);
  const base::SharedBytes& new_bytes = after.stored_bytes(key, new_payload);
  if (same_bytes(old_bytes, new_bytes)) return Verdict::Same;
  if (is_xml_part(after.content_types, key) && !writes_as_xml(after, key, new_bytes)) return Verdict::Unknown;
  return Verdict::Differs;
}

Verdict compare_parts(const Package& before, const PartsAside& before_aside, const Package& after,
                      const PartsAside& after_aside) {
  Verdict verdict = Verdict::Same;
  auto note = [&](Verdict v) {
    if (v != Verdict::Same && verdict != Verdict::Unknown) verdict = v;
  };
  PartMap::visit_unshared_groups(
      before.parts, after.parts, [&](const std::string&, const PartMap::Group* a, const PartMap::Group* b) {
        if (verdict == Verdict::Unknown) return;
        if (!same_keys(a, b)) {
          verdict = Verdict::Unknown;
          return;
        }
        for (std::size_t i = 0; i < a->size(); ++i) {
          const std::string& key = (*b)[i].key;
          note(compare_part(before, after, key, before_aside.payload(key, (*a)[i].value),
                            after_aside.payload(key, (*b)[i].value)));
        }
      });
  // Payloads given aside for entries of chunks the two maps share: the walk
  // above passed over those.
  auto shared = [&](std::string_view key) {
    if (verdict == Verdict::Unknown || before.parts.chunk_identity_of(key) != after.parts.chunk_identity_of(key))
      return;
    const PartMap::Entry* entry = before.parts.find_exact(key);
    note(compare_part(before, after, entry->key, before_aside.payload(key, entry->value),
                      after_aside.payload(key, entry->value)));
  };
  before_aside.for_each_key(shared);
  after_aside.for_each_key(shared);
  return verdict;
}

Verdict compare_sets(const Package& before, const Package& after) {
  Verdict verdict = Verdict::Same;
  RelationshipSetMap::visit_unshared_groups(
      before.relationship_sets, after.relationship_sets,
      [&](const std::string&, const RelationshipSetMap::Group* a, const RelationshipSetMap::Group* b) {
        if (verdict == Verdict::Unknown) return;
        if (!same_keys(a, b)) {
          verdict = Verdict::Unknown;
          return;
        }
        for (std::size_t i = 0; i < a->size(); ++i) {
          const RelationshipSet& old_set = (*a)[i].value;
          const RelationshipSet& new_set = (*b)[i].value;
          if (same_snapshot(old_set, new_set) && old_set.relationships == new_set.relationships) continue;
          auto old_bytes = written_set(old_set);
          auto new_bytes = written_set(new_set);
          if (!old_bytes || !new_bytes ||
              !writes_as_xml(after, relationships_part_name((*b)[i].key), *new_bytes)) {
            verdict = Verdict::Unknown;
            return;
          }
          if (!same_bytes(*old_bytes, *new_bytes)) verdict = Verdict::Differs;
        }
      });
  return verdict;
}

}  // namespace

std::optional<bool> written_entries_differ(const Package& before, const Package& after) {
  return written_entries_differ(before, {}, after, {});
}

std::optional<bool> written_entries_differ(const Package& before, std::span<const PartBytes> before_parts,
                                           const Package& after, std::span<const PartBytes> after_parts) {
  PartsAside before_aside;
  PartsAside after_aside;
  if (!before_aside.take(before, before_parts) || !after_aside.take(after, after_parts)) return std::nullopt;
  if (!same_content_types(before, after)) return std::nullopt;
  const RelationshipSet& old_root = before.package_relationships;
  const RelationshipSet& new_root = after.package_relationships;
  if (!same_snapshot(old_root, new_root) || old_root.relationships != new_root.relationships) return std::nullopt;
  const Verdict parts = compare_parts(before, before_aside, after, after_aside);
  if (parts == Verdict::Unknown) return std::nullopt;
  const Verdict sets = compare_sets(before, after);
  if (sets == Verdict::Unknown) return std::nullopt;
  return parts == Verdict::Differs || sets == Verdict::Differs;
}

}  // namespace kavlo::opc
