// Writers that reuse what an earlier writing on the same thread worked out:
// paragraph properties written from their source, attribute areas copied
// instead of tokenized, and source names kept as their default names. Every
// writing is compared with the same writing on a fresh thread, which starts
// with nothing kept.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dml/text/properties/list_style.h"
#include "dml/text/properties/paragraph_properties.h"
#include "dml/text/write_support.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace write_reuse_test {
namespace {

using testing::kA;
using testing::kP;
using testing::outcome;

std::string write_pp(const ParagraphProperties& pp, std::string_view name) {
  std::string out;
  auto ok = write_paragraph_properties(out, pp, name);
  return ok ? out : "error: " + format_text_error(ok.error());
}

std::string write_style(const ListStyle& style) {
  std::string out;
  auto ok = write_list_style(out, style, "p:bodyStyle");
  return ok ? out : "error: " + format_text_error(ok.error());
}

// `write` run on a thread of its own, where nothing was written before.
std::string on_fresh_thread(const std::function<std::string()>& write) {
  std::string out;
  std::thread t([&] { out = write(); });
  t.join();
  return out;
}

const char* const kSources[] = {
    R"(<a:pPr marL="342900" indent="-342900"><a:buFont typeface="Arial"/><a:buChar char="x"/></a:pPr>)",
    R"(<a:pPr lvl="1" algn="ctr"><a:lnSpc><a:spcPct val="90000"/></a:lnSpc><a:defRPr sz="1800" b="1"/></a:pPr>)",
    R"(<a:pPr marL="0" custom="k"><a:tabLst/><a:extLst><a:ext uri="u"/></a:extLst></a:pPr>)",
    R"(<a:pPr rtl="1"/>)",
    R"(<a:pPr marR="5" rtl="0"><!-- note --><a:buNone/></a:pPr>)",
};

// Edits a model may have between its reading and its writing.
const struct {
  const char* name;
  std::function<void(ParagraphProperties&)> edit;
} kEdits[] = {
    {"none", [](ParagraphProperties&) {}},
    {"margin", [](ParagraphProperties& pp) { pp.margin_left = 12700; }},
    {"level", [](ParagraphProperties& pp) { pp.level = 3; }},
    {"level out of range", [](ParagraphProperties& pp) { pp.level = 12; }},
    {"alignment dropped", [](ParagraphProperties& pp) { pp.alignment.reset(); }},
    {"bullets dropped", [](ParagraphProperties& pp) { pp.bullets.reset(); }},
    {"default run properties dropped", [](ParagraphProperties& pp) { pp.default_run_properties.reset(); }},
    {"children dropped", [](ParagraphProperties& pp) { pp.retained_children = {}; }},
    {"declarations changed", [](ParagraphProperties& pp) { pp.namespace_declarations = Bindings({NamespaceBinding{"a", "urn:x"}}); }},
};

TEST(ParagraphPropertiesWriteReuse, EditedModelsOfOneSourceWriteAsOnAFreshThread) {
  const ElementScope scope = open_text_body_context(Bindings({{"a", kA}}));
  for (const char* source : kSources) {
    auto read = read_paragraph_properties(source, scope);
    ASSERT_TRUE(read) << source << ": " << outcome(read);
    for (const auto& e : kEdits) {
      SCOPED_TRACE(std::string(source) + " / " + e.name);
      ParagraphProperties edited = *read;
      e.edit(edited);
      // The unedited model first, so that its reading is kept.
      EXPECT_EQ(write_pp(*read, "a:pPr"), on_fresh_thread([&] { return write_pp(*read, "a:pPr"); }));
      EXPECT_EQ(write_pp(edited, "a:pPr"), on_fresh_thread([&] { return write_pp(edited, "a:pPr"); }));
      EXPECT_EQ(write_pp(*read, "a:pPr"), on_fresh_thread([&] { return write_pp(*read, "a:pPr"); }));
    }
  }
}

TEST(ParagraphPropertiesWriteReuse, OneSourceReadInTwoContexts) {
  // The same bytes read where a is DrawingML and where the prefix x is, or
  // where a is something else: each writes as it does on its own.
  const std::string source = R"(<a:pPr marL="5"><a:defRPr x:y="1" sz="1000"/></a:pPr>)";
  const ElementScope scopes[] = {
      open_text_body_context(Bindings({{"a", kA}, {"x", "urn:x"}})),
      open_text_body_context(Bindings({{"a", kA}, {"x", "urn:other"}})),
      open_text_body_context(Bindings({{"a", kA}, {"x", "urn:x"}, {"p", kP}})),
  };
  std::vector<ParagraphProperties> models;
  for (const ElementScope& s : scopes) {
    auto pp = read_paragraph_properties(source, s);
    ASSERT_TRUE(pp) << outcome(pp);
    models.push_back(*pp);
  }
  for (int round = 0; round < 2; ++round)
    for (const ParagraphProperties& pp : models)
      EXPECT_EQ(write_pp(pp, "a:lvl1pPr"), on_fresh_thread([&] { return write_pp(pp, "a:lvl1pPr"); }));
}

TEST(ParagraphPropertiesWriteReuse, OneSourceWrittenUnderSeveralNames) {
  // The same model written under one name after another, and back: each
  // writing is its own, not the one made before under another name.
  const ElementScope scopes[] = {
      open_text_body_context(Bindings({{"a", kA}})),
      open_text_body_context(Bindings({{"a", kA}, {"r", testing::kR}, {"p", kP}})),
  };
  const char* const names[] = {"a:pPr", "a:lvl1pPr", "a:defPPr", "a:pPr", "a:lvl1pPr", "a:lvl1pPr"};
  for (const ElementScope& scope : scopes)
    for (const char* source : kSources) {
      auto read = read_paragraph_properties(source, scope);
      ASSERT_TRUE(read) << source << ": " << outcome(read);
      for (const char* name : names)
        EXPECT_EQ(write_pp(*read, name), on_fresh_thread([&] { return write_pp(*read, name); })) << source << " as "
                                                                                                  << name;
    }
}

TEST(ParagraphPropertiesWriteReuse, ManyDistinctSourcesWrittenTwice) {
  // More sources than are kept: the earliest are read again, and every
  // writing still equals a fresh one.
  const ElementScope scope = open_text_body_context(Bindings({{"a", kA}}));
  std::vector<ParagraphProperties> models;
  for (int i = 0; i < 300; ++i) {
    std::string source = "<a:pPr marL=\"" + std::to_string(i) + "\"><a:defRPr sz=\"" + std::to_string(1000 + i) +
                         "\"/></a:pPr>";
    auto pp = read_paragraph_properties(source, scope);
    ASSERT_TRUE(pp) << outcome(pp);
    models.push_back(*pp);
  }
  std::vector<std::string> fresh;
  for (const ParagraphProperties& pp : models) fresh.push_back(on_fresh_thread([&] { return write_pp(pp, "a:pPr"); }));
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < models.size(); ++i) {
      ParagraphProperties edited = models[i];
      if (round == 1) edited.indent = 7;
      std::string expected = round == 0 ? fresh[i] : on_fresh_thread([&] { return write_pp(edited, "a:pPr"); });
      EXPECT_EQ(write_pp(edited, "a:pPr"), expected) << i;
    }
}

