// The shape-tree reader: containers, headers, nesting, retained content and
// the error of every malformed tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/shape_tree/ids/shape_ids.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "shape_tree_testing.h"

namespace shape_tree_reader_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

// Wraps inner in the given number of groups from the inside out, so the innermost group has id 100
// and the outermost 100 + levels - 1: nested(2, x) is tree(group(101, group(100, x))). With no
// levels, inner lands directly in the tree.
std::string nested(int levels, const std::string& inner = "") {
  std::string body = inner;
  for (int i = 0; i < levels; ++i) body = group(100 + i, body);
  return tree(body);
}

// One malformed tree and the exact text its failure must give; name is there to identify the row
// when a comparison fails.
struct ErrorCase {
  const char* name;
  std::string xml;
  std::string expected;
};

TEST(ShapeTreeReader, MalformedTreesGiveTheirErrors) {
  // An open root tag with neither header nor closing tag, unlike tree(), which supplies its own
  // header. Cases built on it can put an element before the header or cut the text off early.
  const std::string root = "<p:spTree" + kDecl + kMcDecl + ">";
  const std::vector<ErrorCase> cases = {
      {"empty tree", "<p:spTree" + kDecl + "/>", "missing required element: p:nvGrpSpPr"},
      {"wrong root", "<p:sp" + kDecl + "/>", "unexpected element: p:sp"},
      {"group without properties",
       tree("<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"3\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr></p:grpSp>"),
       "missing required element: p:grpSpPr"},
      {"shape before header", root + sp(2) + "</p:spTree>",
       "invalid value: p:nvGrpSpPr must be the first shape-tree element"},
      {"group before properties",
       root + "<p:nvGrpSpPr/>" + group(3, "") + "</p:spTree>",
       "invalid value: p:grpSpPr must immediately follow p:nvGrpSpPr"},
      {"second header", tree("<p:grpSpPr/>"), "invalid value: duplicate p:grpSpPr shape-tree element"},
      {"second non-visual header", tree("<p:nvGrpSpPr/>"), "invalid value: duplicate p:nvGrpSpPr shape-tree element"},
      {"33 levels", nested(33),
       "invalid value: group and alternate content nesting exceeds limit 32, offending depth 33"},
      {"unclosed tree", root + kGroupHeader, "missing required element: closing shape-tree owner"},
      {"a rebound at a group", tree("<p:grpSp xmlns:a=\"urn:x\">" + kGroupHeader + "</p:grpSp>"),
       "invalid value: xmlns:a conflicts with the fixed writer namespace"},
      {"placeholder index too large", tree(sp(2, "", "<p:nvPr><p:ph idx=\"4294967296\"/></p:nvPr>")),
       "invalid value: invalid p:ph@idx 4294967296: number too large to fit in target type"},
      {"placeholder index negative", tree(sp(2, "", "<p:nvPr><p:ph idx=\"-1\"/></p:nvPr>")),
       "invalid value: invalid p:ph@idx -1: invalid digit found in string"},
      {"placeholder index lone plus", tree(sp(2, "", "<p:nvPr><p:ph idx=\"+\"/></p:nvPr>")),
       "invalid value: invalid p:ph@idx +: invalid digit found in string"},
      {"placeholder index empty", tree(sp(2, "", "<p:nvPr><p:ph idx=\"\"/></p:nvPr>")),
       "invalid value: invalid p:ph@idx : cannot parse integer from empty string"},
      {"two placeholders", tree(sp(2, "", "<p:nvPr><p:ph/><p:ph/></p:nvPr>")), "invalid value: duplicate p:ph"},
      {"table without grid", tree(frame(3, kTableUri, "<a:tbl><a:tr h=\"1\"/></a:tbl>")),
       "invalid value: a:tbl children must be a:tblPr?, a:tblGrid, then a:tr+"},
      {"two fallbacks", tree("<mc:AlternateContent><mc:Fallback/><mc:Fallback/></mc:AlternateContent>"),
       "invalid value: mc:AlternateContent may contain at most one immediate mc:Fallback"},
      // A shape cut short inside the tree fails with its closing message,
      // never as a partial copy.
      {"truncated shape", root + kGroupHeader + "<p:sp><p:nvSpPr>",
       "missing required element: closing p:nvSpPr"},
      {"truncated unknown element", root + kGroupHeader + "<x:ext xmlns:x=\"urn:x\"><x:y>",
       "missing required element: closing x:ext"},
  };
  // A tree that reads gives "ok" as its outcome, so wrongly accepting a row fails here too. EXPECT
  // rather than ASSERT lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(outcome(read_tree(c.xml)), c.expected) << c.name;
}

// The accepting side of the nesting limit: 32 groups read here, while the table of malformed trees
// has 33 refused.
TEST(ShapeTreeReader, ThirtyTwoNestedGroupsRead) {
  auto read = read_tree(nested(32, sp(5)));
  ASSERT_TRUE(read) << outcome(read);
  // Points into the tree held by read, which therefore has to outlive g.
  const GroupShape* g = &*read;
  // Each round goes down one group, checking first that there is exactly one child and then that
  // it is a group, so neither the index nor the next dereference can go wrong. After 32 rounds g
  // is the innermost group, the one holding shape 5.
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(g->children.size(), 1u);
    g = g->children[0].get<GroupShape>();
    ASSERT_NE(g, nullptr);
  }
  EXPECT_EQ(g->children[0].kind(), ShapeTreeChildKind::Shape);
}

