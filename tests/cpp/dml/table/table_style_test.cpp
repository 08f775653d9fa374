// The table-style list: reading, writing, order rules, labels, and the 74
// built-in styles.
#include <gtest/gtest.h>

#include <string>

#include "dml/table/builtin_styles.h"
#include "dml/table/style_reader.h"

namespace kavlo::dml::table {
namespace table_style_test {
namespace {

// The leading space lets this be spliced straight after an element name, as in "<a:tblStyleLst" +
// kNs.
const std::string kNs = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// Folds success and failure into one string, so a table row can compare exact messages. Text that
// is wrongly accepted shows up as "ok" against the expected message.
std::string list_error(const std::string& text) {
  auto l = read_table_style_list(text);
  return l ? std::string("ok") : l.error().message();
}

// Puts `inner` in a list with a single style. Both styleId and styleName are present, so a refusal
// has to come from `inner` and not from the wrapper.
std::string style_text(const std::string& inner) {
  return "<a:tblStyleLst" + kNs + "><a:tblStyle styleId=\"{X}\" styleName=\"x\">" + inner + "</a:tblStyle></a:tblStyleLst>";
}

// The messages are compared whole, so rewording one in the reader breaks this test. Known children
// must appear in strictly rising schema order, which is why a repeated a:band1H gets the same
// message as a misplaced a:wholeTbl.
TEST(TableStyleList, RefusalsCarryTheirExactMessages) {
  // Some neighbouring cases differ in a detail that matters. A fillRef followed by a fill is an
  // order error, but a fill followed by a fillRef is a duplicate choice. a:left and a:lnL name the
  // same edge, so the second one breaks the order. A self-closed a:fill or a:left is refused as
  // unclosed. The idx 4294967296 is one more than 32 unsigned bits can hold.
  const std::pair<std::string, std::string> cases[] = {
      {"", "missing required element: a:tblStyleLst"},
      {"<!-- c -->", "missing required element: a:tblStyleLst"},
      {"<a:other" + kNs + "/>", "unexpected element: a:other"},
      {"<a:tblStyleLst xmlns:a=\"urn:x\"/>", "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"},
      {"<a:tblStyleLst" + kNs + ">", "missing required element: closing a:tblStyleLst"},
      {"<a:tblStyleLst" + kNs + "><a:tblStyle styleName=\"x\"/></a:tblStyleLst>", "missing required element: tblStyle@styleId"},
      {style_text("<a:band1H/><a:wholeTbl/>"), "invalid value: a:tblStyle children violate schema order"},
      {style_text("<a:band1H/><a:band1H/>"), "invalid value: a:tblStyle children violate schema order"},
      {style_text("<a:wholeTbl/><a:tblBg/>"), "invalid value: a:tblStyle children violate schema order"},
      {style_text("<a:tblBg><a:effectRef idx=\"1\"/><a:fillRef idx=\"1\"/></a:tblBg>"),
       "invalid value: a:tblBg children violate schema order"},
      {style_text("<a:tblBg><a:fill><a:noFill/><a:noFill/></a:fill><a:fillRef idx=\"1\"/></a:tblBg>"),
       "invalid value: a:tblBg children violate schema order"},
      {style_text("<a:wholeTbl><a:tcStyle/><a:tcTxStyle/></a:wholeTbl>"),
       "invalid value: table region style children violate schema order or are duplicated"},
      {style_text("<a:wholeTbl><a:tcTxStyle b=\"def\"/></a:wholeTbl>"), "invalid value: invalid tcTxStyle@b boolean: def"},
      {style_text("<a:wholeTbl><a:tcTxStyle b=\"True\"/></a:wholeTbl>"), "invalid value: invalid tcTxStyle@b boolean: True"},
      {style_text("<a:wholeTbl><a:tcTxStyle><a:schemeClr val=\"tx1\"/><a:srgbClr val=\"000000\"/></a:tcTxStyle></a:wholeTbl>"),
       "invalid value: duplicate a:tcTxStyle colour srgbClr"},
      {style_text("<a:wholeTbl><a:tcTxStyle><a:fontRef idx=\"minor\"/><a:fontRef idx=\"major\"/></a:tcTxStyle></a:wholeTbl>"),
       "invalid value: duplicate a:tcTxStyle/a:fontRef"},
      {style_text("<a:wholeTbl><a:tcStyle><a:fillRef idx=\"1\"/><a:fill><a:noFill/></a:fill></a:tcStyle></a:wholeTbl>"),
       "invalid value: a:tcStyle children violate schema order"},
      {style_text("<a:wholeTbl><a:tcStyle><a:fill><a:noFill/></a:fill><a:fillRef idx=\"1\"/></a:tcStyle></a:wholeTbl>"),
       "invalid value: duplicate a:tcStyle fill choice"},
      {style_text("<a:wholeTbl><a:tcStyle><a:fill/></a:tcStyle></a:wholeTbl>"), "missing required element: closing a:fill"},
      {style_text("<a:wholeTbl><a:tcStyle><a:cell3D/><a:cell3D/></a:tcStyle></a:wholeTbl>"),
       "invalid value: a:tcStyle children violate schema order"},
      {style_text("<a:wholeTbl><a:tcStyle><a:tcBdr><a:top></a:top><a:left></a:left></a:tcBdr></a:tcStyle></a:wholeTbl>"),
       "invalid value: a:tcBdr children violate schema order"},
      {style_text("<a:wholeTbl><a:tcStyle><a:tcBdr><a:left></a:left><a:lnL/></a:tcBdr></a:tcStyle></a:wholeTbl>"),
       "invalid value: a:tcBdr children violate schema order"},
      {style_text("<a:wholeTbl><a:tcStyle><a:tcBdr><a:left/></a:tcBdr></a:tcStyle></a:wholeTbl>"),
       "missing required element: closing table border wrapper"},
      {style_text("<a:wholeTbl><a:tcStyle><a:fillRef idx=\"4294967296\"/></a:tcStyle></a:wholeTbl>"),
       "invalid value: DrawingML fillRef has invalid @idx: 4294967296"},
  };
  // The source text is printed on failure because the cases have no names.
  for (const auto& [text, message] : cases) EXPECT_EQ(list_error(text), message) << text;
}

// Everything here is accepted, including content the model has no field for. Such content is
// either kept as a fragment with a slot or named in unsupported_features, and it must survive
// writing.
TEST(TableStyleList, KeepsSlotsLabelsAndWritesBack) {
  // Foreign elements are placed before, between and after known ones at several depths, so that
  // slots are tested in the style, the region, the text style and the borders.
  const std::string text = style_text(
      "<a:extLst/><a:tblBg><a:fillRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:fillRef><a:effectRef idx=\"1\"/></a:tblBg>"
      "<a:wholeTbl><a:tcTxStyle b=\"off\"><a:srgbClr val=\"FF0000\"/><a:fontRef idx=\"minor\"/><a:extLst/><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:tcTxStyle>"
      "<a:extLst/><a:tcStyle><a:tcBdr><a:left><a:lnRef idx=\"1\"/></a:left><a:lnR w=\"12700\"/><a:tl2br/><a:extLst/></a:tcBdr>"
      "<a:fill x=\"1\"><a:noFill/></a:fill><a:fillRef idx=\"4294967295\"/><a:cell3D/></a:tcStyle></a:wholeTbl>"
      "<a:firstRow foo=\"bar\"/><a:extLst/>");
  auto list = read_table_style_list(text);
  ASSERT_TRUE(list) << list.error().message();
  const TableStyle& style = list->styles.at(0);
  ASSERT_EQ(style.fragments.size(), 2u);
  EXPECT_EQ(style.fragments[0].slot, 0u);
  // Slots count places in the schema order, not the children present. Only a:tblBg, a:wholeTbl and
  // a:firstRow come before this a:extLst, yet its slot is 12, because a:firstRow holds place 11
  // when a:tblBg is 0.
  EXPECT_EQ(style.fragments[1].slot, 12u);
  ASSERT_TRUE(style.background);
  EXPECT_TRUE(style.background->fill_reference);
  // The a:effectRef does not fail the read. It is reported by label, while the fill reference
  // beside it is modelled normally.
  EXPECT_EQ(style.background->unsupported_features, std::vector<std::string>{"effect"});
  const auto& whole = *style.region(TableStyleRegionKind::WholeTbl);
  ASSERT_TRUE(whole.text_style);
  // "off" is a stated false, which differs from the missing i attribute checked next.
  EXPECT_EQ(whole.text_style->b, false);
  EXPECT_FALSE(whole.text_style->i);
  EXPECT_TRUE(whole.text_style->color);
  EXPECT_TRUE(whole.text_style->font_reference);
  ASSERT_EQ(whole.text_style->fragments.size(), 2u);
  // Both fragments have slot 1, so their order in the list is what keeps a:extLst ahead of
  // a:scrgbClr.
  EXPECT_EQ(whole.text_style->fragments[0].slot, 1u);
  EXPECT_EQ(whole.text_style->fragments[1].slot, 1u);  // a colour the model cannot hold stays in place
  ASSERT_EQ(whole.fragments.size(), 1u);
  EXPECT_EQ(whole.fragments[0].slot, 1u);
  const auto& cell = *whole.cell_style;
  // The extra x attribute on a:fill makes it a form the model does not hold, so `fill` stays empty
  // and the element is labelled. For the same reason the a:fillRef after it is not refused as a
  // second fill choice, unlike the plain fill in the refusal cases. Its idx, 4294967295, is the
  // largest accepted value.
  EXPECT_EQ(cell.unsupported_features, (std::vector<std::string>{"fill form", "3-D properties"}));
  EXPECT_FALSE(cell.fill);
  EXPECT_TRUE(cell.fill_reference);
  const auto& borders = *cell.borders;
  EXPECT_FALSE(borders.left);
  ASSERT_TRUE(borders.right);
  EXPECT_EQ(borders.right->w, 12700u);
  // The left edge names a theme line style: kept as a reference (and as
  // its element, for writing back), not as an unsupported form.
  ASSERT_TRUE(borders.line_references[0]);
  EXPECT_EQ(std::get<std::uint32_t>(borders.line_references[0]->idx), 1u);
  EXPECT_EQ(borders.unsupported_features, (std::vector<std::string>{"diagonal border"}));
  // The a:extLst follows a:tl2br, place 6 in the border order, so it gets slot 7 although only
  // three edges are present.
  EXPECT_EQ(borders.fragments.back().slot, 7u);

  auto written = write_table_style_list(*list);
  ASSERT_TRUE(written) << written.error().message();
  auto again = read_table_style_list(*written);
  ASSERT_TRUE(again) << again.error().message() << "\n" << *written;
  // Comparing whole models catches a lost slot, label or reference that the checks above do not
  // name.
  EXPECT_EQ(*again, *list);
  // The unknown attribute on a:firstRow and the fragment behind it must come back together, in the
  // same place.
  EXPECT_NE(written->find("<a:firstRow foo=\"bar\"/><a:extLst/>"), std::string::npos) << *written;
  // The word "off" is written as it was read, although the model holds false.
  EXPECT_NE(written->find("<a:tcTxStyle b=\"off\">"), std::string::npos);
}

// The input uses the prefix t, but the writer names the root with a. It therefore adds its own
// declaration first and keeps the old xmlns:t after def. The entity in def is decoded on reading
// and escaped again on writing.
TEST(TableStyleList, EmptyListWritesSelfClosing) {
  auto list = read_table_style_list("<t:tblStyleLst xmlns:t=\"http://schemas.openxmlformats.org/drawingml/2006/main\" def=\"a&amp;b\"/>");
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list->def, "a&b");
  auto written = write_table_style_list(*list);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written,
            "<a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" def=\"a&amp;b\" "
            "xmlns:t=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>");
}

TEST(TableStyleList, StylesAndForeignChildrenKeepTheirOrder) {
  // Two styles share the id {A} on purpose: duplicates are kept as separate entries in document
  // order, not merged or refused.
  const std::string text = "<a:tblStyleLst" + kNs + " def=\"{B}\">\n  <a:tblStyle styleId=\"{A}\" styleName=\"a\"/><!-- c -->" +
                           "<a:tblStyle styleId=\"{A}\" styleName=\"it's\"/><x:y xmlns:x=\"urn:x\"/>" +
                           "<a:tblStyle styleId=\"{C}\" styleName=\"c\"><a:extLst/></a:tblStyle><a:extLst/></a:tblStyleLst>";
  auto list = read_table_style_list(text);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->styles.size(), 3u);
  EXPECT_EQ(list->styles[0].style_id, list->styles[1].style_id);
  // A style with no known children still gives its fragment a slot, here 0.
  EXPECT_EQ(list->styles[2].fragments.at(0).slot, 0u);
  auto written = write_table_style_list(*list);
  ASSERT_TRUE(written);
  // White space and the comment between styles are dropped, while foreign elements keep their
  // place among the styles. A style with nothing inside is written as a start and end tag, not
  // self-closed, and the apostrophe becomes an entity.
  EXPECT_EQ(*written, "<a:tblStyleLst" + kNs + " def=\"{B}\"><a:tblStyle styleId=\"{A}\" styleName=\"a\"></a:tblStyle>" +
                          "<a:tblStyle styleId=\"{A}\" styleName=\"it&apos;s\"></a:tblStyle><x:y xmlns:x=\"urn:x\"/>" +
                          "<a:tblStyle styleId=\"{C}\" styleName=\"c\"><a:extLst/></a:tblStyle><a:extLst/></a:tblStyleLst>");
}

