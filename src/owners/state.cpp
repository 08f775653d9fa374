#include "owners/state.h"

#include <utility>
#include <vector>

#include "engine/presentation.h"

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

}  // namespace

PresentationState::PresentationState() = default;
PresentationState::~PresentationState() = default;

std::expected<std::unique_ptr<PresentationState>, PendingError> initialize_owner_inventory(
    engine::Presentation document) {
  auto state = std::make_unique<PresentationState>();
  OwnerTable& table = state->owners;
  auto counts = std::make_shared<KeyCounts>();
  for (PartKind kind : {PartKind::Slide, PartKind::Layout, PartKind::Master}) {
    for (std::size_t i = 0; i < document_part_count(document, kind); ++i) {
      auto block = build_document_block(document, kind, i);
      if (!block) return std::unexpected(std::move(block.error()));
      ++(*counts)[(*block)->key];
      table.adopt(kind, std::move(*block));
    }
  }
  table.set_key_counts(std::move(counts));

  const DocumentIdentityRef identity = std::make_shared<const DocumentIdentity>();
  state->counter.identity = identity;
  state->counter.root = make_token(identity, 0, ScopeKind::Document);
  std::uint64_t next = 0;
  state->slide_inventory = make_token(identity, ++next, ScopeKind::SlideInventory);
  state->layout_inventory = make_token(identity, ++next, ScopeKind::LayoutInventory);
  state->master_inventory = make_token(identity, ++next, ScopeKind::MasterInventory);

  // Tokens are numbered in inventory order: slides, layout entries, layout
  // shapes, masters.
  // Each block's tokens come from one minter, so that they share batches.
  for (PartBlock* b : table.list(PartKind::Slide)) {
    TokenMinter minter = block_minter(*b);
    for (OwnerRecord& r : b->records) mint_record(r, identity, next, minter);
  }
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
  for (PartBlock* b : table.list(PartKind::Master)) {
    TokenMinter minter = block_minter(*b);
    for (OwnerRecord& r : b->records) mint_record(r, identity, next, minter);
  }

  state->counter.generation = next;
  state->counter.revision = 0;
  table.reserve_ids(next);
  for (PartKind kind : {PartKind::Slide, PartKind::Layout, PartKind::Master})
    for (PartBlock* b : table.list(kind)) table.index_block(b);
  state->document = std::make_unique<engine::Presentation>(std::move(document));
  state->synced_slides = std::make_shared<const engine::SlideList>(state->document->slides);
  return state;
}

}  // namespace kavlo::owners
