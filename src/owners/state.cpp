#include "owners/state.h"

#include <utility>
#include <vector>

#include "engine/document/presentation.h"
#include "base/propagate.h"

namespace kavlo::owners {

namespace {

// Gives a record the next owner id. Its tokens are minted when a handle
// first asks for the owner: most owners of a large deck are never asked
// for.
void number_record(OwnerRecord& record, std::uint64_t& next) { record.owner_id = ++next; }

// Numbers each record and indexes it as the block is built, for the parts
// whose records take their ids in record order (slides and masters): each
// record is still at hand, where a pass over a large block afterwards would
// read it again from memory.
class NumberAsBuilt final : public RecordSink {
 public:
  NumberAsBuilt(OwnerTable& table, std::uint64_t& next) : table_(table), next_(next) {}

  void begin(PartBlock&, std::size_t records) override { table_.reserve_ids(next_ + records); }
  void took(PartBlock& block, std::uint32_t index) override {
    number_record(block.records[index], next_);
    table_.index_record(&block, index);
  }

 private:
  OwnerTable& table_;
  std::uint64_t& next_;
};

}  // namespace

PresentationState::PresentationState() = default;
PresentationState::~PresentationState() = default;

std::expected<std::unique_ptr<PresentationState>, PendingError> initialize_owner_inventory(
    engine::Presentation document) {
  auto state = std::make_unique<PresentationState>();
  OwnerTable& table = state->owners;
  KeyCounts counts;
  const DocumentIdentityRef identity = std::make_shared<const DocumentIdentity>();
  state->counter.identity = identity;
  state->counter.root = make_token(identity, 0, ScopeKind::Document);
  std::uint64_t next = 0;
  state->slide_inventory = make_token(identity, ++next, ScopeKind::SlideInventory);
  state->layout_inventory = make_token(identity, ++next, ScopeKind::LayoutInventory);
  state->master_inventory = make_token(identity, ++next, ScopeKind::MasterInventory);

  // Owner ids are numbered in inventory order: slides, layout entries,
  // layout shapes, masters. The records of slides and masters take theirs
  // as they are built; the layouts' entries come before all their shapes,
  // so the layouts take theirs once all of them are built.
  NumberAsBuilt number_as_built(table, next);
  auto build = [&](PartKind kind, RecordSink* sink) -> std::expected<void, PendingError> {
    for (std::size_t i = 0; i < document_part_count(document, kind); ++i) {
      auto block = build_document_block(document, kind, i, nullptr, sink);
      KAVLO_TRY(block);
      ++counts[(*block)->key];
      table.adopt(kind, std::move(*block));
    }
    return {};
  };
  KAVLO_TRY(build(PartKind::Slide, &number_as_built));
  KAVLO_TRY(build(PartKind::Layout, nullptr));
  for (PartBlock* b : table.list(PartKind::Layout)) number_record(b->records[0], next);
  for (PartBlock* b : table.list(PartKind::Layout))
    for (std::size_t i = 1; i < b->records.size(); ++i) number_record(b->records[i], next);
  table.reserve_ids(next);
  for (PartBlock* b : table.list(PartKind::Layout)) table.index_block(b);
  KAVLO_TRY(build(PartKind::Master, &number_as_built));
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
