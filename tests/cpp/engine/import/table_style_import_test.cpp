// The pieces of the table-style import that work on bytes: the list cut
// into fragments, the merge of a source list's root, namespace
// re-declaration of a moved style, style ids, and the scan and rewrite of
// table style references in slide parts.
#include <gtest/gtest.h>

#include <string>

#include "engine/import/table_style_list.h"
#include "engine/import/table_styles.h"
#include "opc/package.h"
#include "pml/names.h"

namespace kavlo::engine {
namespace table_style_import_test {
namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

// The list uses the prefix d and starts with a byte-order mark, so reading must go by namespace
// instead of by the usual a: prefix, and offsets must refer to the full input.
TEST(TableStyleList, ReadsStylesOtherChildrenAndPositions) {
  const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\"?><d:tblStyleLst xmlns:d=\"" + kA +
                           "\" def=\"{X}\"><d:tblStyle styleId=\"{A}\"/><d:extLst/></d:tblStyleLst>";
  auto read = rewrite_table_style_xml(text);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->default_id, std::optional<std::string>("{X}"));
  ASSERT_EQ(read->styles.size(), 1U);
  // The fragment is the exact source text, without the xmlns:d it inherited from the root. Moving
  // it elsewhere needs that binding declared again, see redeclare_inherited_namespaces below.
  EXPECT_EQ(read->styles[0].bytes, "<d:tblStyle styleId=\"{A}\"/>");
  ASSERT_EQ(read->other_children.size(), 1U);
  // insertion is the place for a further style: after the existing ones and before the first other
  // child, so styles stay together ahead of extLst.
  EXPECT_EQ(text.substr(read->insertion, 10), "<d:extLst/");
  EXPECT_EQ(read->root_name, "d:tblStyleLst");
  // offsets count the byte-order mark
  EXPECT_EQ(text.substr(read->root_tag_start, 14), "<d:tblStyleLst");
}

// Two rows show rules that are easy to miss: ids are compared without regard to case, so {a} and
// {A} collide, and a:styleId does not count as styleId because the prefix puts it in a namespace.
TEST(TableStyleList, RefusesWhatItCannotCut) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"<a:tblStyles xmlns:a=\"" + kA + "\"/>", "missing required element: a:tblStyleLst"},
      {"<a:tblStyleLst xmlns:a=\"urn:other\"/>", "missing required element: a:tblStyleLst"},
      {"<a:tblStyleLst xmlns:a=\"" + kA + "\"><a:tblStyle styleId=\"{a}\"/><a:tblStyle styleId=\"{A}\"/></a:tblStyleLst>",
       "invalid value: duplicate table style id"},
      {"<a:tblStyleLst xmlns:a=\"" + kA + "\"><a:tblStyle a:styleId=\"{a}\"/></a:tblStyleLst>",
       "missing required element: a:tblStyle/@styleId"},
  };
  for (const Case& c : cases) {
    auto read = rewrite_table_style_xml(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message(), c.message);
  }
}

// Merging adds the source root's declarations, attributes and other children to the destination
// root. Values already there are kept when equal and refused when different, never overwritten.
TEST(TableStyleList, MergesTheSourceRootIntoTheDestination) {
  auto source = rewrite_table_style_xml("<a:tblStyleLst xmlns:a=\"" + kA +
                                        "\" xmlns:k=\"urn:k\" k:flag=\"1\"><a:extLst><a:ext uri=\"u\"/></a:extLst>"
                                        "</a:tblStyleLst>");
  ASSERT_TRUE(source);
  // The destination is self-closing and binds the same namespace to x. The merge must open the tag
  // to take a child, and add a binding for a because the source's extLst still uses that prefix.
  auto merged = merge_table_style_list_root("<x:tblStyleLst xmlns:x=\"" + kA + "\" def=\"{D}\"/>", *source);
  ASSERT_TRUE(merged) << merged.error().message();
  // The attributes the destination had come first, then the added ones. The moved extLst declares
  // its inherited bindings itself, and xmlns="" records that it had no default namespace.
  EXPECT_EQ(*merged, "<x:tblStyleLst xmlns:x=\"" + kA + "\" def=\"{D}\" xmlns:a=\"" + kA +
                         "\" xmlns:k=\"urn:k\" k:flag=\"1\"><a:extLst xmlns:a=\"" + kA +
                         "\" xmlns:k=\"urn:k\" xmlns=\"\"><a:ext uri=\"u\"/></a:extLst></x:tblStyleLst>");
  // a second merge finds everything there
  auto again = merge_table_style_list_root(*merged, *source);
  ASSERT_TRUE(again);
  // Merging twice must not add extLst again or repeat an attribute, so importing from the same
  // source repeatedly leaves the list stable.
  EXPECT_EQ(*again, *merged);
  // Same attribute, different value: 2 here against 1 in the source. The next conflict is of
  // another kind, the prefix k bound to urn:j instead of urn:k.
  auto conflict = merge_table_style_list_root(
      "<a:tblStyleLst xmlns:a=\"" + kA + "\" xmlns:k=\"urn:k\" k:flag=\"2\"/>", *source);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().message(), "invalid value: conflicting table style root metadata");
  auto context = merge_table_style_list_root("<a:tblStyleLst xmlns:a=\"" + kA + "\" xmlns:k=\"urn:j\"/>", *source);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().message(), "invalid value: conflicting table style root namespace context");
}

