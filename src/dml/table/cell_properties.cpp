#include "dml/table/cell_properties.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "dml/table/fragments.h"
#include "dml/table/repeats.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

using xml::Event;
using xml::EventKind;

namespace {

constexpr std::array<std::string_view, 4> kMarginNames = {"marL", "marR", "marT", "marB"};
constexpr std::array<std::string_view, 5> kAnchorNames = {"t", "ctr", "b", "just", "dist"};
constexpr std::size_t kFillPosition = 7;

struct ChildRank {
  std::string_view local;
  std::size_t position;
  std::string_view label;  // empty when the child is modelled or kept without a label
};

constexpr std::array<ChildRank, 17> kTcPrChildren = {{
    {"lnL", 0, {}},
    {"lnR", 1, {}},
    {"lnT", 2, {}},
    {"lnB", 3, {}},
    {"lnTlToBr", 4, "diagonal border"},
    {"lnBlToTr", 5, "diagonal border"},
    {"cell3D", 6, "3-D properties"},
    {"effectLst", 6, "effects"},
    {"effectDag", 6, "effects"},
    {"noFill", 7, {}},
    {"solidFill", 7, {}},
    {"gradFill", 7, {}},
    {"blipFill", 7, {}},
    {"pattFill", 7, {}},
    {"headers", 8, {}},
    {"extLst", 9, {}},
    {"", 0, {}},
}};

const ChildRank* find_rank(std::string_view local) {
  if (local.empty()) return nullptr;
  for (const auto& rank : kTcPrChildren)
    if (rank.local == local) return &rank;
  return nullptr;
}

constexpr bool is_attribute_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Each attribute of the a:tcPr start tag that the model does not type, as
// written: from the end of what came before it to its closing quote.
XmlResult<std::vector<std::string>> capture_attribute_source_texts(const Event& tag) {
  if (auto bad = base::validate_utf8(tag.raw)) return std::unexpected(PartXmlError::from_utf8(*bad));
  std::string_view area = tag.attribute_area();
  std::vector<std::string> out;
  std::size_t p = 0;
  while (true) {
    std::size_t i = p;
    while (i < area.size() && is_attribute_space(area[i])) ++i;
    if (i >= area.size()) return out;
    std::size_t name_start = i;
    while (i < area.size() && !is_attribute_space(area[i]) && area[i] != '=') ++i;
    std::string_view name = area.substr(name_start, i - name_start);
    while (i < area.size() && is_attribute_space(area[i])) ++i;
    if (i >= area.size() || area[i] != '=') return std::unexpected(invalid("invalid tcPr attribute"));
    ++i;
    while (i < area.size() && is_attribute_space(area[i])) ++i;
    if (i >= area.size()) return std::unexpected(invalid("missing tcPr attribute quote"));
    char quote = area[i];
    if (quote != '"' && quote != '\'') return std::unexpected(invalid("invalid tcPr attribute quote"));
    std::size_t close = area.find(quote, i + 1);
    if (close == std::string_view::npos) return std::unexpected(invalid("unterminated tcPr attribute"));
    bool typed = name == "anchor" || std::find(kMarginNames.begin(), kMarginNames.end(), name) != kMarginNames.end();
    if (!typed) out.emplace_back(area.substr(p, close + 1 - p));
    p = close + 1;
  }
}

XmlResult<void> read_tcpr_attributes(const Event& start, CellProperties& props) {
  auto attrs = tag_attributes(start);
  KAVLO_TRY(attrs);
  const TagAttributes& tag = *attrs;
  std::array<std::optional<std::int64_t>*, 4> margins = {&props.marL, &props.marR, &props.marT, &props.marB};
  for (std::size_t i = 0; i < kMarginNames.size(); ++i) {
    auto value = lookup_attribute_value(tag, kMarginNames[i]);
    KAVLO_TRY(value);
    if (!*value) continue;
    auto n = parse_signed_decimal(**value);
    if (!n) return std::unexpected(invalid("invalid " + std::string(kMarginNames[i]) + ": " + std::string(n.error())));
    *margins[i] = *n;
  }
  auto anchor = lookup_attribute_value(tag, "anchor");
  KAVLO_TRY(anchor);
  if (*anchor) {
    props.anchor = parse_cell_anchor(**anchor);
    if (!props.anchor) return std::unexpected(invalid("invalid a:tcPr anchor: " + **anchor));
  }
  auto attributes = collect_table_attributes(tag, {"marL", "marR", "marT", "marB", "anchor"});
  KAVLO_TRY(attributes);
  props.attributes = std::move(*attributes);
  if (tag.list.empty()) return {};
  auto texts = capture_attribute_source_texts(start);
  KAVLO_TRY(texts);
  props.retained_attribute_texts = std::move(*texts);
  return {};
}

XmlResult<void> read_cell_property_child(CellProperties& props, std::string_view local, std::string_view text,
                                         std::size_t& counter) {
  const ChildRank* rank = find_rank(local);
  if (!rank) {
    props.fragments.push_back({std::string(text), counter});
    return {};
  }
  if (rank->position < counter) return std::unexpected(invalid("a:tcPr children violate schema order"));
  std::array<SharedBox<LineProperties>*, 4> borders = {&props.lnL, &props.lnR, &props.lnT, &props.lnB};
  if (rank->position < 4) {
    auto line = read_table_border_line(text);
    KAVLO_TRY(line);
    *borders[rank->position] = std::move(*line);
  } else if (rank->position == kFillPosition) {
    auto fill = read_fill_choice(text);
    if (!fill) return std::unexpected(fill_error_as_xml_error(fill.error()));
    props.fill = std::move(*fill);
  } else {
    if (!rank->label.empty()) props.unsupported_features.emplace_back(rank->label);
    props.fragments.push_back({std::string(text), rank->position});
  }
  counter = std::max(counter, rank->position + 1);
  return {};
}

// A border read in place, the line reader taking it, under its own name,
// for an a:ln with the same attributes and content, its children from
// `reader`: the very events that its captured text renamed to a:ln gives,
// without copying and tokenizing that text again. Nothing when that read
// fails or the border's bytes are not UTF-8; the caller then reads the
// captured text, whose result (an error, in the end) is the one reported.
std::optional<LineProperties> read_border_in_place(xml::Reader& reader, const Event& tag) {
  static const NamespaceBindings& kBound = *new NamespaceBindings{{"a", std::string(kDrawingMlUri)}};
  std::optional<LineProperties> line(std::in_place);
  if (!read_line_content_into(reader, tag, kBound, *line) || !base::is_valid_utf8(consumed_text(reader, tag)))
    return std::nullopt;
  return line;
}

// A border child of a:tcPr (lnL to lnB, in schema order) read in place;
// false, with the reader where it was, when it is anything else or does
// not read that way.
bool read_border_at(xml::Reader& reader, const Event& tag, std::string_view local, CellProperties& props,
                    std::size_t& counter, RecentBorders* kept) {
  const ChildRank* rank = find_rank(local);
  if (rank == nullptr || rank->position >= 4 || rank->position < counter || tag.name.size() < 3) return false;
  std::array<SharedBox<LineProperties>*, 4> borders = {&props.lnL, &props.lnR, &props.lnT, &props.lnB};
  SharedBox<LineProperties>& border = *borders[rank->position];
  if (kept != nullptr) {
    if (const auto* line = kept->reuse(reader, tag)) {
      border = *line;
      counter = rank->position + 1;
      return true;
    }
  }
  xml::Reader saved = reader.fork();
  auto line = read_border_in_place(reader, tag);
  if (!line) {
    reader = std::move(saved);
    return false;
  }
  border = std::move(*line);
  if (kept != nullptr && tag.kind == EventKind::StartTag) kept->keep(consumed_text(reader, tag), tag.name, border);
  counter = rank->position + 1;
  return true;
}

// The cell fill (a:noFill, a:solidFill, a:gradFill or a:pattFill) read in
// place by the fill reader, which types it by local name alone, as it types
// the fill's captured text; false, with the reader where it was, when it is
// anything else, out of order, or does not read that way (the caller then
// reads the captured text, whose result is the one reported).
bool read_fill_at(xml::Reader& reader, const Event& tag, std::string_view local, CellProperties& props,
                  std::size_t& counter) {
  if (counter > kFillPosition ||
      !(local == "solidFill" || local == "noFill" || local == "gradFill" || local == "pattFill"))
    return false;
  xml::Reader saved = reader.fork();
  FillChoice fill;
  if (!read_fill_element_into(reader, tag, fill) || !base::is_valid_utf8(consumed_text(reader, tag))) {
    reader = std::move(saved);
    return false;
  }
  props.fill = std::move(fill);
  counter = kFillPosition + 1;
  return true;
}

// The context of a cell's a:txBody: the table names it a:txBody in
// DrawingML, so the prefix a is bound to DrawingML around it (the text
// readers take what it names, a run's a:solidFill among them, as they do
// in a shape's body), and children are named under a and r. Built once
// rather than for every cell.
const text::ElementScope& a_body_context() {
  static const text::ElementScope& context = *new text::ElementScope{
      text::Bindings({{"a", std::string(text::kDrawingMlNamespace)}}),
      text::Bindings({{"a", std::string(text::kDrawingMlNamespace)}, {"r", std::string(text::kRelationshipsNs)}}),
      false};
  return context;
}

}  // namespace

