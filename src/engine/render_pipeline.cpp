/*
 * Turns the parts of a package into laid-out pages in two stages. The first follows the slide list
 * of the main part, reads each slide with its layout, master and theme, and builds one scene per
 * slide; the second consumes those scenes, renders them and hands everything on in one result.
 * Inputs, scenes, direction lists and pages all keep the order of the slide list, so one index
 * means the same slide in each. The first error ends the run, and no partial result is returned.
 */
#include "engine/render_pipeline.h"

#include <map>
#include <utility>

#include "base/propagate.h"
#include "dml/table/style_reader.h"
#include "dml/theme/error.h"
#include "engine/load.h"
#include "engine/materialize.h"
#include "engine/presentation.h"
#include "engine/render_fonts.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/presentation_part.h"
#include "render/render.h"
#include "scene/build.h"
#include "scene/error.h"
#include "scene/paint.h"
#include "scene/picture_fill.h"
#include "scene/prepared_text.h"
#include "scene/sources.h"

namespace kavlo::engine {

namespace {

// An inch is 914400 EMU and 72 points, and 914400 / 72 = 12700.
constexpr double kEmuPerPoint = 12700.0;

// The payload of `part`, MissingPart when the package lacks it.
std::expected<base::SharedBytes, KavloError> payload_of(const opc::Package& package, std::string_view part) {
  return part_bytes_or_missing(package, part);
}

// Parsed parts of one run by part name: a layout, master or theme that many
// slides share is read once.
template <class Model>
using PartCache = std::map<std::string, std::shared_ptr<const Model>, std::less<>>;

using SlideReader = xml::XmlResult<pml::SlidePart> (*)(std::string_view);

// Slides, layouts and masters share one model type, so `reader` alone decides which kind of part
// is accepted. A parse error is reported under the name of the part it came from.
std::expected<std::shared_ptr<const pml::SlidePart>, KavloError> read_slide_family(const opc::Package& package,
                                                                                  const std::string& part,
                                                                                  SlideReader reader) {
  auto bytes = payload_of(package, part);
  KAVLO_TRY(bytes);
  auto model = reader(bytes->view());
  if (!model) return std::unexpected(malformed_part_error(part, model.error()));
  return std::make_shared<const pml::SlidePart>(std::move(*model));
}

// A failed read is not cached. The key is the part name alone, so one cache must serve one package
// and one kind of part: a layout and a master cache must not be mixed, since a hit returns without
// consulting `reader`.
std::expected<std::shared_ptr<const pml::SlidePart>, KavloError> cached_slide_family(
    const opc::Package& package, const std::string& part, SlideReader reader, PartCache<pml::SlidePart>& cache) {
  if (auto found = cache.find(part); found != cache.end()) return found->second;
  auto read = read_slide_family(package, part, reader);
  KAVLO_TRY(read);
  // The cache takes its own reference before the pointer is moved out below; the other way round
  // it would store null.
  cache.emplace(part, *read);
  return std::move(*read);
}

std::expected<std::shared_ptr<const dml::theme::Theme>, KavloError> cached_theme(
    const opc::Package& package, const std::string& part, PartCache<dml::theme::Theme>& cache) {
  if (auto found = cache.find(part); found != cache.end()) return found->second;
  auto bytes = payload_of(package, part);
  KAVLO_TRY(bytes);
  auto theme = dml::theme::read_theme_part(*bytes);
  // Theme errors have their own type, so their text is formed here instead of going through
  // malformed_part_error.
  if (!theme) return std::unexpected(KavloError::MalformedPart{part, dml::theme::format_theme_error(theme.error())});
  auto shared = std::make_shared<const dml::theme::Theme>(std::move(*theme));
  cache.emplace(part, shared);
  return shared;
}

// The slide part an entry of the slide list names, through the main part's
// relationships.
std::expected<std::string, KavloError> slide_part_of_entry(const opc::RelationshipSet& relationships,
                                                           std::string_view main_part, const std::string& rel_id) {
  const opc::Relationship* found = opc::find_relationship_by_id(relationships.relationships, rel_id);
  if (found == nullptr) return std::unexpected(KavloError::MissingRelationship{std::string(main_part), rel_id});
  KAVLO_TRY(check_relationship_type(main_part, *found, pml::rel::kSlide));
  // Called only for its failure; the part name itself is worked out by the next statement.
  KAVLO_TRY(resolve_internal_target(main_part, *found));
  return opc::resolve_relationship_target(main_part, found->target);
}

// The relationship lists the scene builder reads for one page.
const opc::RelationshipSet* relationships_or_null(const opc::Package& package, const std::string& part) {
  // An empty part name is answered with null without asking the package.
  return part.empty() ? nullptr : package.relationship_set(part);
}

}  // namespace

KavloError render_error_to_core(const render::RenderError& error) {
  return KavloError::Render{render::format_render_error(error)};
}

// Follows one link of the chain from slide to layout to master to theme. A source with no
// relationship list and a list without the wanted type end in the same Render error, which names
// the source and the type; a target that fails the internal check keeps its own error.
std::expected<std::string, KavloError> resolve_typed_relationship(const opc::Package& package,
                                                                  std::string_view source, std::string_view type) {
  if (const opc::RelationshipSet* set = package.relationship_set(source)) {
    if (const opc::Relationship* found = opc::find_relationship_by_type(set->relationships, type)) {
      KAVLO_TRY(resolve_internal_target(source, *found));
      return opc::resolve_relationship_target(source, found->target);
    }
  }
  std::string message(source);
  message += ": missing relationship ";
  message += type;
  return std::unexpected(KavloError::Render{std::move(message)});
}

std::expected<std::optional<dml::table::TableStyleList>, KavloError> load_presentation_table_styles(
    const opc::Package& package, std::string_view main_part) {
  using Result = std::optional<dml::table::TableStyleList>;
  const opc::RelationshipSet* set = package.relationship_set(main_part);
  // Table styles are optional: no relationship list, or no relationship of this type, gives an
  // empty result and not an error. Once a relationship is there, a missing or malformed part does
  // stop the run.
  if (set == nullptr) return Result{};
  // Only the first relationship of the type counts; later ones are not looked at.
  const opc::Relationship* found = opc::find_relationship_by_type(set->relationships, pml::rel::kTableStyles);
  if (found == nullptr) return Result{};
  const std::string target = opc::resolve_relationship_target(main_part, found->target);
  auto bytes = payload_of(package, target);
  KAVLO_TRY(bytes);
  auto list = dml::table::read_table_style_list(bytes->view());
  if (!list) return std::unexpected(malformed_part_error(target, list.error()));
  return Result{std::move(*list)};
}

// The nearest mapping wins: the slide's own, then the layout's, then the master's. For example, a
// slide without an override on a layout with its own mapping gets the layout's, while a slide
// whose override asks for the master's mapping gets the master's on that same layout.
dml::ColorMap choose_slide_color_map(const pml::SlidePart& slide, const pml::SlidePart& layout,
                                     const pml::SlidePart& master) {
  // Worked out first because two of the paths below end in it. A master without a map gives the
  // default one.
  const dml::ColorMap master_map = master.color_map ? master.color_map->resolution_map() : dml::ColorMap::default_map();
  if (slide.color_map_override) {
    if (const auto* own = std::get_if<pml::OverrideColorMapping>(&slide.color_map_override->mapping))
      return dml::ColorMap{own->color_slots};
    // The slide asks for the master's map: a layout override does not apply.
    return master_map;
  }
  if (layout.color_map_override) {
    // A layout override without slots of its own falls through to the master's map.
    if (const auto* own = std::get_if<pml::OverrideColorMapping>(&layout.color_map_override->mapping))
      return dml::ColorMap{own->color_slots};
  }
  return master_map;
}

// Slide content is read from `package`, while `document` serves only the font database. An edit
// that lives only in the document's models is therefore not seen here until it has been written
// into the package that is passed.
std::expected<PreparedSlides, KavloError> prepare_slide_scenes(const Presentation& document,
                                                                const opc::Package& package,
                                                                std::vector<text::CallerFont> caller_fonts,
                                                                bool keep_slide_models) {
  // The main part and its model.
  const std::optional<std::string> main = opc::main_document_part_name(package.package_relationships.relationships);
  if (!main) {
    // The error carries whether a relationship of the strict type exists, so a caller can tell
    // such a package from one with no main document at all.
    const bool strict = opc::find_relationship_by_type(package.package_relationships.relationships,
                                                       pml::rel::kStrictOfficeDocument) != nullptr;
    return std::unexpected(KavloError::MissingMainDocument{strict});
  }
  const std::string& main_part = *main;
  auto main_bytes = payload_of(package, main_part);
  KAVLO_TRY(main_bytes);
  auto presentation = pml::read_presentation_part(main_bytes->view());
  if (!presentation) return std::unexpected(malformed_part_error(main_part, presentation.error()));

  // The text style, table styles and fonts are stored in `out` before the loop, because each scene
  // is built from pointers to these members.
  PreparedSlides out;
  if (presentation->default_text_style) out.default_text_style = *presentation->default_text_style;
  // A slide size of 12192000 by 6858000 EMU gives a page of 960 by 540 points. Without a slide
  // size the page keeps the values `out` started with.
  if (presentation->slide_size) {
    out.page_width = static_cast<double>(presentation->slide_size->cx) / kEmuPerPoint;
    out.page_height = static_cast<double>(presentation->slide_size->cy) / kEmuPerPoint;
  }
  auto table_styles = load_presentation_table_styles(package, main_part);
  KAVLO_TRY(table_styles);
  out.table_styles = std::move(*table_styles);

  const opc::RelationshipSet* main_relationships = package.relationship_set(main_part);
  // The table style step accepts a missing list, so it is caught here. This happens before the
  // slide list is looked at, so even a deck with no slides needs the list.
  if (main_relationships == nullptr)
    return std::unexpected(KavloError::Render{"presentation relationships are missing"});

  auto fonts = build_font_database(document, std::move(caller_fonts));
  KAVLO_TRY(fonts);
  out.fonts = std::move(*fonts);

  const std::vector<pml::IdListEntry>& entries = presentation->slides.entries;
  out.inputs.reserve(entries.size());
  out.scenes.reserve(entries.size());
  // Caches last for one run, and the inputs share ownership of what they hold, so the models
  // outlive the caches. Thirty slides on one layout read that layout once. Slides are not cached.
  PartCache<pml::SlidePart> layouts;
  PartCache<pml::SlidePart> masters;
  PartCache<dml::theme::Theme> themes;
  for (const pml::IdListEntry& entry : entries) {
    SlideRenderInput input;
    auto slide_part = slide_part_of_entry(*main_relationships, main_part, entry.rel_id);
    KAVLO_TRY(slide_part);
    input.slide_part = std::move(*slide_part);
    // Every relationship is resolved before any part is read.
    auto layout_part = resolve_typed_relationship(package, input.slide_part, pml::rel::kSlideLayout);
    KAVLO_TRY(layout_part);
    input.layout_part = std::move(*layout_part);
    // Each step starts from the part found by the one before: the master is looked up from the
    // layout and the theme from the master, not from the slide.
    auto master_part = resolve_typed_relationship(package, input.layout_part, pml::rel::kSlideMaster);
    KAVLO_TRY(master_part);
    input.master_part = std::move(*master_part);
    auto theme_part = resolve_typed_relationship(package, input.master_part, pml::rel::kTheme);
    KAVLO_TRY(theme_part);
    input.theme_part = std::move(*theme_part);

    auto slide = read_slide_family(package, input.slide_part, &pml::read_slide_part);
    KAVLO_TRY(slide);
    input.slide = std::move(*slide);
    auto layout = cached_slide_family(package, input.layout_part, &pml::read_slide_layout_part, layouts);
    KAVLO_TRY(layout);
    input.layout = std::move(*layout);
    auto master = cached_slide_family(package, input.master_part, &pml::read_slide_master_part, masters);
    KAVLO_TRY(master);
    input.master = std::move(*master);
    auto theme = cached_theme(package, input.theme_part, themes);
    KAVLO_TRY(theme);
    input.theme = std::move(*theme);

    // The context borrows from `input` and `out` through plain pointers, so both must stay in
    // place until build_slide_scene has returned.
    scene::SceneContext context;
    context.theme = input.theme.get();
    context.color_map = choose_slide_color_map(*input.slide, *input.layout, *input.master);
    context.slide = scene::source_page(*input.slide);
    context.layout = scene::source_page(*input.layout);
    context.master = scene::source_page(*input.master);
    context.default_text_style = &out.default_text_style;
    // Null stands for a deck without table styles.
    context.table_styles = out.table_styles ? &*out.table_styles : nullptr;

    const scene::PartContentTypes parts =
        scene::build_part_content_types(package, input.slide_part, input.layout_part, input.master_part);
    const scene::HyperlinkTargets hyperlinks = scene::collect_hyperlink_targets(
        relationships_or_null(package, input.slide_part), relationships_or_null(package, input.layout_part),
        relationships_or_null(package, input.master_part));
    const scene::ChartRelationshipTables charts =
        scene::build_chart_relationship_tables(package, input.slide_part, input.layout_part, input.master_part);
    auto built = scene::build_slide_scene(context, &parts, &hyperlinks, &charts, &out.fonts, out.page_width,
                                          out.page_height);
    // The error text is prefixed with the slide's part name, as the description alone need not
    // tell which slide failed.
    if (!built) {
      return std::unexpected(
          KavloError::Render{input.slide_part + ": " + scene::describe_style_reference_error(built.error())});
    }
    // The scene and its input are added in the same pass, after every step that can fail, so the
    // two lists stay paired by index.
    out.scenes.push_back(std::move(*built));
    // Dropped only now, since the scene was built from this model. The layout, master and theme
    // stay in the input either way.
    if (!keep_slide_models) input.slide.reset();
    out.inputs.push_back(std::move(input));
  }

  // Read last, so an invalid number is reported only when every slide was built. An absent number
  // means the count starts at 1.
  auto first = pml::read_first_slide_number(presentation->root_attributes);
  if (!first) return std::unexpected(KavloError::Render{first.error().message()});
  out.first_slide_number = first->value_or(1);
  return out;
}

// Takes the prepared slides by value and empties them: their contents move into the render input
// and then into the result, without copying scenes or fonts.
std::expected<PresentationRender, KavloError> render_prepared_slides(PreparedSlides prepared) {
  // Counted before the scenes are moved away, because the count is needed again for the check
  // after rendering.
  const std::size_t scene_count = prepared.scenes.size();
  std::vector<render::PageDirectionLists> directions;
  directions.reserve(scene_count);
  // The direction lists leave their scenes here and go to the renderer as a separate list in the
  // same order. The scenes in the result no longer carry them; readers must use the list returned
  // beside the scenes.
  for (scene::SlideScene& scene : prepared.scenes) directions.push_back(std::move(scene.paragraph_directions));
  render::RenderInput input{std::move(prepared.scenes), std::nullopt};
  auto pages = render::render_document(input, prepared.fonts, &directions, prepared.first_slide_number);
  if (!pages) return std::unexpected(render_error_to_core(pages.error()));
  // Callers pair pages with inputs and scenes by index, so a differing page count is an error
  // instead of a shifted result.
  if (pages->pages.size() != scene_count) {
    return std::unexpected(KavloError::Render{"rendered " + std::to_string(pages->pages.size()) + " pages for " +
                                              std::to_string(scene_count) + " slides"});
  }
  // The values are matched to the members by position, so their order must follow the declaration
  // of PresentationRender. The fonts can move only now that rendering has finished with them, and
  // the scenes come back out of the render input.
  PresentationRender out{std::move(*pages),
                         std::move(prepared.fonts),
                         std::move(prepared.inputs),
                         std::move(prepared.default_text_style),
                         std::move(prepared.table_styles),
                         prepared.first_slide_number,
                         prepared.page_width,
                         prepared.page_height,
                         std::move(input.scenes),
                         std::move(directions)};
  return out;
}

// Runs both stages on a package the caller has already brought up to date, and keeps the fonts,
// scenes and inputs beside the pages.
std::expected<PresentationRender, KavloError> render_presentation_pages(const Presentation& document,
                                                                         const opc::Package& package,
                                                                         std::vector<text::CallerFont> caller_fonts) {
  auto prepared = prepare_slide_scenes(document, package, std::move(caller_fonts));
  KAVLO_TRY(prepared);
  return render_prepared_slides(std::move(*prepared));
}

std::expected<scene::RenderedDocument, KavloError> render_all_pages(const Presentation& document,
                                                                    const std::vector<text::CallerFont>& caller_fonts) {
  // The stages read part bytes, so the document's models are first written out to a package;
  // without this, pending edits would be missing from the pages.
  auto package = materialize_document_parts(document, true);
  KAVLO_TRY(package);
  auto run = render_presentation_pages(document, *package, caller_fonts);
  KAVLO_TRY(run);
  // Only the pages are kept; the fonts, scenes and models of the run are released on return.
  return std::move(run->pages);
}

}  // namespace kavlo::engine