// A binding is added only where the root tag lacks it, which makes a second pass a no-op. Children
// are left untouched since they inherit from the root.
TEST(TableStyleList, RedeclaresInheritedNamespacesOnTheRootTagOnly) {
  const NamespaceBindingList a{{"a", kA}};
  auto moved = redeclare_inherited_namespaces("<a:tblStyle styleId=\"{A}\"/>", a);
  ASSERT_TRUE(moved);
  // The empty default is written out although the list has none, so that a default namespace at
  // the new place cannot capture unprefixed names.
  EXPECT_EQ(*moved, "<a:tblStyle styleId=\"{A}\" xmlns:a=\"" + kA + "\" xmlns=\"\"/>");
  auto again = redeclare_inherited_namespaces(*moved, a);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *moved);
  auto own = redeclare_inherited_namespaces("<a:t xmlns:a=\"urn:own\"><b/></a:t>", {{"a", kA}, {"", "urn:d&x"}});
  ASSERT_TRUE(own);
  // The fragment's own binding of a beats the inherited one, and the ampersand of the default's
  // URI is escaped for use in an attribute.
  EXPECT_EQ(*own, "<a:t xmlns:a=\"urn:own\" xmlns=\"urn:d&amp;x\"><b/></a:t>");
  auto comment = redeclare_inherited_namespaces("<!-- c --><x/>", a);
  // The fragment must begin with its element; a leading comment is refused, with the message for a
  // missing style.
  ASSERT_FALSE(comment);
  EXPECT_EQ(comment.error().message(), "missing required element: a:tblStyle");
}

TEST(TableStyleIds, NormaliseAndFreshIds) {
  auto renamed = normalise_table_style_id("<a:tblStyle styleName=\"n\" styleId='{A}'/>", "{B&}");
  ASSERT_TRUE(renamed);
  // Only the value changes: the single quotes and the other attribute stay, and the ampersand of
  // the new id is escaped.
  EXPECT_EQ(*renamed, "<a:tblStyle styleName=\"n\" styleId='{B&amp;}'/>");
  auto missing = normalise_table_style_id("<a:tblStyle a:styleId=\"{A}\"/>", "{B}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing required element: a:tblStyle/@styleId");
  std::uint64_t counter = 1;
  const std::unordered_set<std::string> used{"{00000000-0000-4000-8001-000000000001}"};
  // The counter starts at 1, whose id is in use, so 2 is handed out. The counter then stands at 3,
  // past the id returned, so the next call does not offer it again even if the caller has not
  // added it to used.
  EXPECT_EQ(next_free_table_style_id(counter, used), "{00000000-0000-4000-8001-000000000002}");
  EXPECT_EQ(counter, 3U);
}

// Declares mc as well, since one test places an mc:AlternateContent in the tree and undeclared
// prefixes would make the slide malformed.
std::string slide(const std::string& tree) {
  return "<p:sld xmlns:a=\"" + kA + "\" xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) +
         "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><p:cSld><p:spTree>"
         "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         tree + "</p:spTree></p:cSld></p:sld>";
}

// The uri on graphicData is what marks the frame's content as a table.
std::string frame(const std::string& table) {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"T\"/><p:cNvGraphicFramePr/><p:nvPr/>"
         "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/></p:xfrm><a:graphic>"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\">" +
         table + "</a:graphicData></a:graphic></p:graphicFrame>";
}