TEST(BuiltinTableStyles, AllParseAndRoundTripInAList) {
  auto catalogue = builtin_table_style_catalogue();
  ASSERT_EQ(catalogue.size(), 74u);
  for (const auto& entry : catalogue) {
    // The result has two layers: the outer one fails when the lookup itself goes wrong, and the
    // inner one is empty when the id is unknown. Both are checked before the style is used.
    auto style = builtin_table_style(entry.style_id);
    ASSERT_TRUE(style) << style.error();
    ASSERT_TRUE(*style) << entry.style_id;
    EXPECT_EQ((*style)->style_id, entry.style_id);
    TableStyleList list;
    list.styles.push_back(**style);
    auto written = write_table_style_list(list);
    ASSERT_TRUE(written) << written.error().message();
    auto again = read_table_style_list(*written);
    ASSERT_TRUE(again) << again.error().message();
    // The built-in style must equal its own reread text, so it cannot hold anything the list
    // writer would lose.
    EXPECT_EQ(*again, list) << entry.style_id;
  }
}

// Lower case, missing braces, a space on either side and an empty id all miss. A miss is a
// successful lookup with an empty inner value, not an error.
TEST(BuiltinTableStyles, IdsMatchExactly) {
  for (const char* id : {"{5c22544a-7ee6-4342-b048-85bdc9fd1c3a}", "5C22544A-7EE6-4342-B048-85BDC9FD1C3A",
                         " {5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A} ", ""}) {
    auto style = builtin_table_style(id);
    ASSERT_TRUE(style);
    EXPECT_FALSE(*style) << id;
  }
}

