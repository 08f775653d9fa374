// Text-style inheritance: the effective paragraph and character properties
// of one paragraph (and, when asked, one run) of a shape, settled from the
// places they are spread over, lowest first: the built-in defaults (nothing
// stated), the deck's default text style, the master's title, body or other
// style, the list style of the master placeholder and then of the layout
// placeholder the shape inherits from, the colour of the shape's font
// reference, the shape's own list style, the paragraph's properties and the
// run's properties.
//
// A later source replaces what it states and leaves the rest. The part of
// the result that depends only on the placeholder key and on the page's
// master and layout is built once per key and page and kept in a
// TextLevelCache.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dml/color.h"
#include "dml/text/model.h"
#include "pml/parts/text_styles.h"
#include "pml/shape_tree/shape_tree.h"
#include "base/box.h"
#include "scene/sources.h"

namespace kavlo::scene {

struct SceneContext;

// Where the list style or paragraph properties that state a picture bullet
// stand: the relationship of its picture is resolved against that part (the
// shape's own part for the shape's list style and its paragraphs).
enum class PictureBulletOwner : std::uint8_t { Presentation, Master, Layout, Shape };

// The picture bullet (a:buBlip) the nearest source that states a bullet
// kind states: the relationship id of its picture (none when its blip names
// no embedded picture) and the part that holds it.
struct PictureBulletSource {
  std::optional<std::string> embed;
  PictureBulletOwner owner = PictureBulletOwner::Shape;
  bool operator==(const PictureBulletSource&) const = default;
};

// The effective properties of one paragraph level or run: character
// properties, paragraph properties (whose own default run properties stay
// unset: they are merged into `run`) and the effective language.
struct TextLevelStyle {
  dml::text::RunProperties run;
  dml::text::ParagraphProperties paragraph;
  std::optional<std::string> language;
  // The a:tabLst (its source bytes) and the defTabSz (EMU) of the nearest
  // source that states each; paragraph properties keep both unread.
  std::optional<std::string> tab_list;
  std::optional<std::int64_t> default_tab_size;
  // The a:ln of the character properties of the nearest source that states
  // one (its source bytes): the outline of the glyphs; the run properties
  // keep it unread.
  std::optional<std::string> outline;
  // Set when the bullet kind that holds is a picture (the paragraph
  // properties' bullet kind is then unset).
  std::optional<PictureBulletSource> picture_bullet;
  bool operator==(const TextLevelStyle&) const = default;
};

// Paragraph levels 0 to 8 (a:lvl1pPr to a:lvl9pPr).
inline constexpr std::size_t kTextLevels = 9;
using TextLevelTable = std::array<TextLevelStyle, kTextLevels>;

// Nine levels with every property absent and no language.
TextLevelTable new_text_level_table();

// A later source's stated value replaces the target's; an unstated one
// leaves it. Every merge of inherited properties is made of these steps.
template <class T>
void replace_when_stated(std::optional<T>& target, const std::optional<T>& source) {
  if (source) target = source;
}
template <class T>
void replace_when_stated(base::Box<T>& target, const base::Box<T>& source) {
  if (source) target = source;
}

// For every level k: the list style's a:defPPr, then its own a:lvl{k+1}pPr.
void merge_list_style_into_levels(TextLevelTable& table, const dml::text::ListStyle& style,
                                  PictureBulletOwner owner = PictureBulletOwner::Shape);

// What the source states replaces the target's: margins, indent, level,
// alignment, direction and the three spacings each whole; the four bullet
// groups (colour, size, typeface, kind) each whole; and the source's
// a:defRPr merged into the target's run properties. A bullet kind stated as
// a picture (a retained a:buBlip) replaces the kind as the others do, and
// the picture is resolved against `owner`'s part.
void merge_paragraph_properties(TextLevelStyle& target, const dml::text::ParagraphProperties& source,
                                PictureBulletOwner owner = PictureBulletOwner::Shape);

// What the source states replaces the target's: lang (into `language`),
// sz, b, i, u, strike, spc, baseline, the capitals, highlight, text fill and
// the four typefaces. Hyperlinks and everything else are not inherited.
void merge_run_properties(TextLevelStyle& target, const dml::text::RunProperties& source);

// The a:ln among the retained children of character properties (its source
// bytes), or empty when there is none.
std::string_view run_outline_source(const dml::text::RunProperties& source);
// Its steps outside the seldom set members: the language the source states
// (its lang attribute), or null; and sz, b, i, u, strike and the capitals.
const std::string* stated_run_language(const dml::text::RunProperties& source);
void merge_run_flags(dml::text::RunProperties& target, const dml::text::RunProperties& source);

// The list styles a placeholder-dependent table is built from, by identity:
// the deck's default text style, the master style of the key's class, and
// the list styles of the master and layout placeholders the key inherits
// from (null where there is none, or where it states no level). Equal
// inputs build equal tables.
struct TextLevelInputs {
  const dml::text::ListStyle* default_style = nullptr;
  const dml::text::ListStyle* master_style = nullptr;
  const dml::text::ListStyle* master_placeholder = nullptr;
  const dml::text::ListStyle* layout_placeholder = nullptr;
  bool operator==(const TextLevelInputs&) const = default;
};

// Tables by their inputs, each built once. The inputs are models of the
// run's parts: a store lives no longer than the parts it was filled from
// (one page's, or a run's that holds its parts for as long). Single-threaded.
class TextLevelTables {
 public:
  // The table of `inputs`, built on first use.
  const TextLevelTable& table_of(const TextLevelInputs& inputs);
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<TextLevelInputs, std::unique_ptr<const TextLevelTable>>> entries_;
};

// The tables of one page by placeholder key (none for shapes that are not
// placeholders). Keys are equal when their types are and both have the same
// idx or neither has one. A stored table never changes. The tables
// themselves are held in a store, the cache's own unless one is given:
// pages that share a store (the pages of one run) build each table once
// however many keys and pages lead to its inputs. Single-threaded: one
// page's build owns it.
class TextLevelCache {
 public:
  TextLevelCache() = default;
  explicit TextLevelCache(std::shared_ptr<TextLevelTables> tables) : tables_(std::move(tables)) {}

