#include "dml/theme/font_collection.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "dml/theme/empty_children.h"
#include "xml/helpers.h"
#include "xml/names.h"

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

// Whether `value` is taken as written: ASCII (or UTF-8) without "&".
bool plain_value(std::string_view value) {
  unsigned char high = 0;
  bool amp = false;
  for (char c : value) {  // without branching on each byte
    high |= static_cast<unsigned char>(c);
    amp |= c == '&';
  }
  return !amp && (high < 0x80 || base::is_valid_utf8(value));
}

// The value of an attribute written exactly as `prefix` (white space, name,
// "=\"") followed by the value and its closing quote, at the start of
// `rest`; `rest` moves past it. False when `rest` starts otherwise.
bool take_written(std::string_view& rest, std::string_view prefix, std::string_view& value) {
  if (!rest.starts_with(prefix)) return false;
  const std::size_t close = rest.find('"', prefix.size());
  if (close == std::string_view::npos) return false;
  value = rest.substr(prefix.size(), close - prefix.size());
  rest.remove_prefix(close + 1);
  return true;
}

// The form nearly every theme writes, <a:font script="..." typeface="..."/>,
// read straight from the tag's bytes: the result is the one the general
// reading gives, and anything else is left to it.
bool take_common_script_font(const xml::Event& tag, ScriptFont& font) {
  std::string_view rest = tag.attribute_area();
  std::string_view script;
  std::string_view typeface;
  if (!take_written(rest, " script=\"", script) || !take_written(rest, " typeface=\"", typeface)) return false;
  for (char c : rest) {
    if (!xml::is_xml_space(c)) return false;
  }
  if (!plain_value(script) || !plain_value(typeface)) return false;
  font.script.assign(script.data(), script.size());
  font.typeface.assign(typeface.data(), typeface.size());
  return true;
}

// A quoted value at the start of `text`, which begins just after its opening
// '"': its length, or npos when it has no closing quote; `plain` tells
// whether it is ASCII without "&" (else plain_value decides).
std::size_t quoted_value(std::string_view text, bool& plain) {
  unsigned char high = 0;
  bool amp = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '"'; ++i) {  // values are short: one pass, no call
    high |= static_cast<unsigned char>(text[i]);
    amp |= text[i] == '&';
  }
  plain = high < 0x80 && !amp;
  return i < text.size() ? i : std::string_view::npos;
}

// The common a:font as the walk's next child, taken from its bytes when it
// is written exactly <a:font script="..." typeface="..."/> with values that
// read as written: the tag the reader would return, read as read_script_font
// reads it. Nothing, with the walk unmoved, for any other child.
bool take_written_script_font(EmptyChildWalk& walk, std::vector<ScriptFont>& fonts) {
  static constexpr std::string_view kHead = "<a:font script=\"";
  static constexpr std::string_view kMiddle = "\" typeface=\"";
  static constexpr std::string_view kTail = "\"/>";
  const std::string_view rest = walk.rest();
  if (rest.size() < kHead.size() || std::memcmp(rest.data(), kHead.data(), kHead.size()) != 0) return false;
  std::size_t at = kHead.size();
  bool plain_script = false;
  const std::size_t script_size = quoted_value(rest.substr(at), plain_script);
  if (script_size == std::string_view::npos) return false;
  const std::string_view script = rest.substr(at, script_size);
  at += script_size;
  if (rest.size() - at < kMiddle.size() || std::memcmp(rest.data() + at, kMiddle.data(), kMiddle.size()) != 0) return false;
  at += kMiddle.size();
  bool plain_typeface = false;
  const std::size_t typeface_size = quoted_value(rest.substr(at), plain_typeface);
  if (typeface_size == std::string_view::npos) return false;
  const std::string_view typeface = rest.substr(at, typeface_size);
  at += typeface_size;
  if (rest.size() - at < kTail.size() || std::memcmp(rest.data() + at, kTail.data(), kTail.size()) != 0) return false;
  at += kTail.size();
  if (at > walk.max_token()) return false;
  if ((!plain_script && !plain_value(script)) || (!plain_typeface && !plain_value(typeface))) return false;
  if (fonts.empty()) fonts.reserve(64);
  // Built from its two values: no zero-filling of a blank record first, and
  // no assignment into its strings after.
  fonts.emplace_back(std::string(script), std::string(typeface));
  walk.taken(at);
  return true;
}

