// Reading a:tbl and a:tc: element order, counts, namespace checks, retained
// content and the exact messages of every refusal.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dml/table/equality.h"
#include "dml/table/reader.h"
#include "dml/table/writer.h"

namespace kavlo::dml::table {
namespace table_reader_test {
namespace {

// The a prefix gets its meaning from this URI alone. The reader's checks go by namespace, so the
// tests can bind the same URI to another prefix such as d and still get table elements.
constexpr const char* kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Wraps inner in a root that binds a to the DrawingML namespace. attrs is spliced directly after
// the xmlns:a value, so it has to begin with a space, as in " xmlns:r=\"urn:own\"". Nothing is
// escaped, which lets a case pass malformed or out-of-order content through unchanged.
std::string tbl(const std::string& inner, const std::string& attrs = "") {
  return std::string("<a:tbl xmlns:a=\"") + kA + "\"" + attrs + ">" + inner + "</a:tbl>";
}
// kGrid and kRow together are the smallest content that reads without error. They use the a prefix
// without declaring it, so they only make sense inside a root that binds it.
const std::string kGrid = "<a:tblGrid><a:gridCol w=\"100\"/></a:tblGrid>";
const std::string kRow = "<a:tr h=\"10\"><a:tc/></a:tr>";

// Folds both outcomes into one string: a successful read gives "ok", a refusal gives its message.
// A case that wrongly succeeds therefore shows up as a plain string mismatch.
std::string error_of(const std::string& text, const NamespaceBindings& inherited = {}) {
  auto t = read_table(text, inherited);
  return t ? std::string("ok") : t.error().message();
}

// One refusal: name is printed when the comparison fails, text is the whole input and message is
// the full error text, prefix included.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string message;
};

TEST(TableReader, RefusalsCarryTheirExactMessages) {
  // The numeric cases sit one step outside their ranges: 9223372036854775808 is 2^63 and
  // -9223372036854775809 is -2^63 - 1, so neither fits a signed 64-bit height, while 4294967296 is
  // 2^32 and does not fit an unsigned 32-bit span. The truncated row case cuts 8 characters, the
  // length of the closing a:tbl tag that tbl appends, so that the input stops right after the cell
  // and the unclosed row is what gets reported.
  const ErrorCase cases[] = {
      {"empty tbl", std::string("<a:tbl xmlns:a=\"") + kA + "\"/>", "missing required element: a:tblGrid and a:tr"},
      {"only tblPr", tbl("<a:tblPr/>"), "missing required element: a:tblGrid"},
      {"no rows", tbl(kGrid), "missing required element: at least one a:tr"},
      {"grid before tblPr", tbl(kGrid + "<a:tblPr/>" + kRow),
       "invalid value: a:tbl children must be a:tblPr?, a:tblGrid, then a:tr+"},
      {"row before grid", tbl(kRow + kGrid), "invalid value: a:tbl children must be a:tblPr?, a:tblGrid, then a:tr+"},
      {"second grid", tbl(kGrid + kGrid + kRow),
       "invalid value: a:tbl children must be a:tblPr?, a:tblGrid, then a:tr+"},
      {"trailing element", tbl(kGrid + kRow) + "<x/>", "invalid value: trailing table XML content"},
      {"empty row", tbl(kGrid + "<a:tr h=\"1\"/>"), "missing required element: at least one a:tc"},
      {"row without cells", tbl(kGrid + "<a:tr h=\"1\"><a:extLst/></a:tr>"),
       "missing required element: at least one a:tc"},
      {"row without h", tbl(kGrid + "<a:tr><a:tc/></a:tr>"), "missing required element: a:tr@h"},
      {"h with unit", tbl(kGrid + "<a:tr h=\"5px\"><a:tc/></a:tr>"),
       "invalid value: invalid a:tr@h 5px: invalid digit found in string"},
      {"h empty", tbl(kGrid + "<a:tr h=\"\"><a:tc/></a:tr>"),
       "invalid value: invalid a:tr@h : cannot parse integer from empty string"},
      {"h too large", tbl(kGrid + "<a:tr h=\"9223372036854775808\"><a:tc/></a:tr>"),
       "invalid value: invalid a:tr@h 9223372036854775808: number too large to fit in target type"},
      {"h too small", tbl(kGrid + "<a:tr h=\"-9223372036854775809\"><a:tc/></a:tr>"),
       "invalid value: invalid a:tr@h -9223372036854775809: number too small to fit in target type"},
      {"gridCol without w", tbl("<a:tblGrid><a:gridCol/></a:tblGrid>" + kRow),
       "missing required element: a:gridCol@w"},
      {"empty grid", tbl("<a:tblGrid/>" + kRow), "missing required element: at least one a:gridCol"},
      {"grid without columns", tbl("<a:tblGrid><a:extLst/></a:tblGrid>" + kRow),
       "missing required element: at least one a:gridCol"},
      {"rowSpan zero", tbl(kGrid + "<a:tr h=\"1\"><a:tc rowSpan=\"0\"/></a:tr>"),
       "invalid value: a:tc@rowSpan must be positive"},
      {"rowSpan too large", tbl(kGrid + "<a:tr h=\"1\"><a:tc rowSpan=\"4294967296\"/></a:tr>"),
       "invalid value: invalid a:tc@rowSpan 4294967296: number too large to fit in target type"},
      {"gridSpan negative", tbl(kGrid + "<a:tr h=\"1\"><a:tc gridSpan=\"-2\"/></a:tr>"),
       "invalid value: invalid a:tc@gridSpan -2: invalid digit found in string"},
      {"hMerge yes", tbl(kGrid + "<a:tr h=\"1\"><a:tc hMerge=\"yes\"/></a:tr>"),
       "invalid value: invalid tc@hMerge boolean: yes"},
      {"tblPr flag", tbl("<a:tblPr firstRow=\"True\"/>" + kGrid + kRow),
       "invalid value: invalid tblPr@firstRow boolean: True"},
      {"duplicate style id", tbl("<a:tblPr><a:tableStyleId>x</a:tableStyleId><a:tableStyleId/></a:tblPr>" + kGrid + kRow),
       "invalid value: duplicate a:tableStyleId"},
      {"own xmlns:a elsewhere", tbl("<d:tblPr xmlns:d=\"" + std::string(kA) + "\" xmlns:a=\"urn:x\"/>" + kGrid + kRow),
       "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {"truncated row", tbl(kGrid + "<a:tr h=\"1\"><a:tc/>").substr(0, tbl(kGrid + "<a:tr h=\"1\"><a:tc/>").size() - 8),
       "missing required element: closing a:tr"},
      {"truncated tblPr", std::string("<a:tbl xmlns:a=\"") + kA + "\"><a:tblPr><a:extLst>",
       "missing required element: closing a:tblPr"},
      {"truncated grid", std::string("<a:tbl xmlns:a=\"") + kA + "\"><a:tblGrid><a:gridCol w=\"1\"/>",
       "missing required element: closing a:tblGrid"},
      {"truncated gridCol", std::string("<a:tbl xmlns:a=\"") + kA + "\"><a:tblGrid><a:gridCol w=\"1\">",
       "missing required element: closing a:gridCol"},
      {"truncated tbl", std::string("<a:tbl xmlns:a=\"") + kA + "\">" + kGrid + kRow,
       "missing required element: closing a:tbl"},
      {"no element", "<!-- nothing -->", "missing required element: a:tbl"},
      {"wrong root", "<p:sp xmlns:p=\"urn:p\"/>", "unexpected element: p:sp"},
      {"tcPr before txBody",
       tbl(kGrid + "<a:tr h=\"1\"><a:tc><a:tcPr/><a:txBody><a:bodyPr/><a:p/></a:txBody></a:tc></a:tr>"),
       "invalid value: a:tc children must be a:txBody? then a:tcPr?"},
      {"tcPr out of order", tbl(kGrid + "<a:tr h=\"1\"><a:tc><a:tcPr><a:lnR/><a:lnL/></a:tcPr></a:tc></a:tr>"),
       "invalid value: a:tcPr children violate schema order"},
      {"two fills",
       tbl(kGrid + "<a:tr h=\"1\"><a:tc><a:tcPr><a:noFill/><a:noFill/></a:tcPr></a:tc></a:tr>"),
       "invalid value: a:tcPr children violate schema order"},
      {"bad anchor", tbl(kGrid + "<a:tr h=\"1\"><a:tc><a:tcPr anchor=\"CTR\"/></a:tc></a:tr>"),
       "invalid value: invalid a:tcPr anchor: CTR"},
      {"empty margin", tbl(kGrid + "<a:tr h=\"1\"><a:tc><a:tcPr marB=\"\"/></a:tc></a:tr>"),
       "invalid value: invalid marB: cannot parse integer from empty string"},
  };
  // EXPECT rather than ASSERT, so one wrong message does not hide the results of the cases after
  // it.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.name;
}

// Bindings in scope around the table are passed in separately. The reader turns them into xmlns
// attributes on the table, so that the table keeps its prefixes when it stands alone.
TEST(TableReader, InheritedDeclarations) {
  const std::string plain = tbl(kGrid + kRow);
  // The three bindings come back in the order given, and the empty prefix becomes a bare xmlns.
  // The count of 3 also shows that the table's own xmlns:a is not among the retained attributes.
  auto t = read_table(plain, {{"r", "urn:r"}, {"mc", "urn:mc"}, {"", "urn:default"}});
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->attributes.size(), 3u);
  EXPECT_EQ(t->attributes[0], (RetainedAttribute{"xmlns:r", "urn:r"}));
  EXPECT_EQ(t->attributes[1], (RetainedAttribute{"xmlns:mc", "urn:mc"}));
  EXPECT_EQ(t->attributes[2], (RetainedAttribute{"xmlns", "urn:default"}));

