/*
 * Checks how the graphic frames of a slide become scene items: diagrams, OLE objects and charts
 * are drawn as a picture, as a native drawing, as a labelled placeholder or as bare bounds. The
 * tests assemble slide XML from small string helpers, pass it to slide_scene with tables of image
 * parts and chart relationships, and inspect the item, its content variant and the diagnostics.
 * Charts arrive either as models already placed in a table or as parts of a package that are read
 * through a memo when the frame is drawn. One font database is shared, and a chart is drawn only
 * when it is passed along.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "chart/readers.h"
#include "page_fixtures.h"
#include "scene/build.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "text/fonts/font_database.h"

namespace kavlo::scene {
namespace frames_test {
namespace {

using namespace fixtures;

// A copy: the scene is often a temporary.
SceneItem only_item(const SlideScene& scene) {
  // A wrong count fails the test but lets it run on; the empty item returned below keeps items[0]
  // from being read on an empty list.
  EXPECT_EQ(scene.items.size(), 1u);
  return scene.items.empty() ? SceneItem{} : scene.items[0];
}

// Built on the first call and then shared by the tests of this program, so the cost is paid once.
// The initialiser is a lambda because the result has to be checked and unwrapped before it is
// stored.
text::FontDatabase& fonts() {
  static text::FontDatabase db = [] {
    auto built = text::build_font_database({}, {});
    EXPECT_TRUE(built.has_value());
    return std::move(*built);
  }();
  return db;
}

// A diagram frame only names its four parts by relationship id. No test supplies them, so the
// frame is recognised by its uri alone.
const std::string kDiagram =
    "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds "
    "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rId1\" r:lo=\"rId2\" r:qs=\"rId3\" "
    "r:cs=\"rId4\"/></a:graphicData>";
// A well-formed payload under a made-up uri, for the branch that recognises nothing.
const std::string kUnknown = "<a:graphicData uri=\"urn:example:widget\"><w xmlns=\"urn:example:widget\"/></a:graphicData>";

// preview_rid is the image of the nested p:pic, while rId5 names the embedded object itself. The
// nested picture states a size of 12700 EMU, one point, which is unlike any frame size used here.
std::string ole_data(const std::string& preview_rid) {
  return "<a:graphicData uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\"><p:oleObj "
         "name=\"Sheet\" r:id=\"rId5\" progId=\"Excel.Sheet.12\"><p:embed/><p:pic><p:nvPicPr><p:cNvPr id=\"0\" "
         "name=\"\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
         preview_rid +
         "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
         "cx=\"12700\" cy=\"12700\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>"
         "</p:oleObj></a:graphicData>";
}

// An older deck's OLE object: no p:pic, its preview in the legacy drawing
// shape `spid`.
std::string legacy_ole_data(const std::string& spid) {
  // The spid is the only link to a preview, since there is no p:pic to read a blip from. It is
  // looked up in the table of legacy images, not among the relationship ids.
  return "<a:graphicData uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\"><p:oleObj spid=\"" + spid +
         "\" name=\"Chart\" r:id=\"rId3\" progId=\"MSGraph.Chart.8\"><p:embed/></p:oleObj></a:graphicData>";
}

// Alternate content: a chart frame in the choice, a picture in the fallback.
std::string chart_alternate(const std::string& fallback_rid) {
  // Both branches cover the same 300x200 area, so the tests tell them apart by content and label.
  // chart_data() without an argument refers to rId9, the id that the messages below name.
  return "<mc:AlternateContent><mc:Choice xmlns:c14=\"http://schemas.microsoft.com/office/drawing/2007/8/2/chart\" "
         "Requires=\"c14\">" +
         frame(20, 10, 10, 300, 200, chart_data()) + "</mc:Choice><mc:Fallback>" +
         pic(21, xfrm(10, 10, 300, 200), "<a:blip r:embed=\"" + fallback_rid + "\"/>") +
         "</mc:Fallback></mc:AlternateContent>";
}

// ---------------------------------------------------------------------------
// Frames drawn as their bounds

TEST(GraphicFrames, UnsupportedContentIsDrawnAsBounds) {
  struct Case {
    std::string name;
    std::string data;
    std::string label;
  };
  // The label appears twice, on the item and inside the diagnostic, and the loop builds the
  // expected message from it. The chart case lands here because no chart tables are passed at all.
  const std::vector<Case> cases = {
      {"diagram", kDiagram, "SmartArt"},
      {"unknown graphic data", kUnknown, "unknown graphic frame"},
      {"OLE object whose preview part is missing", ole_data("rId9"), "OLE"},
      {"chart without chart inputs", chart_data(), "chart"},
  };
  PartContentTypes parts;
  // Only rId8 has an image, so the OLE case that asks for rId9 finds no preview and falls back to
  // bounds.
  parts.slide.emplace("rId8", image_part("image/jpeg"));
  for (const auto& c : cases) {
    const SlideScene scene = slide_scene(frame(4, 10, 20, 300, 200, c.data), &parts);
    // only_item returns by value; binding the result to a const reference keeps it alive to the
    // end of the block.
    const SceneItem& item = only_item(scene);
    EXPECT_EQ(item.label, c.label) << c.name;
    EXPECT_EQ(item.geometry.kind, SceneGeometry::Kind::Bounds) << c.name;
    EXPECT_TRUE(std::holds_alternative<PlainContent>(item.content)) << c.name;
    // Bounds carry no paint of any of these kinds, so they mark the frame's place without covering
    // what lies below.
    EXPECT_FALSE(item.fill || item.line || item.shadow || item.picture_fill) << c.name;
    EXPECT_DOUBLE_EQ(item.width, 300) << c.name;
    EXPECT_EQ(scene.diagnostics, std::vector<std::string>{"unsupported " + c.label + " content retained as bounds"})
        << c.name;
  }
}

TEST(GraphicFrames, OleObjectWithPreviewIsDrawnAsThePicture) {
  // Previews are metafiles more often than not; every picture kind is drawn.
  for (const char* type : {"IMAGE/PNG", "image/x-emf", "image/x-wmf", "image/jpeg"}) {
    PartContentTypes parts;
    parts.slide.emplace("rId8", image_part(type));
    const SlideScene scene = slide_scene(frame(4, 10, 20, 300, 200, ole_data("rId8")), &parts);
    const SceneItem& item = only_item(scene);
    ASSERT_TRUE(std::holds_alternative<PictureContent>(item.content)) << type;
    // The content type is kept in the case it was written in: "IMAGE/PNG" comes back in capitals.
    EXPECT_EQ(std::get<PictureContent>(item.content).picture->image.content_type, type);
    EXPECT_EQ(item.label, "embedded OLE interactivity");
    EXPECT_EQ(item.geometry.kind, SceneGeometry::Kind::Rectangle);
    // The same message is expected for each of the four types, and it is recorded although the
    // picture is drawn, because the object can no longer be opened.
    EXPECT_EQ(scene.diagnostics, std::vector<std::string>{
                                     "OLE object rendered as a static PNG preview. Embedded OLE interactivity is not "
                                     "rendered"});
  }
  PartContentTypes parts;
  parts.slide.emplace("rId8", image_part("IMAGE/PNG"));
  // Without part contents there is no preview.
  EXPECT_EQ(only_item(slide_scene(frame(4, 10, 20, 300, 200, ole_data("rId8")))).label, "OLE");
}

TEST(GraphicFrames, OlePreviewsAndChartFallbacksTakeTheirBlipsColourEffects) {
  PartContentTypes parts;
  parts.slide.emplace("rId8", image_part("image/png"));
  // Turns the self-closing blip into one with a child: r:embed="rId8"/> becomes
  // r:embed="rId8"><a:grayscl/></a:blip>. The search text includes the "/>", so the helper markup
  // has to keep r:embed as the blip's last attribute.
  auto with_effects = [](std::string data, const std::string& rid) {
    const std::string plain = "r:embed=\"" + rid + "\"/>";
    const auto at = data.find(plain);
    EXPECT_NE(at, std::string::npos);
    return data.replace(at, plain.size(), "r:embed=\"" + rid + "\"><a:grayscl/></a:blip>");
  };
  const SlideScene ole = slide_scene(frame(4, 10, 20, 300, 200, with_effects(ole_data("rId8"), "rId8")), &parts);
  ASSERT_TRUE(std::holds_alternative<PictureContent>(only_item(ole).content));
  // The recolouring is copied out because only_item returns a temporary.
  const media::PictureRecolor preview = std::get<PictureContent>(only_item(ole).content).picture->recolor;
  ASSERT_EQ(preview.steps.size(), 1u);
  EXPECT_EQ(preview.steps[0].kind, media::RecolorKind::Grayscale);

  // No chart tables are passed, so the fallback picture is drawn directly and its blip effects can
  // be read from the item.
  const SlideScene chart = slide_scene(with_effects(chart_alternate("rId8"), "rId8"), &parts);
  ASSERT_TRUE(std::holds_alternative<PictureContent>(only_item(chart).content));
  const media::PictureRecolor fallback = std::get<PictureContent>(only_item(chart).content).picture->recolor;
  ASSERT_EQ(fallback.steps.size(), 1u);
  EXPECT_EQ(fallback.steps[0].kind, media::RecolorKind::Grayscale);
}

TEST(GraphicFrames, AnOlderDecksOlePreviewComesFromItsLegacyDrawing) {
  PartContentTypes parts;
  // Legacy images are keyed by shape id, with one table for each kind of page. The object stands
  // on the slide, so only the slide's table counts, even when the layout's drawing uses the same
  // id.
  parts.slide_legacy.emplace("_x0000_s8196", image_part("image/x-emf"));
  const SlideScene scene = slide_scene(frame(4, 10, 20, 300, 200, legacy_ole_data("_x0000_s8196")), &parts);
  const SceneItem& item = only_item(scene);
  ASSERT_TRUE(std::holds_alternative<PictureContent>(item.content));
  EXPECT_EQ(std::get<PictureContent>(item.content).picture->image.content_type, "image/x-emf");
  EXPECT_EQ(item.label, "embedded OLE interactivity");
  // A shape the legacy drawing does not hold, or one of the layout's
  // drawing, gives no preview.
  EXPECT_EQ(only_item(slide_scene(frame(4, 10, 20, 300, 200, legacy_ole_data("_x0000_s9")), &parts)).label, "OLE");
  PartContentTypes layout_only;
  layout_only.layout_legacy.emplace("_x0000_s8196", image_part("image/x-emf"));
  EXPECT_EQ(only_item(slide_scene(frame(4, 10, 20, 300, 200, legacy_ole_data("_x0000_s8196")), &layout_only)).label,
            "OLE");
}

TEST(GraphicFrames, FrameNeedsAPositiveExtent) {
  // A zero on either side drops the frame altogether; it does not even leave bounds.
  EXPECT_TRUE(slide_scene(frame(4, 0, 0, 0, 100, kDiagram)).items.empty());
  EXPECT_TRUE(slide_scene(frame(4, 0, 0, 100, 0, kDiagram)).items.empty());
}

// ---------------------------------------------------------------------------
// Charts

const std::string kChartNs =
    " xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Reads a chart space around the given plot area. `extra` goes after c:plotArea, where a legend
// belongs. A part that does not read fails the test and yields null, which the drawing code would
// take for a chart that was not read.
std::shared_ptr<const chart::ChartSpace> chart_model(const std::string& plot, const std::string& extra = "") {
  auto space = chart::read_chart_space("<c:chartSpace" + kChartNs + "><c:chart><c:plotArea><c:layout/>" + plot +
                                       "</c:plotArea>" + extra + "</c:chart></c:chartSpace>");
  EXPECT_TRUE(space) << (space ? "" : chart::format_chart_error(space.error()));
  return space ? std::make_shared<const chart::ChartSpace>(std::move(*space)) : nullptr;
}

// A plot area nothing here draws (a surface chart without series or axes).
std::shared_ptr<const chart::ChartSpace> opaque_chart() {
  // The chart reads without an error but cannot be drawn, so a test using it reaches the drawing
  // step's reason and not the reader's.
  return chart_model("<c:surfaceChart><c:wireframe val=\"0\"/></c:surfaceChart>");
}

// Writes a string reference with its cache. The count and the zero-based indices both follow the
// list, so they cannot disagree. Texts are inserted unescaped.
std::string cached_texts(std::string_view f, const std::vector<std::string>& texts) {
  std::string out = "<c:strRef><c:f>" + std::string(f) + "</c:f><c:strCache><c:ptCount val=\"" +
                    std::to_string(texts.size()) + "\"/>";
  for (std::size_t k = 0; k < texts.size(); ++k)
    out += "<c:pt idx=\"" + std::to_string(k) + "\"><c:v>" + texts[k] + "</c:v></c:pt>";
  return out + "</c:strCache></c:strRef>";
}

// One series "Revenue" with the values 3 and 5 over the categories North and South, and two axes
// that cross each other. Several helpers below edit this text by searching for "</c:tx>", the
// c:barChart opening and closing tags, "<c:v>3</c:v>" and "<c:v>5</c:v>", so each of these has to
// stay present exactly as written and, for the values, only once.
const std::string kColumnChart =
    "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/><c:order "
    "val=\"0\"/><c:tx>" + cached_texts("S!$B$1", {"Revenue"}) + "</c:tx><c:cat>" + cached_texts("S!$A$2", {"North", "South"}) +
    "</c:cat><c:val><c:numRef><c:f>S!$B$2</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount "
    "val=\"2\"/><c:pt idx=\"0\"><c:v>3</c:v></c:pt><c:pt idx=\"1\"><c:v>5</c:v></c:pt></c:numCache></c:numRef>"
    "</c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
    "<c:catAx><c:axId val=\"1\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx>"
    "<c:valAx><c:axId val=\"2\"/><c:scaling/><c:axPos val=\"l\"/><c:majorGridlines/><c:crossAx val=\"1\"/></c:valAx>";

TEST(Charts, TypedChartIsDrawnNatively) {
  ChartRelationshipTables charts;
  // The entry holds the part name, the model and the read error. With the model already set,
  // nothing has to be read and no package is needed.
  charts.slide.emplace("rId9", InternalChart{"/ppt/charts/chart1.xml",
                                             chart_model(kColumnChart, "<c:legend><c:legendPos val=\"r\"/></c:legend>"),
                                             ""});
  const SlideScene scene = slide_scene(frame(4, 10, 20, 300, 200, chart_data("rId9")), nullptr, &charts, &fonts());
  const SceneItem& item = only_item(scene);
  EXPECT_TRUE(scene.diagnostics.empty()) << (scene.diagnostics.empty() ? "" : scene.diagnostics[0]);
  // An empty label marks a chart that was really drawn; the fallbacks carry "chart" instead.
  EXPECT_EQ(item.label, "");
  EXPECT_EQ(item.geometry.kind, SceneGeometry::Kind::Rectangle);
  const auto* drawing = std::get_if<DrawingContent>(&item.content);
  ASSERT_NE(drawing, nullptr);
  std::vector<std::string> texts;
  std::size_t groups = 0, bars = 0;
  // Texts stand directly among the drawing's children, while the series marks sit in a clipped
  // group of their own. That makes it possible to count bars as the filled paths inside that
  // group, without gridlines or axes getting in.
  for (const PageItem& child : drawing->group->children) {
    if (const auto* glyphs = child.get<PositionedGlyphs>()) texts.push_back(glyphs->text);
    if (const auto* group = child.get<TransformGroup>()) {
      ++groups;
      EXPECT_TRUE(group->clip.has_value());
      for (const PageItem& mark : group->children) bars += mark.get<Path>() && mark.get<Path>()->fill ? 1 : 0;
    }
  }
  EXPECT_EQ(groups, 1u);
  // One bar for each cached value, 3 and 5.
  EXPECT_EQ(bars, 2u);
  // Guards the indexing below. The category labels come first and the legend entry last; what
  // stands between them is not pinned.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "North");
  EXPECT_EQ(texts[1], "South");
  EXPECT_EQ(texts.back(), "Revenue");
}

// The column chart with the series' own c:spPr after its c:tx.
std::string painted_column_chart(const std::string& sp_pr) {
  std::string plot = kColumnChart;
  const std::string after = "</c:tx>";
  // The insertion point is after the end tag, not at it, because the properties have to be a
  // sibling following the series name. An empty argument would leave the chart unchanged.
  plot.insert(plot.find(after) + after.size(), sp_pr);
  return plot;
}

TEST(Charts, SeriesAreDrawnInTheirOwnPaintElseTheThemeAccent) {
  struct Case {
    std::string name, sp_pr;
    std::optional<SolidPaint> bar;  // none: the chart falls back with `reason`
    std::string reason;
  };
  // The series is named by its position, so the first and only one is c:ser[0].
  const std::string prefix = "unsupported chart rendered as labelled placeholder: ChartML c:ser[0] direct ";
  // A series with just an outline colour gets bars filled in that colour. a:noFill gives a paint
  // with zero alpha rather than no paint, so bar->fill is still set and the check below can
  // compare it. The gradient's outer stops are red and its middle one blue, so taking either end
  // would show.
  const std::vector<Case> cases = {
      {"own solid fill", "<c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></c:spPr>",
       SolidPaint{1, 0, 0, 1}, ""},
      {"outline colour", "<c:spPr><a:ln><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln></c:spPr>",
       SolidPaint{0, 1, 0, 1}, ""},
      {"no fill", "<c:spPr><a:noFill/></c:spPr>", SolidPaint{0, 0, 0, 0}, ""},
      // A gradient bar takes its middle stop's colour.
      {"gradient", "<c:spPr><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs>"
                   "<a:gs pos=\"50000\"><a:srgbClr val=\"0000FF\"/></a:gs><a:gs pos=\"100000\"><a:srgbClr val=\"FF0000\"/>"
                   "</a:gs></a:gsLst></a:gradFill></c:spPr>",
       SolidPaint{0, 0, 1, 1}, ""},
      {"pattern line", "<c:spPr><a:ln><a:pattFill prst=\"pct5\"/></a:ln></c:spPr>", std::nullopt,
       prefix + "line paint has invalid value: unsupported pattern paint"},
  };
  for (const auto& c : cases) {
    ChartRelationshipTables charts;
    charts.slide.emplace("rId9", InternalChart{"/ppt/charts/chart1.xml", chart_model(painted_column_chart(c.sp_pr)), ""});
    const SlideScene scene = slide_scene(frame(4, 10, 20, 300, 200, chart_data("rId9")), nullptr, &charts, &fonts());
    const SceneItem& item = only_item(scene);
    // For a case without a paint only the first diagnostic matters; there are no bars to look at,
    // so the rest of the loop is skipped.
    if (!c.bar) {
      ASSERT_FALSE(scene.diagnostics.empty()) << c.name;
      EXPECT_EQ(scene.diagnostics[0], c.reason) << c.name;
      continue;
    }
    EXPECT_TRUE(scene.diagnostics.empty()) << c.name;
    const auto& drawing = std::get<DrawingContent>(item.content);
    // Points at the clipped group of series marks, whose first child is the bar for the first
    // value. It stays valid because `item` is held for the whole iteration.
    const TransformGroup* marks = nullptr;
    for (const PageItem& child : drawing.group->children)
      if (child.get<TransformGroup>()) marks = child.get<TransformGroup>();
    ASSERT_NE(marks, nullptr) << c.name;
    ASSERT_FALSE(marks->children.empty()) << c.name;
    const Path* bar = marks->children[0].get<Path>();
    ASSERT_TRUE(bar && bar->fill) << c.name;
    EXPECT_EQ(*bar->fill, Paint(*c.bar)) << c.name;
  }
}

TEST(Charts, UndrawableTypedChartFallsBackWithItsGeometryError) {
  ChartRelationshipTables charts;
  charts.slide.emplace("rId9", InternalChart{"/ppt/charts/chart1.xml", chart_model(kColumnChart), ""});
  // The same chart that draws at 300x200 has no room left at 40x30 once the margins are taken, so
  // the failure comes from the frame and not from the part.
  const SlideScene scene = slide_scene(frame(4, 10, 20, 40, 30, chart_data("rId9")), nullptr, &charts, &fonts());
  ASSERT_EQ(scene.diagnostics.size(), 2u);
  EXPECT_EQ(scene.diagnostics[0],
            "unsupported chart rendered as labelled placeholder: ChartML chart geometry bounds has invalid value: "
            "chart is too small for the fixed plot margins");
}

// Each id stands for one way to fail, and the reason from that stage is carried unchanged into the
// placeholder message, followed by the message about bounds.
TEST(Charts, ChartFrameFallsBackToTheLabelledPlaceholderWithTheReason) {
  ChartRelationshipTables charts;
  charts.slide.emplace("rId10", ExternalChart{"http://example.com/chart.xml"});
  charts.slide.emplace("rId11", MissingChartTarget{"/ppt/charts/chart9.xml"});
  charts.slide.emplace("rId12", InvalidChartRelationship{"bad target"});
  charts.slide.emplace("rId13", InternalChart{"/ppt/charts/chart1.xml", opaque_chart(), ""});
  // A null model with an error text is a part that was tried and did not read; the text itself
  // becomes the reason.
  charts.slide.emplace("rId14", InternalChart{"/ppt/charts/chart3.xml", nullptr, "ChartML requires c:plotArea"});
  // rId9 exists in the layout's table only. The frame is on the slide, so the lookup must report
  // it missing there and not pick up the layout's chart.
  charts.layout.emplace("rId9", InternalChart{"/ppt/charts/chart2.xml", opaque_chart(), ""});
  struct Case {
    std::string rid;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"rId9", "missing slide chart relationship `rId9`"},
      {"rId10", "external slide chart relationship `rId10` targets `http://example.com/chart.xml`"},
      {"rId11", "missing slide chart target `/ppt/charts/chart9.xml` for relationship `rId11`"},
      {"rId12", "invalid slide chart relationship `rId12`: bad target"},
      {"rId13", "ChartML c:plotArea has invalid value: unsupported or combination plot area is opaque"},
      {"rId14", "ChartML requires c:plotArea"},
  };
  for (const auto& c : cases) {
    const SlideScene scene = slide_scene(frame(4, 10, 20, 300, 200, chart_data(c.rid)), nullptr, &charts, &fonts());
    const SceneItem& item = only_item(scene);
    EXPECT_EQ(item.label, "chart") << c.rid;
    // The geometry is bounds although the item carries a drawing: the placeholder's label and box
    // are content laid inside an otherwise unpainted frame.
    EXPECT_EQ(item.geometry.kind, SceneGeometry::Kind::Bounds) << c.rid;
    EXPECT_EQ(scene.diagnostics,
              (std::vector<std::string>{"unsupported chart rendered as labelled placeholder: " + c.reason,
                                        "unsupported chart content retained as bounds"}))
        << c.rid;
    const auto* drawing = std::get_if<DrawingContent>(&item.content);
    ASSERT_NE(drawing, nullptr) << c.rid;
    EXPECT_EQ(drawing->group->transform, kIdentityTransform);
    // Stops the case before the two children are indexed: the label first, then the box.
    ASSERT_EQ(drawing->group->children.size(), 2u);
    const auto* label = drawing->group->children[0].get<PositionedGlyphs>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Unsupported chart");
    // The origin is measured from the frame's corner, not the page's: the frame stands at 10,20.
    // The baseline of 100 is half of the 200 point height.
    EXPECT_EQ(label->origin, (PagePoint{4, 100}));
    EXPECT_DOUBLE_EQ(label->font_size, 9);
    // One advance for each glyph; whoever paints the run walks both lists together.
    EXPECT_EQ(label->glyph_ids.size(), label->x_advances.size());
    const auto* box = drawing->group->children[1].get<Path>();
    ASSERT_NE(box, nullptr);
    // The box spans the frame in its own coordinates, from 0,0 to 300,200.
    EXPECT_EQ(box->segments, rectangle_path(0, 0, 300, 200).segments);
  }
}

TEST(Charts, ChartWithoutRelationshipIdHasItsOwnReason) {
  ChartRelationshipTables charts;
  // The c:chart element is there but has no r:id, so the failure comes before any table is
  // consulted. The empty tables still have to be passed, as a chart without them takes the plain
  // bounds path.
  const std::string data =
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/></a:graphicData>";
  const SlideScene scene = slide_scene(frame(4, 10, 20, 300, 10, data), nullptr, &charts, &fonts());
  ASSERT_EQ(scene.diagnostics.size(), 2u);
  EXPECT_EQ(scene.diagnostics[0],
            "unsupported chart rendered as labelled placeholder: chart payload has no relationship identifier");
  // A low frame puts the label's baseline at 9 points at least.
  const SceneItem item = only_item(scene);
  // The item is held in a named copy because `drawing` refers into it. Half of this frame's height
  // of 10 would be 5, which the floor raises to 9.
  const auto& drawing = std::get<DrawingContent>(item.content);
  EXPECT_EQ(drawing.group->children[0].get<PositionedGlyphs>()->origin, (PagePoint{4, 9}));
}

TEST(Charts, AlternateContentDrawsItsCachedPicture) {
  // The tables are passed but left empty, so the choice's chart fails as a missing relationship
  // and the fallback picture gets its turn.
  ChartRelationshipTables charts;
  PartContentTypes parts;
  parts.slide.emplace("rId3", image_part("image/png"));
  // A GIF resolves as an image part but is not accepted as a cached chart picture, which drives
  // the second half of the test.
  parts.slide.emplace("rId4", image_part("image/gif"));

  const SlideScene cached = slide_scene(chart_alternate("rId3"), &parts, &charts, &fonts());
  const SceneItem& item = only_item(cached);
  EXPECT_TRUE(std::holds_alternative<PictureContent>(item.content));
  EXPECT_EQ(item.label, "chart");
  EXPECT_EQ(item.geometry.kind, SceneGeometry::Kind::Rectangle);
  // The picture is drawn and still leaves a message, which tells why the live chart was not used.
  EXPECT_EQ(cached.diagnostics, std::vector<std::string>{"unsupported chart rendered as cached image: missing slide "
                                                         "chart relationship `rId9`"});

  const SlideScene gif = slide_scene(chart_alternate("rId4"), &parts, &charts, &fonts());
  EXPECT_TRUE(std::holds_alternative<DrawingContent>(only_item(gif).content));
  // The messages follow the order of the attempts: the cached picture is turned down, then the
  // placeholder is made, then the frame is kept as bounds. The first two repeat the chart's own
  // reason.
  EXPECT_EQ(gif.diagnostics,
            (std::vector<std::string>{
                "unsupported chart cached image is not renderer-compatible: missing slide chart relationship `rId9`",
                "unsupported chart rendered as labelled placeholder: missing slide chart relationship `rId9`",
                "unsupported chart content retained as bounds"}));
}

TEST(Charts, AlternateContentWithoutChartInputsUsesItsFallbackPicture) {
  PartContentTypes parts;
  parts.slide.emplace("rId3", image_part("image/png"));
  // Passing no tables differs from passing empty ones: the chart is not attempted, so there is no
  // reason to report and the fallback picture is drawn without a message.
  const SlideScene scene = slide_scene(chart_alternate("rId3"), &parts);
  EXPECT_TRUE(std::holds_alternative<PictureContent>(only_item(scene).content));
  EXPECT_EQ(only_item(scene).label, "chart");
  EXPECT_TRUE(scene.diagnostics.empty());

  // A fallback picture that cannot be resolved leaves its message and bounds.
  const SlideScene missing = slide_scene(chart_alternate("rId6"), &parts);
  // The picture's failure is reported under its own id, rId6, and the frame then ends as bounds
  // without a placeholder drawing step being reported.
  EXPECT_EQ(only_item(missing).geometry.kind, SceneGeometry::Kind::Bounds);
  EXPECT_EQ(missing.diagnostics,
            (std::vector<std::string>{"missing slide picture image relationship `rId6`",
                                      "unsupported chart content retained as bounds"}));
}

TEST(Charts, RelationshipTablesSortEachChartTarget) {
  const std::string chart_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
  const std::string image_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
  opc::Package package;
  package.set_part_bytes("/ppt/charts/chart1.xml", std::string("<c:chartSpace/>"));
  package.relationship_set_entry("/ppt/slides/slide1.xml").relationships = {
      {"rId1", chart_type, "../charts/chart1.xml", std::nullopt},
      {"rId2", chart_type, "../charts/chart7.xml", std::nullopt},
      {"rId3", chart_type, "http://example.com/c.xml", std::string("External")},
      {"rId4", image_type, "../charts/chart1.xml", std::nullopt},
  };
  package.relationship_set_entry("/ppt/slideLayouts/slideLayout1.xml").relationships = {
      {"rId1", chart_type, "../charts/chart1.xml", std::nullopt},
  };
  const ChartRelationshipTables tables =
      build_chart_relationship_tables(package, "/ppt/slides/slide1.xml", "", "/ppt/slideMasters/slideMaster1.xml");
  // Three entries from four relationships: rId4 points at the same part but has the image type, so
  // it is not taken as a chart.
  ASSERT_EQ(tables.slide.size(), 3u);
  // Building the tables reads no chart part: the frame that draws one reads
  // it through the memo, once, and one that does not read keeps the reader's
  // message.
  const auto* internal = std::get_if<InternalChart>(&tables.slide.at("rId1"));
  ASSERT_NE(internal, nullptr);
  // The relative target is resolved against the slide's folder: "../charts/chart1.xml" from
  // /ppt/slides becomes /ppt/charts/chart1.xml. A null model with an empty error means that the
  // part exists and has not been read yet.
  EXPECT_EQ(*internal, (InternalChart{"/ppt/charts/chart1.xml", nullptr, ""}));
  ASSERT_NE(tables.memo, nullptr);
  EXPECT_EQ(tables.memo->size(), 0u);
  // The part is a bare c:chartSpace, which the reader refuses, so the memo keeps an entry with no
  // model and with the reader's message.
  const InternalChart& read = tables.memo->read(package, "/ppt/charts/chart1.xml");
  EXPECT_EQ(read.chart, nullptr);
  EXPECT_FALSE(read.read_error.empty());
  // Comparing addresses shows that the second call returns the stored entry rather than an equal
  // one from a fresh read; failures are remembered too.
  EXPECT_EQ(&tables.memo->read(package, "/ppt/charts/chart1.xml"), &read);
  EXPECT_EQ(tables.memo->size(), 1u);
  // chart7.xml was not put into the package, so its target is sorted as missing when the tables
  // are built, without any frame asking for it.
  EXPECT_EQ(tables.slide.at("rId2"), ChartRelationship(MissingChartTarget{"/ppt/charts/chart7.xml"}));
  EXPECT_EQ(tables.slide.at("rId3"), ChartRelationship(ExternalChart{"http://example.com/c.xml"}));
  // The layout was not named; the master has no relationships.
  EXPECT_TRUE(tables.layout.empty());
  EXPECT_TRUE(tables.master.empty());
}

TEST(Charts, ChartIsReadWhenItsFrameIsDrawnOncePerPart) {
  const std::string chart_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
  opc::Package package;
  package.set_part_bytes("/ppt/charts/chart1.xml",
                         std::string("<c:chartSpace" + kChartNs + "><c:chart><c:plotArea><c:layout/>" + kColumnChart +
                                     "</c:plotArea></c:chart></c:chartSpace>"));
  package.set_part_bytes("/ppt/charts/chart2.xml", std::string("<c:chartSpace/>"));
  package.relationship_set_entry("/ppt/slides/slide1.xml").relationships = {
      {"rId9", chart_type, "../charts/chart1.xml", std::nullopt},
      {"rId10", chart_type, "../charts/chart2.xml", std::nullopt},
      {"rId11", chart_type, "../charts/chart2.xml", std::nullopt},
  };
  // Created outside the loop on purpose: the tables are built anew for each page, and only a memo
  // passed in can carry what was read from one page to the next.
  const auto memo = std::make_shared<ChartReadMemo>();
  // Two pages of one render share the memo: the part is read by the first.
  for (int page = 0; page < 2; ++page) {
    // The empty names stand for a slide without layout and master; the memo comes last and is
    // shared, not copied.
    const ChartRelationshipTables charts =
        build_chart_relationship_tables(package, "/ppt/slides/slide1.xml", "", "", memo);
    const SlideScene scene = slide_scene(frame(4, 10, 20, 300, 200, chart_data("rId9")) +
                                             frame(5, 10, 20, 300, 200, chart_data("rId10")) +
                                             frame(6, 10, 20, 300, 200, chart_data("rId11")),
                                         nullptr, &charts, &fonts());
    ASSERT_EQ(scene.items.size(), 3u);
    // The first frame's chart draws natively; the other two refer to the same unreadable part and
    // become placeholders.
    EXPECT_EQ(scene.items[0].label, "");
    EXPECT_TRUE(std::holds_alternative<DrawingContent>(scene.items[0].content));
    EXPECT_EQ(scene.items[1].label, "chart");
    ASSERT_FALSE(scene.diagnostics.empty());
    // rfind with position 0 only tests whether the message starts with the given text. The
    // remainder is the reader's wording and is not pinned.
    EXPECT_EQ(scene.diagnostics[0].rfind("unsupported chart rendered as labelled placeholder: ChartML ", 0), 0u)
        << scene.diagnostics[0];
    // Three frames name two parts, so the memo holds two entries after the first page and still
    // two after the second.
    EXPECT_EQ(memo->size(), 2u);
  }
  // A caller without fonts (the autofit frame collection) reads nothing.
  const auto unread = std::make_shared<ChartReadMemo>();
  const ChartRelationshipTables charts =
      build_chart_relationship_tables(package, "/ppt/slides/slide1.xml", "", "", unread);
  // The fonts are null although tables and memo are present. The frame must end as bounds before
  // the part is touched, which the empty memo confirms.
  const SlideScene scene = slide_scene(frame(4, 10, 20, 300, 200, chart_data("rId9")), nullptr, &charts, nullptr);
  EXPECT_EQ(only_item(scene).label, "chart");
  EXPECT_EQ(unread->size(), 0u);
}

// A cached value that is not a finite number is read for drawing and left
// out of the chart, with one message per point; nothing is placed at
// infinity. A read for editing still refuses the part.
void expect_finite_items(const std::vector<PageItem>& items, const std::string& name) {
  for (const PageItem& item : items) {
    // Descends into groups, since the series marks sit one level down. Points are checked in each
    // group's own coordinates.
    if (const auto* group = item.get<TransformGroup>()) expect_finite_items(group->children, name);
    if (const auto* path = item.get<Path>()) {
      for (const auto& segment : path->segments)
        for (const auto& p : segment.points) {
          EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << name;
        }
    }
    if (const auto* glyphs = item.get<PositionedGlyphs>()) {
      EXPECT_TRUE(std::isfinite(glyphs->origin.x) && std::isfinite(glyphs->origin.y)) << name;
    }
  }
}

// The texts of the glyph runs of a drawing, in paint order.
void collect_glyph_texts(const std::vector<PageItem>& items, std::vector<std::string>& out) {
  for (const PageItem& item : items) {
    if (const auto* group = item.get<TransformGroup>()) collect_glyph_texts(group->children, out);
    if (const auto* glyphs = item.get<PositionedGlyphs>()) out.push_back(glyphs->text);
  }
}

// Plots for the non-finite tests, with steps to put two values in, wrap the result as a part and
// draw it. The line chart is derived from the column chart by swapping tags, so names, categories,
// values and axes stay the same; the pie is written out and has neither a series name nor
// categories.
struct NonFiniteCharts {
  std::string line, pie;
  NonFiniteCharts() : line(kColumnChart) {
    const std::string bar_open = "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>";
    // The bar's opening goes together with c:barDir, which a line chart does not have, and the
    // grouping changes from clustered to standard. The closing tag is swapped separately below.
    line.replace(line.find(bar_open), bar_open.size(), "<c:lineChart><c:grouping val=\"standard\"/>");
    line.replace(line.find("</c:barChart>"), std::string("</c:barChart>").size(), "</c:lineChart>");
    pie = "<c:pieChart><c:varyColors val=\"1\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:val><c:numRef>"
          "<c:f>S!$B$2</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"2\"/><c:pt idx=\"0\">"
          "<c:v>3</c:v></c:pt><c:pt idx=\"1\"><c:v>5</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>"
          "<c:firstSliceAng val=\"0\"/></c:pieChart>";
  }
  // Puts two cached values in place of 3 and 5. The replaced length of 12 is that of
  // "<c:v>3</c:v>": 5 for the start tag, 1 for the digit and 6 for the end tag. The first point is
  // replaced before the second is searched for, so `first` must not itself be "5", or the second
  // replacement would land on it.
  static std::string with(std::string plot, std::string_view first, std::string_view second) {
    plot.replace(plot.find("<c:v>3</c:v>"), 12, "<c:v>" + std::string(first) + "</c:v>");
    plot.replace(plot.find("<c:v>5</c:v>"), 12, "<c:v>" + std::string(second) + "</c:v>");
    return plot;
  }
  // The same wrapping as in chart_model, but returned as text, because these tests need the raw
  // bytes for two kinds of read.
  static std::string part(const std::string& plot) {
    return "<c:chartSpace" + kChartNs + "><c:chart><c:plotArea><c:layout/>" + plot + "</c:plotArea></c:chart></c:chartSpace>";
  }
  // Goes through a package instead of a ready model, since only the read made for drawing accepts
  // non-finite values; chart_model would refuse the part. The package is local and outlives the
  // slide_scene call, during which the part is read.
  static SlideScene draw(const std::string& plot) {
    const std::string chart_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
    opc::Package package;
    package.set_part_bytes("/ppt/charts/chart1.xml", part(plot));
    package.relationship_set_entry("/ppt/slides/slide1.xml").relationships = {
        {"rId9", chart_type, "../charts/chart1.xml", std::nullopt}};
    const ChartRelationshipTables charts = build_chart_relationship_tables(package, "/ppt/slides/slide1.xml", "", "");
    return slide_scene(frame(4, 10, 20, 300, 200, chart_data("rId9")), nullptr, &charts, &fonts());
  }
};

// The caller passes the series name with its quotes, or the bare index for a series without a
// name, as with the pie's 0. Points count from 0.
std::string skipped_message(std::string_view series, int point) {
  return "chart series " + std::string(series) + " point " + std::to_string(point) +
         " is not a finite number and is not drawn";
}

TEST(Charts, NonFiniteCachedValuesAreLeftOutOfTheDrawing) {
  const NonFiniteCharts charts;
  auto with = NonFiniteCharts::with;
  struct Case {
    // The text that the editing read is expected to name. With two bad points it is the first one,
    // "nan" rather than "-Infinity".
    std::string name, plot, refused;
    std::vector<std::string> diagnostics;
    std::size_t marks;  // paths in the clipped group of series marks
  };
  // Spelling and case vary on purpose. 1e400 is a well-formed number beyond the range of a double,
  // about 1.8e308, so it turns infinite on conversion and is treated like a written INF. One bad
  // point of two leaves one mark, two leave none.
  const std::vector<Case> cases = {
      {"NaN in a bar series", with(kColumnChart, "NaN", "5"), "NaN", {skipped_message("\"Revenue\"", 0)}, 1},
      {"INF in a line", with(charts.line, "3", "INF"), "INF", {skipped_message("\"Revenue\"", 1)}, 1},  // a run of one
      {"all points non-finite", with(kColumnChart, "nan", "-Infinity"), "nan",
       {skipped_message("\"Revenue\"", 0), skipped_message("\"Revenue\"", 1)}, 0},
      {"pie slice non-finite", with(charts.pie, "3", "-inf"), "-inf", {skipped_message("0", 1)}, 1},
      {"overflow to infinity", with(kColumnChart, "1e400", "5"), "1e400", {skipped_message("\"Revenue\"", 0)}, 1},
      {"overflow to minus infinity", with(kColumnChart, "3", "-1e400"), "-1e400", {skipped_message("\"Revenue\"", 1)}, 1},
  };
  for (const auto& c : cases) {
    // Editing reads refuse the part as before.
    const auto edited = chart::read_chart_space(NonFiniteCharts::part(c.plot));
    // The refusal is required before error() is read. The same bytes are then drawn below, which
    // shows that the two kinds of read differ on this one point.
    ASSERT_FALSE(edited) << c.name;
    EXPECT_EQ(chart::format_chart_error(edited.error()), "ChartML c:v has invalid value: " + c.refused) << c.name;

    const SlideScene scene = NonFiniteCharts::draw(c.plot);
    const SceneItem& item = only_item(scene);
    // The whole list is compared, so an extra fallback message would fail as well.
    EXPECT_EQ(scene.diagnostics, c.diagnostics) << c.name;
    EXPECT_EQ(item.label, "") << c.name;
    const auto* drawing = std::get_if<DrawingContent>(&item.content);
    ASSERT_NE(drawing, nullptr) << c.name;
    const TransformGroup* marks = nullptr;
    for (const PageItem& child : drawing->group->children)
      if (const auto* group = child.get<TransformGroup>()) marks = group;
    // The clipped group must be there even when both points are left out; it is then empty, which
    // is a different result from the placeholder drawing.
    ASSERT_NE(marks, nullptr) << c.name;
    EXPECT_EQ(marks->children.size(), c.marks) << c.name;
    expect_finite_items(drawing->group->children, c.name);
    // The categories keep their labels.
    std::vector<std::string> texts;
    collect_glyph_texts(drawing->group->children, texts);
    // The pie has no category texts, so the label check applies only to the plots made from the
    // column chart.
    if (c.plot.find("North") != std::string::npos) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), "North"), texts.end()) << c.name;
      EXPECT_NE(std::find(texts.begin(), texts.end(), "South"), texts.end()) << c.name;
    }
  }
}

TEST(Charts, CachedTextsThatAreNoNumberStillKeepThePlaceholder) {
  // Texts that come close to a number or to a non-finite spelling: a decimal comma, a hex form, a
  // trailing or missing letter, a leading blank, a doubled sign, nothing at all. None may pass as
  // non-finite, so each refuses the whole chart instead of dropping a single point.
  for (const std::string_view bad : {"1,5", "0x10", "nanx", "infinit", " NaN", "--inf", ""}) {
    const std::string plot = NonFiniteCharts::with(kColumnChart, "3", bad);
    const SlideScene scene = NonFiniteCharts::draw(plot);
    const SceneItem& item = only_item(scene);
    // The rejected text closes the message unchanged, so for the empty value the message ends
    // after the colon and its blank.
    EXPECT_EQ(scene.diagnostics,
              (std::vector<std::string>{
                  "unsupported chart rendered as labelled placeholder: ChartML c:v has invalid value: " + std::string(bad),
                  "unsupported chart content retained as bounds"}))
        << bad;
    EXPECT_EQ(item.label, "chart") << bad;
    const auto* drawing = std::get_if<DrawingContent>(&item.content);
    ASSERT_NE(drawing, nullptr) << bad;
    ASSERT_EQ(drawing->group->children.size(), 2u) << bad;  // the label and the box
    expect_finite_items(drawing->group->children, std::string(bad));
  }
}

TEST(Charts, ChartLabelIsMeasuredInCarlitoAtNinePoints) {
  // The position is handed over with the text and comes back as the run's origin without any
  // shift.
  auto label = measure_chart_label(fonts(), "Sales", 12, 30);
  ASSERT_TRUE(label.has_value()) << label.error();
  EXPECT_EQ(label->text, "Sales");
  EXPECT_EQ(label->origin, (PagePoint{12, 30}));
  EXPECT_DOUBLE_EQ(label->font_size, 9);
  // One glyph for each of the five letters, so the sum below runs over five advances.
  ASSERT_EQ(label->glyph_ids.size(), 5u);
  double width = 0;
  for (double a : label->x_advances) width += a;
  EXPECT_GT(width, 9);   // five letters are wider than one em...
  EXPECT_LT(width, 45);  // ...and narrower than five
}

}  // namespace
}  // namespace frames_test
}  // namespace kavlo::scene
