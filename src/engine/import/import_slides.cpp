/*
 * Copies selected slides of one presentation into another, staging the work in a clone of the
 * destination that is handed to publication last. The options are checked first, then each slide
 * gets a plan holding its layout and new part name, and only then is the clone made. Table styles,
 * fonts, comments, slides and sections follow, each step reading a private copy of the source
 * package that some steps rewrite. One ImportCall carries the shared state: the map of jump
 * targets, the maps from source parts to placed parts, and the diagnostics. The step order
 * matters, because later steps read what earlier ones recorded or rewrote.
 */
#include "engine/import/import_slides.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/propagate.h"
#include "engine/document/materialize.h"
#include "engine/document/part_numbering.h"
#include "engine/document/resolve.h"
#include "engine/import/classic_comments.h"
#include "engine/import/classify.h"
#include "engine/import/font_import.h"
#include "engine/import/global_relationships.h"
#include "engine/import/layout_carry.h"
#include "engine/import/layout_mapping.h"
#include "engine/import/notes_formatting.h"
#include "engine/import/sections.h"
#include "engine/import/slide_copy.h"
#include "engine/import/table_styles.h"
#include "engine/slides/notes_master.h"
#include "opc/relationships.h"
#include "pml/names.h"

namespace kavlo::engine {

namespace {

KavloError import_error(std::string message) {
  return KavloError::InvalidPresentationMutation{std::string(kImportSlideLabel), std::move(message)};
}

// What was decided for one selected slide. choose_layout fills exactly one of `layout` and
// `source_layout`, and copy_slides relies on it: it dereferences `source_layout` unchecked when
// `layout` is empty.
struct ImportedSlidePlan {
  std::size_t source_index = 0;
  std::optional<std::size_t> layout;         // a destination layout
  std::optional<std::string> source_layout;  // or a source layout carried along
  std::string slide_part;
};

// The part the first internal relationship of `type` of `part` leads to;
// empty when there is none.
std::string first_target_of_type(const opc::Package& package, std::string_view part, std::string_view type) {
  // A part without a relationship set and one without a match both give the empty string, so
  // callers test for empty before recording the result. An external target names no part and is
  // passed over even when its Type fits.
  const opc::RelationshipSet* set = package.relationship_set(part);
  if (set == nullptr) return {};
  for (const opc::Relationship& r : set->relationships)
    if (r.type == type && !opc::is_external_target_mode(r)) return opc::resolve_relationship_target(part, r.target);
  return {};
}

// The line telling that the source slides are of another size than the
// destination's; their shapes keep their positions.
std::optional<std::string> slide_size_difference(const Presentation& destination, const Presentation& source) {
  const auto& to = destination.presentation->slide_size;
  const auto& from = source.presentation->slide_size;
  // A presentation that states no slide size cannot be compared, so it gives no line, as equal
  // sizes do.
  if (!to || !from || (to->cx == from->cx && to->cy == from->cy)) return std::nullopt;
  // With a 9144000x6858000 source and a 12192000x6858000 destination the line reads "source slide
  // size 9144000x6858000 EMU differs from the destination's 12192000x6858000 EMU", followed by the
  // note on positions.
  return "source slide size " + std::to_string(from->cx) + "x" + std::to_string(from->cy) +
         " EMU differs from the destination's " + std::to_string(to->cx) + "x" + std::to_string(to->cy) +
         " EMU: shapes keep their positions";
}

// Notes slide `notes` of source slide `index` prepared (in the import's
// private `package`) to keep the look its source notes master gave it.
// When that look cannot be carried, the notes slide is left as it stands
// to take the destination's notes master, and a diagnostic says why.
void carry_notes_formatting(const Presentation& source, opc::Package& package, const std::string& notes,
                            std::size_t index, const Presentation& stage, std::vector<std::string>& diagnostics) {
  // The bytes and the relationship set are saved as values, not as the pointers returned, because
  // import_notes_slide works on the same package and may replace what they point to.
  const base::SharedBytes* bytes = package.part_bytes(notes);
  const std::optional<base::SharedBytes> saved_bytes =
      bytes != nullptr ? std::optional<base::SharedBytes>(*bytes) : std::nullopt;
  const opc::RelationshipSet* set = package.relationship_set(notes);
  std::optional<opc::RelationshipSet> saved_set =
      set != nullptr ? std::optional<opc::RelationshipSet>(*set) : std::nullopt;
  auto prepared = import_notes_slide(source, package, notes, stage);
  if (prepared) return;
  if (saved_bytes) package.set_part_bytes(notes, *saved_bytes);
  // Restoring has two cases: a set that existed is put back, and where there was none, a set added
  // by the failed attempt is taken away. The failure becomes a diagnostic and does not stop the
  // import.
  if (saved_set) {
    package.set_relationship_set(notes, std::move(*saved_set));
  } else {
    package.take_relationship_set(notes);
  }
  diagnostics.push_back("source slide " + std::to_string(index) + " notes " + notes +
                        ": the source notes master's formatting is not carried (" + prepared.error().message() +
                        "), the notes take the destination notes master");
}

// The state of one import call and its steps, in the order they run.
struct ImportCall {
  // The first four members are references to import_slide's arguments, so an ImportCall must not
  // outlive that call.
  Presentation& destination;
  const Presentation& source;
  const std::vector<std::size_t>& selected;
  const SlideImportOptions& options;
  // The working copy of the source. Steps such as carry_notes_formatting and import_table_styles
  // rewrite parts in it, while `source` itself stays const.
  opc::Package source_package;
  // The source package before the keep-source-formatting check prepares the
  // masters in it.
  opc::Package as_read;
  // Source slide part name to destination slide part name, for slides already there
  // (map_existing_slides) and for those being imported (plan_slides).
  PartNameMap jump_map;
  std::vector<std::string> diagnostics;
  // Filled by check_source_formatting_closure over all the slides, so both stay empty unless the
  // source formatting is kept.
  PartNameSet formatting, prepared_masters;
  ClassifyState classified;
  std::vector<ImportedSlidePlan> plans;
  bool any_notes = false;
  // One instance of each map serves the whole call, so what is recorded for one slide is there for
  // the next. `layout_map` is merged into `global_part_map` at the end.
  PartNameMap global_part_map, copied_part_map, layout_map;
  // Entry i belongs to plans[i]; complete_global_part_map indexes both with the same i.
  std::vector<std::string> destination_layouts;  // per plan
  // The stage presentation's relationship Ids before any step adds to them.
  RelationshipIds preallocated{opc::RelationshipList()};