  // A declaration on the table itself wins over an inherited one for the same prefix. Only one
  // xmlns:r may remain, since a repeated attribute would make the start tag ill-formed.
  auto own = read_table(tbl(kGrid + kRow, " xmlns:r=\"urn:own\""), {{"r", "urn:r"}});
  ASSERT_TRUE(own);
  ASSERT_EQ(own->attributes.size(), 1u);
  EXPECT_EQ(own->attributes[0].value, "urn:own");

  // Without its own declaration the root takes a from the inherited list. Bound to urn:other,
  // a:tbl is then not a table, although its name looks right.
  const std::string bare = "<a:tbl>" + kGrid + kRow + "</a:tbl>";
  EXPECT_EQ(error_of(bare, {{"a", "urn:other"}}), "unexpected element: a:tbl");
  // The same inherited binding does no harm here, because plain declares a again on its root and
  // so shadows it.
  EXPECT_EQ(error_of(plain, {{"a", "urn:other"}}), "ok");
  // This table is valid by namespace through the d prefix, but nothing in it shadows the inherited
  // a. The writer always uses a for DrawingML, so keeping a bound to urn:other would clash with
  // it, and the read is refused.
  std::string other_prefix = std::string("<d:tbl xmlns:d=\"") + kA + "\"><d:tblGrid><d:gridCol w=\"1\"/></d:tblGrid>" +
                             "<d:tr h=\"1\"><d:tc/></d:tr></d:tbl>";
  EXPECT_EQ(error_of(other_prefix, {{"a", "urn:other"}}),
            "invalid value: inherited xmlns:a conflicts with the fixed DrawingML writer namespace");
  // XML reserves xml for one fixed URI and forbids xmlns as a declared prefix. The third refusal,
  // 1x, is no valid name because it starts with a digit.
  EXPECT_EQ(error_of(plain, {{"xml", "urn:x"}}), "invalid value: inherited xmlns:xml has the wrong namespace URI");
  EXPECT_EQ(error_of(plain, {{"xmlns", "urn:x"}}),
            "invalid value: xmlns cannot be used as an inherited namespace prefix");
  EXPECT_EQ(error_of(plain, {{"1x", "urn:x"}}), "invalid value: invalid inherited namespace prefix 1x");
}

