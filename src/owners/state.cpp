#include "owners/state.h"

#include <utility>
#include <vector>

#include "engine/presentation.h"
#include "base/propagate.h"

namespace kavlo::owners {

namespace {

// Mints a record's tokens with the next ids.
void mint_record(OwnerRecord& record, const DocumentIdentityRef& identity, std::uint64_t& next,
                 TokenMinter& minter) {
  record.set_owner(minter.mint(identity, ++next, ScopeKind::Owner));
  record.text = minter.mint(identity, ++next, ScopeKind::Text);
  record.xml_child = minter.mint(identity, ++next, ScopeKind::Text);
  if (record.has_grid) record.grid = minter.mint(identity, ++next, ScopeKind::Grid);
}

// A minter sized for every token of a block's records.
TokenMinter block_minter(const PartBlock& block) {
  std::size_t count = 0;
  for (const OwnerRecord& r : block.records) count += r.has_grid ? 4 : 3;
  return TokenMinter(count);
}

// Mints each record's tokens with the next ids and indexes it as the block
// is built, for the parts whose records take their ids in record order
// (slides and masters): each record is still at hand, where a pass over a
// large block afterwards would read it again from memory.
class MintAsBuilt final : public RecordSink {
 public:
  MintAsBuilt(OwnerTable& table, const DocumentIdentityRef& identity, std::uint64_t& next)
      : table_(table), identity_(identity), next_(next) {}

  void begin(PartBlock&, std::size_t tokens) override {
    minter_ = TokenMinter(tokens);
    table_.reserve_ids(next_ + tokens);
  }
  void took(PartBlock& block, std::uint32_t index) override {
    mint_record(block.records[index], identity_, next_, minter_);
    table_.index_record(&block, index);
  }

 private:
  OwnerTable& table_;
  const DocumentIdentityRef& identity_;
  std::uint64_t& next_;
  TokenMinter minter_;
};

}  // namespace

PresentationState::PresentationState() = default;
PresentationState::~PresentationState() = default;

std::expected<std::unique_ptr<PresentationState>, PendingError> initialize_owner_inventory(
    engine::Presentation document) {
  auto state = std::make_unique<PresentationState>();
  OwnerTable& table = state->owners;
  auto counts = std::make_shared<KeyCounts>();
  const DocumentIdentityRef identity = std::make_shared<const DocumentIdentity>();
  state->counter.identity = identity;
  state->counter.root = make_token(identity, 0, ScopeKind::Document);
  std::uint64_t next = 0;
  state->slide_inventory = make_token(identity, ++next, ScopeKind::SlideInventory);
  state->layout_inventory = make_token(identity, ++next, ScopeKind::LayoutInventory);
  state->master_inventory = make_token(identity, ++next, ScopeKind::MasterInventory);

  // Tokens are numbered in inventory order: slides, layout entries, layout
  // shapes, masters. Each block's tokens come from one minter, so that they
  // share batches. The records of slides and masters take their tokens as
  // they are built; the layouts' entries come before all their shapes, so
  // the layouts take theirs once all of them are built.
  MintAsBuilt mint_as_built(table, identity, next);
  auto build = [&](PartKind kind, RecordSink* sink) -> std::expected<void, PendingError> {
    for (std::size_t i = 0; i < document_part_count(document, kind); ++i) {
      auto block = build_document_block(document, kind, i, nullptr, sink);
      KAVLO_TRY(block);
      ++(*counts)[(*block)->key];
      table.adopt(kind, std::move(*block));
    }
    return {};
  };
  KAVLO_TRY(build(PartKind::Slide, &mint_as_built));
  KAVLO_TRY(build(PartKind::Layout, nullptr));
  std::vector<TokenMinter> layout_minters;
  layout_minters.reserve(table.list(PartKind::Layout).size());
  for (PartBlock* b : table.list(PartKind::Layout)) {
    layout_minters.push_back(block_minter(*b));
    mint_record(b->records[0], identity, next, layout_minters.back());
  }
  for (std::size_t l = 0; l < table.list(PartKind::Layout).size(); ++l) {
    PartBlock* b = table.list(PartKind::Layout)[l];
    for (std::size_t i = 1; i < b->records.size(); ++i) mint_record(b->records[i], identity, next, layout_minters[l]);
  }
  layout_minters.clear();
  table.reserve_ids(next);
  for (PartBlock* b : table.list(PartKind::Layout)) table.index_block(b);
  KAVLO_TRY(build(PartKind::Master, &mint_as_built));
  table.set_key_counts(std::move(counts));

  state->counter.generation = next;
  state->counter.revision = 0;
  table.set_mint(identity, &state->counter.generation);
  table.reserve_ids(next);
  table.settle_ids();
  state->document = std::make_unique<engine::Presentation>(std::move(document));
  state->synced_slides.emplace();
  state->document->slides.stamps_into(*state->synced_slides);
  return state;
}

}  // namespace kavlo::owners
