/*
 * Reads a font collection in one forward pass and writes it back in the same order. A single
 * progress slot drives the reading: it enforces latin, ea, cs and then the script fonts, and is
 * stamped on each unmodelled child to record where it stood. The checks for missing entries wait
 * until the end tag. Writing walks the same slots upwards, putting the kept children back between
 * the typed entries.
 */
#include "dml/theme/font_collection.h"

#include <algorithm>

#include "base/utf8.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::dml::theme {
namespace {

constexpr std::string_view kOwner = "font collection";

ThemeResult<ThemeTextFont> read_text_font(ThemeReader& reader, const xml::Event& tag) {
  const ThemeTag attrs(tag);
  auto typeface = attrs.require("typeface");
  if (!typeface) return std::unexpected(typeface.error());
  auto attributes = attrs.collect({"typeface"});
  if (!attributes) return std::unexpected(attributes.error());
  auto children = read_theme_leaf_children(reader, tag);
  if (!children) return std::unexpected(children.error());
  return ThemeTextFont{std::move(*typeface), std::move(*attributes), std::move(*children)};
}

// Reads into `font`, which the caller has placed in its list already.
ThemeResult<void> read_script_font(ThemeReader& reader, const xml::Event& tag, ScriptFont& font) {
  // On failure `font` may be half filled, with the script set but no typeface, so the caller has
  // to remove it.
  const ThemeTag attrs(tag);
  if (auto ok = attrs.require_into("script", font.script); !ok) return ok;
  if (auto ok = attrs.require_into("typeface", font.typeface); !ok) return ok;
  auto attributes = attrs.collect({"script", "typeface"});
  if (!attributes) return std::unexpected(attributes.error());
  font.attributes = std::move(*attributes);
  auto children = read_theme_leaf_children(reader, tag);
  if (!children) return std::unexpected(children.error());
  font.children = std::move(*children);
  return {};
}

// Reads one typed entry into `field` when the order allows it.
ThemeResult<void> typed_entry(ThemeReader& reader, const xml::Event& tag, std::size_t& progress,
                              std::size_t position, ThemeTextFont& field, bool& seen) {
  // This one test refuses both repeats and wrong order: a second latin finds progress 1 >= 1, and
  // a latin after ea finds 2 >= 1. A skipped entry passes here, as cs straight after latin gives 1
  // < 3; finish_collection reports the gap.
  if (progress >= position) return std::unexpected(theme_order_error(kOwner, theme_local_name(tag)));
  auto font = read_text_font(reader, tag);
  if (font) {
    field = std::move(*font);
  } else {
    // Left out, the entry names no typeface: its text falls back.
    KAVLO_TRY(reader.left_out_or(std::unexpected(std::move(font.error())), theme_local_name(tag) + " font"));
    field = ThemeTextFont{};
  }
  // An entry that was left out still counts as seen and still moves the progress, so the end check
  // does not report it as missing.
  seen = true;
  progress = position;
  return {};
}

// `head` is attribute text already escaped, with its leading space. The children are source text
// and go out unchanged, since escaping them would turn their markup into plain text.
void write_leaf(std::string& out, std::string_view name, std::string_view head,
                const std::vector<ThemeAttribute>& attributes, const std::vector<ThemeText>& children) {
  out += "<a:";
  out += name;
  out += head;
  append_theme_attributes(out, attributes);
  if (children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const auto& child : children) out += child.view();
  out += "</a:";
  out += name;
  out += '>';
}

void write_text_font(std::string& out, std::string_view name, const ThemeTextFont& font) {
  std::string head;
  append_theme_attribute(head, "typeface", font.typeface);
  write_leaf(out, name, head, font.attributes, font.children);
}

}  // namespace

ThemeResult<FontCollection> read_font_collection(ThemeReader& reader, const xml::Event& start) {
  FontCollection collection;
  KAVLO_TRY(read_font_collection_into(reader, start, collection));
  return collection;
}