// Neither the region nor its cell style is checked, so callers must name a region that has both.
// The result refers into `s`, which must outlive it.
const TableCellStyle& cell_style(const TableStyle& s, TableStyleRegionKind k) { return *s.region(k)->cell_style; }

// Works for a solid fill with a scheme colour. With another alternative std::get throws, which
// GoogleTest reports as a failure of the calling test.
std::string scheme_of(const FillChoice& fill) {
  const auto& solid = std::get<FillColor>(fill);
  return std::get<SchemeColor>(solid.color->value).name;
}

TEST(BuiltinTableStyles, WorkedExamples) {
  auto medium = *builtin_table_style("{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}");
  ASSERT_TRUE(medium);
  EXPECT_EQ(medium->style_name, "Medium Style 2 - Accent 1");
  const auto& whole = cell_style(*medium, TableStyleRegionKind::WholeTbl);
  EXPECT_EQ(scheme_of(*whole.fill), "accent1");
  // DrawingML percentages are in thousandths, so 20000 is 20%. Line widths are in EMU at 12700 to
  // the point, so the widths checked in this test are 1, 3 and 4 points.
  EXPECT_EQ(std::get<FillColor>(*whole.fill).color->transforms.at(0).val, 20000);
  EXPECT_EQ(whole.borders->inside_v->w, 12700u);
  EXPECT_TRUE(medium->region(TableStyleRegionKind::Band2H));
  EXPECT_EQ(cell_style(*medium, TableStyleRegionKind::FirstRow).borders->bottom->w, 38100u);
  EXPECT_EQ(medium->region(TableStyleRegionKind::FirstRow)->text_style->b, true);

  auto none = *builtin_table_style("{2D5ABB26-0587-4C30-8999-92F81FD0307C}");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->background);
  int regions = 0;
  // Counts the regions that are present, to show that this style defines the whole table and
  // nothing else.
  for (const auto& r : none->regions) regions += r.has_value();
  EXPECT_EQ(regions, 1);
  // An explicit "no fill" is held as a value, which is different from a style that leaves its fill
  // unset.
  EXPECT_TRUE(std::holds_alternative<NoFill>(*cell_style(*none, TableStyleRegionKind::WholeTbl).fill));

  auto dark = *builtin_table_style("{0660B408-B3CF-4A94-85FC-2B1E0A45F4A2}");
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->style_name, "Dark Style 2 - Accent 1/Accent 2");
  // With a pair of accents, the first row takes the second one. The plain variant below has dk1
  // there.
  EXPECT_EQ(scheme_of(*cell_style(*dark, TableStyleRegionKind::FirstRow).fill), "accent2");
  EXPECT_EQ(cell_style(*dark, TableStyleRegionKind::LastRow).borders->top->w, 50800u);

  auto dark_plain = *builtin_table_style("{5202B0CA-FC54-4496-8BCA-5EF66A818D29}");
  EXPECT_EQ(dark_plain->style_name, "Dark Style 2");
  EXPECT_EQ(scheme_of(*cell_style(*dark_plain, TableStyleRegionKind::FirstRow).fill), "dk1");

  auto dark1 = *builtin_table_style("{E8034E78-7F5D-4C2E-B375-FC64B27BC917}");
  EXPECT_EQ(scheme_of(*cell_style(*dark1, TableStyleRegionKind::WholeTbl).fill), "dk1");
  auto dark1a = *builtin_table_style("{125E5076-3810-47DD-B79F-674D7AD40C01}");
  // The accent replaces dk1 as the fill of the whole table, and dk1 moves to the first row.
  EXPECT_EQ(scheme_of(*cell_style(*dark1a, TableStyleRegionKind::WholeTbl).fill), "accent1");
  EXPECT_EQ(scheme_of(*cell_style(*dark1a, TableStyleRegionKind::FirstRow).fill), "dk1");

  auto themed2 = *builtin_table_style("{D113A9D2-9D6B-4929-AA2D-F23B5EE8CBE7}");
  // These regions must be absent, not present and empty, since region() tells the two apart.
  EXPECT_FALSE(themed2->region(TableStyleRegionKind::Band2H));
  EXPECT_FALSE(themed2->region(TableStyleRegionKind::NwCell));
  auto themed1 = *builtin_table_style("{3C2FFA5D-87B4-456A-9821-1D502468CF0F}");
  EXPECT_TRUE(themed1->background);
  EXPECT_TRUE(cell_style(*themed1, TableStyleRegionKind::Band2V).borders);
}

}  // namespace
}  // namespace table_style_test
}  // namespace kavlo::dml::table
