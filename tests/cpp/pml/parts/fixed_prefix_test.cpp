// The check that the fixed writer prefixes (p, a, r, mc) keep their own
// namespaces in a frame, asked again and again over frames that share
// bindings, as the shape readers ask it for every element.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pml/parts/retained.h"
#include "xml/reader.h"

namespace fixed_prefix_test {

using namespace kavlo;

namespace {

const std::string kP(pml::kPresentationMlNamespace);
const std::string kA(dml::kDrawingMlNamespace);

std::string outcome(const xml::XmlResult<void>& r) { return r ? "ok" : r.error().message(); }

struct FixedCase {
  const char* name;
  pml::NamespaceBindings parent;
  std::string child;  // a tag opened in the parent's frame
  bool with_r;        // whether r is among the prefixes checked
  bool parent_ok;
  bool child_ok;
};

TEST(FixedPrefixes, CheckedAlikeHoweverOftenAsked) {
  const std::string conflict = "conflicts with the fixed writer namespace";
  const std::vector<FixedCase> cases = {
      {"fixed prefixes bound to their namespaces", {{"p", kP}, {"a", kA}}, "<p:sp>", true, true, true},
      {"the child rebinds a to another namespace", {{"p", kP}, {"a", kA}}, "<p:sp xmlns:a=\"urn:x\">", false, true,
       false},
      {"the child rebinds r, checked or not",
       {{"p", kP}},
       "<p:sp xmlns:r=\"urn:x\">",
       false,
       true,
       true},
      {"the child rebinds r, checked", {{"p", kP}}, "<p:sp xmlns:r=\"urn:x\">", true, true, false},
      {"the parent binds p elsewhere", {{"p", "urn:x"}}, "<p:sp>", false, false, false},
      {"the child puts p right", {{"p", "urn:x"}}, "<q:sp xmlns:q=\"urn:q\" xmlns:p=\"" + kP + "\">", false, false,
       true},
      {"unbound prefixes pass", {}, "<sp>", true, true, true},
      {"other declarations keep the answer", {{"p", kP}}, "<p:sp xmlns:z=\"urn:z\">", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const xml::NamespaceFrame parent = xml::build_namespace_map(c.parent);
    xml::Reader reader(c.child);
    auto tag = reader.next();
    ASSERT_TRUE(tag);
    auto child = xml::open_element_scope(parent, *tag);
    ASSERT_TRUE(child);
    auto check = [&](const xml::NamespaceFrame& frame) {
      return c.with_r ? pml::check_fixed_prefix(frame, {"p", "a", "r", "mc"})
                      : pml::check_fixed_prefix(frame, {"p", "a", "mc"});
    };
    for (int round = 0; round < 2; ++round) {
      auto p = check(parent);
      auto k = check(*child);
      EXPECT_EQ(static_cast<bool>(p), c.parent_ok) << outcome(p);
      EXPECT_EQ(static_cast<bool>(k), c.child_ok) << outcome(k);
      if (!p) {
        EXPECT_NE(p.error().message().find(conflict), std::string::npos) << p.error().message();
      }
      if (!k) {
        EXPECT_NE(k.error().message().find(conflict), std::string::npos) << k.error().message();
      }
    }
  }
}

// A frame that passed and is then changed is checked afresh.
TEST(FixedPrefixes, CheckedAfreshAfterTheFrameChanges) {
  xml::NamespaceFrame frame = xml::build_namespace_map({{"p", kP}});
  ASSERT_TRUE(pml::check_fixed_prefix(frame, {"p", "a", "mc"}));
  frame.bind("a", "urn:x");
  auto changed = pml::check_fixed_prefix(frame, {"p", "a", "mc"});
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().message().find("xmlns:a"), std::string::npos) << changed.error().message();
  frame.bind("a", kA);
  EXPECT_TRUE(pml::check_fixed_prefix(frame, {"p", "a", "mc"}));
  frame.bind("p", "urn:y");
  EXPECT_FALSE(pml::check_fixed_prefix(frame, {"p", "a", "mc"}));
}

}  // namespace

}  // namespace fixed_prefix_test
