// Lookups in a binding list answer as a walk over the list does, short
// lists and indexed long ones alike.
#include "dml/text/model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavlo::dml::text {
namespace bindings_test {
namespace {

// The URI the last binding of `prefix` in `list` gives, walking the list.
std::optional<std::string> walked_uri(const std::vector<NamespaceBinding>& list, std::string_view prefix) {
  std::optional<std::string> found;
  for (const NamespaceBinding& b : list)
    if (b.prefix == prefix) found = b.uri;
  return found;
}

bool walked_binds(const std::vector<NamespaceBinding>& list, std::string_view uri) {
  for (const NamespaceBinding& b : list)
    if (b.uri == uri) return true;
  return false;
}

// Prefixes p0 .. p(n-1) bound to urn:0 .. urn:(n-1).
std::vector<NamespaceBinding> numbered(std::size_t n) {
  std::vector<NamespaceBinding> list;
  for (std::size_t i = 0; i < n; ++i) list.push_back({"p" + std::to_string(i), "urn:" + std::to_string(i)});
  return list;
}

struct ListCase {
  std::string name;
  std::vector<NamespaceBinding> list;
};

TEST(TextBindings, LookupsAnswerAsAWalkOverTheList) {
  std::vector<ListCase> cases = {
      {"empty", {}},
      {"few", {{"a", "urn:a"}, {"r", "urn:r"}, {"", "urn:default"}}},
      {"seven", numbered(7)},
      {"eight", numbered(8)},
      {"many", numbered(20)},
  };
  // Long lists with a prefix bound twice (the later binding is the one
  // found), an empty prefix, and one URI under two prefixes.
  auto twice = numbered(9);
  twice.push_back({"p3", "urn:again"});
  twice.push_back({"", "urn:default"});
  twice.push_back({"q", "urn:0"});
  cases.push_back({"repeated prefix", twice});
  auto first_twice = numbered(10);
  first_twice.insert(first_twice.begin(), {"p5", "urn:first"});
  cases.push_back({"repeated prefix, first earlier", first_twice});

  const std::vector<std::string> prefixes = {"", "a", "r", "p0", "p3", "p5", "p7", "p9", "p19", "p20", "q", "zz", "p"};
  const std::vector<std::string> uris = {"urn:a", "urn:default", "urn:0", "urn:3", "urn:again", "urn:first",
                                         "urn:19", "urn:20", "urn:", "urn:00", ""};
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bindings bindings(c.list);
    EXPECT_EQ(bindings.size(), c.list.size());
    EXPECT_EQ(bindings.list(), c.list);
    for (const std::string& prefix : prefixes) {
      SCOPED_TRACE("prefix " + prefix);
      const NamespaceBinding* found = bindings.find(prefix);
      const auto want = walked_uri(c.list, prefix);
      ASSERT_EQ(found != nullptr, want.has_value());
      if (found) {
        EXPECT_EQ(found->prefix, prefix);
        EXPECT_EQ(found->uri, *want);
      }
    }
    for (const std::string& uri : uris) EXPECT_EQ(bindings.binds_uri(uri), walked_binds(c.list, uri)) << uri;
  }
}

TEST(TextBindings, CopiesShareTheListAndItsIndex) {
  const Bindings bindings(numbered(12));
  const Bindings copy = bindings;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_TRUE(copy.same(bindings));
  ASSERT_NE(copy.find("p11"), nullptr);
  EXPECT_EQ(copy.find("p11"), bindings.find("p11"));
  EXPECT_TRUE(copy.binds_uri("urn:11"));
  EXPECT_EQ(Bindings(numbered(12)), bindings);
}

}  // namespace
}  // namespace bindings_test
}  // namespace kavlo::dml::text
