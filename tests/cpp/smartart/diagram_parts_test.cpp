// The readers of the diagram parts: what each keeps of its part, the
// identification of the built-in layouts, and the bounds on hostile parts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "smartart/diagram_parts.h"

namespace diagram_parts_test {
namespace {

using namespace kavlo::smartart;

// Feeds hand-written diagram parts to their readers and compares the models, the error texts and,
// for the data part, the text written back. The data model tests cover reading, the order of
// children, the choice of the drawing relationship and its renaming. The layout tests follow one
// definition into three results: an instruction tree, lists of types and a render projection, each
// with its own rules on what it enters. The style and colour tests end the file. Most documents
// come from one root builder that declares the diagram and DrawingML namespaces, so the fragments
// can use the dgm and a prefixes freely.
const std::string kDgm = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kDsp = "http://schemas.microsoft.com/office/drawing/2008/diagram";

// The attributes are appended right after the namespace declarations, so a caller must start them
// with a space.
std::string root(const std::string& name, const std::string& body, const std::string& attributes = "") {
  return "<dgm:" + name + " xmlns:dgm=\"" + kDgm + "\" xmlns:a=\"" + kA + "\"" + attributes + ">" + body + "</dgm:" +
         name + ">";
}

TEST(DiagramDataModel, KeepsPointsConnectionsAndTheDrawingRelationship) {
  // The input leaves out a point type, a connection type and a destOrd, to show the default of
  // each, and has two extensions that both name a drawing.
  const std::string text = root(
      "dataModel",
      "<dgm:ptLst><dgm:pt modelId=\"{0}\" type=\"doc\"><dgm:prSet/></dgm:pt><dgm:pt modelId=\"{1}\"><dgm:t><a:bodyPr/><a:p><a:r>"
      "<a:t>One</a:t></a:r></a:p></dgm:t></dgm:pt><dgm:pt modelId=\"{2}\" type=\"parTrans\"><dgm:prSet/></dgm:pt>"
      "</dgm:ptLst>"
      "<dgm:cxnLst><dgm:cxn modelId=\"{9}\" srcId=\"{0}\" destId=\"{1}\" srcOrd=\"3\"/>"
      "<dgm:cxn modelId=\"{8}\" type=\"presOf\" srcId=\"{1}\" destId=\"{2}\"/></dgm:cxnLst>"
      "<dgm:extLst><a:ext uri=\"x\"><dsp:dataModelExt xmlns:dsp=\"" + kDsp + "\" relId=\"rId7\"/></a:ext>"
      "<a:ext uri=\"y\"><dsp:dataModelExt xmlns:dsp=\"" + kDsp + "\" relId=\"rId9\"/></a:ext></dgm:extLst>");
  auto model = read_diagram_data_model(text);
  ASSERT_TRUE(model) << model.error().message();
  ASSERT_EQ(model->points.size(), 3u);
  EXPECT_EQ(model->points[0].type, "doc");
  EXPECT_EQ(model->points[1].type, "node");  // a missing type reads as node
  EXPECT_TRUE(model->points[1].text.has_value());
  ASSERT_EQ(model->connections.size(), 2u);
  // A connection without a type reads as parOf, and its missing destOrd as 0.
  EXPECT_EQ(model->connections[0].type, "parOf");
  EXPECT_EQ(model->connections[0].source_order, 3u);
  EXPECT_EQ(model->connections[0].destination_order, 0u);
  EXPECT_EQ(model->connections[1].type, "presOf");
  EXPECT_EQ(model->drawing_relationship_id, "rId7");  // the first extension counts
  // Of the three points just {1} holds a text; the document point and the parTrans point add no
  // empty entries.
  EXPECT_EQ(diagram_node_texts(*model), std::vector<std::string>{"One"});
}

TEST(DiagramDataModel, RefusesWhatItCannotRead) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The rows give a distinctive part of each message, which is why the loop searches for it
  // instead of comparing whole texts.
  const Case cases[] = {
      {root("dataModel", "<dgm:ptLst/><dgm:cxnLst><dgm:cxn modelId=\"c\" srcId=\"a\" destId=\"b\" srcOrd=\"-1\"/>"
                         "</dgm:cxnLst>"),
       "invalid value: invalid diagram srcOrd value -1"},
      {"<dgm:dataModel xmlns:dgm=\"" + kDgm + "\"/>", "children of dataModel"},
      {root("layoutDef", ""), "dgm:layoutDef"},
      {"<dgm:dataModel xmlns:dgm=\"" + kDgm + "\"><dgm:ptLst>", "missing required element: end tag of dgm:ptLst"},
  };
  for (const Case& c : cases) {
    auto model = read_diagram_data_model(c.text);
    ASSERT_FALSE(model) << c.text;
    EXPECT_NE(model.error().message().find(c.message), std::string::npos) << model.error().message();
  }
}

// The default body is there because a point without children is refused; with it a caller needs to
// supply no more than an id.
std::string point(const std::string& id, const std::string& body = "<dgm:prSet/>") {
  return "<dgm:pt modelId=\"" + id + "\">" + body + "</dgm:pt>";
}

const std::string kPoints = "<dgm:ptLst>" + point("a") + "</dgm:ptLst>";

TEST(DiagramDataModel, RefusesWhatTheSchemaOrderAndItsIdsForbid) {
  struct Case {
    std::string text;
    std::string message;  // the whole display text
  };
  // The order is ptLst, cxnLst, bg, whole, extLst. A known child that comes before the points gets
  // the order error, so dgm:bg alone does not report the missing list; that message appears when
  // no known child is met at all.
  const Case cases[] = {
      // The five known children in their order, each once, the points first.
      {root("dataModel", "<dgm:cxnLst/>" + kPoints),
       "invalid value: dgm:cxnLst is duplicated or out of schema order"},
      {root("dataModel", kPoints + "<dgm:cxnLst/><dgm:cxnLst/>"),
       "invalid value: dgm:cxnLst is duplicated or out of schema order"},
      {root("dataModel", kPoints + kPoints), "invalid value: dgm:ptLst is duplicated or out of schema order"},
      {root("dataModel", kPoints + "<dgm:whole/><dgm:bg/>"),
       "invalid value: dgm:bg is duplicated or out of schema order"},
      {root("dataModel", kPoints + "<dgm:extLst/><dgm:whole/>"),
       "invalid value: dgm:whole is duplicated or out of schema order"},
      {root("dataModel", "<dgm:bg/>"), "invalid value: dgm:bg is duplicated or out of schema order"},
      {root("dataModel", "<dgm:whole/>"), "invalid value: dgm:whole is duplicated or out of schema order"},
      {root("dataModel", ""), "missing required element: dgm:ptLst"},
      // A ptLst of another namespace is not the point list.
      {root("dataModel", "<o:ptLst xmlns:o=\"urn:other\">" + point("a") + "</o:ptLst>"),
       "missing required element: dgm:ptLst"},
      {root("dataModel", "<dgm:ptLst><dgm:pt modelId=\"a\"/></dgm:ptLst>"), "missing required element: children of pt"},
      {root("dataModel", "<dgm:ptLst><dgm:pt><dgm:prSet/></dgm:pt></dgm:ptLst>"), "missing required element: modelId"},
      {root("dataModel", "<dgm:ptLst>" + point("a", "<dgm:t/>") + "</dgm:ptLst>"),
       "missing required element: children of t"},
      {root("dataModel", kPoints + "<dgm:cxnLst><dgm:cxn srcId=\"a\" destId=\"b\"/></dgm:cxnLst>"),
       "missing required element: modelId"},
      {root("dataModel", kPoints + "<dgm:cxnLst><dgm:cxn modelId=\"c\" destId=\"b\"/></dgm:cxnLst>"),
       "missing required element: srcId"},
      {root("dataModel", kPoints + "<dgm:cxnLst><dgm:cxn modelId=\"c\" srcId=\"a\"/></dgm:cxnLst>"),
       "missing required element: destId"},
      // Around the root.
      {root("dataModel", kPoints) + "<dgm:other/>", "invalid value: content is not allowed after the diagram root"},
      {root("dataModel", kPoints) + "text", "invalid value: content is not allowed after the diagram root"},
      {root("dataModel", kPoints) + "<![CDATA[x]]>", "invalid value: content is not allowed after the diagram root"},
      {"x" + root("dataModel", kPoints), "invalid value: content is not allowed outside the diagram root"},
      {"\xC2\xA0" + root("dataModel", kPoints), "invalid value: content is not allowed outside the diagram root"},
      {"<!--c--><?xml version=\"1.0\"?>" + root("dataModel", kPoints),
       "invalid value: content is not allowed outside the diagram root"},
      {"<!DOCTYPE a><!DOCTYPE b>" + root("dataModel", kPoints),
       "invalid value: content is not allowed outside the diagram root"},
  };
  for (const Case& c : cases) {
    auto model = read_diagram_data_model(c.text);
    // The assertion ends the test at the first text that is wrongly accepted, since there is then
    // no error to read.
    ASSERT_FALSE(model) << c.text;
    EXPECT_EQ(model.error().message(), c.message) << c.text;
  }
  // What may stand around the root, and the known children in their order
  // with any of them but the points left out.
  const std::string accepted[] = {
      "<?xml version=\"1.0\"?><!--c--> \t\r\n<!DOCTYPE a>" + root("dataModel", kPoints) + "<!--after--> <?pi x?>\n",
      root("dataModel", kPoints + "<dgm:whole/>"),
      root("dataModel", "<dgm:other/>" + kPoints + "<o:cxnLst xmlns:o=\"urn:o\"/><dgm:cxnLst/><dgm:bg/><dgm:whole/>"
                        "<dgm:extLst/><dgm:more/>"),
      root("dataModel", "<dgm:ptLst/>"),
  };
  for (const std::string& text : accepted) {
    auto model = read_diagram_data_model(text);
    ASSERT_TRUE(model) << text << "\n" << model.error().message();
    // The model keeps the whole input, including the declaration, comments and processing
    // instruction around the root, and this is what lets the writer return it unchanged.
    EXPECT_EQ(model->source, text);
  }
}

TEST(DiagramDataModel, ReadsConnectionOrders) {
  struct Case {
    std::string value;
    std::optional<std::uint32_t> order;  // none: refused
  };
  // An order is an unsigned 32-bit number with an optional single plus sign and leading zeros:
  // 0007 is 7, and 4294967295 is the largest value, so 4294967296 is refused rather than wrapped.
  // White space, a fraction and a bare sign are refused as well.
  const Case cases[] = {
      {"+1", 1u}, {"0007", 7u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"x", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {" 1", std::nullopt}, {"1.5", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const Case& c : cases)
    for (const std::string name : {"srcOrd", "destOrd"}) {
      // Both ends name the same point, as the order attributes are the one thing that varies here.
      auto model = read_diagram_data_model(root(
          "dataModel", kPoints + "<dgm:cxnLst><dgm:cxn modelId=\"c\" srcId=\"a\" destId=\"a\" " + name + "=\"" +
                           c.value + "\"/></dgm:cxnLst>"));
      if (!c.order) {
        ASSERT_FALSE(model) << name << "=" << c.value;
        // The refused value is repeated as written, so for the empty value the message ends with
        // the space after "value".
        EXPECT_EQ(model.error().message(), "invalid value: invalid diagram " + name + " value " + c.value);
        continue;
      }
      ASSERT_TRUE(model) << name << "=" << c.value << ": " << model.error().message();
      const DiagramConnection& connection = model->connections.at(0);
      // Each pass writes one of the two attributes, and the name decides which field must hold the
      // number.
      EXPECT_EQ(name == "srcOrd" ? connection.source_order : connection.destination_order, *c.order);
    }
}

TEST(DiagramDataModel, ModelsOnlyTextsThatHoldDrawingMlAlone) {
  const std::string text = "<a:bodyPr/><a:p><a:r><a:t>Seen</a:t></a:r></a:p>";
  struct Case {
    std::string points;
    bool has_text;
  };
  // The namespace counts, not the prefix: with a bound to urn:other, a:bodyPr is no longer
  // DrawingML. Binding r to another name also drops the text, even though no element uses that
  // prefix.
  const Case cases[] = {
      {point("a", "<dgm:t>" + text + "</dgm:t>"), true},
      // A descendant of another namespace leaves the point without text, and
      // no error is reported.
      {point("a", "<dgm:t>" + text + "<o:x xmlns:o=\"urn:o\"/></dgm:t>"), false},
      {point("a", "<dgm:t xmlns:a=\"urn:other\"><a:bodyPr/></dgm:t>"), false},
      {point("a", "<dgm:t><a:bodyPr xmlns:r=\"urn:other\"/><a:p/></dgm:t>"), false},
      // Only the first dgm:t is the text: a later one is not read.
      {point("a", "<dgm:t><o:x xmlns:o=\"urn:o\"/></dgm:t><dgm:t>" + text + "</dgm:t>"), false},
      {point("a", "<dgm:t>" + text + "</dgm:t><dgm:t><a:bodyPr/><a:p><a:r><a:t>Not</a:t></a:r></a:p></dgm:t>"), true},
  };
  for (const Case& c : cases) {
    auto model = read_diagram_data_model(root("dataModel", "<dgm:ptLst>" + c.points + "</dgm:ptLst>"));
    // The part must still be read in each of these cases; an unsuitable text costs the point its
    // text and nothing more.
    ASSERT_TRUE(model) << c.points << "\n" << model.error().message();
    EXPECT_EQ(model->points.at(0).text.has_value(), c.has_text) << c.points;
    if (c.has_text) {
      // In the last row a second dgm:t holds "Not", so finding just "Seen" shows that the two are
      // not joined.
      EXPECT_EQ(diagram_node_texts(*model), std::vector<std::string>{"Seen"});
    }
  }
  // The check on its own gives its reasons.
  const std::pair<std::string, std::string> checks[] = {
      {"<dgm:t xmlns:dgm=\"" + kDgm + "\" xmlns:a=\"" + kA + "\"><a:p/><b xmlns=\"urn:o\"/></dgm:t>",
       "invalid value: diagram text contains a non-DrawingML descendant"},
      {"<dgm:t xmlns:dgm=\"" + kDgm + "\" xmlns:a=\"" + kA + "\"><a:p xmlns:dgm=\"urn:o\"/></dgm:t>",
       "invalid value: xmlns:dgm conflicts with the fixed diagram writer namespace"},
      {"<a:t xmlns:a=\"" + kA + "\"/>", "unexpected element: a:t"},
  };
  for (const auto& [fragment, message] : checks) {
    // The second argument is empty, so each fragment declares the prefixes it uses itself.
    auto checked = check_diagram_text_namespaces(fragment, {});
    ASSERT_FALSE(checked) << fragment;
    EXPECT_EQ(checked.error().message(), message);
  }
}

TEST(DiagramDataModel, TakesTheDrawingOfTheFirstExtensionThatNamesOne) {
  auto ext = [](const std::string& body) { return "<a:ext uri=\"u\">" + body + "</a:ext>"; };
  auto model_ext = [](const std::string& attributes) {
    return "<dsp:dataModelExt xmlns:dsp=\"" + kDsp + "\"" + attributes + "/>";
  };
  struct Case {
    std::string extensions;
    std::optional<std::string> drawing;
  };
  // An extension whose dataModelExt has no relId is passed over and the next one is asked. An
  // empty relId does count as naming a drawing: the result is then an empty string, which differs
  // from no value and ends the search.
  const Case cases[] = {
      {ext(model_ext("")) + ext(model_ext(" relId=\"rId2\"")), "rId2"},
      {ext(model_ext(" relId=\"rId1\"") + model_ext(" relId=\"rId2\"")), "rId1"},
      // Only the first dataModelExt of an extension is asked.
      {ext(model_ext("") + model_ext(" relId=\"rId2\"")), std::nullopt},
      {ext(model_ext(" relId=\"\"")) + ext(model_ext(" relId=\"rId2\"")), ""},
      {ext("<o:dataModelExt xmlns:o=\"urn:o\" relId=\"rId3\"/>"), std::nullopt},
  };
  for (const Case& c : cases) {
    auto model = read_diagram_data_model(root("dataModel", kPoints + "<dgm:extLst>" + c.extensions + "</dgm:extLst>"));
    ASSERT_TRUE(model) << model.error().message();
    EXPECT_EQ(model->drawing_relationship_id, c.drawing) << c.extensions;
  }
}

// A data part whose drawing relationship is `id`, with the same value in
// places that are not the drawing extension.
std::string data_with_drawing(const std::string& id) {
  // The id stands in three places: on dgm:bg, on the dataModelExt directly in the extension, and
  // on one nested in a:other. Just the second is the drawing relationship. The comment and the
  // double space before relId would be lost if the part were written anew from parsed values.
  return root("dataModel",
              kPoints + "<!-- kept --><dgm:bg relId=\"" + id + "\"/><dgm:extLst><a:ext uri=\"u\"><dsp:dataModelExt "
              "xmlns:dsp=\"" + kDsp + "\" minVer=\"1\"  relId=\"" + id + "\"/><a:other><dsp:dataModelExt xmlns:dsp=\"" +
              kDsp + "\" relId=\"" + id + "\"/></a:other></a:ext></dgm:extLst>");
}

TEST(DiagramDataWriter, WritesTheSourceAndRenamesOnlyTheDrawingExtension) {
  const std::string text = data_with_drawing("rId4");
  auto model = read_diagram_data_model(text);
  ASSERT_TRUE(model) << model.error().message();
  // Without a change the writer returns the source byte for byte.
  EXPECT_EQ(write_diagram_data_model(*model), text);

  struct Case {
    RelationshipIdRenames renames;
    std::string expected;
  };
  std::string renamed = text;
  // minVer occurs only on the true extension, so this search cannot land on either of the two
  // other places that hold rId4.
  const std::string from = "minVer=\"1\"  relId=\"rId4\"";
  // The new id contains & and a quotation mark, which must be escaped inside an attribute: rId&"9
  // is written as rId&amp;&quot;9.
  renamed.replace(renamed.find(from), from.size(), "minVer=\"1\"  relId=\"rId&amp;&quot;9\"");
  // Neither an empty list of renames nor one for an id that the part does not use may alter the
  // text.
  const Case cases[] = {
      {{}, text},
      {{{"rId5", "rId6"}}, text},
      {{{"rId4", "rId&\"9"}}, renamed},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy because the rewrite changes the model in place.
    DiagramDataModel copy = *model;
    auto rewritten = rewrite_diagram_data_relationships(copy, c.renames);
    ASSERT_TRUE(rewritten) << rewritten.error().message();
    EXPECT_EQ(write_diagram_data_model(copy), c.expected);
  }
  DiagramDataModel copy = *model;
  ASSERT_TRUE(rewrite_diagram_data_relationships(copy, {{"rId4", "rId&\"9"}}));
  // The field holds the plain id, while the source holds its escaped form; the two have to be kept
  // in step.
  EXPECT_EQ(copy.drawing_relationship_id, "rId&\"9");
}

TEST(DiagramDataWriter, KeepsTheOldModelWhenTheNewTextIsRefused) {
  // A model whose source the reader refuses (as a hand-built one may be).
  DiagramDataModel model;
  // The source has extensions but no point list, so reading it gives an order error, both before
  // and after a rename.
  model.source = root("dataModel", "<dgm:extLst><a:ext><dsp:dataModelExt xmlns:dsp=\"" + kDsp +
                                       "\" relId=\"rId1\"/></a:ext></dgm:extLst>");
  // Set by hand to match the source, since no reader filled this model; the rename from rId1 then
  // applies to it.
  model.drawing_relationship_id = "rId1";
  // The snapshot allows the whole model to be compared afterwards, so a changed source with an
  // unchanged id, or the reverse, would be noticed.
  const DiagramDataModel before = model;
  auto rewritten = rewrite_diagram_data_relationships(model, {{"rId1", "rId2"}});
  ASSERT_FALSE(rewritten);
  // The message is the reader's own, so the renamed text is put through the reader before it may
  // replace the old one.
  EXPECT_EQ(rewritten.error().message(), "invalid value: dgm:extLst is duplicated or out of schema order");
  EXPECT_EQ(model, before);
}

TEST(DiagramDataModel, ARefusedPartStillNamesItsDrawing) {
  struct Case {
    std::string text;
    std::optional<std::string> drawing;
  };
  // The scan accepts far less than a readable part: content after the root and even missing end
  // tags do not hide the id. It still keeps to the structure, because a dataModelExt directly in
  // dgm:extLst, without an a:ext around it, is not taken.
  const Case cases[] = {
      {data_with_drawing("rId7"), "rId7"},
      // Refused by the reader (the extensions before the points, a point
      // without children), the drawing is still found.
      {root("dataModel", "<dgm:extLst><a:ext><dsp:dataModelExt xmlns:dsp=\"" + kDsp +
                             "\" relId=\"rId8\"/></a:ext></dgm:extLst>"),
       "rId8"},
      {root("dataModel", "<dgm:ptLst><dgm:pt modelId=\"a\"/></dgm:ptLst><dgm:extLst><a:ext><dsp:dataModelExt "
                         "xmlns:dsp=\"" + kDsp + "\" relId=\"rId9\"/></a:ext></dgm:extLst>") + "<after/>",
       "rId9"},
      {root("dataModel", "<dgm:extLst><a:ext><dsp:dataModelExt xmlns:dsp=\"" + kDsp + "\" relId=\"rIdX\"/>"), "rIdX"},
      {root("dataModel", "<dgm:extLst><dsp:dataModelExt xmlns:dsp=\"" + kDsp + "\" relId=\"rId1\"/></dgm:extLst>"),
       std::nullopt},
      {"not xml at all <", std::nullopt},
  };
  // No value is the answer for text that is not XML, so this call reports no error of its own.
  for (const Case& c : cases) EXPECT_EQ(scan_drawing_relationship_id(c.text), c.drawing) << c.text;
}

TEST(LayoutFamily, IsOneOfTheSixBuiltInsOnlyByItsExactIdentifier) {
  struct Case {
    std::optional<std::string> id;
    LayoutFamilyKind kind;
    std::string name;
  };
  const std::string urn = "urn:microsoft.com/office/officeart/";
  // The comparison is exact and respects case: both list1#1 and List1 are unknown. An unknown
  // layout is named by its full identifier, which keeps it recognizable, and a missing identifier
  // gives the name "unknown".
  const Case cases[] = {
      {urn + "2005/8/layout/list1", LayoutFamilyKind::List1, "list1"},
      {urn + "2005/8/layout/hierarchy1", LayoutFamilyKind::Hierarchy1, "hierarchy1"},
      {urn + "2005/8/layout/cycle1", LayoutFamilyKind::Cycle1, "cycle1"},
      {urn + "2009/3/layout/CircleRelationship", LayoutFamilyKind::CircleRelationship, "CircleRelationship"},
      {urn + "2005/8/layout/matrix1", LayoutFamilyKind::Matrix1, "matrix1"},
      {urn + "2005/8/layout/pyramid1", LayoutFamilyKind::Pyramid1, "pyramid1"},
      {urn + "2005/8/layout/list1#1", LayoutFamilyKind::Unknown, urn + "2005/8/layout/list1#1"},
      {urn + "2005/8/layout/List1", LayoutFamilyKind::Unknown, urn + "2005/8/layout/List1"},
      {std::nullopt, LayoutFamilyKind::Unknown, "unknown"},
  };
  for (const Case& c : cases) {
    const LayoutFamily family = identify_layout_family(c.id);
    EXPECT_EQ(family.kind, c.kind) << c.name;
    EXPECT_EQ(family.name(), c.name);
  }
}

TEST(LayoutDefinition, ProjectsItsLayoutNodeIntoInstructions) {
  const std::string text = root(
      "layoutDef",
      "<dgm:title val=\"First\"/><dgm:title val=\"Second\"/><dgm:catLst><dgm:cat type=\"list\"/><dgm:cat/>"
      "<dgm:cat type=\"convert\"/></dgm:catLst><dgm:layoutNode name=\"root\"><dgm:varLst><dgm:dir/>"
      "<dgm:animLvl val=\"lvl\"/></dgm:varLst><dgm:alg type=\"lin\"><dgm:param type=\"linDir\" val=\"fromT\"/>"
      "</dgm:alg><dgm:forEach axis=\"ch\"><dgm:layoutNode name=\"child\"/></dgm:forEach><a:extLst/>"
      "<dgm:shape xmlns:r=\"urn:r\" r:blip=\"\" type=\"rect\"/><dgm:extLst/><dgm:wobble/></dgm:layoutNode>",
      " uniqueId=\"urn:microsoft.com/office/officeart/2005/8/layout/list1\"");
  auto layout = read_layout_definition(text);
  ASSERT_TRUE(layout) << layout.error().message();
  EXPECT_EQ(layout->family.kind, LayoutFamilyKind::List1);
  // With two titles the first one counts. In the categories, the dgm:cat without a type is skipped
  // instead of adding an empty entry.
  EXPECT_EQ(layout->title, "First");
  EXPECT_EQ(layout->categories, (std::vector<std::string>{"list", "convert"}));
  ASSERT_TRUE(layout->root);
  const DiagramRenderInstruction& node = *layout->root;
  EXPECT_EQ(node.kind, DiagramInstructionKind::LayoutNode);
  EXPECT_EQ(node.attributes, (InstructionAttributes{{"name", "root"}}));
  // Foreign elements and dgm:extLst are left out, prefixed attributes too.
  ASSERT_EQ(node.children.size(), 5u);
  EXPECT_EQ(node.children[0].kind, DiagramInstructionKind::VariableList);
  EXPECT_EQ(node.children[0].children[1].kind, DiagramInstructionKind::Variable);
  // A variable takes its element name as its name, which distinguishes dgm:animLvl from dgm:dir
  // beside it.
  EXPECT_EQ(node.children[0].children[1].name, "animLvl");
  EXPECT_EQ(node.children[1].children[0].kind, DiagramInstructionKind::Parameter);
  EXPECT_EQ(node.children[2].children[0].kind, DiagramInstructionKind::LayoutNode);
  EXPECT_EQ(node.children[3].kind, DiagramInstructionKind::Shape);
  // r:blip is left out even though it is empty and its prefix is declared; type, without a prefix,
  // stays.
  EXPECT_EQ(node.children[3].attributes, (InstructionAttributes{{"type", "rect"}}));
  // An unknown element of the diagram namespace is kept as an Unsupported instruction under its
  // own name, unlike a foreign element, which disappears.
  EXPECT_EQ(node.children[4].kind, DiagramInstructionKind::Unsupported);
  EXPECT_EQ(node.children[4].name, "wobble");
}

TEST(LayoutDefinition, RootIsNoneOneOrTheMultipleRootsMarker) {
  auto none = read_layout_definition(root("layoutDef", ""));
  ASSERT_TRUE(none);
  // A definition without a layout node is still read successfully, so users of the root have to
  // test for it first.
  EXPECT_FALSE(none->root);
  EXPECT_EQ(none->family.name(), "unknown");
  auto two = read_layout_definition(root("layoutDef", "<dgm:layoutNode/><dgm:layoutNode/>"));
  ASSERT_TRUE(two);
  ASSERT_TRUE(two->root);
  // Two roots are no error. A single marker takes their place, and it has no children, so neither
  // root can be mistaken for the one to run.
  EXPECT_EQ(two->root->kind, DiagramInstructionKind::Unsupported);
  EXPECT_EQ(two->root->name, "multiple-layout-roots");
  EXPECT_TRUE(two->root->children.empty());
}

TEST(LayoutDefinition, DeepOrHugeProgramsAreRefusedAtTheirBound) {
  std::string deep;
  // 70 levels are clearly beyond the bound of 64; the exact limit is tested with the chains
  // further down.
  for (int i = 0; i < 70; ++i) deep += "<dgm:layoutNode>";
  for (int i = 0; i < 70; ++i) deep += "</dgm:layoutNode>";
  // The type projection walks layout nodes first and meets the bound first.
  auto refused = read_layout_definition(root("layoutDef", deep));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid value: diagram layout projection exceeds depth bound 64");
  // Elements no projection but the instruction tree enters meet its bound.
  std::string shapes = "<dgm:layoutNode>";
  // Just one layout node surrounds the shapes, so the type projection stays shallow and the
  // instruction tree is the first to go too deep. Its message differs: it says "render" and lacks
  // the "invalid value" prefix.
  for (int i = 0; i < 70; ++i) shapes += "<dgm:shape>";
  for (int i = 0; i < 70; ++i) shapes += "</dgm:shape>";
  shapes += "</dgm:layoutNode>";
  auto deep_tree = read_layout_definition(root("layoutDef", shapes));
  ASSERT_FALSE(deep_tree);
  EXPECT_EQ(deep_tree.error().message(), "diagram render projection exceeds depth bound 64");
  std::string wide = "<dgm:layoutNode>";
  // 100001 siblings exceed the bound of 100000 without any depth, so it is the count of
  // instructions that stops this one.
  for (int i = 0; i < 100001; ++i) wide += "<dgm:rule/>";
  wide += "</dgm:layoutNode>";
  auto many = read_layout_definition(root("layoutDef", wide));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message(), "diagram render projection exceeds instruction bound 100000");
}

TEST(LayoutProjections, CollectTypesAlgorithmsConstraintsAndRules) {
  // The same node has to tell the projections apart: it puts algorithms under a forEach, a nested
  // layout node, both branches of a choice and a foreign namespace, and includes one algorithm and
  // one constraint without a type.
  const std::string node =
      "<dgm:layoutNode name=\"root\" styleLbl=\"node0\"><dgm:alg type=\"lin\"><dgm:param type=\"linDir\" "
      "val=\"fromL\"/></dgm:alg><dgm:constrLst><dgm:constr type=\"w\" for=\"ch\"/><dgm:constr refType=\"h\"/>"
      "</dgm:constrLst><dgm:ruleLst><dgm:rule type=\"primFontSz\" val=\"5\"/></dgm:ruleLst>"
      "<dgm:forEach axis=\"ch\"><dgm:layoutNode name=\"child\" styleLbl=\"node1\"><dgm:alg type=\"tx\"/>"
      "<dgm:layoutNode name=\"grandchild\"><dgm:alg type=\"sp\"/></dgm:layoutNode></dgm:layoutNode>"
      "<dgm:alg type=\"hidden\" x:extra=\"1\" xmlns:x=\"urn:x\"/></dgm:forEach>"
      "<dgm:choose><dgm:if name=\"i\"><dgm:alg type=\"cycle\"/><dgm:alg/><dgm:constrLst><dgm:constr type=\"h\"/>"
      "</dgm:constrLst></dgm:if><dgm:else><dgm:alg type=\"snake\"/></dgm:else></dgm:choose>"
      "<dgm:layoutNode name=\"direct\"><dgm:alg type=\"conn\"/></dgm:layoutNode><o:alg xmlns:o=\"urn:o\" type=\"no\"/>"
      "</dgm:layoutNode>";
  // Two copies of the node make two roots. The projections treat them one after the other, so each
  // list below holds the results of one node twice.
  auto definition = read_layout_definition(root("layoutDef", node + node, " uniqueId=\"urn:x\""));
  ASSERT_TRUE(definition) << definition.error().message();
  // The type lists enter every container used here, in document order, choices included. The
  // untyped dgm:alg in the dgm:if and the o:alg of the foreign namespace add nothing.
  const std::vector<std::string> algorithm_types = {"lin", "tx", "sp", "hidden", "cycle", "snake", "conn"};
  std::vector<std::string> twice = algorithm_types;
  twice.insert(twice.end(), algorithm_types.begin(), algorithm_types.end());
  EXPECT_EQ(definition->types.algorithm_types, twice);
  // The h comes from the constraint inside the dgm:if. The one with just refType="h" has no type
  // and is skipped.
  EXPECT_EQ(definition->types.constraint_types, (std::vector<std::string>{"w", "h", "w", "h"}));
  // The render projection: the root's algorithm with its style label, the
  // child's with its own, the forEach's without one; nothing of the
  // choice, nor of a layout node directly in a layout node.
  const std::vector<AlgorithmProjection> algorithms = {
      {"lin", {{"linDir", "fromL"}, {"styleLbl", "node0"}}},
      {"tx", {{"styleLbl", "node1"}}},
      {"hidden", {}},
  };
  // Three algorithms for each of the two roots.
  ASSERT_EQ(definition->render.algorithms.size(), 6u);
  EXPECT_EQ(std::vector<AlgorithmProjection>(definition->render.algorithms.begin(),
                                             definition->render.algorithms.begin() + 3),
            algorithms);
  // Per root these are the w constraint and the one with just a refType, which the type list
  // skipped; the constraint in the choice is not taken. With two roots that makes four.
  EXPECT_EQ(definition->render.constraints.size(), 4u);
  EXPECT_EQ(definition->render.constraints[0], (InstructionAttributes{{"type", "w"}, {"for", "ch"}}));
  EXPECT_EQ(definition->render.rules.at(0), (InstructionAttributes{{"type", "primFontSz"}, {"val", "5"}}));
  ASSERT_TRUE(definition->root);
  // The projections are filled although the instruction tree holds nothing but the marker for
  // several roots.
  EXPECT_EQ(definition->root->name, "multiple-layout-roots");
  // No layout node: nothing projected.
  auto empty = read_layout_definition(root("layoutDef", "<dgm:title val=\"t\"/>"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->types, LayoutTypeLists{});
  EXPECT_EQ(empty->render, RenderProjection{});
}

TEST(LayoutProjections, RefuseAlgorithmsTheyRunWithoutTypesOrValues) {
  struct Case {
    std::string node;
    std::string message;  // empty: read
  };
  // An algorithm directly in a layout node or in its forEach must have a type, and each of its
  // parameters a type and a value. Under a dgm:if, or in a layout node directly inside another,
  // the same bare dgm:alg is accepted, as the render projection does not enter those.
  const Case cases[] = {
      {"<dgm:layoutNode><dgm:alg/></dgm:layoutNode>", "missing required element: diagram algorithm type"},
      {"<dgm:layoutNode><dgm:forEach><dgm:alg/></dgm:forEach></dgm:layoutNode>",
       "missing required element: diagram algorithm type"},
      {"<dgm:layoutNode><dgm:alg type=\"lin\"><dgm:param val=\"x\"/></dgm:alg></dgm:layoutNode>",
       "missing required element: diagram algorithm parameter type"},
      {"<dgm:layoutNode><dgm:alg type=\"lin\"><dgm:param type=\"linDir\"/></dgm:alg></dgm:layoutNode>",
       "missing required element: diagram algorithm parameter value"},
      // Not run unconditionally: no refusal.
      {"<dgm:layoutNode><dgm:if><dgm:alg/></dgm:if></dgm:layoutNode>", ""},
      {"<dgm:layoutNode><dgm:layoutNode><dgm:alg/></dgm:layoutNode></dgm:layoutNode>", ""},
  };
  for (const Case& c : cases) {
    auto definition = read_layout_definition(root("layoutDef", c.node));
    if (c.message.empty()) {
      EXPECT_TRUE(definition) << c.node << ": " << definition.error().message();
    } else {
      ASSERT_FALSE(definition) << c.node;
      EXPECT_EQ(definition.error().message(), c.message);
    }
  }
  // A chain of layout nodes 64 deep reads; one more is refused.
  auto chain = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<dgm:layoutNode>";
    for (int i = 0; i < levels; ++i) text += "</dgm:layoutNode>";
    return text;
  };
  // The outermost node is at depth 0, so 65 nested nodes reach depth 64, which is still allowed,
  // and the 66th reaches 65.
  EXPECT_TRUE(read_layout_definition(root("layoutDef", chain(65))));
  EXPECT_EQ(read_layout_definition(root("layoutDef", chain(66))).error().message(),
            "invalid value: diagram layout projection exceeds depth bound 64");
  // The projections on their own.
  LayoutTypeLists types;
  // The projection expects an element to start from; bare text has none, and a lone comment is no
  // better for the render projection below.
  EXPECT_EQ(project_layout_definition("text only", {}, types, 0).error().message(),
            "missing required element: diagram layout container");
  RenderProjection render;
  EXPECT_EQ(project_render_instructions("<!-- -->", {}, render, 0).error().message(),
            "missing required element: diagram layout container");
  // The last argument is the depth at which the walk starts. At 65 even an empty forEach is
  // refused, so the bound is checked before looking for content.
  EXPECT_EQ(project_render_instructions("<dgm:forEach xmlns:dgm=\"" + kDgm + "\"/>", {}, render, 65).error().message(),
            "invalid value: diagram render projection exceeds depth bound 64");
}

TEST(QuickStyle, ReadsTheStyleReferenceIndexes) {
  const std::string text = root(
      "styleDef",
      "<dgm:styleLbl name=\"node0\"><dgm:style><a:lnRef idx=\"+3\"/><a:fillRef idx=\"x\"/><a:effectRef idx=\"-1\"/>"
      "<a:fontRef idx=\"minor\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/><a:schemeClr val=\"lt1\"/></a:fontRef>"
      "</dgm:style><dgm:style><a:fillRef idx=\"7\"/></dgm:style></dgm:styleLbl>"
      "<dgm:styleLbl name=\"node1\"><dgm:style><a:lnRef idx=\"4294967296\"/></dgm:style></dgm:styleLbl>"
      "<dgm:styleLbl/>",
      " uniqueId=\"urn:style\"");
  auto style = read_quick_style_definition(text);
  ASSERT_TRUE(style) << style.error().message();
  EXPECT_EQ(style->unique_id, "urn:style");
  ASSERT_EQ(style->labels.size(), 3u);
  const StyleLabel& first = style->labels[0];
  EXPECT_TRUE(first.has_style);
  // An index may carry a plus sign, so "+3" reads as 3, whereas "x" and "-1" leave their index
  // empty without making the part unreadable.
  EXPECT_EQ(first.line_index, 3u);
  // The second dgm:style offers fillRef 7, but it does not fill the gap left by the unreadable
  // first value.
  EXPECT_EQ(first.fill_index, std::nullopt);  // only the first dgm:style is read
  EXPECT_EQ(first.effect_index, std::nullopt);
  EXPECT_EQ(first.font_index, "minor");
  // a:scrgbClr comes first in the font reference but is passed over, and the scheme colour after
  // it is taken. Writing the colour out again shows which one was kept.
  ASSERT_TRUE(first.font_color);  // the first of the named colours
  std::string font;
  ASSERT_TRUE(kavlo::dml::write_color_choice(font, *first.font_color));
  EXPECT_EQ(font, "<a:schemeClr val=\"lt1\"/>");
  // 4294967296 does not fit into 32 bits, so this label's one index is lost and the label counts
  // as having no style.
  EXPECT_FALSE(style->labels[1].has_style);  // no index parses: no style
  // A label without a name is kept with an empty one, so the labels stay in step with the elements
  // of the part.
  EXPECT_EQ(style->labels[2].name, "");
}

TEST(ColorsDefinition, ReadsTheFirstListOfEachNameAndItsNamedColours) {
  const std::string text = root(
      "colorsDef",
      "<dgm:styleLbl name=\"node0\"><dgm:fillClrLst meth=\"repeat\"><a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/>"
      "<a:srgbClr val=\"FF0000\"/><a:schemeClr val=\"accent1\"><a:lumMod val=\"50000\"/></a:schemeClr>"
      "<a:srgbClr/></dgm:fillClrLst><dgm:fillClrLst><a:srgbClr val=\"00FF00\"/></dgm:fillClrLst>"
      "<dgm:linClrLst><a:schemeClr val=\"lt1\"/></dgm:linClrLst><dgm:txLinClrLst><a:srgbClr val=\"0000FF\"/>"
      "</dgm:txLinClrLst></dgm:styleLbl>");
  auto colors = read_colors_definition(text);
  ASSERT_TRUE(colors) << colors.error().message();
  ASSERT_EQ(colors->labels.size(), 1u);
  const ColorLabel& label = colors->labels[0];
  // The colours are compared as the XML they write, which covers their modifiers too, such as the
  // lumMod on accent1.
  auto written = [](const std::vector<kavlo::dml::ColorChoice>& colors) {
    std::vector<std::string> out;
    for (const kavlo::dml::ColorChoice& color : colors) {
      std::string text;
      EXPECT_TRUE(kavlo::dml::write_color_choice(text, color));
      out.push_back(text);
    }
    return out;
  };
  // Two of the four entries remain: the a:scrgbClr is not one of the named colours, and the last
  // a:srgbClr has no value. The second fillClrLst with 00FF00 is not appended.
  EXPECT_EQ(written(label.fill), (std::vector<std::string>{"<a:srgbClr val=\"FF0000\"/>", "<a:schemeClr val=\"accent1\"><a:lumMod val=\"50000\"/></a:schemeClr>"}));
  EXPECT_EQ(written(label.line), std::vector<std::string>{"<a:schemeClr val=\"lt1\"/>"});
  EXPECT_TRUE(label.effect.empty());
  // The part has a txLinClrLst but no txFillClrLst; the text fill must stay empty and not borrow
  // the text line's colour.
  EXPECT_TRUE(label.text_fill.empty());
}

}  // namespace
}  // namespace diagram_parts_test
