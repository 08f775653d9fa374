// Owner tokens: shared records that say whether an owner (or one scope of
// it: its text, its table grid, a whole inventory) is still what a handle
// saw. A token is live until a commit retires it by stamping its cause; the
// stamp is written once and never removed.
#pragma once

#include <atomic>
#include <cstddef>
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
  // An empty slot of a batch (see `TokenMinter`), which gives it its
  // identity, id and kind before handing it out.
  OwnerToken() = default;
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
  friend class TokenMinter;

  static constexpr std::uint8_t kLive = 0;
  static constexpr std::uint8_t kStamping = 1;
  static constexpr std::uint8_t kStamped = 2;

  // 48 bytes: tokens are minted a record at a time and read by every pass
  // that retires or checks them, so they are kept small.
  DocumentIdentityRef identity_;
  std::uint64_t id_ = 0;
  // The cause (serial, label, scope) is written once, before the state
  // becomes kStamped with a release store; readers look at it only after an
  // acquire load of that.
  std::uint64_t cause_serial_ = 0;
  const char* cause_label_ = nullptr;
  std::uint32_t cause_label_size_ = 0;
  ScopeKind kind_ = ScopeKind::Document;
  std::atomic<std::uint8_t> state_{kLive};
  ScopeKind cause_scope_ = ScopeKind::Document;
  bool cause_has_label_ = false;
};

using TokenRef = std::shared_ptr<OwnerToken>;

TokenRef make_token(const DocumentIdentityRef& identity, std::uint64_t id, ScopeKind kind);

// Mints a known number of tokens in batches: the tokens of a batch share
// one allocation and one count, so that a block's tokens are allocated,
// counted and released together rather than one line each. A held token
// keeps its batch alive; a batch holds at most `kMaxBatch` tokens, so that
// what a held token keeps stays small.
class TokenMinter {
 public:
  static constexpr std::size_t kMaxBatch = 32;

  TokenMinter() = default;
  // Room for `count` tokens; more are minted one allocation each.
  explicit TokenMinter(std::size_t count) : remaining_(count) {}

  TokenRef mint(const DocumentIdentityRef& identity, std::uint64_t id, ScopeKind kind);

 private:
  // A batch's slot. The library fills a shared array by copying one
  // value-initialised element, so a copy is a fresh empty slot.
  struct Slot {
    OwnerToken token;
    Slot() = default;
    Slot(const Slot&) {}
    Slot& operator=(const Slot&) = delete;
  };
  std::shared_ptr<Slot[]> batch_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t remaining_ = 0;  // tokens still expected after this batch
};

}  // namespace kavlo::owners