std::string_view cell_anchor_name(CellAnchor anchor) { return kAnchorNames[static_cast<std::size_t>(anchor)]; }

std::optional<CellAnchor> parse_cell_anchor(std::string_view text) {
  for (std::size_t i = 0; i < kAnchorNames.size(); ++i)
    if (kAnchorNames[i] == text) return static_cast<CellAnchor>(i);
  return std::nullopt;
}

PartXmlError fill_error_as_xml_error(const DrawingFillError& e) { return invalid(format_fill_error(e)); }
PartXmlError line_error_as_xml_error(const DrawingLineError& e) { return invalid(format_line_error(e)); }

XmlResult<CellProperties> read_cell_properties(std::string_view text, const Scope& scope) {
  xml::Reader reader(text);
  auto first = first_element_of(reader);
  KAVLO_TRY(first);
  if (!*first) return std::unexpected(missing("a:tcPr"));
  const Event root = std::move(**first);
  auto local = drawingml_local_name(root, scope);
  KAVLO_TRY(local);
  if (*local != "tcPr") return std::unexpected(PartXmlError::unexpected_element(std::string(root.name)));
  return read_cell_properties_at(reader, root, scope);
}

XmlResult<CellProperties> read_cell_properties_at(xml::Reader& reader, const Event& root, const Scope& scope) {
  return read_cell_properties_at(reader, root, scope, nullptr);
}

