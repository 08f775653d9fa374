// Prepared text: a text body with every inherited property settled, every
// unit converted to points and every theme reference and hyperlink
// relationship resolved, so that text layout and the renderer never look at
// DrawingML again. A shape's body takes its body properties from the master
// and layout placeholders it inherits from and its own; its paragraphs,
// runs, fields and bullets take their look through text-style inheritance.
//
// A prepared body is plain data: it owns every string, list and paint in it
// and borrows nothing from the document.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/box.h"
#include "dml/text/model.h"
#include "scene/error.h"
#include "scene/paint.h"
#include "scene/picture_fill.h"
#include "scene/text_styles.h"

namespace kavlo::pml {
struct ShapeElement;
}
namespace kavlo::opc {
struct RelationshipSet;
}

namespace kavlo::scene {

// The hyperlink relationships of the page's slide, layout and master part:
// relationship id to target text. Built once per page and passed unchanged
// to every text preparation of the page.
struct HyperlinkTargets {
  std::map<std::string, std::string, std::less<>> slide;
  std::map<std::string, std::string, std::less<>> layout;
  std::map<std::string, std::string, std::less<>> master;
};

// The hyperlink relationships of the three parts (each may be null):
// relationship id to target, whatever the target mode.
HyperlinkTargets collect_hyperlink_targets(const opc::RelationshipSet* slide, const opc::RelationshipSet* layout,
                                           const opc::RelationshipSet* master);

// A line spacing, a space before or after a paragraph, or a bullet size:
// a fraction (of the line, or of the text size for a bullet; 100000 in the
// file is 1.0), points, or nothing stated.
struct SpacingValue {
  enum class Kind : std::uint64_t { Percentage = 0, Points = 1, NotStated = 2 };
  Kind kind = Kind::NotStated;
  double value = 0;
  bool operator==(const SpacingValue&) const = default;
};

// The outline of a run's glyphs: its paint, width (points) and join (0
// miter, 1 round, 2 bevel).
struct RunOutline {
  Paint paint;
  double width = 0;
  std::uint8_t join = 0;
  bool operator==(const RunOutline&) const = default;
};

// The effective, fully resolved character formatting of a run, field or
// paragraph end. Typefaces are theme-resolved family names. Every run and
// paragraph end carries one, so the members most runs lack are boxed.
struct RunStyle {
  std::optional<double> size;        // points
  base::Box<ColorRgba> highlight;
  std::optional<double> spacing;     // character spacing, points
  std::optional<double> baseline;    // fraction of the size: 30000 in the file is 0.3
  std::optional<std::string> language;
  std::optional<std::string> latin;
  std::optional<std::string> east_asian;
  std::optional<std::string> complex_script;
  std::optional<std::string> symbol;
  base::Box<std::string> link;       // the click hyperlink's target
  std::optional<Paint> paint;        // the text fill
  base::Box<RunOutline> outline;     // the glyph outline, when it has a drawable fill
  bool no_fill = false;              // the text fill is a:noFill: only an outline shows
  bool bold = false;
  bool italic = false;
  bool all_caps = false;
  bool small_caps = false;
  bool strike = false;
  bool underline = false;
  bool operator==(const RunStyle&) const = default;
};

// An automatic number: the renderer numbers consecutive paragraphs from
// `start_at` in the scheme (one of the 41 DrawingML scheme names).
struct AutoNumberBullet {
  std::optional<ColorRgba> color;
  SpacingValue size;  // Percentage: a fraction of the text size
  std::string scheme;
  std::optional<std::string> font;
  std::uint32_t start_at = 1;
  bool operator==(const AutoNumberBullet&) const = default;
};

struct CharacterBullet {
  std::optional<ColorRgba> color;
  SpacingValue size;
  std::string character;
  std::optional<std::string> font;
  bool operator==(const CharacterBullet&) const = default;
};

// A picture (a:buBlip): the image part its relationship names, drawn at
// the bullet's size. Without one (the relationship names no part, or the
// blip no embedded picture) `problem` says why, and the renderer draws the
// default bullet character in its place, in `font` and `color`.
struct PictureBullet {
  std::optional<ColorRgba> color;
  SpacingValue size;
  std::optional<ImagePart> picture;
  std::string problem;
  std::optional<std::string> font;
  bool operator==(const PictureBullet& other) const {
    const auto same_picture = [](const std::optional<ImagePart>& a, const std::optional<ImagePart>& b) {
      if (!a || !b) return !a && !b;
      return a->part_name == b->part_name && a->content_type == b->content_type && a->bytes.view() == b->bytes.view();
    };
    return color == other.color && size == other.size && same_picture(picture, other.picture) &&
           problem == other.problem && font == other.font;
  }
};

using BulletStyle = std::variant<AutoNumberBullet, CharacterBullet, PictureBullet>;

// A field: its cached text (empty without one) and its type as stated, or
// "slidenum" for an untyped field of a slide-number placeholder.
struct PreparedField {
  RunStyle style;
  std::string text;
  base::Box<std::string> field_type;  // boxed: a field is no larger than a run
  bool operator==(const PreparedField&) const = default;
};

struct PreparedRun {
  RunStyle style;
  std::string text;
  bool operator==(const PreparedRun&) const = default;
};

// An a:br: its own character style sizes the line it ends.
struct PreparedLineBreak {
  RunStyle style;
  bool operator==(const PreparedLineBreak&) const = default;
};

using PreparedTextItem = std::variant<PreparedField, PreparedRun, PreparedLineBreak>;

// Direction codes of a paragraph: not stated, left to right, right to left.
inline constexpr std::uint8_t kDirectionUnstated = 0;
inline constexpr std::uint8_t kDirectionLeftToRight = 1;
inline constexpr std::uint8_t kDirectionRightToLeft = 2;

// A tab stop: points from the paragraph's left edge, and its alignment
// (0 left, 1 centre, 2 right, 3 decimal).
struct PreparedTabStop {
  double position = 0;
  std::uint8_t alignment = 0;
  bool operator==(const PreparedTabStop&) const = default;
};

// The default tab interval when nothing states one: 914400 EMU.
inline constexpr double kDefaultTabPoints = 72;

struct PreparedParagraph {
  RunStyle end_style;  // of the end-of-paragraph mark
  SpacingValue line_spacing;
  SpacingValue space_before;
  SpacingValue space_after;
  base::Box<BulletStyle> bullet;  // boxed, as most paragraphs of most bodies have none
  std::vector<PreparedTextItem> items;
  std::vector<PreparedTabStop> tab_stops;  // in the order stated
  double default_tab = kDefaultTabPoints;  // points between default stops
  double margin_left = 0;  // points
  double margin_right = 0;
  double indent = 0;
  std::uint8_t alignment = 0;  // 0 left, 1 centre, 2 right, 3 justified, 4 distributed
  std::uint8_t level = 0;
  std::uint8_t direction = kDirectionUnstated;
  bool operator==(const PreparedParagraph&) const = default;
};

enum class AutofitMode : std::uint64_t {
  NormalWithoutScale = 0,  // normal autofit whose font scale is absent or unreadable
  NormalWithScale = 1,
  None = 2,                // also when nothing says anything
  Shape = 3,               // the shape grows to its text
};

struct PreparedTextBody {
  AutofitMode autofit_mode = AutofitMode::None;
  double font_scale = 1;  // meaningful with NormalWithScale only
  std::optional<double> line_spacing_reduction;  // fraction: 20000 in the file is 0.2
  std::vector<PreparedParagraph> paragraphs;
  double inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;  // points
  bool wrap = true;  // square wrapping
  bool first_last_spacing = false;
  std::uint8_t anchor = 0;         // 0 top, 1 centre, 2 bottom, 3 justified, 4 distributed
  // 0 horizontal, 1 vert, 2 vert270, 3 eaVert, 4 mongolianVert, 5 wordArtVert,
  // 6 wordArtVertRtl.
  std::uint8_t vertical_mode = 0;
  // One direction code per paragraph, in paragraph order.
  std::vector<std::uint8_t> paragraph_directions;
  bool operator==(const PreparedTextBody&) const = default;
};

template <class T>
using PrepareResult = std::expected<T, SceneStyleError>;

// ---- shape bodies ------------------------------------------------------

// The shape's own paragraphs prepared with the body properties of the
// master placeholder, the layout placeholder and the shape itself (merged
// in that order over the defaults). `scope` is the tree the shape comes
// from (hyperlinks and their messages); `diagnostics` is appended to and
// keeps what was appended even when a later paragraph fails.
PrepareResult<PreparedTextBody> prepare_shape_text(const SceneContext& context, TextLevelCache& cache,
                                                   const pml::ShapeElement& shape,
                                                   std::span<const dml::text::TextParagraph> paragraphs,
                                                   SourceTree scope, const HyperlinkTargets& targets,
                                                   std::vector<std::string>& diagnostics,
                                                   const PartContentTypes* parts = nullptr);

// Insets 91440, 45720, 91440, 45720 EMU, square wrap, no first/last
// paragraph spacing, anchor top, horizontal, no autofit.
dml::text::BodyProperties default_body_properties();

// Every typed attribute `level` states replaces the accumulated one (the
// autofit choice whole); absent ones and unmodelled content change nothing.
void merge_body_properties(dml::text::BodyProperties& accumulated, const dml::text::BodyProperties& level);

// The body's units and codes: insets in points (a text inset must be a
// universal measure), anchor, vertical mode, autofit and flags. The
// paragraphs are taken as they are; the directions stay empty.
PrepareResult<PreparedTextBody> finish_text_body(const dml::text::BodyProperties& accumulated,
                                                 std::vector<PreparedParagraph> paragraphs);

// The direction codes of the paragraphs, in order.
std::vector<std::uint8_t> split_paragraph_directions(std::span<const PreparedParagraph> paragraphs);

// A number followed by a two-letter unit (pt, pc, pi, in, cm, mm) in points;
// otherwise UnresolvedValue with the context "universal measure".
PrepareResult<double> universal_measure_to_points(std::string_view text);

// ---- paragraphs --------------------------------------------------------

// The effective style of a paragraph (its properties or null) and, when
// given, of one run of it. Shape text and table cells inherit from
// different sources and supply their own resolver. A run's style is always
// the paragraph's with the run's properties merged last
// (merge_run_properties): prepare_paragraph resolves each paragraph once
// and derives its runs' styles from it.
class TextStyleResolver {
 public:
  virtual ~TextStyleResolver() = default;
  virtual TextLevelStyle resolve(const dml::text::ParagraphProperties* paragraph,
                                 const dml::text::RunProperties* run) const = 0;
};

// Shape text: through the page's text-level cache, with the shape's
// placeholder, list style and style colour (text-style inheritance).
// `sources` and `cache` must outlive it.
class ShapeTextStyles final : public TextStyleResolver {
 public:
  ShapeTextStyles(const TextStyleSources& sources, TextLevelCache& cache, TextStyleShape shape)
      : sources_(sources), cache_(cache), shape_(shape) {}
  TextLevelStyle resolve(const dml::text::ParagraphProperties* paragraph,
                         const dml::text::RunProperties* run) const override {
    return resolve_inherited_text_style(sources_, cache_, shape_, paragraph, run);
  }