TEST(TableReader, KeepsUnmodelledContentWithSlots) {
  // Content that has no field in the model is put in several places: before the properties, on the
  // grid, inside a column and after the last row. The comment between the grid and the first row
  // is not kept as a fragment, while the one inside the column's extLst survives as part of that
  // element's text.
  const std::string text = tbl("<a:extLst><a:ext uri=\"u\"/></a:extLst><a:tblPr firstRow=\"1\" bandRow=\"0\"><a:tableStyleId/></a:tblPr>" +
                               std::string("<a:tblGrid a=\"1\"><a:gridCol w=\"-5\" x=\"y\"><a:extLst><!-- id --></a:extLst></a:gridCol></a:tblGrid>") +
                               "<!-- gone --><a:tr h=\"+5\"><a:tc/></a:tr><a:tr h=\"-5\"><a:tc/></a:tr><a:tr h=\"1\"><a:tc/></a:tr>" +
                               "<a:extLst/>");
  auto t = read_table(text);
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->fragments.size(), 2u);
  // A slot says where among the table's modelled children a fragment belongs. Slot 0 is before the
  // properties, and after the rows it is 2 plus the number of rows read, here 2 + 3 = 5.
  EXPECT_EQ(t->fragments[0].slot, 0u);
  EXPECT_EQ(t->fragments[1].slot, 5u);
  ASSERT_TRUE(t->properties);
  EXPECT_TRUE(t->properties->first_row);
  EXPECT_FALSE(t->properties->band_row);
  // An empty a:tableStyleId element still sets the optional, which keeps it distinct from
  // properties that have no such element.
  ASSERT_TRUE(t->properties->style_id);
  EXPECT_EQ(*t->properties->style_id, "");
  // Widths and heights are signed. Negative values are accepted, and so is an explicit plus sign,
  // as the "+5" of the first row shows.
  EXPECT_EQ(t->grid.column_widths, (std::vector<std::int64_t>{-5}));
  EXPECT_EQ(t->grid.column_records[0].children, (std::vector<std::string>{"<a:extLst><!-- id --></a:extLst>"}));
  EXPECT_EQ(t->grid.column_records[0].attributes, (Attributes{{"x", "y"}}));
  EXPECT_EQ(t->rows[0].height, 5);
  EXPECT_EQ(t->rows[1].height, -5);
  EXPECT_EQ(t->recorded_rows.size(), 3u);
  // Stability is checked between the first and second output and not against the input, since the
  // first write may normalise what it was given. From then on, reading and writing must change
  // nothing.
  auto written = write_table(*t);
  ASSERT_TRUE(written);
  auto again = read_table(*written);
  ASSERT_TRUE(again);
  auto twice = write_table(*again);
  ASSERT_TRUE(twice);
  EXPECT_EQ(*written, *twice);
  // The fragment from slot 5 has to come back directly after the third row and before the closing
  // tag. A slot off by one would place it between two rows.
  EXPECT_NE(written->find("<a:tr h=\"1\"><a:tc/></a:tr><a:extLst/></a:tbl>"), std::string::npos) << *written;
}