TEST(ShapeTreeReader, AlternateContentCountsAsALevelAndItsFallbackDoesNot) {
  // 31 groups, then alternate content (level 32) with a group in its
  // fallback (level 33).
  std::string inner = "<mc:AlternateContent><mc:Fallback>" + group(2, "") + "</mc:Fallback></mc:AlternateContent>";
  // 31 groups plus the alternate content make 32, so the group in the fallback is the first
  // element past the limit and the error names depth 33.
  EXPECT_EQ(outcome(read_tree(nested(31, inner))),
            "invalid value: group and alternate content nesting exceeds limit 32, offending depth 33");
  // The same depth with a plain shape in the fallback reads, which shows that neither mc:Fallback
  // nor a shape adds a level.
  std::string shallow = "<mc:AlternateContent><mc:Fallback>" + sp(2) + "</mc:Fallback></mc:AlternateContent>";
  EXPECT_EQ(outcome(read_tree(nested(31, shallow))), "ok");
}

TEST(ShapeTreeReader, KindsAndIdsOfEveryChild) {
  // The choice and the fallback carry different ids, 11 for the frame and 7 for the picture, so
  // the id reported for the alternate content tells which branch it came from.
  const std::string ac = "<mc:AlternateContent><mc:Choice Requires=\"c14\">" + frame(11, kChartUri, kChart) +
                         "</mc:Choice><mc:Fallback>" + kPic + "</mc:Fallback></mc:AlternateContent>";
  auto read = read_tree(tree(sp(2) + kPic + frame(4, kChartUri, kChart) + group(5, sp(6)) + kCxn + ac));
  ASSERT_TRUE(read) << outcome(read);
  std::vector<std::string> seen;
  for (const auto& c : read->children) {
    // The id is optional; a child without one is recorded as "-" instead of being dropped, which
    // keeps the list aligned with the children.
    auto id = shape_id(c);
    seen.push_back(std::string(shape_tree_child_kind_name(c.kind())) + ":" + (id ? std::to_string(*id) : "-"));
  }
  // The group reports its own 5 and not the 6 of the shape inside it, and the alternate content
  // takes 11 from its choice frame rather than 7 from its fallback.
  EXPECT_EQ(seen, (std::vector<std::string>{"Shape:2", "Picture:7", "GraphicFrame:4", "Group:5", "Connector:9",
                                            "AlternateContent:11"}));
  const auto* alt = read->children[5].get<AlternateContent>();
  ASSERT_TRUE(alt->fallback_children);
  ASSERT_EQ(alt->fallback_children->size(), 1u);
  EXPECT_EQ((*alt->fallback_children)[0].kind(), ShapeTreeChildKind::Picture);
  // The element keeps its source text byte for byte, next to the fallback children parsed out of
  // it.
  EXPECT_EQ(alt->element.view(), ac);
  const auto* fr = read->children[2].get<GraphicFrame>();
  EXPECT_EQ(fr->graphic.graphic_data.chart_relationship_id, std::optional<std::string>("rId5"));
}

