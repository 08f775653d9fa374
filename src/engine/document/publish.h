// Staging and publication of edits.
//
// An edit copies the document (`clone_document`), changes the copy and
// publishes it: the copy's model is written back into parts, the package
// entries are read back as a fresh document and that document replaces the
// live one. A failure at any step leaves the live document as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/thumbnail.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/resolve.h"
#include "opc/package.h"
#include "opc/package_io.h"

namespace kavlo::engine {

// The steps of a publication, for tests that make one of them fail.
enum class PublishStep : std::uint8_t { SignatureDecision, Materialize, Marker, Write, Reload };

struct PublishOptions {
  // For tests: fail with `InvalidPresentationMutation` "publish" right after
  // this step.
  std::optional<PublishStep> fail_after;
  // For `republish_document` of a staging copy: the live document it was
  // cloned from, unchanged since. An edit of the slide list alone then
  // writes the presentation part by writing the list into that document's
  // written bytes and reads it back without parsing, so the part costs the
  // list, not a parse of the whole part twice.
  const Presentation* staged_from = nullptr;
};

// Replaces `live` with the reload of the written `staged` copy, which is
// consumed on every path.
std::expected<void, KavloError> publish_staged_document(Presentation& live, Presentation staged,
                                                        const PublishOptions& options = {});
// Makes `staged`, a materialisation of `live` with autofit values written
// into it, the live document: the signature marker (set when `live` is
// marked invalidated or the package relationships hold a signature origin),
// the written package read back and loaded, taking over what the general
// publication takes over. No owner inventory is involved: handles are
// paths and keep resolving. A failure leaves `live` as it was.
std::expected<void, KavloError> publish_fitted_package(Presentation& live, opc::Package staged);
// Replaces `document`, changed in place, with the reload of its own
// serialisation; with an owner, that owner's part is written from the model
// first.
std::expected<void, KavloError> republish_document(Presentation& document, std::optional<PartOwner> owner,
                                                   const PublishOptions& options = {});

// The package a save writes, before it is turned into an archive: the
// materialised document with the signature invalidation marker when the
// signature state asks for it. The document is not changed.
std::expected<opc::Package, KavloError> package_as_saved(const Presentation& document);
// The package a save would write, as ZIP bytes. The document is not changed.
// With a painter, a deck whose first slide changed since loading gets its
// thumbnail drawn anew (refresh_thumbnail); the comparisons that only ask
// what a save would write pass none.
std::expected<std::string, KavloError> serialize_document(const Presentation& document,
                                                          const ThumbnailPainter* painter = nullptr);
// The package bytes a save to `path` writes, the document unchanged. When
// the file name chooses no class, or the class the deck has, these are
// `serialize_document`'s bytes; otherwise the written copy's main part gets
// the chosen class's content type and the signature marker a class change
// calls for. A deck with a macro project refuses a macro-free class
// (`InvalidPresentationMutation` "save"); an unsupported current class is
// `UnsupportedPackageClass`.
std::expected<std::string, KavloError> serialize_document_for_path(const Presentation& document,
                                                                   std::string_view path,
                                                                   const ThumbnailPainter* painter = nullptr);
// The same as the ordered list of archive entries (name, payload): what
// no-op detection compares, without compressing anything.
std::expected<opc::PackageEntries, KavloError> serialize_document_entries(const Presentation& document);
// Whether serialize_document_entries gives other entries for `staged`, an
// edited copy of `live`, than for `live`, with the failures comparing the
// two gives, for a live document that serialises. Unsigned packages are
// compared through what the edit did not share with the live one, so the
// cost follows the edit, not the deck; the rest is compared in full.
std::expected<bool, KavloError> staged_package_changed(const Presentation& live, const Presentation& staged);
// Equal names and payloads, in order.
bool package_entries_equal(const opc::PackageEntries& a, const opc::PackageEntries& b);

// Whether the package would change if the document were written now.
std::expected<bool, KavloError> package_changed_since_load(const Presentation& document);

// --- Clean-up of parts an edit left unreferenced

std::unordered_set<std::string> collect_referenced_parts(std::vector<std::string> names);
// Adds every internal relationship target of the part that lies under
// "/ppt/media/" (any letter case).
void media_targets_of_part(const opc::Package& package, std::string_view part_name,
                           std::unordered_set<std::string>& out);

// What slide removal prunes a relationship set with.
struct RelationshipPruneContext {
  const std::unordered_set<std::string>* drop = nullptr;
  const std::unordered_set<std::string>* drop_more = nullptr;
  const std::unordered_set<std::string>* keep = nullptr;
  std::string source_part;
  std::string excluded_part;
  std::unordered_set<std::string>* candidates = nullptr;
};
// True when the relationship stays; a dropped internal one adds its target
// (unless it is the excluded part) to the candidates.
bool prune_listed_relationship(RelationshipPruneContext& context, const opc::Relationship& relationship);

// Removes every candidate that no internal relationship reaches, and in
// cascade every part that only a removed candidate reached, with their
// relationship sets and content-type Overrides.
void remove_unreferenced_parts(opc::Package& package, const std::unordered_set<std::string>& candidates);

}  // namespace kavlo::engine