TEST(TableReader, RunFillsInCellsAreReadWithoutDeclarationsOfTheirOwn) {
  // The a prefix is bound on the table (in a deck, on the part's root), not
  // on the cell's paragraph: the run's fill is still its fill, and the cell
  // is written back as it was read.
  const std::string cell =
      "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"><a:solidFill><a:srgbClr "
      "val=\"FF0000\"/></a:solidFill></a:rPr><a:t>red</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>";
  const std::string text = tbl(kGrid + "<a:tr h=\"10\">" + cell + "</a:tr>");
  auto t = read_table(text);
  ASSERT_TRUE(t) << t.error().message();
  // A reference into t, which has to stay alive while body and run are used.
  const text::TextBody& body = *t->rows[0].cells.at(0).text_body;
  // std::get throws if the first item is not a text run, so a change in how the paragraph is split
  // into items fails the test here.
  const auto& run = std::get<text::TextRun>(body.paragraphs.at(0).items.at(0));
  ASSERT_TRUE(run.run_properties);
  EXPECT_TRUE(run.run_properties->rare->fill.has_value());
  auto written = write_table(*t);
  ASSERT_TRUE(written);
  // The entire cell is searched for as one string, so a declaration added to the fill, a reordered
  // attribute or a dropped empty element would each break the match.
  EXPECT_NE(written->find(cell), std::string::npos) << *written;
}

