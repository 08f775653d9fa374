/*
 * Decides whether a package is signed, unsigned or broken by reading its relationships, and
 * records a marker when an edit has made the signatures stale. The inventory starts at the package
 * relationships, follows the one origin relationship to the origin part, and from there resolves
 * each signature part. Writing goes through a more lenient form of that inventory, which the
 * marker step consults before it adds anything. Failures travel back as error values and the first
 * one ends the check, so the order of the checks decides which problem is reported. Verifying the
 * signatures themselves is left to the signature layer, whose reports are cut down here to two
 * verdicts per part.
 */
#include "engine/document/signatures.h"

#include "sig/verify.h"

#include <algorithm>
#include <unordered_set>

#include "xml/helpers.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

KavloError refusal(std::string_view operation, std::string message) {
  return KavloError::InvalidEmbeddedMutation{std::string(operation), std::move(message)};
}

KavloError inventory_refusal(std::string message) { return refusal(kInventoryEmbeddedContent, std::move(message)); }

bool has_type(const opc::RelationshipList& relationships, std::string_view type) {
  for (const opc::Relationship& r : relationships)
    if (r.type == type) return true;
  return false;
}

// How many folders deep a part lies: "/" and "/a.xml" are at 0,
// "/_xmlsignatures/origin.sigs" at 1. Empty segments count.
std::size_t folder_depth(std::string_view part_name) {
  while (!part_name.empty() && part_name.front() == '/') part_name.remove_prefix(1);
  // Counting starts at one because n slashes separate n + 1 segments. "/ppt/slides/slide1.xml"
  // loses its leading slash, has two slashes left, counts three segments and gives depth 2.
  std::size_t segments = 1;
  for (char c : part_name)
    if (c == '/') ++segments;
  return segments - 1;
}

// Whether walking `target` from `depth` never goes above the package root.
bool stays_inside_package(std::string_view target, std::size_t depth) {
  std::size_t pos = 0;
  // The bound is inclusive so that the last segment is handled too: its end sets pos to size + 1,
  // which ends the loop. An empty target passes through once as one empty segment.
  while (pos <= target.size()) {
    std::size_t slash = target.find('/', pos);
    if (slash == std::string_view::npos) slash = target.size();
    std::string_view segment = target.substr(pos, slash - pos);
    if (segment == "..") {
      // Checked at each step and not on the final sum. From depth 0, "a/../../b" goes to 1, back
      // to 0, and is refused at the second "..", although the "b" after it would lead down again.
      if (depth == 0) return false;
      --depth;
    } else if (!segment.empty() && segment != ".") {
      ++depth;
    }
    pos = slash + 1;
  }
  return true;
}

