#include "dml/text/model.h"

#include <utility>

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

}  // namespace kavlo::dml::text
