#include "owners/tokens.h"

#include <mutex>
#include <string>
#include <unordered_set>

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
  static auto* labels = new std::unordered_set<std::string>();
  std::lock_guard lock(mutex);
  return *labels->emplace(label).first;
}

std::optional<InvalidationCause> OwnerToken::invalidation() const {
  if (state_.load(std::memory_order_acquire) != kStamped) return std::nullopt;
  return cause_;
}

bool OwnerToken::retire(const InvalidationCause& cause) {
  std::uint8_t expected = kLive;
  if (!state_.compare_exchange_strong(expected, kStamping, std::memory_order_acq_rel)) return false;
  cause_ = cause;
  state_.store(kStamped, std::memory_order_release);
  return true;
}

TokenRef make_token(const DocumentIdentityRef& identity, std::uint64_t id, ScopeKind kind) {
  return std::make_shared<OwnerToken>(identity, id, kind);
}

}  // namespace kavlo::owners
