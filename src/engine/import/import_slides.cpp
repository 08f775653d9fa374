#include "engine/import/import_slides.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/propagate.h"
#include "engine/document/materialize.h"
#include "engine/document/media.h"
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

struct ImportedSlidePlan {
  std::size_t source_index = 0;
  std::optional<std::size_t> layout;         // a destination layout
  std::optional<std::string> source_layout;  // or a source layout carried along
  std::string slide_part;
};

// The part the first internal relationship of `type` of `part` leads to;
// empty when there is none.
std::string first_target_of_type(const opc::Package& package, std::string_view part, std::string_view type) {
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
  if (!to || !from || (to->cx == from->cx && to->cy == from->cy)) return std::nullopt;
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
  const base::SharedBytes* bytes = package.part_bytes(notes);
  const std::optional<base::SharedBytes> saved_bytes =
      bytes != nullptr ? std::optional<base::SharedBytes>(*bytes) : std::nullopt;
  const opc::RelationshipSet* set = package.relationship_set(notes);
  std::optional<opc::RelationshipSet> saved_set =
      set != nullptr ? std::optional<opc::RelationshipSet>(*set) : std::nullopt;
  auto prepared = import_notes_slide(source, package, notes, stage);
  if (prepared) return;
  if (saved_bytes) package.set_part_bytes(notes, *saved_bytes);
  if (saved_set) {
    package.set_relationship_set(notes, std::move(*saved_set));
  } else {
    package.take_relationship_set(notes);
  }
  diagnostics.push_back("source slide " + std::to_string(index) + " notes " + notes +
                        ": the source notes master's formatting is not carried (" + prepared.error().message() +
                        "), the notes take the destination notes master");
}

}  // namespace

