/*
 * Reads a:clrScheme into a ColorScheme and writes it back, holding child elements it does not
 * model as raw text so that they return to their places. Reading takes the children in document
 * order from one shared reader: a colour slot element goes through read_slot, and other children
 * become retained items tagged with the position reached so far. The scheme's own attributes and
 * the test for missing slots come after the last child. Writing first checks the positions of the
 * retained items, then emits the slots by index with the items woven between them.
 */
#include "dml/theme/color_scheme.h"
#include "dml/color_read.h"

#include <utility>

#include "dml/write_whole.h"
#include "xml/helpers.h"
#include "base/propagate.h"

namespace kavlo::dml::theme {
namespace {

constexpr std::string_view kChoiceWords = "theme colour choice";


ThemeError color_error(const DrawingColorError& e) {
  return ThemeError::make(ThemeError::Kind::Color, format_color_error(e));
}

// A start tag is read through its transforms; an empty colour element gets
// the namespace check and its attributes. Either way the reader's own
// message is the theme's. The colour is read into the slot's own record.
ThemeResult<void> read_slot_color(ThemeReader& reader, const xml::Event& tag, ColorChoice& color) {
  if (auto ok = read_color_choice_into(reader, tag, color); !ok) return std::unexpected(color_error(ok.error()));
  return {};
}

// One child element of a colour slot, read through its end.
ThemeResult<void> read_slot_child(ThemeReader& reader, const xml::Event& child, ThemeColorSlot& slot, bool& have_color) {
  if (is_color_element_name(xml::local_name_of(child.name))) {
    // A second colour element fails the slot instead of replacing the first.
    if (have_color) return std::unexpected(duplicate_theme_child(std::string(kChoiceWords)));
    if (auto ok = read_slot_color(reader, child, slot.color); !ok) return ok;
    have_color = true;
    return {};
  }
  auto item = capture_theme_item(reader, child);
  if (!item) return std::unexpected(item.error());
  // A slot holding a:scrgbClr and then a:srgbClr keeps the former as an item at 0 and the latter
  // as its colour; with a:scrgbClr alone, the flag stays false and finish_slot reports the missing
  // choice.
  slot.items.push_back({std::move(*item), have_color ? 1u : 0u});
  return {};
}

// The checks at the slot's end tag, then its own attributes.
ThemeResult<void> finish_slot(const xml::Event& start, ThemeColorSlot& slot, bool have_color) {
  if (!have_color) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(kChoiceWords)));
  // A slot element has no typed attributes, so no name is listed for leaving out.
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  slot.attributes = std::move(*attributes);
  return {};
}

// Reads into `slot`, a fresh slot in its place in the scheme.
ThemeResult<void> read_slot(ThemeReader& reader, const xml::Event& start, ThemeColorSlot& slot) {
  const std::string_view local = xml::local_name_of(start.name);
  bool have_color = false;
  auto read = for_each_theme_child(
      reader, local, [&](const xml::Event& child) { return read_slot_child(reader, child, slot, have_color); });
  if (!read) return read;
  return finish_slot(start, slot, have_color);
}

}  // namespace

// The enum value doubles as the index into `slots`, so the enum's order is also the order in which
// slots are accepted and written.
std::optional<std::size_t> theme_slot_index(std::string_view name) {
  if (auto slot = theme_color_slot(name)) return static_cast<std::size_t>(*slot);
  return std::nullopt;
}

std::string_view theme_slot_name(std::size_t index) {
  // The enum needs its dml:: qualifier, since the struct ThemeColorSlot of this namespace hides
  // it. Callers here pass an index below kThemeColorSlots.
  return theme_color_slot_name(static_cast<dml::ThemeColorSlot>(index));
}

bool is_color_element_name(std::string_view local) {
  return local == "srgbClr" || local == "sysClr" || local == "schemeClr" || local == "prstClr";
}

ThemeResult<ColorScheme> read_color_scheme(ThemeReader& reader, const xml::Event& start) {
  ColorScheme scheme;
  KAVLO_TRY(read_color_scheme_into(reader, start, scheme));
  return scheme;
}

