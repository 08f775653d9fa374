/*
 * Copies the three scheme elements of a source theme into each distinct theme part used by the
 * document's masters, and on request imports a source master and moves slides to its layouts.
 * `apply_theme` drives it: the source is opened, its theme chosen and checked and its schemes
 * extracted before the document is touched. Each target is then spliced as text, with the images
 * its new schemes reference copied and their relationship ids remapped. Master import and slide
 * relinking follow, and republishing comes last. Errors return at once without undoing earlier
 * steps.
 */
#include "engine/themes/apply_theme.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <variant>

#include "base/propagate.h"
#include "dml/theme/error.h"
#include "dml/theme/theme.h"
#include "engine/document/load.h"
#include "engine/document/media.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "engine/themes/master_import.h"
#include "engine/themes/master_rewrites.h"
#include "engine/themes/theme_extract.h"
#include "engine/themes/theme_locate.h"
#include "opc/names.h"
#include "opc/package_io.h"
#include "pml/names.h"
#include "pml/parts/relationship_refs.h"
#include "xml/namespace.h"

namespace kavlo::engine {
namespace {

constexpr std::string_view kApplyLabel = "apply theme";
// The schemes copied, in the order they are collected.
constexpr std::array<std::string_view, 3> kSchemes{"clrScheme", "fontScheme", "fmtScheme"};

KavloError apply_refusal(std::string message) {
  return KavloError::InvalidShapeMutation{std::string(kApplyLabel), std::move(message)};
}

std::string absent_message(std::string_view scheme) { return "qualified " + std::string(scheme) + " is absent"; }

// The theme of the chosen master of a source deck (which is kept in
// `deck`), or the theme package's own theme.
std::expected<std::string, KavloError> source_theme_part(const opc::Package& source, const ApplyThemeOptions& options,
                                                         std::optional<Presentation>& deck) {
  // A main document part marks the source as a deck or another kind of document; without one it is
  // handled as a theme package further down.
  if (auto main = opc::main_document_part_name(source.package_relationships.relationships)) {
    auto loaded = load_presentation_model(source);
    // A package of another kind (a document, a workbook) is named by its
    // main part, so the caller sees which source was refused.
    if (!loaded && std::holds_alternative<KavloError::UnsupportedPackageClass>(loaded.error().value))
      return std::unexpected(new_rewrite_error(*main, "source part is neither a presentation nor a theme"));
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    // The loaded deck is handed to the caller because a later master import reads its masters and
    // layouts from it.
    deck = std::move(*loaded);
    const std::size_t masters = deck->masters.size();
    std::size_t index = 0;
    if (options.source_master) {
      // The comparison is made on the 64-bit value, before the cast to `std::size_t` could shorten
      // it.
      if (*options.source_master >= masters) return std::unexpected(apply_refusal("select exactly one source master"));
      index = static_cast<std::size_t>(*options.source_master);
    } else if (masters != 1) {
      // Without an explicit choice the deck must have exactly one master; none or several are
      // refused rather than the first being taken.
      return std::unexpected(apply_refusal("select exactly one source master"));
    }
    return master_theme_part_name(*deck, index);
  }
  // These options all speak of masters or layouts, which only a deck has. Refusing them here is
  // also what lets `apply_theme` use `deck` without a test when masters are imported.
  if (options.source_master || options.import_masters || !options.layout_map.empty())
    return std::unexpected(apply_refusal("a theme package has no master or layout inventory"));
  auto themes = opc::relationships_of_type(source.package_relationships.relationships, pml::rel::kTheme);
  if (themes.size() != 1 || opc::is_external_target_mode(*themes.front()))
    return std::unexpected(apply_refusal("one internal package theme relationship is required"));
  // The relationship belongs to the package itself and not to a part, so its target is resolved
  // from the root.
  return opc::resolve_relationship_target("/", themes.front()->target);
}

// The three scheme elements of the source theme as self-contained texts.
std::expected<std::array<std::string, 3>, KavloError> collect_source_schemes(std::string_view payload) {
  // The texts stand at the same indices as their names in `kSchemes`; `rewrite_target_theme`
  // relies on this when it pairs each span with its replacement.
  std::array<std::string, 3> texts;
  for (std::size_t i = 0; i < kSchemes.size(); ++i) {
    const std::array<std::string_view, 3> path{"theme", "themeElements", kSchemes[i]};
    KAVLO_TRY_ASSIGN(auto found, locate_theme_element(payload, path));
    if (!found) return std::unexpected(apply_refusal(absent_message(kSchemes[i])));
    KAVLO_TRY_ASSIGN(texts[i], extract_selected_element(payload, found->start, found->end));
  }
  return texts;
}

// One pending replacement: the bytes from `start` up to but not including `end` of the target
// payload give way to `*text`. The text is borrowed from the source's schemes, which must outlive
// the edit.
struct SchemeEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  const std::string* text = nullptr;
};

// The source's view of one copy: its package, theme part and schemes.
struct ThemeSource {
  // The members are references, so the package, name and schemes must stay alive and in place for
  // as long as this view is used.
  const opc::Package& package;
  const std::string& theme;
  const std::array<std::string, 3>& schemes;
};

// Copies the image that relationship `id` of the source theme names into
// `document` and gives `target`'s relationships one to it; the new id.
std::expected<std::string, KavloError> copy_scheme_image(Presentation& document, const ThemeSource& source,
                                                         const std::string& target, const std::string& id,
                                                         opc::RelationshipSet& relationships) {
  const opc::RelationshipSet* source_set = source.package.relationship_set(source.theme);
  const opc::Relationship* found =
      source_set == nullptr ? nullptr : opc::find_relationship_by_id(source_set->relationships, id);
  if (found == nullptr) return std::unexpected(new_rewrite_error(source.theme, "missing selected scheme relationship " + id));
  // Only an internal image can be carried over; a scheme that references anything else makes the
  // whole call fail instead of leaving an id without its target.
  if (opc::is_external_target_mode(*found) || found->type != opc::kImageRelationshipType)
    return std::unexpected(new_rewrite_error(
        source.theme, "unsupported selected scheme relationship " + id + ": " + std::string(std::string_view(found->type))));
  const std::string image = opc::resolve_relationship_target(source.theme, found->target);
  KAVLO_TRY(check_transferable_image_part(source.package, image, kApplyLabel));
  KAVLO_TRY_ASSIGN(std::string stored, transfer_image(document, source.package, image));
  // The target is written relative to the theme part that receives it, since the same image has a
  // different relative path from another folder.
  return opc::add_relationship(relationships, opc::kImageRelationshipType, relative_target(target, stored));
}

// Replaces the three schemes of theme part `target` by the source's.
std::expected<void, KavloError> rewrite_target_theme(Presentation& document, const ThemeSource& source,
                                                     const std::string& target) {
  KAVLO_TRY_ASSIGN(base::SharedBytes held, part_bytes_or_missing(document.package, target));
  // The spans found below are offsets into this copy, so nothing may change it until all three
  // have been located.
  std::string payload(held.view());
  std::vector<SchemeEdit> edits;
  for (std::size_t i = 0; i < kSchemes.size(); ++i) {
    const std::array<std::string_view, 3> path{"theme", "themeElements", kSchemes[i]};
    KAVLO_TRY_ASSIGN(auto found, locate_theme_element(payload, path));
    if (!found) return std::unexpected(new_rewrite_error(target, absent_message(kSchemes[i])));
    edits.push_back(SchemeEdit{found->start, found->end, &source.schemes[i]});
  }
  // From the end backwards: each splice leaves the spans before it valid.
  std::sort(edits.begin(), edits.end(), [](const SchemeEdit& a, const SchemeEdit& b) { return a.start > b.start; });

  const opc::RelationshipSet* own = document.package.relationship_set(target);
  // The relationships are copied before any image is transferred, as a transfer changes the
  // package that `own` points into. The copy is stored only at the end.
  opc::RelationshipSet relationships = own != nullptr ? *own : opc::RelationshipSet::fresh();
  opc::RelationshipIdMap ids;
  for (const SchemeEdit& edit : edits) {
    auto references = pml::collect_relationship_references(*edit.text);
    if (!references) return std::unexpected(malformed_part_error(source.theme, references.error()));
    for (const std::string& id : *references) {
      // The map is shared by the three schemes, so an image referenced several times, in one
      // scheme or across them, is copied once and gets one new id in this theme.
      if (ids.contains(id)) continue;
      KAVLO_TRY_ASSIGN(std::string added, copy_scheme_image(document, source, target, id, relationships));
      ids.emplace(id, std::move(added));
    }
  }
  for (const SchemeEdit& edit : edits) {
    // The ids in the scheme text are those of the source theme, and the target may already use the
    // same id for another relationship, so they are replaced by the ids just added.
    auto rewritten = xml::remap_payload_relationship_ids(*edit.text, ids, false);
    if (!rewritten) return std::unexpected(malformed_part_error(source.theme, rewritten.error()));
    // With spans 100 to 200 and 300 to 450, the one at 300 is replaced first; whatever the length
    // of its new text, the offsets 100 and 200 still hold.
    payload.replace(edit.start, edit.end - edit.start, *rewritten);
  }
  // The spliced text is read as a theme before it is stored, so a result that no longer parses is
  // reported and the part keeps its old bytes.
  if (auto read = dml::theme::read_theme_part(std::string_view(payload)); !read)
    return std::unexpected(KavloError::MalformedPart{target, dml::theme::format_theme_error(read.error())});
  document.package.set_part_bytes(target, std::move(payload));
  // When no scheme referenced a relationship nothing was added, and the part's relationships are
  // left as they are.
  if (!ids.empty()) document.package.set_relationship_set(target, std::move(relationships));
  return {};
}

// Checks the whole layout map, then points every slide of an existing
// layout it maps at the imported layout.
std::expected<void, KavloError> repoint_slides(Presentation& document, std::size_t layouts_before,
                                               const std::vector<std::size_t>& imported,
                                               const std::vector<std::pair<std::uint64_t, std::uint64_t>>& layout_map) {
  std::set<std::uint64_t> seen;
  // With 11 existing and 4 imported layouts, the pair (10, 3) is accepted, while (11, 0), (0, 4)
  // and a second pair starting with 10 are refused. Several existing layouts may share one
  // imported layout.
  for (const auto& [existing, target] : layout_map)
    if (existing >= layouts_before || target >= imported.size() || !seen.insert(existing).second)
      return std::unexpected(apply_refusal("layout map has a duplicate or out-of-range owner"));
  for (const auto& [existing, target] : layout_map) {
    const std::string old_layout = document.layouts[static_cast<std::size_t>(existing)].part_name;
    // The second number of a pair counts within the imported layouts, and `imported` turns it into
    // an index into the document's whole layout list.
    const std::string new_layout = document.layouts[imported[static_cast<std::size_t>(target)]].part_name;
    for (const SlideEntry& slide : document.slides) {
      const opc::RelationshipSet* set = document.package.relationship_set(slide.part_name);
      if (set == nullptr) return std::unexpected(new_rewrite_error(slide.part_name, "slide relationships are absent"));
      auto links = opc::relationships_of_type(set->relationships, pml::rel::kSlideLayout);
      // This is asked of every slide, even one whose layout is not in the map, because the link
      // has to be resolved before it can be compared.
      if (links.size() != 1 || opc::is_external_target_mode(*links.front()))
        return std::unexpected(new_rewrite_error(slide.part_name, "one internal layout relationship is required"));
      if (opc::resolve_relationship_target(slide.part_name, links.front()->target) != old_layout) continue;
      auto text = opc::write_relationships_xml(*set);
      if (!text) return std::unexpected(KavloError(std::move(text.error())));
      KAVLO_TRY_ASSIGN(opc::RelationshipSet relinked,
                       rewrite_imported_relationships(
                           text->view(), {{links.front()->id, relative_target(slide.part_name, new_layout)}}));
      // `set` and `links` point into the set replaced here, so neither may be used after this
      // call; the next slide fetches its own.
      document.package.set_relationship_set(slide.part_name, std::move(relinked));
    }
  }
  return {};
}

}  // namespace

