// The DrawingML text model: text bodies, list styles, paragraphs, runs,
// line breaks, fields, texts and their properties.
//
// Every record holds typed fields (what editing and rendering use) and the
// source data its writer needs to put an unchanged element back byte for
// byte: retained attributes, retained fragments with their slots, start-tag
// tokens or attribute texts, the qualified name as written, the namespace
// bindings in force and, where the writer compares, a snapshot of the value
// as read. A record built in code has empty source data and is written
// afresh under the canonical names.
//
// Binding lists are immutable and shared between the records of one read:
// copying a record copies a pointer, and equality compares contents.
//
// Fills and colours are the DrawingML models (FillChoice, ColorChoice); the
// records that hold one read from XML keep its exact source beside it, which
// the writers put back while the model still equals what was read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "base/compact_name.h"
#include "base/inline_vector.h"
#include "base/rare.h"
#include "base/shared_list.h"
#include "base/string_hash.h"
#include "dml/color.h"
#include "dml/fill.h"
#include "dml/text/properties/attribute_tokens.h"
#include "dml/text/shared_box.h"

namespace kavlo::dml::text {

// One namespace declaration in force: the empty prefix is the default namespace.
struct NamespaceBinding {
  std::string prefix;
  std::string uri;
  bool operator==(const NamespaceBinding&) const = default;
};

// An immutable, shared, ordered list of bindings (one entry per prefix),
// indexed by prefix so that a lookup does not walk the list.
class Bindings {
 public:
  Bindings() = default;
  explicit Bindings(std::vector<NamespaceBinding> list);
  const std::vector<NamespaceBinding>& list() const { return impl_ ? impl_->list : empty_list(); }
  bool empty() const { return !impl_ || impl_->list.empty(); }
  std::size_t size() const { return impl_ ? impl_->list.size() : 0; }
  // The binding of `prefix`, or null.
  const NamespaceBinding* find(std::string_view prefix) const;
  // Whether some prefix is bound to `uri`.
  bool binds_uri(std::string_view uri) const;
  // Same list object: a cheap test that skips the element comparison.
  bool same(const Bindings& other) const { return impl_ == other.impl_; }
  bool operator==(const Bindings& other) const { return same(other) || list() == other.list(); }

