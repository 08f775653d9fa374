// Whole files written from page models made by hand: object order, the
// information dictionary, the XMP packet, images, fonts and, when qpdf is
// installed, its structural check of what was written.
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "pdf/content.h"
#include "pdf/fonts.h"
#include "pdf/images.h"
#include "pdf/metadata.h"
#include "pdf/pdf.h"
#include "pdf_files.h"
#include "xml/writer.h"

namespace kavlo::pdf {
namespace {

using scene::PageItem;
using testing::object_body;
using testing::page;

// "n 0 obj" headers in file order.
std::vector<int> object_order(const std::string& pdf) {
  // Matches come in file order, whatever the object numbers are. The regex iterator keeps a
  // pointer to its pattern, so the pattern has to outlive the loop; being static, it is also
  // compiled just once.
  std::vector<int> order;
  static const std::regex header(R"((?:^|\n)(\d+) 0 obj\n)");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), header); it != std::sregex_iterator(); ++it)
    order.push_back(std::stoi((*it)[1]));
  return order;
}

// An empty result means that the face is not installed, which the tests turn into a skip instead
// of a failure.
std::string font_path() {
  const char* p = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  return std::filesystem::exists(p) ? p : "";
}

// A file that cannot be opened gives an empty string and no error, so callers that need the bytes
// check for the file first.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// qpdf's structural check of the bytes, when qpdf is installed.
void expect_qpdf_accepts(const std::string& pdf) {
  // Without qpdf the check passes silently; the other expectations of the calling test still
  // count.
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0) return;
  // The process id keeps test processes that run at the same time out of each other's directory.
  // Within one process the name is reused, which works because the directory is removed at the end
  // of each call.
  const auto dir = std::filesystem::temp_directory_path() / ("kavlo_pdf_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "check.pdf";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before qpdf opens it.
  std::ofstream(file, std::ios::binary) << pdf;
  const std::string command = "qpdf --check '" + file.string() + "' >'" + (dir / "out.txt").string() + "' 2>&1";
  const int rc = std::system(command.c_str());
  // The report is read while the directory still exists. A non-fatal expectation is used so that
  // the removal below runs after a failure too.
  EXPECT_EQ(rc, 0) << read_file((dir / "out.txt").string());
  std::filesystem::remove_all(dir);
}

// Numbers and file order differ on purpose: the catalog is 1 and the page tree 2, though they are
// written last, while the pages are 5 and 6 and their content streams 7 and 8. References can
// therefore name an object before it has been written.
TEST(PdfDocument, HeaderAndObjectOrderOfTwoPlainPages) {
  scene::RenderedDocument doc;
  doc.pages = {page({}), page({})};
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  // The comment line of four bytes above 127 tells transfer tools that the file is binary. The
  // sixteen bytes compared are nine for the version line, six for that comment and one for the
  // blank line.
  EXPECT_EQ(pdf.substr(0, 16), std::string("%PDF-1.7\n%\x80\x80\x80\x80\n\n"));
  // Each page's content stream and page object as the page comes; the
  // catalog and the page tree once every page is written.
  EXPECT_EQ(object_order(pdf), (std::vector<int>{7, 5, 8, 6, 1, 2}));
  // A plain file without document information gets neither an information dictionary nor a file
  // identifier.
  EXPECT_EQ(pdf.find("/Info"), std::string::npos);
  EXPECT_EQ(pdf.find("/ID"), std::string::npos);
  EXPECT_EQ(object_body(pdf, 2), "<<\n  /Type /Pages\n  /Count 2\n  /Kids [5 0 R 6 0 R]\n>>");
  EXPECT_NE(object_body(pdf, 5).find("/MediaBox [0 0 720 540]"), std::string::npos);
  expect_qpdf_accepts(pdf);
}

// With no page to write, just the two closing objects remain, and the tree holds an explicit zero
// count and an empty array of kids.
TEST(PdfDocument, EmptyDocumentStillHasAPageTree) {
  scene::RenderedDocument doc;
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  EXPECT_EQ(object_order(pdf), (std::vector<int>{1, 2}));
  EXPECT_EQ(object_body(pdf, 2), "<<\n  /Type /Pages\n  /Count 0\n  /Kids []\n>>");
}

