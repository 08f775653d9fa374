#include "dml/text/model.h"

namespace kavlo::dml::text {

Bindings::Bindings(std::vector<NamespaceBinding> list) {
  if (list.empty()) return;
  auto impl = std::make_shared<Impl>();
  impl->list = std::move(list);
  impl->index.reserve(impl->list.size());
  for (std::size_t i = 0; i < impl->list.size(); ++i) impl->index.insert_or_assign(impl->list[i].prefix, i);
  for (const NamespaceBinding& b : impl->list) impl->uris.insert(b.uri);
  impl_ = std::move(impl);
}

const NamespaceBinding* Bindings::find(std::string_view prefix) const {
  if (!impl_) return nullptr;
  auto it = impl_->index.find(prefix);
  return it == impl_->index.end() ? nullptr : &impl_->list[it->second];
}

const std::vector<NamespaceBinding>& Bindings::empty_list() {
  static const std::vector<NamespaceBinding> empty;
  return empty;
}

}  // namespace kavlo::dml::text