 private:
  // Lists up to this size are searched directly; longer ones get an index.
  static constexpr std::size_t kIndexFrom = 8;
  struct Impl {
    std::vector<NamespaceBinding> list;
    // Positions in `list`, once it is long: the first list.size() sorted by
    // prefix (a prefix listed twice, the later position last), the rest by
    // URI, so that a lookup is a binary search and the index copies no
    // prefix or URI.
    std::vector<std::uint32_t> order;
  };
  static const std::vector<NamespaceBinding>& empty_list();
  std::shared_ptr<const Impl> impl_;
};

// (qualified name, unescaped value), in source order.
using AttributePair = std::pair<std::string, std::string>;
// A list is shared copy-on-write: copies of a record share it.
using AttributePairs = base::SharedList<AttributePair>;

// The source bytes of one unmodelled node and the gap among its element's
// modelled children where it stands.
struct RetainedFragment {
  std::string bytes;
  std::size_t slot = 0;
  bool operator==(const RetainedFragment&) const = default;
};
using Fragments = std::vector<RetainedFragment>;


// An element kept exactly as captured, with the bindings its bytes rely on.
// Equal when the bytes are; written back verbatim.
struct ExactSource {
  std::string bytes;
  Bindings bindings;
  bool operator==(const ExactSource& other) const { return bytes == other.bytes; }
};
// The namespace context an element was read in: with its source, enough to
// read it again when a writer needs the model as read.
struct ReadContext {
  Bindings source_bindings;
  Bindings writer_bindings;
  bool fixed_prefix_check = false;
  bool operator==(const ReadContext&) const = default;
};

using FillChoice = dml::FillChoice;
using ColorChoice = dml::ColorChoice;
// Large optional parts of a record are boxed: absent, they cost a pointer.
using base::Box;

// ---- spacing, bullets, fonts -------------------------------------------

// a:lnSpc, a:spcBef, a:spcAft: a:spcPct as written, or a:spcPts in
// hundredths of a point.
struct SpacingPercent {
  std::string value;
  bool operator==(const SpacingPercent&) const = default;
};
struct SpacingPoints {
  std::int32_t value = 0;
  bool operator==(const SpacingPoints&) const = default;
};
using TextSpacing = std::variant<SpacingPercent, SpacingPoints>;

// a:latin, a:ea, a:cs, a:sym, a:buFont.
struct TextFont {
  std::string typeface;
  AttributePairs retained_attributes;
  bool operator==(const TextFont&) const = default;
};

// a:buClr. One whose colour the colour model does not read (scrgbClr,
// hslClr) is kept whole as a retained child of its paragraph properties.
struct BulletColour {
  AttributePairs retained_attributes;
  Fragments retained_children;  // slot 0 before the colour, 1 after
  ColorChoice colour;
  bool operator==(const BulletColour&) const = default;
};

struct BulletSizePercent {
  std::string value;  // as written: 100000 or 100%
  bool operator==(const BulletSizePercent&) const = default;
};
struct BulletSizePoints {
  std::int32_t value = 0;  // hundredths of a point, 100..400000
  bool operator==(const BulletSizePoints&) const = default;
};
// a:buSzPct or a:buSzPts.
struct BulletSize {
  AttributePairs retained_attributes;
  std::variant<BulletSizePercent, BulletSizePoints> value;
  bool operator==(const BulletSize&) const = default;
};

// Index into the auto-numbering scheme names (0..40).
using AutoNumberScheme = std::uint8_t;
inline constexpr AutoNumberScheme kUnknownAutoNumberScheme = 255;

struct BulletNone {
  AttributePairs retained_attributes;
  bool operator==(const BulletNone&) const = default;
};
struct BulletAutoNumber {
  AttributePairs retained_attributes;
  std::optional<std::uint16_t> start_at;  // 1..32767
  AutoNumberScheme scheme = 0;
  bool operator==(const BulletAutoNumber&) const = default;
};
struct BulletCharacter {
  std::string character;
  AttributePairs retained_attributes;
  bool operator==(const BulletCharacter&) const = default;
};
using BulletKind = std::variant<BulletNone, BulletAutoNumber, BulletCharacter>;

struct Bullets {
  std::optional<BulletColour> bullet_colour;
  std::optional<BulletSize> bullet_size;
  std::optional<TextFont> bullet_font;
  std::optional<BulletKind> bullet_kind;
  bool operator==(const Bullets&) const = default;
};

// ---- hyperlinks and highlight ------------------------------------------

// a:hlinkClick, a:hlinkMouseOver.
struct TextHyperlink {
  std::optional<std::string> relationship_id;
  std::optional<std::string> relationship_id_name;
  std::optional<std::string> invalid_url;
  std::optional<std::string> action;
  std::optional<std::string> target_frame;
  std::optional<std::string> tooltip;
  std::optional<bool> history;
  std::optional<bool> highlight_click;
  std::optional<bool> end_sound;
  AttributePairs retained_attributes;
  Fragments retained_children;  // slot 0, 1 after a:snd, 2 after a:extLst
  Bindings namespace_declarations;
  // The typed attributes as read: "id", "invalidUrl", "action", "tgtFrame",
  // "tooltip", "history", "highlightClick", "endSnd".
  std::vector<std::pair<std::string, std::optional<std::string>>> attribute_snapshot;
  std::optional<std::string> source;
  bool operator==(const TextHyperlink&) const = default;
};

// The captured a:highlight, the span of its colour child in it and the
// colour as read. A highlight whose colour the colour model does not read
// (scrgbClr, hslClr) is kept whole as a retained child of its run properties.
struct HighlightSourceRecord {
  std::string source;
  std::size_t colour_start = 0;
  std::size_t colour_end = 0;
  ColorChoice colour;
  bool operator==(const HighlightSourceRecord&) const = default;
};

// ---- run properties ----------------------------------------------------

enum class UnderlineKind : std::uint8_t {
  None, Words, Sng, Dbl, Heavy, Dotted, DottedHeavy, Dash, DashHeavy, DashLong, DashLongHeavy,
  DotDash, DotDashHeavy, DotDotDash, DotDotDashHeavy, Wavy, WavyHeavy, WavyDbl,
};
enum class StrikeKind : std::uint8_t { NoStrike, SngStrike, DblStrike };

struct RunSpacingPoints {
  std::int32_t value = 0;  // hundredths of a point, -400000..400000
  bool operator==(const RunSpacingPoints&) const = default;
};
struct RunSpacingMeasure {
  std::string value;  // a universal measure as written
  bool operator==(const RunSpacingMeasure&) const = default;
};
using RunSpacing = std::variant<RunSpacingPoints, RunSpacingMeasure>;

// The members of run properties that most runs leave unset: spacing,
// baseline, fill, highlight, fonts and hyperlinks, with the sources read
// beside them. A fill or a font keeps only the bytes it was read from, held
// in place (no allocation when they are viewed in the part's buffer): a
// writer that cannot take the model as read reads those bytes again to tell
// whether the value still equals them.
struct RarelySetRunProperties {
  Box<RunSpacing> spacing;
  Box<std::string> baseline;
  Box<FillChoice> fill;
  SourceText fill_source;
  Box<ColorChoice> highlight;
  Box<HighlightSourceRecord> highlight_source;
  Box<TextFont> latin;
  Box<TextFont> east_asian;
  Box<TextFont> complex_script;
  Box<TextFont> symbol;
  SourceText latin_source;
  SourceText east_asian_source;
  SourceText complex_script_source;
  SourceText symbol_source;
  Box<TextHyperlink> click_hyperlink;
  Box<TextHyperlink> mouse_over_hyperlink;
  bool operator==(const RarelySetRunProperties&) const = default;
};

// a:rPr, a:endParaRPr, a:defRPr. The seldom set members are grouped under
// `rare` (one pointer while none is set): read them as rare->fill, change
// them through rare.edit().fill.
struct RunProperties {
  std::optional<std::int32_t> size;  // hundredths of a point, 100..400000
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<UnderlineKind> underline;
  std::optional<StrikeKind> strike;
  std::optional<bool> all_caps;
  std::optional<bool> small_caps;
  base::Rare<RarelySetRunProperties> rare;
  AttributePairs retained_attributes;
  AttributeTokens start_tag_tokens;
  base::CompactName element_name;
  Bindings namespace_declarations;
  Bindings source_namespace_declarations;
  Fragments retained_children;  // slots 0..14
  bool operator==(const RunProperties&) const = default;
};
// Run properties repeat from run to run: records hold them shared,
// copy-on-write, and the readers hand properties read from equal bytes in
// the same context one storage.
using RunPropertiesBox = SharedBox<RunProperties>;

// ---- paragraph properties ----------------------------------------------

enum class TextAlignment : std::uint8_t { L, Ctr, R, Just, JustLow, Dist, ThaiDist };

// a:pPr and the list-style levels a:defPPr, a:lvl1pPr .. a:lvl9pPr.
struct ParagraphProperties {
  std::optional<std::int32_t> margin_left;
  std::optional<std::int32_t> margin_right;
  std::optional<std::uint8_t> level;
  std::optional<std::int32_t> indent;
  std::optional<TextAlignment> alignment;
  std::optional<bool> right_to_left;
  Box<TextSpacing> line_spacing;  // boxed, as each is often absent
  Box<TextSpacing> space_before;
  Box<TextSpacing> space_after;
  Box<Bullets> bullets;
  RunPropertiesBox default_run_properties;
  AttributePairs retained_attributes;
  AttributeTokens start_tag_tokens;
  base::CompactName element_name;
  ReadContext read_context;  // where `source` was read, to read it again
  Bindings namespace_declarations;
  Fragments retained_children;  // slots 0..10
  SourceText source;  // viewed in the part's bytes when read from them
  bool operator==(const ParagraphProperties&) const = default;
};
// The paragraph properties of paragraphs and fields repeat as run
// properties do: held shared, copy-on-write, as those are. List-style
// levels hold theirs boxed.
using ParagraphPropertiesBox = SharedBox<ParagraphProperties>;

// ---- list style --------------------------------------------------------

// a:lstStyle and the PresentationML text styles (p:defaultTextStyle,
// p:titleStyle, p:bodyStyle, p:otherStyle, p:notesStyle).
struct ListStyle {
  std::array<Box<ParagraphProperties>, 10> levels;  // defPPr, lvl1pPr .. lvl9pPr
  AttributePairs retained_attributes;
  std::vector<std::string> standalone_attribute_texts;
  base::CompactName element_name;
  Bindings namespace_declarations;
  Fragments retained_children;  // slots 0..10
  bool operator==(const ListStyle&) const = default;
};

// ---- runs, breaks, fields, text ----------------------------------------

// a:t. `source` is the element as read, kept while writing the model afresh
// could give other bytes; the text as read is what the source decodes to.
// A plain a:t (no attribute, no reference, nothing the writer escapes, no
// white space at its edges) is written back the same from the model, so it
// keeps no source and is marked `bare_source` instead.
struct TextContent {
  std::string text;
  AttributePairs retained_attributes;
  Bindings namespace_declarations;
  AttributeTokens start_tag_tokens;
  base::CompactName element_name;
  Box<std::string> source;
  bool preserve_space = false;
  bool read_preserve_space = false;
  bool bare_source = false;
  bool operator==(const TextContent&) const = default;
};

// a:r. A paragraph holds its runs in place, and nearly every run has no
// fragment and no attribute: those two lists are held shared, an empty one
// in one null pointer.
struct TextRun {
  RunPropertiesBox run_properties;
  TextContent text;
  base::SharedList<RetainedFragment> fragments;  // slots 0..2
  base::SharedList<std::string> attribute_texts;
  base::CompactName element_name;
  bool operator==(const TextRun&) const = default;
};

// a:br.
struct TextLineBreak {
  RunPropertiesBox run_properties;
  Fragments fragments;  // slots 0..1
  std::vector<std::string> attribute_texts;
  base::CompactName element_name;
  bool operator==(const TextLineBreak&) const = default;
};

// a:fld.
struct TextField {
  std::string id;
  std::optional<std::string> field_type;
  RunPropertiesBox run_properties;
  ParagraphPropertiesBox paragraph_properties;
  Box<TextContent> text;
  Fragments fragments;  // slots 0..3
  std::vector<std::string> attribute_texts;  // without id and type
  base::CompactName element_name;
  bool operator==(const TextField&) const = default;
};

// A field is held through an allocation of its own; copies are deep.
class FieldBox {
 public:
  FieldBox() : field_(std::make_unique<TextField>()) {}
  explicit FieldBox(TextField f) : field_(std::make_unique<TextField>(std::move(f))) {}
  FieldBox(const FieldBox& other) : field_(std::make_unique<TextField>(*other.field_)) {}
  FieldBox(FieldBox&&) noexcept = default;
  FieldBox& operator=(const FieldBox& other) {
    if (this != &other) field_ = std::make_unique<TextField>(*other.field_);
    return *this;
  }
  FieldBox& operator=(FieldBox&&) noexcept = default;
  TextField& operator*() { return *field_; }
  const TextField& operator*() const { return *field_; }
  TextField* operator->() { return field_.get(); }
  const TextField* operator->() const { return field_.get(); }
  bool operator==(const FieldBox& other) const { return *field_ == *other.field_; }

