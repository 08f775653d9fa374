// The lowest levels of a table style: a:tcTxStyle, a:tcStyle, a:tcBdr, the
// a:fill wrapper and style-matrix references.
#include <algorithm>
#include <array>

#include "dml/table/cell_properties.h"
#include "dml/table/style_reader.h"
#include "dml/table/style_support.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

using xml::Event;
using xml::EventKind;

namespace {

constexpr std::size_t kNoRank = static_cast<std::size_t>(-1);

// The first start tag of a wrapper's text, the reader left after it; the
// input ending first fails with MissingElement `missing_text`.
XmlResult<Event> wrapper_start(xml::Reader& reader, std::string_view missing_text) {
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto element = cursor.next_element();
    KAVLO_TRY(element);
    if (*element == nullptr) return std::unexpected(missing(std::string(missing_text)));
    if ((*element)->tag.kind == EventKind::StartTag) return (*element)->tag;
  }
}

XmlResult<ColorChoice> read_text_style_color(std::string_view text) {
  xml::Reader reader(text);
  auto first = first_element_of(reader);
  KAVLO_TRY(first);
  if (!*first) return std::unexpected(missing("DrawingML colour"));
  const std::optional<Event> root = std::move(**first);
  auto color = root->kind == EventKind::EmptyTag ? read_empty_color_choice(*root) : read_color_choice(reader, *root);
  if (!color) return std::unexpected(invalid(format_color_error(color.error())));
  return std::move(*color);
}

// The one child named `local` of an edge wrapper (a:left holding a:ln or
// a:lnRef), read by `read` (nullopt: a child it cannot represent); absent
// when the wrapper holds anything else.
template <class T, class ReadChild>
XmlResult<std::optional<T>> read_edge_child(std::string_view text, std::string_view local, ReadChild read) {
  xml::Reader reader(text);
  auto wrapper = wrapper_start(reader, "closing table border wrapper");
  KAVLO_TRY(wrapper);
  if (!xml::is_xml_blank(wrapper->attribute_area())) return std::optional<T>{};
  bool representable = true;
  std::optional<T> found;
  auto end = walk_child_elements<PartXmlError>(
      reader,
      [&](const Event& e) -> XmlResult<void> {
        auto child = capture_view(reader, e);
        KAVLO_TRY(child);
        if (xml::local_name_of(e.name) != local || found) {
          representable = false;
          return {};
        }
        XmlResult<std::optional<T>> value = read(*child);
        KAVLO_TRY(value);
        if (!*value) {
          representable = false;
          return {};
        }
        found = std::move(**value);
        return {};
      },
      [](PartXmlError e) { return e; },
      [&](const Event& e) {
        if (e.kind == EventKind::Text && !xml::is_xml_blank(e.raw)) representable = false;
      });
  KAVLO_TRY(end);
  if (*end == ChildWalkEnd::InputEnded) return std::unexpected(missing("closing table border wrapper"));
  return representable ? std::move(found) : std::optional<T>{};
}

// The one line of an edge wrapper (a:left holding a:ln).
XmlResult<std::optional<LineProperties>> read_edge_wrapper(std::string_view text) {
  using Read = XmlResult<std::optional<LineProperties>>;
  return read_edge_child<LineProperties>(text, "ln", [](std::string_view child) -> Read {
    auto read = read_table_border_line(child);
    KAVLO_TRY(read);
    return std::optional<LineProperties>(std::move(*read));
  });
}

// The one theme line style reference of an edge wrapper (a:left holding
// a:lnRef); a reference that does not read as one is not representable.
XmlResult<std::optional<StyleReference>> read_edge_reference(std::string_view text) {
  using Read = XmlResult<std::optional<StyleReference>>;
  return read_edge_child<StyleReference>(text, "lnRef", [](std::string_view child) -> Read {
    auto read = read_table_style_reference(child);
    if (!read || read->kind != StyleReferenceKind::LnRef) return std::optional<StyleReference>{};
    return std::optional<StyleReference>(std::move(*read));
  });
}

