/*
 * Reads an a:tbl from XML text into a TableModel in one forward pass. The table entry points share
 * read_table_from, which resolves the root tag and hands its children on; rows and cells are read
 * in place on the same reader, while table properties and grid are captured and read again by a
 * reader of their own. Counters kept during the pass enforce the order of children and become the
 * slots of retained fragments. One CellRepeats serves all rows of a table, and the notes, when
 * given, must hear of a child before the reader moves past it. Inherited namespace declarations
 * are added last.
 */
#include "dml/table/reader.h"

#include <cstring>
#include <unordered_set>

#include "dml/table/cell_properties.h"
#include "dml/table/repeats.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::dml::table {

using xml::Event;
using xml::EventKind;

namespace {

constexpr std::string_view kOrderMessage = "a:tbl children must be a:tblPr?, a:tblGrid, then a:tr+";

// Carries the error of a failed result over to a result of another value type. The error is moved
// out, so `r` must not be used for it afterwards.
template <class T>
std::unexpected<PartXmlError> fail(XmlResult<T>& r) {
  return std::unexpected(std::move(r.error()));
}

// The check of a tag's xmlns:a, at no cost for a tag without attributes
// (most a:tr, a:tc and a:txBody tags).
XmlResult<void> check_a_binding(const Event& tag) {
  if (xml::is_xml_blank(tag.attribute_area())) return {};
  return check_drawingml_namespace_binding(tag);
}

// The first element of a captured text (the reader left after it).
XmlResult<Event> first_element(xml::Reader& reader, std::string_view what) {
  auto first = first_element_of(reader);
  KAVLO_TRY(first);
  // Text that holds no element is reported as a missing `what`, while an error of the reader
  // itself has already been returned unchanged.
  if (!*first) return std::unexpected(missing(std::string(what)));
  return std::move(**first);
}

// With `bind_a` the DrawingML prefix is bound ahead of the given declarations, as a table reading
// needs; without it, only the declarations count. An empty prefix stands for the default
// namespace.
Scope scope_of(const NamespaceBindings& declarations, bool bind_a) {
  Scope scope;
  if (bind_a) scope.bind("a", kDrawingMlUri);
  for (const auto& [prefix, uri] : declarations) {
    if (prefix.empty()) scope.set_default(uri);
    else scope.bind(prefix, uri);
  }
  return scope;
}

// Fills the cell from its start tag alone. Every attribute is parsed before the first field is
// set, so a bad one leaves the cell's fields as they were. The source key 0 is only a start value:
// read_table_row replaces it with the cell's index, and a cell read on its own keeps it.
XmlResult<void> build_table_cell(const Event& start, TableCell& cell) {
  // Most cells have no attributes: every one then takes its default.
  if (xml::is_xml_blank(start.attribute_area())) {
    cell.row_span = 1;
    cell.grid_span = 1;
    cell.h_merge = false;
    cell.v_merge = false;
    cell.attributes.clear();
    cell.source_key = 0;
    return {};
  }
  auto attrs = tag_attributes(start);
  if (!attrs) return fail(attrs);
  const TagAttributes& tag = *attrs;
  auto row_span = read_cell_span_attribute(tag, "rowSpan");
  if (!row_span) return fail(row_span);
  auto grid_span = read_cell_span_attribute(tag, "gridSpan");
  if (!grid_span) return fail(grid_span);
  auto h_merge = read_boolean_attribute(tag, "hMerge");
  if (!h_merge) return fail(h_merge);
  auto v_merge = read_boolean_attribute(tag, "vMerge");
  if (!v_merge) return fail(v_merge);
  auto attributes = collect_table_attributes(tag, {"rowSpan", "gridSpan", "hMerge", "vMerge"});
  if (!attributes) return fail(attributes);
  cell.row_span = row_span->value_or(1);
  cell.grid_span = grid_span->value_or(1);
  cell.h_merge = h_merge->value_or(false);
  cell.v_merge = v_merge->value_or(false);
  cell.attributes = std::move(*attributes);
  cell.source_key = 0;
  return {};
}

// Name equality for the names the cell and row loops test every child
// against, settled inline.
bool is_name(std::string_view name, std::string_view expected) {
  // Sizes are compared first, so memcmp never reads past the shorter name.
  return name.size() == expected.size() && std::memcmp(name.data(), expected.data(), name.size()) == 0;
}

// A plain text search, which can also hit inside an attribute value. Such a hit only turns off the
// reuse of cell properties for that row or cell; a real declaration cannot be missed, since its
// name contains these letters.
bool declares_namespaces(const Event& tag) { return tag.attribute_area().find("xmlns") != std::string_view::npos; }

// Children seen before in the same table (see repeats.h). `properties` is
// only used where the cell's namespaces are the table's own. `notes`, when
// given, is told of every tag read.
struct RepeatUse {
  CellRepeats* repeats = nullptr;
  bool properties = false;
  TableNotes* notes = nullptr;
};

// Tells `notes` (when given) of the whole child whose start tag the reader
// has just returned, before the child is read; what it uses, for a child
// kept as a repeat.
XmlResult<TableNotes::Uses> note_child(TableNotes* notes, const xml::Reader& reader, const Event& child) {
  // pass_over follows the element on a copy of the reader, so this has to run while the reader
  // still stands right after the start tag.
  if (notes == nullptr) return TableNotes::Uses{};
  return notes->pass_over(reader, child);
}

// An a:txBody read from its captured text, or shared with an equal one read
// before in the same table.
XmlResult<void> read_cell_body(xml::Reader& reader, const Event& e, const Scope& cell_scope, TableCell& cell,
                               std::size_t& counter, const RepeatUse& use) {
  if (use.repeats != nullptr) {
    // A hit must leave the same traces as a full reading: the body, the prefix uses told to the
    // notes, and the counter at 1, so that a later child is placed after the body.
    if (const auto* kept = use.repeats->bodies.reuse(reader, e)) {
      cell.text_body = kept->value;
      if (use.notes != nullptr) use.notes->repeat(kept->uses);
      counter = 1;
      return {};
    }
  }
  auto uses = note_child(use.notes, reader, e);
  if (!uses) return fail(uses);
  // Most bodies are read straight from the table's text, the reading finding
  // the body's end on its way; the reader then moves past them without
  // tokenizing them twice. Any other body is captured and read, which gives
  // its error.
  if (counter == 0 && !cell.text_body) {
    text::TextBody body;
    text::KeptReads* kept = use.notes != nullptr ? use.notes->kept_reads() : nullptr;
    const std::shared_ptr<const std::string>* bytes = use.notes != nullptr ? use.notes->input_bytes() : nullptr;
    if (const auto text = read_leading_cell_body(reader, e, body, kept, bytes)) {
      cell.text_body = std::move(body);
      counter = 1;
      // The element ends at its start plus the length read: a body that starts at offset 100 and
      // takes 50 bytes puts the reader at 150.
      reader.skip_read_element(e.start + text->size());
      if (use.repeats != nullptr) use.repeats->bodies.keep(*text, cell.text_body, std::move(*uses));
      return {};
    }
  }
  auto captured = capture_view(reader, e);
  if (!captured) return fail(captured);
  // Failure returns before the body is kept, so only bodies read with success can be reused. The
  // same holds for the direct path above.
  if (auto ok = read_cell_child("txBody", *captured, cell_scope, cell, counter); !ok) return ok;
  if (use.repeats != nullptr) use.repeats->bodies.keep(*captured, cell.text_body, std::move(*uses));
  return {};
}

// An a:tcPr read in place (the same events a captured copy would give), or
// shared with an equal one read before in the same table.
XmlResult<void> read_cell_tcpr(xml::Reader& reader, const Event& e, const Scope& cell_scope, TableCell& cell,
                               const RepeatUse& use) {
  // Equal bytes mean equal properties only while the prefixes in them are bound alike, so a row or
  // cell that declares namespaces neither looks up nor keeps its properties here. The border
  // repeats are passed on even then.
  const bool repeatable = use.repeats != nullptr && use.properties;
  const bool empty = e.kind == EventKind::EmptyTag;
  if (repeatable) {
    auto& kept = use.repeats->properties;
    // A self-closing tag is complete in its own event, so it is looked up by the tag alone; an
    // element with content needs the reader.
    if (const auto* props = empty ? kept.reuse_tag(e) : kept.reuse(reader, e)) {
      cell.properties = props->value;
      if (use.notes != nullptr) use.notes->repeat(props->uses);
      return {};
    }
  }
  auto uses = note_child(use.notes, reader, e);
  if (!uses) return fail(uses);
  auto props = read_cell_properties_at(reader, e, cell_scope, use.repeats != nullptr ? &use.repeats->borders : nullptr);
  if (!props) return fail(props);
  cell.properties = std::move(*props);
  // The key is the element's exact source text. The reader now stands after the end tag, so an
  // element from offset 200 with the reader at 260 gives the 60 bytes between; a self-closing tag
  // is its own text.
  if (repeatable)
    use.repeats->properties.keep(empty ? e.raw : reader.input().substr(e.start, reader.position() - e.start),
                                 cell.properties, std::move(*uses));
  return {};
}

XmlResult<void> read_cell_children(xml::Reader& reader, const Event& tc, const Scope& scope, TableCell& cell,
                                   const RepeatUse& use) {
  auto cell_scope = element_scope(scope, tc);
  if (!cell_scope) return fail(cell_scope);
  // The slot within the a:tc: 0 at first, 1 after the body, 2 after the properties.
  std::size_t counter = 0;
  KAVLO_TRY(for_each_table_child(reader, "closing a:tc", [&](const Event& child) -> XmlResult<void> {
    const Event* e = &child;
    auto local = drawingml_local_name(*e, *cell_scope);
    if (!local) return fail(local);
    const bool body = is_name(*local, "txBody"), properties = is_name(*local, "tcPr");
    if (body || properties)
      if (auto ok = check_a_binding(*e); !ok) return ok;
    // Only a first body in its proper place takes the quick path. A repeated or late one falls
    // through to read_cell_child, which gets the counter and the cell and so settles what becomes
    // of it.
    if (body && counter == 0 && !cell.text_body) {
      if (auto ok = read_cell_body(reader, *e, *cell_scope, cell, counter, use); !ok) return ok;
      return {};
    }
    // A counter of 0 is accepted as well as 1, so properties may come in a cell that has no body.
    if (properties && counter <= 1 && !cell.properties) {
      if (auto ok = read_cell_tcpr(reader, *e, *cell_scope, cell, use); !ok) return ok;
      counter = 2;
      return {};
    }
    if (auto noted = note_child(use.notes, reader, *e); !noted) return fail(noted);
    auto captured = capture_view(reader, *e);
    if (!captured) return fail(captured);
    if (auto ok = read_cell_child(*local, *captured, *cell_scope, cell, counter); !ok) return ok;
    return {};
  }));
  // The cell's own attributes are read after its children, so an error in a child is reported
  // before one in the a:tc tag.
  return build_table_cell(tc, cell);
}

// A cell whose start tag `tc` the reader has just returned, read through its
// end tag.
XmlResult<TableCell> read_cell_at(xml::Reader& reader, const Event& tc, const Scope& scope, RepeatUse use = {}) {
  KAVLO_TRY(check_a_binding(tc));
  // Opened before any child is read, so that the declarations on the a:tc are known while the
  // notes follow its content. close() is reached only on success; a failure ends the reading.
  if (use.notes != nullptr) KAVLO_TRY(use.notes->open(tc));
  TableCell cell;
  if (tc.kind == EventKind::EmptyTag) {
    KAVLO_TRY(build_table_cell(tc, cell));
  } else {
    // Narrows the row's setting for this cell only, since `use` is a copy: the next cell starts
    // from the row's value again.
    use.properties = use.properties && !declares_namespaces(tc);
    KAVLO_TRY(read_cell_children(reader, tc, scope, cell, use));
  }
  if (use.notes != nullptr) use.notes->close();
  return cell;
}

XmlResult<void> read_table_row(xml::Reader& reader, const Event& tr, const Scope& table_scope, TableRow& row,
                               CellRepeats& repeats, TableNotes* notes) {
  const RepeatUse use{&repeats, !declares_namespaces(tr), notes};
  auto row_scope = element_scope(table_scope, tr);
  if (!row_scope) return fail(row_scope);
  KAVLO_TRY(for_each_table_child(reader, "closing a:tr", [&](const Event& child) -> XmlResult<void> {
    const Event* e = &child;
    auto local = drawingml_local_name(*e, *row_scope);
    if (!local) return fail(local);
    if (!is_name(*local, "tc")) {
      if (auto noted = note_child(notes, reader, *e); !noted) return fail(noted);
      auto captured = capture_view(reader, *e);
      if (!captured) return fail(captured);
      // The slot is the number of cells already read: a fragment between the second and third cell
      // gets 2.
      row.fragments.push_back({std::string(*captured), row.cells.size()});
      return {};
    }
    // Cells are read in place, from the events a captured copy would give.
    auto cell = read_cell_at(reader, *e, *row_scope, use);
    if (!cell) return fail(cell);
    // Keys count cells only, so retained fragments between them leave no gaps: three cells get 0,
    // 1 and 2.
    cell->source_key = row.cells.size();
    row.cells.push_back(std::move(*cell));
    return {};
  }));
  // Checked before the attributes, so a row that lacks both cells and a height is reported for its
  // cells.
  if (row.cells.empty()) return std::unexpected(missing("at least one a:tc"));
  auto tr_attrs = tag_attributes(tr);
  if (!tr_attrs) return fail(tr_attrs);
  auto height = required_integer_attribute(*tr_attrs, "h");
  if (!height) return fail(height);
  row.height = *height;
  // Must follow the loop, which gives the cells their final keys; the list then keeps the order as
  // read while the cells themselves may later be inserted or removed.
  row.recorded_cells = recorded_cell_keys(row.cells);
  auto attributes = collect_table_attributes(*tr_attrs, {"h"});
  if (!attributes) return fail(attributes);
  row.attributes = std::move(*attributes);
  return {};
}

XmlResult<TableProperties> read_table_property_flags(const Event& start) {
  auto attrs = tag_attributes(start);
  if (!attrs) return fail(attrs);
  const TagAttributes& tag = *attrs;
  TableProperties props;
  // The table pairs each attribute with the address of its field, so `props` has to stay in place
  // until the loop has filled it. An absent attribute gives false.
  const std::pair<std::string_view, bool*> flags[] = {
      {"rtl", &props.rtl},           {"firstRow", &props.first_row}, {"firstCol", &props.first_col},
      {"lastRow", &props.last_row},  {"lastCol", &props.last_col},   {"bandRow", &props.band_row},
      {"bandCol", &props.band_col}};
  for (const auto& [name, field] : flags) {
    auto value = read_boolean_attribute(tag, name);
    if (!value) return fail(value);
    *field = value->value_or(false);
  }
  auto attributes =
      collect_table_attributes(tag, {"rtl", "firstRow", "firstCol", "lastRow", "lastCol", "bandRow", "bandCol"});
  if (!attributes) return fail(attributes);
  props.attributes = std::move(*attributes);
  return props;
}

XmlResult<TableProperties> read_table_properties(std::string_view text) {
  xml::Reader reader(text);
  auto root = first_element(reader, "a:tblPr");
  if (!root) return fail(root);
  KAVLO_TRY(check_a_binding(*root));
  std::optional<std::string> style_id;
  Fragments fragments;
  std::size_t counter = 0;
  if (root->kind == EventKind::StartTag) {
    KAVLO_TRY(for_each_table_child(reader, "closing a:tblPr", [&](const Event& child) -> XmlResult<void> {
      const Event* e = &child;
      // Matched by local name alone, without resolving the prefix as the children of a:tbl are;
      // check_a_binding then looks at the tag's own xmlns:a.
      if (xml::local_name_of(e->name) == "tableStyleId") {
        KAVLO_TRY(check_a_binding(*e));
        if (style_id) return std::unexpected(invalid("duplicate a:tableStyleId"));
        if (e->kind == EventKind::EmptyTag) {
          // A self-closing element still counts as present, so a second a:tableStyleId after it is
          // refused as a duplicate.
          style_id.emplace();
        } else {
          auto content = xml::collect_element_text(reader);
          if (!content) return fail(content);
          style_id = std::move(*content);
        }
        counter = 1;
        return {};
      }
      auto captured = capture_view(reader, *e);
      if (!captured) return fail(captured);
      fragments.push_back({std::string(*captured), counter});
      return {};
    }));
  }
  auto props = read_table_property_flags(*root);
  if (!props) return props;
  props->style_id = std::move(style_id);
  props->fragments = std::move(fragments);
  return props;
}

XmlResult<void> read_grid_column(std::string_view text, TableGrid& grid) {
  xml::Reader reader(text);
  auto root = first_element(reader, "a:gridCol");
  if (!root) return fail(root);
  auto attrs = tag_attributes(*root);
  if (!attrs) return fail(attrs);
  auto width = required_integer_attribute(*attrs, "w");
  if (!width) return fail(width);
  auto attributes = collect_table_attributes(*attrs, {"w"});
  if (!attributes) return fail(attributes);
  // The width goes into the record as well as into column_widths, so that a later change of the
  // column can be told from the width as read.
  GridColumnRecord record{std::move(*attributes), {}, *width};
  if (root->kind == EventKind::StartTag) {
    KAVLO_TRY(for_each_table_child(reader, "closing a:gridCol", [&](const Event& child) -> XmlResult<void> {
      const Event* e = &child;
      auto captured = capture_view(reader, *e);
      if (!captured) return fail(captured);
      record.children.emplace_back(*captured);
      return {};
    }));
  }
  // Both lists grow together and only after everything in the column was read, so they keep equal
  // length and a failed column adds to neither.
  grid.column_widths.push_back(*width);
  grid.column_records.push_back(std::move(record));
  return {};
}

XmlResult<TableGrid> read_table_grid(std::string_view text) {
  xml::Reader reader(text);
  auto root = first_element(reader, "a:tblGrid");
  if (!root) return fail(root);
  KAVLO_TRY(check_a_binding(*root));
  if (root->kind == EventKind::EmptyTag) return std::unexpected(missing("at least one a:gridCol"));
  TableGrid grid;
  KAVLO_TRY(for_each_table_child(reader, "closing a:tblGrid", [&](const Event& child) -> XmlResult<void> {
    const Event* e = &child;
    bool column = xml::local_name_of(e->name) == "gridCol";
    if (column)
      KAVLO_TRY(check_a_binding(*e));
    auto captured = capture_view(reader, *e);
    if (!captured) return fail(captured);
    if (!column) {
      // The slot is the number of columns read so far: 0 ahead of the first a:gridCol, 2 after the
      // second.
      grid.fragments.push_back({std::string(*captured), grid.column_widths.size()});
      return {};
    }
    KAVLO_TRY(read_grid_column(*captured, grid));
    return {};
  }));
  // A grid with an end tag of its own can still hold nothing but other elements, which the test
  // for a self-closing tag does not catch.
  if (grid.column_widths.empty()) return std::unexpected(missing("at least one a:gridCol"));
  auto attributes = collect_table_attributes(*root, {});
  if (!attributes) return fail(attributes);
  grid.attributes = std::move(*attributes);
  return grid;
}

// A row whose start tag the reader has just returned (its namespace binding
// checked), read in place through its end tag.
XmlResult<void> read_row_at(xml::Reader& reader, const Event& tr, const Scope& tbl_scope, TableModel& table,
                            CellRepeats& repeats, TableNotes* notes) {
  if (tr.kind == EventKind::EmptyTag) return std::unexpected(missing("at least one a:tc"));
  if (notes != nullptr) KAVLO_TRY(notes->open(tr));
  TableRow row;
  // A row usually holds a cell for every grid column, read before the rows.
  row.cells.reserve(table.grid.column_widths.size());
  if (auto ok = read_table_row(reader, tr, tbl_scope, row, repeats, notes); !ok) return ok;
  if (notes != nullptr) notes->close();
  // Taken before the row is added, so the first row gets key 0 and the keys follow the order of
  // the rows.
  row.source_key = table.rows.size();
  table.rows.push_back(std::move(row));
  return {};
}

// How far the children of a:tbl have come. The counter goes from 0 to 1 after the properties, to 2
// after the grid, and to 2 + k after row k.
struct ChildState {
  std::size_t counter = 0;
  bool grid_read = false;
};

XmlResult<void> dispatch_table_child(std::string_view local, std::string_view captured, TableModel& table,
                                     ChildState& state) {
  if (local == "tblPr") {
    // Once the grid or a row was read the counter is at least 2, so late properties are refused
    // like repeated ones.
    if (state.counter != 0 || table.properties) return std::unexpected(invalid(std::string(kOrderMessage)));
    auto props = read_table_properties(captured);
    if (!props) return fail(props);
    table.properties = std::move(*props);
    state.counter = 1;
  } else if (local == "tblGrid") {
    // Both 0 and 1 pass, which makes the properties optional ahead of the grid.
    if (state.counter > 1 || state.grid_read) return std::unexpected(invalid(std::string(kOrderMessage)));
    auto grid = read_table_grid(captured);
    if (!grid) return fail(grid);
    table.grid = std::move(*grid);
    state.grid_read = true;
    state.counter = 2;
  } else {
    // An unknown child is kept with the current counter and does not advance it: one standing
    // after the second row gets slot 4, as do others up to the next row.
    table.fragments.push_back({std::string(captured), state.counter});
  }
  return {};
}

XmlResult<void> read_table_children(xml::Reader& reader, const Event& tbl, const Scope& table_scope,
                                    TableModel& table, TableNotes* notes) {
  auto tbl_scope = element_scope(table_scope, tbl);
  if (!tbl_scope) return fail(tbl_scope);
  ChildState state;
  // Lives for one table, so a cell can share parts with a cell of any earlier row but not with
  // another table.
  CellRepeats repeats;
  KAVLO_TRY(for_each_table_child(reader, "closing a:tbl", [&](const Event& child) -> XmlResult<void> {
    const Event* e = &child;
    auto local = drawingml_local_name(*e, *tbl_scope);
    if (!local) return fail(local);
    if (*local == "tblPr" || *local == "tblGrid" || *local == "tr")
      if (auto ok = check_a_binding(*e); !ok) return ok;
    if (*local == "tr") {
      if (!state.grid_read) return std::unexpected(invalid(std::string(kOrderMessage)));
      std::size_t before = table.rows.size();
      if (auto ok = read_row_at(reader, *e, *tbl_scope, table, repeats, notes); !ok) return ok;
      // `before` is the number of rows ahead of this one, so the first row gives 3 + 0, slot 2 + k
      // for k = 1.
      state.counter = 3 + before;
      return {};
    }
    if (auto noted = note_child(notes, reader, *e); !noted) return fail(noted);
    auto captured = capture_view(reader, *e);
    if (!captured) return fail(captured);
    if (auto ok = dispatch_table_child(*local, *captured, table, state); !ok) return ok;
    return {};
  }));
  if (!state.grid_read) return std::unexpected(missing("a:tblGrid"));
  if (table.rows.empty()) return std::unexpected(missing("at least one a:tr"));
  auto attributes = collect_table_attributes(tbl, {}, true);
  if (!attributes) return fail(attributes);
  table.attributes = std::move(*attributes);
  table.recorded_rows = recorded_row_keys(table.rows);
  return {};
}

XmlResult<void> ensure_trailing_blank(xml::Reader& reader, std::string_view message) {
  // The first event other than white space, a comment or a processing
  // instruction is refused, before any reader error met after it.
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  bool blank = true;
  auto element = cursor.next_element([&](const Event& e) {
    // A comment or a line break after the element passes; other text, even one letter, is refused.
    const bool allowed = e.kind == EventKind::Comment || e.kind == EventKind::ProcessingInstruction ||
                         (e.kind == EventKind::Text && xml::is_xml_blank(e.raw));
    if (!allowed) blank = false;
  });
  if (!blank || (element && *element != nullptr)) return std::unexpected(invalid(std::string(message)));
  if (!element) return fail(element);
  return {};
}

// Gives the attribute name that declares a prefix: the empty prefix becomes xmlns and r becomes
// xmlns:r. The name is checked because it will be written out as an attribute.
XmlResult<std::string> inherited_declaration_attribute(const std::string& prefix) {
  if (prefix.empty()) return std::string("xmlns");
  if (prefix == "xmlns") return std::unexpected(invalid("xmlns cannot be used as an inherited namespace prefix"));
  if (!xml::is_ncname(prefix)) return std::unexpected(invalid("invalid inherited namespace prefix " + prefix));
  return "xmlns:" + prefix;
}

XmlResult<void> add_inherited_declarations(const NamespaceBindings& inherited, bool own_xmlns_a,
                                           TableModel& table) {
  std::unordered_set<std::string> names;
  // The table's own attributes are entered first, so a declaration on the a:tbl wins over an
  // inherited one of the same name; later on, the set also drops a prefix that is listed twice.
  for (const auto& a : table.attributes) names.insert(a.name);
  for (const auto& [prefix, uri] : inherited) {
    if (prefix == "a") {
      // An outer `a` bound to another namespace does no harm when the a:tbl declares its own,
      // which check_a_binding has examined by then. In neither case is it added as an attribute.
      if (uri != kDrawingMlUri && !own_xmlns_a)
        return std::unexpected(invalid("inherited xmlns:a conflicts with the fixed DrawingML writer namespace"));
      continue;
    }
    if (prefix == "xml") {
      // The xml prefix has one fixed meaning and needs no declaration, so it is checked and then
      // left out.
      if (uri != xml::kXmlNamespace) return std::unexpected(invalid("inherited xmlns:xml has the wrong namespace URI"));
      continue;
    }
    auto name = inherited_declaration_attribute(prefix);
    if (!name) return fail(name);
    if (names.insert(*name).second) table.attributes.push_back({std::move(*name), uri});
  }
  return {};
}

// The table whose start tag is the reader's first element, read through its
// end tag in the scope of `bindings`; `own_xmlns_a` tells whether that tag
// declares xmlns:a itself.
XmlResult<TableModel> read_table_from(xml::Reader& reader, const NamespaceBindings& bindings, TableNotes* notes,
                                      bool& own_xmlns_a) {
  auto tbl = first_element(reader, "a:tbl");
  if (!tbl) return fail(tbl);
  auto own = lookup_attribute_value(*tbl, kXmlnsA);
  if (!own) return fail(own);
  own_xmlns_a = own->has_value();
  Scope table_scope = scope_of(bindings, true);
  auto local = drawingml_local_name(*tbl, table_scope);
  if (!local) return fail(local);
  if (*local != "tbl") return std::unexpected(PartXmlError::unexpected_element(std::string(tbl->name)));
  KAVLO_TRY(check_a_binding(*tbl));
  if (tbl->kind == EventKind::EmptyTag) return std::unexpected(missing("a:tblGrid and a:tr"));
  if (notes != nullptr) KAVLO_TRY(notes->open(*tbl));
  // Built inside the result, so the children fill the very table that is returned, without a move
  // of the whole model at the end.
  XmlResult<TableModel> table{std::in_place};
  KAVLO_TRY(read_table_children(reader, *tbl, table_scope, *table, notes));
  if (notes != nullptr) notes->close();
  return table;
}

}  // namespace

