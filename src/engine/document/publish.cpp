#include "engine/document/publish.h"

#include <algorithm>
#include <unordered_map>

#include "engine/document/app_statistics.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/main_part_class.h"
#include "engine/document/materialize.h"
#include "engine/document/signatures.h"
#include "base/ascii.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

template <class T>
using Result = std::expected<T, KavloError>;

std::string_view step_name(PublishStep step) {
  switch (step) {
    case PublishStep::SignatureDecision: return "signature decision";
    case PublishStep::Materialize: return "materialisation";
    case PublishStep::Marker: return "signature marker";
    case PublishStep::Write: return "package writing";
    case PublishStep::Reload: return "reload";
  }
  return "";
}

std::expected<void, KavloError> checkpoint(const PublishOptions& options, PublishStep step) {
  if (options.fail_after == step)
    return std::unexpected(
        KavloError::InvalidPresentationMutation{"publish", "failure injected after " + std::string(step_name(step))});
  return {};
}

Result<opc::PackageEntries> entries_of(const opc::Package& package) {
  auto entries = opc::write_package_entries(package);
  if (!entries) return std::unexpected(KavloError(std::move(entries.error())));
  return std::move(*entries);
}

// Whether writing `doc` invalidates the package signatures.
Result<bool> decide_invalidation(const Presentation& doc) {
  return decide_signature_invalidation(doc.signatures_invalidated, doc.package,
                                       [&] { return package_changed_since_load(doc); });
}

// Steps 3 to 6 of a publication: the marker, the entries, the reload.
// `written`: the package holds the written form of every slide and notes
// slide of `previous`.
// `basis`: what the first slide was drawn from when the deck was loaded,
// handed on to the reloaded document.
Result<Presentation> write_and_reload(opc::Package package, bool invalidated, const Presentation& previous,
                                      const PublishOptions& options, std::shared_ptr<const ThumbnailBasis> basis,
                                      const Presentation* staged_from = nullptr, bool written = false) {
  // The published package holds the counts a save of it would write; the
  // clip sources counted for them go with the reloaded document.
  std::shared_ptr<const MediaClipSources> clips = previous.media_clip_sources;
  KAVLO_TRY(refresh_app_statistics(previous, package, invalidated, true, &clips));
  KAVLO_TRY(apply_signature_invalidation_marker(package, invalidated));
  KAVLO_TRY(checkpoint(options, PublishStep::Marker));

  // The entries are read back as the archive would be, without compressing
  // and inflating them; models whose bytes did not change are taken over.
  auto reread = opc::reread_written_package(package, opc::PackageLimits::presentation());
  if (!reread) return std::unexpected(KavloError(std::move(reread.error())));
  KAVLO_TRY(checkpoint(options, PublishStep::Write));
  if (!*reread) return std::unexpected(KavloError(std::move(reread->error())));
  auto reloaded = load_presentation_model(std::move(**reread), LoadReuse{&previous, staged_from, written});
  KAVLO_TRY(reloaded);
  KAVLO_TRY(checkpoint(options, PublishStep::Reload));
  reloaded->signatures_invalidated = invalidated;
  reloaded->changed_since_load = true;
  reloaded->app_counts_set = previous.app_counts_set;
  reloaded->thumbnail_basis = std::move(basis);
  reloaded->media_clip_sources = std::move(clips);
  return std::move(*reloaded);
}

}  // namespace

