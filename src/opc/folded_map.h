// A map keyed by names that compare through a folding function.
//
// Every entry keeps the key it was stored under, byte for byte. Lookups fold
// the requested name and go straight to the group of stored keys that fold
// alike; within a group the keys are kept in byte order, so "the smallest
// stored key wins" is the front of the group. Groups of more than one key
// only arise from exact inserts (reading, or callers assembling duplicates on
// purpose); the lookup-based inserts never add a second key to a group.
//
// Copies share their entries until one of them is changed: every changing
// operation (the non-const lookups included) first takes a private copy when
// another map still shares the entries. References to entries stay valid
// until the map is changed or copied; a mutable reference must not be kept
// across a copy of its map.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavlo::opc {

template <class V, class Fold>
class FoldedMap {
 public:
  struct Entry {
    std::string key;
    V value;
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    groups_.reset();
    size_ = 0;
  }

  // Every entry whose key folds like `name`, smallest key first.
  std::span<const Entry> matches(std::string_view name) const {
    if (!groups_) return {};
    auto it = groups_->find(Fold{}(name));
    if (it == groups_->end()) return {};
    return it->second;
  }

  // The entry with the smallest key that folds like `name`, or null.
  const Entry* find(std::string_view name) const {
    if (!groups_) return nullptr;
    auto it = groups_->find(Fold{}(name));
    return it == groups_->end() ? nullptr : &it->second.front();
  }
  Entry* find(std::string_view name) {
    if (!groups_) return nullptr;
    std::string folded = Fold{}(name);
    if (!groups_->contains(folded)) return nullptr;
    Groups& groups = own();
    return &groups.find(folded)->second.front();
  }

  // The entry stored under exactly `key`, or null.
  const Entry* find_exact(std::string_view key) const {
    if (!groups_) return nullptr;
    auto it = groups_->find(Fold{}(key));
    if (it == groups_->end()) return nullptr;
    for (const Entry& e : it->second)
      if (e.key == key) return &e;
    return nullptr;
  }

  // Replaces the value of the entry `find` gives, keeping its key; otherwise
  // stores a new entry under `name` as given.
  Entry& assign(std::string_view name, V value) {
    auto [it, fresh] = own().try_emplace(Fold{}(name));
    if (!fresh) {
      it->second.front().value = std::move(value);
      return it->second.front();
    }
    ++size_;
    it->second.push_back(Entry{std::string(name), std::move(value)});
    return it->second.front();
  }

  // The entry `find` gives, or a new one holding `initial` under `name` as given.
  Entry& find_or_insert(std::string_view name, V initial = V{}) {
    auto [it, fresh] = own().try_emplace(Fold{}(name));
    if (fresh) {
      ++size_;
      it->second.push_back(Entry{std::string(name), std::move(initial)});
    }
    return it->second.front();
  }

  // Stores under exactly `key`: replaces the entry with that very key, or
  // adds one beside any keys that merely fold alike.
  Entry& insert_exact(std::string key, V value) {
    std::vector<Entry>& group = own()[Fold{}(key)];
    auto pos = std::lower_bound(group.begin(), group.end(), key,
                                [](const Entry& e, const std::string& k) { return e.key < k; });
    if (pos != group.end() && pos->key == key) {
      pos->value = std::move(value);
      return *pos;
    }
    ++size_;
    return *group.insert(pos, Entry{std::move(key), std::move(value)});
  }

  // Removes the entry `find` gives and returns it.
  std::optional<Entry> take(std::string_view name) {
    if (!groups_) return std::nullopt;
    std::string folded = Fold{}(name);
    if (!groups_->contains(folded)) return std::nullopt;
    Groups& groups = own();
    auto it = groups.find(folded);
    Entry out = std::move(it->second.front());
    it->second.erase(it->second.begin());
    if (it->second.empty()) groups.erase(it);
    --size_;
    return out;
  }

  // Removes every entry whose key folds like `name`; smallest key first.
  std::vector<Entry> take_all(std::string_view name) {
    if (!groups_) return {};
    std::string folded = Fold{}(name);
    if (!groups_->contains(folded)) return {};
    auto node = own().extract(folded);
    if (node.empty()) return {};
    size_ -= node.mapped().size();
    return std::move(node.mapped());
  }

  // Removes the entry stored under exactly `key`.
  bool erase_exact(std::string_view key) {
    if (find_exact(key) == nullptr) return false;
    Groups& groups = own();
    auto it = groups.find(Fold{}(key));
    auto& group = it->second;
    for (auto e = group.begin(); e != group.end(); ++e)
      if (e->key == key) {
        group.erase(e);
        if (group.empty()) groups.erase(it);
        --size_;
        return true;
      }
    return false;
  }

  // Visits every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    if (!groups_) return;
    for (const auto& [folded, group] : *groups_)
      for (const Entry& e : group) f(e);
  }
  template <class F>
  void for_each_mut(F&& f) {
    if (!groups_) return;
    for (auto& [folded, group] : own())
      for (Entry& e : group) f(e);
  }

  // Every entry, ordered by key in plain byte order.
  std::vector<const Entry*> sorted() const {
    std::vector<const Entry*> out;
    out.reserve(size_);
    for_each([&](const Entry& e) { out.push_back(&e); });
    std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->key < b->key; });
    return out;
  }

  // The first key, in byte order over all keys, that folds like a smaller
  // key: the key a sorted walk meets when it first sees a folded name twice.
  std::optional<std::string> first_folded_duplicate() const {
    const std::string* best = nullptr;
    if (!groups_) return std::nullopt;
    for (const auto& [folded, group] : *groups_)
      if (group.size() > 1 && (best == nullptr || group[1].key < *best)) best = &group[1].key;
    if (best == nullptr) return std::nullopt;
    return *best;
  }

  // Same keys byte for byte, with equal values.
  friend bool operator==(const FoldedMap& a, const FoldedMap& b) {
    if (a.size_ != b.size_) return false;
    if (a.groups_ == b.groups_ || a.size_ == 0) return true;
    for (const auto& [folded, group] : *a.groups_) {
      auto it = b.groups_->find(folded);
      if (it == b.groups_->end() || it->second.size() != group.size()) return false;
      for (std::size_t i = 0; i < group.size(); ++i)
        if (group[i].key != it->second[i].key || !(group[i].value == it->second[i].value)) return false;
    }
    return true;
  }

 private:
  using Groups = std::unordered_map<std::string, std::vector<Entry>>;  // folded key -> entries, by key

  // The entries for change: a private copy when another map shares them.
  Groups& own() {
    if (!groups_) groups_ = std::make_shared<Groups>();
    else if (groups_.use_count() != 1) groups_ = std::make_shared<Groups>(*groups_);
    return *groups_;
  }

  // Null while empty and never written; shared between copies until changed.
  std::shared_ptr<Groups> groups_;
  std::size_t size_ = 0;
};

}  // namespace kavlo::opc