namespace {

// Where a collection's reading stands: the progress slot and the typed
// entries seen.
struct CollectionProgress {
  // 0 at the start, 1 to 3 after latin, ea and cs, then 3 plus the number of fonts kept.
  std::size_t slot = 0;
  bool seen[3] = {false, false, false};
};

// One child element of the collection, read through its end.
ThemeResult<void> read_collection_child(ThemeReader& reader, const xml::Event& event, FontCollection& collection,
                                        CollectionProgress& at) {
  std::string_view child = xml::local_name_of(event.name);
  if (child == "font") {
    // Slot 3 is reached only through cs, so a font that comes before cs is refused.
    if (at.slot < 3) return std::unexpected(theme_order_error(kOwner, "font"));
    // Collections list a few dozen scripts: one allocation for them all.
    if (collection.fonts.empty()) collection.fonts.reserve(64);
    if (auto read = read_script_font(reader, event, collection.fonts.emplace_back()); !read) {
      // A script font left out is a script the collection does not name.
      collection.fonts.pop_back();
      // The slot stays as it was, still matching the fonts in the list, so a later item cannot
      // point past the last font written.
      return reader.left_out_or(std::move(read), "script font " + std::to_string(collection.fonts.size() + 1));
    }
    // After the second kept font the slot is 5. Being at least 3, it also makes typed_entry refuse
    // any later latin, ea or cs.
    at.slot = 3 + collection.fonts.size();
    return {};
  }
  if (child == "latin") return typed_entry(reader, event, at.slot, 1, collection.latin, at.seen[0]);
  if (child == "ea") return typed_entry(reader, event, at.slot, 2, collection.ea, at.seen[1]);
  if (child == "cs") return typed_entry(reader, event, at.slot, 3, collection.cs, at.seen[2]);
  auto item = capture_theme_item(reader, event);
  if (!item) return std::unexpected(item.error());
  // Unmodelled children take the current slot without advancing it, so several in a row share one
  // and their list order tells them apart.
  collection.items.push_back({std::move(*item), at.slot});
  return {};
}

// The checks at the collection's end tag, then its own attributes.
ThemeResult<void> finish_collection(const xml::Event& start, FontCollection& collection, const CollectionProgress& at) {
  static constexpr std::string_view kEntries[] = {"latin", "ea", "cs"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!at.seen[i]) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(kEntries[i])));
  }
  // `start` is read again here, after all the children, so it must stay valid for the whole walk.
  // A child's failure is therefore reported before a bad attribute of the collection itself.
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  collection.attributes = std::move(*attributes);
  return {};
}

}  // namespace

ThemeResult<void> read_font_collection_into(ThemeReader& reader, const xml::Event& start, FontCollection& collection) {
  const std::string_view local = xml::local_name_of(start.name);
  CollectionProgress at;
  auto read = for_each_theme_child(
      reader, local, [&](const xml::Event& child) { return read_collection_child(reader, child, collection, at); });
  if (!read) return read;
  return finish_collection(start, collection, at);
}

ThemeResult<void> write_font_collection(const FontCollection& collection, std::string_view qualified_name,
                                        std::string& out) {
  // With two fonts the last slot is 5. The check runs before anything is appended, so a refused
  // collection leaves `out` untouched.
  const std::size_t last = 3 + collection.fonts.size();
  for (const auto& item : collection.items) {
    if (item.slot > last) {
      return std::unexpected(ThemeError::make(ThemeError::Kind::Internal,
                                              "font collection item at slot " + std::to_string(item.slot)));
    }
  }
  // Items in slot order, list order within a slot.
  std::vector<const ThemeRetainedItem*> items;
  for (const auto& item : collection.items) items.push_back(&item);
  // The sort has to be stable: items at slots 3, 1, 3 come out as 1, 3, 3 with the two at 3 in
  // their original order. Only pointers move, so the const collection is left as it is.
  std::stable_sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->slot < b->slot; });
  std::size_t next = 0;
  // `next` only moves forward, so slots must be asked for in rising order with none left out; an
  // item at a skipped slot would block all those after it.
  auto items_at = [&](std::size_t slot) {
    while (next < items.size() && items[next]->slot == slot) out += items[next++]->text.view();
  };
  out += '<';
  out += qualified_name;
  append_theme_attributes(out, collection.attributes);
  out += '>';
  items_at(0);
  write_text_font(out, "latin", collection.latin);
  items_at(1);
  write_text_font(out, "ea", collection.ea);
  items_at(2);
  write_text_font(out, "cs", collection.cs);
  for (std::size_t k = 0; k < collection.fonts.size(); ++k) {
    // Slot 3 + k comes just before font k, so k = 0 writes the items between cs and the first
    // font.
    items_at(3 + k);
    const ScriptFont& font = collection.fonts[k];
    std::string head;
    append_theme_attribute(head, "script", font.script);
    append_theme_attribute(head, "typeface", font.typeface);
    write_leaf(out, "font", head, font.attributes, font.children);
  }
  // Writes what follows the last font or, with no fonts, what follows cs, as `last` is then 3.
  items_at(last);
  out += "</";
  out += qualified_name;
  out += '>';
  return {};
}

}  // namespace kavlo::dml::theme
