// The owner state of one Python `Presentation` object: the live document,
// its owner table, the counter that numbers revisions and tokens, and the
// three inventory tokens. The binding keeps it behind a pointer and reads
// and replaces it only under the object's claims.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "engine/document/chunked_list.h"
#include "engine/document/presentation_fwd.h"
#include "owners/inventory.h"
#include "owners/pending.h"
#include "owners/tokens.h"

namespace kavlo::owners {

// The "owning counter" of the transaction messages.
struct OwnerCounter {
  DocumentIdentityRef identity;
  TokenRef root;                // kind Document; replaced by every commit
  std::uint64_t revision = 0;   // 0 after loading, one more per commit
  std::uint64_t generation = 0; // the highest token id minted so far
};

// One gradient stop handed out by a fill: the owner it belongs to and which
// fill of that owner it is in.
struct GradientStopOwner {
  std::uint64_t owner_token_id = 0;
  std::uint32_t fill_target = 0;
  std::uint64_t stop_index = 0;
};

struct PresentationState {
  PresentationState();
  ~PresentationState();
  PresentationState(const PresentationState&) = delete;
  PresentationState& operator=(const PresentationState&) = delete;

  // Never null once `initialize_owner_inventory` has built the state. Held
  // behind a pointer so that users of the owner state need not see the
  // whole document.
  std::unique_ptr<engine::Presentation> document;
  OwnerTable owners;
  OwnerCounter counter;
  TokenRef slide_inventory;
  TokenRef layout_inventory;
  TokenRef master_inventory;
  std::vector<GradientStopOwner> gradient_stop_owners;
  std::optional<std::uint64_t> gradient_stop_generation;
  // The chunk stamps of the document's slide list as the owner table last
  // matched it (set on loading and by every commit): slide block i was read
  // from, or checked against, entry i of that list. A chunk is stamped anew
  // whenever a list takes it for a change, so a staged slide list whose
  // chunk still carries one of these stamps holds those very entries, and
  // their blocks pass over without a look; in-place edits of the live
  // document stamp the chunks they change and so fall outside it. Taking
  // the stamps holds no chunk and touches none. None when unknown.
  std::optional<engine::ChunkStamps> synced_slides;
};

// Builds the owner state of a loaded document, which it takes over: the
// owner table, revision 0, the root token 0, tokens 1 to 3 for the three
// inventories and, in inventory order, the owner ids of the parts and
// shapes that follow; their tokens are minted when handles ask for them.
std::expected<std::unique_ptr<PresentationState>, PendingError> initialize_owner_inventory(
    engine::Presentation document);

}  // namespace kavlo::owners