bool has_control_byte(std::string_view text) {
  for (char c : text) {
    // Plain char may be signed. Without the cast, the bytes of non-ASCII UTF-8 text would be
    // negative, compare below 0x20 and be taken for control bytes.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// The relationship sets that hold signature structure, by key in plain byte
// order. The map remembers which of its chunks hold none, so this reads the
// sets changed since it was last asked and the few signed ones, not every
// set of the package.
std::vector<const opc::RelationshipSetMap::Entry*> signature_structure_sets(const opc::Package& package) {
  // The pointers refer to entries inside the package's own map, so they serve only while that map
  // stays unchanged.
  std::vector<const opc::RelationshipSetMap::Entry*> out;
  package.relationship_sets.for_each_marked([&](const opc::RelationshipSetMap::Entry& e) { out.push_back(&e); });
  // Sorting fixes which set is examined first, and with it which problem gets reported when
  // several sets are faulty.
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
  return out;
}

// The signature checks of an unsigned package: a marker or a signature
// relationship anywhere is a broken structure.
std::expected<std::optional<EmbeddedInventory>, KavloError> check_unsigned(const opc::Package& package,
                                                                           std::size_t markers) {
  // The caller has already refused two or more markers, so the count is 0 or 1 here.
  if (markers == 1) return std::unexpected(inventory_refusal("/: package-signature invalidation marker has no origin"));
  // Without an origin no set may hold signature structure, so one entry is enough to refuse, and
  // the message names the smallest key.
  const auto misplaced = signature_structure_sets(package);
  if (!misplaced.empty())
    return std::unexpected(inventory_refusal(misplaced.front()->key + ": misplaced digital-signature relationship"));
  return std::nullopt;
}

}  // namespace

std::expected<std::string, KavloError> resolve_embedded_content(std::string_view source_part,
                                                                const opc::Relationship& relationship) {
  if (opc::is_external_target_mode(relationship))
    return std::unexpected(KavloError::ExternalRelationship{std::string(source_part), relationship.id});
  const std::string& target = relationship.target;
  // An absolute target is walked from the root, a relative one from the folder of its source. From
  // "/_xmlsignatures/origin.sigs" the depth is 1, so "../a.xml" is accepted and "../../a.xml" is
  // refused. From the source "/" a leading ".." is refused at once.
  const std::size_t depth = target.starts_with('/') ? 0 : folder_depth(source_part);
  // Both checks come before the resolving call, which hands back a plain name and so gives no
  // refusal of its own.
  if (has_control_byte(target) || !stays_inside_package(target, depth))
    return std::unexpected(refusal(kResolveEmbeddedContent, std::string(source_part) + ": relationship " +
                                                                relationship.id + " has an unsafe internal target " +
                                                                target));
  return opc::resolve_relationship_target(source_part, target);
}

std::expected<void, KavloError> check_unique_relationship_ids(std::string_view source_part,
                                                              const opc::RelationshipList& relationships) {
  // The set holds views of the ids, not copies. That works because the list outlives this
  // function's use of it and is not changed meanwhile.
  std::unordered_set<std::string_view> seen;
  seen.reserve(relationships.size());
  for (const opc::Relationship& r : relationships)
    if (!seen.insert(r.id).second)
      return std::unexpected(
          refusal(kResolveEmbeddedContent, std::string(source_part) + ": duplicate relationship id " + r.id));
  return {};
}

// Attributes are read one by one up to the wanted one. A malformed attribute before it is
// therefore an error, while those after it are not looked at.
std::expected<std::optional<std::string>, KavloError> scan_embedded_xml(const xml::Event& start_tag,
                                                                        std::string_view attribute_name) {
  auto fail = [](xml::XmlError e) {
    return std::unexpected(refusal(kScanEmbeddedXml, xml::wrap_reader_error(std::move(e)).message()));
  };
  xml::AttributeCursor cursor = start_tag.attributes();
  while (true) {
    auto next = cursor.next();
    // Two layers are told apart: the outer one carries a reading error, the inner one is empty
    // once the attributes have run out.
    if (!next) return fail(std::move(next.error()));
    if (!*next) return std::nullopt;
    const xml::Attribute& attribute = **next;
    if (attribute.name != attribute_name) continue;
    auto value = xml::decode_attribute_value(attribute.value, xml::ValueMode::Unescape,
                                             start_tag.offset_of(attribute.value));
    if (!value) return fail(std::move(value.error()));
    return std::optional<std::string>(std::move(*value));
  }
}

// An empty list gives null as well, so a caller that needs at least one signature relationship
// must test for emptiness separately, as the inventory does.
const opc::Relationship* first_non_signature_relationship(const opc::RelationshipList& relationships) {
  for (const opc::Relationship& r : relationships)
    if (r.type != opc::kSignatureRelationshipType) return &r;
  return nullptr;
}

std::vector<const opc::Relationship*> signature_relationships(const opc::RelationshipList& relationships) {
  std::vector<const opc::Relationship*> out;
  for (const opc::Relationship& r : relationships)
    if (r.type == opc::kSignatureRelationshipType) out.push_back(&r);
  return out;
}

bool inventory_stays_unsigned(const opc::Package& unsigned_package, const opc::Package& changed) {
  // The root checks read the package relationships alone; the rest looks
  // for signature structure in every set, which the shared sets lack.
  if (changed.package_relationships.relationships != unsigned_package.package_relationships.relationships)
    return false;
  bool clean = true;
  opc::RelationshipSetMap::visit_unshared_groups(
      unsigned_package.relationship_sets, changed.relationship_sets,
      [&](const std::string&, const opc::RelationshipSetMap::Group*, const opc::RelationshipSetMap::Group* group) {
        // A null group has no entries to test, so it leaves the answer as it is.
        if (group == nullptr) return;
        // Once one entry has the mark the result stays false, and the short circuit skips the test
        // for the entries that follow.
        for (const auto& entry : *group) clean = clean && !opc::SignatureStructureMark{}(entry.value);
      });
  return clean;
}

std::expected<std::optional<EmbeddedInventory>, KavloError> inventory_embedded_content(const opc::Package& package) {
  const opc::RelationshipList& root = package.package_relationships.relationships;
  // This runs before signed and unsigned packages part ways, so a repeated id in the package
  // relationships is refused for both.
  KAVLO_TRY(check_unique_relationship_ids("/", root));

  std::vector<const opc::Relationship*> origins;
  std::vector<const opc::Relationship*> markers;
  for (const opc::Relationship& r : root) {
    if (r.type == opc::kSignatureOriginRelationshipType) origins.push_back(&r);
    if (r.type == kSignatureInvalidationMarkerType) markers.push_back(&r);
  }
  if (has_type(root, opc::kSignatureRelationshipType))
    return std::unexpected(inventory_refusal("/: digital-signature relationship is outside an origin part"));
  if (origins.size() >= 2)
    return std::unexpected(inventory_refusal("/: found " + std::to_string(origins.size()) +
                                             " digital-signature origins, expected at most one"));
  if (markers.size() >= 2)
    return std::unexpected(inventory_refusal("/: found " + std::to_string(markers.size()) +
                                             " package-signature invalidation markers, expected at most one"));
  // At most one origin and one marker remain possible from here on.
  if (origins.empty()) return check_unsigned(package, markers.size());

  const opc::Relationship& origin_relationship = *origins.front();
  auto origin = resolve_embedded_content("/", origin_relationship);
  KAVLO_TRY(origin);
  const std::string& origin_name = *origin;

  if (!markers.empty()) {
    auto marked = resolve_embedded_content("/", *markers.front());
    KAVLO_TRY(marked);
    // The comparison is made on resolved names, not on the targets as written, because the two
    // relationships may spell the same part differently.
    if (*marked != origin_name)
      return std::unexpected(
          inventory_refusal("/: package-signature invalidation marker does not target " + origin_name));
  }

  // Only marked sets are visited. The origin's own set is the one place where signature
  // relationships may stand, but an origin relationship is refused even there.
  for (const auto* entry : signature_structure_sets(package)) {
    const opc::RelationshipList& list = entry->value.relationships;
    KAVLO_TRY(check_unique_relationship_ids(entry->key, list));
    if (has_type(list, opc::kSignatureOriginRelationshipType))
      return std::unexpected(inventory_refusal(entry->key + ": misplaced digital-signature origin relationship"));
    if (!opc::part_names_equal(entry->key, origin_name) && has_type(list, opc::kSignatureRelationshipType))
      return std::unexpected(inventory_refusal(entry->key + ": misplaced digital-signature relationship"));
  }

  if (package.part_bytes(origin_name) == nullptr)
    return std::unexpected(KavloError::MissingPart{origin_name});
  const opc::RelationshipSet* origin_set = package.relationship_set(origin_name);
  if (origin_set == nullptr)
    return std::unexpected(inventory_refusal(origin_name + ": digital-signature origin has no relationship set"));
  const opc::RelationshipList& origin_list = origin_set->relationships;
  // The loop above sees marked sets only and need not have met this one, so its ids are checked
  // here.
  KAVLO_TRY(check_unique_relationship_ids(origin_name, origin_list));
  if (const opc::Relationship* unrelated = first_non_signature_relationship(origin_list))
    return std::unexpected(
        inventory_refusal(origin_name + ": digital-signature origin has unrelated relationship " + unrelated->id));
  // The search for an unrelated relationship finds nothing in an empty list, hence this separate
  // test. Past it, the list holds one or more relationships, all of the signature type, so a
  // returned inventory has at least one signature.
  if (origin_list.empty())
    return std::unexpected(inventory_refusal(origin_name + ": digital-signature origin has no signature relationship"));

  EmbeddedInventory inventory;
  inventory.origin = {origin_relationship.id, origin_name};
  // Holds resolved names, so two relationships that reach one part by different spellings count as
  // duplicates.
  std::unordered_set<std::string> targets;
  for (const opc::Relationship* signature : signature_relationships(origin_list)) {
    auto target = resolve_embedded_content(origin_name, *signature);
    KAVLO_TRY(target);
    if (!targets.insert(*target).second)
      return std::unexpected(inventory_refusal("duplicate digital-signature target " + *target));
    if (package.part_bytes(*target) == nullptr) return std::unexpected(KavloError::MissingPart{*target});
    // The name is moved only now, since the duplicate and existence checks above still read it.
    inventory.signatures.push_back({origin_name, std::move(*target)});
  }
  return inventory;
}

// Runs the strict inventory first and looks further only when that fails. Returning `inventory`
// below then means passing on the strict error, while nullopt means treating the package as
// unsigned.
std::expected<std::optional<EmbeddedInventory>, KavloError> inventory_for_writing(const opc::Package& package) {
  auto inventory = inventory_embedded_content(package);
  if (inventory) return inventory;
  // A structure that holds no signature has nothing a write could
  // invalidate: it is written as it came, and validation names it.
  const opc::RelationshipList& root = package.package_relationships.relationships;
  std::size_t origins = 0;
  const opc::Relationship* origin = nullptr;
  for (const opc::Relationship& r : root) {
    if (r.type == kSignatureInvalidationMarkerType || r.type == opc::kSignatureRelationshipType) return inventory;
    if (r.type == opc::kSignatureOriginRelationshipType) {
      ++origins;
      // Keeps the last origin seen, which is read only when the count turns out to be exactly one.
      origin = &r;
    }
  }
  if (origins == 0) return std::nullopt;
  // With several origins it is not settled which one to follow, so the strict error stands.
  if (origins > 1) return inventory;
  auto origin_name = resolve_embedded_content("/", *origin);
  if (!origin_name) return inventory;
  const opc::RelationshipSet* origin_set = package.relationship_set(*origin_name);
  if (origin_set == nullptr || !has_type(origin_set->relationships, opc::kSignatureRelationshipType))
    return std::nullopt;
  return inventory;
}

bool has_signature_invalidation_marker(const opc::Package& package) {
  return has_type(package.package_relationships.relationships, kSignatureInvalidationMarkerType);
}

// Leaves the package unread and untouched when `invalidated` is false. A second call adds nothing,
// because it finds the marker of the first.
std::expected<void, KavloError> apply_signature_invalidation_marker(opc::Package& package, bool invalidated) {
  if (!invalidated) return {};
  // Comes before the marker test, so a broken structure fails even when a marker is already there.
  auto inventory = inventory_for_writing(package);
  KAVLO_TRY(inventory);
  if (has_signature_invalidation_marker(package) || !*inventory) return {};
  std::string_view target = (*inventory)->origin.part_name;
  // The marker is written relative to the package root: "/_xmlsignatures/origin.sigs" becomes
  // "_xmlsignatures/origin.sigs". The view points into `inventory`, which must live until the
  // relationship has been added.
  if (target.starts_with('/')) target.remove_prefix(1);
  opc::add_relationship(package.package_relationships, kSignatureInvalidationMarkerType, target);
  return {};
}

std::expected<std::vector<SignatureReport>, opc::OpcError> verify_package_signatures(const opc::Package& package) {
  auto reports = sig::verify_package_signatures(package);
  KAVLO_TRY(reports);
  std::vector<SignatureReport> out;
  for (sig::SignatureReport& report : *reports) {
    // A signature part that could not be verified fails the whole
    // verification here, with its error.
    if (report.error) return std::unexpected(std::move(*report.error));
    out.push_back({std::move(report.signature_part), report.cryptographically_valid, report.coverage_complete});
  }
  return out;
}

bool signatures_intact(std::span<const SignatureReport> reports) {
  // Either verdict alone is enough to fail: a signature that is cryptographically valid but whose
  // coverage is incomplete gives false.
  for (const SignatureReport& r : reports)
    if (!r.cryptographically_valid || !r.coverage_complete) return false;
  return true;
}

}  // namespace kavlo::engine