struct EdgeRank {
  std::string_view name;
  std::string_view alias;
  std::size_t rank;
};
constexpr std::array<EdgeRank, 8> kEdges = {{
    {"left", "lnL", 0}, {"right", "lnR", 1}, {"top", "lnT", 2}, {"bottom", "lnB", 3},
    {"insideH", "", 4}, {"insideV", "", 5}, {"tl2br", "lnTlToBr", 6}, {"tr2bl", "lnBlToTr", 7},
}};

std::size_t edge_rank(std::string_view local) {
  for (const auto& e : kEdges)
    if (local == e.name || (!e.alias.empty() && local == e.alias)) return e.rank;
  return kNoRank;
}

std::optional<LineProperties>& edge_slot(TableCellBorders& b, std::size_t rank) {
  std::array<std::optional<LineProperties>*, 6> edges = {&b.left, &b.right, &b.top, &b.bottom, &b.inside_h, &b.inside_v};
  return *edges[rank];
}

XmlResult<void> read_border_edge(TableCellBorders& borders, std::string_view local, std::string_view text,
                                 std::size_t rank) {
  if (local.starts_with("ln")) {
    auto line = read_table_border_line(text);
    KAVLO_TRY(line);
    edge_slot(borders, rank) = std::move(*line);
    return {};
  }
  auto line = read_edge_wrapper(text);
  KAVLO_TRY(line);
  if (!*line) {
    auto reference = read_edge_reference(text);
    KAVLO_TRY(reference);
    if (*reference) {
      borders.line_references[rank] = std::move(**reference);
      borders.fragments.push_back({std::string(text), rank});
      return {};
    }
    borders.unsupported_features.emplace_back("border form");
    borders.fragments.push_back({std::string(text), rank});
    return {};
  }
  edge_slot(borders, rank) = std::move(**line);
  return {};
}

}  // namespace

XmlResult<StyleReference> read_table_style_reference(std::string_view text) {
  auto ref = read_style_reference(text);
  if (!ref) return std::unexpected(invalid(format_style_reference_error(ref.error())));
  return std::move(*ref);
}

XmlResult<std::optional<FillChoice>> read_style_fill_wrapper(std::string_view text) {
  xml::Reader reader(text);
  auto wrapper = wrapper_start(reader, "closing a:fill");
  KAVLO_TRY(wrapper);
  if (!xml::is_xml_blank(wrapper->attribute_area())) return std::optional<FillChoice>{};
  bool representable = true;
  std::optional<FillChoice> fill;
  auto end = walk_child_elements<PartXmlError>(
      reader,
      [&](const Event& e) -> XmlResult<void> {
        auto child = capture_view(reader, e);
        KAVLO_TRY(child);
        if (!is_fill_element_name(xml::local_name_of(e.name)) || fill) {
          representable = false;
          return {};
        }
        auto read = read_fill_choice(*child);
        if (!read) return std::unexpected(fill_error_as_xml_error(read.error()));
        fill = std::move(*read);
        return {};
      },
      [](PartXmlError e) { return e; },
      [&](const Event& e) {
        if (e.kind == EventKind::Text && !xml::is_xml_blank(e.raw)) representable = false;
      });
  KAVLO_TRY(end);
  if (*end == ChildWalkEnd::InputEnded) return std::unexpected(missing("closing a:fill"));
  return representable ? std::move(fill) : std::optional<FillChoice>{};
}

XmlResult<TableTextStyle> read_table_text_style(std::string_view text) {
  xml::Reader reader(text);
  auto root = style_root(reader, "tcTxStyle", "a:tcTxStyle");
  KAVLO_TRY(root);
  TableTextStyle style;
  auto attrs = tag_attributes(*root);
  KAVLO_TRY(attrs);
  auto b = read_boolean_attribute(*attrs, "b");
  KAVLO_TRY(b);
  auto i = read_boolean_attribute(*attrs, "i");
  KAVLO_TRY(i);
  auto attributes = collect_table_attributes(*attrs, {"b", "i"});
  KAVLO_TRY(attributes);
  style.b = *b;
  style.i = *i;
  style.attributes = std::move(*attributes);
  std::size_t position = 0;
  auto ok = for_each_style_child(reader, *root, "closing a:tcTxStyle", [&](std::string_view local, std::string_view child) -> XmlResult<void> {
    if (local == "fontRef") {
      if (style.font_reference) return std::unexpected(invalid("duplicate a:tcTxStyle/a:fontRef"));
      auto ref = read_table_style_reference(child);
      KAVLO_TRY(ref);
      style.font_reference = std::move(*ref);
      position = 1;
    } else if (is_color_element_name(local)) {
      if (style.color) return std::unexpected(invalid("duplicate a:tcTxStyle colour " + std::string(local)));
      auto color = read_text_style_color(child);
      KAVLO_TRY(color);
      style.color = std::move(*color);
      position = 2;
    } else {
      // Other elements, and the colours the colour model cannot hold
      // (a:scrgbClr, a:hslClr), stay in source form at their place.
      style.fragments.push_back({std::string(child), position});
    }
    return {};
  });
  KAVLO_TRY(ok);
  return style;
}