// Compares object 3 as exact text, so the order of the keys is checked along with their values. A
// PDF/A file has the dictionary, with a stand-by title, even when the document brings no
// information; a plain file has it just when information is given, and gets no invented title.
TEST(PdfDocument, InformationDictionary) {
  struct Case {
    std::optional<scene::DocumentInfo> info;
    PdfProfile profile;
    std::string body;  // empty: no object 3
  };
  // The producer is kavlo with its version.
  const std::string producer(detail::producer_name());
  EXPECT_TRUE(producer.starts_with("kavlo ")) << producer;
  // The prefix "kavlo " is six characters long, so a longer name proves that a version follows it.
  EXPECT_GT(producer.size(), 6u);
  const std::string p = "  /Producer (" + producer + ")\n";
  // The parentheses of the title must be escaped because they delimit PDF strings. The
  // modification time also shows the fraction .25 being dropped and the zone +02:00 becoming
  // +02'00'.
  scene::DocumentInfo full{"T (1)", "Ann", "Sub", "k1, k2", "App", "2013-01-27T09:14:16Z", "2024-05-01T09:30:15.25+02:00"};
  scene::DocumentInfo no_title{std::nullopt, "Ann", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // One date is no date at all; the other has the right form but names 30 February. Both keys are
  // left out and the rest of the dictionary is still written.
  scene::DocumentInfo bad_date{"T", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "yesterday", "2024-02-30"};
  const Case cases[] = {
      {std::nullopt, PdfProfile::Plain, ""},
      {std::nullopt, PdfProfile::Pdfa2b, "<<\n  /Title (Untitled document)\n" + p + ">>"},
      {full, PdfProfile::Plain,
       "<<\n  /Title (T \\(1\\))\n  /Author (Ann)\n  /Subject (Sub)\n  /Keywords (k1, k2)\n  /Creator (App)\n" + p +
           "  /CreationDate (D:20130127091416Z)\n  /ModDate (D:20240501093015+02'00')\n>>"},
      {no_title, PdfProfile::Plain, "<<\n  /Author (Ann)\n" + p + ">>"},
      {no_title, PdfProfile::Pdfa3b, "<<\n  /Title (Untitled document)\n  /Author (Ann)\n" + p + ">>"},
      // dates that are not W3C date-times are left out
      {bad_date, PdfProfile::Plain, "<<\n  /Title (T)\n" + p + ">>"},
  };
  for (const Case& c : cases) {
    scene::RenderedDocument doc;
    doc.info = c.info;
    const std::string pdf = *write_pdf_document(doc, c.profile);
    EXPECT_EQ(object_body(pdf, 3), c.body);
    // The reference and the object have to appear together: a reference without its object would
    // dangle, and an object without a reference would never be found.
    EXPECT_EQ(pdf.find("/Info 3 0 R") != std::string::npos, !c.body.empty());
  }
}

// One parse yields both spellings. The PDF form fills missing parts with the first month, first
// day and midnight, so 2013 becomes 20130101000000, and it carries a zone just when the input has
// one. The XMP form keeps a bare date without a time and adds seconds when a time lacks them.
// Fractions of a second are dropped from both.
TEST(PdfMetadata, DatesInBothForms) {
  struct Case {
    std::string_view w3c;
    std::optional<std::string> pdf, xmp;
  } cases[] = {
      {"2013-01-27T09:14:16Z", "D:20130127091416Z", "2013-01-27T09:14:16Z"},
      {"2013-01-27T09:14Z", "D:20130127091400Z", "2013-01-27T09:14:00Z"},
      {"2013-01-27T09:14:16.123-05:30", "D:20130127091416-05'30'", "2013-01-27T09:14:16-05:30"},
      {"2013-01-27", "D:20130127000000", "2013-01-27"},
      {"2013", "D:20130101000000", "2013-01-01"},
      {"2013-13-01", std::nullopt, std::nullopt},
      {"2013-01-27T25:00Z", std::nullopt, std::nullopt},
      {"2013-01-27T09:14", std::nullopt, std::nullopt},  // a time without its zone
      {"2013-01-27T09:14:16Z trailing", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto date = detail::parse_metadata_date(c.w3c);
    // This is fatal because the comparisons below dereference the expected texts, which exist just
    // in the rows that parse.
    ASSERT_EQ(date.has_value(), c.pdf.has_value()) << c.w3c;
    if (!date) continue;
    EXPECT_EQ(date->pdf, *c.pdf) << c.w3c;
    EXPECT_EQ(date->xmp, *c.xmp) << c.w3c;
  }
}

// Checks the packet's fixed frame and the exact run of properties at its end, then shows that the
// two PDF/A profiles differ in a single digit.
TEST(PdfMetadata, XmpPacketOfPdfaProfiles) {
  scene::DocumentInfo info{"A & \"B\"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // Sixteen identifier bytes are written as 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12,
  // so bytes of 0x11 make a uuid of nothing but ones. Document and instance share it.
  const std::string id(16, '\x11');
  const std::string packet = detail::build_xmp_packet(info, PdfProfile::Pdfa2b, false, id);
  EXPECT_TRUE(packet.starts_with("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"));
  EXPECT_NE(packet.find("<rdf:li xml:lang=\"x-default\">A &amp; &quot;B&quot;</rdf:li>"), std::string::npos);
  const std::string producer(detail::producer_name());
  // The information names no creating application, so the producer's name stands in as the creator
  // tool.
  EXPECT_NE(packet.find("<xmp:CreatorTool>" + producer + "</xmp:CreatorTool>\n<pdf:Producer>" + producer +
                        "</pdf:Producer>\n"
                        "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
                        "<xmpMM:DocumentID>uuid:11111111-1111-1111-1111-111111111111</xmpMM:DocumentID>\n"
                        "<xmpMM:InstanceID>uuid:11111111-1111-1111-1111-111111111111</xmpMM:InstanceID>\n"
                        "</rdf:Description>\n\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>"),
            std::string::npos);
  // The packet is built as untagged, so it must not claim PDF/UA.
  EXPECT_EQ(packet.find("pdfuaid:part>"), std::string::npos);
  std::string part3 = detail::build_xmp_packet(info, PdfProfile::Pdfa3b, false, id);
  const auto at = part3.find("<pdfaid:part>3<");
  ASSERT_NE(at, std::string::npos);
  // The tag "<pdfaid:part>" is 13 characters long, which puts the part number at offset 13. Once
  // that digit is changed from 3 to 2 the packets must be equal byte for byte.
  part3[at + 13] = '2';
  EXPECT_EQ(part3, packet);
  // Escaping does not recognise text that is already escaped: the ampersand of an entity is
  // escaped again, so the reader gets back exactly the characters put in.
  EXPECT_EQ(xml::escaped("&amp;<'>", xml::kEscapeQuotes), "&amp;amp;&lt;&apos;&gt;");
}

// Follows each field to its XMP property: title and description are language alternatives, the
// author is an ordered list, and the rest are plain values. The whole run is one string, so order
// and line breaks count. The empty fifth field is the application, again replaced by the producer.
TEST(PdfMetadata, XmpPacketCarriesTheDocumentInformation) {
  scene::DocumentInfo info{"Deck", "Ann <a@b>", "About", "k1, k2", std::nullopt, "2013-01-27T09:14:16Z",
                           "2024-05-01T09:30:15+02:00"};
  const std::string packet = detail::build_xmp_packet(info, PdfProfile::Pdfa2b, false, std::string(16, '\x11'));
  const std::string producer(detail::producer_name());
  EXPECT_NE(packet.find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Deck</rdf:li></rdf:Alt></dc:title>\n"
                        "<dc:creator><rdf:Seq><rdf:li>Ann &lt;a@b&gt;</rdf:li></rdf:Seq></dc:creator>\n"
                        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">About</rdf:li></rdf:Alt></dc:description>\n"
                        "<pdf:Keywords>k1, k2</pdf:Keywords>\n"
                        "<xmp:CreatorTool>" + producer + "</xmp:CreatorTool>\n"
                        "<xmp:CreateDate>2013-01-27T09:14:16Z</xmp:CreateDate>\n"
                        "<xmp:ModifyDate>2024-05-01T09:30:15+02:00</xmp:ModifyDate>\n"
                        "<pdf:Producer>" + producer + "</pdf:Producer>\n"),
            std::string::npos)
      << packet;
}

// A tagged plain file claims PDF/UA part 1 right after its title. The title is present even
// without document information, and no PDF/A claim or uuid comes between the two.
TEST(PdfMetadata, PlainTaggedPacket) {
  const std::string packet = detail::build_xmp_packet(std::nullopt, PdfProfile::Plain, true, "");
  EXPECT_TRUE(packet.ends_with(
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Untitled document</rdf:li></rdf:Alt></dc:title>\n"
      "<pdfuaid:part>1</pdfuaid:part>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>"));
}

TEST(PdfDocument, PdfaFilesCarryProfileAndAnIdentifierFromTheirContent) {
  scene::RenderedDocument a, b;
  a.pages = {page({})};
  b.pages = {page({}, 100, 100)};
  const std::string pa = *write_pdf_document(a, PdfProfile::Pdfa2b);
  const std::string pb = *write_pdf_document(b, PdfProfile::Pdfa2b);
  // Writing the same document again must give the same bytes, so neither the clock nor a random
  // value may enter the file. The identifier then has to come from the content, and changing the
  // page size alone is enough to change it.
  EXPECT_EQ(pa, *write_pdf_document(a, PdfProfile::Pdfa2b));
  // If the key were absent, substr would throw and fail the test, so two missing identifiers
  // cannot pass as a comparison.
  const auto id_of = [](const std::string& pdf) { return pdf.substr(pdf.find("/ID ["), 60); };
  EXPECT_NE(id_of(pa), id_of(pb));
  EXPECT_NE(pa.find("/OutputIntents [<<"), std::string::npos);
  EXPECT_NE(pa.find("/N 3\n  /Alternate /DeviceRGB"), std::string::npos);
  EXPECT_EQ(detail::srgb_icc_profile().size(), 3024u);
  EXPECT_EQ(pa.find("uuid:00000000-0000"), std::string::npos);
  expect_qpdf_accepts(pa);
}

// The walk stops at the first item it refuses, and an empty expected text means that no item was
// refused.
TEST(PdfPreflight, FirstViolationDepthFirst) {
  struct Case {
    std::vector<PageItem> items;
    std::string text;  // empty: passes
  };
  scene::Link ftp{"ftp://x/y", {}};
  // The capital letters show that the scheme is matched without regard to case. The link below,
  // without a colon, has no scheme to refuse and passes too.
  scene::Link mail{"MAILTO:a@b", {}};
  scene::Link plain{"no-colon", {}};
  scene::SolidRect nan_rect{{}, {0, 0, 0, std::nan("")}};
  scene::Path gradient;
  gradient.fill = scene::LinearGradientPaint{true, true, {}, {}, {{1, 0, 0, 1, 1.5}}};
  scene::TransformGroup group;
  // Placed before a rectangle that is also refused, this group tells the search orders apart: a
  // depth-first walk reports the link inside it, while a walk level by level would report the
  // rectangle.
  group.children = {PageItem{ftp}};
  scene::TransformGroup faint;
  // An opacity outside 0 to 1 is refused here on the group itself, which has no children.
  faint.opacity = 2;
  const Case cases[] = {
      {{PageItem{mail}, PageItem{plain}}, ""},
      {{PageItem{ftp}}, "action is forbidden in PDF/A output: ftp://x/y"},
      {{PageItem{nan_rect}}, "unsupported PDF/A color state"},
      {{PageItem{gradient}}, "unsupported PDF/A color state"},
      {{PageItem{group}, PageItem{nan_rect}}, "action is forbidden in PDF/A output: ftp://x/y"},
      {{PageItem{faint}}, "unsupported PDF/A color state"},
  };
  for (const Case& c : cases) {
    const auto found = preflight_pdfa_items(c.items);
    EXPECT_EQ(found ? format_pdf_error(*found) : std::string(), c.text);
  }
  EXPECT_EQ(format_pdf_error(MissingEmbeddedFont{7}), "font 7 cannot be embedded in PDF");
  EXPECT_EQ(format_pdf_error(InvalidStructure{}), "invalid tagged PDF structure");
}

// A valid tree has a Document node as its root, names each child once, has a node for each child
// it names and leaves no node unreached. The groups on the pages must refer to nodes of that tree
// as well.
TEST(PdfStructure, Validation) {
  auto node = [](std::uint32_t id, scene::StructureKind kind, std::vector<std::uint32_t> children) {
    scene::StructureNode n;
    n.id = id;
    n.kind = kind;
    n.children = std::move(children);
    return n;
  };
  using K = scene::StructureKind;
  struct Case {
    std::vector<scene::StructureNode> nodes;
    bool valid;
  };
  // After the valid pair, the rows break one rule after another: a root that is a paragraph, child
  // 2 listed twice, node 3 that no parent lists, child 2 named with no such node present, and no
  // nodes at all.
  const Case cases[] = {
      {{node(1, K::Document, {2}), node(2, K::Paragraph, {})}, true},
      {{node(1, K::Paragraph, {2}), node(2, K::Paragraph, {})}, false},
      {{node(1, K::Document, {2, 2}), node(2, K::Paragraph, {})}, false},
      {{node(1, K::Document, {2}), node(2, K::Paragraph, {}), node(3, K::Paragraph, {})}, false},
      {{node(1, K::Document, {2}), node(3, K::Paragraph, {})}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    scene::StructureTree tree{c.nodes, 1};
    EXPECT_EQ(validate_structure(tree, {}), c.valid);
  }
  scene::StructureTree ok{{node(1, K::Document, {})}, 1};
  scene::Group bad_group;
  // The tree holds just node 1, so the group's reference to 2 has no target.
  bad_group.struct_id = 2;
  EXPECT_FALSE(validate_structure(ok, {page({PageItem{bad_group}})}));
}

// A bfchar block may hold at most 100 entries, so 250 mappings are split into blocks of 100, 100
// and 50, each with its own count in front.
TEST(PdfFonts, ToUnicodeCMapText) {
  std::vector<std::pair<std::uint16_t, std::string>> mappings;
  for (int i = 0; i < 250; ++i) mappings.emplace_back(i, "a");
  // This character, U+1F600, lies beyond the 16-bit range, so its entry holds the surrogate pair
  // D83D DE00. A code with empty text keeps its entry, with an empty target.
  mappings[5].second = "\xF0\x9F\x98\x80";
  mappings[6].second = "";
  const std::string cmap = detail::build_to_unicode_cmap(mappings);
  EXPECT_TRUE(cmap.starts_with("%!PS-Adobe-3.0 Resource-CMap\n%%DocumentNeededResources: procset CIDInit\n"));
  EXPECT_NE(cmap.find("endcodespacerange\n100 beginbfchar\n<0000> <0061>\n"), std::string::npos);
  EXPECT_NE(cmap.find("<0005> <D83DDE00>\n<0006> <>\n"), std::string::npos);
  EXPECT_NE(cmap.find("endbfchar\n50 beginbfchar\n"), std::string::npos);
  EXPECT_TRUE(cmap.ends_with("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n%%EndResource\n%%EOF"));
  EXPECT_EQ(detail::build_to_unicode_cmap({}).find("beginbfchar"), std::string::npos);
}

// The name is built in a fixed order: family, style of the face, synthetic styles, then axis
// values. Characters unfit for a name are dropped, and "Font" stands in when none are left. In
// axis values a minus becomes m and the decimal point p, so slnt at -12.5 reads slntm12p5, and 700
// is written without decimals.
TEST(PdfFonts, BaseFontNames) {
  struct Case {
    std::string name;
    bool bold, italic, synthetic_bold, synthetic_italic;
    std::vector<std::pair<std::array<char, 4>, float>> coords;
    std::string expected;
  };
  const Case cases[] = {
      {"Liberation Sans", true, false, false, true, {}, "LiberationSans-Bold-SyntheticItalic"},
      {"$%", false, false, false, false, {}, "Font"},
      {"X", true, true, true, false, {}, "X-BoldItalic-SyntheticBold"},
      {"V", false, false, false, false, {{{'w', 'g', 'h', 't'}, 700}, {{'s', 'l', 'n', 't'}, -12.5}},
       "V-wght700-slntm12p5"},
  };
  for (const Case& c : cases) {
    PreparedFont f;
    f.name = c.name;
    f.synthetic_bold = c.synthetic_bold;
    f.synthetic_italic = c.synthetic_italic;
    f.variation_coordinates = c.coords;
    EXPECT_EQ(detail::compose_base_font_name(f, c.bold, c.italic), c.expected);
  }
}

// Makes a one-page document with a single run in font 3. The family name stays "Liberation Sans"
// whichever file is loaded, which is why font names in later tests begin with it even for other
// faces. Each advance is 10 whatever the face says, so the widths checked in the tests cannot come
// from the run.
scene::RenderedDocument text_document(const std::string& font_file, std::vector<std::uint16_t> glyphs,
                                      std::string text) {
  scene::RenderedDocument doc;
  scene::PageFont pf;
  pf.family_name = "Liberation Sans";
  pf.data = base::SharedBytes(read_file(font_file));
  pf.font_id = 3;
  doc.font_uses = {pf};
  scene::GlyphRun run;
  run.glyph_ids = glyphs;
  run.x_advances.assign(glyphs.size(), 10);
  run.y_advances.assign(glyphs.size(), 0);
  run.x_offsets.assign(glyphs.size(), 0);
  run.y_offsets.assign(glyphs.size(), 0);
  for (std::uint32_t i = 0; i < glyphs.size(); ++i) run.clusters.push_back({i, i + 1, i, i + 1});
  run.text = std::move(text);
  run.origin = {72, 100};
  run.font_size = 20;
  run.font_id = 3;
  doc.pages = {page({PageItem{run}})};
  return doc;
}

// Takes the glyph ids from the installed face instead of fixing them, subsets the font, then
// parses the result with HarfBuzz again and finally looks at the whole file.
TEST(PdfFonts, SubsetProgramHoldsTheGlyphsInFirstUseOrder) {
  const std::string path = font_path();
  if (path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
  // The glyphs of "cab" as the face maps them.
  std::string bytes = read_file(path);
  // In read-only mode the blob refers to the string's memory without copying it, so the string
  // must outlive the face and font made from it.
  hb_blob_t* blob = hb_blob_create(bytes.data(), bytes.size(), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  std::vector<std::uint16_t> glyphs;
  for (char32_t c : std::u32string(U"cab")) {
    hb_codepoint_t g = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(font, c, &g));
    glyphs.push_back(static_cast<std::uint16_t>(g));
  }
  // Measured before the face is released, in font units, since a new HarfBuzz font is scaled to
  // the units per em. The subset's advance can then be compared directly.
  const hb_position_t advance_a = hb_font_get_glyph_h_advance(font, glyphs[1]);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);

  const auto doc = text_document(path, glyphs, "cab");
  const auto prepared = prepare_pdf_fonts(doc);
  ASSERT_TRUE(prepared.has_value());
  const PreparedFont& pf = prepared->at(3);
  // Glyph 0 keeps its place in front as .notdef, and the others follow in order of first use: c is
  // 1, a is 2 and b is 3.
  EXPECT_EQ(pf.remapping.face_glyphs, (std::vector<std::uint16_t>{0, glyphs[0], glyphs[1], glyphs[2]}));
  EXPECT_EQ(pf.remapping.new_ids.at(glyphs[1]), 2);
  // Parsed back: four glyphs, and new glyph 2 has the advance of 'a'.
  hb_blob_t* sub_blob =
      hb_blob_create(pf.subset_font.data(), pf.subset_font.size(), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* sub = hb_face_create(sub_blob, 0);
  EXPECT_EQ(hb_face_get_glyph_count(sub), 4u);
  hb_font_t* sub_font = hb_font_create(sub);
  EXPECT_EQ(hb_font_get_glyph_h_advance(sub_font, 2), advance_a);
  hb_glyph_extents_t extents;
  // A matching advance alone would not show that the outline survived; a positive width does.
  EXPECT_TRUE(hb_font_get_glyph_extents(sub_font, 2, &extents));
  EXPECT_GT(extents.width, 0);
  hb_font_destroy(sub_font);
  hb_face_destroy(sub);
  hb_blob_destroy(sub_blob);
  EXPECT_NE(pf.to_unicode_cmap.find("3 beginbfchar\n"), std::string::npos);
  // Widths are listed for the three drawn glyphs and not for .notdef, so the first code is 1.
  ASSERT_EQ(pf.cid_widths.size(), 3u);
  EXPECT_EQ(pf.cid_widths[0].first, 1);

  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  EXPECT_NE(pdf.find("/BaseFont /LiberationSans"), std::string::npos);
  EXPECT_NE(pdf.find("/CIDToGIDMap /Identity"), std::string::npos);
  // The resource name comes from the document's font id, 3, and not from the object number, 7.
  EXPECT_NE(pdf.find("/F3 7 0 R"), std::string::npos);
  expect_qpdf_accepts(pdf);
  // When pdftotext is installed, another reader has to recover the text from the file, which tests
  // the mapping from codes back to characters.
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    const auto dir = std::filesystem::temp_directory_path() / ("kavlo_pdftext_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "t.pdf", std::ios::binary) << pdf;
    const std::string command = "pdftotext '" + (dir / "t.pdf").string() + "' '" + (dir / "t.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(read_file((dir / "t.txt").string()).find("cab"), std::string::npos);
    std::filesystem::remove_all(dir);
  }
}

// The glyphs name font 7, but the document lists no fonts. Preparation fails with the number of
// that font, whereas a document without text gives an empty set and no error.
TEST(PdfFonts, MissingFaceIsRefused) {
  scene::RenderedDocument doc;
  scene::PositionedGlyphs pg;
  pg.glyph_ids = {1};
  pg.x_advances = {5};
  pg.text = "a";
  pg.font_id = 7;
  doc.pages = {page({PageItem{pg}})};
  const auto prepared = prepare_pdf_fonts(doc);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(format_pdf_error(prepared.error()), "font 7 cannot be embedded in PDF");
  EXPECT_TRUE(prepare_pdf_fonts(scene::RenderedDocument{})->empty());
}

TEST(PdfFonts, UncoveredCharactersAreNamed) {
  const std::string path = font_path();
  if (path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
  // Glyph 0 is .notdef, so the first character, U+4E00, counts as uncovered, while glyph 68 covers
  // the second. The literal is split because the letter a is a hexadecimal digit and would
  // otherwise be read as part of the escape before it.
  auto doc = text_document(path, {0, 68}, "\xE4\xB8\x80" "a");
  const auto found = find_uncovered_characters(doc);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(format_uncovered_character(found[0]), "character U+4E00 on page 1: no face covers it");
}

// Encodes twice with libpng: the first call has no buffer and just reports the size needed, the
// second fills the string. A row stride of 0 means that the pixel rows are packed without gaps.
std::string make_png(int width, int height, int format, const std::vector<unsigned char>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// Builds just enough JPEG structure for code that reads markers. It has no quantisation or Huffman
// tables, so its pixels cannot be decoded.
std::string make_jpeg_header(int components, bool adobe) {
  std::string j = "\xFF\xD8";
  // The length is passed explicitly because the segment contains zero bytes. The literal is split
  // before "Adobe", whose first letter is a hexadecimal digit and would join the escape before it.
  if (adobe) j += std::string("\xFF\xEE\x00\x0E" "Adobe\x00\x64\x00\x00\x00\x00\x02", 16);
  j += "\xFF\xC0";
  // The length counts its own two bytes, one for the precision, two each for height and width, one
  // for the component count and three for each component: 17 for RGB.
  const int length = 8 + 3 * components;
  j += static_cast<char>(length >> 8);
  j += static_cast<char>(length & 0xFF);
  // Height comes before width in a frame header, so these bytes mean 8 bits, 2 rows and 3 columns.
  j += std::string("\x08\x00\x02\x00\x03", 5);
  j += static_cast<char>(components);
  for (int c = 0; c < components; ++c) j += std::string{static_cast<char>(c + 1), '\x11', '\x00'};
  // A scan header and a little entropy-coded data (a stuffed 0xFF among it)
  // run on to the end-of-image marker: the structure a PDF reader needs.
  j += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  j += std::string("\x12\xFF\x00\x34", 4);
  j += "\xFF\xD9";
  return j;
}

TEST(PdfImages, JpegColourSpacesFromTheComponentCount) {
  struct Case {
    int components;
    bool adobe;
    const char* space;
    bool inverted;
  };
  const Case cases[] = {{1, false, "DeviceGray", false}, {3, false, "DeviceRGB", false},
                        {4, false, "DeviceCMYK", false}, {4, true, "DeviceCMYK", true}};
  for (const Case& c : cases) {
    // The declared type is PNG although the bytes are a JPEG, so this also checks that the format
    // is recognised from the content.
    const auto image = detail::prepare_image(make_jpeg_header(c.components, c.adobe), "image/png");
    ASSERT_TRUE(image.has_value()) << c.components;
    EXPECT_TRUE(image->is_jpeg);
    EXPECT_EQ(image->color_space, c.space);
    EXPECT_EQ(image->inverted_cmyk, c.inverted);
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
  }
  scene::RenderedDocument doc;
  doc.pages = {page({PageItem{scene::Image{base::SharedBytes(make_jpeg_header(4, true)), "image/jpeg", {0, 0, 30, 20}, {}, std::nullopt}}})};
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  // Samples stored inverted are passed through as they are, and the Decode array turns each range
  // round so that a reader sees the right ink amounts.
  EXPECT_NE(pdf.find("/Filter /DCTDecode\n  /Width 3\n  /Height 2\n  /ColorSpace /DeviceCMYK\n  /BitsPerComponent 8\n"
                     "  /Decode [1 0 1 0 1 0 1 0]"),
            std::string::npos);
  EXPECT_NE(pdf.find("/XObject <<\n      /Im0_0 7 0 R"), std::string::npos);
}

TEST(PdfImages, PngAlphaBecomesASoftMask) {
  // One half-transparent and one opaque pixel: colour and alpha are split into two planes, of six
  // bytes and two.
  const std::string rgba = make_png(2, 1, PNG_FORMAT_RGBA, {255, 0, 0, 128, 0, 255, 0, 255});
  const auto image = detail::prepare_image(rgba, "image/png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->samples, std::string("\xFF\x00\x00\x00\xFF\x00", 6));
  ASSERT_TRUE(image->alpha.has_value());
  EXPECT_EQ(*image->alpha, std::string("\x80\xFF", 2));
  // An alpha channel that is 255 throughout carries no information, so it is dropped and no soft
  // mask is needed.
  const auto opaque = detail::prepare_image(make_png(1, 1, PNG_FORMAT_RGBA, {1, 2, 3, 255}), "image/png");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_FALSE(opaque->alpha.has_value());
  const auto grey = detail::prepare_image(make_png(2, 2, PNG_FORMAT_GRAY, {0, 50, 100, 150}), "image/png");
  ASSERT_TRUE(grey.has_value());
  EXPECT_EQ(grey->color_space, "DeviceGray");

  scene::RenderedDocument doc;
  // The number after the underscore is the item's index on its page. The link takes index 0, so
  // the picture is Im0_1, although it is the only one.
  doc.pages = {page({PageItem{scene::Link{"http://a", {}}}, PageItem{scene::Image{base::SharedBytes(rgba), "image/png", {1, 2, 3, 4}, {}, std::nullopt}}})};
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  EXPECT_NE(pdf.find("/SMask 8 0 R"), std::string::npos);
  EXPECT_NE(pdf.find("/Im0_1 7 0 R"), std::string::npos);
  expect_qpdf_accepts(pdf);
}

// A PNG written chunk by chunk, its rows given already filtered.
std::string raw_png(std::uint32_t w, std::uint32_t h, int depth, int colour_type, const std::string& rows,
                    int interlace = 0, const std::string& plte = "", const std::string& trns = "") {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    // A PNG checksum covers the chunk's type and data but not its length, so those two are joined
    // first.
    const std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  // compressBound gives an upper limit for the buffer; compress then stores the real size, and the
  // string is cut to it.
  uLongf size = compressBound(rows.size());
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  z.resize(size);
  std::string ihdr = be32(w) + be32(h);
  ihdr += {static_cast<char>(depth), static_cast<char>(colour_type), 0, 0, static_cast<char>(interlace)};
  std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
  // PNG requires the palette before tRNS and both before the image data, so the order of these
  // steps matters.
  if (!plte.empty()) png += chunk("PLTE", plte);
  if (!trns.empty()) png += chunk("tRNS", trns);
  return png + chunk("IDAT", z) + chunk("IEND", "");
}

TEST(PdfImages, EveryPngDepthAndInterlacing) {
  struct Case {
    const char* what;
    std::string png;
    std::string samples;
    std::string alpha;  // empty: opaque
  };
  // Samples are brought to 8 bits. Of 16 bits 0xFFFF gives 0xFF; the bits of 0xA0 are 1010 0000,
  // giving 255, 0, 255 and five zeros. The byte 0x10 holds the palette indices 0 and 1, and since
  // tRNS has one entry, index 1 is opaque. In the Adam7 picture the three rows belong to separate
  // passes that bring pixel 1, pixel 2 and then the whole lower row.
  const Case cases[] = {
      {"16-bit grey", raw_png(2, 1, 16, 0, std::string("\0\xFF\xFF\x00\x00", 5)), std::string("\xFF\x00", 2), ""},
      {"1-bit grey", raw_png(8, 1, 1, 0, std::string("\0\xA0", 2)), std::string("\xFF\0\xFF\0\0\0\0\0", 8), ""},
      {"2-bit palette with a short tRNS", raw_png(2, 1, 2, 3, std::string("\0\x10", 2), 0, std::string("\x10\x20\x30\x40\x50\x60", 6), std::string("\x80", 1)),
       std::string("\x10\x20\x30\x40\x50\x60", 6), std::string("\x80\xFF", 2)},
      {"Adam7 grey", raw_png(2, 2, 8, 0, std::string("\0\x01\0\x02\0\x03\x04", 7), 1), std::string("\x01\x02\x03\x04", 4), ""},
  };
  for (const Case& c : cases) {
    const auto image = detail::prepare_image(c.png, "image/png");
    ASSERT_TRUE(image.has_value()) << c.what << ": " << image.error();
    EXPECT_EQ(image->samples, c.samples) << c.what;
    EXPECT_EQ(image->alpha.value_or(""), c.alpha) << c.what;
  }
}

TEST(PdfImages, EachDistinctPictureIsWrittenOnce) {
  const std::string grey = make_png(3, 2, PNG_FORMAT_GRAY, {0, 50, 100, 150, 200, 250});
  const std::string rgba = make_png(1, 1, PNG_FORMAT_RGBA, {1, 2, 3, 4});
  std::string broken = grey;
  // Forty bytes keep the 8-byte signature and the 25-byte IHDR chunk but cut the next chunk short,
  // so the header reads well and the data does not.
  broken.resize(40);
  // Each page holds its own copy of the bytes: the pictures are told apart
  // by what they hold.
  auto image = [](const std::string& bytes, double x) {
    return PageItem{scene::Image{base::SharedBytes(std::string(bytes)), "image/png", {x, 0, 10, 10}, {}, std::nullopt}};
  };
  scene::RenderedDocument doc;
  // The refused pictures sit at 2_0 and 3_1. They still use up their item index, so the grey
  // picture after one of them is 3_2.
  doc.pages = {page({image(grey, 0), image(rgba, 20)}), page({image(grey, 0)}), page({image(broken, 0)}),
               page({image(rgba, 0), image(broken, 20), image(grey, 40)})};
  std::vector<std::string> diagnostics;
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain, &diagnostics);
  // One grey image, one RGBA image and its soft mask.
  std::size_t images = 0;
  for (std::size_t at = pdf.find("/Subtype /Image"); at != std::string::npos; at = pdf.find("/Subtype /Image", at + 1))
    ++images;
  EXPECT_EQ(images, 3u);
  // Every placement names the object of its picture.
  const std::regex placement(R"(/Im(\d+)_(\d+) (\d+) 0 R)");
  std::map<std::string, std::set<std::string>> numbers;  // picture -> object numbers
  const std::map<std::string, std::string> picture_of = {{"0_0", "grey"}, {"1_0", "grey"}, {"3_2", "grey"},
                                                         {"0_1", "rgba"}, {"3_0", "rgba"}};
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), placement); it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1].str() + "_" + (*it)[2].str();
    // A resource entry for a refused picture would have a key missing from the table and stop the
    // test here.
    ASSERT_TRUE(picture_of.contains(key)) << key;
    numbers[picture_of.at(key)].insert((*it)[3]);
  }
  // A set with one element means that each placement of the picture named the same object.
  EXPECT_EQ(numbers["grey"].size(), 1u);
  EXPECT_EQ(numbers["rgba"].size(), 1u);
  EXPECT_NE(numbers["grey"], numbers["rgba"]);
  // The damaged picture is refused once for each placement.
  ASSERT_EQ(diagnostics.size(), 2u);
  for (const std::string& text : diagnostics)
    EXPECT_NE(text.find("picture drawn as its rectangle in PDF output"), std::string::npos) << text;
  // The grey PNG's own rows are the stream, undone by the predictors.
  EXPECT_NE(pdf.find("/DecodeParms <<\n    /Predictor 15\n    /Colors 1\n    /BitsPerComponent 8\n    /Columns 3\n"),
            std::string::npos);
  expect_qpdf_accepts(pdf);
}

TEST(PdfImages, OversizedAndUnsupportedPicturesAreNamedInDiagnostics) {
  // An IHDR that claims 65535 x 65535 pixels.
  std::string huge = make_png(1, 1, PNG_FORMAT_GRAY, {0});
  // The signature, chunk length and chunk type fill bytes 0 to 15, so the width is at 16 to 19 and
  // the height at 20 to 23, high byte first. 00 00 FF FF is 65535.
  huge[16] = huge[17] = huge[20] = huge[21] = '\0';
  huge[18] = huge[19] = huge[22] = huge[23] = '\xFF';
  const auto refused = detail::prepare_image(huge, "image/png");
  ASSERT_FALSE(refused.has_value());
  const auto webp = detail::prepare_image(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp");
  ASSERT_FALSE(webp.has_value());
  EXPECT_NE(webp.error().find("WebP"), std::string::npos);
  scene::RenderedDocument doc;
  doc.pages = {page({PageItem{scene::Image{base::SharedBytes(huge), "image/png", {1, 2, 3, 4}, {}, std::nullopt}}})};
  std::vector<std::string> diagnostics;
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain, &diagnostics);
  ASSERT_EQ(diagnostics.size(), 1u);
  // Pages are counted from 1 in messages, although resource names count them from 0.
  EXPECT_NE(diagnostics[0].find("page 1"), std::string::npos);
  // The refused picture leaves no trace in the resources: with no image left, the page has no
  // XObject dictionary.
  EXPECT_EQ(pdf.find("/XObject"), std::string::npos);
}

}  // namespace
}  // namespace kavlo::pdf

namespace kavlo::pdf {
namespace {

// Fonts with CFF outlines take another route than TrueType ones: the codes are the face's own
// glyph ids instead of a compact numbering from 1.
TEST(PdfFonts, CffSubsetsSelectGlyphsByTheirCodes) {
  const char* path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "Noto Sans CJK is not installed";
  const std::string bytes = read_file(path);
  hb_blob_t* blob = hb_blob_create(bytes.data(), bytes.size(), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  // The file is a font collection, and index 0 selects its first face.
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  std::vector<std::uint16_t> glyphs;
  for (char32_t c : std::u32string(U"語日")) {
    hb_codepoint_t g = 0;
    ASSERT_TRUE(hb_font_get_nominal_glyph(font, c, &g));
    glyphs.push_back(static_cast<std::uint16_t>(g));
  }
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  scene::RenderedDocument doc = text_document(font_path().empty() ? path : path, glyphs, "語日");
  const auto prepared = prepare_pdf_fonts(doc);
  ASSERT_TRUE(prepared.has_value());
  const PreparedFont& pf = prepared->at(3);
  ASSERT_TRUE(detail::has_cff_outlines(pf.subset_font));
  // Codes are the face's own glyph ids (known as each page is written, before
  // the program is subset with the ids retained), and the program's charset
  // maps CID n to glyph n: a format 2 range from CID 1 over the glyphs after
  // .notdef, appended at the end of the CFF table.
  EXPECT_EQ(pf.remapping.new_ids.at(glyphs[0]), glyphs[0]);
  EXPECT_EQ(pf.remapping.new_ids.at(glyphs[1]), glyphs[1]);
  ASSERT_EQ(pf.cid_widths.size(), 2u);
  // Widths are sorted by code, not by first use, so the smaller glyph id comes first whichever
  // character it belongs to.
  EXPECT_EQ(pf.cid_widths[0].first, std::min(glyphs[0], glyphs[1]));
  // Finds the table's record in the font directory. A record holds tag, checksum, offset and
  // length, four bytes each, which puts the offset at +8 and the length at +12.
  const auto cff_at = pf.subset_font.find("CFF ");
  ASSERT_NE(cff_at, std::string::npos);
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // The cast keeps bytes above 127 from being sign-extended, which would set the higher bits of
    // the result.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(pf.subset_font[at + i]);
    return v;
  };
  const std::uint32_t offset = be32(cff_at + 8), length = be32(cff_at + 12);
  // The glyphs run up to the highest one drawn.
  const unsigned left = std::max(glyphs[0], glyphs[1]) - 1u;
  const std::string range = std::string("\x02\x00\x01", 3) + static_cast<char>(left >> 8) + static_cast<char>(left & 0xFF);
  EXPECT_EQ(pf.subset_font.substr(offset + length - 5, 5), range);
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  EXPECT_NE(pdf.find("/Subtype /CIDFontType0"), std::string::npos);
  EXPECT_NE(pdf.find("/FontFile3 10 0 R"), std::string::npos);
  EXPECT_NE(pdf.find("/Subtype /OpenType"), std::string::npos);
  // The glyph map belongs to TrueType CID fonts; here the charset inside the font program does
  // that work.
  EXPECT_EQ(pdf.find("CIDToGIDMap"), std::string::npos);
  expect_qpdf_accepts(pdf);
}

}  // namespace
}  // namespace kavlo::pdf

namespace kavlo::pdf {
namespace {

// Compares the embedded font with the instance HarfBuzz gives for weight 700, then checks that an
// axis the face lacks is an error and is not ignored.
TEST(PdfFonts, VariableFacesAreEmbeddedAsTheirInstance) {
  const char* path = "/work/shared/fonts/Gelasio[wght].ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the optional variable face is not present";
  const std::string bytes = read_file(path);
  hb_blob_t* blob = hb_blob_create(bytes.data(), bytes.size(), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  const hb_variation_t bold{HB_TAG('w', 'g', 'h', 't'), 700};
  // The weight must be set before the advance is read, or the advance would be that of the default
  // instance.
  hb_font_set_variations(font, &bold, 1);
  hb_codepoint_t glyph = 0;
  ASSERT_TRUE(hb_font_get_nominal_glyph(font, 'm', &glyph));
  // PDF widths are in thousandths of the em, so font units are scaled by 1000 over the units per
  // em. The result stays a fraction, as the expected width is not rounded either.
  const double advance = hb_font_get_glyph_h_advance(font, glyph) * 1000.0 / hb_face_get_upem(face);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  scene::RenderedDocument doc = text_document(path, {static_cast<std::uint16_t>(glyph)}, "m");
  doc.font_uses[0].variations = {{HB_TAG('w', 'g', 'h', 't'), 700}};
  const auto prepared = prepare_pdf_fonts(doc);
  ASSERT_TRUE(prepared.has_value());
  const PreparedFont& pf = prepared->at(3);
  // Without the variation tables the embedded font is static, so a reader cannot fall back to the
  // default weight.
  EXPECT_EQ(pf.subset_font.find("fvar"), std::string::npos);
  EXPECT_EQ(pf.subset_font.find("gvar"), std::string::npos);
  ASSERT_EQ(pf.cid_widths.size(), 1u);
  EXPECT_DOUBLE_EQ(pf.cid_widths[0].second, advance);
  const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
  EXPECT_NE(pdf.find("/BaseFont /LiberationSans-wght700"), std::string::npos);
  expect_qpdf_accepts(pdf);
  // A value the face has no axis for cannot be embedded.
  doc.font_uses[0].variations = {{HB_TAG('x', 'x', 'x', 'x'), 1}};
  EXPECT_FALSE(prepare_pdf_fonts(doc).has_value());
}

}  // namespace
}  // namespace kavlo::pdf

namespace kavlo::pdf {
namespace {

// The pixels pdftoppm draws of a one-page file at 72 dpi, RGB triples; empty
// when pdftoppm is not installed.
std::string pdftoppm_pixels(const std::string& pdf, std::uint32_t& width, std::uint32_t& height) {
  // An empty result leaves width and height untouched, so a caller tests the pixels before using
  // them.
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) return {};
  const auto dir = std::filesystem::temp_directory_path() / ("kavlo_ppm_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "in.pdf", std::ios::binary) << pdf;
  // With -singlefile the output is named out.ppm without a page number, and at 72 dpi one point of
  // the page is one pixel.
  const std::string command = "pdftoppm -r 72 -singlefile '" + (dir / "in.pdf").string() + "' '" +
                              (dir / "out").string() + "' >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  const std::string ppm = rc == 0 ? read_file((dir / "out.ppm").string()) : "";
  std::filesystem::remove_all(dir);
  EXPECT_EQ(rc, 0);
  // "P6\n{w} {h}\n255\n" then the samples.
  std::size_t at = 0;
  // Skips white space, returns the next word and stops on the white space after it. At the end of
  // the data it returns an empty string, so output from a failed run is refused by the P6 test.
  auto field = [&]() {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    const std::size_t start = at;
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    return ppm.substr(start, at - start);
  };
  if (field() != "P6") return {};
  width = static_cast<std::uint32_t>(std::stoul(field()));
  height = static_cast<std::uint32_t>(std::stoul(field()));
  field();
  // Exactly one byte separates the header from the samples. Skipping more white space here could
  // swallow samples that happen to have such a value.
  return ppm.substr(at + 1);
}

// Filtered rows (filter type 0, or Paeth on every row after the first) of
// samples that change along the row and down the picture.
std::string png_rows(std::uint32_t w, std::uint32_t h, int depth, int channels, bool paeth = false) {
  // Rows are rounded up to whole bytes: 7 pixels of 1 bit need 1 byte, and 7 pixels of three
  // 16-bit channels need 42.
  const std::size_t row_bytes = (std::size_t{w} * channels * depth + 7) / 8;
  std::vector<std::string> raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::string row(row_bytes, '\0');
    // The steps of 37 along the row and 101 down the picture make neighbours differ, so a shifted
    // or swapped row shows up in the comparison.
    for (std::size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<char>((i * 37 + y * 101 + 11) & 0xFF);
    raw.push_back(std::move(row));
  }
  // Paeth looks back by whole pixels but never by less than one byte, so depths below 8 bits use
  // the byte before.
  const std::size_t bpp = std::max<std::size_t>(1, static_cast<std::size_t>(channels * depth / 8));
  std::string out;
  for (std::uint32_t y = 0; y < h; ++y) {
    if (!paeth || y == 0) {
      out += '\0';
      out += raw[y];
      continue;
    }
    out += '\4';
    for (std::size_t i = 0; i < row_bytes; ++i) {
      // Left, above and upper left are taken from the unfiltered rows, as these are the values a
      // decoder has restored by then. Outside the row they count as 0.
      const int a = i >= bpp ? static_cast<unsigned char>(raw[y][i - bpp]) : 0;
      const int b = static_cast<unsigned char>(raw[y - 1][i]);
      const int c = i >= bpp ? static_cast<unsigned char>(raw[y - 1][i - bpp]) : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Ties go to left, then above, then upper left; the decoder applies the same order. With one
      // 8-bit channel, byte 1 of row 1 has 112, 48 and 11 around it: the estimate is 149, left is
      // nearest, and the byte 149 is stored as 37.
      const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      out += static_cast<char>(static_cast<unsigned char>(raw[y][i]) - predicted);
    }
  }
  return out;
}

// Values wrap at 256. As 13 is odd, no red value repeats within 256 entries, so a wrong index
// always shows as a wrong colour.
std::string palette_of(int entries) {
  std::string plte;
  for (int i = 0; i < entries; ++i) plte += {static_cast<char>(i * 13), static_cast<char>(255 - i * 7), static_cast<char>(i * 29)};
  return plte;
}

// Each kind of PNG is carried into the file as it is stored where PDF's PNG
// predictors can express it (grey of every depth, RGB of 8 and 16 bits,
// indexed colour of every depth, with or without filtering), and decoded and
// compressed anew where they cannot (an alpha channel, a tRNS chunk,
// interlacing); either way pdftoppm draws the pixels kavlo's own decoder
// gives.
TEST(PdfImages, StoredPngsAreCarriedWhereThePredictorsExpressThem) {
  // With a width of 7, rows below 8 bits end inside a byte, so a mistake in handling the padding
  // bits would be seen.
  constexpr std::uint32_t w = 7, h = 5;
  struct Case {
    const char* what;
    std::string png;
    bool carried;
    const char* colour_space;  // as the image dictionary names it
  };
  // For indexed colour the expected text is the start of the array, whose number is the highest
  // index: 2 entries give 1 and 256 give 255.
  const Case cases[] = {
      {"grey 1", raw_png(w, h, 1, 0, png_rows(w, h, 1, 1)), true, "/DeviceGray"},
      {"grey 2", raw_png(w, h, 2, 0, png_rows(w, h, 2, 1)), true, "/DeviceGray"},
      {"grey 4", raw_png(w, h, 4, 0, png_rows(w, h, 4, 1)), true, "/DeviceGray"},
      {"grey 8, Paeth", raw_png(w, h, 8, 0, png_rows(w, h, 8, 1, true)), true, "/DeviceGray"},
      {"grey 16", raw_png(w, h, 16, 0, png_rows(w, h, 16, 1)), true, "/DeviceGray"},
      {"RGB 8, Paeth", raw_png(w, h, 8, 2, png_rows(w, h, 8, 3, true)), true, "/DeviceRGB"},
      {"RGB 16", raw_png(w, h, 16, 2, png_rows(w, h, 16, 3)), true, "/DeviceRGB"},
      {"palette 1", raw_png(w, h, 1, 3, png_rows(w, h, 1, 1), 0, palette_of(2)), true, "[/Indexed /DeviceRGB 1 <"},
      {"palette 2", raw_png(w, h, 2, 3, png_rows(w, h, 2, 1), 0, palette_of(4)), true, "[/Indexed /DeviceRGB 3 <"},
      {"palette 4", raw_png(w, h, 4, 3, png_rows(w, h, 4, 1), 0, palette_of(16)), true, "[/Indexed /DeviceRGB 15 <"},
      {"palette 8", raw_png(w, h, 8, 3, png_rows(w, h, 8, 1), 0, palette_of(256)), true, "[/Indexed /DeviceRGB 255 <"},
      {"grey and alpha", raw_png(w, h, 8, 4, png_rows(w, h, 8, 2)), false, "/DeviceGray"},
      {"RGBA", raw_png(w, h, 8, 6, png_rows(w, h, 8, 4)), false, "/DeviceRGB"},
      {"keyed RGB", raw_png(w, h, 8, 2, png_rows(w, h, 8, 3), 0, "", std::string(6, '\x0B')), false, "/DeviceRGB"},
      {"palette with tRNS", raw_png(w, h, 8, 3, png_rows(w, h, 8, 1), 0, palette_of(256), std::string(1, '\x80')),
       false, "/DeviceRGB"},
      {"interlaced grey", raw_png(2, 2, 8, 0, std::string("\0\x01\0\x02\0\x03\x04", 7), 1), false, "/DeviceGray"},
  };
  for (const Case& c : cases) {
    const auto decoded = detail::prepare_image(c.png, "image/png");
    ASSERT_TRUE(decoded.has_value()) << c.what << ": " << decoded.error();
    // Each source pixel covers 8 × 8 pixels of pdftoppm's page, whose
    // centres are compared.
    constexpr std::uint32_t kScale = 8;
    // One point per pixel at 72 dpi makes the 7 by 5 picture a page of 56 by 40 points that it
    // fills exactly.
    const double pw = decoded->width * kScale, ph = decoded->height * kScale;
    scene::RenderedDocument doc;
    doc.pages = {page({PageItem{scene::Image{base::SharedBytes(c.png), "image/png", {0, 0, pw, ph}, {}, std::nullopt}}}, pw, ph)};
    const std::string pdf = *write_pdf_document(doc, PdfProfile::Plain);
    // The predictor entry shows which route was taken, since pictures that are decoded and
    // compressed anew are written without it.
    EXPECT_EQ(pdf.find("/Predictor 15") != std::string::npos, c.carried) << c.what;
    EXPECT_NE(pdf.find("/ColorSpace " + std::string(c.colour_space)), std::string::npos) << c.what;
    expect_qpdf_accepts(pdf);
    // The pixels over white, as kavlo decodes them.
    std::string expected;
    const bool grey = decoded->color_space == "DeviceGray";
    for (std::size_t i = 0; i < std::size_t{decoded->width} * decoded->height; ++i) {
      const double alpha = decoded->alpha ? static_cast<unsigned char>((*decoded->alpha)[i]) / 255.0 : 1.0;
      for (int k = 0; k < 3; ++k) {
        // A grey picture has one sample per pixel, repeated here for red, green and blue because
        // pdftoppm answers in RGB.
        const double v = static_cast<unsigned char>(decoded->samples[grey ? i : 3 * i + k]);
        // Blends over the white page: a sample of 0 with alpha 128 gives 255 - 128 = 127.
        expected += static_cast<char>(std::lround(v * alpha + 255.0 * (1 - alpha)));
      }
    }
    std::uint32_t got_w = 0, got_h = 0;
    const std::string drawn = pdftoppm_pixels(pdf, got_w, got_h);
    if (drawn.empty()) continue;  // pdftoppm is not installed
    ASSERT_EQ(got_w, decoded->width * kScale) << c.what;
    ASSERT_EQ(got_h, decoded->height * kScale) << c.what;
    ASSERT_EQ(drawn.size(), expected.size() * kScale * kScale) << c.what;
    int worst = 0;
    for (std::uint32_t y = 0; y < decoded->height; ++y)
      for (std::uint32_t x = 0; x < decoded->width; ++x)
        for (int k = 0; k < 3; ++k) {
          const std::size_t centre = ((std::size_t{y} * kScale + kScale / 2) * got_w + x * kScale + kScale / 2) * 3 + k;
          const std::size_t source = (std::size_t{y} * decoded->width + x) * 3 + k;
          worst = std::max(worst, std::abs(static_cast<unsigned char>(drawn[centre]) -
                                           static_cast<unsigned char>(expected[source])));
        }
    // A difference of one step is allowed for rounding while blending.
    EXPECT_LE(worst, 1) << c.what;
  }
}

// Pages go into the file as they are added and can be let go of at once: a
// picture met again on a later page is drawn by the object written with the
// first page, and the subset font holds the glyphs of every page, each drawn
// with the code it got when its page was written.
TEST(PdfFileWriter, PagesAreWrittenAsTheyComeAndLetGoOf) {
  const std::string path = font_path();
  if (path.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
  // Supplies the font list for both pages. It names the face but not the glyphs, so glyph 70,
  // first met on the second page, has to be picked up from that page.
  const scene::RenderedDocument fonts = text_document(path, {68, 69}, "ab");
  const std::string png = raw_png(4, 3, 8, 2, png_rows(4, 3, 8, 3));
  // The count of 2 matches the two pages added below, which are then found as objects 5 and 6.
  PdfFileWriter writer(PdfProfile::Plain, std::nullopt, 2);
  std::vector<std::string> notes;
  std::size_t written = 0;
  for (const std::vector<std::uint16_t>& glyphs : {std::vector<std::uint16_t>{68, 69}, std::vector<std::uint16_t>{70, 68}}) {
    scene::RenderedDocument one = text_document(path, glyphs, glyphs[0] == 68 ? "ab" : "ca");
    auto drawn = std::make_shared<scene::PageModel>(*one.pages[0]);
    drawn->items.push_back(PageItem{scene::Image{base::SharedBytes(std::string(png)), "image/png", {0, 0, 40, 30}, {}, std::nullopt}});
    writer.add_page(*drawn, fonts.font_uses, notes);
    EXPECT_EQ(drawn.use_count(), 1);  // the writer keeps no reference to the page
    // The page is destroyed before the file is finished, so whatever the writer still needs must
    // have been written or copied by now.
    drawn.reset();
    EXPECT_EQ(writer.page_count(), ++written);
  }
  // Finishing consumes the writer, so no page can be added after this.
  const auto pdf = std::move(writer).finish();
  ASSERT_TRUE(pdf.has_value());
  EXPECT_TRUE(notes.empty());
  // One image object, named by both pages.
  std::size_t images = 0;
  for (auto at = pdf->find("/Subtype /Image"); at != std::string::npos; at = pdf->find("/Subtype /Image", at + 1)) ++images;
  EXPECT_EQ(images, 1u);
  const std::string first = object_body(*pdf, 5), second = object_body(*pdf, 6);
  // Returns the text between the resource name and the end of the line, which is the object
  // reference, or an empty string when the page has no image.
  const auto image_ref = [](const std::string& body) {
    const auto at = body.find("/Im");
    return at == std::string::npos ? std::string() : body.substr(body.find(' ', at), body.find('\n', at) - body.find(' ', at));
  };
  // Checked first because two pages without an image would give equal empty strings and pass the
  // comparison below.
  EXPECT_FALSE(image_ref(first).empty());
  EXPECT_EQ(image_ref(first), image_ref(second));
  // Codes in order of first use over both pages: a 1, b 2, c 3.
  const auto prepared = prepare_pdf_fonts([&] {
    // Joins both pages in one document, so that preparing it as a whole has to number the glyphs
    // just as the two separate pages are expected to.
    scene::RenderedDocument both = fonts;
    both.pages.push_back(text_document(path, {70, 68}, "ca").pages[0]);
    return both;
  }());
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->at(3).remapping.new_ids.at(70), 3);
  EXPECT_NE(pdf->find("/FontFile2"), std::string::npos);
  expect_qpdf_accepts(*pdf);
  // The pixels are not compared; the call is made because it expects pdftoppm to draw the file
  // without an error.
  std::uint32_t pw = 0, ph = 0;
  (void)pdftoppm_pixels(*pdf, pw, ph);
}

}  // namespace
}  // namespace kavlo::pdf
