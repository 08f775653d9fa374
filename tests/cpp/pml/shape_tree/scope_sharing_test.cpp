// Namespace scope lists asked for frame after frame, trees read in turn,
// p:ph attributes and a body's own attribute count however their tag is
// written, and shape properties that share their empty content: each
// reads as it reads alone or written otherwise.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dml/geometry/model.h"
#include "pml/shape_tree/text_scope.h"
#include "shape_tree_testing.h"

namespace scope_sharing_test {

using namespace kavlo;
using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

// A preset geometry model of that name, as an edit would set it.
dml::geometry::PresetGeometry preset_named(const char* name) {
  dml::geometry::PresetGeometry geometry;
  geometry.prst = name;
  return geometry;
}

// The bindings in force as the maps of a frame list them: prefixed ones by
// prefix, then the default namespace.
NamespaceBindings reference_bindings(const xml::NamespaceFrame& frame) {
  NamespaceBindings out;
  for (const auto& [prefix, uri] : frame.prefix_bindings()) out.emplace_back(prefix, uri);
  if (auto def = frame.default_namespace()) out.emplace_back(std::string(), std::string(*def));
  return out;
}

std::vector<xml::NamespaceFrame> sample_frames() {
  std::vector<xml::NamespaceFrame> out;
  out.emplace_back();
  out.push_back(xml::build_namespace_map({{"p", "urn:p"}, {"a", "urn:a"}}));
  xml::NamespaceFrame layered = xml::build_namespace_map({{"a", "urn:a"}});
  layered.bind("p", "urn:p");
  out.push_back(layered);  // binds as the one before, in other layers
  xml::NamespaceFrame rebound = layered;
  rebound.bind("a", "urn:other");
  out.push_back(rebound);
  xml::NamespaceFrame with_default = layered;
  with_default.set_default("urn:d");
  out.push_back(with_default);
  xml::NamespaceFrame empty_prefix = layered;
  empty_prefix.bind("", "urn:d");
  out.push_back(empty_prefix);
  out.push_back(xml::build_namespace_map({{"z", "urn:z"}, {"a", "urn:a"}, {"z", "urn:z2"}}));
  return out;
}

// Asked in every order, also right after a frame that binds alike: each
// frame gets its own bindings.
TEST(ScopeSharing, ScopeBindingsFollowEachFrame) {
  const auto frames = sample_frames();
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      for (std::size_t j = 0; j < frames.size(); ++j) {
        SCOPED_TRACE(std::to_string(i) + " then " + std::to_string(j));
        EXPECT_EQ(capture_scope_bindings(frames[i]), reference_bindings(frames[i]));
        EXPECT_EQ(*shared_scope_bindings(frames[j]), reference_bindings(frames[j]));
        EXPECT_EQ(capture_scope_bindings(frames[j]), reference_bindings(frames[j]));
      }
    }
  }
}

// A list handed out stays as it was while other frames are asked about.
TEST(ScopeSharing, ListsHandedOutStayAsTheyWere) {
  const auto frames = sample_frames();
  std::vector<std::shared_ptr<const NamespaceBindings>> kept;
  for (const auto& frame : frames) kept.push_back(shared_scope_bindings(frame));
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(*kept[i], reference_bindings(frames[i])) << i;
}

TEST(ScopeSharing, TextContextFollowsEachFrame) {
  const auto frames = sample_frames();
  const std::string drawing(dml::kDrawingMlNamespace);
  std::vector<xml::NamespaceFrame> with_drawing = frames;
  for (auto& frame : with_drawing) frame.bind("a", drawing);
  std::vector<xml::NamespaceFrame> all = frames;
  all.insert(all.end(), with_drawing.begin(), with_drawing.end());
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      for (std::size_t j = 0; j < all.size(); ++j) {
        for (std::size_t k : {i, j}) {
          SCOPED_TRACE(std::to_string(i) + " then " + std::to_string(j) + ": " + std::to_string(k));
          std::vector<dml::text::NamespaceBinding> want;
          std::vector<dml::text::NamespaceBinding> want_drawing;
          for (const auto& [prefix, uri] : reference_bindings(all[k])) {
            want.push_back({prefix, uri});
            if (uri == drawing) want_drawing.push_back({prefix, uri});
          }
          EXPECT_EQ(text_bindings_of(all[k]).list(), want);
          const dml::text::ElementScope context = text_context_of(all[k]);
          // Names are read in every binding; elements standing alone would
          // carry those of the DrawingML main namespace.
          EXPECT_EQ(context.writer_bindings.list(), want);
          EXPECT_EQ(context.source_bindings.list(), want_drawing);
          EXPECT_FALSE(context.fixed_prefix_check);
        }
      }
    }
  }
}