// The ids of a group's children in order, "g<id>[...]" for a group.
std::string child_ids(const GroupShape& group) {
  std::string out;
  for (const auto& c : group.children) {
    if (!out.empty()) out += ",";
    auto id = shape_id(c);
    out += id ? std::to_string(*id) : "-";
    // A group's own id is written before its bracketed children, so group 3 with shapes 10 and 11
    // gives "3[10,11]" and an empty group gives "3[]".
    if (const auto* inner = c.get<GroupShape>()) out = out + "[" + child_ids(*inner) + "]";
  }
  return out;
}

TEST(ShapeTreeReader, GroupsOfEverySizeKeepTheirChildrenInOrder) {
  // Sizes around the room a group's list is given at first, in the tree
  // itself, in a group and in a group inside that one.
  for (const int count : {1, 2, 7, 8, 9, 16, 17, 40}) {
    // Adds the count to each failure message, since the assertions below are the same for all
    // sizes.
    SCOPED_TRACE(count);
    std::string shapes, expected;
    for (int i = 0; i < count; ++i) {
      shapes += sp(10 + i);
      // The comma goes before each id but the first, matching child_ids: a count of 2 gives
      // "10,11".
      expected += (i == 0 ? "" : ",") + std::to_string(10 + i);
    }
    const std::string inner = group(3, shapes);
    // The same run of shapes stands at three depths, so ids repeat across levels, and reading must
    // accept that. Shape 4 comes after the nested groups to show that the outer list carries on in
    // order once they are closed.
    const std::string xml = tree(shapes + group(2, shapes + inner) + sp(4));
    auto read = read_tree(xml);
    ASSERT_TRUE(read) << outcome(read);
    // With a count of 1 the whole string is "10,2[10,3[10]],4".
    EXPECT_EQ(child_ids(*read), expected + ",2[" + expected + ",3[" + expected + "]],4");
    // Order alone could hide lost content, so the written tree must also equal the input byte for
    // byte.
    EXPECT_EQ(write_tree(*read), xml);
  }
}

TEST(ShapeTreeReader, AlternateContentChoices) {
  struct Case {
    const char* name;
    std::string choices;
    std::string expected;  // the choice frame's id, or "-"
  };
  // A table with no children is enough here: the frame is in the choice just to be passed over,
  // and the tree must still read.
  const std::string table = "<a:tbl/>";
  const std::vector<Case> cases = {
      {"table frame is no chart", "<mc:Choice>" + frame(3, kTableUri, table) + "</mc:Choice>", "-"},
      {"second choice holds the chart",
       "<mc:Choice>" + frame(3, kTableUri, table) + "</mc:Choice><mc:Choice>" + frame(4, kChartUri, kChart) +
           "</mc:Choice>",
       "4"},
      {"first chart wins",
       "<mc:Choice>" + frame(5, kChartUri, kChart) + "</mc:Choice><mc:Choice>" + frame(6, kChartUri, kChart) +
           "</mc:Choice>",
       "5"},
      // An empty choice is legal markup: no frame, no error.
      {"empty choice", "<mc:Choice Requires=\"x\"/><mc:Choice>" + frame(8, kChartUri, kChart) + "</mc:Choice>", "8"},
  };
  // Every row puts its choices in a single alternate content without a fallback, so an id can come
  // from nowhere but a choice.
  for (const auto& c : cases) {
    auto read = read_tree(tree("<mc:AlternateContent>" + c.choices + "</mc:AlternateContent>"));
    ASSERT_TRUE(read) << c.name << ": " << outcome(read);
    // Choices are searched in order for a chart frame. In the second row frame 3 holds a table and
    // is skipped, so the id is 4; in the third both frames hold charts and 5 wins over 6.
    auto id = shape_id(read->children[0]);
    EXPECT_EQ(id ? std::to_string(*id) : "-", c.expected) << c.name;
  }
}