 private:
  const TextStyleSources& sources_;
  TextLevelCache& cache_;
  TextStyleShape shape_;
};

// What decides a field's type when the field states none: "slidenum" in a
// slide-number placeholder, otherwise nothing.
// The image parts of the page, for picture bullets (null: none resolves).
struct ParagraphScope {
  SourceTree tree = SourceTree::Slide;
  bool slide_number_field = false;
  const PartContentTypes* parts = nullptr;
};

// One paragraph: its runs, breaks and fields with their resolved styles and
// links, spacing, bullet, margins, alignment, level, direction and end style.
PrepareResult<PreparedParagraph> prepare_paragraph(const SceneContext& context, const TextStyleResolver& styles,
                                                   ParagraphScope scope, const HyperlinkTargets& targets,
                                                   std::vector<std::string>& diagnostics,
                                                   const dml::text::TextParagraph& paragraph);

// The character formatting of effective run properties (no link).
PrepareResult<RunStyle> build_run_style(const SceneContext& context, const TextLevelStyle& style);

// The bullet of effective bullet properties; none without bullet
// properties, without a kind or for a:buNone. The colour is resolved first,
// so that a colour that cannot be resolved fails even under a:buNone.
// With `picture`, the bullet kind is that picture (its relationship looked
// up in `scope`'s image parts: the part of its owner, the shape's being
// `scope.tree`).
PrepareResult<std::optional<BulletStyle>> prepare_bullet(const SceneContext& context,
                                                         const dml::text::Bullets* bullets,
                                                         const PictureBulletSource* picture = nullptr,
                                                         const ParagraphScope& scope = {});

// The target of the item's own click hyperlink, looked up among the
// relationships of the scope's part. A link that cannot be followed gives
// none and appends one message.
std::optional<std::string> resolve_hyperlink(const dml::text::RunProperties* run, SourceTree scope,
                                             const HyperlinkTargets& targets, std::vector<std::string>& diagnostics);

// A typeface name with the theme font tokens ("+mj-lt", "+mn-ea", ...)
// resolved against the context's theme; unchanged without a theme.
std::string resolve_context_typeface(const SceneContext& context, std::string_view name);

// A whole text as a finite decimal number (an optional sign, digits, a
// fraction, an exponent); none otherwise.
std::optional<double> parse_decimal_text(std::string_view text);

}  // namespace kavlo::scene
