/*
 * Settles the effective text style of a paragraph or run by layering partial styles, where a later
 * one overwrites only what it states. The layers that depend on the placeholder key go into a
 * nine-level table, which TextLevelCache finds by key and TextLevelTables by the addresses of the
 * list styles, so those models must outlive the stores. resolve_inherited_text_style copies one
 * level out and merges the shape's font colour, list style, paragraph and run on top. The order of
 * the merges is the precedence, so moving a call changes results.
 */
#include "scene/text_styles.h"

#include <variant>

#include "dml/style_ref.h"
#include "dml/text/properties/bullets.h"
#include "dml/text/properties/tab_list.h"
#include "xml/helpers.h"
#include "scene/paint.h"

namespace kavlo::scene {

namespace {

using dml::text::ListStyle;
using dml::text::ParagraphProperties;
using dml::text::RunProperties;

// The master text style of a placeholder key's class: title, body or
// other (date, footer, slide number and the rest).
const ListStyle& master_style_for(const pml::TextStyles& styles, const PlaceholderKey& key) {
  if (pml::in_title_class(key.type)) return styles.title_style;
  if (pml::in_body_class(key.type)) return styles.body_style;
  return styles.other_style;
}

const dml::text::ListStyle* body_list_style(const pml::ShapeElement& shape) {
  if (!shape.text_body) return nullptr;
  const auto& list_style = shape.text_body->get().list_style;
  return list_style ? &**list_style : nullptr;
}

// One level of a list style: its a:defPPr, then its own entry.
void merge_list_style_level(TextLevelStyle& level, const ListStyle& style, std::size_t k,
                            PictureBulletOwner owner = PictureBulletOwner::Shape) {
  // Slot 0 holds the defaults, so level k sits one slot further on: k = 0 reads levels[1] and k =
  // 8 reads levels[9]. A level without an entry of its own still takes the defaults.
  if (style.levels[0]) merge_paragraph_properties(level, *style.levels[0], owner);
  if (style.levels[k + 1]) merge_paragraph_properties(level, *style.levels[k + 1], owner);
}

// The colour of the shape's a:fontRef, when it has one.
const dml::ColorChoice* font_reference_color(const pml::ShapeStyle* style) {
  if (!style) return nullptr;
  for (const auto& reference : style->references) {
    const dml::StyleReference& value = reference.get();
    if (value.kind == dml::StyleReferenceKind::FontRef && value.color) return &*value.color;
  }
  return nullptr;
}

}  // namespace

TextLevelTable new_text_level_table() { return TextLevelTable{}; }

void merge_list_style_into_levels(TextLevelTable& table, const ListStyle& style, PictureBulletOwner owner) {
  for (std::size_t k = 0; k < kTextLevels; ++k) merge_list_style_level(table[k], style, k, owner);
}

void merge_paragraph_properties(TextLevelStyle& target, const ParagraphProperties& source, PictureBulletOwner owner) {
  ParagraphProperties& p = target.paragraph;
  replace_when_stated(p.margin_left, source.margin_left);
  replace_when_stated(p.margin_right, source.margin_right);
  replace_when_stated(p.indent, source.indent);
  replace_when_stated(p.level, source.level);
  replace_when_stated(p.alignment, source.alignment);
  replace_when_stated(p.right_to_left, source.right_to_left);
  replace_when_stated(p.line_spacing, source.line_spacing);
  replace_when_stated(p.space_before, source.space_before);
  replace_when_stated(p.space_after, source.space_after);
  if (source.bullets) {
    const dml::text::Bullets& from = *source.bullets;
    const bool states_any = from.bullet_colour || from.bullet_size || from.bullet_font || from.bullet_kind;
    if (states_any) {
      if (!p.bullets) p.bullets.emplace();
      replace_when_stated(p.bullets->bullet_colour, from.bullet_colour);
      replace_when_stated(p.bullets->bullet_size, from.bullet_size);
      replace_when_stated(p.bullets->bullet_font, from.bullet_font);
      replace_when_stated(p.bullets->bullet_kind, from.bullet_kind);
      // A stated kind ends an inherited picture; otherwise bullet_kind and picture_bullet could
      // both be set and the bullet would have two kinds.
      if (from.bullet_kind) target.picture_bullet.reset();
    }
  }
  // This runs after the typed kind, so a picture wins if one source carries both. A picture
  // without a readable embed id is still recorded, with no id, because it has to displace the
  // inherited kind.
  if (const dml::text::RetainedFragment* picture = dml::text::find_picture_bullet(source.retained_children)) {
    if (!p.bullets) p.bullets.emplace();
    p.bullets->bullet_kind.reset();
    const auto embed = dml::text::read_picture_bullet_embed(picture->bytes);
    target.picture_bullet = PictureBulletSource{embed ? *embed : std::nullopt, owner};
  }
  // The list replaces the inherited one whole; tab stops of two sources are not combined. The
  // bytes are copied, so the result does not depend on the source staying alive.
  if (const std::string_view tabs = dml::text::find_tab_list(source.retained_children); !tabs.empty())
    target.tab_list = std::string(tabs);
  for (const auto& [name, value] : source.retained_attributes)
    if (name == "defTabSz")
      if (const auto size = xml::parse_int64(value)) target.default_tab_size = *size;
  // Default run properties land in target.run, not in the paragraph, so that later run properties
  // merge over them.
  if (source.default_run_properties) merge_run_properties(target, *source.default_run_properties);
}

// The result points into the source's attribute list. An attribute that is present but empty
// counts as stated, so it replaces an inherited language with an empty one.
const std::string* stated_run_language(const RunProperties& source) {
  for (const auto& [name, value] : source.retained_attributes)
    if (name == "lang") return &value;
  return nullptr;
}

void merge_run_flags(RunProperties& r, const RunProperties& source) {
  replace_when_stated(r.size, source.size);
  replace_when_stated(r.bold, source.bold);
  replace_when_stated(r.italic, source.italic);
  replace_when_stated(r.underline, source.underline);
  replace_when_stated(r.strike, source.strike);

  // The capitals are one attribute held as two flags: they change together.
  if (source.all_caps || source.small_caps) {
    // Resetting the other flag keeps an inherited all_caps = true from surviving beside a newly
    // stated small_caps = true.
    if (!source.all_caps) {
      r.small_caps = source.small_caps;
      r.all_caps.reset();
    } else if (source.small_caps) {
      // Both flags stated false means no capitals at all; both are stored, so an inherited true of
      // either kind is overridden.
      if (*source.all_caps == false && *source.small_caps == false) {
        r.all_caps = false;
        r.small_caps = false;
      } else {
        r.small_caps = source.small_caps;
        r.all_caps.reset();
      }
    } else {
      r.all_caps = source.all_caps;
      r.small_caps.reset();
    }
  }
}

std::string_view run_outline_source(const RunProperties& source) {
  for (const dml::text::RetainedFragment& fragment : source.retained_children) {
    // Isolates the tag name: bytes that open with a:ln w="12700" give a:ln, whose local name is
    // ln. Comparing the whole name keeps longer names that merely begin with ln from matching.
    std::string_view name = fragment.bytes;
    if (!name.empty() && name.front() == '<') name.remove_prefix(1);
    name = name.substr(0, name.find_first_of("\t\n\f\r />"));
    if (xml::local_name_of(name) == "ln") return fragment.bytes;
  }
  return {};
}

void merge_run_properties(TextLevelStyle& target, const RunProperties& source) {
  if (const std::string* language = stated_run_language(source)) target.language = *language;
  if (const std::string_view outline = run_outline_source(source); !outline.empty()) target.outline = std::string(outline);
  RunProperties& r = target.run;
  merge_run_flags(r, source);

  const dml::text::RarelySetRunProperties& from = source.rare.get();
  // edit() is called only once a value is known to be stated, so a source that states nothing here
  // leaves r.rare untouched.
  if (from.spacing) r.rare.edit().spacing = from.spacing;
  if (from.baseline) r.rare.edit().baseline = from.baseline;
  // A value set on the source replaces the inherited one. The record of the
  // bytes a value was read from serves writing an element back, which an
  // effective style never is: it is dropped rather than carried along.
  const auto take = [&](auto value, auto value_source) {
    if (!(from.*value)) return;
    auto& to = r.rare.edit();
    to.*value = from.*value;
    (to.*value_source).reset();
  };
  using Rare = dml::text::RarelySetRunProperties;
  take(&Rare::highlight, &Rare::highlight_source);
  take(&Rare::fill, &Rare::fill_source);
  take(&Rare::latin, &Rare::latin_source);
  take(&Rare::east_asian, &Rare::east_asian_source);
  take(&Rare::complex_script, &Rare::complex_script_source);
  take(&Rare::symbol, &Rare::symbol_source);
}

// Inputs compare by pointer, so two list styles with the same content at different addresses get
// separate tables. Each table sits in its own allocation, so references returned earlier stay
// valid when entries_ grows.
const TextLevelTable& TextLevelTables::table_of(const TextLevelInputs& inputs) {
  for (const auto& [held, table] : entries_)
    if (held == inputs) return *table;
  entries_.emplace_back(inputs, std::make_unique<const TextLevelTable>(build_text_level_table(inputs)));
  return *entries_.back().second;
}

// An empty key is a key like the others: shapes that are no placeholder share one entry. Null
// therefore means not held yet.
const TextLevelTable* TextLevelCache::find(const std::optional<PlaceholderKey>& key) const {
  for (const auto& [held, table] : entries_)
    if (held == key) return table;
  return nullptr;
}

// For a key already held, inputs is ignored and the first table stays. The entry keeps a plain
// pointer; tables_ shares ownership of the store and so keeps the table alive.
const TextLevelTable& TextLevelCache::insert(std::optional<PlaceholderKey> key, const TextLevelInputs& inputs) {
  if (const auto* held = find(key)) return *held;
  if (!tables_) tables_ = std::make_shared<TextLevelTables>();
  const TextLevelTable& table = tables_->table_of(inputs);
  entries_.emplace_back(std::move(key), &table);
  return table;
}

TextStyleShape text_style_shape(const pml::ShapeElement& shape) {
  const auto& ph = shape.non_visual.app_properties.placeholder;
  return TextStyleShape{ph ? &*ph : nullptr, body_list_style(shape), shape.style ? &*shape.style : nullptr};
}

namespace {

// A list style that states a level, or null: merging one that states none
// changes nothing, so it is no input of a table.
const ListStyle* stating_levels(const ListStyle* style) {
  // An absent style and one without levels both become null, so inputs differing only in that
  // compare equal and share one table.
  if (!style) return nullptr;
  for (const auto& level : style->levels)
    if (level) return style;
  return nullptr;
}

}  // namespace

TextLevelInputs text_level_inputs(const TextStyleSources& sources, const std::optional<PlaceholderKey>& key,
                                  const pml::Placeholder* placeholder) {
  TextLevelInputs inputs;
  inputs.default_style = stating_levels(sources.default_text_style);
  // A shape that is no placeholder (a text box, a drawn shape) takes the
  // presentation's default text style and its own list style only: the
  // master's other style is for its placeholders of other kinds.
  if (sources.master_text_styles && key)
    inputs.master_style = stating_levels(&master_style_for(*sources.master_text_styles, *key));
  if (placeholder) {
    const auto [layout, master] = find_inherited_placeholders(*placeholder, sources.layout_tree, sources.master_tree);
    if (master) inputs.master_placeholder = stating_levels(body_list_style(*master));
    if (layout) inputs.layout_placeholder = stating_levels(body_list_style(*layout));
  }
  return inputs;
}

TextLevelTable build_text_level_table(const TextLevelInputs& inputs) {
  TextLevelTable table = new_text_level_table();
  // Listed from lowest precedence to highest, as each merge overwrites the ones before. The owner
  // goes along so that a picture bullet remembers which part its relationship id belongs to.
  const std::pair<const ListStyle*, PictureBulletOwner> sources[] = {
      {inputs.default_style, PictureBulletOwner::Presentation},
      {inputs.master_style, PictureBulletOwner::Master},
      {inputs.master_placeholder, PictureBulletOwner::Master},
      {inputs.layout_placeholder, PictureBulletOwner::Layout}};
  for (const auto& [style, owner] : sources)
    if (style) merge_list_style_into_levels(table, *style, owner);
  return table;
}

TextLevelTable build_text_level_table(const TextStyleSources& sources, const std::optional<PlaceholderKey>& key,
                                      const pml::Placeholder* placeholder) {
  return build_text_level_table(text_level_inputs(sources, key, placeholder));
}

TextLevelStyle resolve_inherited_text_style(const TextStyleSources& sources, TextLevelCache& cache,
                                            const TextStyleShape& shape, const ParagraphProperties* paragraph,
                                            const RunProperties* run) {
  // A paragraph that states level 2 copies table[2] and then takes slots 0 and 3 of the shape's
  // list style.
  const std::size_t level = paragraph && paragraph->level ? *paragraph->level : 0;
  TextLevelStyle style;
  // From level 9 up there is no table entry: the inherited layers, font colour and list style are
  // all skipped, and only the paragraph's and run's own properties count.
  if (level < kTextLevels) {
    std::optional<PlaceholderKey> key;
    if (shape.placeholder) key = placeholder_key_of(*shape.placeholder);
    // The lookup comes first because gathering the inputs searches the layout and master trees.
    // The key does not say which page it belongs to, so one cache must serve one set of sources
    // only.
    const TextLevelTable* table = cache.find(key);
    if (!table) table = &cache.insert(key, text_level_inputs(sources, key, shape.placeholder));
    // Only the level asked for is copied out; the shape's own sources apply
    // to it alone.
    style = (*table)[level];
    // This has to stand between the table and the shape's list style: the colour overrides an
    // inherited fill, while a fill in the list style, paragraph or run overrides it. A colour that
    // does not resolve leaves the inherited fill in place.
    if (const auto* color = font_reference_color(shape.style)) {
      if (!sources.color_resolves || sources.color_resolves(*color)) {
        auto& rare = style.run.rare.edit();
        rare.fill = dml::FillChoice(dml::FillColor{*color, {}, {}});
        rare.fill_source.reset();
      }
    }
    if (shape.list_style) merge_list_style_level(style, *shape.list_style, level);
  }
  if (paragraph) merge_paragraph_properties(style, *paragraph);
  if (run) merge_run_properties(style, *run);
  return style;
}

TextStyleSources text_style_sources(const SceneContext& context) {
  TextStyleSources sources;
  sources.default_text_style = context.default_text_style;
  sources.master_text_styles = context.master.text_styles;
  sources.layout_tree = context.layout.tree();
  sources.master_tree = context.master.tree();
  // The function captures context by reference, so the sources must not be used after it is gone.
  sources.color_resolves = [&context](const dml::ColorChoice& color) {
    return resolve_scene_color(context, color).has_value();
  };
  return sources;
}

TextLevelStyle resolve_inherited_text_style(const SceneContext& context, const TextStyleShape& shape,
                                            const dml::text::ParagraphProperties* paragraph,
                                            const dml::text::RunProperties* run) {
  return resolve_inherited_text_style(text_style_sources(context), context.text_levels, shape, paragraph, run);
}

}  // namespace kavlo::scene