// The reader does not reconcile rows with the grid: rows may have more or fewer cells than there
// are columns, and may differ from one another, without cells being dropped or padded.
TEST(TableReader, RowsKeepEveryCellWhateverTheGridHolds) {
  struct RowCase {
    int columns;
    std::vector<int> cells;  // cells of each row
  };
  // In {2, {5, 1, 2}} the grid has two columns and the rows have 5, 1 and 2 cells. Spans grow with
  // the position in the row, so the first row claims 1 + 2 + 3 + 4 + 5 = 15 columns of a
  // two-column grid and must still be read whole.
  const std::vector<RowCase> cases = {
      {1, {1}}, {3, {3, 3}}, {2, {5, 1, 2}}, {4, {1, 9, 4}}, {1, {12}},
  };
  for (const auto& c : cases) {
    std::string grid = "<a:tblGrid>", rows;
    for (int i = 0; i < c.columns; ++i) grid += "<a:gridCol w=\"" + std::to_string(10 + i) + "\"/>";
    grid += "</a:tblGrid>";
    // Heights count from 1 by row and spans from 1 by cell, so that a swapped or shifted row or
    // cell shows up as a wrong value and not merely as a wrong count.
    for (std::size_t r = 0; r < c.cells.size(); ++r) {
      rows += "<a:tr h=\"" + std::to_string(r + 1) + "\">";
      for (int k = 0; k < c.cells[r]; ++k) rows += "<a:tc gridSpan=\"" + std::to_string(k + 1) + "\"/>";
      rows += "</a:tr>";
    }
    const std::string text = tbl(grid + rows);
    // Adds the generated XML to any failure below, since the loop index alone would not tell which
    // table was being read.
    SCOPED_TRACE(text);
    auto t = read_table(text);
    ASSERT_TRUE(t) << t.error().message();
    ASSERT_EQ(t->rows.size(), c.cells.size());
    for (std::size_t r = 0; r < c.cells.size(); ++r) {
      const TableRow& row = t->rows[r];
      EXPECT_EQ(row.height, static_cast<std::int64_t>(r + 1));
      ASSERT_EQ(row.cells.size(), static_cast<std::size_t>(c.cells[r]));
      for (std::size_t k = 0; k < row.cells.size(); ++k) {
        EXPECT_EQ(row.cells[k].grid_span, k + 1);
        // The source key is the cell's position within its own row. It starts again at 0 for each
        // row, so it identifies a cell only together with its row.
        EXPECT_EQ(row.cells[k].source_key, std::optional<std::uint64_t>(k));
      }
    }
    // Written and read again, every row has its cells still.
    auto written = write_table(*t);
    ASSERT_TRUE(written);
    auto again = read_table(*written);
    ASSERT_TRUE(again) << again.error().message();
    ASSERT_EQ(again->rows.size(), c.cells.size());
    for (std::size_t r = 0; r < c.cells.size(); ++r)
      EXPECT_EQ(again->rows[r].cells.size(), static_cast<std::size_t>(c.cells[r]));
  }
}

// The two rows have misleading prefixes. d:tr is bound to the DrawingML URI and counts as a row,
// while a:tr rebinds a to urn:other on itself and is kept as a foreign fragment.
TEST(TableReader, RecognisesRowsByNamespace) {
  std::string text = tbl(kGrid + "<d:tr xmlns:d=\"" + kA + "\" h=\"1\"><d:tc/></d:tr>" +
                         "<a:tr xmlns:a=\"urn:other\" h=\"2\"><a:tc/></a:tr>");
  auto t = read_table(text);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->rows.size(), 1u);
  ASSERT_EQ(t->fragments.size(), 1u);
  // The slot is 2 + 1 = 3 although this table has no a:tblPr: the place of the properties is
  // counted even when they are absent.
  EXPECT_EQ(t->fragments[0].slot, 3u);
}