// Can be nested in itself, which the reference test uses to put a table two groups deep.
std::string group(const std::string& inside) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"2\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         inside + "</p:grpSp>";
}

// A grid and its one row.
const std::string kGrid =
    "<a:tblGrid><a:gridCol w=\"1\"/></a:tblGrid><a:tr h=\"1\"><a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody>"
    "<a:tcPr/></a:tc></a:tr>";

// The slide holds four tables: one with {X} inside two groups, one without tblPr, one with an
// empty tblPr, and one with {ALT} in alternate content.
TEST(TableStyleReferences, FoundInNestedGroupsAndRewrittenInPlace) {
  opc::Package package;
  const std::string text =
      slide(group(group(frame("<a:tbl><a:tblPr firstRow=\"1\"><a:tableStyleId>{X}</a:tableStyleId></a:tblPr>" +
                              kGrid + "</a:tbl>"))) +
            frame("<a:tbl>" + kGrid + "</a:tbl>") + frame("<a:tbl><a:tblPr/>" + kGrid + "</a:tbl>") +
            "<mc:AlternateContent><mc:Choice Requires=\"x\">" +
            frame("<a:tbl><a:tblPr><a:tableStyleId>{ALT}</a:tableStyleId></a:tblPr>" + kGrid + "</a:tbl>") +
            "</mc:Choice></mc:AlternateContent>");
  package.set_part_bytes("/ppt/slides/slide1.xml", text);
  package.content_types.set_content_type_override("/ppt/slides/slide1.xml", pml::kSlideContentType);
  TableStyleRefSet refs;
  // With a null map the call only collects references and hands back the text as stored.
  auto unchanged = scan_table_style_references(package, "/ppt/slides/slide1.xml", refs, nullptr);
  ASSERT_TRUE(unchanged) << unchanged.error().message();
  EXPECT_EQ(*unchanged, text);
  // std::nullopt stands for a table that names no style; the two such tables give one entry in the
  // set. {ALT} is missing because alternate content is not searched.
  EXPECT_EQ(refs, (TableStyleRefSet{std::nullopt, std::string("{X}")}));

  // The nullopt entry gives tables without a style an explicit one, {Z}, so the rewrite must
  // create elements as well as replace text.
  const StyleRenameMap renames{{std::nullopt, "{Z}"}, {std::string("{X}"), "{Y}"}};
  auto rewritten = scan_table_style_references(package, "/ppt/slides/slide1.xml", refs, &renames);
  ASSERT_TRUE(rewritten) << rewritten.error().message();
  std::string expected = text;
  // Replaces the first match only. The ASSERT leaves just the lambda, so a pattern that is not
  // found shows up as its own failure and then again in the comparison below.
  auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("<a:tableStyleId>{X}<", "<a:tableStyleId>{Y}<");
  // The missing tblPr must be created as the first child of the table, ahead of the grid. {ALT}
  // has no replacement here, so it must stay.
  replace("<a:tbl>" + kGrid, "<a:tbl><a:tblPr><a:tableStyleId>{Z}</a:tableStyleId></a:tblPr>" + kGrid);
  replace("<a:tblPr/>", "<a:tblPr><a:tableStyleId>{Z}</a:tableStyleId></a:tblPr>");
  EXPECT_EQ(*rewritten, expected);

  // a map that changes nothing gives the bytes as stored
  const StyleRenameMap same{{std::string("{X}"), "{X}"}};
  auto kept = scan_table_style_references(package, "/ppt/slides/slide1.xml", refs, &same);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, text);
}

// A theme part is passed over without adding references, while a part the package does not hold is
// an error, even for a plain scan with no map.
TEST(TableStyleReferences, OtherPartsPassAndMissingOnesAreRefused) {
  opc::Package package;
  package.set_part_bytes("/ppt/theme/theme1.xml", std::string("<a:theme/>"));
  package.content_types.set_content_type_override("/ppt/theme/theme1.xml",
                                                  "application/vnd.openxmlformats-officedocument.theme+xml");
  TableStyleRefSet refs;
  auto theme = scan_table_style_references(package, "/ppt/theme/theme1.xml", refs, nullptr);
  ASSERT_TRUE(theme);
  EXPECT_TRUE(refs.empty());
  auto missing = scan_table_style_references(package, "/ppt/slides/slide9.xml", refs, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "package part is missing: /ppt/slides/slide9.xml");
}

}  // namespace
}  // namespace table_style_import_test
}  // namespace kavlo::engine