XmlResult<CellProperties> read_cell_properties_at(xml::Reader& reader, const Event& root, const Scope& scope,
                                                  RecentBorders* borders) {
  auto own = element_scope(scope, root);
  KAVLO_TRY(own);
  CellProperties props;
  KAVLO_TRY(read_tcpr_attributes(root, props));
  if (root.kind == EventKind::EmptyTag) return props;
  std::size_t counter = 0;
  auto read = for_each_table_child(reader, "closing a:tcPr", [&](const Event& e) -> XmlResult<void> {
    auto local = drawingml_local_name(e, *own);
    KAVLO_TRY(local);
    if (read_border_at(reader, e, *local, props, counter, borders)) return {};
    if (read_fill_at(reader, e, *local, props, counter)) return {};
    auto captured = capture_view(reader, e);
    KAVLO_TRY(captured);
    KAVLO_TRY(read_cell_property_child(props, *local, *captured, counter));
    return {};
  });
  KAVLO_TRY(read);
  return props;
}

XmlResult<void> read_cell_child(std::string_view local, std::string_view text, const Scope& scope, TableCell& cell,
                                std::size_t& counter) {
  if (local == "txBody" && counter == 0 && !cell.text_body) {
    auto body = text.starts_with("<a:") ? text::read_text_body(text, "txBody", a_body_context())
                                        : text::read_text_body(text, "txBody", text::Bindings{});
    if (!body) return std::unexpected(invalid("invalid a:tc/a:txBody: " + text::format_text_error(body.error())));
    cell.text_body = std::move(*body);
    counter = 1;
    return {};
  }
  if (local == "tcPr" && counter <= 1 && !cell.properties) {
    auto props = read_cell_properties(text, scope);
    KAVLO_TRY(props);
    cell.properties = std::move(*props);
    counter = 2;
    return {};
  }
  if (local == "txBody" || local == "tcPr")
    return std::unexpected(invalid("a:tc children must be a:txBody? then a:tcPr?"));
  cell.fragments.push_back({std::string(text), counter});
  return {};
}

XmlResult<LineProperties> read_table_border_line(std::string_view text) {
  if (auto bad = base::validate_utf8(text)) return std::unexpected(PartXmlError::from_utf8(*bad));
  // Rename the root's start tag and its matching end tag, found from the
  // parser's events, to a:ln; everything else stays as written.
  xml::Reader reader(text);
  auto first = first_element_of(reader);
  KAVLO_TRY(first);
  if (!*first) return std::unexpected(missing("table border"));
  const std::optional<Event> root = std::move(**first);
  std::string renamed;
  renamed.reserve(text.size() + 8);
  std::size_t name_at = root->offset_of(root->name);
  renamed.append(text.substr(0, name_at)).append("a:ln");
  std::size_t copied = name_at + root->name.size();
  if (root->kind == EventKind::StartTag) {
    auto end = reader.skip_to_end();
    if (!end) return std::unexpected(xml::wrap_reader_error(std::move(end.error())));
    if (end->kind == EventKind::EndTag) {
      std::size_t end_name_at = end->offset_of(end->name);
      renamed.append(text.substr(copied, end_name_at - copied)).append("a:ln");
      copied = end_name_at + end->name.size();
    }
  }
  renamed.append(text.substr(copied));
  auto line = read_line_properties(renamed);
  if (!line) return std::unexpected(line_error_as_xml_error(line.error()));
  return std::move(*line);
}