ThemeResult<void> read_color_scheme_into(ThemeReader& reader, const xml::Event& start, ColorScheme& scheme) {
  std::array<bool, kThemeColorSlots> seen{};
  std::size_t progress = 0;
  auto read = for_each_theme_child(reader, "clrScheme", [&](const xml::Event& child) -> ThemeResult<void> {
    const std::string_view local = xml::local_name_of(child.name);
    if (auto index = theme_slot_index(local)) {
      // `progress` is the lowest index still accepted. After lt1 (index 1) it is 2, so dk1 or a
      // second lt1 fails here, while accent1 (index 4) passes and leaves dk2 and lt2 for the
      // missing-slot check below.
      if (*index < progress) return std::unexpected(theme_order_error("clrScheme", local));
      // An empty tag cannot hold a colour. This error and the order error above bypass
      // left_out_or, so they fail a read that collects notes as well.
      if (child.kind == xml::EventKind::EmptyTag) {
        return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(local) + " colour"));
      }
      // Each slot is read at most once (a repeat is out of order): it is still fresh here.
      if (auto ok = read_slot(reader, child, scheme.slots[*index]); !ok) {
        KAVLO_TRY(reader.left_out_or(std::move(ok), "colour " + std::string(local)));
        // read_slot fills the record in place and may have stored a colour or items before it
        // failed; the reset drops them.
        scheme.slots[*index] = ThemeColorSlot{};
        scheme.unreadable[*index] = true;
      }
      // Set for an unreadable slot too, so that the check after the loop does not call it missing.
      seen[*index] = true;
      progress = *index + 1;
      return {};
    }
    auto item = capture_theme_item(reader, child);
    if (!item) return std::unexpected(item.error());
    // `progress` is already one past the last slot read: an item following dk2 (index 2) is stored
    // at 3, and write_slots emits it right after that slot.
    scheme.items.push_back({std::move(*item), progress});
    return {};
  });
  if (!read) return read;
  auto name = require_theme_attribute(start, "name");
  if (!name) return std::unexpected(name.error());
  // With several slots missing, the one with the lowest index is named.
  for (std::size_t i = 0; i < kThemeColorSlots; ++i) {
    if (!seen[i]) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(theme_slot_name(i))));
  }
  // `name` has its own field; collecting it as well would make write_color_scheme write it twice.
  auto attributes = collect_theme_attributes(start, {"name"});
  if (!attributes) return std::unexpected(attributes.error());
  scheme.name = std::move(*name);
  scheme.attributes = std::move(*attributes);
  return {};
}

namespace {

// The slot elements in order, each around its colour.
ThemeResult<void> write_slots(const ColorScheme& scheme, std::string& out) {
  ThemeItemWriter items(scheme.items);
  // The calls run through 0, 1 and so on up to kThemeColorSlots without a gap, as the item writer
  // only moves forward.
  items.write(out, 0);
  for (std::size_t i = 0; i < kThemeColorSlots; ++i) {
    const ThemeColorSlot& slot = scheme.slots[i];
    out += "<a:";
    out += theme_slot_name(i);
    append_theme_attributes(out, slot.attributes);
    out += '>';
    ThemeItemWriter inner(slot.items);
    inner.write(out, 0);
    if (auto ok = write_color_choice(out, slot.color); !ok) return std::unexpected(color_error(ok.error()));
    inner.write(out, 1);
    out += "</a:";
    out += theme_slot_name(i);
    out += '>';
    items.write(out, i + 1);
  }
  return {};
}

}  // namespace

ThemeResult<void> write_color_scheme(const ColorScheme& scheme, std::string& out) {
  // ThemeItemWriter::write reports nothing about items it never reaches, so an item at slot 13 of
  // a twelve-slot scheme would silently vanish without this check. Slot 12, after folHlink, is
  // allowed.
  if (auto ok = ThemeItemWriter::check(scheme.items, kThemeColorSlots, "clrScheme"); !ok) return ok;
  for (const auto& slot : scheme.slots) {
    if (auto ok = ThemeItemWriter::check(slot.items, 1, "colour slot"); !ok) return ok;
  }
  // write_slots can fail on a late colour when earlier slots are already appended, hence the
  // wrapper around the whole element.
  return write_whole(out, [&](std::string& o) -> ThemeResult<void> {
    o += "<a:clrScheme";
    append_theme_attribute(o, "name", scheme.name);
    append_theme_attributes(o, scheme.attributes);
    o += '>';
    if (auto ok = write_slots(scheme, o); !ok) return ok;
    o += "</a:clrScheme>";
    return {};
  });
}

}  // namespace kavlo::dml::theme