// The contexts of one reading, asked frame after frame (also of frames that
// bind alike in other layers, and of a frame changed after it was asked
// about): each is the context of the frame asked about.
TEST(ScopeSharing, TextContextsFollowEachFrame) {
  auto all = sample_frames();
  const std::string drawing(dml::kDrawingMlNamespace);
  for (std::size_t i = 0, n = all.size(); i < n; ++i) {
    all.push_back(all[i]);
    all.back().bind("a", drawing);
  }
  auto same = [](const dml::text::ElementScope& got, const dml::text::ElementScope& want) {
    return got.source_bindings.list() == want.source_bindings.list() &&
           got.writer_bindings.list() == want.writer_bindings.list() &&
           got.fixed_prefix_check == want.fixed_prefix_check;
  };
  TextContexts contexts;
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = 0; j < all.size(); ++j) {
      for (std::size_t k : {i, i, j, j, i}) {
        SCOPED_TRACE(std::to_string(i) + " then " + std::to_string(j) + ": " + std::to_string(k));
        EXPECT_TRUE(same(contexts.of(all[k]), text_context_of(all[k])));
      }
    }
  }
  xml::NamespaceFrame changing = xml::build_namespace_map({{"a", drawing}});
  EXPECT_TRUE(same(contexts.of(changing), text_context_of(changing)));
  changing.bind("a", "urn:other");
  EXPECT_TRUE(same(contexts.of(changing), text_context_of(changing)));
  EXPECT_TRUE(contexts.of(changing).source_bindings.list().empty());
}

// Trees read one after another in bindings that agree, differ, or bind a
// fixed prefix elsewhere: each reads as it reads alone.
TEST(ScopeSharing, TreesReadInTurnReadAsAlone) {
  const std::string p_uri = "http://schemas.openxmlformats.org/presentationml/2006/main";
  const std::string a_uri = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const std::string bare_tree = "<p:spTree>" + kGroupHeader + sp(2) + "</p:spTree>";
  const std::vector<NamespaceBindings> bindings = {
      {{"a", a_uri}, {"p", p_uri}},
      {{"a", a_uri}, {"p", p_uri}},
      {{"a", a_uri}, {"p", "urn:other"}},
      {{"a", a_uri}},
      {{"a", a_uri}, {"p", p_uri}, {"p14", "urn:p14"}},
      {{"a", a_uri}, {"p", p_uri}},
  };
  std::vector<std::string> alone;
  for (const auto& b : bindings) {
    auto tree = read_group_record(bare_tree, b, ShapeTreeRootKind::SpTree);
    alone.push_back(tree ? write_tree(*tree) : tree.error().message());
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(i));
      auto tree = read_group_record(bare_tree, bindings[i], ShapeTreeRootKind::SpTree);
      EXPECT_EQ(tree ? write_tree(*tree) : tree.error().message(), alone[i]);
    }
  }
  EXPECT_EQ(alone[0], alone[1]);
  EXPECT_NE(alone[0], alone[2]);
  EXPECT_NE(alone[0], alone[3]);
}

// Trees of nested groups, some large and some failing half way, read in
// turn: each gives the model it gives when read first, children in order.
TEST(ChildBuffers, NestedGroupsReadAlikeInTurn) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += sp(100 + i);
  const std::vector<std::string> trees = {
      tree(sp(2) + group(3, sp(4) + sp(5)) + sp(6)),
      tree(group(3, group(4, group(5, sp(6) + many) + sp(7)) + many) + sp(8)),
      tree(group(3, sp(4) + "<p:sp>") + sp(9)),
      tree(""),
      tree(group(3, "") + group(4, sp(5)) + many),
      tree(group(3, group(4, sp(5) + "<p:bogus/>")) + sp(6)),
  };
  std::vector<std::string> first;
  for (const auto& t : trees) {
    auto read = read_tree(t);
    first.push_back(read ? write_tree(*read) : read.error().message());
  }
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < trees.size(); ++i) {
      SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(i));
      auto read = read_tree(trees[i]);
      EXPECT_EQ(read ? write_tree(*read) : read.error().message(), first[i]);
      if (read && i == 1) {
        ASSERT_EQ(read->children.size(), 2u);
        const GroupShape* outer = read->children[0].get<GroupShape>();
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->children.size(), 41u);
        EXPECT_EQ(outer->children.capacity(), outer->children.size());
      }
    }
  }
  EXPECT_EQ(first[0], write_tree(*read_tree(trees[0])));
}

