// The upper levels of the table-style list: a:tblStyleLst, a:tblStyle,
// a:tblBg and the region elements.
#include "dml/table/style_reader.h"

#include <algorithm>
#include <array>

#include "dml/table/style_support.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

using xml::Event;
using xml::EventKind;

namespace {

// Indexed by the numeric value of TableStyleRegionKind in both directions, so the order here must
// match the enum: "lastCol" at index 5 is LastCol. Swapping two names would file regions under the
// wrong kind.
constexpr std::array<std::string_view, kTableStyleRegionCount> kRegionNames = {
    "wholeTbl", "band1H", "band2H", "band1V", "band2V", "lastCol", "firstCol",
    "lastRow",  "seCell", "swCell", "firstRow", "neCell", "nwCell",
};

// Turns an absent attribute into an error that names the element without its prefix, such as
// "tblStyle@styleId". The value found is passed on unchecked.
XmlResult<std::string> require_attribute(const Event& tag, std::string_view name) {
  auto value = lookup_attribute_value(tag, name);
  KAVLO_TRY(value);
  if (!*value)
    return std::unexpected(missing(std::string(xml::local_name_of(tag.name)) + "@" + std::string(name)));
  return std::move(**value);
}

XmlResult<TableBackgroundStyle> read_table_background(std::string_view text) {
  xml::Reader reader(text);
  auto root = style_root(reader, "tblBg", "a:tblBg");
  KAVLO_TRY(root);
  TableBackgroundStyle bg;
  auto attributes = collect_table_attributes(*root, {});
  KAVLO_TRY(attributes);
  bg.attributes = std::move(*attributes);
  // The slot for the next retained child and also the lowest rank still allowed: 0 at first, 1
  // once a fill has been read, 2 once an effect has.
  std::size_t position = 0;
  auto ok = for_each_style_child(reader, *root, "closing a:tblBg", [&](std::string_view local, std::string_view child) -> XmlResult<void> {
    std::size_t rank = 2;
    if (local == "fill" || local == "fillRef") rank = 0;
    else if (local == "effect" || local == "effectRef") rank = 1;
    if (rank == 2) {
      // The child is a view into the source text, so it is copied to let the model outlive that
      // text. The position stays as it is, since an unknown child may stand anywhere.
      bg.fragments.push_back({std::string(child), position});
      return {};
    }
    // Both fill forms share rank 0, so a:fill followed by a:fillRef fails here (0 < 1), as does a
    // repeated fill or a fill after an effect.
    if (rank < position) return std::unexpected(invalid("a:tblBg children violate schema order"));
    if (local == "fill") {
      auto fill = read_style_fill_wrapper(child);
      KAVLO_TRY(fill);
      // An empty optional is not a failure: the wrapper was read but holds a fill the model cannot
      // express, so it is kept whole in the slot before the fill, with a label.
      if (*fill) {
        bg.fill = std::move(**fill);
      } else {
        bg.unsupported_features.emplace_back("fill form");
        bg.fragments.push_back({std::string(child), 0});
      }
    } else if (local == "fillRef") {
      auto ref = read_table_style_reference(child);
      KAVLO_TRY(ref);
      bg.fill_reference = std::move(*ref);
    } else {
      bg.unsupported_features.emplace_back("effect");
      // The slot is fixed at 1 and not taken from the position, which is still 0 when no fill came
      // before the effect.
      bg.fragments.push_back({std::string(child), 1});
    }
    position = std::max(position, rank + 1);
    return {};
  });
  KAVLO_TRY(ok);
  return bg;
}

XmlResult<TableStyleRegion> read_table_region(std::string_view text, std::string_view name) {
  xml::Reader reader(text);
  auto root = style_root(reader, name, "table style region");
  KAVLO_TRY(root);
  TableStyleRegion region;
  auto attributes = collect_table_attributes(*root, {});
  KAVLO_TRY(attributes);
  region.attributes = std::move(*attributes);
  std::size_t position = 0;
  auto ok = for_each_style_child(reader, *root, "closing table style region", [&](std::string_view local, std::string_view child) -> XmlResult<void> {
    // Text style is accepted only at position 0, so one that follows a:tcStyle (position 2) falls
    // through to the order error below, as a second one does. A cell style needs no text style
    // before it.
    if (local == "tcTxStyle" && !region.text_style && position == 0) {
      auto style = read_table_text_style(child);
      KAVLO_TRY(style);
      region.text_style = std::move(*style);
      position = 1;
    } else if (local == "tcStyle" && !region.cell_style) {
      auto style = read_table_cell_style(child);
      KAVLO_TRY(style);
      region.cell_style = std::move(*style);
      position = 2;
    } else if (local == "tcTxStyle" || local == "tcStyle") {
      return std::unexpected(invalid("table region style children violate schema order or are duplicated"));
    } else {
      region.fragments.push_back({std::string(child), position});
    }
    return {};
  });
  KAVLO_TRY(ok);
  return region;
}

// Reads one child of a:tblStyle into `style`. `position` carries the order from call to call and
// must start at 0; both it and `style` change only once the child has been read without error.
XmlResult<void> read_table_style_child(TableStyle& style, std::string_view local, std::string_view text,
                                       std::size_t& position) {
  if (local == "tblBg") {
    if (position != 0) return std::unexpected(invalid("a:tblStyle children violate schema order"));
    auto bg = read_table_background(text);
    KAVLO_TRY(bg);
    style.background = std::move(*bg);
    position = 1;
    return {};
  }
  auto kind = table_style_region_kind(local);
  if (!kind) {
    style.fragments.push_back({std::string(text), position});
    return {};
  }
  // With wholeTbl p is 1 and the position becomes 2, so a second wholeTbl fails (1 < 2) while
  // band1H (p = 2) passes. Regions may be skipped, and nwCell ends at 14.
  std::size_t p = static_cast<std::size_t>(*kind) + 1;
  if (p < position) return std::unexpected(invalid("a:tblStyle children violate schema order"));
  auto region = read_table_region(text, local);
  KAVLO_TRY(region);
  style.regions[p - 1] = std::move(*region);
  position = p + 1;
  return {};
}

}  // namespace