std::expected<SlideImportResult, KavloError> import_slide(Presentation& destination, const Presentation& source,
                                                          const std::vector<std::size_t>& selected,
                                                          const SlideImportOptions& options,
                                                          const std::vector<std::pair<std::size_t, std::size_t>>& slide_map,
                                                          const PublishOptions& publish) {
  const std::size_t destination_count = destination.slides.size();
  if (options.index && *options.index > destination_count)
    return std::unexpected(KavloError::UnknownSlideIndex{*options.index, destination_count});
  if (options.layout && options.keep_source_formatting)
    return std::unexpected(import_error("a destination layout and keep_source_formatting exclude each other"));
  if (options.layout && *options.layout >= destination.layouts.size())
    return std::unexpected(KavloError::UnknownLayoutIndex{*options.layout, destination.layouts.size()});
  const std::size_t insertion = options.index.value_or(destination_count);
  SlideImportResult result;
  if (selected.empty()) return result;
  const std::unordered_set<std::size_t> selected_set(selected.begin(), selected.end());
  if (selected_set.size() < selected.size()) return std::unexpected(import_error("duplicate selected source slide"));

  auto materialized = materialize_document_parts(source, true);
  KAVLO_TRY(materialized);
  opc::Package& source_package = *materialized;
  // Before the keep-source-formatting check prepares the masters in it.
  const opc::Package as_read = source_package;

  PartNameMap jump_map;
  const std::size_t source_count = source.slides.size();
  for (const auto& [from, to] : slide_map) {
    if (from >= source_count) return std::unexpected(KavloError::UnknownSlideIndex{from, source_count});
    if (to >= destination_count) return std::unexpected(KavloError::UnknownSlideIndex{to, destination_count});
    const std::string& key = source.slides[from].part_name;
    if (selected_set.contains(from) || jump_map.contains(key))
      return std::unexpected(import_error("duplicate or selected existing slide mapping"));
    jump_map.emplace(key, destination.slides[to].part_name);
  }

  std::vector<std::string> diagnostics;
  if (auto differs = slide_size_difference(destination, source)) diagnostics.push_back(std::move(*differs));
  PartNameAllocator slide_names = new_part_name_allocator("/ppt/slides", "slide", destination.package);
  PartNameSet formatting, prepared_masters;
  ClassifyState classified;
  classified.main_part = source.main_part_name;
  classified.drops.diagnostics = &diagnostics;
  std::vector<ImportedSlidePlan> plans;
  plans.reserve(selected.size());
  bool any_notes = false;
  for (std::size_t index : selected) {
    if (index >= source_count) return std::unexpected(KavloError::UnknownSlideIndex{index, source_count});
    const SlideEntry& slide = source.slides[index];
    ImportedSlidePlan plan;
    plan.source_index = index;
    if (!options.keep_source_formatting) {
      if (options.layout) {
        plan.layout = *options.layout;
      } else {
        auto chosen = map_import_layout(destination, source, index);
        KAVLO_TRY(chosen);
        plan.layout = chosen->layout;
        if (chosen->diagnostic) diagnostics.push_back(std::move(*chosen->diagnostic));
      }
    } else {
      auto layout = check_source_formatting_closure(source, source_package, index, formatting, prepared_masters);
      KAVLO_TRY(layout);
      plan.source_layout = std::move(*layout);
    }
    const std::optional<std::string> comments =
        slide.comments ? std::optional<std::string>(slide.comments->part_name) : std::nullopt;
    KAVLO_TRY(classify_slide_relationships(source_package, slide.part_name, std::nullopt, comments, classified));
    if (slide.notes) {
      any_notes = true;
      KAVLO_TRY(
          classify_slide_relationships(source_package, slide.notes->part_name, slide.part_name, std::nullopt, classified));
    }
    plan.slide_part = next_free_part_name(slide_names, "xml");
    jump_map.emplace(slide.part_name, plan.slide_part);
    plans.push_back(std::move(plan));
  }

  Presentation stage = clone_document(destination);
  if (options.keep_source_formatting) {
    // Layouts and masters are compared by their bytes: edits not yet
    // written must be in them.
    auto current = materialize_document_parts(stage, true);
    KAVLO_TRY(current);
    stage.package = std::move(*current);
  }
  const std::unordered_set<std::string> preallocated = relationship_id_set(stage.package, stage.main_part_name);
  if (any_notes) {
    if (!stage.parts.get_or_null<NotesMasterPart>()) KAVLO_TRY(add_notes_master(stage));
    KAVLO_TRY(ensure_notes_master_relationship(stage));
  }
  if (options.keep_source_formatting)
    for (const ImportedSlidePlan& plan : plans)
      if (const auto& notes = source.slides[plan.source_index].notes)
        carry_notes_formatting(source, source_package, notes->part_name, plan.source_index, stage, diagnostics);

  // Every source part whose content the import carries.
  PartNameSet carried = formatting;
  carried.insert(classified.diagrams.begin(), classified.diagrams.end());
  carried.insert(classified.closures.begin(), classified.closures.end());
  for (const ImportedSlidePlan& plan : plans) {
    const SlideEntry& slide = source.slides[plan.source_index];
    carried.insert(slide.part_name);
    if (slide.notes) carried.insert(slide.notes->part_name);
    if (slide.comments) carried.insert(slide.comments->part_name);
  }

  PartNameMap global_part_map, copied_part_map, layout_map;
  // The tables of the carried parts keep their styles; the parts are
  // rewritten in the source package, from which the copies below are made.
  auto table_styles = import_table_styles(stage, source.main_part_name, source_package, carried, global_part_map);
  KAVLO_TRY(table_styles);
  auto typefaces = collect_used_typefaces(source_package, carried);
  KAVLO_TRY(typefaces);
  KAVLO_TRY(import_embedded_fonts(stage, source, source_package, *typefaces, global_part_map));
  KAVLO_TRY(import_classic_comments(stage, source, source_package, selected, global_part_map));
  std::size_t position = insertion;
  std::vector<std::string> destination_layouts;  // per plan
  for (const ImportedSlidePlan& plan : plans) {
    std::string layout_part;
    if (plan.layout) {
      layout_part = stage.layouts[*plan.layout].part_name;
    } else {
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
    auto copied = copy_slide_parts(stage, source_package, source.slides[plan.source_index], position, kImportSlideLabel,
                                   layout_part, &context);
    KAVLO_TRY(copied);
    result.indexes.push_back(*copied);
    ++position;
  }

  if (options.keep_sections && !source.presentation->sections.empty()) {
    std::vector<std::size_t> order;
    order.reserve(plans.size());
    for (const ImportedSlidePlan& plan : plans) order.push_back(plan.source_index);
    KAVLO_TRY(import_sections(stage, source, order, insertion));
  }

  // Every presentation-level dependency placed in the stage, then the
  // check of the presentation relationships that reach them.
  for (const auto& entry : layout_map) global_part_map.insert(entry);
  for (std::size_t i = 0; i < plans.size(); ++i) {
    global_part_map.insert_or_assign(source.slides[plans[i].source_index].part_name, plans[i].slide_part);
    if (!plans[i].source_layout) continue;
    const std::string source_master = first_target_of_type(source_package, *plans[i].source_layout, pml::rel::kSlideMaster);
    const std::string stage_master = first_target_of_type(stage.package, destination_layouts[i], pml::rel::kSlideMaster);
    if (!source_master.empty() && !stage_master.empty()) global_part_map.insert_or_assign(source_master, stage_master);
  }
  if (!table_styles->empty()) {
    auto from = table_styles_part_of(source_package, source.main_part_name);
    KAVLO_TRY(from);
    auto to = table_styles_part_of(stage.package, stage.main_part_name);
    KAVLO_TRY(to);
    if (*from && *to) global_part_map.insert_or_assign(**from, **to);
  }
  const bool any_modern_comments = std::any_of(plans.begin(), plans.end(), [&](const ImportedSlidePlan& plan) {
    return source.slides[plan.source_index].comments.has_value();
  });
  if (any_modern_comments) {
    const std::string from = first_target_of_type(source_package, source.main_part_name, pml::rel::kAuthors);
    const std::string to = first_target_of_type(stage.package, stage.main_part_name, pml::rel::kAuthors);
    if (!from.empty() && !to.empty()) global_part_map.insert_or_assign(from, to);
  }
  KAVLO_TRY(map_global_dependency_relationships(stage, source.main_part_name, source_package, global_part_map,
                                                preallocated));

  KAVLO_TRY(publish_staged_document(destination, std::move(stage), publish));
  result.diagnostics = std::move(diagnostics);
  return result;
}

}  // namespace kavlo::engine