  // `as_read` is copied from the member `source_package`, since the parameter has been moved from
  // by then. This needs `source_package` declared before `as_read`, because members are
  // initialised in declaration order.
  ImportCall(Presentation& to, const Presentation& from, const std::vector<std::size_t>& slides,
             const SlideImportOptions& chosen, opc::Package package)
      : destination(to), source(from), selected(slides), options(chosen), source_package(std::move(package)),
        as_read(source_package) {}

  // Source slides paired with existing destination slides, for the jumps.
  std::expected<void, KavloError> map_existing_slides(const std::vector<std::pair<std::size_t, std::size_t>>& slide_map,
                                                      const std::unordered_set<std::size_t>& selected_set) {
    // Only the source side must be unique: the pairs {2,0} and {3,0} both pass, while {2,0} with
    // {2,1} is refused. A pair for a selected slide is refused too, because its jumps must lead to
    // the imported copy and a later emplace would not replace the entry.
    const std::size_t source_count = source.slides.size();
    const std::size_t destination_count = destination.slides.size();
    for (const auto& [from, to] : slide_map) {
      if (from >= source_count) return std::unexpected(KavloError::UnknownSlideIndex{from, source_count});
      if (to >= destination_count) return std::unexpected(KavloError::UnknownSlideIndex{to, destination_count});
      const std::string& key = source.slides[from].part_name;
      if (selected_set.contains(from) || jump_map.contains(key))
        return std::unexpected(import_error("duplicate or selected existing slide mapping"));
      jump_map.emplace(key, destination.slides[to].part_name);
    }
    return {};
  }