std::expected<void, KavloError> publish_staged_document(Presentation& live, Presentation staged,
                                                        const PublishOptions& options) {
  // Whether the signatures stop matching. A signed package is compared with
  // what is actually published: publication writes the presentation part,
  // the slides and the notes slides from their models, so even an edit that
  // changes nothing may change their bytes.
  bool invalidated = staged.signatures_invalidated;
  std::optional<opc::PackageEntries> signed_entries;
  if (!invalidated) {
    auto inventory = inventory_for_writing(staged.package);
    KAVLO_TRY(inventory);
    if (*inventory) {
      auto entries = entries_of(staged.package);
      KAVLO_TRY(entries);
      signed_entries = std::move(*entries);
    }
  }
  if (auto r = checkpoint(options, PublishStep::SignatureDecision); !r) return r;

  // The staged copy is released here whatever happens, so its package is
  // taken over rather than copied; its models stay for the reload to reuse.
  MaterializeOptions materialize;
  materialize.keep_unchanged = false;
  materialize.staged_from = &live;
  auto package = materialize_staged_document(std::move(staged), materialize);
  KAVLO_TRY(package);
  if (signed_entries) {
    auto now = entries_of(*package);
    KAVLO_TRY(now);
    invalidated = !package_entries_equal(*now, *signed_entries);
  }
  if (auto r = checkpoint(options, PublishStep::Materialize); !r) return r;

  auto reloaded =
      write_and_reload(std::move(*package), invalidated, staged, options, loaded_thumbnail_basis(live), &live, true);
  KAVLO_TRY(reloaded);
  live = std::move(*reloaded);
  return {};
}

std::expected<void, KavloError> publish_fitted_package(Presentation& live, opc::Package staged) {
  // No bytes are compared: once the package carries a signature origin,
  // any autofit write marks its signatures invalidated.
  const bool invalidated =
      live.signatures_invalidated ||
      opc::find_relationship_by_type(staged.package_relationships.relationships,
                                     opc::kSignatureOriginRelationshipType) != nullptr;
  auto reloaded = write_and_reload(std::move(staged), invalidated, live, PublishOptions{}, loaded_thumbnail_basis(live));
  KAVLO_TRY(reloaded);
  live = std::move(*reloaded);
  return {};
}

std::expected<void, KavloError> republish_document(Presentation& document, std::optional<PartOwner> owner,
                                                   const PublishOptions& options) {
  MaterializeOptions materialize;
  materialize.staged_from = options.staged_from;
  auto package = materialize_document_parts(document, materialize);
  KAVLO_TRY(package);

  bool changed = false;
  if (owner) {
    const bool missing = owner->kind == PartOwner::Kind::Master   ? owner->index >= document.masters.size()
                         : owner->kind == PartOwner::Kind::Layout ? owner->index >= document.layouts.size()
                                                                  : false;
    if (missing) return std::unexpected(KavloError::InvalidShapeMutation{"part owner", "missing " + owner->debug()});
    if (owner->kind == PartOwner::Kind::Slide && owner->index >= document.slides.size())
      return std::unexpected(KavloError::UnknownSlideIndex{owner->index, document.slides.size()});
    auto bytes = write_owner_part(document, *owner);
    KAVLO_TRY(bytes);
    const std::string& name = owner_part_name(document, *owner);
    const base::SharedBytes* current = package->part_bytes(name);
    changed = current == nullptr || current->view() != *bytes;
    package->set_part_bytes(name, std::move(*bytes));
  }

  auto invalidated = decide_signature_invalidation(document.signatures_invalidated, document.package, [&]() -> Result<bool> {
    if (changed) return true;
    return package_changed_since_load(document);
  });
  KAVLO_TRY(invalidated);
  if (auto r = checkpoint(options, PublishStep::SignatureDecision); !r) return r;
  if (auto r = checkpoint(options, PublishStep::Materialize); !r) return r;

  auto reloaded = write_and_reload(std::move(*package), *invalidated, document, options,
                                   loaded_thumbnail_basis(document), options.staged_from);
  KAVLO_TRY(reloaded);
  document = std::move(*reloaded);
  return {};
}