TEST(ShapeTreeReader, RetainedTextsKeepTheirPlaces) {
  auto read = read_tree(tree(sp(2) + "<x:ext xmlns:x=\"urn:x\"/>" + sp(3) + "<!--end-->"));
  ASSERT_TRUE(read) << outcome(read);
  ASSERT_EQ(read->fragments.size(), 2u);
  // A slot is the number of children that stand before the retained text: one shape precedes x:ext
  // and two precede the comment. Slots count children and not other fragments, or the comment
  // would have 3.
  EXPECT_EQ(read->fragments[0].slot, 1u);
  EXPECT_EQ(read->fragments[1].slot, 2u);
  auto commented =
      read_tree("<p:spTree" + kDecl + "><!--a--><?pi x?><p:nvGrpSpPr/><!--b--><p:grpSpPr/> </p:spTree>");
  ASSERT_TRUE(commented) << outcome(commented);
  // The blank after p:grpSpPr is not among the header texts, which leaves the two comments and the
  // processing instruction.
  ASSERT_EQ(commented->header_texts.size(), 3u);
  // In the header, slot 0 is the place before p:nvGrpSpPr and slot 1 the place between it and
  // p:grpSpPr. Texts sharing a slot stay in source order.
  const std::pair<std::string_view, std::uint32_t> want[] = {{"<!--a-->", 0}, {"<?pi x?>", 0}, {"<!--b-->", 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(commented->header_texts[i].bytes.view(), want[i].first);
    EXPECT_EQ(commented->header_texts[i].slot, want[i].second);
  }
}

TEST(ShapeTreeReader, ShapeWhosePrefixIsRedeclaredIsAFragment) {
  // The element's own declaration applies to its own name, so this p:sp lies in urn:other and is
  // no shape despite its spelling. It is kept as a fragment and not refused.
  auto read = read_tree(tree("<p:sp xmlns:p=\"urn:other\"/>"));
  ASSERT_TRUE(read) << outcome(read);
  EXPECT_TRUE(read->children.empty());
  ASSERT_EQ(read->fragments.size(), 1u);
}

TEST(ShapeTreeReader, LocalNamesAreTakenAfterTheFirstColon) {
  // "p:sp:x" has the local name "sp:x", which is no shape.
  auto read = read_tree(tree("<p:sp:x/>"));
  ASSERT_TRUE(read) << outcome(read);
  EXPECT_TRUE(read->children.empty());
  EXPECT_EQ(read->fragments.size(), 1u);
}

TEST(ShapeTreeReader, TextAfterTheRootIsNeverRead) {
  // Reading ends with the closing tag of the root, so even markup that could not be parsed after
  // it raises no error.
  EXPECT_EQ(outcome(read_tree(tree(sp(2)) + "<broken")), "ok");
}

TEST(ShapeTreeReader, TextBodiesAreTyped) {
  const std::string body =
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r><a:br/><a:r><a:t/></a:r>"
      "<a:fld id=\"{6B2A8D51-0C59-4C1B-9C52-1B9F1E1D2C3A}\"/></a:p><a:p/></p:txBody>";
  auto read = read_tree(tree(sp(2, body)));
  ASSERT_TRUE(read) << outcome(read);
  const auto* shape = read->children[0].get<ShapeElement>();
  ASSERT_TRUE(shape->text_body);
  // Only a:r elements are counted: the first paragraph has two, with its a:br and a:fld left out,
  // and the empty second paragraph still has an entry of 0.
  EXPECT_EQ(paragraph_run_counts(shape->text_body->get()), (std::vector<std::uint32_t>{2, 0}));
  std::string written;
  ASSERT_TRUE(write_shape_text_body(written, *shape->text_body));
  // The parts that are not counted as runs, such as the a:br and the a:fld with its id, must come
  // back in the written body as well.
  EXPECT_EQ(written, body);
}

TEST(ShapeTreeReader, TableFramesHoldTheTypedTable) {
  const std::string tbl =
      "<a:tbl><a:tblGrid><a:gridCol w=\"1\"/></a:tblGrid><a:tr h=\"1\"><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t>"
      "</a:r></a:p></a:txBody></a:tc><a:tc/></a:tr></a:tbl>";
  auto read = read_tree(tree(frame(3, kTableUri, tbl)));
  ASSERT_TRUE(read) << outcome(read);
  const auto& payload = read->children[0].get<GraphicFrame>()->graphic.graphic_data.payload;
  // Gives null when the payload holds another alternative, which would mean the table was not
  // typed.
  const auto* table = std::get_if<TablePayload>(&payload);
  ASSERT_NE(table, nullptr);
  const auto& rows = table->table->rows;
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].cells.size(), 2u);
  ASSERT_TRUE(rows[0].cells[0].text_body);
  EXPECT_EQ(paragraph_run_counts(*rows[0].cells[0].text_body), (std::vector<std::uint32_t>{1}));
  // A cell without a:txBody still counts as a cell and has an empty optional, not an empty text
  // body.
  EXPECT_FALSE(rows[0].cells[1].text_body);
  EXPECT_EQ(table->table.source().view(), tbl);
  // The table text declares no namespace itself, so the closure records the binding it takes from
  // around it. It lists a and nothing else, the one prefix the table uses.
  EXPECT_EQ(table->closure, (NamespaceBindings{{"a", "http://schemas.openxmlformats.org/drawingml/2006/main"}}));
}

