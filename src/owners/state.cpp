#include "owners/state.h"

#include <utility>

#include "engine/presentation.h"

namespace kavlo::owners {

namespace {

// Mints a record's tokens with the next ids.
void mint_record(OwnerRecord& record, const DocumentIdentityRef& identity, std::uint64_t& next) {
  record.set_owner(make_token(identity, ++next, ScopeKind::Owner));
  record.text = make_token(identity, ++next, ScopeKind::Text);
  record.xml_child = make_token(identity, ++next, ScopeKind::Text);
  if (record.has_grid) record.grid = make_token(identity, ++next, ScopeKind::Grid);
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
  for (PartBlock* b : table.list(PartKind::Slide))
    for (OwnerRecord& r : b->records) mint_record(r, identity, next);
  for (PartBlock* b : table.list(PartKind::Layout)) mint_record(b->records[0], identity, next);
  for (PartBlock* b : table.list(PartKind::Layout))
    for (std::size_t i = 1; i < b->records.size(); ++i) mint_record(b->records[i], identity, next);
  for (PartBlock* b : table.list(PartKind::Master))
    for (OwnerRecord& r : b->records) mint_record(r, identity, next);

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
