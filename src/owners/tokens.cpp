/*
 * Implements the life of an owner token: minted live, retired at most once, readable meanwhile
 * from other threads. `retire` claims the token with a compare-exchange, fills the plain cause
 * fields, then publishes them with a release store that pairs with the acquire load in
 * `invalidation`. The label pointer it stores must come from `intern_label`, which keeps the text
 * alive.
 */
#include "owners/tokens.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_set>

#include "base/fork_safety.h"
#include "base/string_hash.h"

namespace kavlo::owners {

std::string_view scope_kind_name(ScopeKind kind) {
  switch (kind) {
    case ScopeKind::Document: return "Document";
    case ScopeKind::Owner: return "Owner";
    case ScopeKind::Grid: return "Grid";
    case ScopeKind::Text: return "Text";
    case ScopeKind::SlideInventory: return "SlideInventory";
    case ScopeKind::LayoutInventory: return "LayoutInventory";
    case ScopeKind::MasterInventory: return "MasterInventory";
  }
  return "Unknown";
}

std::string_view intern_label(std::string_view label) {
  // Labels are a few dozen fixed texts; the set only grows and is never freed.
  static std::mutex& mutex = base::new_process_lock();
  // Looked up by view, so that finding a label already interned (every
  // publication but the first of its kind) makes no string.
  static auto* labels = new std::unordered_set<std::string, base::StringHash, std::equal_to<>>();
  std::lock_guard lock(mutex);
  if (auto it = labels->find(label); it != labels->end()) return *it;
  // Rehashing an unordered_set does not move its elements, so views handed out earlier stay valid
  // as the set grows.
  return *labels->emplace(label).first;
}

std::optional<InvalidationCause> OwnerToken::invalidation() const {
  const std::uint64_t word = word_.load(std::memory_order_acquire);
  // A token in kStamping also reports no cause, since its cause fields may be half written.
  if (state_of(word) != kStamped) return std::nullopt;
  InvalidationCause cause;
  cause.serial = cause_serial_;
  if (word & kHasLabel) cause.operation = std::string_view(cause_label_);
  cause.scope = field<ScopeKind>(word, kScopeShift);
  return cause;
}

bool OwnerToken::retire(const InvalidationCause& cause) {
  std::uint64_t word = word_.load(std::memory_order_relaxed);
  do {
    // Also false while another thread is still stamping, so a false result does not promise that
    // the cause can be read yet.
    if (state_of(word) != kLive) return false;
  } while (!word_.compare_exchange_weak(word, with_state(word, kStamping), std::memory_order_acq_rel));
  cause_serial_ = cause.serial;
  // An empty label reads back as an empty text.
  cause_label_ = cause.operation && !cause.operation->empty() ? cause.operation->data() : "";
  // `word` still holds the value from before the exchange. Retiring with scope Text (3) and a
  // label puts 2 at bit 55, 3 at bit 57 and sets bit 60; id and kind stay.
  std::uint64_t stamped = with_state(word, kStamped) | scope_bits(cause.scope, kScopeShift);
  if (cause.operation) stamped |= kHasLabel;
  word_.store(stamped, std::memory_order_release);
  return true;
}

TokenRef make_token(const DocumentIdentityRef& identity, std::uint64_t id, ScopeKind kind) {
  return std::make_shared<OwnerToken>(identity, id, kind);
}

TokenRef TokenMinter::mint(const DocumentIdentityRef& identity, std::uint64_t id, ScopeKind kind) {
  if (used_ == capacity_) {
    if (remaining_ == 0) return make_token(identity, id, kind);
    // Room for 70 tokens gives batches of 32, 32 and 6; the 71st is allocated alone.
    capacity_ = std::min(remaining_, kMaxBatch);
    remaining_ -= capacity_;
    used_ = 0;
    batch_ = std::make_shared<Slot[]>(capacity_);
  }
  OwnerToken& token = batch_[used_++].token;
  token.identity_ = identity.get();
  token.word_.store(OwnerToken::pack(id, kind), std::memory_order_relaxed);
  return TokenRef(batch_, &token);
}

}  // namespace kavlo::owners