  const TextLevelTable* find(const std::optional<PlaceholderKey>& key) const;
  // Stores the table of a key not yet held, taken from the store by its
  // inputs, and returns it.
  const TextLevelTable& insert(std::optional<PlaceholderKey> key, const TextLevelInputs& inputs);
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::optional<PlaceholderKey>, const TextLevelTable*>> entries_;
  std::shared_ptr<TextLevelTables> tables_;
};

// What the inheritance reads of the page besides the shape.
struct TextStyleSources {
  // The deck's default text style (a page without one passes null: empty).
  const dml::text::ListStyle* default_text_style = nullptr;
  // The master's p:txStyles, null when it has none.
  const pml::TextStyles* master_text_styles = nullptr;
  // The layout and master shape trees the placeholders inherit from.
  const pml::GroupShape* layout_tree = nullptr;
  const pml::GroupShape* master_tree = nullptr;
  // Whether a colour resolves against the page's theme and colour map; with
  // none, every colour counts as resolving.
  std::function<bool(const dml::ColorChoice&)> color_resolves;
};

// The three things of a shape that take part.
struct TextStyleShape {
  const pml::Placeholder* placeholder = nullptr;
  const dml::text::ListStyle* list_style = nullptr;  // of its text body
  const pml::ShapeStyle* style = nullptr;            // p:style
};

TextStyleShape text_style_shape(const pml::ShapeElement& shape);

// The effective style of a paragraph (its properties, or null for level 0
// with nothing stated) and, when given, a run of it.
TextLevelStyle resolve_inherited_text_style(const TextStyleSources& sources, TextLevelCache& cache,
                                            const TextStyleShape& shape,
                                            const dml::text::ParagraphProperties* paragraph,
                                            const dml::text::RunProperties* run);

// What the inheritance reads of a page's context: its default text style,
// its master's text styles, its layout and master trees, and colours that
// resolve through its theme and colour map.
TextStyleSources text_style_sources(const SceneContext& context);

// The same through the context's sources, with its text-level cache.
TextLevelStyle resolve_inherited_text_style(const SceneContext& context, const TextStyleShape& shape,
                                            const dml::text::ParagraphProperties* paragraph,
                                            const dml::text::RunProperties* run);

// The inputs of a key's table on a page: the placeholders are found from
// `placeholder` (null for a shape that is none) in the page's trees.
TextLevelInputs text_level_inputs(const TextStyleSources& sources, const std::optional<PlaceholderKey>& key,
                                  const pml::Placeholder* placeholder);

// The placeholder-dependent table, as the cache holds it: the default text
// style, the master style of the key's class, then the list styles of the
// master and layout placeholders the key inherits from.
TextLevelTable build_text_level_table(const TextLevelInputs& inputs);
TextLevelTable build_text_level_table(const TextStyleSources& sources, const std::optional<PlaceholderKey>& key,
                                      const pml::Placeholder* placeholder);

}  // namespace kavlo::scene