TEST(TableReader, StandaloneCell) {
  std::string ns = std::string(" xmlns:a=\"") + kA + "\"";
  // The newline after the cell is accepted, whereas the text after the next one is refused. Both
  // spellings of a boolean are covered, "true" for hMerge and "0" for vMerge.
  auto cell = read_table_cell("<a:tc" + ns + " gridSpan=\"2\" hMerge=\"true\" vMerge=\"0\"/>\n");
  ASSERT_TRUE(cell) << cell.error().message();
  EXPECT_EQ(cell->grid_span, 2u);
  EXPECT_TRUE(cell->h_merge);
  EXPECT_FALSE(cell->v_merge);
  // A cell read by itself gets the key it would have as the first cell of a row.
  EXPECT_EQ(cell->source_key, 0u);
  auto trailing = read_table_cell("<a:tc" + ns + "/>text");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message(), "invalid value: unexpected DrawingML text element: trailing XML content");
  // Input of nothing but white space is reported as an absent cell and not as an XML syntax error.
  auto none = read_table_cell("  ");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "missing required element: a:tc");
  auto truncated = read_table_cell("<a:tc" + ns + "><a:extLst/>");
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message(), "missing required element: closing a:tc");
}

// Notes that keep the tags told of: every tag opened, every element passed
// over (by its name), and whether the open ones were all closed.
class KeptNotes final : public TableNotes {
 public:
  explicit KeptNotes(NamespaceBindings used) : used_(std::move(used)) {}
  // The leading "<" marks a tag that was opened, as against an element passed over whole. The name
  // is copied into a string because told_ is read after the event is gone.
  xml::XmlResult<void> open(const xml::Event& tag) override {
    told_.push_back("<" + std::string(tag.name));
    ++open_;
    return {};
  }
  void close() override { --open_; }
  // Only a start tag has content to walk through. The walk runs on a fork, so the caller's reader
  // stays where it was and can still read the element itself.
  xml::XmlResult<Uses> pass_over(const xml::Reader& reader, const xml::Event& tag) override {
    told_.push_back(std::string(tag.name));
    if (tag.kind == xml::EventKind::StartTag) {
      xml::Reader copy = reader.fork();
      if (!copy.skip_to_end()) return std::unexpected(PartXmlError::invalid_value("no end"));
    }
    return Uses{};
  }
  void repeat(const Uses&) override { told_.push_back("repeat"); }
  NamespaceBindings used() const override { return used_; }
  // Returns the address of a shared pointer that the test owns, so that pointer has to outlive the
  // read.
  const std::shared_ptr<const std::string>* input_bytes() const override { return bytes_; }

  std::vector<std::string> told_;
  // Goes up in open and down in close, so it ends at 0 only if the calls balance.
  int open_ = 0;
  const std::shared_ptr<const std::string>* bytes_ = nullptr;

 private:
  NamespaceBindings used_;
};

// A table read from the start of a longer text stops at its end tag, tells
// its notes of every tag on the way (the cell children it reads with other
// readers and what it keeps as text as whole elements, a repeat as such),
// and reads as its own text does with the bindings the notes found used.
TEST(TableReader, LeadingTableTellsItsNotesOfEveryTag) {
  const std::string cell = "<a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr marL=\"1\"/></a:tc>";
  // Both rows hold the identical cell string, which is what gives the reader something to report
  // as a repeat in the second row.
  const std::string text =
      tbl("<a:tblPr/>" + kGrid + "<a:tr h=\"1\">" + cell + "<a:extLst/></a:tr><a:tr h=\"2\">" + cell + "</a:tr>");
  const NamespaceBindings used = {{"r", "urn:r"}, {"", "urn:default"}};
  KeptNotes notes(used);
  // The argument names only r, while the notes report r and the default namespace as used. The
  // result must match a read with the notes' list, so the retained declarations follow used() and
  // not just the argument. What follows the table is not even well-formed alone, which shows that
  // reading stops at the table's end tag.
  auto leading = read_leading_table(text + "<a:after/></a:graphicData>", {{"r", "urn:r"}}, notes, xml::ReaderOptions{});
  ASSERT_TRUE(leading) << leading.error().message();
  EXPECT_EQ(leading->length, text.size());
  auto whole = read_table(text, used);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_TRUE(tables_equal(leading->table, *whole));
  EXPECT_EQ(leading->table.attributes, whole->attributes);
  // Table, rows and cells are opened, while properties, grid, cell children and the row's extLst
  // are passed over whole. The two repeats at the end stand for the second cell's a:txBody and
  // a:tcPr, whose text equals that of the first cell.
  const std::vector<std::string> told = {"<a:tbl", "a:tblPr", "a:tblGrid", "<a:tr",   "<a:tc",  "a:txBody",
                                         "a:tcPr", "a:extLst", "<a:tr",    "<a:tc",   "repeat", "repeat"};
  EXPECT_EQ(notes.told_, told);
  EXPECT_EQ(notes.open_, 0);
}

