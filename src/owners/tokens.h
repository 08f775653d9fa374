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
  // The largest id a token holds: ids count the tokens a document mints,
  // and a publication that would mint past it fails instead.
  static constexpr unsigned kIdBits = 52;
  static constexpr std::uint64_t kMaxId = (std::uint64_t{1} << kIdBits) - 1;

  OwnerToken(const DocumentIdentityRef& identity, std::uint64_t id, ScopeKind kind)
      : identity_(identity.get()), word_(pack(id, kind)) {}
  // An empty slot of a batch (see `TokenMinter`), which gives it its
  // identity, id and kind before handing it out.
  OwnerToken() = default;
  OwnerToken(const OwnerToken&) = delete;
  OwnerToken& operator=(const OwnerToken&) = delete;

  // The document the token belongs to, compared by address. A token does
  // not keep its document's identity alive: what holds a token beyond the
  // document's state (an element handle) holds the identity as well.
  const DocumentIdentity* identity() const { return identity_; }
  std::uint64_t id() const { return word_.load(std::memory_order_relaxed) & kMaxId; }
  ScopeKind kind() const { return field<ScopeKind>(word_.load(std::memory_order_relaxed), kKindShift); }

  // The cause once retired; safe to call from any thread.
  std::optional<InvalidationCause> invalidation() const;
  bool live() const { return state_of(word_.load(std::memory_order_acquire)) != kStamped; }

  // Stamps the cause; false when the token was already retired. The cause's
  // operation must be an interned label (see `intern_label`).
  bool retire(const InvalidationCause& cause);

 private:
  friend class TokenMinter;

  // 32 bytes: tokens are minted a record at a time and read by every pass
  // that retires or checks them, so they are kept small. One word holds the
  // id, the kind, the retirement state and, once stamped, the cause's
  // scope and whether it has a label; the state changes in it by atomic
  // operations.
  // Above the id: the kind and the cause's scope in three bits each, the
  // state in two, then the label flag.
  static constexpr unsigned kKindShift = kIdBits;
  static constexpr unsigned kStateShift = kKindShift + 3;
  static constexpr unsigned kScopeShift = kStateShift + 2;
  static constexpr std::uint64_t kScopeMask = 7;  // kinds and scopes alike
  static constexpr std::uint64_t kStateMask = 3;
  static constexpr std::uint64_t kHasLabel = std::uint64_t{1} << (kScopeShift + 3);
  static constexpr std::uint64_t kLive = 0;
  static constexpr std::uint64_t kStamping = 1;
  static constexpr std::uint64_t kStamped = 2;

  static std::uint64_t pack(std::uint64_t id, ScopeKind kind) { return (id & kMaxId) | scope_bits(kind, kKindShift); }
  static std::uint64_t scope_bits(ScopeKind scope, unsigned shift) {
    return (static_cast<std::uint64_t>(scope) & kScopeMask) << shift;
  }
  template <class T>
  static T field(std::uint64_t word, unsigned shift) {
    return static_cast<T>((word >> shift) & kScopeMask);
  }
  static std::uint64_t state_of(std::uint64_t word) { return (word >> kStateShift) & kStateMask; }
  static std::uint64_t with_state(std::uint64_t word, std::uint64_t state) {
    return (word & ~(kStateMask << kStateShift)) | state << kStateShift;
  }

  const DocumentIdentity* identity_ = nullptr;
  std::atomic<std::uint64_t> word_{0};
  // The cause's serial and label are written once, before the state becomes
  // kStamped with a release store; readers look at them only after an
  // acquire load of that. The label is an interned text, so it ends in a
  // NUL and its size need not be kept.
  std::uint64_t cause_serial_ = 0;
  const char* cause_label_ = nullptr;
};

static_assert(sizeof(OwnerToken) == 32);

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