// The children of a shape that declare nothing are not checked for the
// fixed prefixes again; a child that declares is, and refuses as the check
// of its own frame does.
TEST(ScopeSharing, ShapeChildrenCheckFixedPrefixesWhereTheyDeclare) {
  const std::string conflict_a = "invalid value: xmlns:a conflicts with the fixed writer namespace";
  const std::string conflict_mc = "invalid value: xmlns:mc conflicts with the fixed writer namespace";
  struct Case {
    std::string nv_decl, sp_pr_decl, style_decl, body_decl;
    std::string expected;
  };
  const std::string other_a = " xmlns:a=\"urn:x\"";
  const std::string other_mc = " xmlns:mc=\"urn:x\"";
  const std::string same_a = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  const std::string z = " xmlns:z=\"urn:z\"";
  const std::vector<Case> cases = {
      {"", "", "", "", "ok"},
      {z, z, z, z, "ok"},
      {same_a, same_a, same_a, same_a, "ok"},
      {other_a, "", "", "", conflict_a},
      {"", other_a, "", "", conflict_a},
      {"", "", other_mc, "", conflict_mc},
      {"", "", "", other_a, conflict_a},
      {z, "", "", other_mc, conflict_mc},
  };
  const std::string style =
      "<a:lnRef idx=\"1\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"0\"><a:schemeClr "
      "val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef>"
      "<a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef>";
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      const std::string xml = "<p:sp" + kDecl + kMcDecl + "><p:nvSpPr" + c.nv_decl +
                              "><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr" +
                              c.sp_pr_decl + "/><p:style" + c.style_decl + ">" + style + "</p:style><p:txBody" +
                              c.body_decl + "><a:bodyPr/><a:p/></p:txBody></p:sp>";
      SCOPED_TRACE(xml);
      EXPECT_EQ(outcome(read_shape_element(xml, {})), c.expected);
    }
  }
}

// ---------------------------------------------------------------------------
// Attribute count of a body's own tag

// A tag and the same text after a comment count alike or fail alike.
TEST(OwnAttributeCount, BareTagsCountAsTheReaderCounts) {
  const std::vector<std::string> sources = {
      "<p:txBody><a:bodyPr/></p:txBody>",
      "<p:txBody/>",
      "<txBody>",
      "<_x>",
      "<a:b:c>",
      "<p:>",
      "<p:-x.1>",
      "<A9>",
      "<p:txBody",
      "<p:txBody/",
      "<" + std::string(80, 'n') + ">",
      "<" + std::string(80, 'n') + " x=\"1\">",
      "<p:txBody x=\"1\">",
      "<p:txBody xmlns:a=\"urn:a\" x=\"1\"/>",
      "<p:txBody x=1>",
      "<9a>",
      "<-a>",
      "<:a>",
      "<>",
      "<",
      "",
      "text",
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source);
    auto fast = own_attribute_count(source);
    // The same text after a comment.
    auto slow = own_attribute_count("<!--c-->" + source);
    ASSERT_EQ(fast.has_value(), slow.has_value()) << (fast ? slow.error().message() : fast.error().message());
    if (fast) {
      EXPECT_EQ(*fast, *slow);
    }
  }
}

// ---------------------------------------------------------------------------
// p:ph attributes

// A p:ph tag in the plain form and the same tag with a blank before its
// end give the same record or the same error.
TEST(PlaceholderAttributes, PlainTagsReadAsTheGeneralReading) {
  const std::vector<std::string> areas = {
      "",
      " type=\"body\"",
      " type=\"body\" idx=\"1\"",
      " idx=\"4294967295\" type=\"pic\" sz=\"quarter\"",
      " hasCustomPrompt=\"1\" type=\"custom\" orient=\"vert\"",
      " idx=\"+7\"",
      " idx=\"\"",
      " idx=\"+\"",
      " idx=\"x1\"",
      " idx=\"4294967296\"",
      " idx=\"99999999999999999999\"",
      " type=\"a&amp;b\"",
      " type=\"a\tb\"",
      " sz=\"\xC3\xA9\"",
      " idx=\"&#49;\"",
      " idx=\"&bogus;\"",
      " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" type=\"body\"",
      " xmlns:q=\"urn:q\" q:x=\"1\" type=\"body\"",
      " xmlns:r=\"urn:not-relationships\" idx=\"2\"",
      " a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" h=\"8\" i=\"9\"",
      " v=\"1\" v=\"2\"",
      " 1a=\"x\"",
      " -a=\"x\" type=\"body\"",
      " :a=\"x\"",
      " a:=\"x\"",
      " .a=\"x\"",
  };
  for (const auto& area : areas) {
    for (const std::string& rest : {std::string("/>"), std::string("><p:extLst/></p:ph>")}) {
      SCOPED_TRACE("area <" + area + ">, " + rest);
      const std::string plain = "<p:nvPr" + kDecl + "><p:ph" + area + rest + "</p:nvPr>";
      const std::string general = "<p:nvPr" + kDecl + "><p:ph" + area + " " + rest + "</p:nvPr>";
      auto from_plain = read_nonvisual_app_properties(plain, {});
      auto from_general = read_nonvisual_app_properties(general, {});
      ASSERT_EQ(outcome(from_plain), outcome(from_general));
      if (!from_plain) continue;
      ASSERT_TRUE(from_plain->placeholder);
      ASSERT_TRUE(from_general->placeholder);
      const Placeholder& a = *from_plain->placeholder;
      const Placeholder& b = *from_general->placeholder;
      EXPECT_EQ(a.ph_type, b.ph_type);
      EXPECT_EQ(a.idx, b.idx);
      EXPECT_EQ(a.attributes, b.attributes);
      EXPECT_EQ(a.children.size(), b.children.size());
    }
  }
}

