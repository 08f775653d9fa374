#include "owners/tokens.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_set>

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
  static std::mutex mutex;
  // Looked up by view, so that finding a label already interned (every
  // publication but the first of its kind) makes no string.
  static auto* labels = new std::unordered_set<std::string, base::StringHash, std::equal_to<>>();
  std::lock_guard lock(mutex);
  if (auto it = labels->find(label); it != labels->end()) return *it;
  return *labels->emplace(label).first;
}

std::optional<InvalidationCause> OwnerToken::invalidation() const {
  if (state_.load(std::memory_order_acquire) != kStamped) return std::nullopt;
  InvalidationCause cause;
  cause.serial = cause_serial_;
  if (cause_has_label_) cause.operation = std::string_view(cause_label_, cause_label_size_);
  cause.scope = cause_scope_;
  return cause;
}

bool OwnerToken::retire(const InvalidationCause& cause) {
  std::uint8_t expected = kLive;
  if (!state_.compare_exchange_strong(expected, kStamping, std::memory_order_acq_rel)) return false;
  cause_serial_ = cause.serial;
  // A label longer than the size field holds would be cut; labels are the
  // interned operation names, a few dozen bytes each.
  cause_has_label_ = cause.operation.has_value();
  cause_label_ = cause.operation ? cause.operation->data() : nullptr;
  cause_label_size_ = cause.operation ? static_cast<std::uint32_t>(cause.operation->size()) : 0;
  cause_scope_ = cause.scope;
  state_.store(kStamped, std::memory_order_release);
  return true;
}

TokenRef make_token(const DocumentIdentityRef& identity, std::uint64_t id, ScopeKind kind) {
  return std::make_shared<OwnerToken>(identity, id, kind);
}

TokenRef TokenMinter::mint(const DocumentIdentityRef& identity, std::uint64_t id, ScopeKind kind) {
  if (used_ == capacity_) {
    if (remaining_ == 0) return make_token(identity, id, kind);
    capacity_ = std::min(remaining_, kMaxBatch);
    remaining_ -= capacity_;
    used_ = 0;
    batch_ = std::make_shared<Slot[]>(capacity_);
  }
  OwnerToken& token = batch_[used_++].token;
  token.identity_ = identity;
  token.id_ = id;
  token.kind_ = kind;
  return TokenRef(batch_, &token);
}

}  // namespace kavlo::owners