  // The layout of one planned slide: given, mapped, or carried from the source.
  std::expected<void, KavloError> choose_layout(ImportedSlidePlan& plan) {
    // The options are the same for every slide, so the plans of one call all use destination
    // layouts or all use source layouts. The index in `options.layout` was checked against the
    // destination by check_import_options.
    if (options.keep_source_formatting) {
      auto layout = check_source_formatting_closure(source, source_package, plan.source_index, formatting,
                                                    prepared_masters);
      KAVLO_TRY(layout);
      plan.source_layout = std::move(*layout);
    } else if (options.layout) {
      plan.layout = *options.layout;
    } else {
      auto chosen = map_import_layout(destination, source, plan.source_index);
      KAVLO_TRY(chosen);
      plan.layout = chosen->layout;
      if (chosen->diagnostic) diagnostics.push_back(std::move(*chosen->diagnostic));
    }
    return {};
  }

  // One plan per selected slide, with every check made before staging.
  std::expected<void, KavloError> plan_slides() {
    // One allocator serves the whole loop. The planned parts are not in the destination's package
    // yet, so an allocator made anew for each slide would not know the names already given out.
    media::PartNameAllocator slide_names = part_name_allocator_after_highest(destination.package, "/ppt/slides", "slide");
    classified.main_part = source.main_part_name;
    // This points into the ImportCall itself, so the object must stay where it is from here on.
    classified.drops.diagnostics = &diagnostics;
    plans.reserve(selected.size());
    for (std::size_t index : selected) {
      // The selected indexes are first checked here, before `slide` is bound to the entry.
      if (index >= source.slides.size())
        return std::unexpected(KavloError::UnknownSlideIndex{index, source.slides.size()});
      const SlideEntry& slide = source.slides[index];
      ImportedSlidePlan plan;
      plan.source_index = index;
      KAVLO_TRY(choose_layout(plan));
      const std::optional<std::string> comments =
          slide.comments ? std::optional<std::string>(slide.comments->part_name) : std::nullopt;
      KAVLO_TRY(classify_slide_relationships(source_package, slide.part_name, std::nullopt, comments, classified));
      if (slide.notes) {
        // Makes stage_destination provide a notes master; without notes the stage gets none from
        // this import.
        any_notes = true;
        KAVLO_TRY(classify_slide_relationships(source_package, slide.notes->part_name, slide.part_name, std::nullopt,
                                               classified));
      }
      plan.slide_part = next_free_part_name(slide_names, "xml");
      // All the names are entered before any slide is copied, so the first imported slide can jump
      // to the last. The key is new, as selected slides are distinct and map_existing_slides
      // refused pairs for them.
      jump_map.emplace(slide.part_name, plan.slide_part);
      plans.push_back(std::move(plan));
    }
    return {};
  }

  // The staged clone of the destination, with its notes master when notes
  // come, and the source notes prepared for it.
  std::expected<Presentation, KavloError> stage_destination() {
    Presentation stage = clone_document(destination);
    if (options.keep_source_formatting) {
      // Layouts and masters are compared by their bytes: edits not yet
      // written must be in them.
      auto current = materialize_document_parts(stage, true);
      KAVLO_TRY(current);
      stage.package = std::move(*current);
    }
    // Taken after the package may have been replaced above and before the notes master adds
    // relationships. Taken later, it would count new Ids as old ones, and
    // map_global_dependency_relationships would demand agreement with the source instead of
    // adopting its TargetMode.
    preallocated = relationship_id_set(stage.package, stage.main_part_name);
    if (any_notes) {
      if (!stage.parts.get_or_null<NotesMasterPart>()) KAVLO_TRY(add_notes_master(stage));
      KAVLO_TRY(ensure_notes_master_relationship(stage));
    }
    // Runs once the stage has its notes master, as the stage is passed along for the preparation.
    if (options.keep_source_formatting)
      for (const ImportedSlidePlan& plan : plans)
        if (const auto& notes = source.slides[plan.source_index].notes)
          carry_notes_formatting(source, source_package, notes->part_name, plan.source_index, stage, diagnostics);
    return stage;
  }

  // Every source part whose content the import carries.
  PartNameSet carried_parts() const {
    // Complete only after plan_slides, which fills the sets read here. Being a set, it holds a
    // part shared by several slides once.
    PartNameSet carried = formatting;
    carried.insert(classified.diagrams.begin(), classified.diagrams.end());
    carried.insert(classified.closures.begin(), classified.closures.end());
    for (const ImportedSlidePlan& plan : plans) {
      const SlideEntry& slide = source.slides[plan.source_index];
      carried.insert(slide.part_name);
      if (slide.notes) carried.insert(slide.notes->part_name);
      if (slide.comments) carried.insert(slide.comments->part_name);
    }
    return carried;
  }