XmlResult<void> write_table_border_line(std::string& out, std::string_view name,
                                        const SharedBox<LineProperties>& line) {
  if (!line) return {};
  // The line is written as a:ln straight into `out` and renamed there: the
  // first "<a:ln" of its text, and its end tag when it ends the text.
  const std::size_t mark = out.size();
  if (auto ok = write_line_properties(out, *line); !ok) {
    out.resize(mark);
    return std::unexpected(line_error_as_xml_error(ok.error()));
  }
  constexpr std::string_view kStart = "<a:ln";
  constexpr std::string_view kEnd = "</a:ln>";
  const bool closes = out.size() - mark >= kEnd.size() && std::string_view(out).substr(mark).ends_with(kEnd);
  if (closes) {
    out.resize(out.size() - kEnd.size());
    out.append("</").append(name).push_back('>');
  }
  if (auto at = out.find(kStart, mark); at != std::string::npos) out.replace(at + 1, kStart.size() - 1, name);
  return {};
}

XmlResult<void> write_cell_properties(std::string& out, const CellProperties& props) {
  const std::size_t mark = out.size();
  open_tag(out, "a:tcPr");
  const std::array<const std::optional<std::int64_t>*, 4> margins = {&props.marL, &props.marR, &props.marT, &props.marB};
  for (std::size_t i = 0; i < margins.size(); ++i)
    if (*margins[i]) put_attribute(out, kMarginNames[i], **margins[i]);
  if (props.anchor) put_attribute(out, "anchor", cell_anchor_name(*props.anchor));
  if (!props.retained_attribute_texts.empty()) {
    for (const auto& text : props.retained_attribute_texts) out.append(text);
  } else {
    put_attributes(out, props.attributes);
  }
  bool has_children = props.lnL || props.lnR || props.lnT || props.lnB || props.fill || !props.fragments.empty();
  if (!has_children) {
    close_empty(out);
    return {};
  }
  close_start(out);
  const std::array<std::pair<std::string_view, const SharedBox<LineProperties>*>, 4> borders = {
      {{"a:lnL", &props.lnL}, {"a:lnR", &props.lnR}, {"a:lnT", &props.lnT}, {"a:lnB", &props.lnB}}};
  for (std::size_t i = 0; i < borders.size(); ++i) {
    write_fragments_at_slot(out, props.fragments, i);
    if (auto ok = write_table_border_line(out, borders[i].first, *borders[i].second); !ok) {
      out.resize(mark);
      return ok;
    }
  }
  for (std::size_t slot = 4; slot <= kFillPosition; ++slot) write_fragments_at_slot(out, props.fragments, slot);
  if (props.fill) {
    if (auto ok = write_fill(out, *props.fill); !ok) {
      out.resize(mark);
      return std::unexpected(fill_error_as_xml_error(ok.error()));
    }
  }
  for (std::size_t slot = 8; slot <= 10; ++slot) write_fragments_at_slot(out, props.fragments, slot);
  write_fragments_above_slot(out, props.fragments, 10);
  end_tag(out, "a:tcPr");
  return {};
}

XmlResult<void> write_table_cell(std::string& out, const TableCell& cell) {
  if (cell.row_span == 0 || cell.grid_span == 0) return std::unexpected(invalid("a:tc spans must be positive"));
  const std::size_t mark = out.size();
  open_tag(out, "a:tc");
  if (cell.row_span != 1) put_attribute(out, "rowSpan", static_cast<std::int64_t>(cell.row_span));
  if (cell.grid_span != 1) put_attribute(out, "gridSpan", static_cast<std::int64_t>(cell.grid_span));
  if (cell.h_merge) put_attribute(out, "hMerge", "1");
  if (cell.v_merge) put_attribute(out, "vMerge", "1");
  put_attributes(out, cell.attributes);
  if (!cell.properties && !cell.text_body && cell.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  write_fragments_at_slot(out, cell.fragments, 0);
  if (cell.text_body) {
    if (auto ok = text::write_text_body_fragment(out, *cell.text_body, "a:txBody"); !ok) {
      out.resize(mark);
      return std::unexpected(invalid("invalid table-cell text body: " + text::format_text_error(ok.error())));
    }
  }
  write_fragments_at_slot(out, cell.fragments, 1);
  if (cell.properties) {
    if (auto ok = write_cell_properties(out, *cell.properties); !ok) {
      out.resize(mark);
      return ok;
    }
  }
  write_fragments_at_slot(out, cell.fragments, 2);
  write_fragments_above_slot(out, cell.fragments, 2);
  end_tag(out, "a:tc");
  return {};
}

}  // namespace kavlo::dml::table
