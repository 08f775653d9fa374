/*
 * Turns the DrawingML text of a shape into a PreparedTextBody with resolved styles, point units
 * and plain codes. prepare_shape_text merges body properties from master to layout to shape,
 * builds a style resolver, and passes the paragraphs in turn to prepare_paragraph until one fails
 * or the text limit is reached. prepare_paragraph resolves the paragraph's style once, then
 * derives the style of its runs, breaks, fields and end mark from that one result. Values that
 * cannot be resolved come back as errors and stop the work, while softer problems add a line to
 * the caller's diagnostics or count as not stated. The only state carried between paragraphs is
 * the text-level cache, the diagnostics and the running byte count.
 */
#include "scene/prepared_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "base/number_text.h"
#include "base/limits.h"
#include "base/propagate.h"
#include "dml/line.h"
#include "dml/text/properties/bullets.h"
#include "dml/text/properties/tab_list.h"
#include "dml/theme/theme.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/shape_tree.h"
#include "scene/style.h"

namespace kavlo::scene {

namespace {

using dml::text::BodyProperties;
using dml::text::ParagraphProperties;
using dml::text::RunProperties;
using dml::text::TextParagraph;

// 914400 EMU make an inch and 72 points make an inch, so a point is 12700 EMU.
constexpr double kEmuPerPoint = 12700.0;
// Percentages are stored in thousandths of a percent, so 90000 is 90 percent and becomes 0.9.
constexpr double kPercentScale = 100000.0;

// The division is done in double, so fractions survive: 91440 EMU is 7.2 points and 45720 is 3.6.
double emu_points(std::int64_t emu) { return static_cast<double>(emu) / kEmuPerPoint; }

// Keeps the context text the same for every measure failure, so that callers can tell them by it
// and only the message varies.
SceneStyleError measure_error(std::string message) {
  return UnresolvedValue{"universal measure", std::move(message)};
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An inset is either a plain EMU count or a text with a unit. Only the text form can fail, and
// that failure is passed on rather than replaced by a default.
PrepareResult<double> inset_points(const std::optional<dml::text::TextCoordinate>& inset) {
  if (!inset) return 0.0;
  if (const auto* emu = std::get_if<dml::text::InsetEmu>(&*inset)) return emu_points(emu->value);
  return universal_measure_to_points(std::get<dml::text::InsetMeasure>(*inset).value);
}

// The number is part of the prepared format, so it is written out per case instead of being cast
// from the enum. Reordering the enum then cannot change the codes. An unstated anchor counts as
// top.
std::uint8_t anchor_code(const std::optional<dml::text::TextAnchor>& anchor) {
  if (!anchor) return 0;
  switch (*anchor) {
    case dml::text::TextAnchor::T: return 0;
    case dml::text::TextAnchor::Ctr: return 1;
    case dml::text::TextAnchor::B: return 2;
    case dml::text::TextAnchor::Just: return 3;
    case dml::text::TextAnchor::Dist: return 4;
  }
  // Reached only by a value outside the named enumerators. The switch has no default, so a
  // compiler that warns about unhandled enumerators can point out a newly added one.
  return 0;
}

// The codes put the two east Asian kinds before the WordArt ones, unlike
// the schema.
std::uint8_t vertical_code(const std::optional<dml::text::TextVertical>& vertical) {
  if (!vertical) return 0;
  switch (*vertical) {
    case dml::text::TextVertical::Horz: return 0;
    case dml::text::TextVertical::Vert: return 1;
    case dml::text::TextVertical::Vert270: return 2;
    case dml::text::TextVertical::EaVert: return 3;
    case dml::text::TextVertical::MongolianVert: return 4;
    case dml::text::TextVertical::WordArtVert: return 5;
    case dml::text::TextVertical::WordArtVertRtl: return 6;
  }
  return 0;
}

// Seven schema kinds fold into five codes: the low justified kind is treated as justified and the
// Thai distributed kind as distributed. Unstated alignment counts as left.
std::uint8_t alignment_code(const std::optional<dml::text::TextAlignment>& alignment) {
  if (!alignment) return 0;
  switch (*alignment) {
    case dml::text::TextAlignment::L: return 0;
    case dml::text::TextAlignment::Ctr: return 1;
    case dml::text::TextAlignment::R: return 2;
    case dml::text::TextAlignment::Just:
    case dml::text::TextAlignment::JustLow: return 3;
    case dml::text::TextAlignment::Dist:
    case dml::text::TextAlignment::ThaiDist: return 4;
  }
  return 0;
}

// Points are stored in hundredths, so 1200 gives 12 points. A percentage is stored as text, so
// "90000" gives the fraction 0.9. A percentage that does not parse is treated as not stated
// instead of failing the paragraph.
SpacingValue spacing_value(const base::Box<dml::text::TextSpacing>& spacing) {
  if (!spacing) return {};
  if (const auto* points = std::get_if<dml::text::SpacingPoints>(&*spacing))
    return {SpacingValue::Kind::Points, points->value / 100.0};
  if (auto number = parse_decimal_text(std::get<dml::text::SpacingPercent>(*spacing).value))
    return {SpacingValue::Kind::Percentage, *number / kPercentScale};
  return {};
}

// Uses the same scales as spacing_value, but a percentage here is a fraction of the text size:
// "80000" gives 0.8. No size and an unreadable size both come back as NotStated.
SpacingValue bullet_size_value(const std::optional<dml::text::BulletSize>& size) {
  if (!size) return {};
  if (const auto* points = std::get_if<dml::text::BulletSizePoints>(&size->value))
    return {SpacingValue::Kind::Points, points->value / 100.0};
  if (auto number = parse_decimal_text(std::get<dml::text::BulletSizePercent>(size->value).value))
    return {SpacingValue::Kind::Percentage, *number / kPercentScale};
  return {};
}

// Accepts "datetime" alone and "datetime1" to "datetime13". The suffix is checked by hand so that
// near misses are refused: "datetime01" has a leading zero, "datetime14" is out of range and
// "datetime123" is too long.
bool is_uncached_date_type(const std::optional<std::string>& type) {
  if (!type) return false;
  std::string_view t = *type;
  if (!t.starts_with("datetime")) return false;
  // Drops the eight characters of "datetime", leaving the number or nothing.
  t.remove_prefix(8);
  if (t.empty()) return true;
  // The length limit also keeps n below 100, so the sum in the loop cannot overflow.
  if (t.size() > 2 || t[0] == '0') return false;
  int n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 13;
}

const RunProperties* own_run_properties(const dml::text::RunPropertiesBox& box) { return box ? &*box : nullptr; }

// An absent font stays absent rather than becoming an empty name, so a reader of the style can
// tell "not stated" from a stated typeface.
std::optional<std::string> typeface(const SceneContext& context, const base::Box<dml::text::TextFont>& font) {
  if (!font) return std::nullopt;
  return resolve_context_typeface(context, font->typeface);
}

// The type is a variant that can also hold something other than a known PlaceholderType. Such a
// type, like a missing placeholder, simply answers false.
bool placeholder_is_slide_number(const pml::Placeholder* placeholder) {
  if (!placeholder) return false;
  const auto type = pml::placeholder_type_of(*placeholder);
  const auto* known = std::get_if<pml::PlaceholderType>(&type);
  return known && *known == pml::PlaceholderType::SlideNumber;
}

// Accepts null so that the layout and master shapes can be passed without checking whether they
// were found. The result points into the shape and lives no longer than it does.
const pml::Placeholder* placeholder_of(const pml::ShapeElement* shape) {
  if (!shape) return nullptr;
  const auto& ph = shape->non_visual.app_properties.placeholder;
  return ph ? &*ph : nullptr;
}

// Null means that this level contributes nothing, either because there is no such shape or because
// it has no text body.
const BodyProperties* body_properties_of(const pml::ShapeElement* shape) {
  if (!shape || !shape->text_body) return nullptr;
  return &shape->text_body->get().body_properties;
}

}  // namespace

// Ids and targets are copied into the maps, so the result does not depend on the relationship sets
// staying alive. A null set leaves its map empty, and a link in that part is later reported as
// missing.
HyperlinkTargets collect_hyperlink_targets(const opc::RelationshipSet* slide, const opc::RelationshipSet* layout,
                                           const opc::RelationshipSet* master) {
  HyperlinkTargets targets;
  const std::pair<const opc::RelationshipSet*, std::map<std::string, std::string, std::less<>>*> parts[] = {
      {slide, &targets.slide}, {layout, &targets.layout}, {master, &targets.master}};
  // Each part keeps its own map because relationship ids are unique only within one part: "rId2"
  // of the slide and "rId2" of the layout may name different targets.
  for (const auto& [set, map] : parts) {
    if (!set) continue;
    // The first of two relationships with one id wins, as a lookup by id
    // finds it.
    for (const auto& relationship : set->relationships)
      if (relationship.type == opc::kHyperlinkRelationshipType) map->emplace(relationship.id, relationship.target);
  }
  return targets;
}

std::optional<double> parse_decimal_text(std::string_view text) {
  // A decimal number in range: the words inf and nan are no decimal numbers.
  const auto literal = base::read_decimal_literal(text);
  if (!literal || literal->word || literal->out_of_range) return std::nullopt;
  return literal->value;
}

// Splits at the first ASCII letter, so "7.2pt" becomes "7.2" and "pt". Because the letter e also
// ends the number, an exponent cannot be used here: "1e3pt" would be read as the number 1 with the
// unit "e3pt".
PrepareResult<double> universal_measure_to_points(std::string_view text) {
  std::size_t split = 0;
  while (split < text.size() && !is_ascii_letter(text[split])) ++split;
  const std::string_view number_text = text.substr(0, split);
  const std::string_view unit = text.substr(split);
  // Checked apart from the parse so that a text with no number, such as "pt" or an empty one, gets
  // its own message.
  if (number_text.empty()) return std::unexpected(measure_error("cannot parse float from empty string"));
  const auto number = parse_decimal_text(number_text);
  if (!number) return std::unexpected(measure_error("invalid float literal"));
  const auto per = base::emu_per_length_unit(unit);
  if (!per) return std::unexpected(measure_error("unsupported unit " + std::string(unit)));
  // Points are returned as parsed, with no scaling that could round them. Other units go through
  // EMU: "0.5in" is 0.5 * (914400 / 12700) = 36 points.
  if (unit == "pt") return *number;
  return *number * (*per / 12700.0);
}

std::string resolve_context_typeface(const SceneContext& context, std::string_view name) {
  if (!context.theme) return std::string(name);
  return resolve_theme_typeface(*context.theme, name);
}

// ---- body properties -----------------------------------------------------

BodyProperties default_body_properties() {
  // Every member that merge_body_properties handles is set here, so a shape whose levels state
  // nothing still ends with definite values. The insets become 7.2 points at the sides and 3.6 at
  // top and bottom.
  BodyProperties out;
  out.left_inset = dml::text::TextCoordinate(dml::text::InsetEmu{91440});
  out.top_inset = dml::text::TextCoordinate(dml::text::InsetEmu{45720});
  out.right_inset = dml::text::TextCoordinate(dml::text::InsetEmu{91440});
  out.bottom_inset = dml::text::TextCoordinate(dml::text::InsetEmu{45720});
  out.wrap = dml::text::TextWrap::Square;
  out.space_first_last_paragraph = false;
  out.anchor = dml::text::TextAnchor::T;
  out.vertical = dml::text::TextVertical::Horz;
  out.autofit = dml::text::TextAutofit(dml::text::NoAutofit{});
  return out;
}

// The last level merged wins, so callers go from the most general level to the most specific.
// Members are listed one by one: a property missing from this list is not inherited.
void merge_body_properties(BodyProperties& accumulated, const BodyProperties& level) {
  replace_when_stated(accumulated.left_inset, level.left_inset);
  replace_when_stated(accumulated.top_inset, level.top_inset);
  replace_when_stated(accumulated.right_inset, level.right_inset);
  replace_when_stated(accumulated.bottom_inset, level.bottom_inset);
  replace_when_stated(accumulated.autofit, level.autofit);
  replace_when_stated(accumulated.wrap, level.wrap);
  replace_when_stated(accumulated.space_first_last_paragraph, level.space_first_last_paragraph);
  replace_when_stated(accumulated.anchor, level.anchor);
  replace_when_stated(accumulated.vertical, level.vertical);
}

// Only the insets can make this fail. Unreadable autofit numbers are dropped and leave the
// defaults of the body in place.
PrepareResult<PreparedTextBody> finish_text_body(const BodyProperties& accumulated,
                                                 std::vector<PreparedParagraph> paragraphs) {
  PreparedTextBody body;
  KAVLO_TRY_ASSIGN(body.inset_left, inset_points(accumulated.left_inset));
  KAVLO_TRY_ASSIGN(body.inset_top, inset_points(accumulated.top_inset));
  KAVLO_TRY_ASSIGN(body.inset_right, inset_points(accumulated.right_inset));
  KAVLO_TRY_ASSIGN(body.inset_bottom, inset_points(accumulated.bottom_inset));
  body.anchor = anchor_code(accumulated.anchor);
  body.vertical_mode = vertical_code(accumulated.vertical);
  body.autofit_mode = AutofitMode::None;
  if (accumulated.autofit) {
    if (std::holds_alternative<dml::text::SpAutoFit>(*accumulated.autofit)) {
      body.autofit_mode = AutofitMode::Shape;
    } else if (const auto* normal = std::get_if<dml::text::NormAutofit>(&*accumulated.autofit)) {
      // Starts as the mode without a scale and is raised only once the scale has parsed, so
      // font_scale stays 1 whenever the mode says there is none. A stated "62500" gives
      // NormalWithScale and 0.625.
      body.autofit_mode = AutofitMode::NormalWithoutScale;
      if (normal->font_scale)
        if (auto scale = parse_decimal_text(*normal->font_scale)) {
          body.autofit_mode = AutofitMode::NormalWithScale;
          body.font_scale = *scale / kPercentScale;
        }
      // Read independently of the font scale: a body may have a line spacing reduction while its
      // mode remains NormalWithoutScale.
      if (normal->line_spacing_reduction)
        if (auto reduction = parse_decimal_text(*normal->line_spacing_reduction))
          body.line_spacing_reduction = *reduction / kPercentScale;
    }
  }
  body.wrap = !accumulated.wrap || *accumulated.wrap == dml::text::TextWrap::Square;
  body.first_last_spacing = accumulated.space_first_last_paragraph.value_or(false);
  body.paragraphs = std::move(paragraphs);
  return body;
}

std::vector<std::uint8_t> split_paragraph_directions(std::span<const PreparedParagraph> paragraphs) {
  std::vector<std::uint8_t> directions;
  directions.reserve(paragraphs.size());
  for (const auto& paragraph : paragraphs) directions.push_back(paragraph.direction);
  return directions;
}

namespace {

// Counts the text of `paragraph` into `bytes`; when the count passes the
// bytes one body lays out, the paragraph is cut there (at a character
// start) and true comes back: the paragraphs after it are left out.
bool cut_text_beyond_page(PreparedParagraph& paragraph, std::size_t& bytes) {
  // `bytes` carries the total of the earlier paragraphs into this call, so the limit applies to
  // the whole body and not to a single paragraph.
  for (std::size_t k = 0; k < paragraph.items.size(); ++k) {
    std::string* text = nullptr;
    if (auto* run = std::get_if<PreparedRun>(&paragraph.items[k])) text = &run->text;
    if (auto* field = std::get_if<PreparedField>(&paragraph.items[k])) text = &field->text;
    // A line break has no text, so it costs nothing and is kept while there is room.
    if (!text) continue;
    // Compared by subtraction, which cannot wrap because `bytes` never exceeds the limit. Text
    // that fills the limit exactly still fits; the cut happens at the next item that has any text.
    if (text->size() <= base::kMaxLaidOutTextBytes - bytes) {
      bytes += text->size();
      continue;
    }
    // Steps back over UTF-8 continuation bytes, whose top bits are 10. With 2 bytes left and the
    // bytes 61 C3 A9, keep starts at A9, moves to C3 and stops, leaving just the first letter.
    // Indexing at keep is valid since the text is longer than that.
    std::size_t keep = base::kMaxLaidOutTextBytes - bytes;
    while (keep > 0 && (static_cast<unsigned char>((*text)[keep]) & 0xC0) == 0x80) --keep;
    text->resize(keep);
    // Resizing alone would keep the full allocation, which may be very large when the limit is
    // hit.
    text->shrink_to_fit();
    // Later items go, but the cut item stays even if its text is now empty. The paragraph's own
    // settings and end style are untouched.
    paragraph.items.resize(k + 1);
    bytes = base::kMaxLaidOutTextBytes;
    return true;
  }
  return false;
}

}  // namespace

PrepareResult<PreparedTextBody> prepare_shape_text(const SceneContext& context, TextLevelCache& cache,
                                                   const pml::ShapeElement& shape,
                                                   std::span<const TextParagraph> paragraphs, SourceTree scope,
                                                   const HyperlinkTargets& targets,
                                                   std::vector<std::string>& diagnostics,
                                                   const PartContentTypes* parts) {
  const TextStyleSources sources = text_style_sources(context);
  const pml::Placeholder* placeholder = placeholder_of(&shape);
  const pml::ShapeElement* layout_placeholder = nullptr;
  const pml::ShapeElement* master_placeholder = nullptr;
  // Only a placeholder inherits from the layout and master. For other shapes both pointers stay
  // null, and the null-tolerant helpers skip those levels.
  if (placeholder)
    std::tie(layout_placeholder, master_placeholder) =
        find_inherited_placeholders(*placeholder, sources.layout_tree, sources.master_tree);

  BodyProperties accumulated = default_body_properties();
  // From general to specific, since a later level overrides an earlier one. If the master states a
  // top inset and the shape another, the shape's is kept.
  for (const BodyProperties* level :
       {body_properties_of(master_placeholder), body_properties_of(layout_placeholder), body_properties_of(&shape)})
    if (level) merge_body_properties(accumulated, *level);

  ParagraphScope paragraph_scope{scope, false, parts};
  // One slide-number placeholder anywhere in the chain is enough, so a slide shape that does not
  // state the type itself still has its untyped fields numbered.
  if (placeholder)
    paragraph_scope.slide_number_field = placeholder_is_slide_number(placeholder) ||
                                         placeholder_is_slide_number(placeholder_of(layout_placeholder)) ||
                                         placeholder_is_slide_number(placeholder_of(master_placeholder));

  // Holds references to `sources` and `cache`, so both must stay alive until the loop below has
  // finished.
  const ShapeTextStyles styles(sources, cache, text_style_shape(shape));
  std::vector<PreparedParagraph> prepared;
  prepared.reserve(paragraphs.size());
  std::size_t text_bytes = 0;
  for (const auto& paragraph : paragraphs) {
    auto one = prepare_paragraph(context, styles, paragraph_scope, targets, diagnostics, paragraph);
    KAVLO_TRY(one);
    prepared.push_back(std::move(*one));
    // The paragraph is prepared before it is counted, so the cut one is kept in part. Those after
    // it are never prepared and therefore add no errors or diagnostics of their own.
    if (cut_text_beyond_page(prepared.back(), text_bytes)) {
      diagnostics.push_back("text after its first " + std::to_string(base::kMaxLaidOutTextBytes) +
                            " bytes is not laid out: no page shows more of one text body");
      break;
    }
  }
  // Must come before the move below, which hands the paragraphs to the body. It also runs after
  // the cut, so there is one code for each paragraph that was kept.
  std::vector<std::uint8_t> directions = split_paragraph_directions(prepared);
  auto body = finish_text_body(accumulated, std::move(prepared));
  if (!body) return body;
  body->paragraph_directions = std::move(directions);
  return body;
}

// ---- paragraphs, runs, fields --------------------------------------------

namespace {

// The character formatting of a run whose members outside `rare` are
// `run`'s and whose seldom set ones are `own`'s where it states them and
// `inherited`'s otherwise, in `language` (null: none).
// The glyph outline an a:ln of character properties gives (its source
// bytes), or none: an outline that cannot be read, or that has no drawable
// fill, draws nothing.
PrepareResult<std::optional<RunOutline>> run_outline_of(const SceneContext& context, std::string_view source) {
  if (source.empty()) return std::nullopt;
  auto line = dml::read_line_properties(source, dml::NamespaceBindings{{"a", std::string(dml::kDrawingMlUri)}});
  if (!line) return std::nullopt;
  // An outline that cannot be read is just left out, but one that reads and then fails to resolve
  // returns its error and fails the run.
  KAVLO_TRY_ASSIGN(auto stroke, resolve_scene_line(context, *line, 1, 1));
  if (!stroke) return std::nullopt;
  return RunOutline{std::move(stroke->paint), stroke->width, stroke->join};
}

PrepareResult<RunStyle> run_style_of(const SceneContext& context, const RunProperties& run,
                                     const dml::text::RarelySetRunProperties& own,
                                     const dml::text::RarelySetRunProperties& inherited,
                                     const std::string* language, std::string_view outline) {
  // Chooses between the two sources for one member at a time and returns a reference, so that
  // nothing is copied. A run that states only its highlight still takes fill, spacing and fonts
  // from `inherited`.
  const auto stated = [&](auto member) -> const auto& { return own.*member ? own.*member : inherited.*member; };
  using Rare = dml::text::RarelySetRunProperties;
  RunStyle out;
  // A failed colour stops the run, a painted fill is stored, and an explicit lack of paint sets
  // no_fill. With no fill stated, paint stays empty and no_fill false, which keeps "nothing said"
  // apart from "draw no fill".
  if (const auto& fill = stated(&Rare::fill)) {
    auto outcome = resolve_fill_paint(context, *fill, 1, 1);
    if (auto* failed = std::get_if<ColorFailed>(&outcome)) return std::unexpected(std::move(failed->error));
    if (auto* painted = std::get_if<Painted>(&outcome)) out.paint = std::move(painted->paint);
    out.no_fill = std::holds_alternative<NoPaint>(outcome);
  }
  KAVLO_TRY_ASSIGN(auto glyph_outline, run_outline_of(context, outline));
  if (glyph_outline) out.outline = std::move(*glyph_outline);
  if (const auto& highlight = stated(&Rare::highlight)) {
    KAVLO_TRY_ASSIGN(out.highlight, resolve_scene_color(context, *highlight));
  }
  // Size is in hundredths of a point: 1800 gives 18. It comes from `run`, where the caller has
  // already merged it, and not from the seldom set members.
  if (run.size) out.size = *run.size / 100.0;
  if (const auto& spacing = stated(&Rare::spacing)) {
    if (const auto* points = std::get_if<dml::text::RunSpacingPoints>(&*spacing)) {
      // A spacing measure that cannot be read leaves the spacing unstated, whereas an unreadable
      // body inset fails the whole body.
      out.spacing = points->value / 100.0;
    } else if (auto measured = universal_measure_to_points(std::get<dml::text::RunSpacingMeasure>(*spacing).value)) {
      out.spacing = *measured;
    }
  }
  if (const auto& baseline = stated(&Rare::baseline))
    if (auto number = parse_decimal_text(*baseline)) out.baseline = *number / kPercentScale;
  out.latin = typeface(context, stated(&Rare::latin));
  out.east_asian = typeface(context, stated(&Rare::east_asian));
  out.complex_script = typeface(context, stated(&Rare::complex_script));
  out.symbol = typeface(context, stated(&Rare::symbol));
  if (language) out.language = *language;
  // Inheritance is settled by now, so a flag that nobody stated becomes plain false. Strike and
  // underline are reduced to yes or no: every kind except the explicit none counts as yes.
  out.bold = run.bold.value_or(false);
  out.italic = run.italic.value_or(false);
  out.all_caps = run.all_caps.value_or(false);
  out.small_caps = run.small_caps.value_or(false);
  out.strike = run.strike && *run.strike != dml::text::StrikeKind::NoStrike;
  out.underline = run.underline && *run.underline != dml::text::UnderlineKind::None;
  return out;
}

}  // namespace

PrepareResult<RunStyle> build_run_style(const SceneContext& context, const TextLevelStyle& style) {
  // The style is already effective, so the same seldom set members serve as both own and
  // inherited.
  const dml::text::RarelySetRunProperties& rare = style.run.rare.get();
  return run_style_of(context, style.run, rare, rare, style.language ? &*style.language : nullptr,
                      style.outline ? std::string_view(*style.outline) : std::string_view());
}

namespace {

// The image part a picture bullet names, or why there is none.
PictureBullet picture_bullet_of(const PictureBulletSource& source, const ParagraphScope& scope) {
  PictureBullet out;
  if (!source.embed) {
    out.problem = "its picture is not embedded";
    return out;
  }
  // The embed id has meaning only in the part that stated the bullet, which may not be the part of
  // the shape. The owner therefore picks the tree, and a bullet stated by the shape itself uses
  // the scope's tree.
  SourceTree tree = scope.tree;
  switch (source.owner) {
    case PictureBulletOwner::Presentation:
      out.problem = "the default text style's pictures are not drawn";
      return out;
    case PictureBulletOwner::Master:
      tree = SourceTree::Master;
      break;
    case PictureBulletOwner::Layout:
      tree = SourceTree::Layout;
      break;
    case PictureBulletOwner::Shape:
      break;
  }
  // A missing list of parts and an unknown id end the same way: a bullet without a picture but
  // with a problem text that names the id and the part.
  const ImagePart* part = scope.parts ? find_owner_relationship(*scope.parts, tree, *source.embed) : nullptr;
  if (!part) {
    out.problem = "relationship " + *source.embed + " of the " + std::string(source_tree_label(tree)) +
                  " names no picture";
    return out;
  }
  out.picture = *part;
  return out;
}

}  // namespace

PrepareResult<std::optional<BulletStyle>> prepare_bullet(const SceneContext& context,
                                                         const dml::text::Bullets* bullets,
                                                         const PictureBulletSource* picture,
                                                         const ParagraphScope& scope) {
  if (!bullets && !picture) return std::nullopt;
  if (!bullets) {
    // With no other bullet properties there is no colour, size or font to add, so these stay
    // unstated.
    PictureBullet out = picture_bullet_of(*picture, scope);
    return BulletStyle(std::move(out));
  }
  std::optional<ColorRgba> color;
  if (bullets->bullet_colour) {
    KAVLO_TRY_ASSIGN(color, resolve_scene_color(context, bullets->bullet_colour->colour));
  }
  std::optional<std::string> font;
  if (bullets->bullet_font) font = resolve_context_typeface(context, bullets->bullet_font->typeface);
  const SpacingValue size = bullet_size_value(bullets->bullet_size);
  // Comes before the look at bullet_kind, so a picture wins over a number or character kind in the
  // same properties. It still takes their colour, size and font.
  if (picture) {
    PictureBullet out = picture_bullet_of(*picture, scope);
    out.color = color;
    out.size = size;
    out.font = std::move(font);
    return BulletStyle(std::move(out));
  }
  if (!bullets->bullet_kind) return std::nullopt;
  // Numbering starts at 1 unless the bullet states its own start.
  if (const auto* number = std::get_if<dml::text::BulletAutoNumber>(&*bullets->bullet_kind))
    return BulletStyle(AutoNumberBullet{color, size, std::string(dml::text::autonumber_scheme_name(number->scheme)),
                                        std::move(font), number->start_at.value_or(1)});
  if (const auto* character = std::get_if<dml::text::BulletCharacter>(&*bullets->bullet_kind))
    return BulletStyle(CharacterBullet{color, size, character->character, std::move(font)});
  return std::nullopt;
}

// Reads only the item's own properties, so a link is never inherited from the paragraph's style.
std::optional<std::string> resolve_hyperlink(const RunProperties* run, SourceTree scope,
                                             const HyperlinkTargets& targets, std::vector<std::string>& diagnostics) {
  if (!run) return std::nullopt;
  const auto& link = run->rare->click_hyperlink;
  if (!link) return std::nullopt;
  const std::string scope_name(source_tree_label(scope));
  // Tested before the id, so a link that has both an action and a relationship is reported as an
  // action and not followed.
  if (link->action) {
    diagnostics.push_back("unsupported " + scope_name + " hyperlink action `" + *link->action + "`");
    return std::nullopt;
  }
  if (!link->relationship_id) {
    diagnostics.push_back("unsupported " + scope_name + " hyperlink without an external relationship");
    return std::nullopt;
  }
  // The background tree has no map. A link from it therefore falls through to the missing
  // relationship message.
  const std::map<std::string, std::string, std::less<>>* map = nullptr;
  switch (scope) {
    case SourceTree::Slide: map = &targets.slide; break;
    case SourceTree::Layout: map = &targets.layout; break;
    case SourceTree::Master: map = &targets.master; break;
    case SourceTree::Background: break;
  }
  if (map)
    if (auto it = map->find(*link->relationship_id); it != map->end()) return it->second;
  diagnostics.push_back("missing " + scope_name + " hyperlink relationship `" + *link->relationship_id + "`");
  return std::nullopt;
}

namespace {

// A run that is a click link shows as one: without a fill of its own it
// takes the theme's hyperlink colour (the followed-link colour is a state of
// a live show, which a static page has not), and it is underlined unless it
// says u="none" itself. A theme without that colour leaves the run's colour.
void apply_link_look(const SceneContext& context, const RunProperties& own, RunStyle& style) {
  if (!own.rare->fill) {
    dml::ColorChoice link_color;
    link_color.value = dml::SchemeColor{"hlink"};
    // A failure to resolve is deliberately not passed on: the run keeps the fill it already has.
    if (auto color = resolve_scene_color(context, link_color)) {
      style.paint = SolidPaint{color->red, color->green, color->blue, color->alpha};
      // The run may have inherited a no-fill setting, which would otherwise still hide the link
      // colour just set.
      style.no_fill = false;
    }
  }
  if (!own.underline || *own.underline != dml::text::UnderlineKind::None) style.underline = true;
}

// The character style of a run, field or paragraph end: the paragraph's
// effective style with the item's own properties merged last, which is what
// resolving the paragraph with those properties gives. The paragraph's style
// is resolved once for all of its items.
// Only the members a style is built from are merged, and the seldom set
// ones are read where they stand rather than copied.
PrepareResult<RunStyle> item_run_style(const SceneContext& context, const TextLevelStyle& paragraph_style,
                                       const RunProperties* own) {
  // An item without properties of its own looks exactly like the paragraph's style, and it cannot
  // be a link.
  if (!own) return build_run_style(context, paragraph_style);
  const RunProperties& inherited = paragraph_style.run;
  // Only the common members are copied into this temporary. Its seldom set members stay empty,
  // which is why run_style_of gets those of `own` and `inherited` as separate arguments.
  RunProperties flags;
  flags.size = inherited.size;
  flags.bold = inherited.bold;
  flags.italic = inherited.italic;
  flags.underline = inherited.underline;
  flags.strike = inherited.strike;
  flags.all_caps = inherited.all_caps;
  flags.small_caps = inherited.small_caps;
  merge_run_flags(flags, *own);
  // The item's language wins and the paragraph's is the fallback. The pointer and the outline view
  // below borrow from the item or the paragraph style, both of which outlive the call that uses
  // them.
  const std::string* language = stated_run_language(*own);
  if (!language && paragraph_style.language) language = &*paragraph_style.language;
  std::string_view outline = run_outline_source(*own);
  if (outline.empty() && paragraph_style.outline) outline = *paragraph_style.outline;
  KAVLO_TRY_ASSIGN(RunStyle style,
                   run_style_of(context, flags, own->rare.get(), inherited.rare.get(), language, outline));
  // Runs last because it overrides the resolved paint and underline; done earlier, the resolved
  // style would overwrite it.
  if (own->rare->click_hyperlink) apply_link_look(context, *own, style);
  return style;
}

}  // namespace

PrepareResult<PreparedParagraph> prepare_paragraph(const SceneContext& context, const TextStyleResolver& styles,
                                                   ParagraphScope scope, const HyperlinkTargets& targets,
                                                   std::vector<std::string>& diagnostics,
                                                   const TextParagraph& paragraph) {
  const ParagraphProperties* own = paragraph.paragraph_properties ? &*paragraph.paragraph_properties : nullptr;
  // Resolved without a run, so that this single result can serve all items. `properties` below
  // refers into it, so it has to live to the end of the function.
  const TextLevelStyle effective = styles.resolve(own, nullptr);
  const ParagraphProperties& properties = effective.paragraph;

  PreparedParagraph out;
  out.items.reserve(paragraph.items.size());
  for (const auto& item : paragraph.items) {
    if (const auto* run = std::get_if<dml::text::TextRun>(&item)) {
      const RunProperties* run_properties = own_run_properties(run->run_properties);
      PreparedRun prepared;
      KAVLO_TRY_ASSIGN(prepared.style, item_run_style(context, effective, run_properties));
      // Set after the style, because assigning the whole style would clear a link stored before
      // it.
      prepared.style.link = resolve_hyperlink(run_properties, scope.tree, targets, diagnostics);
      prepared.text = run->text.text;
      out.items.emplace_back(std::move(prepared));
    } else if (const auto* line_break = std::get_if<dml::text::TextLineBreak>(&item)) {
      PreparedLineBreak prepared;
      KAVLO_TRY_ASSIGN(prepared.style,
                       item_run_style(context, effective, own_run_properties(line_break->run_properties)));
      out.items.emplace_back(std::move(prepared));
    } else {
      const dml::text::TextField& field = *std::get<dml::text::FieldBox>(item);
      // The field is still kept, with empty text. The message is added only for date types, since
      // these have no value that could be shown.
      if (!field.text && is_uncached_date_type(field.field_type))
        diagnostics.emplace_back("uncached automatic date field has no computed date for static rendering");
      const RunProperties* run_properties = own_run_properties(field.run_properties);
      PreparedField prepared;
      KAVLO_TRY_ASSIGN(prepared.style, item_run_style(context, effective, run_properties));
      prepared.style.link = resolve_hyperlink(run_properties, scope.tree, targets, diagnostics);
      if (field.text) prepared.text = field.text->text;
      // A stated type always wins; the placeholder only fills in a missing one. Outside a
      // slide-number placeholder an untyped field stays untyped.
      if (field.field_type)
        prepared.field_type = field.field_type;
      else if (scope.slide_number_field)
        prepared.field_type = "slidenum";
      out.items.emplace_back(std::move(prepared));
    }
  }

  out.line_spacing = spacing_value(properties.line_spacing);
  out.space_before = spacing_value(properties.space_before);
  out.space_after = spacing_value(properties.space_after);
  KAVLO_TRY_ASSIGN(out.bullet, prepare_bullet(context, properties.bullets ? &*properties.bullets : nullptr,
                                               effective.picture_bullet ? &*effective.picture_bullet : nullptr, scope));
  // Unstated margins and indent count as zero. The indent may be negative for a hanging first
  // line: -342900 EMU gives -27 points.
  out.margin_left = properties.margin_left ? emu_points(*properties.margin_left) : 0.0;
  out.margin_right = properties.margin_right ? emu_points(*properties.margin_right) : 0.0;
  out.indent = properties.indent ? emu_points(*properties.indent) : 0.0;
  out.alignment = alignment_code(properties.alignment);
  // The tab list is kept as source text until here. If it cannot be read the paragraph simply has
  // no stops of its own, and a message is added.
  if (effective.tab_list) {
    if (const auto stops = dml::text::read_tab_list(*effective.tab_list)) {
      out.tab_stops.reserve(stops->size());
      // The alignment is cast directly, so the order of that enum has to match the codes given at
      // PreparedTabStop.
      for (const dml::text::TextTabStop& stop : *stops)
        out.tab_stops.push_back(PreparedTabStop{emu_points(stop.position), static_cast<std::uint8_t>(stop.alignment)});
    } else {
      diagnostics.emplace_back("unreadable tab stop list ignored");
    }
  }
  // Zero and negative intervals are ignored and leave the default of 72 points, so the distance
  // between default stops is never zero or less.
  if (effective.default_tab_size && *effective.default_tab_size > 0)
    out.default_tab = emu_points(*effective.default_tab_size);
  out.level = properties.level.value_or(0);
  // Three outcomes and not two: an unstated direction is kept apart from an explicit left to
  // right.
  out.direction = !properties.right_to_left ? kDirectionUnstated
                  : *properties.right_to_left ? kDirectionRightToLeft
                                              : kDirectionLeftToRight;

  // The end mark gets its style in the same way as the items, but no hyperlink is looked up for
  // it, so its link stays empty.
  KAVLO_TRY_ASSIGN(out.end_style,
                   item_run_style(context, effective, own_run_properties(paragraph.end_paragraph_run_properties)));
  return out;
}

}  // namespace kavlo::scene
