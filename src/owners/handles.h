// Element handles: what every Python object below a `Presentation` keeps
// to find its element again (its owner path), the owner tokens that vouch
// for it, the presentation's identity and the revision it was made at; the
// check that refuses a foreign or stale handle, and the capture of a new
// handle from an owner table.
//
// The Python object adds its strong reference to the `Presentation` object
// next to the handle; nothing here touches the interpreter.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "owners/inventory.h"
#include "owners/owner_path.h"
#include "owners/pending.h"
#include "owners/state.h"
#include "owners/tokens.h"

namespace kavlo::owners {

// Up to four tokens without a heap allocation.
using TokenList = base::InlineVector<TokenRef, 4>;

struct ElementHandle {
  OwnerPath path;
  // Absent for an explicit numeric selector, which carries no tokens and is
  // valid only at its creation revision.
  std::optional<TokenList> tokens;
  DocumentIdentityRef identity;
  std::uint64_t creation_revision = 0;

  bool is_explicit_selector() const { return !tokens.has_value(); }
};

struct CaptureOptions {
  // Bind the owner record of a physical text body.
  bool physical_text_body = false;
  // None, `Grid` or `Text`.
  std::optional<ScopeKind> requested_scope;
  // Also bind the base owner's XML child token.
  bool xml_child = false;
};

// Refuses a bound handle of another presentation with `ValueError` "handle
// belongs to a different presentation", and a stale handle with
// `StaleElementError` naming the kind label, both revisions, the earliest
// cause and the access path with `access_tail` appended.
std::expected<void, PendingError> check_handle(const DocumentIdentityRef& identity, std::uint64_t revision,
                                               const ElementHandle& handle, std::string_view kind_label,
                                               std::string_view access_tail = {});
// The same against a presentation's state.
std::expected<void, PendingError> check_handle(const PresentationState& state, const ElementHandle& handle,
                                               std::string_view kind_label, std::string_view access_tail = {});

// A handle with `path` and `tokens`, at the counter's revision. Every token
// must belong to the counter's document (`ForeignScope`) and be live
// (`RetiredScope`); faults are given as `transaction_error` values.
std::expected<ElementHandle, PendingError> new_element_handle(const OwnerCounter& counter, const OwnerPath& path,
                                                              TokenList tokens);

// Captures the handle of the element at `path` from `table` (the live table,
// or a prepared one with the revision its commit will produce). The
// `empty_path_token` stands for the empty path: the inventory token of the
// collection being returned.
std::expected<ElementHandle, PendingError> capture_handle_owner(const OwnerCounter& counter,
                                                                const OwnerTableView& table,
                                                                const TokenRef& empty_path_token,
                                                                std::uint64_t revision, const OwnerPath& path,
                                                                const CaptureOptions& options = {});
// The same from a presentation's live table at its current revision.
std::expected<ElementHandle, PendingError> capture_handle_owner(const PresentationState& state,
                                                                const TokenRef& empty_path_token,
                                                                const OwnerPath& path,
                                                                const CaptureOptions& options = {});

// The id of the last `Owner` token of the handle; none for an explicit
// numeric selector or a handle without one.
std::optional<std::uint64_t> handle_owner_token_id(const ElementHandle& handle);

}  // namespace kavlo::owners