namespace {

// Materialised, with the main document class `main_class` when given and
// the marker when `invalidated`.
Result<opc::Package> package_to_write(const Presentation& doc, bool invalidated,
                                      std::optional<MainPartClass> main_class = std::nullopt,
                                      const ThumbnailPainter* painter = nullptr) {
  auto package = materialize_document_parts(doc, true);
  KAVLO_TRY(package);
  KAVLO_TRY(refresh_app_statistics(doc, *package, invalidated, false));
  if (painter != nullptr) refresh_thumbnail(doc, *package, invalidated, *painter);
  if (main_class) set_main_part_class(*package, doc.main_part_name, *main_class);
  KAVLO_TRY(apply_signature_invalidation_marker(*package, invalidated));
  return std::move(*package);
}

// Materialised, with the marker the signature state asks for.
Result<opc::Package> package_to_write(const Presentation& doc, const ThumbnailPainter* painter = nullptr) {
  auto invalidated = decide_invalidation(doc);
  KAVLO_TRY(invalidated);
  return package_to_write(doc, *invalidated, std::nullopt, painter);
}

// Whether a save that changes the main document class invalidates the
// signatures: once the document is marked so, always; else, for an unsigned
// package, when the package relationships hold a signature origin; for a
// signed one, when the package changed since loading or holds such an origin.
Result<bool> save_invalidates_signatures(const Presentation& doc) {
  if (doc.signatures_invalidated) return true;
  auto inventory = inventory_for_writing(doc.package);
  KAVLO_TRY(inventory);
  const bool origin = opc::find_relationship_by_type(doc.package.package_relationships.relationships,
                                                     opc::kSignatureOriginRelationshipType) != nullptr;
  if (!*inventory) return origin;
  auto changed = package_changed_since_load(doc);
  KAVLO_TRY(changed);
  return *changed || origin;
}

Result<std::string> zip_of(Result<opc::Package> package) {
  KAVLO_TRY(package);
  auto zip = opc::write_package_zip(*package);
  if (!zip) return std::unexpected(KavloError(std::move(zip.error())));
  return std::move(*zip);
}

}  // namespace

std::expected<opc::Package, KavloError> package_as_saved(const Presentation& doc) { return package_to_write(doc); }

std::expected<std::string, KavloError> serialize_document(const Presentation& doc, const ThumbnailPainter* painter) {
  return zip_of(package_to_write(doc, painter));
}

std::expected<std::string, KavloError> serialize_document_for_path(const Presentation& doc, std::string_view path,
                                                                   const ThumbnailPainter* painter) {
  auto chosen = choose_save_class(doc.package, doc.main_part_name, path);
  KAVLO_TRY(chosen);
  if (!*chosen) return serialize_document(doc, painter);
  auto invalidated = save_invalidates_signatures(doc);
  KAVLO_TRY(invalidated);
  return zip_of(package_to_write(doc, *invalidated, **chosen, painter));
}

std::expected<opc::PackageEntries, KavloError> serialize_document_entries(const Presentation& doc) {
  auto package = package_to_write(doc);
  KAVLO_TRY(package);
  return entries_of(*package);
}

namespace {

Result<bool> entries_differ_in_full(const Presentation& live, const Presentation& staged) {
  auto before = serialize_document_entries(live);
  KAVLO_TRY(before);
  auto after = serialize_document_entries(staged);
  KAVLO_TRY(after);
  return !package_entries_equal(*before, *after);
}

}  // namespace

std::expected<bool, KavloError> staged_package_changed(const Presentation& live, const Presentation& staged) {
  // A signed package may gain the invalidation marker, and a failing
  // inventory fails the full comparison the same way.
  // The staged copy shares most relationship sets with the live document:
  // only the ones it does not share are looked into.
  auto inventory = inventory_embedded_content(live.package);
  if (!inventory || *inventory) return entries_differ_in_full(live, staged);
  if (!inventory_stays_unsigned(live.package, staged.package)) {
    auto staged_inventory = inventory_embedded_content(staged.package);
    if (!staged_inventory || *staged_inventory) return entries_differ_in_full(live, staged);
  }
  // Slides both documents share are skipped on both sides: they would write
  // the same bytes into both. Skipping can only show a difference the full
  // comparison would not (bytes of a shared slide that the edit replaced in
  // the package alone), never hide one.
  // The parts either side writes are kept beside its package, which so
  // needs no part map of its own for them.
  std::vector<opc::PartBytes> before_parts;
  std::vector<opc::PartBytes> after_parts;
  MaterializeOptions compared{true, false, &staged};
  compared.parts_aside = &before_parts;
  auto before = materialize_document_parts(live, compared);
  if (!before) return entries_differ_in_full(live, staged);
  compared.shared_with = &live;
  compared.parts_aside = &after_parts;
  auto after = materialize_document_parts(staged, compared);
  if (!after) return entries_differ_in_full(live, staged);
  if (auto differ = opc::written_entries_differ(*before, before_parts, *after, after_parts)) return *differ;
  return entries_differ_in_full(live, staged);
}