TEST(ParagraphPropertiesWriteReuse, ListStyleLevelsEditedBetweenWritings) {
  const std::string text =
      "<p:bodyStyle xmlns:a=\"" + kA + "\" xmlns:p=\"" + kP +
      "\"><a:lvl1pPr marL=\"1\"><a:defRPr sz=\"3200\"/></a:lvl1pPr><a:lvl2pPr marL=\"2\" algn=\"l\"/>"
      "<a:lvl3pPr><a:buChar char=\"-\"/></a:lvl3pPr></p:bodyStyle>";
  auto style = read_list_style_element(text, Bindings{});
  ASSERT_TRUE(style) << outcome(style);
  for (const auto& e : kEdits) {
    SCOPED_TRACE(e.name);
    ListStyle edited = *style;
    for (auto& level : edited.levels)
      if (level) e.edit(*level);
    EXPECT_EQ(write_style(*style), on_fresh_thread([&] { return write_style(*style); }));
    EXPECT_EQ(write_style(edited), on_fresh_thread([&] { return write_style(edited); }));
  }
}

// The walk that gives names and the written length, against the tokens.
TEST(StartTagAttributeNames, AgreesWithTheTokens) {
  const char* const tags[] = {
      "<a:x/>",
      "<a:x a=\"1\"/>",
      "<a:x  a='1'\n\tb=\"2\" />",
      "<a:x a = \"1\" b=\"&amp;\"></a:x>",
      "<a:x xmlns:q=\"urn:q\" q:c=\"v\" d=\"\"/>",
      "<a:x a=\"1\" a=\"2\"/>",
      "<a:x \xff=\"1\"/>",
      "<a:x a=\"\xff\"/>",
      "<a:x a=\"1\"b=\"2\"/>",
  };
  for (const char* text : tags) {
    SCOPED_TRACE(text);
    xml::Reader reader(text);
    auto e = reader.next();
    if (!e || !e->is_element()) continue;
    auto tokens = tokenize_start_tag_attributes(*e);
    std::vector<std::string_view> names;
    auto length = start_tag_attribute_names(*e, names);
    ASSERT_EQ(outcome(tokens), outcome(length));
    if (!tokens) continue;
    std::string joined;
    std::vector<std::string_view> token_names;
    for (const AttributeToken& t : *tokens) {
      joined += t.text;
      token_names.push_back(t.name);
    }
    EXPECT_EQ(e->attribute_area().substr(0, *length), joined);
    EXPECT_EQ(names, token_names);
  }
}