  // The planned slides copied into `stage` from `insertion` on.
  std::expected<std::vector<std::size_t>, KavloError> copy_slides(Presentation& stage, std::size_t insertion) {
    // Slides land side by side in plan order: with `insertion` 3 and three plans, the positions
    // are 3, 4 and 5.
    std::vector<std::size_t> indexes;
    std::size_t position = insertion;
    for (const ImportedSlidePlan& plan : plans) {
      std::string layout_part;
      if (plan.layout) {
        // A destination layout index also holds in the stage, which is a clone, and no source
        // layout is added in a call that uses such indexes.
        layout_part = stage.layouts[*plan.layout].part_name;
      } else {
        // `layout_map` is passed to each call, so the layouts placed for earlier slides are known
        // when a later slide uses the same one.
        auto imported = import_source_layout(stage, source_package, as_read, *plan.source_layout, layout_map);
        KAVLO_TRY(imported);
        layout_part = std::move(*imported);
      }
      SlideImportContext context;
      context.slide_part = plan.slide_part;
      context.jump_map = &jump_map;
      context.diagnostics = &diagnostics;
      context.global_part_map = &global_part_map;
      context.copied_part_map = &copied_part_map;
      context.source_slide_index = plan.source_index;
      context.drops = &classified.drops;
      if (const auto* authors = source.parts.get_or_null<CommentAuthorsPart>()) context.source_authors = &authors->get();
      destination_layouts.push_back(layout_part);
      auto copied = copy_slide_parts(stage, source_package, source.slides[plan.source_index], position,
                                     kImportSlideLabel, layout_part, &context);
      KAVLO_TRY(copied);
      indexes.push_back(*copied);
      ++position;
    }
    return indexes;
  }

  // Every presentation-level dependency placed in the stage, for the check
  // of the presentation relationships that reach them.
  std::expected<void, KavloError> complete_global_part_map(const Presentation& stage, bool table_styles_renamed) {
    // The later check skips a dependency that has no entry in this map, and fails for one whose
    // entry has no matching relationship in the stage. Must run after copy_slides, which fills
    // `layout_map` and `destination_layouts`.
    for (const auto& entry : layout_map) global_part_map.insert(entry);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      global_part_map.insert_or_assign(source.slides[plans[i].source_index].part_name, plans[i].slide_part);
      if (!plans[i].source_layout) continue;
      // The master pair is found through the layouts, by following the master relationship of the
      // source layout and of the layout placed for it. Slides that share a master simply assign
      // the pair again.
      const std::string source_master =
          first_target_of_type(source_package, *plans[i].source_layout, pml::rel::kSlideMaster);
      const std::string stage_master = first_target_of_type(stage.package, destination_layouts[i], pml::rel::kSlideMaster);
      if (!source_master.empty() && !stage_master.empty()) global_part_map.insert_or_assign(source_master, stage_master);
    }
    if (table_styles_renamed) {
      auto from = table_styles_part_of(source_package, source.main_part_name);
      KAVLO_TRY(from);
      auto to = table_styles_part_of(stage.package, stage.main_part_name);
      KAVLO_TRY(to);
      if (*from && *to) global_part_map.insert_or_assign(**from, **to);
    }
    const bool any_modern_comments = std::any_of(plans.begin(), plans.end(), [&](const ImportedSlidePlan& plan) {
      return source.slides[plan.source_index].comments.has_value();
    });
    // The author lists are paired only when an imported slide has such comments; otherwise the
    // source's list is left out of the check.
    if (any_modern_comments) {
      const std::string from = first_target_of_type(source_package, source.main_part_name, pml::rel::kAuthors);
      const std::string to = first_target_of_type(stage.package, stage.main_part_name, pml::rel::kAuthors);
      if (!from.empty() && !to.empty()) global_part_map.insert_or_assign(from, to);
    }
    return {};
  }
};

// The option checks made before anything is read.
std::expected<void, KavloError> check_import_options(const Presentation& destination,
                                                     const SlideImportOptions& options) {
  const std::size_t destination_count = destination.slides.size();
  // An index equal to the slide count is valid and means appending: with 5 slides, 5 passes and 6
  // is refused. A layout index must be below the layout count.
  if (options.index && *options.index > destination_count)
    return std::unexpected(KavloError::UnknownSlideIndex{*options.index, destination_count});
  if (options.layout && options.keep_source_formatting)
    return std::unexpected(import_error("a destination layout and keep_source_formatting exclude each other"));
  if (options.layout && *options.layout >= destination.layouts.size())
    return std::unexpected(KavloError::UnknownLayoutIndex{*options.layout, destination.layouts.size()});
  return {};
}

}  // namespace

