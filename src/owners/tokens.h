// Owner tokens: shared records that say whether an owner (or one scope of
// it: its text, its table grid, a whole inventory) is still what a handle
// saw. A token is live until a commit retires it by stamping its cause; the
// stamp is written once and never removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kavlo::owners {

enum class ScopeKind : std::uint8_t {
  Document = 0,
  Owner = 1,
  Grid = 2,
  Text = 3,
  SlideInventory = 4,
  LayoutInventory = 5,
  MasterInventory = 6,
};

std::string_view scope_kind_name(ScopeKind kind);

// The presentation a token belongs to. It has no content: two identities
// are the same only when they are the same record.
struct DocumentIdentity {};
using DocumentIdentityRef = std::shared_ptr<const DocumentIdentity>;

struct InvalidationCause {
  std::uint64_t serial = 0;  // the revision the retiring commit produced
  // The operation label of that commit; its text lives as long as the
  // process (see `intern_label`).
  std::optional<std::string_view> operation;
  ScopeKind scope = ScopeKind::Document;

  bool operator==(const InvalidationCause&) const = default;
};

// A label's text with static lifetime: the same view for equal texts.
std::string_view intern_label(std::string_view label);

class OwnerToken {
 public:
  OwnerToken(DocumentIdentityRef identity, std::uint64_t id, ScopeKind kind)
      : identity_(std::move(identity)), id_(id), kind_(kind) {}
  OwnerToken(const OwnerToken&) = delete;
  OwnerToken& operator=(const OwnerToken&) = delete;

  const DocumentIdentityRef& identity() const { return identity_; }
  std::uint64_t id() const { return id_; }
  ScopeKind kind() const { return kind_; }

  // The cause once retired; safe to call from any thread.
  std::optional<InvalidationCause> invalidation() const;
  bool live() const { return state_.load(std::memory_order_acquire) != kStamped; }

  // Stamps the cause; false when the token was already retired.
  bool retire(const InvalidationCause& cause);

 private:
  static constexpr std::uint8_t kLive = 0;
  static constexpr std::uint8_t kStamping = 1;
  static constexpr std::uint8_t kStamped = 2;

  DocumentIdentityRef identity_;
  std::uint64_t id_;
  ScopeKind kind_;
  // The cause is written once, before the state becomes kStamped with a
  // release store; readers look at it only after an acquire load of that.
  std::atomic<std::uint8_t> state_{kLive};
  InvalidationCause cause_;
};

using TokenRef = std::shared_ptr<OwnerToken>;

TokenRef make_token(const DocumentIdentityRef& identity, std::uint64_t id, ScopeKind kind);

}  // namespace kavlo::owners
