// Start-tag token lists: the tokens read off their texts, the edits that
// make a new list, and the lists that view a buffer instead of copying.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dml/text/properties/attribute_tokens.h"

namespace kavlo::dml::text {
namespace attribute_tokens_test {
namespace {

// Copies the name and text of each token into owned strings, so the result can be compared by
// value and does not depend on how long the list lives.
std::vector<std::pair<std::string, std::string>> walked(const AttributeTokens& tokens) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const AttributeToken& t : tokens) out.emplace_back(std::string(t.name), std::string(t.text));
  return out;
}

using Tokens = std::vector<std::pair<std::string, std::string>>;

TEST(AttributeTokens, TokensAreReadOffTheirTexts) {
  struct Row {
    std::string texts;
    // Handed to the constructor together with the texts, so it must agree with the number of
    // attributes written there.
    std::size_t count;
    // Each pair is a name and a whole token text. White space before a name belongs to that
    // token's text, and so do spaces around the equals sign: the second token of the b/i row is
    // named i and its text starts with two spaces. Joined in order, the token texts give back the
    // input exactly.
    Tokens tokens;
  };
  const Row rows[] = {
      {"", 0, {}},
      {" lang=\"en-US\"", 1, {{"lang", " lang=\"en-US\""}}},
      {" lang=\"en-US\" dirty=\"0\"", 2, {{"lang", " lang=\"en-US\""}, {"dirty", " dirty=\"0\""}}},
      {"\n\tb='1'  i = \"0\"", 2, {{"b", "\n\tb='1'"}, {"i", "  i = \"0\""}}},
      {" a=\"it's\" b='say \"x\"'", 2, {{"a", " a=\"it's\""}, {"b", " b='say \"x\"'"}}},
      {" xml:space=\"preserve\" r:id=\"\"", 2, {{"xml:space", " xml:space=\"preserve\""}, {"r:id", " r:id=\"\""}}},
      {" v=\"a=b\"", 1, {{"v", " v=\"a=b\""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.texts);
    const AttributeTokens tokens(row.texts, row.count);
    EXPECT_EQ(tokens.size(), row.count);
    EXPECT_EQ(tokens.empty(), row.count == 0);
    EXPECT_EQ(tokens.texts(), row.texts);
    EXPECT_EQ(walked(tokens), row.tokens);
    // Indexing has to find the same tokens as the iteration in walked.
    for (std::size_t i = 0; i < row.tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].name, row.tokens[i].first);
      EXPECT_EQ(tokens[i].text, row.tokens[i].second);
    }
  }
}

TEST(AttributeTokens, EditsMakeANewListAndLeaveCopiesAlone) {
  const std::string texts = " lang=\"en-US\" b=\"1\" dirty=\"0\"";
  // A row names its edit instead of holding an iterator, because the list to be edited is made
  // anew for each row.
  enum class Edit { Append, ReplaceFirst, ReplaceMiddle, EraseFirst, EraseLast };
  struct Row {
    Edit edit;
    std::string result;
    std::size_t count;
  };
  const Row rows[] = {
      {Edit::Append, " lang=\"en-US\" b=\"1\" dirty=\"0\" i=\"1\"", 4},
      {Edit::ReplaceFirst, " lang=\"de-DE\" b=\"1\" dirty=\"0\"", 3},
      {Edit::ReplaceMiddle, " lang=\"en-US\" i=\"1\" dirty=\"0\"", 3},
      {Edit::EraseFirst, " b=\"1\" dirty=\"0\"", 2},
      {Edit::EraseLast, " lang=\"en-US\" b=\"1\"", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    AttributeTokens tokens(texts, 3);
    // Taken before the edit: it shares with the original at first, and must still show the old
    // texts after the original has changed.
    const AttributeTokens copy = tokens;
    EXPECT_TRUE(copy.same(tokens));
    // Both iterators are taken before the switch and at most one is used, for a single edit, so
    // none is used after the list has changed.
    auto second = std::next(tokens.begin());
    auto third = std::next(second);
    switch (row.edit) {
      case Edit::Append: tokens.push_back(" i=\"1\""); break;
      case Edit::ReplaceFirst: tokens.replace(tokens.begin(), " lang=\"de-DE\""); break;
      case Edit::ReplaceMiddle: tokens.replace(second, " i=\"1\""); break;
      case Edit::EraseFirst: tokens.erase(tokens.begin()); break;
      case Edit::EraseLast: tokens.erase(third); break;
    }
    EXPECT_EQ(tokens.texts(), row.result);
    EXPECT_EQ(tokens.size(), row.count);
    EXPECT_EQ(copy.texts(), texts);
    EXPECT_FALSE(tokens == copy);
  }
  AttributeTokens last(" b=\"1\"", 1);
  last.erase(last.begin());
  EXPECT_TRUE(last.empty());
  EXPECT_TRUE(last == AttributeTokens());
  AttributeTokens grown;
  grown.push_back(" lang=\"fr-FR\"");
  EXPECT_EQ(walked(grown), (Tokens{{"lang", " lang=\"fr-FR\""}}));
}

TEST(AttributeTokens, EqualTextsAreEqualListsWhereverTheyAreHeld) {
  const AttributeTokens a(" b=\"1\" i=\"0\"", 2);
  // Equal texts held in two places: same() asks whether the lists share what they hold, while ==
  // compares the texts.
  const AttributeTokens b(std::string(" b=\"1\" i=\"0\""), 2);
  EXPECT_FALSE(a.same(b));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == AttributeTokens(" b=\"1\" i=\"1\"", 2));
  EXPECT_FALSE(a == AttributeTokens(" b=\"1\"", 1));
}

// A list over texts within the given buffer views them there and holds the
// buffer alive; texts elsewhere are copied.
TEST(AttributeTokens, TextsWithinTheBufferAreViewedThere) {
  auto buffer = std::make_shared<const std::string>("<a:rPr lang=\"en-US\" dirty=\"0\"/>");
  const std::string_view whole(*buffer);
  const std::string elsewhere(" lang=\"en-US\" dirty=\"0\"");
  struct Row {
    std::string_view texts;
    bool viewed;
  };
  const Row rows[] = {
      {whole.substr(6, 23), true},
      {whole.substr(6, 13), true},
      {whole.substr(0, 0), false},  // no token: nothing held at all
      {elsewhere, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.texts));
    // The first attribute with its leading space takes 13 bytes and the second 10, so a view of 13
    // holds one token and the view of 23 holds two.
    const std::size_t count = row.texts.empty() ? 0 : row.texts.size() == 13 ? 1 : 2;
    std::shared_ptr<const std::string> held = buffer;
    const AttributeTokens tokens(row.texts, count, &held);
    EXPECT_EQ(tokens.texts(), row.texts);
    // The empty row counts as not viewed whatever its pointer is, hence the second condition.
    EXPECT_EQ(tokens.texts().data() == row.texts.data() && !row.texts.empty(), row.viewed);
    // With this reference gone, the count shows what the list itself holds: 2 for a viewing list
    // (buffer and the list), 1 for a list that copied or holds nothing.
    held.reset();
    EXPECT_EQ(buffer.use_count(), row.viewed ? 2 : 1);
  }
  // With no buffer to hold on to, the texts are copied.
  const AttributeTokens none(elsewhere, 2, nullptr);
  EXPECT_NE(none.texts().data(), elsewhere.data());
  EXPECT_EQ(none.texts(), elsewhere);
}

}  // namespace
}  // namespace attribute_tokens_test
}  // namespace kavlo::dml::text