std::expected<SlideImportResult, KavloError> import_slide(Presentation& destination, const Presentation& source,
                                                          const std::vector<std::size_t>& selected,
                                                          const SlideImportOptions& options,
                                                          const std::vector<std::pair<std::size_t, std::size_t>>& slide_map,
                                                          const PublishOptions& publish) {
  KAVLO_TRY(check_import_options(destination, options));
  const std::size_t insertion = options.index.value_or(destination.slides.size());
  SlideImportResult result;
  // An empty selection succeeds with an empty result, but only after the options have passed;
  // `slide_map` is not looked at.
  if (selected.empty()) return result;
  const std::unordered_set<std::size_t> selected_set(selected.begin(), selected.end());
  // The set drops repeats, so a smaller size reveals them: {1, 3, 1} gives a set of 2 for 3
  // selected indexes.
  if (selected_set.size() < selected.size()) return std::unexpected(import_error("duplicate selected source slide"));

  auto materialized = materialize_document_parts(source, true);
  KAVLO_TRY(materialized);
  ImportCall call(destination, source, selected, options, std::move(*materialized));
  KAVLO_TRY(call.map_existing_slides(slide_map, selected_set));
  if (auto differs = slide_size_difference(destination, source)) call.diagnostics.push_back(std::move(*differs));
  KAVLO_TRY(call.plan_slides());

  auto staged = call.stage_destination();
  KAVLO_TRY(staged);
  Presentation& stage = *staged;
  const PartNameSet carried = call.carried_parts();
  // The tables of the carried parts keep their styles; the parts are
  // rewritten in the source package, from which the copies below are made.
  auto table_styles =
      import_table_styles(stage, source.main_part_name, call.source_package, carried, call.global_part_map);
  KAVLO_TRY(table_styles);
  // Collected after the table styles step, so that the typefaces are read from the parts as they
  // will be copied.
  auto typefaces = collect_used_typefaces(call.source_package, carried);
  KAVLO_TRY(typefaces);
  KAVLO_TRY(import_embedded_fonts(stage, source, call.source_package, *typefaces, call.global_part_map));
  KAVLO_TRY(import_classic_comments(stage, source, call.source_package, selected, call.global_part_map));
  auto indexes = call.copy_slides(stage, insertion);
  KAVLO_TRY(indexes);

  if (options.keep_sections && !source.presentation->sections.empty()) {
    std::vector<std::size_t> order;
    order.reserve(call.plans.size());
    // Selection order, which is also the order of the new slides from `insertion` on.
    for (const ImportedSlidePlan& plan : call.plans) order.push_back(plan.source_index);
    KAVLO_TRY(import_sections(stage, source, order, insertion));
  }
  KAVLO_TRY(call.complete_global_part_map(stage, !table_styles->empty()));
  // Comes after every step that places parts or adds relationships, and before publication, so a
  // mismatch still stops the import.
  KAVLO_TRY(map_global_dependency_relationships(stage, source.main_part_name, call.source_package,
                                                call.global_part_map, call.preallocated));

  // `stage` is moved from here and must not be read afterwards. The indexes and diagnostics are
  // handed out only once publication has succeeded; on an error the caller gets the error alone.
  KAVLO_TRY(publish_staged_document(destination, std::move(stage), publish));
  result.indexes = std::move(*indexes);
  result.diagnostics = std::move(call.diagnostics);
  return result;
}

}  // namespace kavlo::engine