bool package_entries_equal(const opc::PackageEntries& a, const opc::PackageEntries& b) {
  // A damaged entry left unread at opening equals nothing but itself.
  auto same = [](const base::SharedBytes& x, const base::SharedBytes& y) {
    if (x.same_buffer(y)) return true;
    auto a = x.checked_view();
    auto b = y.checked_view();
    return a && b && *a == *b;
  };
  auto same_list = [&](const auto& x, const auto& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].first != y[i].first || !same(x[i].second, y[i].second)) return false;
    return true;
  };
  return same(a.content_types_xml, b.content_types_xml) &&
         same(a.package_relationships_xml, b.package_relationships_xml) &&
         same_list(a.relationship_parts, b.relationship_parts) && same_list(a.parts, b.parts);
}

std::expected<bool, KavloError> package_changed_since_load(const Presentation& doc) {
  auto package = materialize_document_parts(doc, true);
  KAVLO_TRY(package);
  auto now = entries_of(*package);
  KAVLO_TRY(now);
  auto before = entries_of(doc.package);
  KAVLO_TRY(before);
  return !package_entries_equal(*now, *before);
}

// --- Clean-up

std::unordered_set<std::string> collect_referenced_parts(std::vector<std::string> names) {
  std::unordered_set<std::string> out;
  out.reserve(names.size());
  for (std::string& name : names) out.insert(std::move(name));
  return out;
}

void media_targets_of_part(const opc::Package& package, std::string_view part_name,
                           std::unordered_set<std::string>& out) {
  const opc::RelationshipSet* set = package.relationship_set(part_name);
  if (set == nullptr) return;
  for (const opc::Relationship& r : set->relationships) {
    if (opc::is_external_target_mode(r)) continue;
    std::string name = opc::resolve_relationship_target(part_name, r.target);
    if (name.size() >= 11 && opc::part_names_equal(std::string_view(name).substr(0, 11), "/ppt/media/"))
      out.insert(std::move(name));
  }
}

bool prune_listed_relationship(RelationshipPruneContext& context, const opc::Relationship& relationship) {
  const bool listed = (context.drop != nullptr && context.drop->contains(relationship.id)) ||
                      (context.drop_more != nullptr && context.drop_more->contains(relationship.id));
  if (!listed) return true;
  if (context.keep != nullptr && context.keep->contains(relationship.id)) return true;
  if (!opc::is_external_target_mode(relationship)) {
    std::string target = opc::resolve_relationship_target(context.source_part, relationship.target);
    if (target != context.excluded_part && context.candidates != nullptr) context.candidates->insert(std::move(target));
  }
  return false;
}

void remove_unreferenced_parts(opc::Package& package, const std::unordered_set<std::string>& candidates) {
  if (candidates.empty()) return;
  std::vector<std::string> work(candidates.begin(), candidates.end());
  std::sort(work.begin(), work.end());

  // How many internal relationships reach each name (ASCII case folded).
  std::unordered_map<std::string, std::size_t> references;
  auto count = [&](std::string_view source, const opc::RelationshipSet& set, long delta) {
    for (const opc::Relationship& r : set.relationships) {
      if (opc::is_external_target_mode(r)) continue;
      std::string key = base::ascii_lower(opc::resolve_relationship_target(source, r.target));
      if (delta > 0) ++references[std::move(key)];
      else if (auto it = references.find(key); it != references.end() && it->second > 0) --it->second;
    }
  };
  count("/", package.package_relationships, 1);
  package.relationship_sets.for_each([&](const opc::RelationshipSetMap::Entry& e) { count(e.key, e.value, 1); });

  while (!work.empty()) {
    std::string name = std::move(work.back());
    work.pop_back();
    auto it = references.find(base::ascii_lower(name));
    if (it != references.end() && it->second > 0) continue;
    if (auto set = package.take_relationship_set(name)) {
      count(name, *set, -1);
      for (const opc::Relationship& r : set->relationships)
        if (!opc::is_external_target_mode(r)) work.push_back(opc::resolve_relationship_target(name, r.target));
    }
    package.take_part_bytes(name);
    package.content_types.remove_content_type_override(name);
  }
}

}  // namespace kavlo::engine
