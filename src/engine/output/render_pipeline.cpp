#include "engine/output/render_pipeline.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <unordered_map>
#include <optional>
#include <utility>

#include "base/propagate.h"
#include "dml/table/style_reader.h"
#include "dml/theme/error.h"
#include "engine/deck/document_info.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/deck/render_fonts.h"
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
#include "smartart/render.h"

namespace kavlo::engine {

namespace {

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

std::expected<std::shared_ptr<const pml::SlidePart>, KavloError> read_slide_family(const opc::Package& package,
                                                                                  const std::string& part,
                                                                                  SlideReader reader) {
  auto bytes = payload_of(package, part);
  KAVLO_TRY(bytes);
  auto model = reader(bytes->view());
  if (!model) return std::unexpected(malformed_part_error(part, model.error()));
  return std::make_shared<const pml::SlidePart>(std::move(*model));
}

std::expected<std::shared_ptr<const pml::SlidePart>, KavloError> cached_slide_family(
    const opc::Package& package, const std::string& part, SlideReader reader, PartCache<pml::SlidePart>& cache) {
  if (auto found = cache.find(part); found != cache.end()) return found->second;
  auto read = read_slide_family(package, part, reader);
  KAVLO_TRY(read);
  cache.emplace(part, *read);
  return std::move(*read);
}

// A theme read for the first time adds its notes of entries left out to
// `left_out`.
std::expected<std::shared_ptr<const dml::theme::Theme>, KavloError> cached_theme(
    const opc::Package& package, const std::string& part, PartCache<dml::theme::Theme>& cache,
    std::vector<std::string>& left_out) {
  if (auto found = cache.find(part); found != cache.end()) return found->second;
  auto theme = read_drawing_theme(package, part, left_out);
  KAVLO_TRY(theme);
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
  KAVLO_TRY(resolve_internal_target(main_part, *found));
  return opc::resolve_relationship_target(main_part, found->target);
}

// A part as its pages draw it: with its SmartArt frames replaced by the
// groups that draw them (the part as read when it has none), and the
// diagnostics of the replacement.
struct DrawnPart {
  std::shared_ptr<const pml::SlidePart> part;
  std::vector<std::string> diagnostics;
  std::unordered_map<std::uint32_t, smartart::FrameBounds> clips;
  std::unordered_map<std::uint32_t, std::string> shared_fits;
  std::map<std::string, std::string, std::less<>> drawing_relationships;
};

// A part's map as the page's SmartArt maps hold it: none when it is empty.
template <class Map>
const Map* unless_empty(const Map& map) {
  return map.empty() ? nullptr : &map;
}

DrawnPart draw_smartart(const opc::Package& package, const std::string& name,
                        std::shared_ptr<const pml::SlidePart> part) {
  smartart::SmartArtPart drawn = smartart::render_part_smartart(package, name, *part);
  if (drawn.part == nullptr) return DrawnPart{std::move(part), {}, {}, {}, {}};
  return DrawnPart{std::move(drawn.part), std::move(drawn.output.diagnostics), std::move(drawn.output.clips),
                   std::move(drawn.output.shared_fits), std::move(drawn.output.drawing_relationships)};
}

// Layouts and masters are drawn once per run, like they are read once.
const DrawnPart& cached_drawn_part(const opc::Package& package, const std::string& name,
                                   const std::shared_ptr<const pml::SlidePart>& part,
                                   std::map<std::string, DrawnPart, std::less<>>& cache) {
  if (auto found = cache.find(name); found != cache.end()) return found->second;
  return cache.emplace(name, draw_smartart(package, name, part)).first->second;
}

// The relationship lists the scene builder reads for one page.
const opc::RelationshipSet* relationships_or_null(const opc::Package& package, std::string_view part) {
  return part.empty() ? nullptr : package.relationship_set(part);
}

}  // namespace

KavloError render_error_to_core(const render::RenderError& error) {
  return KavloError::Render{render::format_render_error(error)};
}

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

std::expected<dml::theme::Theme, KavloError> read_drawing_theme(const opc::Package& package, std::string_view part,
                                                                std::vector<std::string>& left_out) {
  auto bytes = payload_of(package, part);
  KAVLO_TRY(bytes);
  std::vector<std::string> notes;
  auto theme = dml::theme::read_theme_part_for_drawing(*bytes, notes);
  if (!theme) {
    // A theme whose structure or XML cannot be read at all is left out as a
    // whole: its fills, lines and colours resolve as missing entries do and
    // its fonts fall back.
    left_out.push_back(std::string(part) + ": theme left out: " + dml::theme::format_theme_error(theme.error()));
    dml::theme::Theme empty;
    empty.elements.color_scheme.unreadable.fill(true);
    return empty;
  }
  for (std::string& note : notes) left_out.push_back(std::string(part) + ": " + std::move(note));
  return std::move(*theme);
}

std::expected<std::optional<dml::table::TableStyleList>, KavloError> load_presentation_table_styles(
    const opc::Package& package, std::string_view main_part, std::vector<std::string>& left_out) {
  using Result = std::optional<dml::table::TableStyleList>;
  const opc::RelationshipSet* set = package.relationship_set(main_part);
  if (set == nullptr) return Result{};
  // Only the first relationship of the type counts; later ones are not looked at.
  const opc::Relationship* found = opc::find_relationship_by_type(set->relationships, pml::rel::kTableStyles);
  if (found == nullptr) return Result{};
  const std::string target = opc::resolve_relationship_target(main_part, found->target);
  auto bytes = payload_of(package, target);
  if (!bytes) {
    left_out.push_back(target + ": table styles left out: " + bytes.error().message());
    return Result{};
  }
  auto list = dml::table::read_table_style_list(bytes->view());
  if (!list) {
    left_out.push_back(target + ": table styles left out: " + malformed_part_error(target, list.error()).message());
    return Result{};
  }
  return Result{std::move(*list)};
}

dml::ColorMap choose_slide_color_map(const pml::SlidePart& slide, const pml::SlidePart& layout,
                                     const pml::SlidePart& master) {
  const dml::ColorMap master_map = master.color_map ? master.color_map->resolution_map() : dml::ColorMap::default_map();
  // A slide that keeps the master's mapping (a:masterClrMapping, as every
  // slide a layout makes writes it) still takes its layout's override: that
  // is how a layout gives its slides their colours, such as a dark title
  // slide in a light theme.
  if (slide.color_map_override) {
    if (const auto* own = std::get_if<pml::OverrideColorMapping>(&slide.color_map_override->mapping))
      return dml::ColorMap{own->color_slots};
  }
  if (layout.color_map_override) {
    if (const auto* own = std::get_if<pml::OverrideColorMapping>(&layout.color_map_override->mapping))
      return dml::ColorMap{own->color_slots};
  }
  return master_map;
}

namespace {

// What a run does with its scenes. `start` (when set) is called once the
// run's font database is built, before the first scene, with the run and its
// first slide number; `take` gets each slide's scene as soon as it is built,
// with the run so far (its inputs up to the slide before); `finish` (when
// set) is called once every slide is built, while the run's font database is
// still where `start` saw it.
struct SceneSink {
  std::function<void(PreparedSlides&, std::uint32_t first_number)> start;
  std::function<std::expected<void, KavloError>(PreparedSlides&, scene::SlideScene)> take;
  // Called (when set) in place of `take` for a slide the run does not draw.
  std::function<void(PreparedSlides&)> pass;
  std::function<void(PreparedSlides&)> finish;
};

// Per position of the slide list, whether a run draws it: every position
// when `only` is null.
std::vector<bool> drawn_positions(std::size_t slide_count, const std::vector<std::uint64_t>* only) {
  std::vector<bool> drawn(slide_count, only == nullptr);
  if (only != nullptr)
    for (const std::uint64_t position : *only)
      if (position < slide_count) drawn[std::size_t(position)] = true;
  return drawn;
}

// Reads the deck and builds the scene of every slide in slide-list order,
// handing each to `sink` before the next is built. The returned run holds
// no scenes of its own.
std::expected<PreparedSlides, KavloError> build_slide_scenes(const Presentation& document,
                                                             const opc::Package& package,
                                                             std::vector<text::CallerFont> caller_fonts,
                                                             bool keep_slide_models, const SceneSink& sink,
                                                             const std::vector<std::uint64_t>* only = nullptr) {
  // The main part and its model.
  const std::optional<std::string> main = opc::main_document_part_name(package.package_relationships.relationships);
  if (!main) {
    const bool strict = opc::find_relationship_by_type(package.package_relationships.relationships,
                                                       pml::rel::kStrictOfficeDocument) != nullptr;
    return std::unexpected(KavloError::MissingMainDocument{strict});
  }
  const std::string& main_part = *main;
  auto main_bytes = payload_of(package, main_part);
  KAVLO_TRY(main_bytes);
  auto presentation = pml::read_presentation_part(main_bytes->view());
  if (!presentation) return std::unexpected(malformed_part_error(main_part, presentation.error()));

  PreparedSlides out;
  if (presentation->default_text_style) out.default_text_style = *presentation->default_text_style;
  if (presentation->slide_size) {
    out.page_width = static_cast<double>(presentation->slide_size->cx) / kEmuPerPoint;
    out.page_height = static_cast<double>(presentation->slide_size->cy) / kEmuPerPoint;
  }
  // Notes of theme entries and table styles left out go with the first page
  // built after they are met.
  std::vector<std::string> left_out;
  auto table_styles = load_presentation_table_styles(package, main_part, left_out);
  KAVLO_TRY(table_styles);
  out.table_styles = std::move(*table_styles);

  const opc::RelationshipSet* main_relationships = package.relationship_set(main_part);
  if (main_relationships == nullptr)
    return std::unexpected(KavloError::Render{"presentation relationships are missing"});

  auto fonts = build_font_database(document, std::move(caller_fonts));
  KAVLO_TRY(fonts);
  out.fonts = std::move(*fonts);

  // The first slide number numbers the pages as they are drawn; a bad value
  // is still reported only after every slide has been built, as a failure
  // of the run as a whole.
  auto first = pml::read_first_slide_number(presentation->root_attributes);
  const std::uint32_t first_number = first ? first->value_or(1) : 1;

  const pml::IdListEntries& entries = presentation->slides.entries;
  const std::vector<bool> drawn_slides = drawn_positions(entries.size(), only);
  out.inputs.reserve(only != nullptr ? std::min(entries.size(), only->size()) : entries.size());
  if (sink.start) sink.start(out, first_number);
  PartCache<pml::SlidePart> layouts;
  PartCache<pml::SlidePart> masters;
  PartCache<dml::theme::Theme> themes;
  std::map<std::string, DrawnPart, std::less<>> drawn_layouts;
  std::map<std::string, DrawnPart, std::less<>> drawn_masters;
  for (std::size_t position = 0; position < entries.size(); ++position) {
    const pml::IdListEntry& entry = entries[position];
    // A slide the run does not draw is not read at all: a subset costs its
    // own slides, whatever the deck's length.
    if (!drawn_slides[position]) {
      if (sink.pass) sink.pass(out);
      continue;
    }
    // Chart parts are read when a page draws them, once for the page: their
    // models are let go of with the page's scene, so that a run does not
    // hold the data of every chart it has drawn.
    const auto charts = std::make_shared<scene::ChartReadMemo>();
    SlideRenderInput input;
    auto slide_part = slide_part_of_entry(*main_relationships, main_part, entry.rel_id);
    KAVLO_TRY(slide_part);
    input.slide_part = std::move(*slide_part);
    // Every relationship is resolved before any part is read.
    auto layout_part = resolve_typed_relationship(package, input.slide_part, pml::rel::kSlideLayout);
    KAVLO_TRY(layout_part);
    input.layout_part = std::move(*layout_part);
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
    auto theme = cached_theme(package, input.theme_part, themes, left_out);
    KAVLO_TRY(theme);
    input.theme = std::move(*theme);

    // SmartArt frames are replaced in the render's copies of the three
    // parts before the scene is built; the inputs keep the parts as drawn.
    DrawnPart drawn_slide = draw_smartart(package, input.slide_part, std::move(input.slide));
    input.slide = drawn_slide.part;
    const DrawnPart& drawn_layout = cached_drawn_part(package, input.layout_part, input.layout, drawn_layouts);
    input.layout = drawn_layout.part;
    const DrawnPart& drawn_master = cached_drawn_part(package, input.master_part, input.master, drawn_masters);
    input.master = drawn_master.part;

    scene::SceneContext context;
    context.theme = input.theme.get();
    context.color_map = choose_slide_color_map(*input.slide, *input.layout, *input.master);
    context.slide = scene::source_page(*input.slide);
    context.layout = scene::source_page(*input.layout);
    context.master = scene::source_page(*input.master);
    context.default_text_style = &out.default_text_style;
    context.table_styles = out.table_styles ? &*out.table_styles : nullptr;

    const PageParts page_parts{input.slide_part,
                               input.layout_part,
                               input.master_part,
                               {unless_empty(drawn_slide.drawing_relationships),
                                unless_empty(drawn_layout.drawing_relationships),
                                unless_empty(drawn_master.drawing_relationships)}};
    auto built = build_page_scene(package, page_parts, context, out.fonts, out.page_width, out.page_height, charts);
    KAVLO_TRY(built);
    for (const DrawnPart* drawn : std::initializer_list<const DrawnPart*>{&drawn_slide, &drawn_layout, &drawn_master})
      built->diagnostics.insert(built->diagnostics.end(), drawn->diagnostics.begin(), drawn->diagnostics.end());
    out.smartart_clips.push_back(smartart_item_clips(
        *built, {unless_empty(drawn_slide.clips), unless_empty(drawn_layout.clips), unless_empty(drawn_master.clips)}));
    share_smartart_text_fits(*built,
                             {unless_empty(drawn_slide.shared_fits), unless_empty(drawn_layout.shared_fits),
                              unless_empty(drawn_master.shared_fits)},
                             out.fonts, first_number + position);
    if (!left_out.empty()) {
      built->diagnostics.insert(built->diagnostics.begin(), std::make_move_iterator(left_out.begin()),
                                std::make_move_iterator(left_out.end()));
      left_out.clear();
    }
    if (!keep_slide_models) input.slide.reset();
    KAVLO_TRY(sink.take(out, std::move(*built)));
    out.inputs.push_back(std::move(input));
  }

  if (!first) return std::unexpected(KavloError::Render{first.error().message()});
  out.first_slide_number = first_number;
  if (sink.finish) sink.finish(out);
  return out;
}

// The SmartArt clips of each page laid onto it (a page is copied before it
// changes, as others may share it).
std::expected<void, KavloError> clip_smartart_pages(scene::RenderedDocument& pages,
                                                    const std::vector<std::vector<SmartArtItemClip>>& clips) {
  for (std::size_t i = 0; i < pages.pages.size() && i < clips.size(); ++i) {
    if (clips[i].empty()) continue;
    auto page = std::make_shared<scene::PageModel>(*pages.pages[i]);
    KAVLO_TRY(apply_smartart_clips(*page, clips[i]));
    pages.pages[i] = std::move(page);
  }
  return {};
}

// The count check of a finished run.
std::expected<void, KavloError> check_page_count(std::size_t pages, std::size_t scenes) {
  if (pages == scenes) return {};
  return std::unexpected(KavloError::Render{"rendered " + std::to_string(pages) + " pages for " +
                                            std::to_string(scenes) + " slides"});
}

}  // namespace

std::expected<PreparedSlides, KavloError> prepare_slide_scenes(const Presentation& document,
                                                                const opc::Package& package,
                                                                std::vector<text::CallerFont> caller_fonts,
                                                                bool keep_slide_models) {
  std::vector<scene::SlideScene> scenes;
  SceneSink keep;
  keep.take = [&scenes](PreparedSlides&, scene::SlideScene built) -> std::expected<void, KavloError> {
    scenes.push_back(std::move(built));
    return {};
  };
  auto prepared = build_slide_scenes(document, package, std::move(caller_fonts), keep_slide_models, keep);
  KAVLO_TRY(prepared);
  prepared->scenes = std::move(scenes);
  return std::move(*prepared);
}

std::expected<scene::SlideScene, KavloError> build_page_scene(const opc::Package& package, const PageParts& parts,
                                                              const scene::SceneContext& context,
                                                              text::FontDatabase& fonts, double page_width,
                                                              double page_height,
                                                              std::shared_ptr<scene::ChartReadMemo> charts_read) {
  scene::PartContentTypes content_types =
      scene::build_part_content_types(package, parts.page, parts.layout, parts.master);
  std::map<std::string, scene::ImagePart, std::less<>>* levels[3] = {&content_types.slide, &content_types.layout,
                                                                      &content_types.master};
  for (std::size_t level = 0; level < 3; ++level) {
    if (parts.borrowed[level] == nullptr) continue;
    for (const auto& [id, target] : *parts.borrowed[level]) {
      const base::SharedBytes* bytes = package.part_bytes(target);
      if (bytes == nullptr) continue;
      levels[level]->try_emplace(
          id, scene::ImagePart{target, std::string(package.content_types.content_type_of(target).value_or("")), *bytes});
    }
  }
  const scene::HyperlinkTargets hyperlinks = scene::collect_hyperlink_targets(
      relationships_or_null(package, parts.page), relationships_or_null(package, parts.layout),
      relationships_or_null(package, parts.master));
  const scene::ChartRelationshipTables charts =
      scene::build_chart_relationship_tables(package, parts.page, parts.layout, parts.master, std::move(charts_read));
  auto built = scene::build_slide_scene(context, &content_types, &hyperlinks, &charts, &fonts, page_width,
                                        page_height);
  if (!built) {
    std::string message(parts.page);
    message += ": ";
    message += scene::describe_style_reference_error(built.error());
    return std::unexpected(KavloError::Render{std::move(message)});
  }
  return std::move(*built);
}

std::expected<scene::RenderedDocument, KavloError> render_page_scenes(std::vector<scene::SlideScene> scenes,
                                                                      text::FontDatabase& fonts,
                                                                      std::uint64_t first_page_number) {
  std::vector<render::PageDirectionLists> directions;
  directions.reserve(scenes.size());
  for (scene::SlideScene& scene : scenes) directions.push_back(std::move(scene.paragraph_directions));
  render::RenderInput input{std::move(scenes), std::nullopt};
  auto pages = render::render_document(std::move(input), fonts, &directions, first_page_number);
  if (!pages) return std::unexpected(render_error_to_core(pages.error()));
  return std::move(*pages);
}

namespace {

PresentationRender finished_run(scene::RenderedDocument pages, PreparedSlides& prepared) {
  return PresentationRender{std::move(pages),
                            std::move(prepared.fonts),
                            std::move(prepared.inputs),
                            std::move(prepared.default_text_style),
                            std::move(prepared.table_styles),
                            prepared.first_slide_number,
                            prepared.page_width,
                            prepared.page_height};
}

}  // namespace

std::expected<PresentationRender, KavloError> render_prepared_slides(PreparedSlides prepared) {
  const std::size_t scene_count = prepared.scenes.size();
  auto pages = render_page_scenes(std::move(prepared.scenes), prepared.fonts, prepared.first_slide_number);
  KAVLO_TRY(pages);
  KAVLO_TRY(check_page_count(pages->pages.size(), scene_count));
  KAVLO_TRY(clip_smartart_pages(*pages, prepared.smartart_clips));
  return finished_run(std::move(*pages), prepared);
}

std::expected<PresentationRender, KavloError> render_presentation_pages(const Presentation& document,
                                                                         const opc::Package& package,
                                                                         std::vector<text::CallerFont> caller_fonts,
                                                                         const PageSink* sink,
                                                                         const std::vector<std::uint64_t>* only) {
  // Each scene is drawn as soon as it is built and let go of at once, so the
  // run holds one scene at a time beside the pages drawn so far. The
  // renderer starts before the first scene is built: the faces the scene
  // builder itself draws with (chart placeholder labels) are page fonts too.
  std::optional<render::DocumentRenderer> renderer;
  std::optional<scene::RenderedDocument> pages;
  std::size_t scene_count = 0;
  SceneSink draw;
  draw.start = [&renderer](PreparedSlides& run, std::uint32_t first_number) {
    renderer.emplace(run.fonts, first_number, run.inputs.capacity());
  };
  draw.take = [&](PreparedSlides& run, scene::SlideScene built) -> std::expected<void, KavloError> {
    const std::size_t position = scene_count++;
    auto added = renderer->add_page(built, nullptr);
    if (!added) return std::unexpected(render_error_to_core(added.error()));
    if (!sink) return {};
    // The page goes on at once, with the clips of its SmartArt frames (the
    // run's last clip list is this scene's).
    built = scene::SlideScene{};
    std::shared_ptr<const scene::PageModel> page = renderer->take_last_page();
    if (!run.smartart_clips.empty() && !run.smartart_clips.back().empty()) {
      auto clipped = std::make_shared<scene::PageModel>(*page);
      KAVLO_TRY(apply_smartart_clips(*clipped, run.smartart_clips.back()));
      page = std::move(clipped);
    }
    return (*sink)(position, std::move(page), renderer->page_fonts());
  };
  // A slide left out of the run still takes its position, so that the pages
  // drawn keep their slide numbers.
  draw.pass = [&](PreparedSlides&) {
    ++scene_count;
    renderer->pass_over_page();
  };
  // The renderer refers to the run's font database, which moves when the run
  // is returned: the document is finished before that.
  std::size_t drawn = 0;
  draw.finish = [&](PreparedSlides&) {
    drawn = renderer->page_count();
    pages = std::move(*renderer).finish(document_info_of(document));
    renderer.reset();
  };
  auto prepared = build_slide_scenes(document, package, std::move(caller_fonts), false, draw, only);
  KAVLO_TRY(prepared);
  KAVLO_TRY(check_page_count(drawn, scene_count));
  if (!sink) {
    KAVLO_TRY(clip_smartart_pages(*pages, prepared->smartart_clips));
  }
  return finished_run(std::move(*pages), *prepared);
}

std::expected<scene::RenderedDocument, KavloError> render_all_pages(const Presentation& document,
                                                                    const std::vector<text::CallerFont>& caller_fonts,
                                                                    const PageSink* sink,
                                                                    const std::vector<std::uint64_t>* only) {
  auto package = materialize_document_parts(document, true);
  KAVLO_TRY(package);
  auto run = render_presentation_pages(document, *package, caller_fonts, sink, only);
  KAVLO_TRY(run);
  return std::move(run->pages);
}

}  // namespace kavlo::engine
