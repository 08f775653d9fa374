// Slide rendering of a deck: every slide of the slide list becomes one page.
//
// A run works on a package written back from the document (what a save would
// write), reads the presentation, slide, layout, master, theme and table-style
// parts from it afresh, builds one scene per slide with the run's font
// database and draws all scenes into one rendered document. Nothing here
// changes the document.
//
// `render_presentation_pages` draws each slide's scene as soon as it is built
// and lets it go, so a run holds one scene at a time beside its pages. The
// run also comes in two stages for callers (and tests) that hold the scenes
// before they are drawn: `prepare_slide_scenes` builds them all and
// `render_prepared_slides` draws them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/table/style_model.h"
#include "dml/text/model.h"
#include "dml/theme/theme.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/output/smartart_clips.h"
#include "opc/package.h"
#include "pml/parts/slide_part.h"
#include "render/error.h"
#include "render/render.h"
#include "scene/page_model.h"
#include "scene/scene.h"
#include "text/fonts/font_database.h"
#include "text/fonts/font_directories.h"

namespace kavlo::scene {
class ChartReadMemo;
}

namespace kavlo::engine {

// One slide page's inputs, freshly read from the package. Layouts, masters
// and themes that several slides use are read once per run and shared. The
// slide's own model is let go of once its scene is built (a run over a
// large deck would otherwise hold a second copy of every slide), unless the
// caller asks to keep it.
struct SlideRenderInput {
  std::string slide_part;
  std::string layout_part;
  std::string master_part;
  std::string theme_part;
  std::shared_ptr<const pml::SlidePart> slide;
  std::shared_ptr<const pml::SlidePart> layout;
  std::shared_ptr<const pml::SlidePart> master;
  std::shared_ptr<const dml::theme::Theme> theme;
};

// Everything a slide run builds before the pages are drawn.
struct PreparedSlides {
  dml::text::ListStyle default_text_style;  // empty when the deck has none
  std::optional<dml::table::TableStyleList> table_styles;
  text::FontDatabase fonts;
  std::vector<SlideRenderInput> inputs;  // slide-list order
  std::vector<scene::SlideScene> scenes;  // one per input
  // Per scene, the clips of the items drawn for SmartArt frames.
  std::vector<std::vector<SmartArtItemClip>> smartart_clips;
  std::uint32_t first_slide_number = 1;
  double page_width = 720;  // points
  double page_height = 540;
};

// The pages of a finished slide run and the font database that drew them.
struct PresentationRender {
  scene::RenderedDocument pages;
  text::FontDatabase fonts;
  std::vector<SlideRenderInput> inputs;
  dml::text::ListStyle default_text_style;
  std::optional<dml::table::TableStyleList> table_styles;
  std::uint32_t first_slide_number = 1;
  double page_width = 720;
  double page_height = 540;
};

// Reads the deck from `package` (the document written back into parts) and
// builds one scene per entry of the slide list, hidden slides included.
// `document` supplies the embedded fonts of the font database; the caller
// fonts are added after the built-in and embedded faces. The first failing
// slide ends the call.
std::expected<PreparedSlides, KavloError> prepare_slide_scenes(const Presentation& document,
                                                                const opc::Package& package,
                                                                std::vector<text::CallerFont> caller_fonts,
                                                                bool keep_slide_models = false);

// Draws the prepared scenes into one page each, numbering slide-number
// fields from the first slide number. A renderer error is Render with its
// text; a page count that differs from the scene count is Render "rendered
// {} pages for {} slides".
std::expected<PresentationRender, KavloError> render_prepared_slides(PreparedSlides prepared);

// A taker of each page of a run as soon as it is drawn (its SmartArt clips
// laid on), with its position in the slide list and the font table as far
// as the pages so far need it. A failure ends the run.
using PageSink =
    std::function<std::expected<void, KavloError>(std::size_t position, std::shared_ptr<const scene::PageModel>,
                                                  const std::vector<scene::PageFont>&)>;

// The slides read and built as `prepare_slide_scenes` does and drawn as
// `render_prepared_slides` does, one at a time: each scene is drawn as soon
// as it is built, so a renderer error of a slide ends the run before later
// slides are built. With `pages`, each page goes to it as soon as it is
// drawn and the run keeps none: the render's memory is then that of its
// largest page, not of the deck.
//
// With `only`, the run draws the slides at those positions of the slide
// list alone (positions beyond it are ignored): the others are neither read
// nor built, a drawn page keeps the slide number of its position, and the
// inputs and SmartArt clips are those of the drawn slides. A fault of a
// slide left out is not met.
std::expected<PresentationRender, KavloError> render_presentation_pages(const Presentation& document,
                                                                         const opc::Package& package,
                                                                         std::vector<text::CallerFont> caller_fonts,
                                                                         const PageSink* pages = nullptr,
                                                                         const std::vector<std::uint64_t>* only = nullptr);

// The document written back into its parts, then every slide (or those of
// `only`, as above) rendered; only the rendered document is kept (without
// its pages when they went to `pages`, as above). The caller's list is
// copied.
std::expected<scene::RenderedDocument, KavloError> render_all_pages(const Presentation& document,
                                                                    const std::vector<text::CallerFont>& caller_fonts,
                                                                    const PageSink* pages = nullptr,
                                                                    const std::vector<std::uint64_t>* only = nullptr);

// --- Pieces every page render shares: slides, notes pages and handout pages.

// The parts whose relationships the three levels of a page resolve against
// (pictures, hyperlinks, charts); an empty name stands for a level without a
// part.
struct PageParts {
  std::string_view page;
  std::string_view layout;
  std::string_view master;
  // Per level, relationship ids that resolve through another part (the
  // pictures of SmartArt cached drawings): id to target part name; null for
  // none.
  std::array<const std::map<std::string, std::string, std::less<>>*, 3> borrowed{};
};

// The scene of one page of `page_width` by `page_height` points. A scene
// builder failure is Render "{page part}: {the builder's text}". Chart parts
// are read through `charts_read` when given (shared by the pages of a run).
std::expected<scene::SlideScene, KavloError> build_page_scene(
    const opc::Package& package, const PageParts& parts, const scene::SceneContext& context,
    text::FontDatabase& fonts, double page_width, double page_height,
    std::shared_ptr<scene::ChartReadMemo> charts_read = nullptr);

// Draws the scenes into one rendered document, a page each in order, the
// first numbered `first_page_number`. A renderer error is Render with its
// text.
std::expected<scene::RenderedDocument, KavloError> render_page_scenes(std::vector<scene::SlideScene> scenes,
                                                                      text::FontDatabase& fonts,
                                                                      std::uint64_t first_page_number);

// --- Pieces of a run, for its callers and tests.

// The table styles the main part's first tableStyles relationship points to,
// or none when the main part has no relationships or no such relationship.
// A target that is not a part, or XML it cannot read, leaves the deck
// without table styles (tables fall back as if it had none), with a note in
// `left_out`.
std::expected<std::optional<dml::table::TableStyleList>, KavloError> load_presentation_table_styles(
    const opc::Package& package, std::string_view main_part, std::vector<std::string>& left_out);

// The theme part `part` read for drawing: an entry that cannot be read is
// left out with a note in `left_out`; a part that is missing or whose
// structure cannot be read is MissingPart or MalformedPart.
std::expected<dml::theme::Theme, KavloError> read_drawing_theme(const opc::Package& package, std::string_view part,
                                                                std::vector<std::string>& left_out);

// The part the first relationship of `type` of `source` points to. An
// external one is ExternalRelationship; none at all is Render "{source}:
// missing relationship {type}". The target's existence is not checked.
std::expected<std::string, KavloError> resolve_typed_relationship(const opc::Package& package,
                                                                  std::string_view source, std::string_view type);

// The colour map of a slide page: the slide's own override; without one
// (no p:clrMapOvr, or a:masterClrMapping), the layout's override when it
// gives one; else the master's map.
dml::ColorMap choose_slide_color_map(const pml::SlidePart& slide, const pml::SlidePart& layout,
                                     const pml::SlidePart& master);

// Render "{text of the renderer's error}".
KavloError render_error_to_core(const render::RenderError& error);

}  // namespace kavlo::engine