TEST(ShapeTreeReader, PlaceholderKeepsItsOwnDeclarationsOnly) {
  auto read = read_tree(tree(sp(2, "", "<p:nvPr><p:ph type=\"body\" idx=\"+07\" xmlns:x=\"urn:x\" orient=\"vert\"/></p:nvPr>")));
  ASSERT_TRUE(read) << outcome(read);
  const auto& ph = *read->children[0].get<ShapeElement>()->non_visual.app_properties.placeholder;
  // A leading plus sign and leading zeros are accepted, so "+07" reads as 7; a plus sign alone is
  // an error.
  EXPECT_EQ(ph.idx, std::optional<std::uint32_t>(7));
  EXPECT_EQ(ph.ph_type, std::optional<PlaceholderTypeValue>(PlaceholderType::Body));
  // type and idx move into their own fields and the rest stays in source order, including the
  // xmlns:x declared on the placeholder itself. Declarations inherited from the tree are not
  // added.
  EXPECT_EQ(ph.attributes, (AttributeList{{"xmlns:x", "urn:x"}, {"orient", "vert"}}));
}

// A placeholder's type and idx are read as the rest of its attributes are
// (references resolved, blanks normalised), and only once every attribute
// has been checked: a malformed or repeated attribute is refused as such even
// when an idx before it is invalid.
TEST(ShapeTreeReader, PlaceholderAttributesCheckedBeforeTyped) {
  // area is the raw attribute text with its leading space, placed directly after the tag name;
  // kept is what must remain once type and idx are taken out.
  struct Case {
    std::string area;
    std::optional<PlaceholderTypeValue> type;
    std::optional<std::uint32_t> idx;
    AttributeList kept;
  };
  // In the first row &#100; is the letter d, so the type is "body". In the second the tab becomes
  // a blank, and "a b", being no known type, is held as a string. The third row's prefixed x:type
  // is an ordinary attribute. The fourth redeclares p with the namespace it already has, and that
  // declaration is not kept.
  const Case read_cases[] = {
      {" type=\"bo&#100;y\" idx=\"3\"", PlaceholderType::Body, 3u, {}},
      {" type=\"a\tb\"", std::string("a b"), std::nullopt, {}},
      {" x:type=\"body\" idx=\"+0\" xmlns:x=\"urn:x\"", std::nullopt, 0u, {{"x:type", "body"}, {"xmlns:x", "urn:x"}}},
      {" xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" sz=\"half\"", std::nullopt,
       std::nullopt, {{"sz", "half"}}},
  };
  for (const Case& c : read_cases) {
    auto read = read_tree(tree(sp(2, "", "<p:nvPr><p:ph" + c.area + "/></p:nvPr>")));
    ASSERT_TRUE(read) << c.area << ": " << outcome(read);
    const auto& ph = *read->children[0].get<ShapeElement>()->non_visual.app_properties.placeholder;
    EXPECT_EQ(ph.ph_type, c.type) << c.area;
    EXPECT_EQ(ph.idx, c.idx) << c.area;
    EXPECT_EQ(ph.attributes, c.kept) << c.area;
  }
  // The first three rows start with an invalid idx, yet the error has to be about what follows: an
  // attribute without a value, a repeated idx, an unknown entity. In the last row the unknown
  // entity is in type itself.
  const std::string refused[] = {" idx=\"x\" v=", " idx=\"x\" idx=\"1\"", " idx=\"x\" v=\"&bogus;\"",
                                 " type=\"&bogus;\" idx=\"1\""};
  for (const std::string& area : refused) {
    const std::string text = tree(sp(2, "", "<p:nvPr><p:ph" + area + "/></p:nvPr>"));
    // The general collection of the same tag where it stands in the tree.
    kavlo::xml::Reader reader(text);
    std::optional<kavlo::xml::Event> tag;
    // The reader hands out the tag before its attributes are checked, so the loop can reach p:ph
    // even when they are malformed. The Eof check keeps it from running on if the tag is never
    // found.
    while (!tag) {
      auto e = reader.next();
      ASSERT_TRUE(e && e->kind != kavlo::xml::EventKind::Eof) << area;
      if (e->is_element() && e->name == "p:ph") tag = *e;
    }
    auto general = kavlo::xml::collect_attributes(*tag);
    ASSERT_FALSE(general) << area;
    // The expected message comes from the general attribute collection and is not spelled out, so
    // the two paths cannot drift apart in wording.
    EXPECT_EQ(outcome(read_tree(text)), general.error().message()) << area;
  }
}

