// The table-style list written back in the format order of every level.
#include <algorithm>
#include <array>

#include "dml/table/cell_properties.h"
#include "dml/table/fragments.h"
#include "dml/table/style_reader.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

namespace {

using Done = XmlResult<void>;

// An absent reference writes nothing and counts as success, so callers pass the optional without
// testing it. A reference that cannot be written becomes an InvalidValue error carrying the
// formatted reason.
Done write_ref(std::string& out, const std::optional<StyleReference>& ref) {
  if (!ref) return {};
  if (auto ok = write_style_reference(out, *ref); !ok) return std::unexpected(invalid(format_style_reference_error(ok.error())));
  return {};
}

// The wrapper is opened before the fill is written, so a failing fill leaves a lone start tag in
// `out`. That does no harm because write_table_style_list then returns the error and drops the
// string; a new caller has to do the same.
Done write_wrapped_fill(std::string& out, const std::optional<FillChoice>& fill) {
  if (!fill) return {};
  out.append("<a:fill>");
  if (auto ok = write_fill(out, *fill); !ok) return std::unexpected(fill_error_as_xml_error(ok.error()));
  out.append("</a:fill>");
  return {};
}

// Opens `name` with its attributes; true when it is written self-closing.
bool open_element(std::string& out, std::string_view name, const Attributes& attributes, bool empty) {
  open_tag(out, name);
  put_attributes(out, attributes);
  if (empty) close_empty(out);
  else close_start(out);
  return empty;
}

// Slots 0 to 5 lie before the six edges in the order of the array below, so a fragment with slot 2
// is written just before a:top. Slots from 6 up follow a:insideV.
Done write_borders(std::string& out, const TableCellBorders& b) {
  // Attributes count here: a border element with attributes alone is written as a start and end
  // tag pair, whereas the other writers below close such an element at once.
  bool empty = !b.left && !b.right && !b.top && !b.bottom && !b.inside_h && !b.inside_v && b.fragments.empty() &&
               b.attributes.empty();
  if (open_element(out, "a:tcBdr", b.attributes, empty)) return {};
  const std::array<std::pair<std::string_view, const std::optional<LineProperties>*>, 6> edges = {{
      {"a:left", &b.left}, {"a:right", &b.right}, {"a:top", &b.top},
      {"a:bottom", &b.bottom}, {"a:insideH", &b.inside_h}, {"a:insideV", &b.inside_v}}};
  for (std::size_t k = 0; k < edges.size(); ++k) {
    // Fragments come before the test for the edge, so those recorded at an edge that is absent are
    // still written.
    write_fragments_at_slot(out, b.fragments, k);
    if (!*edges[k].second) continue;
    open_tag(out, edges[k].first);
    close_start(out);
    if (auto ok = write_line_properties(out, **edges[k].second); !ok) return std::unexpected(line_error_as_xml_error(ok.error()));
    end_tag(out, edges[k].first);
  }
  for (std::size_t k = 6; k <= 8; ++k) write_fragments_at_slot(out, b.fragments, k);
  write_fragments_above_slot(out, b.fragments, 8);
  end_tag(out, "a:tcBdr");
  return {};
}

// Slot 0 precedes the borders, 1 lies between borders and fill, 2 between fill and reference, and
// the rest follow. A new child would shift these numbers, which have to agree with the slots
// stored in the fragments.
Done write_cell_style(std::string& out, const TableCellStyle& s) {
  bool empty = !s.borders && !s.fill && !s.fill_reference && s.fragments.empty();
  if (open_element(out, "a:tcStyle", s.attributes, empty)) return {};
  write_fragments_at_slot(out, s.fragments, 0);
  if (s.borders)
    if (auto ok = write_borders(out, *s.borders); !ok) return ok;
  write_fragments_at_slot(out, s.fragments, 1);
  if (auto ok = write_wrapped_fill(out, s.fill); !ok) return ok;
  write_fragments_at_slot(out, s.fragments, 2);
  if (auto ok = write_ref(out, s.fill_reference); !ok) return ok;
  for (std::size_t k = 3; k <= 4; ++k) write_fragments_at_slot(out, s.fragments, k);
  write_fragments_above_slot(out, s.fragments, 4);
  end_tag(out, "a:tcStyle");
  return {};
}

Done write_text_style(std::string& out, const TableTextStyle& s) {
  open_tag(out, "a:tcTxStyle");
  // Both flags have three states: unset writes no attribute, while false is spelled out as "off".
  // Treating unset as false would add an attribute that the model does not hold.
  if (s.b) put_attribute(out, "b", *s.b ? "on" : "off");
  if (s.i) put_attribute(out, "i", *s.i ? "on" : "off");
  put_attributes(out, s.attributes);
  // Attributes are already in the open tag and fit either form of it, so only children decide
  // whether it closes here.
  if (!s.font_reference && !s.color && s.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  write_fragments_at_slot(out, s.fragments, 0);
  if (auto ok = write_ref(out, s.font_reference); !ok) return ok;
  write_fragments_at_slot(out, s.fragments, 1);
  if (s.color)
    if (auto ok = write_color_choice(out, *s.color); !ok) return std::unexpected(invalid(format_color_error(ok.error())));
  write_fragments_at_slot(out, s.fragments, 2);
  write_fragments_above_slot(out, s.fragments, 2);
  end_tag(out, "a:tcTxStyle");
  return {};
}

// `local` comes without a prefix. The prefixed name is built once and kept, since the end tag
// needs the same text after the children.
Done write_region(std::string& out, std::string_view local, const TableStyleRegion& r) {
  const std::string name = "a:" + std::string(local);
  bool empty = !r.text_style && !r.cell_style && r.fragments.empty();
  if (open_element(out, name, r.attributes, empty)) return {};
  write_fragments_at_slot(out, r.fragments, 0);
  if (r.text_style)
    if (auto ok = write_text_style(out, *r.text_style); !ok) return ok;
  write_fragments_at_slot(out, r.fragments, 1);
  if (r.cell_style)
    if (auto ok = write_cell_style(out, *r.cell_style); !ok) return ok;
  write_fragments_at_slot(out, r.fragments, 2);
  write_fragments_above_slot(out, r.fragments, 2);
  end_tag(out, name);
  return {};
}

// Fill and reference have no slot between them: slot 0 comes before both, and 1 and upwards come
// after both.
Done write_background(std::string& out, const TableBackgroundStyle& bg) {
  bool empty = !bg.fill && !bg.fill_reference && bg.fragments.empty();
  if (open_element(out, "a:tblBg", bg.attributes, empty)) return {};
  write_fragments_at_slot(out, bg.fragments, 0);
  if (auto ok = write_wrapped_fill(out, bg.fill); !ok) return ok;
  if (auto ok = write_ref(out, bg.fill_reference); !ok) return ok;
  for (std::size_t k = 1; k <= 2; ++k) write_fragments_at_slot(out, bg.fragments, k);
  write_fragments_above_slot(out, bg.fragments, 2);
  end_tag(out, "a:tblBg");
  return {};
}

// A style is written with a separate end tag even when it has no background, regions or fragments.
Done write_style(std::string& out, const TableStyle& style) {
  open_tag(out, "a:tblStyle");
  put_attribute(out, "styleId", style.style_id);
  put_attribute(out, "styleName", style.style_name);
  put_attributes(out, style.attributes);
  close_start(out);
  write_fragments_at_slot(out, style.fragments, 0);
  if (style.background)
    if (auto ok = write_background(out, *style.background); !ok) return ok;
  // `p` is the slot and `p - 1` the region index, so slot 1 is written before region 0. The same
  // index is cast to the kind that names the element, which ties the order of `regions` to the
  // values of TableStyleRegionKind.
  for (std::size_t p = 1; p <= kTableStyleRegionCount; ++p) {
    write_fragments_at_slot(out, style.fragments, p);
    const auto& region = style.regions[p - 1];
    if (!region) continue;
    if (auto ok = write_region(out, table_style_region_name(static_cast<TableStyleRegionKind>(p - 1)), *region); !ok)
      return ok;
  }
  // These slots continue the loop above without gap or overlap when kTableStyleRegionCount is 13.
  // A count of 14 would write slot 14 twice, and 12 would skip slot 13.
  for (std::size_t k = 14; k <= 15; ++k) write_fragments_at_slot(out, style.fragments, k);
  write_fragments_above_slot(out, style.fragments, 15);
  end_tag(out, "a:tblStyle");
  return {};
}

}  // namespace

// DrawingML is declared on this root alone, and the nested writers rely on it for their a: prefix.
// The text is built in a local string, so a failure in any style returns the error and no partial
// text.
XmlResult<std::string> write_table_style_list(const TableStyleList& list) {
  std::string out;
  open_tag(out, "a:tblStyleLst");
  put_attribute(out, kXmlnsA, kDrawingMlUri);
  if (list.def) put_attribute(out, "def", *list.def);
  put_attributes(out, list.attributes);
  if (list.styles.empty() && list.fragments.empty()) {
    close_empty(out);
    return out;
  }
  close_start(out);
  // Fragments stay between the same two styles; those past the last style
  // follow it.
  // One pass over the fragments in slot order (stable), however many styles.
  const std::size_t n = list.styles.size();
  // Indexes are sorted instead of the fragments because the list is const; equal slots keep their
  // source order.
  std::vector<std::size_t> order(list.fragments.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return list.fragments[a].slot < list.fragments[b].slot; });
  std::size_t next = 0;
  for (std::size_t k = 0; k <= n; ++k) {
    // With two styles and fragments at slots 0, 1 and 7, the first goes before style 0, the second
    // between the styles, and the third at `k == n`, after style 1. `next` only moves forward, so
    // each fragment is written once.
    while (next < order.size() && (list.fragments[order[next]].slot <= k || k == n))
      out.append(list.fragments[order[next++]].bytes);
    if (k < n)
      KAVLO_TRY(write_style(out, list.styles[k]));
  }
  end_tag(out, "a:tblStyleLst");
  return out;
}

}  // namespace kavlo::dml::table
