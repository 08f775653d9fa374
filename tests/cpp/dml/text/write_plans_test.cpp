// Start-tag contents as the writers extend and plan them: the quick reading
// of plain contents against the reader and its attribute cursor, and root
// plans made again for repeated roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dml/text/read_support.h"
#include "dml/text/write_support.h"
#include "text_test_util.h"
#include "xml/reader.h"

namespace kavlo::dml::text {
namespace write_plans_test {
namespace {

using testing::kA;
using testing::kP;
using testing::kR;

// append_needed_declarations as the general walk does it: the content read
// as an empty tag, its attribute names collected by the cursor with the
// duplicate check, then the declarations it lacks appended.
std::string reference_needed(const std::string& content, const Bindings& needed) {
  std::string tag = "<" + content + "/>";
  xml::Reader reader(tag);
  auto e = reader.next();
  if (!e) return format_text_error(reader_error(std::move(e.error())));
  std::vector<std::string> names;
  xml::AttributeCursor cursor = e->attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return format_text_error(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) break;
    names.emplace_back((*a)->name);
  }
  std::string out = content;
  for (const NamespaceBinding& b : needed.list()) {
    std::string name = b.prefix.empty() ? "xmlns" : "xmlns:" + b.prefix;
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    out += " " + name + "=\"" + b.uri + "\"";
    names.push_back(name);
  }
  return out;
}

std::string with_attributes(int n, const std::string& last) {
  std::string s = "a:rPr";
  for (int i = 0; i < n; ++i) s += " n" + std::to_string(i) + "=\"1\"";
  return s + last;
}

TEST(TextWritePlans, NeededDeclarationsAsTheGeneralWalkAddsThem) {
  const std::string contents[] = {
      "a:rPr",
      "a:rPr ",
      R"(a:rPr lang="en-US" dirty="0")",
      "a:rPr\tlang='en-US'\n b = \"1\"",
      R"(a:rPr xmlns:r="urn:mine" lang="x")",
      R"(a:rPr lang="x" lang="y")",
      R"(a:rPr lang="x"b="1")",
      R"(a:rPr lang=x)",
      R"(a:rPr lang)",
      R"(a:rPr lang="x)",
      R"(a:rPr a="x>y")",
      R"(a:rPr a="x<y")",
      R"(a:rPr/x="1")",
      R"(a:rPr a="1" /)",
      R"(a:rPr="1")",
      "a:rPr a=\"caf\xC3\xA9\"",
      "!-- x --",
      "?pi x?",
      "/a:rPr",
      " a:rPr",
      "1a lang=\"x\"",
      with_attributes(31, ""),
      with_attributes(32, ""),
      with_attributes(40, ""),
      with_attributes(31, R"( n5="2")"),
      with_attributes(40, R"( n5="2")"),
  };
  const Bindings needs[] = {
      Bindings{},
      Bindings({{"r", kR}}),
      Bindings({{"r", kR}, {"p", kP}, {"", "urn:default"}}),
  };
  for (const std::string& c : contents) {
    for (const Bindings& needed : needs) {
      std::string content = c;
      auto ok = append_needed_declarations(content, 0, needed);
      EXPECT_EQ(ok ? content : format_text_error(ok.error()), reference_needed(c, needed)) << c;
    }
  }
}

TEST(TextWritePlans, RepeatedRootsPlannedAsTheFirstTime) {
  const std::string declare_a = " xmlns:a=\"" + kA + "\"";
  const std::string declare_r = " xmlns:r=\"" + kR + "\"";
  const std::string declare_p = " xmlns:p=\"" + kP + "\"";
  struct Row {
    const char* root;
    const char* source;
    std::vector<std::string> attributes;
  };
  const std::vector<Row> rows = {
      {"p:txBody", "p:txBody", {declare_a, declare_r, declare_p}},
      {"p:txBody", "p:txBody", {declare_a, declare_r}},
      {"p:txBody", "a:txBody", {declare_a}},
      {"a:txBody", "a:txBody", {declare_a + declare_r}},
      {"a:txBody", "a:txBody", {declare_a, declare_r}},
      {"p:txBody", "p:txBody", {" xmlns:p=\"urn:other\""}},
      {"p:bodyStyle", "p:titleStyle", {" xmlns:p=\"urn:other\"", declare_a}},
      {"a:lstStyle", "x:lstStyle", {" xmlns:x=\"" + kA + "\""}},
      {"p:txBody", "p:txBody", {declare_a, declare_a}},
      {"p:txBody", "p:txBody", {" bad"}},
      {"p:txBody", "p:txBody", {" xmlns:p=\"urn:" + std::string(3000, 'x') + "\"", declare_a}},
      {"p:txBody", "a:txBody", {" xmlns:a=\"urn:" + std::string(3000, 'y') + "\""}},
      {"p:txBody", "p:txBody", {}},
  };
  auto text = [](const TextResult<PlannedTag>& plan) {
    if (!plan) return format_text_error(plan.error());
    std::string s = plan->content + "|" + std::to_string(plan->name_length) + "|";
    if (plan->declarations)
      for (const NamespaceBinding& b : plan->declarations->list()) s += b.prefix + "=" + b.uri + ";";
    return s;
  };
  std::vector<std::string> first;
  for (const Row& r : rows) first.push_back(text(plan_text_root_namespaces(r.root, r.source, r.attributes)));
  // Again, in turn and then in reverse, and with more rows met in between
  // than are kept.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
      std::size_t i = round == 1 ? rows.size() - 1 - k : k;
      EXPECT_EQ(text(plan_text_root_namespaces(rows[i].root, rows[i].source, rows[i].attributes)), first[i])
          << rows[i].root << " " << i;
    }
  }
  // A plan differs with the written name and with the source name.
  EXPECT_NE(first[0], first[2]);
  EXPECT_EQ(first[0].rfind("p:txBody", 0), 0u);
}

}  // namespace
}  // namespace write_plans_test
}  // namespace kavlo::dml::text