TEST(ShapeTreeReader, IdIndexKeepsDuplicates) {
  // Id 2 stands both at the top level and inside group 3, which is what makes it a duplicate.
  auto read = read_tree(tree(sp(2) + group(3, sp(2) + sp(4)) + kPic));
  ASSERT_TRUE(read) << outcome(read);
  const ShapeIdIndex index = ShapeIdIndex::build(*read);
  auto twos = index.find(2);
  ASSERT_EQ(twos.size(), 2u);
  // A path lists child positions from the root down, and the paths of one id follow document
  // order: {0} is the first child, {1, 0} the first child of the group at position 1.
  EXPECT_EQ(twos[0], (ShapeChildPath{0}));
  EXPECT_EQ(twos[1], (ShapeChildPath{1, 0}));
  EXPECT_EQ(index.find(4).front(), (ShapeChildPath{1, 1}));
  // A repeated id is listed once, however many paths it has.
  EXPECT_EQ(index.duplicates(), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(index.find(99).empty());
  const std::uint64_t path[] = {1, 1};
  // Compared by address: the path must lead to the child in this very tree, not to an equal copy.
  EXPECT_EQ(find_shape_child(*read, path), &read->children[1].get<GroupShape>()->children[1]);
  // The first step reaches a shape, which has no children to step into, so the lookup gives null.
  const std::uint64_t beyond[] = {0, 0};
  EXPECT_EQ(find_shape_child(*read, beyond), nullptr);
}

TEST(ShapeTreeReader, FragmentRootDispatch) {
  // The fragment text declares no prefix, so the binding for p has to be passed in for p:sp to be
  // recognised as a shape.
  auto shape = read_shape_fragment_root(sp(2), {{"p", "http://schemas.openxmlformats.org/presentationml/2006/main"}});
  ASSERT_TRUE(shape) << outcome(shape);
  ASSERT_TRUE(*shape);
  EXPECT_EQ((*shape)->kind(), ShapeTreeChildKind::Shape);
  // The result has two layers: an element that is no modelled kind reads without error but gives
  // an empty optional.
  auto other = read_shape_fragment_root("<x:y xmlns:x=\"urn:x\"/>", {});
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

}  // namespace

namespace {

TEST(ShapeTreeReader, NamesOfEveryKind) {
  const std::string ac = "<mc:AlternateContent><mc:Choice>" + frame(11, kChartUri, kChart) +
                         "</mc:Choice></mc:AlternateContent>";
  auto read = read_tree(tree(sp(2) + kPic + frame(4, kChartUri, kChart) + group(5, "") + kCxn + ac +
                             "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"6\" name=\"a&amp;b\"/><p:cNvPr id=\"7\"/>"
                             "</p:nvGrpSpPr><p:grpSpPr/></p:grpSp>"));
  ASSERT_TRUE(read) << outcome(read);
  std::vector<std::string> names;
  // Pushing "-" for a missing name keeps one entry per child. The alternate content takes its name
  // from its choice frame, hence the second "F".
  for (const auto& c : read->children) names.push_back(shape_name(c).value_or("-"));
  // A group's last p:cNvPr names it.
  EXPECT_EQ(names, (std::vector<std::string>{"S2", "P", "F", "G", "C", "F", "-"}));
  // Entity references are resolved, so the name holds a bare ampersand.
  EXPECT_EQ(parse_shape_name("<p:cNvPr id=\"1\" name=\"a&amp;b\"/>"), std::optional<std::string>("a&b"));
}

}  // namespace

}  // namespace shape_tree_reader_test
