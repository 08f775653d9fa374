/*
 * Builds an immutable list of namespace bindings and answers lookups in it by prefix or by URI.
 * The constructor adds an index of sorted positions to longer lists, and both lookups choose
 * between a plain scan and a binary search by the same size threshold. Nothing changes after
 * construction, so copies can share one object.
 */
#include "dml/text/model.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kavlo::dml::text {

// An empty list leaves impl_ null, the same state as default construction.
Bindings::Bindings(std::vector<NamespaceBinding> list) {
  if (list.empty()) return;
  auto impl = std::make_shared<Impl>();
  impl->list = std::move(list);
  const std::size_t n = impl->list.size();
  // With 8 bindings, order gets 16 entries: 0 to 7 sorted by prefix, 8 to 15 by URI.
  if (n >= kIndexFrom) {
    const std::vector<NamespaceBinding>& items = impl->list;
    std::vector<std::uint32_t>& order = impl->order;
    order.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) order[i] = order[n + i] = static_cast<std::uint32_t>(i);
    // Stable: positions of one prefix stay in list order, the last binding last.
    std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
                     [&](std::uint32_t a, std::uint32_t b) { return items[a].prefix < items[b].prefix; });
    // Ties need no stable order here, since binds_uri only asks whether a URI occurs.
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(n), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return items[a].uri < items[b].uri; });
  }
  impl_ = std::move(impl);
}

const NamespaceBinding* Bindings::find(std::string_view prefix) const {
  if (!impl_) return nullptr;
  const std::vector<NamespaceBinding>& items = impl_->list;
  if (items.size() < kIndexFrom) {
    for (const NamespaceBinding& b : items)
      if (b.prefix == prefix) return &b;
    return nullptr;
  }
  // The last binding of the prefix wins: the one before the first position past it.
  const auto by_prefix = impl_->order.begin();
  const auto past = std::upper_bound(by_prefix, by_prefix + static_cast<std::ptrdiff_t>(items.size()), prefix,
                                     [&](std::string_view p, std::uint32_t at) { return p < items[at].prefix; });
  // The begin test must come first, as stepping back from the first position would be invalid.
  if (past == by_prefix || items[*(past - 1)].prefix != prefix) return nullptr;
  return &items[*(past - 1)];
}

bool Bindings::binds_uri(std::string_view uri) const {
  if (!impl_) return false;
  const std::vector<NamespaceBinding>& items = impl_->list;
  if (items.size() < kIndexFrom) {
    for (const NamespaceBinding& b : items)
      if (b.uri == uri) return true;
    return false;
  }
  const auto by_uri = impl_->order.begin() + static_cast<std::ptrdiff_t>(items.size());
  const auto at = std::lower_bound(by_uri, impl_->order.end(), uri,
                                   [&](std::uint32_t at, std::string_view u) { return items[at].uri < u; });
  return at != impl_->order.end() && items[*at].uri == uri;
}

const std::vector<NamespaceBinding>& Bindings::empty_list() {
  // Deliberately never destroyed, so the returned reference stays valid during static destruction
  // too.
  static const std::vector<NamespaceBinding>& empty = *new std::vector<NamespaceBinding>();
  return empty;
}

}  // namespace kavlo::dml::text