XmlResult<TableCellBorders> read_table_cell_borders(std::string_view text) {
  xml::Reader reader(text);
  auto root = style_root(reader, "tcBdr", "a:tcBdr");
  KAVLO_TRY(root);
  TableCellBorders borders;
  auto attributes = collect_table_attributes(*root, {});
  KAVLO_TRY(attributes);
  borders.attributes = std::move(*attributes);
  std::size_t position = 0;
  auto ok = for_each_style_child(reader, *root, "closing a:tcBdr", [&](std::string_view local, std::string_view child) -> XmlResult<void> {
    std::size_t rank = edge_rank(local);
    if (rank == kNoRank) {
      borders.fragments.push_back({std::string(child), position});
      return {};
    }
    if (rank < position) return std::unexpected(invalid("a:tcBdr children violate schema order"));
    if (rank >= 6) {
      borders.unsupported_features.emplace_back("diagonal border");
      borders.fragments.push_back({std::string(child), rank});
    } else if (auto read = read_border_edge(borders, local, child, rank); !read) {
      return read;
    }
    position = std::max(position, rank + 1);
    return {};
  });
  KAVLO_TRY(ok);
  return borders;
}

XmlResult<TableCellStyle> read_table_cell_style(std::string_view text) {
  xml::Reader reader(text);
  auto root = style_root(reader, "tcStyle", "a:tcStyle");
  KAVLO_TRY(root);
  TableCellStyle style;
  auto attributes = collect_table_attributes(*root, {});
  KAVLO_TRY(attributes);
  style.attributes = std::move(*attributes);
  std::size_t position = 0;
  auto ok = for_each_style_child(reader, *root, "closing a:tcStyle", [&](std::string_view local, std::string_view child) -> XmlResult<void> {
    std::size_t rank = kNoRank;
    if (local == "tcBdr") rank = 0;
    else if (local == "fill" || is_fill_element_name(local)) rank = 1;
    else if (local == "fillRef") rank = 2;
    else if (local == "cell3D") rank = 3;
    if (rank == kNoRank) {
      style.fragments.push_back({std::string(child), position});
      return {};
    }
    if (rank < position) return std::unexpected(invalid("a:tcStyle children violate schema order"));
    if ((rank == 1 || rank == 2) && (style.fill || style.fill_reference))
      return std::unexpected(invalid("duplicate a:tcStyle fill choice"));
    if (rank == 0) {
      auto borders = read_table_cell_borders(child);
      KAVLO_TRY(borders);
      style.borders = std::move(*borders);
    } else if (local == "fill") {
      auto fill = read_style_fill_wrapper(child);
      KAVLO_TRY(fill);
      if (*fill) {
        style.fill = std::move(**fill);
      } else {
        style.unsupported_features.emplace_back("fill form");
        style.fragments.push_back({std::string(child), 1});
      }
    } else if (rank == 1) {
      auto fill = read_fill_choice(child);
      if (!fill) return std::unexpected(fill_error_as_xml_error(fill.error()));
      style.fill = std::move(*fill);
    } else if (rank == 2) {
      auto ref = read_table_style_reference(child);
      KAVLO_TRY(ref);
      style.fill_reference = std::move(*ref);
    } else {
      style.unsupported_features.emplace_back("3-D properties");
      style.fragments.push_back({std::string(child), 3});
    }
    position = std::max(position, rank + 1);
    return {};
  });
  KAVLO_TRY(ok);
  return style;
}

}  // namespace kavlo::dml::table
