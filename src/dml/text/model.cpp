#include "dml/text/model.h"

#include <unordered_map>

#include "base/string_hash.h"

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

// Equal lists read on one thread, by a key their reader builds: the first
// list of a key is kept and handed out again. One table per thread and list
// type: reads on different threads share nothing mutable.
template <class List>
class InternTable {
 public:
  static InternTable& of_thread() {
    thread_local InternTable table;
    return table;
  }
  // The list kept under `key`, or `list`, kept under it from now on.
  List intern(std::string_view key, List list) {
    if (auto it = map_.find(key); it != map_.end()) return it->second;
    if (map_.size() >= kInternedLists) map_.clear();
    map_.emplace(std::string(key), list);
    return list;
  }
  const List* find(std::string_view key) const {
    if (key.empty() || key.size() > kInternedTagBytes) return nullptr;
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, List, base::StringHash, std::equal_to<>> map_;
};

}  // namespace

// Token lists are keyed by the tokens' texts one after another: the names
// follow from them.
AttributeTokens intern_attribute_tokens(AttributeTokens tokens) {
  if (tokens.empty()) return tokens;
  thread_local std::string key;
  key.clear();
  for (const AttributeToken& t : std::as_const(tokens)) {
    if (key.size() + t.text.size() > kInternedTagBytes) return tokens;
    key.append(t.text);
  }
  return InternTable<AttributeTokens>::of_thread().intern(key, std::move(tokens));
}

const AttributeTokens* find_interned_attribute_tokens(std::string_view texts) {
  return InternTable<AttributeTokens>::of_thread().find(texts);
}

// Pair lists are keyed by the pairs, each name and value followed by a byte
// that XML text cannot hold, so that distinct lists give distinct keys.
void append_attribute_pair_key(std::string& key, std::string_view name, std::string_view value) {
  key.append(name);
  key.push_back('\x01');
  key.append(value);
  key.push_back('\x02');
}

AttributePairs intern_attribute_pairs(AttributePairs pairs) {
  if (pairs.empty()) return pairs;
  thread_local std::string key;
  key.clear();
  for (const AttributePair& p : std::as_const(pairs)) {
    if (key.size() + p.first.size() + p.second.size() + 2 > kInternedTagBytes) return pairs;
    append_attribute_pair_key(key, p.first, p.second);
  }
  return InternTable<AttributePairs>::of_thread().intern(key, std::move(pairs));
}

const AttributePairs* find_interned_attribute_pairs(std::string_view key) {
  return InternTable<AttributePairs>::of_thread().find(key);
}

ListStyleBox shared_bare_list_style(const Bindings& bindings) {
  // The cache keeps one reference of its own, so a body never changes the
  // shared style in place: its first change copies it.
  thread_local std::shared_ptr<ListStyle> last;
  if (!last || !(last->namespace_declarations == bindings)) {
    auto style = std::make_shared<ListStyle>();
    style->element_name = "a:lstStyle";
    style->namespace_declarations = bindings;
    last = std::move(style);
  }
  return ListStyleBox(last);
}

}  // namespace kavlo::dml::text
