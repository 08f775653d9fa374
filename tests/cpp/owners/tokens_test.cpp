// Owner tokens: their retirement causes, and tokens minted in batches.
#include "owners/tokens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tokens_test {

namespace {

using namespace kavlo::owners;

// A retired token gives back the cause it was stamped with, whatever the
// cause holds; a second stamp changes nothing.
TEST(Tokens, RetirementKeepsItsCause) {
  const auto identity = std::make_shared<const DocumentIdentity>();
  const InvalidationCause causes[] = {
      {7, intern_label("Presentation.replace_text"), ScopeKind::Text},
      {1, std::nullopt, ScopeKind::Owner},
      {UINT64_MAX, std::string_view(), ScopeKind::Grid},
      {0, intern_label("x"), ScopeKind::MasterInventory},
      {(std::uint64_t{1} << 60) + 3, intern_label("SlideCollection.add_slide_at").substr(0, 0), ScopeKind::SlideInventory},
  };
  for (const InvalidationCause& cause : causes) {
    SCOPED_TRACE(cause.serial);
    const TokenRef token = make_token(identity, 5, ScopeKind::Owner);
    EXPECT_TRUE(token->live());
    EXPECT_EQ(token->invalidation(), std::nullopt);
    EXPECT_TRUE(token->retire(cause));
    EXPECT_FALSE(token->live());
    EXPECT_EQ(token->invalidation(), std::optional<InvalidationCause>(cause));
    EXPECT_EQ(token->invalidation()->operation.has_value(), cause.operation.has_value());
    EXPECT_FALSE(token->retire(InvalidationCause{99, std::nullopt, ScopeKind::Document}));
    EXPECT_EQ(token->invalidation(), std::optional<InvalidationCause>(cause));
  }
}

// A minter hands out tokens with the identity, id and kind asked for, in
// batches of at most `kMaxBatch` and one by one past the count it was made
// for. Each token is retired on its own, and outlives the minter and the
// other tokens of its batch.
TEST(Tokens, MintedTokensAreIndependentOfTheirBatch) {
  const auto identity = std::make_shared<const DocumentIdentity>();
  const std::size_t counts[] = {0, 1, TokenMinter::kMaxBatch, 2 * TokenMinter::kMaxBatch + 5};
  for (std::size_t count : counts) {
    SCOPED_TRACE(count);
    std::vector<TokenRef> tokens;
    {
      TokenMinter minter(count);
      for (std::size_t i = 0; i < count + 3; ++i)
        tokens.push_back(minter.mint(identity, 100 + i, i % 2 ? ScopeKind::Text : ScopeKind::Owner));
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i]->identity(), identity.get());
      EXPECT_EQ(tokens[i]->id(), 100 + i);
      EXPECT_EQ(tokens[i]->kind(), i % 2 ? ScopeKind::Text : ScopeKind::Owner);
      EXPECT_TRUE(tokens[i]->live());
      for (std::size_t j = 0; j < i; ++j) ASSERT_NE(tokens[i].get(), tokens[j].get());
    }
    // Retire every third token; the others stay live.
    for (std::size_t i = 0; i < tokens.size(); i += 3)
      EXPECT_TRUE(tokens[i]->retire(InvalidationCause{3, std::nullopt, tokens[i]->kind()}));
    for (std::size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i]->live(), i % 3 != 0) << i;
    // Only the last token is kept: it still reads as minted and retired.
    const TokenRef last = tokens.back();
    tokens.clear();
    EXPECT_EQ(last->id(), 100 + count + 2);
    EXPECT_EQ(last->identity(), identity.get());
    EXPECT_EQ(last->live(), (count + 2) % 3 != 0);
  }
}

}  // namespace

}  // namespace tokens_test