// `kind` must be one of the enumerators, as the index is not checked.
std::string_view table_style_region_name(TableStyleRegionKind kind) { return kRegionNames[static_cast<std::size_t>(kind)]; }

// The match is exact and case-sensitive. No match means the element is not a region, and
// read_table_style_child then retains it as a fragment.
std::optional<TableStyleRegionKind> table_style_region_kind(std::string_view local) {
  for (std::size_t i = 0; i < kRegionNames.size(); ++i)
    if (kRegionNames[i] == local) return static_cast<TableStyleRegionKind>(i);
  return std::nullopt;
}

// Checks the root by local name alone, whatever its prefix. No element at all is reported with
// `missing_text`, a wrong one with its full name.
XmlResult<Event> style_root(xml::Reader& reader, std::string_view local, std::string_view missing_text) {
  auto first = first_element_of(reader);
  KAVLO_TRY(first);
  if (!*first) return std::unexpected(missing(std::string(missing_text)));
  if (xml::local_name_of((*first)->name) != local)
    return std::unexpected(PartXmlError::unexpected_element(std::string((*first)->name)));
  return std::move(**first);
}

XmlResult<TableStyle> read_table_style(std::string_view text) {
  xml::Reader reader(text);
  auto root = style_root(reader, "tblStyle", "a:tblStyle");
  KAVLO_TRY(root);
  TableStyle style;
  auto id = require_attribute(*root, "styleId");
  KAVLO_TRY(id);
  auto name = require_attribute(*root, "styleName");
  KAVLO_TRY(name);
  // The two names are left out because they have fields of their own; otherwise each would be held
  // twice.
  auto attributes = collect_table_attributes(*root, {"styleId", "styleName"});
  KAVLO_TRY(attributes);
  style.style_id = std::move(*id);
  style.style_name = std::move(*name);
  style.attributes = std::move(*attributes);
  std::size_t position = 0;
  auto ok = for_each_style_child(reader, *root, "closing a:tblStyle", [&](std::string_view local, std::string_view child) {
    return read_table_style_child(style, local, child, position);
  });
  KAVLO_TRY(ok);
  return style;
}

XmlResult<TableStyleList> read_table_style_list(std::string_view text) {
  xml::Reader reader(text);
  auto root = style_root(reader, "tblStyleLst", "a:tblStyleLst");
  KAVLO_TRY(root);
  KAVLO_TRY(check_drawingml_namespace_binding(*root));
  TableStyleList list;
  // The slot of a retained child is the number of styles read so far: one that follows two styles
  // gets 2. Styles with equal ids are all kept, in source order.
  auto ok = for_each_style_child(reader, *root, "closing a:tblStyleLst", [&](std::string_view local, std::string_view child) -> XmlResult<void> {
    if (local != "tblStyle") {
      list.fragments.push_back({std::string(child), list.styles.size()});
      return {};
    }
    auto style = read_table_style(child);
    KAVLO_TRY(style);
    list.styles.push_back(std::move(*style));
    return {};
  });
  KAVLO_TRY(ok);
  // Unlike styleId, def may be absent and then stays empty.
  auto def = lookup_attribute_value(*root, "def");
  KAVLO_TRY(def);
  list.def = std::move(*def);
  auto attributes = collect_table_attributes(*root, {"def"}, true);
  KAVLO_TRY(attributes);
  list.attributes = std::move(*attributes);
  return list;
}

}  // namespace kavlo::dml::table
