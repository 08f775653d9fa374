/*
 * Turns a style id into a parsed table style. The lookup finds the id's family and accent in the
 * catalogue, a per-family function lists the regions as ready-made XML pieces, and the renderer
 * joins them into the text that the style reader parses. The pieces are pasted in without
 * escaping, so each helper must return complete, well-formed XML. An empty piece means that
 * nothing is written, which differs from the explicit "none" pieces that write a noFill.
 */
#include "dml/table/builtin_styles.h"

#include <array>

#include "dml/table/style_reader.h"

namespace kavlo::dml::table {

namespace {

// Family selects the generator and the name, accent the colour. Families 0 and 1 have only the
// plain form, 2 and 3 only accents 1 to 6, 4 to 11 all seven forms, and 12 only 0, 1, 3 and 5,
// since each of its accented styles uses a pair of accents. That makes 1 + 1 + 6 + 6 + 56 + 4 = 74
// entries.
constexpr std::array<BuiltinTableStyleEntry, 74> kCatalogue = {{
    {"{2D5ABB26-0587-4C30-8999-92F81FD0307C}", 0, 0},
    {"{3C2FFA5D-87B4-456A-9821-1D502468CF0F}", 2, 1},
    {"{284E427A-3D55-4303-BF80-6455036E1DE7}", 2, 2},
    {"{69C7853C-536D-4A76-A0AE-DD22124D55A5}", 2, 3},
    {"{775DCB02-9BB8-47FD-8907-85C794F793BA}", 2, 4},
    {"{35758FB7-9AC5-4552-8A53-C91805E547FA}", 2, 5},
    {"{08FB837D-C827-4EFA-A057-4D05807E0F7C}", 2, 6},
    {"{5940675A-B579-460E-94D1-54222C63F5DA}", 1, 0},
    {"{D113A9D2-9D6B-4929-AA2D-F23B5EE8CBE7}", 3, 1},
    {"{18603FDC-E32A-4AB5-989C-0864C3EAD2B8}", 3, 2},
    {"{306799F8-075E-4A3A-A7F6-7FBC6576F1A4}", 3, 3},
    {"{E269D01E-BC32-4049-B463-5C60D7B0CCD2}", 3, 4},
    {"{327F97BB-C833-4FB7-BDE5-3F7075034690}", 3, 5},
    {"{638B1855-1B75-4FBE-930C-398BA8C253C6}", 3, 6},
    {"{9D7B26C5-4107-4FEC-AEDC-1716B250A1EF}", 4, 0},
    {"{3B4B98B0-60AC-42C2-AFA5-B58CD77FA1E5}", 4, 1},
    {"{0E3FDE45-AF77-4B5C-9715-49D594BDF05E}", 4, 2},
    {"{C083E6E3-FA7D-4D7B-A595-EF9225AFEA82}", 4, 3},
    {"{D27102A9-8310-4765-A935-A1911B00CA55}", 4, 4},
    {"{5FD0F851-EC5A-4D38-B0AD-8093EC10F338}", 4, 5},
    {"{68D230F3-CF80-4859-8CE7-A43EE81993B5}", 4, 6},
    {"{7E9639D4-E3E2-4D34-9284-5A2195B3D0D7}", 5, 0},
    {"{69012ECD-51FC-41F1-AA8D-1B2483CD663E}", 5, 1},
    {"{72833802-FEF1-4C79-8D5D-14CF1EAF98D9}", 5, 2},
    {"{F2DE63D5-997A-4646-A377-4702673A728D}", 5, 3},
    {"{17292A2E-F333-43FB-9621-5CBBE7FDCDCB}", 5, 4},
    {"{5A111915-BE36-4E01-A7E5-04B1672EAD32}", 5, 5},
    {"{912C8C85-51F0-491E-9774-3900AFEF0FD7}", 5, 6},
    {"{616DA210-FB5B-4158-B5E0-FEB733F419BA}", 6, 0},
    {"{BC89EF96-8CEA-46FF-86C4-4CE0E7609802}", 6, 1},
    {"{5DA37D80-6434-44D0-A028-1B22A696006F}", 6, 2},
    {"{8799B23B-EC83-4686-B30A-512413B5E67A}", 6, 3},
    {"{ED083AE6-46FA-4A59-8FB0-9F97EB10719F}", 6, 4},
    {"{BDBED569-4797-4DF1-A0F4-6AAB3CD982D8}", 6, 5},
    {"{E8B1032C-EA38-4F05-BA0D-38AFFFC7BED3}", 6, 6},
    {"{793D81CF-94F2-401A-BA57-92F5A7B2D0C5}", 7, 0},
    {"{B301B821-A1FF-4177-AEE7-76D212191A09}", 7, 1},
    {"{9DCAF9ED-07DC-4A11-8D7F-57B35C25682E}", 7, 2},
    {"{1FECB4D8-DB02-4DC6-A0A2-4F2EBAE1DC90}", 7, 3},
    {"{1E171933-4619-4E11-9A3F-F7608DF75F80}", 7, 4},
    {"{FABFCF23-3B69-468F-B69F-88F6DE6A72F2}", 7, 5},
    {"{10A1B5D5-9B99-4C35-A422-299274C87663}", 7, 6},
    {"{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}", 8, 0},
    {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", 8, 1},
    {"{21E4AEA4-8DFA-4A89-87EB-49C32662AFE0}", 8, 2},
    {"{F5AB1C69-6EDB-4FF4-983F-18BD219EF322}", 8, 3},
    {"{00A15C55-8517-42AA-B614-E9B94910E393}", 8, 4},
    {"{7DF18680-E054-41AD-8BC1-D1AEF772440D}", 8, 5},
    {"{93296810-A885-4BE3-A3E7-6D5BEEA58F35}", 8, 6},
    {"{8EC20E35-A176-4012-BC5E-935CFFF8708E}", 9, 0},
    {"{6E25E649-3F16-4E02-A733-19D2CDBF48F0}", 9, 1},
    {"{85BE263C-DBD7-4A20-BB59-AAB30ACAA65A}", 9, 2},
    {"{EB344D84-9AFB-497E-A393-DC336BA19D2E}", 9, 3},
    {"{EB9631B5-78F2-41C9-869B-9F39066F8104}", 9, 4},
    {"{74C1A8A3-306A-4EB7-A6B1-4F7E0EB9C5D6}", 9, 5},
    {"{2A488322-F2BA-4B5B-9748-0D474271808F}", 9, 6},
    {"{D7AC3CCA-C797-4891-BE02-D94E43425B78}", 10, 0},
    {"{69CF1AB2-1976-4502-BF36-3FF5EA218861}", 10, 1},
    {"{8A107856-5554-42FB-B03E-39F5DBC370BA}", 10, 2},
    {"{0505E3EF-67EA-436B-97B2-0124C06EBD24}", 10, 3},
    {"{C4B1156A-380E-4F78-BDF5-A606A8083BF9}", 10, 4},
    {"{22838BEF-8BB2-4498-84A7-C5851F593DF1}", 10, 5},
    {"{16D9F66E-5EB9-4882-86FB-DCBF35E3C3E4}", 10, 6},
    {"{E8034E78-7F5D-4C2E-B375-FC64B27BC917}", 11, 0},
    {"{125E5076-3810-47DD-B79F-674D7AD40C01}", 11, 1},
    {"{37CE84F3-28C3-443E-9E96-99CF82512B78}", 11, 2},
    {"{D03447BB-5D67-496B-8E87-E561075AD55C}", 11, 3},
    {"{E929F9F4-4A8F-4326-A1B4-22849713DDAB}", 11, 4},
    {"{8FD4443E-F989-4FC4-A0C8-D5A2AF1F390B}", 11, 5},
    {"{AF606853-7671-496A-8E4F-DF71F8EC918B}", 11, 6},
    {"{5202B0CA-FC54-4496-8BCA-5EF66A818D29}", 12, 0},
    {"{0660B408-B3CF-4A94-85FC-2B1E0A45F4A2}", 12, 1},
    {"{91EBBBCC-DAD2-459C-BE2E-F6DE35CF9A28}", 12, 3},
    {"{46F890A9-2807-4EBB-B81D-B2AA78EC7F39}", 12, 5},
}};

// Indexed by family number, so the order must match the switch in build_table_style_regions.
constexpr std::array<std::string_view, 13> kFamilyNames = {
    "No Style, No Grid", "No Style, Table Grid", "Themed Style 1", "Themed Style 2", "Light Style 1",
    "Light Style 2",     "Light Style 3",        "Medium Style 1", "Medium Style 2", "Medium Style 3",
    "Medium Style 4",    "Dark Style 1",         "Dark Style 2",
};

// ---- the fragments -------------------------------------------------------

std::string color(std::string_view x) { return "<a:schemeClr val=\"" + std::string(x) + "\"/>"; }
// The value is in thousandths of a percent, as DrawingML writes percentages: "tint" with 40000 is
// a 40% tint.
std::string color(std::string_view x, std::string_view transform, int value) {
  return "<a:schemeClr val=\"" + std::string(x) + "\"><a:" + std::string(transform) + " val=\"" +
         std::to_string(value) + "\"/></a:schemeClr>";
}
// This and the other shared pieces are allocated once and never freed, so no destructor runs on
// them at exit. They are set during this file's dynamic initialisation, so static initialisers in
// other files must not depend on them.
const std::string& kFontRef = *new std::string("<a:fontRef idx=\"minor\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:fontRef>");
// The font reference has to precede the colour, as the schema orders them.
std::string text_font(std::string_view x) { return "<a:tcTxStyle>" + kFontRef + color(x) + "</a:tcTxStyle>"; }
// Sets bold alone, with neither font nor colour, so the region leaves both to the other regions
// that apply to the cell.
const std::string& kBold = *new std::string("<a:tcTxStyle b=\"on\"/>");
std::string bold_font(std::string_view x) { return "<a:tcTxStyle b=\"on\">" + kFontRef + color(x) + "</a:tcTxStyle>"; }
// An explicit line without paint. It states that the edge has no line, whereas an empty edge
// string leaves the edge out and so unstated.
const std::string& kEdgeNone = *new std::string("<a:ln><a:noFill/></a:ln>");
// The width is in EMU, 12700 to the point, so the 12700, 25400, 38100 and 50800 used below are 1,
// 2, 3 and 4 points.
std::string edge(int w, std::string_view cmpd, const std::string& x) {
  return "<a:ln w=\"" + std::to_string(w) + "\" cmpd=\"" + std::string(cmpd) + "\"><a:solidFill>" + x +
         "</a:solidFill></a:ln>";
}
std::string sng(int w, std::string_view x) { return edge(w, "sng", color(x)); }
std::string dbl(int w, std::string_view x) { return edge(w, "dbl", color(x)); }
// Takes the line from the theme's format scheme by index, with the given colour as its placeholder
// colour, so the width follows the theme instead of being fixed here.
std::string edge_ref(int n, const std::string& x) { return "<a:lnRef idx=\"" + std::to_string(n) + "\">" + x + "</a:lnRef>"; }
// States that there is no fill, as opposed to an empty fill string, which writes no fill element.
const std::string& kFillNone = *new std::string("<a:fill><a:noFill/></a:fill>");
std::string fill(const std::string& x) { return "<a:fill><a:solidFill>" + x + "</a:solidFill></a:fill>"; }
std::string fill_ref(int n, const std::string& x) { return "<a:fillRef idx=\"" + std::to_string(n) + "\">" + x + "</a:fillRef>"; }

// One region of a family table: the text style, the six edges (left,
// right, top, bottom, insideH, insideV; empty: not written) and the fill.
struct Region {
  // Holds a view, so it must name something that outlives the region; the tables below use string
  // literals.
  std::string_view name;
  // A complete a:tcTxStyle element, or empty to write none.
  std::string text;
  // The content of each edge element, without the element itself, in the order of kEdgeNames. An
  // initialiser of {} leaves all six empty.
  std::array<std::string, 6> edges;
  // A complete a:fill or a:fillRef element, or empty.
  std::string fill;
};

// Also the order in which the schema wants the edges inside a:tcBdr.
constexpr std::array<std::string_view, 6> kEdgeNames = {"left", "right", "top", "bottom", "insideH", "insideV"};

std::array<std::string, 6> all(const std::string& e) { return {e, e, e, e, e, e}; }

// Writes the regions in the order given, so each list below must already be in the child order of
// a:tblStyle. That order puts lastCol before firstCol, and firstRow after seCell and swCell but
// before neCell and nwCell.
std::string render(const std::vector<Region>& regions) {
  std::string out;
  for (const auto& r : regions) {
    std::vector<std::pair<std::string_view, std::string>> edges;
    for (std::size_t k = 0; k < 6; ++k)
      if (!r.edges[k].empty()) edges.emplace_back(kEdgeNames[k], r.edges[k]);
    out += write_table_style_region(r.name, r.text, edges, r.fill);
  }
  return out;
}

// A full grid of the theme's first line in the style colour. The second, r2, marks the inner side
// of the first and last columns and the top and bottom of the last row. The band2 regions carry no
// formatting but are still written, as elements with an empty border list.
std::vector<Region> themed1(const std::string& c) {
  const std::string r1 = edge_ref(1, color(c)), r2 = edge_ref(2, color(c));
  return {
      {"wholeTbl", text_font("dk1"), all(r1), kFillNone},
      {"band1H", "", {}, fill(color(c, "alpha", 40000))},
      {"band2H", "", {}, ""},
      {"band1V", "", {"", "", r1, r1, "", ""}, fill(color(c, "alpha", 40000))},
      {"band2V", "", {}, ""},
      {"lastCol", kBold, {r2, r1, r1, r1, r1, kEdgeNone}, ""},
      {"firstCol", kBold, {r1, r2, r1, r1, r1, kEdgeNone}, ""},
      {"lastRow", kBold, {r1, r1, r2, r2, kEdgeNone, kEdgeNone}, kFillNone},
      {"firstRow", bold_font("lt1"), {r1, r1, r1, edge_ref(2, color("lt1")), kEdgeNone, kEdgeNone}, fill(color(c))},
  };
}

// The whole table has no fill of its own, so the table background written before these regions
// shows through; light text and translucent light bands are laid over it. The corner cells cancel
// the lines that would otherwise meet there: seCell drops its left and top edges, swCell its right
// and top, neCell its bottom.
std::vector<Region> themed2(const std::string& c) {
  const std::string t = edge_ref(1, color(c, "tint", 50000));
  const std::string lt2 = edge_ref(2, color("lt1"));
  return {
      {"wholeTbl", text_font("lt1"), {t, t, t, t, kEdgeNone, kEdgeNone}, kFillNone},
      {"band1H", "", {}, fill(color("lt1", "alpha", 20000))},
      {"band1V", "", {}, fill(color("lt1", "alpha", 20000))},
      {"lastCol", kBold, {lt2, "", "", "", "", ""}, ""},
      {"firstCol", kBold, {"", lt2, "", "", "", ""}, ""},
      {"lastRow", kBold, {"", "", lt2, "", "", ""}, kFillNone},
      {"seCell", "", {kEdgeNone, "", kEdgeNone, "", "", ""}, ""},
      {"swCell", "", {"", kEdgeNone, kEdgeNone, "", "", ""}, ""},
      {"firstRow", kBold, {"", "", "", edge_ref(3, color("lt1")), "", ""}, kFillNone},
      {"neCell", "", {"", "", "", kEdgeNone, "", ""}, ""},
  };
}

// Only horizontal rules: above and below the table, under the header and above the last row. The
// sides and the inside are explicitly without lines.
std::vector<Region> light1(const std::string& c) {
  return {
      {"wholeTbl", text_font("tx1"), {kEdgeNone, kEdgeNone, sng(12700, c), sng(12700, c), kEdgeNone, kEdgeNone}, kFillNone},
      {"band1H", "", {}, fill(color(c, "alpha", 20000))},
      {"band2H", "", {}, ""},
      {"band1V", "", {}, fill(color(c, "alpha", 20000))},
      {"lastCol", kBold, {}, ""},
      {"firstCol", kBold, {}, ""},
      {"lastRow", kBold, {"", "", sng(12700, c), "", "", ""}, kFillNone},
      {"firstRow", kBold, {"", "", "", sng(12700, c), "", ""}, kFillNone},
  };
}

// The outline and the banding come from lines, not fills: band1H is ruled above and below, while
// both vertical bands are ruled left and right. The header takes its fill from the theme by index,
// in the style colour.
std::vector<Region> light2(const std::string& c) {
  const std::string r = edge_ref(1, color(c));
  return {
      {"wholeTbl", text_font("tx1"), {r, r, r, r, kEdgeNone, kEdgeNone}, kFillNone},
      {"band1H", "", {"", "", r, r, "", ""}, ""},
      {"band1V", "", {r, r, "", "", "", ""}, ""},
      {"band2V", "", {r, r, "", "", "", ""}, ""},
      {"lastCol", kBold, {}, ""},
      {"firstCol", kBold, {}, ""},
      {"lastRow", kBold, {"", "", dbl(50800, c), "", "", ""}, ""},
      {"firstRow", bold_font("bg1"), {}, fill_ref(1, color(c))},
  };
}

// A full one-point grid, with a two-point line under the header and a double line above the last
// row.
std::vector<Region> light3(const std::string& c) {
  return {
      {"wholeTbl", text_font("tx1"), all(sng(12700, c)), kFillNone},
      {"band1H", "", {}, fill(color(c, "alpha", 20000))},
      {"band1V", "", {}, fill(color(c, "alpha", 20000))},
      {"lastCol", kBold, {}, ""},
      {"firstCol", kBold, {}, ""},
      {"lastRow", kBold, {"", "", dbl(50800, c), "", "", ""}, kFillNone},
      {"firstRow", kBold, {"", "", "", sng(25400, c), "", ""}, kFillNone},
  };
}

// Outline and horizontal rules without vertical inner lines, hence the one kEdgeNone in the last
// position, insideV.
std::vector<Region> medium1(const std::string& c) {
  const std::string s = sng(12700, c);
  return {
      {"wholeTbl", text_font("dk1"), {s, s, s, s, s, kEdgeNone}, fill(color("lt1"))},
      {"band1H", "", {}, fill(color(c, "tint", 20000))},
      {"band1V", "", {}, fill(color(c, "tint", 20000))},
      {"lastCol", kBold, {}, ""},
      {"firstCol", kBold, {}, ""},
      {"lastRow", kBold, {"", "", dbl(50800, c), "", "", ""}, fill(color("lt1"))},
      {"firstRow", bold_font("lt1"), {}, fill(color(c))},
  };
}

// The grid is drawn in lt1 over tinted cells, so it looks like gaps between them. Header, last row
// and both outer columns use the undiluted colour with light text, and three-point lines set the
// two rows apart.
std::vector<Region> medium2(const std::string& c) {
  return {
      {"wholeTbl", text_font("dk1"), all(sng(12700, "lt1")), fill(color(c, "tint", 20000))},
      {"band1H", "", {}, fill(color(c, "tint", 40000))},
      {"band2H", "", {}, ""},
      {"band1V", "", {}, fill(color(c, "tint", 40000))},
      {"band2V", "", {}, ""},
      {"lastCol", bold_font("lt1"), {}, fill(color(c))},
      {"firstCol", bold_font("lt1"), {}, fill(color(c))},
      {"lastRow", bold_font("lt1"), {"", "", sng(38100, "lt1"), "", "", ""}, fill(color(c))},
      {"firstRow", bold_font("lt1"), {"", "", "", sng(38100, "lt1"), "", ""}, fill(color(c))},
  };
}

// Rules and bands stay dk1 whatever the accent; the style colour appears only in the header and
// the outer columns. Those columns use lt1 text, which would not show on the last row's lt1 fill,
// so seCell and swCell set the text back to dk1.
std::vector<Region> medium3(const std::string& c) {
  return {
      {"wholeTbl", text_font("dk1"), {kEdgeNone, kEdgeNone, sng(25400, "dk1"), sng(25400, "dk1"), kEdgeNone, kEdgeNone},
       fill(color("lt1"))},
      {"band1H", "", {}, fill(color("dk1", "tint", 20000))},
      {"band1V", "", {}, fill(color("dk1", "tint", 20000))},
      {"lastCol", bold_font("lt1"), {}, fill(color(c))},
      {"firstCol", bold_font("lt1"), {}, fill(color(c))},
      {"lastRow", kBold, {"", "", dbl(50800, "dk1"), "", "", ""}, fill(color("lt1"))},
      {"seCell", bold_font("dk1"), {}, ""},
      {"swCell", bold_font("dk1"), {}, ""},
      {"firstRow", bold_font("lt1"), {"", "", "", sng(25400, "dk1"), "", ""}, fill(color(c))},
  };
}

// A one-point grid in the style colour. The header and last row repeat the whole table's 20% tint,
// so that the banding's 40% does not apply to them.
std::vector<Region> medium4(const std::string& c) {
  return {
      {"wholeTbl", text_font("dk1"), all(sng(12700, c)), fill(color(c, "tint", 20000))},
      {"band1H", "", {}, fill(color(c, "tint", 40000))},
      {"band1V", "", {}, fill(color(c, "tint", 40000))},
      {"lastCol", kBold, {}, ""},
      {"firstCol", kBold, {}, ""},
      {"lastRow", kBold, {"", "", sng(25400, c), "", "", ""}, fill(color(c, "tint", 20000))},
      {"firstRow", kBold, {}, fill(color(c, "tint", 20000))},
  };
}

// The plain form works with tints of dk1 and ignores c; the accented form uses the accent itself
// and darker shades of it. For accent2 the body is accent2, the bands and outer columns its 60%
// shade, and the last row its 40% shade. The corner cells remove the vertical line beside the
// outer columns, so it stops at the header and the last row.
std::vector<Region> dark1(const std::string& c, bool plain) {
  const std::string whole = plain ? color("dk1", "tint", 20000) : color(c);
  const std::string band = plain ? color("dk1", "tint", 40000) : color(c, "shade", 60000);
  const std::string side = plain ? color("dk1", "tint", 60000) : color(c, "shade", 60000);
  const std::string last = plain ? color("dk1", "tint", 60000) : color(c, "shade", 40000);
  return {
      {"wholeTbl", text_font("lt1"), all(kEdgeNone), fill(whole)},
      {"band1H", "", {}, fill(band)},
      {"band1V", "", {}, fill(band)},
      {"lastCol", kBold, {sng(25400, "lt1"), "", "", "", "", ""}, fill(side)},
      {"firstCol", kBold, {"", sng(25400, "lt1"), "", "", "", ""}, fill(side)},
      {"lastRow", kBold, {"", "", sng(25400, "lt1"), "", "", ""}, fill(last)},
      {"seCell", "", {kEdgeNone, "", "", "", "", ""}, ""},
      {"swCell", "", {"", kEdgeNone, "", "", "", ""}, ""},
      {"firstRow", kBold, {"", "", "", sng(25400, "lt1"), "", ""}, fill(color("dk1"))},
      {"neCell", "", {kEdgeNone, "", "", "", "", ""}, ""},
      {"nwCell", "", {"", kEdgeNone, "", "", "", ""}, ""},
  };
}

// The body uses tints of c, while c2 fills only the header.
std::vector<Region> dark2(const std::string& c, const std::string& c2) {
  return {
      {"wholeTbl", text_font("dk1"), all(kEdgeNone), fill(color(c, "tint", 20000))},
      {"band1H", "", {}, fill(color(c, "tint", 40000))},
      {"band1V", "", {}, fill(color(c, "tint", 40000))},
      {"lastCol", kBold, {}, ""},
      {"firstCol", kBold, {}, ""},
      {"lastRow", kBold, {"", "", dbl(50800, "dk1"), "", "", ""}, fill(color(c, "tint", 20000))},
      {"firstRow", bold_font("lt1"), {}, fill(color(c2))},
  };
}

// Accent 3 gives "accent3". Without an accent, the three Light families (4 to 6) use the text
// colour tx1 and the rest dk1.
std::string style_color(std::uint8_t family, std::uint8_t accent) {
  if (accent != 0) return "accent" + std::to_string(accent);
  return family >= 4 && family <= 6 ? "tx1" : "dk1";
}

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const BuiltinTableStyleEntry> builtin_table_style_catalogue() { return kCatalogue; }

// The three pieces go in verbatim. The a:tcBdr element is written even when there are no edges,
// and the fill follows it, as the schema orders the children of a:tcStyle.
std::string write_table_style_region(std::string_view region, std::string_view text_style,
                                     const std::vector<std::pair<std::string_view, std::string>>& edges,
                                     std::string_view fill_text) {
  std::string out = "<a:" + std::string(region) + ">";
  out += text_style;
  out += "<a:tcStyle>";
  if (edges.empty()) {
    out += "<a:tcBdr/>";
  } else {
    out += "<a:tcBdr>";
    for (const auto& [name, content] : edges) out += "<a:" + std::string(name) + ">" + content + "</a:" + std::string(name) + ">";
    out += "</a:tcBdr>";
  }
  out += fill_text;
  out += "</a:tcStyle></a:" + std::string(region) + ">";
  return out;
}

// Both references carry the same colour. The result must go before the first region, because
// a:tblBg is the first child of a:tblStyle.
std::string write_table_background(std::uint8_t fill_index, std::uint8_t effect_index, std::string_view x) {
  const std::string c = color(x);
  return "<a:tblBg><a:fillRef idx=\"" + std::to_string(fill_index) + "\">" + c + "</a:fillRef><a:effectRef idx=\"" +
         std::to_string(effect_index) + "\">" + c + "</a:effectRef></a:tblBg>";
}

// Family 8 with accent 1 gives "Medium Style 2 - Accent 1". Family 12 names its pair, so accent 3
// gives "Dark Style 2 - Accent 3/Accent 4". A family above 12 throws std::out_of_range from at(),
// unlike build_table_style_regions, which returns an empty string for it.
std::string builtin_table_style_name(std::uint8_t family, std::uint8_t accent) {
  std::string name(kFamilyNames.at(family));
  if (accent != 0) {
    name += " - Accent " + std::to_string(accent);
    if (family == 12) name += "/Accent " + std::to_string(accent + 1);
  }
  return name;
}

std::string build_table_style_regions(std::uint8_t family, std::uint8_t accent) {
  const std::string c = style_color(family, accent);
  switch (family) {
    // Families 0 and 1 fix their colour to tx1 and ignore c; they differ only in whether the grid
    // has lines.
    case 0: return render({{"wholeTbl", text_font("tx1"), all(kEdgeNone), kFillNone}});
    case 1: return render({{"wholeTbl", text_font("tx1"), all(sng(12700, "tx1")), kFillNone}});
    case 2: return write_table_background(2, 1, c) + render(themed1(c));
    case 3: return write_table_background(3, 3, c) + render(themed2(c));
    case 4: return render(light1(c));
    case 5: return render(light2(c));
    case 6: return render(light3(c));
    case 7: return render(medium1(c));
    case 8: return render(medium2(c));
    case 9: return render(medium3(c));
    case 10: return render(medium4(c));
    case 11: return render(dark1(c, accent == 0));
    // The header colour is the next accent, so accent 5 pairs with accent6. The catalogue lists
    // only 1, 3 and 5 here, which keeps the result within accent6.
    case 12: return render(dark2(c, accent == 0 ? std::string("dk1") : "accent" + std::to_string(accent + 1)));
    default: return {};
  }
}

// A linear search, after which the style is generated and parsed afresh on each call, so a caller
// that needs it often should keep the result. The id can go into the attribute unescaped because
// it has just matched a catalogue entry.
std::expected<std::optional<TableStyle>, std::string> builtin_table_style(std::string_view style_id) {
  for (const auto& entry : kCatalogue) {
    if (entry.style_id != style_id) continue;
    std::string text = "<a:tblStyle styleId=\"" + std::string(style_id) + "\" styleName=\"" +
                       builtin_table_style_name(entry.family, entry.accent) + "\">" +
                       build_table_style_regions(entry.family, entry.accent) + "</a:tblStyle>";
    auto style = read_table_style(text);
    if (!style)
      return std::unexpected("built-in table style " + std::string(style_id) + " is malformed: " + style.error().message());
    return std::optional<TableStyle>(std::move(*style));
  }
  // An unknown id is not an error: the result holds an empty optional, so callers must check both
  // levels.
  return std::optional<TableStyle>{};
}

}  // namespace kavlo::dml::table