 private:
  std::unique_ptr<TextField> field_;
};

using TextRunItem = std::variant<TextRun, TextLineBreak, FieldBox>;
// Nearly every paragraph holds one run: it is kept in the paragraph, and
// only more take a block of their own.
using TextRunItems = base::InlineVector<TextRunItem, 1>;

// a:p.
struct TextParagraph {
  ParagraphPropertiesBox paragraph_properties;
  TextRunItems items;
  RunPropertiesBox end_paragraph_run_properties;
  Fragments fragments;  // 0 before pPr, 1 after, k + 1 after item k, n + 2 after endParaRPr
  std::vector<std::string> attribute_texts;
  base::CompactName element_name;
  bool operator==(const TextParagraph&) const = default;
};

// Nearly every body holds one paragraph: it is kept in the body, and only
// more take a block of their own.
using TextParagraphs = base::InlineVector<TextParagraph, 1>;

// ---- body properties and text body -------------------------------------

struct InsetEmu {
  std::int32_t value = 0;
  bool operator==(const InsetEmu&) const = default;
};
struct InsetMeasure {
  std::string value;  // a universal measure as written
  bool operator==(const InsetMeasure&) const = default;
};
using TextCoordinate = std::variant<InsetEmu, InsetMeasure>;

enum class TextAnchor : std::uint8_t { T, Ctr, B, Just, Dist };
enum class TextWrap : std::uint8_t { None, Square };
enum class TextVertical : std::uint8_t { Horz, Vert, Vert270, WordArtVert, EaVert, MongolianVert, WordArtVertRtl };

struct NormAutofit {
  std::optional<std::string> font_scale;
  std::optional<std::string> line_spacing_reduction;
  bool operator==(const NormAutofit&) const = default;
};
struct NoAutofit {
  bool operator==(const NoAutofit&) const = default;
};
struct SpAutoFit {
  bool operator==(const SpAutoFit&) const = default;
};
using TextAutofit = std::variant<NormAutofit, NoAutofit, SpAutoFit>;

// a:bodyPr.
struct BodyProperties {
  // The insets are held in place (a body that sets one mostly sets several);
  // the other optional members that are often absent or large are boxed.
  std::optional<TextCoordinate> left_inset;
  std::optional<TextCoordinate> top_inset;
  std::optional<TextCoordinate> right_inset;
  std::optional<TextCoordinate> bottom_inset;
  std::optional<TextAnchor> anchor;
  std::optional<TextWrap> wrap;
  std::optional<TextVertical> vertical;
  std::optional<bool> space_first_last_paragraph;
  Box<TextAutofit> autofit;
  Box<std::string> autofit_source;
  AttributePairs retained_attributes;
  Fragments retained_children;  // slots 0..5
  bool operator==(const BodyProperties&) const = default;
};

// The a:bodyPr of a body as read and the bindings its bytes rely on. A
// writer that cannot take the body as read reads the bytes again to tell
// whether the properties still equal them.
struct BodyPropertiesSource {
  SourceText source;
  Bindings bindings;
  bool operator==(const BodyPropertiesSource&) const = default;
};

// A list style held through an allocation, shared copy-on-write: copies
// share it, and the first change through a holder that is not its only one
// copies it (non-const access is such a change). Equality compares the
// styles.
class ListStyleBox {
 public:
  ListStyleBox() : style_(std::make_shared<ListStyle>()) {}
  explicit ListStyleBox(ListStyle s) : style_(std::make_shared<ListStyle>(std::move(s))) {}
  // A holder of `style`, shared with whoever else holds it.
  explicit ListStyleBox(std::shared_ptr<ListStyle> style) : style_(std::move(style)) {}
  ListStyleBox(const ListStyleBox&) = default;
  ListStyleBox(ListStyleBox&&) noexcept = default;
  ListStyleBox& operator=(const ListStyleBox&) = default;
  ListStyleBox& operator=(ListStyleBox&&) noexcept = default;
  ListStyle& operator*() { return own(); }
  const ListStyle& operator*() const { return *style_; }
  ListStyle* operator->() { return &own(); }
  const ListStyle* operator->() const { return style_.get(); }
  bool operator==(const ListStyleBox& other) const { return style_ == other.style_ || *style_ == *other.style_; }
  // Whether two holders share one style.
  bool same(const ListStyleBox& other) const { return style_ == other.style_; }

 private:
  ListStyle& own() {
    if (style_.use_count() > 1) style_ = std::make_shared<ListStyle>(*style_);
    return *style_;
  }
  std::shared_ptr<ListStyle> style_;
};

// p:txBody, a:txBody, c:txPr, c:rich, dgm:t and the modern-comment body.
struct TextBody {
  BodyProperties body_properties;
  std::optional<ListStyleBox> list_style;
  TextParagraphs paragraphs;
  Fragments fragments;  // 0 before bodyPr, 1 after, 2 after lstStyle, k + 2 after paragraph k
  std::string root_name;
  std::vector<std::string> root_attributes;
  std::optional<BodyPropertiesSource> body_properties_source;  // held in place: nearly every body read has one
  bool operator==(const TextBody&) const = default;
};

// What the writers know of the model they write, handed from a writer to
// the writers of its children. `as_read`: the model is exactly the one read
// from its retained sources (no edit touched it since), so an unchanged
// element is written from its source without reading that source again to
// compare.
struct WriteContext {
  bool as_read = false;
};

}  // namespace kavlo::dml::text
