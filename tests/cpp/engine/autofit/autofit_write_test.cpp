// Autofit authoring: the namespace check of a part, the values written into
// owner shapes of a staged package, and the publication of that package.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "deck_fixture.h"
#include "engine/autofit/autofit_preflight.h"
#include "engine/autofit/autofit_write.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"

namespace autofit_write_test {

namespace {

using namespace deck_fixture;
using kavlo::engine::AutofitOwner;
using kavlo::engine::AutofitValue;

const std::string kPart = "/ppt/slides/slide1.xml";
const std::string kRender = "presentation render failed: ";

// --- Namespace preflight ------------------------------------------------

std::string preflight_text(std::string_view xml) {
  // Folds success into "ok", so a table can list both outcomes in one column.
  auto r = kavlo::engine::preflight_autofit_namespaces(xml, kPart);
  return r ? std::string("ok") : r.error().message();
}

// The body lands directly inside p:sp. Extra declarations are pasted into the root tag as they
// are, so they must begin with a space.
std::string in_sld(std::string_view body, std::string_view extra_ns = "") {
  return "<p:sld" + kNs + std::string(extra_ns) + "><p:cSld><p:spTree><p:sp>" + std::string(body) +
         "</p:sp></p:spTree></p:cSld></p:sld>";
}

// Built from kRender, which has to stay above it: globals of one file are initialised in the order
// they are defined.
const std::string kRefused =
    kRender + "autofit authoring refuses foreign or unbound owner/choice namespace in /ppt/slides/slide1.xml: ";

struct PreflightCase {
  const char* name;
  std::string xml;
  std::string expected;
};

// The check covers a bodyPr directly under a txBody that is itself a known owner, and the autofit
// choices directly under that bodyPr. Anything deeper, outside an owner or inside a foreign txBody
// is ignored, whatever its namespace. The rows with a self-closed or finished owner show that its
// state ends with it: a later x:bodyPr must not count as its child.
TEST(AutofitPreflight, OwnersAndChoicesMustBeDrawingMl) {
  const std::vector<PreflightCase> cases = {
      {"usual prefixes", in_sld("<p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr><a:p/></p:txBody>"), "ok"},
      {"table cell owner", in_sld("<a:txBody><a:bodyPr><a:spAutoFit/></a:bodyPr></a:txBody>"), "ok"},
      {"foreign bodyPr", in_sld("<p:txBody><x:bodyPr/></p:txBody>", " xmlns:x=\"urn:other\""),
       kRefused + "x:bodyPr"},
      {"foreign choice", in_sld("<p:txBody><a:bodyPr><b:spAutoFit/></a:bodyPr></p:txBody>", " xmlns:b=\"urn:b\""),
       kRefused + "b:spAutoFit"},
      {"unbound choice prefix", in_sld("<p:txBody><a:bodyPr><b:noAutofit/></a:bodyPr></p:txBody>"),
       kRefused + "b:noAutofit"},
      {"unprefixed without default", in_sld("<p:txBody><bodyPr/></p:txBody>"), kRefused + "bodyPr"},
      {"unprefixed under DrawingML default",
       in_sld("<p:txBody><bodyPr xmlns=\"" + kDml + "\"><normAutofit/></bodyPr></p:txBody>"), "ok"},
      {"empty owner is no owner", in_sld("<p:txBody/><x:bodyPr xmlns:x=\"urn:x\"/>"), "ok"},
      {"foreign txBody is ignored whole",
       in_sld("<x:txBody xmlns:x=\"urn:x\"><x:bodyPr><x:spAutoFit/></x:bodyPr></x:txBody>"), "ok"},
      {"choice nested below bodyPr is not checked",
       in_sld("<p:txBody><a:bodyPr><a:extLst><b:normAutofit xmlns:b=\"urn:b\"/></a:extLst></a:bodyPr></p:txBody>"),
       "ok"},
      {"bodyPr deeper than the owner's children",
       in_sld("<p:txBody><a:p><x:bodyPr xmlns:x=\"urn:x\"/></a:p></p:txBody>"), "ok"},
      {"bodyPr outside any owner", in_sld("<x:bodyPr xmlns:x=\"urn:x\"/>"), "ok"},
      {"owner closes", in_sld("<p:txBody><a:bodyPr/></p:txBody><p:spPr><x:bodyPr xmlns:x=\"urn:x\"/></p:spPr>"),
       "ok"},
  };
  for (const PreflightCase& c : cases) EXPECT_EQ(preflight_text(c.xml), c.expected) << c.name;
}

// Three ways to be unreadable: a wrong end tag, broken markup, and input that stops while elements
// are open. Each must give an error with the part's name, not count as a part without owners.
TEST(AutofitPreflight, UnreadableXmlNamesThePartAndTheParserMessage) {
  const std::string prefix = kRender + "autofit authoring namespace preflight in /ppt/slides/slide1.xml: ";
  const std::string mismatched = preflight_text(in_sld("<p:txBody><a:bodyPr></p:txBody>"));
  EXPECT_TRUE(mismatched.starts_with(prefix)) << mismatched;
  // Searches for the key phrase only, so that details around it, such as a position, are free to
  // change.
  EXPECT_NE(mismatched.find("expected </a:bodyPr>, found </p:txBody>"), std::string::npos) << mismatched;
  const std::string broken = preflight_text("<p:sld" + kNs + "><p:cSld <");
  EXPECT_TRUE(broken.starts_with(prefix)) << broken;
  // Both open tags are well formed, so only the check at the end of the input can notice this one.
  EXPECT_EQ(preflight_text("<p:sld" + kNs + "><p:cSld>"), prefix + "end of input inside an open element");
}

// --- Owner-prefixed errors ------------------------------------------------

TEST(AutofitOwnerError, FormsPartPathAndCell) {
  // Covers the three shapes of a path in the message: one index, several joined by a comma and a
  // space, and none, which leaves bare brackets. A cell prints its row first, then its column.
  const std::vector<std::uint64_t> path{4};
  EXPECT_EQ(kavlo::engine::autofit_owner_error("/ppt/slides/slide2.xml", path, std::nullopt, "text owner disappeared")
                .message(),
            kRender + "autofit /ppt/slides/slide2.xml [4] cell None: text owner disappeared");
  const std::vector<std::uint64_t> nested{0, 3};
  EXPECT_EQ(kavlo::engine::autofit_owner_error("/p.xml", nested, kavlo::engine::AutofitCell{1, 2}, "m").message(),
            kRender + "autofit /p.xml [0, 3] cell Some((1, 2)): m");
  EXPECT_EQ(kavlo::engine::autofit_owner_error("/p.xml", {}, std::nullopt, "m").message(),
            kRender + "autofit /p.xml [] cell None: m");
}

// --- Writing values into parts --------------------------------------------

const std::string kSlideContentType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";

// The id only fills attributes. Owners are found by position, so the shape with id 2 is at path
// {0} when it comes first. Shape properties go before the body, as the schema orders them.
std::string sp(std::string_view id, std::string_view body, std::string_view sppr = "<p:spPr/>") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::string(id) + "\" name=\"S" + std::string(id) +
         "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>" + std::string(sppr) + std::string(body) + "</p:sp>";
}

// The two group property elements ahead of the children do not count in owner paths: the first
// child passed in has index 0.
std::string slide_with(std::string_view children) {
  return "<p:sld" + kNs +
         "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         std::string(children) + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// One part and its content type are all that the writes under test need; there are no
// relationships. The type has to be registered, because it decides how the part is read.
Package package_with(const std::string& part, const std::string& bytes, const std::string& type = kSlideContentType) {
  Package p;
  p.content_types.overrides.assign(part, type);
  p.set_part_bytes(part, bytes);
  return p;
}

// Returns a copy, so text taken before a write can be compared with the bytes after it. The part
// must exist, since the lookup is dereferenced unchecked.
std::string part_text(const Package& p, const std::string& part) { return std::string(p.part_bytes(part)->view()); }

// Defaults to a shape on the slide; table text also needs a cell, given as row and column from
// zero.
AutofitOwner owner_at(std::vector<std::uint64_t> path, std::optional<kavlo::engine::AutofitCell> cell = std::nullopt,
                      std::string part = kPart) {
  return AutofitOwner{cell, std::move(part), std::move(path), ""};
}

// Gives the count as text. The search goes on one character after each hit, so overlapping matches
// would count separately.
std::string count_text(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return std::to_string(n);
}

// Mixes the places where a size can sit: a run with its own size, a break and a run without
// properties, and a field in a second paragraph. The fontScale gives the tests an old autofit
// setting to see removed.
const std::string kTwoRunBody =
    "<p:txBody><a:bodyPr anchor=\"ctr\"><a:normAutofit fontScale=\"90000\"/></a:bodyPr><a:lstStyle/>"
    "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"2400\"/><a:t>One</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r></a:p>"
    "<a:p><a:fld id=\"{5C2B4E8A-0D2B-4E8A-9C2B-4E8A0D2B4E8A}\" type=\"slidenum\"><a:t>1</a:t></a:fld></a:p>"
    "</p:txBody>";

TEST(ApplyFitText, PointSizeSetsEveryRunWrapAndNoAutofit) {
  Package p = package_with(kPart, slide_with(sp("2", kTwoRunBody)));
  // Sizes are passed in points and stored in hundredths, so 17 becomes sz="1700". No family is
  // given, so typefaces must stay untouched.
  auto changed = kavlo::engine::apply_fit_text(p, owner_at({0}), kavlo::engine::autofit_point_size(17, std::nullopt));
  ASSERT_TRUE(changed) << changed.error().message();
  // The result has two layers: the assertion above asks whether the call succeeded, this one
  // whether it changed the part.
  EXPECT_TRUE(*changed);
  const std::string out = part_text(p, kPart);
  // The fixed size is paired with square wrapping and no autofit, while the existing anchor
  // attribute stays.
  EXPECT_NE(out.find("<a:bodyPr anchor=\"ctr\" wrap=\"square\"><a:noAutofit/></a:bodyPr>"), std::string::npos) << out;
  EXPECT_EQ(out.find("fontScale"), std::string::npos);
  // Two paragraphs: default and end properties each, two runs, a break, a field.
  EXPECT_EQ(count_text(out, "sz=\"1700\""), "8") << out;
  // Equal to the count of 1700 above, which proves that no other size is left, including the run's
  // former 2400.
  EXPECT_EQ(count_text(out, "sz=\""), "8") << out;
  EXPECT_NE(out.find("<a:t>One</a:t>"), std::string::npos);
  EXPECT_EQ(count_text(out, "<a:p>"), "2");
  EXPECT_EQ(out.find("typeface"), std::string::npos);

  // The same size again changes nothing: same model, same bytes.
  const std::string before = out;
  auto again = kavlo::engine::apply_fit_text(p, owner_at({0}), kavlo::engine::autofit_point_size(17, std::nullopt));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  // Comparing bytes is stricter than the flag: a rewrite that only reformatted the part would fail
  // here.
  EXPECT_EQ(part_text(p, kPart), before);
}

// The family goes to the latin, ea and cs fonts, adding those that are absent. The sym font keeps
// its typeface, and latin keeps its panose attribute even though that described the replaced font.
TEST(ApplyFitText, FamilyReplacesTypefacesAndKeepsTheirOtherAttributes) {
  const std::string body =
      "<p:txBody><a:bodyPr/><a:p><a:r><a:rPr sz=\"1000\"><a:latin typeface=\"Arial\" panose=\"020B0604020202020204\"/>"
      "<a:sym typeface=\"Wingdings\"/></a:rPr><a:t>x</a:t></a:r></a:p></p:txBody>";
  Package p = package_with(kPart, slide_with(sp("2", body)));
  auto changed = kavlo::engine::apply_fit_text(p, owner_at({0}), kavlo::engine::autofit_point_size(12, "Carlito"));
  ASSERT_TRUE(changed) << changed.error().message();
  const std::string out = part_text(p, kPart);
  EXPECT_NE(out.find("<a:latin typeface=\"Carlito\" panose=\"020B0604020202020204\"/>"), std::string::npos) << out;
  EXPECT_NE(out.find("<a:ea typeface=\"Carlito\"/><a:cs typeface=\"Carlito\"/><a:sym typeface=\"Wingdings\"/>"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Arial"), std::string::npos);
}

// The pair is in thousandths of a percent: 85000 is 85 % and 20000 is 20 %. Unlike a point size,
// it leaves the wrap attribute alone, so "none" must survive.
TEST(ApplyFitText, NormalPairReplacesTheAutofitChoice) {
  const std::string body = "<p:txBody><a:bodyPr wrap=\"none\"><a:noAutofit/></a:bodyPr><a:p/></p:txBody>";
  Package p = package_with(kPart, slide_with(sp("2", body)));
  auto changed = kavlo::engine::apply_fit_text(p, owner_at({0}), kavlo::engine::autofit_normal_pair(85000, 20000));
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(*changed);
  EXPECT_NE(part_text(p, kPart).find(
                "<a:bodyPr wrap=\"none\"><a:normAutofit fontScale=\"85000\" lnSpcReduction=\"20000\"/></a:bodyPr>"),
            std::string::npos)
      << part_text(p, kPart);
  // Writing an equal pair again succeeds but reports no change.
  auto same = kavlo::engine::apply_fit_text(p, owner_at({0}), kavlo::engine::autofit_normal_pair(85000, 20000));
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
}

TEST(ApplyFitText, ResizeSetsOffsetAndExtentKeepingRotation) {
  const std::string plain = sp("2", "<p:txBody><a:bodyPr><a:spAutoFit/></a:bodyPr><a:p/></p:txBody>");
  Package p = package_with(kPart, slide_with(plain));
  // This asserts success only; whether anything changed shows in the text below. The shape has
  // empty properties, so the write has to create the whole transform.
  ASSERT_TRUE(kavlo::engine::apply_fit_text(p, owner_at({0}), kavlo::engine::autofit_resize(10, 20, 300, 400)));
  EXPECT_NE(part_text(p, kPart).find("<p:spPr><a:xfrm><a:off x=\"10\" y=\"20\"/><a:ext cx=\"300\" cy=\"400\"/>"
                                     "</a:xfrm></p:spPr>"),
            std::string::npos)
      << part_text(p, kPart);

  // Here a transform exists, so only its four numbers may change. Rotation, flip and the geometry
  // that follows must come through.
  const std::string rotated =
      sp("2", "<p:txBody><a:bodyPr/><a:p/></p:txBody>",
         "<p:spPr><a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>");
  Package q = package_with(kPart, slide_with(rotated));
  ASSERT_TRUE(kavlo::engine::apply_fit_text(q, owner_at({0}), kavlo::engine::autofit_resize(5, 6, 7, 8)));
  EXPECT_NE(part_text(q, kPart).find("<a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"5\" y=\"6\"/>"
                                     "<a:ext cx=\"7\" cy=\"8\"/></a:xfrm><a:prstGeom"),
            std::string::npos)
      << part_text(q, kPart);
}

// A connector has neither a text body nor the kind of element a resize accepts, so each sort of
// value is refused on it.
const std::string kCxn =
    "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"3\" name=\"C\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>";
// The inner shape is reached through the group's index and then its own, {2, 0} in the decks
// below.
const std::string kGroup =
    "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"4\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
    sp("5", "<p:txBody><a:bodyPr/><a:p><a:r><a:t>in group</a:t></a:r></a:p></p:txBody>") + "</p:grpSp>";
// One row of two cells, the second without a text body. That separates a cell that is absent from
// one that exists but has no text to fit.
const std::string kTable =
    "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"6\" name=\"T\"/><p:cNvGraphicFramePr/><p:nvPr/>"
    "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></p:xfrm><a:graphic>"
    "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>"
    "<a:gridCol w=\"50\"/><a:gridCol w=\"50\"/></a:tblGrid><a:tr h=\"100\">"
    "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>A</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>"
    "<a:tc><a:tcPr/></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";

struct RefusalCase {
  const char* name;
  AutofitOwner owner;
  AutofitValue value;
  std::string message;
};

TEST(ApplyFitText, RefusalsNameTheOwner) {
  // The order fixes the paths used below: shape 0, connector 1, group 2, table 3. Putting anything
  // ahead of them would shift the expected messages.
  const std::string deck = slide_with(sp("2", kTwoRunBody) + kCxn + kGroup + kTable);
  const AutofitValue size = kavlo::engine::autofit_point_size(10, std::nullopt);
  const AutofitValue pair = kavlo::engine::autofit_normal_pair(100000, 0);
  const AutofitValue resize = kavlo::engine::autofit_resize(0, 0, 1, 1);
  const std::string at = kRender + "autofit /ppt/slides/slide1.xml ";
  // The message tells how far the lookup got. A path that cannot be followed, whether empty, too
  // long or through something that is not a group, gives "owner path disappeared". One that
  // arrives at an element without the wanted text gives "text owner disappeared". A resize is
  // refused by the kind of element, so the table frame fails even with a valid cell.
  const std::vector<RefusalCase> cases = {
      {"connector, size", owner_at({1}), size, at + "[1] cell None: text owner disappeared"},
      {"connector, pair", owner_at({1}), pair, at + "[1] cell None: text owner disappeared"},
      {"connector, resize", owner_at({1}), resize, at + "[1] cell None: resize owner is not a shape"},
      {"table frame, resize", owner_at({3}, kavlo::engine::AutofitCell{0, 0}), resize,
       at + "[3] cell Some((0, 0)): resize owner is not a shape"},
      {"row beyond the table", owner_at({3}, kavlo::engine::AutofitCell{1, 0}), size,
       at + "[3] cell Some((1, 0)): text owner disappeared"},
      {"column beyond the row", owner_at({3}, kavlo::engine::AutofitCell{0, 2}), size,
       at + "[3] cell Some((0, 2)): text owner disappeared"},
      {"cell without a body", owner_at({3}, kavlo::engine::AutofitCell{0, 1}), size,
       at + "[3] cell Some((0, 1)): text owner disappeared"},
      {"cell on a shape", owner_at({0}, kavlo::engine::AutofitCell{0, 0}), size,
       at + "[0] cell Some((0, 0)): text owner disappeared"},
      {"index beyond the tree", owner_at({4}), size, at + "[4] cell None: owner path disappeared"},
      {"empty path", owner_at({}), size, at + "[] cell None: owner path disappeared"},
      {"through a non-group", owner_at({0, 0}), size, at + "[0, 0] cell None: owner path disappeared"},
      {"beyond the group", owner_at({2, 1}), size, at + "[2, 1] cell None: owner path disappeared"},
  };
  for (const RefusalCase& c : cases) {
    // A fresh package for each case, so that no row depends on what an earlier one left behind.
    Package p = package_with(kPart, deck);
    auto r = kavlo::engine::apply_fit_text(p, c.owner, c.value);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
    // A refused write must leave the part byte for byte as it was.
    EXPECT_EQ(part_text(p, kPart), deck) << c.name;
  }
}

TEST(ApplyFitText, PartKindsAndMissingParts) {
  // The chart type is known to the package but is not one that holds fitted text owners.
  Package chart = package_with("/ppt/charts/chart1.xml", "<c:chartSpace/>",
                               "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
  auto r = kavlo::engine::apply_fit_text(chart, owner_at({0}, std::nullopt, "/ppt/charts/chart1.xml"),
                                         kavlo::engine::autofit_normal_pair(100000, 0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kRender + "autofit /ppt/charts/chart1.xml [0] cell None: unsupported physical part kind");

  // Path and XML are those of a slide, yet without a registered content type the part is refused:
  // the kind comes from the type and not from the name. The tree is empty too, so the kind is
  // judged before the owner path is followed.
  Package untyped;
  untyped.set_part_bytes(kPart, slide_with(""));
  r = kavlo::engine::apply_fit_text(untyped, owner_at({0}), kavlo::engine::autofit_normal_pair(100000, 0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kRender + "autofit /ppt/slides/slide1.xml [0] cell None: unsupported physical part kind");

  // A part that is not there is reported by the package itself, hence a message without the owner
  // prefix.
  Package none;
  r = kavlo::engine::apply_fit_text(none, owner_at({0}), kavlo::engine::autofit_normal_pair(100000, 0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "package part is missing: /ppt/slides/slide1.xml");

  // Spaces for the parser's own wording are left open: only the owner prefix in front of it is
  // checked.
  Package broken = package_with(kPart, "<p:sld" + kNs + "><p:cSld><p:spTree></p:sld>");
  r = kavlo::engine::apply_fit_text(broken, owner_at({0}), kavlo::engine::autofit_normal_pair(100000, 0));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with(kRender + "autofit /ppt/slides/slide1.xml [0] cell None: "))
      << r.error().message();
}

// Two writes to one part: the second starts from the bytes left by the first, so finding both
// sizes shows that neither undid the other.
TEST(ApplyFitText, GroupMembersCellsAndOtherShapesStayApart) {
  const std::string deck = slide_with(sp("2", kTwoRunBody) + kCxn + kGroup + kTable);
  Package p = package_with(kPart, deck);
  ASSERT_TRUE(kavlo::engine::apply_fit_text(p, owner_at({2, 0}), kavlo::engine::autofit_point_size(9, std::nullopt)));
  ASSERT_TRUE(kavlo::engine::apply_fit_text(p, owner_at({3}, kavlo::engine::AutofitCell{0, 0}),
                                            kavlo::engine::autofit_point_size(8, std::nullopt)));
  const std::string out = part_text(p, kPart);
  // The size has to sit directly before its own text, which ties each value to the right owner: 9
  // points in the group, 8 in the cell.
  EXPECT_NE(out.find("sz=\"900\"/><a:t>in group</a:t>"), std::string::npos) << out;
  EXPECT_NE(out.find("sz=\"800\"/><a:t>A</a:t>"), std::string::npos) << out;
  // The first shape keeps its bytes.
  EXPECT_NE(out.find(sp("2", kTwoRunBody)), std::string::npos) << out;
  // The neighbouring cell must not gain a text body.
  EXPECT_NE(out.find("<a:tc><a:tcPr/></a:tc>"), std::string::npos) << out;
}

TEST(ApplyFitText, NotesSlidesLayoutsAndMastersAreWrittenByTheirWriters) {
  const std::string body = "<p:txBody><a:bodyPr/><a:p><a:r><a:t>n</a:t></a:r></a:p></p:txBody>";
  // All four kinds share this tree, so the owner is at path {0} in each and only the root element
  // and the content type differ. The two masters also carry a colour map, which their schema
  // requires.
  const std::string tree = "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                           "</p:nvGrpSpPr><p:grpSpPr/>" + sp("2", body) + "</p:spTree></p:cSld>";
  struct Kind {
    std::string part, type, xml, root;
  };
  const std::vector<Kind> kinds = {
      {"/ppt/notesSlides/notesSlide1.xml",
       "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml",
       "<p:notes" + kNs + ">" + tree + "</p:notes>", "<p:notes"},
      {"/ppt/slideLayouts/slideLayout1.xml",
       "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml",
       "<p:sldLayout" + kNs + ">" + tree + "</p:sldLayout>", "<p:sldLayout"},
      {"/ppt/slideMasters/slideMaster1.xml",
       "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml",
       "<p:sldMaster" + kNs + ">" + tree + kClrMap + "</p:sldMaster>", "<p:sldMaster"},
      {"/ppt/notesMasters/notesMaster1.xml",
       "application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml",
       "<p:notesMaster" + kNs + ">" + tree + kClrMap + "</p:notesMaster>", "<p:notesMaster"},
  };
  for (const Kind& k : kinds) {
    Package p = package_with(k.part, k.xml, k.type);
    auto r = kavlo::engine::apply_fit_text(p, owner_at({0}, std::nullopt, k.part),
                                           kavlo::engine::autofit_point_size(11, std::nullopt));
    ASSERT_TRUE(r) << k.part << ": " << r.error().message();
    EXPECT_TRUE(*r) << k.part;
    const std::string out = part_text(p, k.part);
    // Written back under its own root element, not turned into a slide.
    EXPECT_NE(out.find(k.root), std::string::npos) << out;
    EXPECT_NE(out.find("sz=\"1100\"/><a:t>n</a:t>"), std::string::npos) << out;
  }
}

// --- Publication ------------------------------------------------------------

TEST(PublishFittedPackage, ReplacesTheDocumentAndMarksSignatureOrigins) {
  Deck d = basic_deck(1);
  d.overrides[kPart] = kSlideContentType;
  d.parts[kPart] = slide_with(sp("2", "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody>"));
  kavlo::engine::Presentation live = load_deck(d);
  auto staged = kavlo::engine::materialize_document_parts(live, true);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(kavlo::engine::apply_fit_text(*staged, owner_at({0}), kavlo::engine::autofit_point_size(14, std::nullopt)));
  ASSERT_TRUE(kavlo::engine::publish_fitted_package(live, std::move(*staged)));
  // With no signature in the package there is nothing to invalidate, so the flag must stay false.
  EXPECT_FALSE(live.signatures_invalidated);
  // Reads the live model and not the package bytes, so it fails if publishing leaves the old slide
  // objects in place.
  const auto& shape = *live.slides[0].slide.get().common_data.shape_tree.children[0].get<kavlo::pml::ShapeElement>();
  // The paragraph had no end properties, so 1400 can only come from the staged write of 14 points.
  EXPECT_EQ(shape.text_body->get().paragraphs[0].end_paragraph_run_properties->size, 1400);

  // A signature hangs on a chain of relationships: the package root points to an origin part, and
  // that part points to the signature.
  d.rel("/", "rId9", kOriginType, "_xmlsignatures/origin.sigs");
  d.parts["/_xmlsignatures/origin.sigs"] = "";
  d.rel("/_xmlsignatures/origin.sigs", "rId1", kSignatureType, "sig1.xml");
  d.parts["/_xmlsignatures/sig1.xml"] = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>";
  kavlo::engine::Presentation signed_deck = load_deck(d);
  // Loading alone must not set the flag, otherwise the last check could not credit publishing with
  // it.
  ASSERT_FALSE(signed_deck.signatures_invalidated);
  // No fit is written this time: publishing by itself is enough to mark the signatures as invalid.
  auto package = kavlo::engine::materialize_document_parts(signed_deck, true);
  ASSERT_TRUE(package);
  auto published = kavlo::engine::publish_fitted_package(signed_deck, std::move(*package));
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_TRUE(signed_deck.signatures_invalidated);
}

}  // namespace

}  // namespace autofit_write_test