// Reads into `font`, which the caller has placed in its list already.
ThemeResult<void> read_script_font(ThemeReader& reader, const xml::Event& tag, ScriptFont& font) {
  // The common form: an empty a:font with its two typed attributes only.
  if (tag.kind == xml::EventKind::EmptyTag &&
      (take_common_script_font(tag, font) ||
       take_plain_attribute_pair(tag, "script", font.script, "typeface", font.typeface)))
    return {};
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
  if (progress >= position) return std::unexpected(theme_order_error(kOwner, theme_local_name(tag)));
  auto font = read_text_font(reader, tag);
  if (!font) return std::unexpected(font.error());
  field = std::move(*font);
  seen = true;
  progress = position;
  return {};
}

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
  if (auto ok = read_font_collection_into(reader, start, collection); !ok) return std::unexpected(std::move(ok.error()));
  return collection;
}

namespace {

// Where a collection's reading stands: the progress slot and the typed
// entries seen.
struct CollectionProgress {
  std::size_t slot = 0;
  bool seen[3] = {false, false, false};
};

// One child element of the collection, read through its end.
ThemeResult<void> read_collection_child(ThemeReader& reader, const xml::Event& event, FontCollection& collection,
                                        CollectionProgress& at) {
  std::string_view child = xml::local_name_of(event.name);
  if (child == "font") {
    if (at.slot < 3) return std::unexpected(theme_order_error(kOwner, "font"));
    // Collections list a few dozen scripts: one allocation for them all.
    if (collection.fonts.empty()) collection.fonts.reserve(64);
    if (auto read = read_script_font(reader, event, collection.fonts.emplace_back()); !read) return read;
    at.slot = 3 + collection.fonts.size();
    return {};
  }
  if (child == "latin") return typed_entry(reader, event, at.slot, 1, collection.latin, at.seen[0]);
  if (child == "ea") return typed_entry(reader, event, at.slot, 2, collection.ea, at.seen[1]);
  if (child == "cs") return typed_entry(reader, event, at.slot, 3, collection.cs, at.seen[2]);
  auto item = capture_theme_item(reader, event);
  if (!item) return std::unexpected(item.error());
  collection.items.push_back({std::move(*item), at.slot});
  return {};
}

// The checks at the collection's end tag, then its own attributes.
ThemeResult<void> finish_collection(const xml::Event& start, FontCollection& collection, const CollectionProgress& at) {
  static constexpr std::string_view kEntries[] = {"latin", "ea", "cs"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!at.seen[i]) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(kEntries[i])));
  }
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  collection.attributes = std::move(*attributes);
  return {};
}

// The common collection, empty-element children only, read without the
// reader's events; true when it was read so and the reader moved past it.
// False, with nothing read, for anything else, failures included: the
// general reading then gives the result and its exact error.
bool read_plain_collection(ThemeReader& reader, const xml::Event& start, FontCollection& collection) {
  EmptyChildWalk walk(reader, start);
  CollectionProgress at;
  xml::Event child;
  for (;;) {
    if (at.slot >= 3 && take_written_script_font(walk, collection.fonts)) {
      at.slot = 3 + collection.fonts.size();
      continue;
    }
    const EmptyChildWalk::Step step = walk.next(child);
    if (step == EmptyChildWalk::Step::End) break;
    if (step == EmptyChildWalk::Step::Unusual || !read_collection_child(reader, child, collection, at)) {
      collection = FontCollection{};
      return false;
    }
  }
  if (!finish_collection(start, collection, at)) {
    collection = FontCollection{};
    return false;
  }
  reader.skip_read_element(walk.end());
  return true;
}

}  // namespace

ThemeResult<void> read_font_collection_into(ThemeReader& reader, const xml::Event& start, FontCollection& collection) {
  if (read_plain_collection(reader, start, collection)) return {};
  const std::string_view local = xml::local_name_of(start.name);
  CollectionProgress at;
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(ThemeError::from_xml(xml::wrap_reader_error(event.error())));
    if (event->kind == xml::EventKind::Eof) return std::unexpected(ThemeError::missing_closing(local));
    if (event->kind == xml::EventKind::EndTag && xml::local_name_of(event->name) == local) break;
    if (!event->is_element()) continue;
    if (auto done = read_collection_child(reader, *event, collection, at); !done) return done;
  }
  return finish_collection(start, collection, at);
}

ThemeResult<void> write_font_collection(const FontCollection& collection, std::string_view qualified_name,
                                        std::string& out) {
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
  std::stable_sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->slot < b->slot; });
  std::size_t next = 0;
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
    items_at(3 + k);
    const ScriptFont& font = collection.fonts[k];
    std::string head;
    append_theme_attribute(head, "script", font.script);
    append_theme_attribute(head, "typeface", font.typeface);
    write_leaf(out, "font", head, font.attributes, font.children);
  }
  items_at(last);
  out += "</";
  out += qualified_name;
  out += '>';
  return {};
}

}  // namespace kavlo::dml::theme