// ---------------------------------------------------------------------------
// Shape properties sharing their empty content

// A record read without p:spPr, or whose properties are edited, shares
// nothing with the next record read.
TEST(EmptyShapeProperties, EditsStayInTheirRecord) {
  const NamespaceBindings none;
  const std::string pic = "<p:pic" + kDecl + kPic.substr(6);
  const std::string cxn = "<p:cxnSp" + kDecl + kCxn.substr(8);
  const std::string shape = "<p:sp" + kDecl + sp(3).substr(5);
  for (int round = 0; round < 2; ++round) {
    auto p = read_picture_element(pic, none);
    ASSERT_TRUE(p) << p.error().message();
    p->shape_properties.edit().preset_geometry = preset_named("rect");
    auto c = read_connector_element(cxn, none);
    ASSERT_TRUE(c) << c.error().message();
    c->shape_properties.edit().preset_geometry = preset_named("line");
    auto s = read_shape_element(shape, none);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_FALSE(s->shape_properties.content().preset_geometry);
    s->shape_properties.edit().preset_geometry = preset_named("ellipse");
    EXPECT_FALSE(dml::ShapeProperties().content().preset_geometry);
    EXPECT_EQ(p->shape_properties.content().preset_geometry->prst, "rect");
    EXPECT_EQ(c->shape_properties.content().preset_geometry->prst, "line");
  }
  const std::string without_properties =
      "<p:sp" + kDecl + "><p:nvSpPr><p:cNvPr id=\"2\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr></p:sp>";
  EXPECT_EQ(outcome(read_shape_element(without_properties, none)), "missing required element: p:spPr");
  EXPECT_FALSE(dml::ShapeProperties().content().preset_geometry);
}

}  // namespace

// The contexts of the parts of one load share their kept reads: a frame gets
// the lists of the text and the shape readers that an earlier frame binding
// alike got (from any of the contexts), and every frame gets its own
// bindings, asked in every order; a list handed out stays as it was.
TEST(ScopeSharing, ContextsOfOneLoadShareEqualLists) {
  const auto frames = sample_frames();
  dml::text::KeptReads kept;
  TextContexts first(&kept);
  TextContexts second(&kept);
  std::vector<std::shared_ptr<const NamespaceBindings>> handed;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (std::size_t j = 0; j < frames.size(); ++j) {
      for (std::size_t k : {i, j, i}) {
        SCOPED_TRACE(std::to_string(i) + " then " + std::to_string(j) + ": " + std::to_string(k));
        TextContexts& contexts = k == j ? second : first;
        auto pairs = contexts.scope_bindings(frames[k]);
        ASSERT_TRUE(pairs);
        EXPECT_EQ(*pairs, reference_bindings(frames[k]));
        EXPECT_EQ(contexts.of(frames[k]).writer_bindings.list(), text_bindings_of(frames[k]).list());
        handed.push_back(std::move(pairs));
      }
    }
  }
  for (std::size_t n = 0; n < handed.size(); ++n) {
    const std::size_t i = n / (3 * frames.size()), j = n / 3 % frames.size();
    const std::size_t k = n % 3 == 1 ? j : i;
    EXPECT_EQ(*handed[n], reference_bindings(frames[k])) << n;
  }
  // Frames 1 and 2 bind alike in other layers; 3 binds a otherwise.
  const struct {
    std::size_t a, b;
    bool shared;
  } rows[] = {{1, 2, true}, {1, 1, true}, {2, 3, false}, {3, 4, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.a) + " and " + std::to_string(r.b));
    dml::text::KeptReads one;
    TextContexts a(&one);
    TextContexts b(&one);
    EXPECT_EQ(a.scope_bindings(frames[r.a]) == b.scope_bindings(frames[r.b]), r.shared);
    EXPECT_EQ(a.of(frames[r.a]).writer_bindings.same(b.of(frames[r.b]).writer_bindings), r.shared);
  }
}

}  // namespace scope_sharing_test