std::expected<void, KavloError> apply_theme(Presentation& document, const base::SharedBytes& source_bytes,
                                            const ApplyThemeOptions& options, const PublishOptions& publish) {
  KAVLO_TRY_ASSIGN(opc::Package source, opc::read_package_from_slice(source_bytes));
  std::optional<Presentation> deck;
  KAVLO_TRY_ASSIGN(std::string theme, source_theme_part(source, options, deck));
  const auto content_type = source.content_types.content_type_of(theme);
  if (!content_type || *content_type != pml::kThemeContentType)
    return std::unexpected(new_rewrite_error(theme, "source theme content type is not supported"));
  KAVLO_TRY_ASSIGN(base::SharedBytes payload, part_bytes_or_missing(source, theme));
  // Read only to prove that the source theme is well formed.
  if (auto read = dml::theme::read_theme_part(payload); !read)
    return std::unexpected(KavloError::MalformedPart{theme, dml::theme::format_theme_error(read.error())});
  KAVLO_TRY_ASSIGN(auto schemes, collect_source_schemes(payload.view()));
  if (!options.layout_map.empty() && !options.import_masters)
    return std::unexpected(apply_refusal("layout mapping requires imported masters"));

  // A theme part shared by several masters is edited once.
  std::set<std::string> targets;
  // The targets are gathered before any import, so the theme that comes with an imported master is
  // not among them and keeps its content.
  for (std::size_t i = 0; i < document.masters.size(); ++i) {
    KAVLO_TRY_ASSIGN(std::string part, master_theme_part_name(document, i));
    targets.insert(std::move(part));
  }
  const ThemeSource view{source, theme, schemes};
  for (const std::string& target : targets) KAVLO_TRY(rewrite_target_theme(document, view, target));
  if (options.import_masters) {
    // A deck source always comes with its deck: a theme package refused
    // master import above.
    const std::size_t layouts_before = document.layouts.size();
    // Falling back to master 0 is right because `source_theme_part` accepts a missing choice only
    // when the deck has a single master.
    KAVLO_TRY_ASSIGN(std::vector<std::size_t> imported,
                     import_master(document, *deck, static_cast<std::size_t>(options.source_master.value_or(0))));
    // The map can be checked only now, as the number of imported layouts is not known earlier. An
    // empty map passes and leaves the slides on their layouts.
    KAVLO_TRY(repoint_slides(document, layouts_before, imported, options.layout_map));
  }
  return republish_document(document, std::nullopt, publish);
}

}  // namespace kavlo::engine
