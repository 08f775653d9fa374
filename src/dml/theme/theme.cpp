/*
 * Turns a theme part's XML into a Theme and a Theme back into XML. The public readers share one
 * routine that finds the root element and passes it down through a reader for the theme, its
 * elements and its font scheme. These walk the children in document order, fill records in place
 * and keep unmodelled children under a slot number. Attributes of an element are collected after
 * its children have been read, so the start event must stay valid during the walk. The writer
 * checks the slots, then sends out modelled children and kept items alternately.
 */
#include "dml/theme/theme.h"

#include <array>

#include "dml/names.h"
#include "xml/helpers.h"
#include "base/utf8.h"
#include "base/propagate.h"

namespace kavlo::dml::theme {
namespace {


ThemeError missing(std::string what) { return ThemeError::make(ThemeError::Kind::MissingChild, std::move(what)); }


// The slot is the caller's place among its modelled children at the moment of capture, which lets
// the writer put the text back between the same neighbours. If the capture fails, nothing is
// added.
ThemeResult<void> keep_item(ThemeReader& reader, const xml::Event& child, std::vector<ThemeRetainedItem>& items,
                            std::size_t slot) {
  auto text = capture_theme_item(reader, child);
  if (!text) return std::unexpected(text.error());
  items.push_back({std::move(*text), slot});
  return {};
}

// The readers below fill records already in their final place in the
// theme, so nothing large is moved through results.
ThemeResult<void> read_font_scheme(ThemeReader& reader, const xml::Event& start, FontScheme& scheme) {
  // Position of the last font read (0 none, 1 major, 2 minor), which also serves as the slot for
  // kept items: an unknown element between the two fonts gets slot 1.
  std::size_t progress = 0;
  bool seen[2] = {false, false};
  auto done = for_each_theme_child(reader, "fontScheme", [&](const xml::Event& child) -> ThemeResult<void> {
    const std::string_view local = xml::local_name_of(child.name);
    const std::size_t position = local == "majorFont" ? 1 : local == "minorFont" ? 2 : 0;
    if (position == 0) return keep_item(reader, child, scheme.items, progress);
    // One comparison catches repeats and wrong order: a second majorFont gives 1 >= 1, a majorFont
    // after minorFont gives 2 >= 1. A minorFont that comes first passes here, and the absent
    // majorFont is reported after the walk.
    if (progress >= position) return std::unexpected(theme_order_error("fontScheme", local));
    if (child.kind == xml::EventKind::EmptyTag) return std::unexpected(missing(std::string(local) + " children"));
    // Each collection is read at most once (a repeat is out of order).
    if (auto ok = read_font_collection_into(reader, child, position == 1 ? scheme.major : scheme.minor); !ok) return ok;
    seen[position - 1] = true;
    progress = position;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // Checked after the walk, so an error inside a font is reported ahead of a missing name.
  auto name = require_theme_attribute(start, "name");
  if (!name) return std::unexpected(name.error());
  if (!seen[0]) return std::unexpected(missing("majorFont"));
  if (!seen[1]) return std::unexpected(missing("minorFont"));
  // The name is left out because the writer puts it out from its own field; kept here as well, it
  // would appear twice in the start tag.
  auto attributes = collect_theme_attributes(start, {"name"});
  if (!attributes) return std::unexpected(attributes.error());
  scheme.name = std::move(*name);
  scheme.attributes = std::move(*attributes);
  return {};
}

ThemeResult<void> read_theme_elements(ThemeReader& reader, const xml::Event& start, ThemeElements& elements) {
  static constexpr std::array<std::string_view, 3> kChildren{"clrScheme", "fontScheme", "fmtScheme"};
  std::size_t progress = 0;
  std::array<bool, 3> seen{};
  auto done = for_each_theme_child(reader, "themeElements", [&](const xml::Event& child) -> ThemeResult<void> {
    const std::string_view local = xml::local_name_of(child.name);
    // One-based, so that 0 can mean an unmodelled child: fontScheme is at index 1 and gets
    // position 2.
    std::size_t position = 0;
    for (std::size_t i = 0; i < kChildren.size(); ++i) {
      if (kChildren[i] == local) position = i + 1;
    }
    if (position == 0) return keep_item(reader, child, elements.items, progress);
    if (progress >= position) return std::unexpected(theme_order_error("themeElements", local));
    if (child.kind == xml::EventKind::EmptyTag) return std::unexpected(missing(std::string(local) + " children"));
    // Each scheme is read at most once (a repeat is out of order), into its fresh record.
    ThemeResult<void> read;
    if (position == 1) {
      read = read_color_scheme_into(reader, child, elements.color_scheme);
    } else if (position == 2) {
      read = read_font_scheme(reader, child, elements.font_scheme);
    } else {
      read = read_format_scheme_into(reader, child, elements.format_scheme);
    }
    // Returns before progress moves on. The record may be partly filled by then, and the caller
    // drops the whole theme.
    if (!read) return read;
    seen[position - 1] = true;
    progress = position;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // With several schemes absent, the first one in schema order is the one reported.
  for (std::size_t i = 0; i < kChildren.size(); ++i) {
    if (!seen[i]) return std::unexpected(missing(std::string(kChildren[i])));
  }
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  elements.attributes = std::move(*attributes);
  return {};
}

ThemeResult<void> read_theme(ThemeReader& reader, const xml::Event& start, Theme& theme) {
  bool have_elements = false;
  auto done = for_each_theme_child(reader, "theme", [&](const xml::Event& child) -> ThemeResult<void> {
    const std::string_view local = xml::local_name_of(child.name);
    if (local != "themeElements") return keep_item(reader, child, theme.items, have_elements ? 1 : 0);
    // Tested ahead of the duplicate check, so a second themeElements written as an empty tag is
    // reported as missing children.
    if (child.kind == xml::EventKind::EmptyTag) return std::unexpected(missing("themeElements children"));
    if (have_elements) return std::unexpected(duplicate_theme_child("themeElements"));
    if (auto ok = read_theme_elements(reader, child, theme.elements); !ok) return ok;
    have_elements = true;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  auto name = find_theme_attribute(start, "name");
  if (!name) return std::unexpected(name.error());
  if (!have_elements) return std::unexpected(missing("themeElements"));
  // The writer declares xmlns:a and writes the name by itself, so neither may be in this list.
  auto attributes = collect_theme_attributes(start, {"name"}, true);
  if (!attributes) return std::unexpected(attributes.error());
  theme.name = std::move(*name);
  theme.attributes = std::move(*attributes);
  return {};
}

ThemeResult<void> write_font_scheme(const FontScheme& scheme, std::string& out) {
  // Slots are checked before any output. If a font collection fails later, the text already
  // appended stays in the string, which write_theme_part then discards.
  if (auto ok = ThemeItemWriter::check(scheme.items, 2, "fontScheme"); !ok) return ok;
  out += "<a:fontScheme";
  append_theme_attribute(out, "name", scheme.name);
  append_theme_attributes(out, scheme.attributes);
  out += '>';
  ThemeItemWriter items(scheme.items);
  items.write(out, 0);
  if (auto ok = write_font_collection(scheme.major, "a:majorFont", out); !ok) return ok;
  items.write(out, 1);
  if (auto ok = write_font_collection(scheme.minor, "a:minorFont", out); !ok) return ok;
  items.write(out, 2);
  out += "</a:fontScheme>";
  return {};
}

// A null list gives the strict read; otherwise the reader records in it what it leaves out. The
// list is set before the first element is read, so it applies to the whole part.
ThemeResult<Theme> read_theme_with(const base::SharedBytes& payload, std::vector<std::string>* left_out) {
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;  // stray end tags before the root are passed over
  ThemeReader reader(payload, options);
  reader.leave_out_unreadable(left_out);
  auto root = first_element_of(reader);
  // Two levels of failure: an error here is broken XML, while an empty optional below means that
  // no root element was found.
  if (!root) return std::unexpected(ThemeError::from_xml(std::move(root.error())));
  if (!*root) return std::unexpected(missing("theme"));
  const xml::Event& event = **root;
  // Local names are compared, so the root may use another prefix than "a". The error text is built
  // lossily because the name's bytes need not be valid UTF-8.
  if (xml::local_name_of(event.name) != "theme") {
    return std::unexpected(unexpected_theme_element(base::utf8_lossy(event.name)));
  }
  if (event.kind == xml::EventKind::EmptyTag) return std::unexpected(missing("themeElements"));
  // Filled in place and returned on success alone, so a half-read theme never reaches the caller.
  Theme theme;
  KAVLO_TRY(read_theme(reader, event, theme));
  return theme;
}

}  // namespace

ThemeResult<Theme> read_theme_part(std::string_view payload) {
  // The model keeps slices of the payload alive, which a view cannot support, hence the owned
  // copy. The explicit SharedBytes also selects the other overload; passing the view on would
  // recurse.
  return read_theme_part(base::SharedBytes(std::string(payload)));
}

ThemeResult<Theme> read_theme_part(const base::SharedBytes& payload) { return read_theme_with(payload, nullptr); }

ThemeResult<Theme> read_theme_part_for_drawing(const base::SharedBytes& payload, std::vector<std::string>& left_out) {
  return read_theme_with(payload, &left_out);
}

ThemeResult<std::string> write_theme_part(const Theme& theme) {
  const ThemeElements& e = theme.elements;
  // The numbers are the highest slots, 1 for the theme and 3 for its elements. The font scheme
  // checks its own items when its turn comes.
  if (auto ok = ThemeItemWriter::check(theme.items, 1, "theme"); !ok) return std::unexpected(ok.error());
  if (auto ok = ThemeItemWriter::check(e.items, 3, "themeElements"); !ok) return std::unexpected(ok.error());
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  // The namespace macro must expand to a string literal, since it is joined to its neighbours at
  // compile time.
  out += "<a:theme xmlns:a=\"" KAVLO_DRAWINGML_NAMESPACE "\"";
  if (theme.name) append_theme_attribute(out, "name", *theme.name);
  append_theme_attributes(out, theme.attributes);
  out += '>';
  ThemeItemWriter theme_items(theme.items);
  theme_items.write(out, 0);
  out += "<a:themeElements";
  append_theme_attributes(out, e.attributes);
  out += '>';
  // A second item writer runs inside the first: slot 1 of the theme's own items has to wait until
  // a:themeElements is closed.
  ThemeItemWriter items(e.items);
  items.write(out, 0);
  if (auto ok = write_color_scheme(e.color_scheme, out); !ok) return std::unexpected(ok.error());
  items.write(out, 1);
  if (auto ok = write_font_scheme(e.font_scheme, out); !ok) return std::unexpected(ok.error());
  items.write(out, 2);
  if (auto ok = write_format_scheme(e.format_scheme, out); !ok) return std::unexpected(ok.error());
  items.write(out, 3);
  out += "</a:themeElements>";
  theme_items.write(out, 1);
  out += "</a:theme>";
  return out;
}

}  // namespace kavlo::dml::theme