// Compares addresses and not characters: an equal copy held elsewhere gives false, which is how a
// view is told from a copy.
bool lies_in(std::string_view part, const std::string& whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// A table read from the buffer its notes name views the sources its cells'
// bodies keep (body properties, start tags) in that buffer, as a shape's
// body does; with no buffer named they are copied. The table reads and
// writes the same either way.
TEST(TableReader, LeadingTableCellBodiesViewTheirSourcesInTheNamedBuffer) {
  const std::string cell =
      "<a:tc><a:txBody><a:bodyPr wrap=\"square\" rtlCol=\"0\"/><a:lstStyle/><a:p><a:r>"
      "<a:rPr lang=\"en-US\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
      "<a:latin typeface=\"Georgia\" panose=\"02040502050405020303\"/></a:rPr><a:t>one</a:t></a:r></a:p>"
      "</a:txBody><a:tcPr/></a:tc>";
  const std::string text = tbl("<a:tblPr/>" + kGrid + "<a:tr h=\"1\">" + cell + "</a:tr>");
  const auto buffer = std::make_shared<const std::string>(text + "<a:after/></a:graphicData>");
  // An empty shared pointer whose address is still passed on, so the notes answer with a non-null
  // pointer to nothing.
  const std::shared_ptr<const std::string> none;
  std::optional<TableModel> reference;
  std::optional<std::string> written_reference;
  // The pass with the named buffer comes first and supplies the reference that the pass without
  // one is compared with.
  for (const std::shared_ptr<const std::string>* named : {&buffer, &none}) {
    // Compares the addresses of the two local variables, not the buffers they point to.
    const bool viewed = named == &buffer;
    SCOPED_TRACE(viewed ? "buffer named" : "no buffer");
    KeptNotes notes({});
    notes.bytes_ = named;
    // Both passes parse the same bytes of *buffer. Only what the notes name differs, so a
    // difference in where the sources lie can come from nothing else.
    auto leading = read_leading_table(*buffer, {}, notes, xml::ReaderOptions{});
    ASSERT_TRUE(leading) << leading.error().message();
    EXPECT_EQ(leading->length, text.size());
    const text::TextBody& body = *leading->table.rows[0].cells.at(0).text_body;
    ASSERT_TRUE(body.body_properties_source);
    // Checked in both directions: with the buffer named the source has to lie inside it, and
    // without it the source has to lie outside, since a view would then depend on bytes nobody
    // promised to keep.
    EXPECT_EQ(lies_in(body.body_properties_source->source.view(), *buffer), viewed);
    const text::RunProperties& rp = *std::get<text::TextRun>(body.paragraphs.at(0).items.at(0)).run_properties;
    // The tokens have to be non-empty first, or the address check on their text would prove
    // nothing.
    ASSERT_FALSE(rp.start_tag_tokens.empty());
    EXPECT_EQ(lies_in(rp.start_tag_tokens.texts(), *buffer), viewed);
    auto written = write_table(leading->table);
    ASSERT_TRUE(written) << written.error().message();
    // The first pass has nothing to compare with, so it stores its model and output. Both are
    // declared outside the loop to last until the second pass.
    if (!reference) {
      reference = leading->table;
      written_reference = *written;
      continue;
    }
    EXPECT_TRUE(tables_equal(leading->table, *reference));
    EXPECT_EQ(*written, *written_reference);
  }
}

}  // namespace
}  // namespace table_reader_test
}  // namespace kavlo::dml::table