TEST(SelectNamespacePrefix, SourceNamedAsTheDefault) {
  const struct {
    const char* default_name;
    const char* source_name;
    Bindings bindings;
    const char* expected;
  } rows[] = {
      {"a:pPr", "a:pPr", Bindings{}, "a:pPr"},
      {"a:pPr", "a:pPr", Bindings({{"a", kA}}), "a:pPr"},
      {"a:pPr", "a:pPr", Bindings({NamespaceBinding{"a", "urn:other"}}), "a:pPr"},
      {"p:txBody", "p:txBody", Bindings({{"p", kP}}), "p:txBody"},
      {"x:y", "x:y", Bindings({{"x", kA}}), "x:y"},
      {"pPr", "pPr", Bindings({{"", kA}}), "pPr"},
      {"a:pPr", "d:pPr", Bindings({{"d", kA}}), "d:pPr"},
      {"a:pPr", "d:pPr", Bindings({NamespaceBinding{"d", "urn:other"}}), "a:pPr"},
      {"a:pPr", "pPr", Bindings({{"", kA}}), "pPr"},
      {"a:lvl1pPr", "a:pPr", Bindings({{"a", kA}}), "a:lvl1pPr"},
      {"a:pPr", "", Bindings({{"a", kA}}), "a:pPr"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(select_namespace_prefix(r.default_name, r.source_name, r.bindings), r.expected)
        << r.default_name << " / " << r.source_name;
}

}  // namespace
}  // namespace write_reuse_test
}  // namespace kavlo::dml::text

namespace kavlo::dml::text {
namespace write_reuse_test {
namespace {

std::string from_source(std::string_view source, std::string_view name, const Bindings& bindings,
                        bool as_read = false) {
  std::string out = "prefix";
  auto ok = append_element_from_source(out, source, name, bindings, {.as_read = as_read});
  return ok ? out : "error: " + format_text_error(ok.error());
}

// An element with no attribute and only character data is written as it
// stands; the same element with a space before ">" takes the general
// writing, which drops that space: both give the same bytes.
TEST(ElementFromSource, BareElementsAsTheGeneralWriting) {
  const char* const contents[] = {
      "", "text", "a &amp; b", "a & b", "x]]>y", "caf\xc3\xa9", "\xff\xfe", "tab\there\r\n", "\"q\" 'q'",
      "a:b c:d xmlns:x", "&#x1;", "</", ">", "\x01",
  };
  const Bindings bindings[] = {
      Bindings{},
      Bindings({{"a", kA}}),
      Bindings({{"a", kA}, {"r", testing::kR}, {"p", kP}}),
      Bindings({NamespaceBinding{"a", "urn:other"}}),
      Bindings({{"", "urn:default"}, {"a", kA}}),
  };
  for (const char* name : {"a:t", "a:fld"}) {
    for (const char* content : contents) {
      const std::string n(name);
      // Content that closes the element early is left to the general writing.
      const bool bare = std::string_view(content).find('<') == std::string_view::npos;
      const std::string source = "<" + n + ">" + content + "</" + n + ">";
      const std::string general = "<" + n + " >" + content + "</" + n + ">";
      for (const Bindings& b : bindings)
        for (bool as_read : {false, true}) {
          SCOPED_TRACE(source + (as_read ? " as read" : ""));
          if (bare) {
            EXPECT_EQ(from_source(source, n, b, as_read), from_source(general, n, b, as_read));
          }
          EXPECT_EQ(from_source("<" + n + "/>", n, b, as_read), from_source("<" + n + " />", n, b, as_read));
        }
    }
  }
  // Near forms, which the general writing takes: not written as they stand.
  const struct {
    const char* source;
    const char* written;
  } near[] = {
      {"<a:t>x</a:tt>", "<a:t>x</a:t>"},
      {"<a:t>x</a:t>z", "<a:t>x</a:t>"},
      {"<a:t>x</a:t >", "<a:t>x</a:t>"},
      {"<a:tx>y</a:tx>", "<a:t>y</a:t>"},
      {"<a:t a=\"1\">x</a:t>", "<a:t a=\"1\">x</a:t>"},
      {"<a:t><!-- c -->x</a:t>", "<a:t><!-- c -->x</a:t>"},
      {"<a:t>x<a:t/></a:t>", "<a:t>x<a:t/></a:t>"},
      {"<a:t>x", "error: missing required element: closing DrawingML text source"},
  };
  for (const auto& r : near)
    for (const Bindings& b : bindings) {
      SCOPED_TRACE(r.source);
      const std::string expected = std::string_view(r.written).starts_with("error") ? r.written
                                                                                     : "prefix" + std::string(r.written);
      EXPECT_EQ(from_source(r.source, "a:t", b), expected);
    }
}

}  // namespace
}  // namespace write_reuse_test
}  // namespace kavlo::dml::text