// Takes text that holds the table and nothing else but blanks, comments and processing
// instructions. All inherited bindings are added to its attributes, used or not.
XmlResult<TableModel> read_table(std::string_view text, const NamespaceBindings& inherited) {
  xml::Reader reader(text);
  bool own_xmlns_a = false;
  auto table = read_table_from(reader, inherited, nullptr, own_xmlns_a);
  if (!table) return table;
  KAVLO_TRY(ensure_trailing_blank(reader, "trailing table XML content"));
  KAVLO_TRY(add_inherited_declarations(inherited, own_xmlns_a, *table));
  return table;
}

XmlResult<LeadingTable> read_leading_table(std::string_view input, const NamespaceBindings& outside,
                                           TableNotes& notes, const xml::ReaderOptions& options) {
  xml::Reader reader(input, options);
  bool own_xmlns_a = false;
  KAVLO_TRY_ASSIGN(auto table, read_table_from(reader, outside, &notes, own_xmlns_a));
  // used() is asked only now, because the notes gather the prefixes while the table is read.
  // Unlike read_table, this adds just the outer bindings the table needs.
  KAVLO_TRY(add_inherited_declarations(notes.used(), own_xmlns_a, table));
  // Input after the table is not looked at; the position returned is where the caller can go on.
  return LeadingTable{std::move(table), reader.position()};
}

XmlResult<TableCell> read_table_cell_in_scope(std::string_view text, const Scope& scope) {
  xml::Reader reader(text);
  auto tc = first_element(reader, "a:tc");
  if (!tc) return fail(tc);
  auto local = drawingml_local_name(*tc, scope);
  if (!local) return fail(local);
  if (*local != "tc") return std::unexpected(PartXmlError::unexpected_element(std::string(tc->name)));
  // Without repeats or notes each part is read afresh, and the cell keeps source key 0, since
  // there is no row to number it.
  auto cell = read_cell_at(reader, *tc, scope);
  if (!cell) return cell;
  KAVLO_TRY(ensure_trailing_blank(reader, "unexpected DrawingML text element: trailing XML content"));
  return cell;
}

XmlResult<TableCell> read_table_cell(std::string_view text, const NamespaceBindings& declarations) {
  // No `a` is bound here, so the prefix must come from the declarations or from the a:tc tag
  // itself.
  return read_table_cell_in_scope(text, scope_of(declarations, false));
}

}  // namespace kavlo::dml::table
