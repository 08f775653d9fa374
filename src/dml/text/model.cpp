#include "dml/text/model.h"

#include <unordered_map>

namespace kavlo::dml::text {

Bindings::Bindings(std::vector<NamespaceBinding> list) {
  if (list.empty()) return;
  auto impl = std::make_shared<Impl>();
  impl->list = std::move(list);
  if (impl->list.size() >= kIndexFrom) {
    impl->index.reserve(impl->list.size());
    for (std::size_t i = 0; i < impl->list.size(); ++i) impl->index.insert_or_assign(impl->list[i].prefix, i);
    for (const NamespaceBinding& b : impl->list) impl->uris.insert(b.uri);
  }
  impl_ = std::move(impl);
}

const NamespaceBinding* Bindings::find(std::string_view prefix) const {
  if (!impl_) return nullptr;
  if (impl_->list.size() < kIndexFrom) {
    for (const NamespaceBinding& b : impl_->list)
      if (b.prefix == prefix) return &b;
    return nullptr;
  }
  auto it = impl_->index.find(prefix);
  return it == impl_->index.end() ? nullptr : &impl_->list[it->second];
}

bool Bindings::binds_uri(std::string_view uri) const {
  if (!impl_) return false;
  if (impl_->list.size() < kIndexFrom) {
    for (const NamespaceBinding& b : impl_->list)
      if (b.uri == uri) return true;
    return false;
  }
  return impl_->uris.contains(uri);
}

const std::vector<NamespaceBinding>& Bindings::empty_list() {
  static const std::vector<NamespaceBinding> empty;
  return empty;
}

namespace {

// Lists of tags longer than this are not shared: the table stays small.
constexpr std::size_t kInternedTagBytes = 512;
// The table is emptied when it reaches this many lists.
constexpr std::size_t kInternedLists = 1024;

}  // namespace

AttributeTokens intern_attribute_tokens(AttributeTokens tokens) {
  if (tokens.empty()) return tokens;
  std::string key;
  for (const AttributeToken& t : std::as_const(tokens)) {
    if (key.size() + t.name.size() + t.text.size() + 2 > kInternedTagBytes) return tokens;
    key.append(t.name).push_back('\0');
    key.append(t.text).push_back('\0');
  }
  // One table per thread: reads on different threads share nothing mutable.
  thread_local std::unordered_map<std::string, AttributeTokens> table;
  if (auto it = table.find(key); it != table.end()) return it->second;
  if (table.size() >= kInternedLists) table.clear();
  table.emplace(std::move(key), tokens);
  return tokens;
}

}  // namespace kavlo::dml::text
