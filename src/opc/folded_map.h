// A map keyed by names that compare through a folding function.
//
// Every entry keeps the key it was stored under, byte for byte. Lookups fold
// the requested name and go straight to the group of stored keys that fold
// alike; within a group the keys are kept in byte order, so "the smallest
// stored key wins" is the front of the group. Groups of more than one key
// only arise from exact inserts (reading, or callers assembling duplicates on
// purpose); the lookup-based inserts never add a second key to a group.
//
// Copies share their entries until one of them is changed, and a change
// copies only a small part of them: the groups are spread by the hash of
// their folded key over chunks (about the square root of the entry count of
// them), each shared on its own, and a change copies the chunk directory
// and the one chunk it touches. The directory holds its chunk pointers in a
// copy-on-write list of slices, so copying it copies a pointer per page of
// slices and the change copies the one slice that points at the chunk.
// Copying a map is one pointer copy; the first change after a copy costs
// about the square root of the size in the chunk it copies, not the size.
// Every changing operation (the non-const lookups included) takes private
// copies first when another map still shares them. References to entries
// stay valid until the map is changed or copied; a mutable reference must
// not be kept across a copy of its map, nor across a walk of marked entries
// or of digests.
//
// A map may be given a mark, a test of one value (`Mark{}(value)`): every
// chunk then remembers whether it holds a marked entry, from the first walk
// of marked entries that looks into it until it is next taken for change.
// A walk of the marked entries so reads only the chunks changed since the
// last walk and the chunks that hold marked entries; the rest costs one load
// per chunk. The remembered answer is a plain function of a chunk that is
// immutable while shared, so maps sharing a chunk share it too, from any
// thread. The chunk directory remembers the same for the whole map: once a
// walk found no chunk marked, it lists the chunks taken for change since,
// and a walk reads those alone.
//
// A map may also be given a digest, a summary of a chunk's entries
// (`Digest{}(chunk)`), kept the same way: made on the first walk of digests
// that needs it after the chunk was taken for change, and shared with the
// chunk. A digest of the keys alone (`Digest::kOfKeysOnly`, with
// `Digest::add(value, key)` folding one more key into a digest) is kept
// through a change that leaves the chunk's keys as they were, and is added
// to when a key is stored anew: only a removal makes it again. Such a
// digest that also merges (`Digest::merge(into, other)`, the digest of the
// two chunks' keys together) is kept for the whole map the same way, copied
// with the chunk directory: a walk that the merged digest rules out reads
// nothing, and a question the merged digest answers reads one value.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/chunked_list.h"

namespace kavlo::opc {

namespace detail {
// Whether a digest is a function of a chunk's keys alone.
template <class Digest>
constexpr bool digest_of_keys_only() {
  if constexpr (requires { Digest::kOfKeysOnly; }) return Digest::kOfKeysOnly;
  return false;
}

// The digest slot of a chunk: nothing for a map without a digest. The
// digest is made at most once while the chunk is shared (two walks that
// make it at once keep the first stored), so a walk reads it through a
// plain pointer; it is changed or dropped only while one map alone holds
// the chunk for change.
template <class Digest>
struct DigestSlot {
  using Value = typename Digest::Value;
  mutable std::atomic<Value*> digest{nullptr};

  DigestSlot() = default;
  DigestSlot(const DigestSlot&) = delete;
  DigestSlot& operator=(const DigestSlot&) = delete;
  ~DigestSlot() { delete digest.load(std::memory_order_relaxed); }

  void forget() { delete digest.exchange(nullptr, std::memory_order_relaxed); }
  // A copy of the digest of `other`, whose keys this chunk holds.
  void copy_digest_of(const DigestSlot& other) {
    const Value* known = other.digest.load(std::memory_order_acquire);
    delete digest.exchange(known != nullptr ? new Value(*known) : nullptr, std::memory_order_relaxed);
  }
  // Folds `key`, stored anew, into the digest when there is one.
  void add_key(std::string_view key) {
    if constexpr (digest_of_keys_only<Digest>())
      if (Value* known = digest.load(std::memory_order_relaxed)) Digest::add(*known, key);
  }
  // The digest, made from `chunk` when not yet known.
  template <class Chunk>
  const Value& made(const Chunk& chunk) const {
    return made_by([&] { return Digest{}(chunk); });
  }
  // The digest, made by `make` when not yet known.
  template <class Make>
  const Value& made_by(Make&& make) const {
    Value* known = digest.load(std::memory_order_acquire);
    if (known != nullptr) return *known;
    Value* fresh = new Value(make());
    if (digest.compare_exchange_strong(known, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
      return *fresh;
    delete fresh;
    return *known;
  }
};
template <>
struct DigestSlot<void> {
  void forget() {}
  void copy_digest_of(const DigestSlot&) {}
  void add_key(std::string_view) {}
};

// A digest of keys that merges: one can be kept for a whole map.
template <class Digest>
concept MergingDigest = digest_of_keys_only<Digest>() &&
                        requires(typename Digest::Value& into, const typename Digest::Value& other) {
                          Digest::merge(into, other);
                        };

// The merged digest of a chunk directory, copied with it; nothing for a
// digest that does not merge.
template <class Digest, bool = MergingDigest<Digest>>
struct TotalSlot {
  void forget() {}
  void add_key(std::string_view) {}
};
template <class Digest>
struct TotalSlot<Digest, true> : DigestSlot<Digest> {
  TotalSlot() = default;
  TotalSlot(const TotalSlot& other) : DigestSlot<Digest>() { this->copy_digest_of(other); }
  TotalSlot& operator=(const TotalSlot&) = delete;
};

// The hash of a folded key, taking views too: a name that is its own folded
// form is looked up without a copy.
struct FoldedKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view folded) const { return std::hash<std::string_view>{}(folded); }
};
}  // namespace detail

template <class V, class Fold, class Mark = void, class Digest = void>
class FoldedMap {
 public:
  struct Entry {
    std::string key;
    V value;
  };
  // The entries of one folded key, smallest key first, held one after
  // another. A group of one entry (nearly every group: only exact inserts
  // add a second) holds it in itself, so storing a key costs no allocation
  // for its group; a second entry moves the group's entries to the heap.
  class Group {
   public:
    Group() = default;
    Group(const Group&) = default;
    Group& operator=(const Group&) = default;
    Group(Group&& other) noexcept : one_(std::move(other.one_)), many_(std::move(other.many_)) { other.one_.reset(); }
    Group& operator=(Group&& other) noexcept {
      one_ = std::move(other.one_);
      many_ = std::move(other.many_);
      other.one_.reset();
      other.many_.clear();
      return *this;
    }

    std::size_t size() const { return many_.empty() ? (one_ ? 1 : 0) : many_.size(); }
    bool empty() const { return size() == 0; }
    Entry* data() { return many_.empty() ? (one_ ? &*one_ : nullptr) : many_.data(); }
    const Entry* data() const { return many_.empty() ? (one_ ? &*one_ : nullptr) : many_.data(); }
    Entry* begin() { return data(); }
    Entry* end() { return data() + size(); }
    const Entry* begin() const { return data(); }
    const Entry* end() const { return data() + size(); }
    Entry& front() { return *data(); }
    const Entry& front() const { return *data(); }
    Entry& operator[](std::size_t i) { return data()[i]; }
    const Entry& operator[](std::size_t i) const { return data()[i]; }
    operator std::span<const Entry>() const { return {data(), size()}; }  // NOLINT: a group is a run of entries

    // Room for `count` entries; only groups of more than one need it.
    void reserve(std::size_t count) {
      if (count > 1) many_.reserve(count);
    }
    // Puts `entry` before `pos` (a place of this group, or its end).
    Entry* insert(const Entry* pos, Entry entry) {
      const auto at = static_cast<std::ptrdiff_t>(pos - data());
      if (many_.empty()) {
        if (!one_ && many_.capacity() == 0) return &one_.emplace(std::move(entry));
        many_.reserve(std::max<std::size_t>(2, many_.capacity()));
        if (one_) {
          many_.push_back(std::move(*one_));
          one_.reset();
        }
      }
      return &*many_.insert(many_.begin() + at, std::move(entry));
    }
    void push_back(Entry entry) { insert(end(), std::move(entry)); }
    // Removes the entry at `pos`, a place of this group.
    void erase(const Entry* pos) {
      if (many_.empty()) {
        one_.reset();
        return;
      }
      many_.erase(many_.begin() + (pos - many_.data()));
    }
    // The entries, taken out of the group.
    std::vector<Entry> take() && {
      std::vector<Entry> out;
      if (!many_.empty()) out.swap(many_);
      else if (one_) out.push_back(std::move(*one_));
      one_.reset();
      return out;
    }

   private:
    // The one entry while `many_` is empty; empty otherwise.
    std::optional<Entry> one_;
    std::vector<Entry> many_;
  };
  // Folded key -> its entries, by key. Immutable while shared.
  using Groups = std::unordered_map<std::string, Group, detail::FoldedKeyHash, std::equal_to<>>;
  struct Chunk : Groups, detail::DigestSlot<Digest> {
    Chunk() = default;
    // A copy is taken for change: its digest is made again when asked for,
    // unless it is one of the keys, which the copy holds alike.
    Chunk(const Chunk& other) : Groups(other), marks(other.marks.load(kRelaxed)) {
      if constexpr (kDigestOfKeys) this->copy_digest_of(other);
    }
    Chunk& operator=(const Chunk&) = delete;
    // Whether the chunk holds a marked entry: kUnknown until a walk asks.
    mutable std::atomic<std::uint8_t> marks{kUnknown};
  };

  // Whether the digest is kept through changes that keep the keys.
  static constexpr bool kDigestOfKeys = detail::digest_of_keys_only<Digest>();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    dir_.reset();
    size_ = 0;
  }

  // Makes room for `count` entries at once, so that storing that many does
  // not spread the groups over more chunks again and again on the way. A
  // map without a directory gets one of empty chunks sized for `count`.
  void reserve(std::size_t count) {
    if (chunks_for(count) <= 1) return;
    if (!dir_) dir_ = directory_of(chunks_for(count), count);
    else grow_for(count);
  }

  // Every entry whose key folds like `name`, smallest key first.
  std::span<const Entry> matches(std::string_view name) const {
    const Group* group = find_folded_group(name);
    if (group == nullptr) return {};
    return *group;
  }

  // The entry with the smallest key that folds like `name`, or null.
  const Entry* find(std::string_view name) const {
    const Group* group = find_folded_group(name);
    return group == nullptr ? nullptr : &group->front();
  }
  Entry* find(std::string_view name) {
    std::string folded = Fold{}(name);
    if (find_group(folded) == nullptr) return nullptr;
    return &own_chunk(folded).find(folded)->second.front();
  }

  // The entry stored under exactly `key`, or null.
  const Entry* find_exact(std::string_view key) const { return find_exact_in(find_folded_group(key), key); }

  // Replaces the value of the entry `find` gives, keeping its key; otherwise
  // stores a new entry under `name` as given.
  Entry& assign(std::string_view name, V value) {
    std::string folded = Fold{}(name);
    const Group* found = find_group(folded);
    if (found == nullptr) grow_for(size_ + 1);
    Chunk& chunk = found != nullptr ? own_chunk_replacing(folded, found->front().key) : own_chunk(folded);
    auto [it, fresh] = chunk.try_emplace(std::move(folded));
    if (!fresh) {
      it->second.front().value = std::move(value);
      return it->second.front();
    }
    ++size_;
    add_new_key(chunk, name);
    it->second.push_back(Entry{std::string(name), std::move(value)});
    return it->second.front();
  }

  // The entry `find` gives, or a new one holding `initial` under `name` as given.
  Entry& find_or_insert(std::string_view name, V initial = V{}) {
    std::string folded = Fold{}(name);
    if (find_group(folded) == nullptr) grow_for(size_ + 1);
    Chunk& chunk = own_chunk(folded);
    auto [it, fresh] = chunk.try_emplace(std::move(folded));
    if (fresh) {
      ++size_;
      add_new_key(chunk, name);
      it->second.push_back(Entry{std::string(name), std::move(initial)});
    }
    return it->second.front();
  }

  // Stores under exactly `key`: replaces the entry with that very key, or
  // adds one beside any keys that merely fold alike.
  Entry& insert_exact(std::string key, V value) {
    std::string folded = Fold{}(key);
    const bool replacing = find_exact_in(find_group(folded), key) != nullptr;
    if (!replacing) grow_for(size_ + 1);
    Chunk& chunk = replacing ? own_chunk_replacing(folded, key) : own_chunk(folded);
    Group& group = chunk.try_emplace(std::move(folded)).first->second;
    auto pos = std::lower_bound(group.begin(), group.end(), key,
                                [](const Entry& e, const std::string& k) { return e.key < k; });
    if (pos != group.end() && pos->key == key) {
      pos->value = std::move(value);
      return *pos;
    }
    ++size_;
    add_new_key(chunk, key);
    return *group.insert(pos, Entry{std::move(key), std::move(value)});
  }

  // Stores a new entry under `key` as given unless a key that folds like it
  // is stored; null then. One lookup where `find` and `insert_exact` take two.
  Entry* insert_unmatched(std::string key, V value) {
    std::string folded = Fold{}(key);
    if (find_group(folded) != nullptr) return nullptr;
    grow_for(size_ + 1);
    Chunk& chunk = own_chunk(folded);
    Group& group = chunk.try_emplace(std::move(folded)).first->second;
    ++size_;
    add_new_key(chunk, key);
    group.push_back(Entry{std::move(key), std::move(value)});
    return &group.front();
  }

  // Removes the entry `find` gives and returns it.
  std::optional<Entry> take(std::string_view name) {
    std::string folded = Fold{}(name);
    if (find_group(folded) == nullptr) return std::nullopt;
    Chunk& chunk = own_chunk(folded, Keys::kChanged);
    auto it = chunk.find(folded);
    Entry out = std::move(it->second.front());
    it->second.erase(it->second.begin());
    if (it->second.empty()) chunk.erase(it);
    --size_;
    return out;
  }

  // Removes every entry whose key folds like `name`; smallest key first.
  std::vector<Entry> take_all(std::string_view name) {
    std::string folded = Fold{}(name);
    if (find_group(folded) == nullptr) return {};
    auto node = own_chunk(folded, Keys::kChanged).extract(folded);
    if (node.empty()) return {};
    size_ -= node.mapped().size();
    return std::move(node.mapped()).take();
  }

  // Removes the entry stored under exactly `key`.
  bool erase_exact(std::string_view key) {
    if (find_exact(key) == nullptr) return false;
    std::string folded = Fold{}(key);
    Chunk& chunk = own_chunk(folded, Keys::kChanged);
    auto it = chunk.find(folded);
    auto& group = it->second;
    for (auto e = group.begin(); e != group.end(); ++e)
      if (e->key == key) {
        group.erase(e);
        if (group.empty()) chunk.erase(it);
        --size_;
        return true;
      }
    return false;
  }

  // Visits every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    if (!dir_) return;
    for (const auto& chunk : dir_->chunks())
      for (const auto& [folded, group] : *chunk)
        for (const Entry& e : group) f(e);
  }
  template <class F>
  void for_each_mut(F&& f) {
    if (!dir_) return;
    Directory& dir = own_dir();
    // The keys stay: only values are given for change.
    for (std::size_t i = 0; i < dir.chunks().size(); ++i)
      for (auto& [folded, group] : own_chunk_at(dir, i, Keys::kKept))
        for (Entry& e : group) f(e);
  }

  // Visits every chunk as (identity, its groups). A chunk is immutable while
  // two maps share it, so the identity (kept alive by the shared pointer)
  // stands for its content as long as the caller holds it: what is derived
  // from a chunk may be remembered by it, and a changed map shows the
  // identities of the chunks it copied anew.
  template <class F>
  void for_each_chunk(F&& f) const {
    if (!dir_) return;
    for (const auto& chunk : dir_->chunks()) f(std::shared_ptr<const Chunk>(chunk), *chunk);
  }

  // The identity of the chunk that holds, or would hold, the entries whose
  // keys fold like `name`; null while the map is empty.
  const void* chunk_identity_of(std::string_view name) const {
    if (!dir_) return nullptr;
    return with_folded(name, [&](std::string_view folded) { return dir_->chunks()[chunk_index(*dir_, folded)].get(); });
  }

  // Visits the groups that may differ between `a` and `b` as
  // (folded key, group in a or null, group in b or null): every group of the
  // chunks the two maps do not share. Maps spread over different numbers of
  // chunks (one of them grew since they last shared entries) share no chunk:
  // every group of either is visited then, each once.
  template <class F>
  static void visit_unshared_groups(const FoldedMap& a, const FoldedMap& b, F&& f) {
    if (a.dir_ == b.dir_) return;
    const Group* none = nullptr;
    if (a.dir_ && b.dir_ && a.dir_->chunks().size() == b.dir_->chunks().size()) {
      // Slices of the chunk list the two directories share are passed over.
      const ChunkTable& theirs = b.dir_->chunks();
      a.dir_->chunks().for_each_chunk_not_shared(theirs, [&](std::size_t first, auto slice) {
        for (std::size_t k = 0; k < slice.size(); ++k) {
          const Chunk& left = *slice[k];
          const Chunk& right = *theirs[first + k];
          if (&left == &right) continue;
          for (const auto& [folded, group] : left) {
            auto other = right.find(folded);
            f(folded, &group, other == right.end() ? none : &other->second);
          }
          for (const auto& [folded, group] : right)
            if (!left.contains(folded)) f(folded, none, &group);
        }
      });
      return;
    }
    if (a.dir_)
      for (const auto& chunk : a.dir_->chunks())
        for (const auto& [folded, group] : *chunk) f(folded, &group, b.find_group(folded));
    if (b.dir_)
      for (const auto& chunk : b.dir_->chunks())
        for (const auto& [folded, group] : *chunk)
          if (a.find_group(folded) == nullptr) f(folded, none, &group);
  }

  // Visits every entry whose value the map's mark holds for, in no
  // particular order (see the top of the file).
  template <class F>
  void for_each_marked(F&& f) const {
    static_assert(!std::is_void_v<Mark>, "the map has no mark");
    if (!dir_) return;
    const Directory& dir = *dir_;
    if (dir.marks.load(kRelaxed) == kUnmarked) {
      // No chunk but those taken for change since holds a marked entry.
      for (const std::size_t i : dir.changed_since_unmarked) visit_marked(*dir.chunks()[i], f);
      return;
    }
    bool any = false;
    for (const auto& chunk : dir.chunks()) any = visit_marked(*chunk, f) || any;
    // A plain function of the directory, which is immutable while shared.
    if (!any && dir.changed_since_unmarked.empty()) dir.marks.store(kUnmarked, kRelaxed);
  }

  // Visits the digest of every chunk (`Digest{}(chunk)`, a plain function
  // of the chunk's entries): made once for a chunk, from the first visit
  // after it was last taken for change, and shared by every map that shares
  // the chunk, so that a walk over a map changed in a few chunks reads only
  // those and one pointer per other chunk.
  template <class F>
  void for_each_digest(F&& f) const {
    static_assert(!std::is_void_v<Digest>, "the map has no digest");
    if (!dir_) return;
    for (const auto& chunk : dir_->chunks()) f(digest_of(*chunk));
  }

  // Visits, in no particular order, every entry of the chunks whose digest
  // `may_hold` holds for: a walk for entries that a digest can rule out
  // reads the chunks it cannot and one digest per other chunk.
  // When the digest merges, `may_hold` must hold for a merged digest when
  // it holds for a part of it: a map it rules out as a whole is not read.
  template <class Test, class F>
  void for_each_in_digested_chunks(Test&& may_hold, F&& f) const {
    static_assert(!std::is_void_v<Digest>, "the map has no digest");
    if (!dir_) return;
    if constexpr (detail::MergingDigest<Digest>)
      if (!may_hold(total_digest())) return;
    for (const auto& chunk : dir_->chunks()) {
      if (!may_hold(digest_of(*chunk))) continue;
      for (const auto& [folded, group] : *chunk)
        for (const Entry& e : group) f(e);
    }
  }

  // The merge of every chunk's digest (the digest of no keys for an empty
  // map): made once, then kept through changes as a chunk's digest is.
  template <class D = Digest>
    requires detail::MergingDigest<D>
  const typename D::Value& total_digest() const {
    static const typename D::Value& kNone = *new typename D::Value{};
    if (!dir_) return kNone;
    return dir_->total.made_by([&] {
      typename D::Value out{};
      for (const auto& chunk : dir_->chunks()) D::merge(out, digest_of(*chunk));
      return out;
    });
  }

  // Every entry, ordered by key in plain byte order.
  std::vector<const Entry*> sorted() const {
    // Sorted with each key's bytes at hand, so that a comparison does not
    // first load the entry to find them.
    std::vector<std::pair<std::string_view, const Entry*>> keyed;
    keyed.reserve(size_);
    for_each([&](const Entry& e) { keyed.emplace_back(e.key, &e); });
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Entry*> out;
    out.reserve(keyed.size());
    for (const auto& [key, entry] : keyed) out.push_back(entry);
    return out;
  }

  // The first key, in byte order over all keys, that folds like a smaller
  // key: the key a sorted walk meets when it first sees a folded name twice.
  std::optional<std::string> first_folded_duplicate() const {
    const std::string* best = nullptr;
    if (!dir_) return std::nullopt;
    for (const auto& chunk : dir_->chunks())
      for (const auto& [folded, group] : *chunk)
        if (group.size() > 1 && (best == nullptr || group[1].key < *best)) best = &group[1].key;
    if (best == nullptr) return std::nullopt;
    return *best;
  }

  // Same keys byte for byte, with equal values. Chunks the two maps share
  // are not looked into.
  friend bool operator==(const FoldedMap& a, const FoldedMap& b) {
    if (a.size_ != b.size_) return false;
    if (a.dir_ == b.dir_ || a.size_ == 0) return true;
    const bool aligned = a.dir_->chunks().size() == b.dir_->chunks().size();
    for (std::size_t i = 0; i < a.dir_->chunks().size(); ++i) {
      const Chunk& chunk = *a.dir_->chunks()[i];
      if (aligned && a.dir_->chunks()[i] == b.dir_->chunks()[i]) continue;
      if (aligned && chunk.size() != b.dir_->chunks()[i]->size()) return false;
      for (const auto& [folded, group] : chunk) {
        const Group* other = b.find_group(folded);
        if (other == nullptr || other->size() != group.size()) return false;
        for (std::size_t k = 0; k < group.size(); ++k)
          if (group[k].key != (*other)[k].key || !(group[k].value == (*other)[k].value)) return false;
      }
    }
    return true;
  }

 private:
  static constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
  static constexpr std::uint8_t kUnknown = 0;
  static constexpr std::uint8_t kUnmarked = 1;
  static constexpr std::uint8_t kMarked = 2;

  // Chunk pointers, 16 to a slice of the list below.
  using ChunkTable = base::ChunkedList<std::shared_ptr<Chunk>, 16>;

  struct Directory {
    Directory() = default;
    Directory(const Directory& other)
        : table(other.table),
          total(other.total),
          changed_since_unmarked(other.changed_since_unmarked),
          marks(other.marks.load(kRelaxed)) {}
    Directory& operator=(const Directory&) = delete;

    // The chunks, a power of two of them, in a copy-on-write list: a copy
    // of the directory shares the list's pages, and taking a chunk for
    // change copies the slice of the list that holds it, so neither costs
    // a step per chunk. Read through chunks(), changed through `table`.
    ChunkTable table;
    const ChunkTable& chunks() const { return table; }
    // The merge of every chunk's digest, when the digest merges.
    detail::TotalSlot<Digest> total;
    // With `marks` kUnmarked: no chunk holds a marked entry but these,
    // taken for change since a walk found none (in no order, each once).
    std::vector<std::size_t> changed_since_unmarked;
    mutable std::atomic<std::uint8_t> marks{kUnknown};
  };
  // Past this many chunks changed since, the directory forgets instead.
  static constexpr std::size_t kMostChangedSinceUnmarked = 32;

  // Visits the marked entries of `chunk`, working out and remembering
  // whether it holds any; true when it does.
  template <class F>
  static bool visit_marked(const Chunk& chunk, F& f) {
    std::uint8_t marks = chunk.marks.load(kRelaxed);
    if (marks == kUnknown) {
      marks = kUnmarked;
      for (const auto& [folded, group] : chunk)
        for (const Entry& e : group)
          if (Mark{}(e.value)) marks = kMarked;
      chunk.marks.store(marks, kRelaxed);
    }
    if (marks == kUnmarked) return false;
    for (const auto& [folded, group] : chunk)
      for (const Entry& e : group)
        if (Mark{}(e.value)) f(e);
    return true;
  }
  // Notes that chunk `i` of `dir`, a directory the map alone holds, is
  // taken for change.
  static void note_changed_chunk(Directory& dir, std::size_t i) {
    if constexpr (!std::is_void_v<Mark>) {
      if (dir.marks.load(kRelaxed) != kUnmarked) return;
      auto& changed = dir.changed_since_unmarked;
      if (std::find(changed.begin(), changed.end(), i) != changed.end()) return;
      if (changed.size() == kMostChangedSinceUnmarked) {
        dir.marks.store(kUnknown, kRelaxed);
        changed.clear();
        return;
      }
      changed.push_back(i);
    }
  }
  // Drops from a directory copied for change the chunks changed since that
  // a walk has found unmarked.
  static void drop_unmarked_changes(Directory& dir) {
    if constexpr (!std::is_void_v<Mark>) {
      auto& changed = dir.changed_since_unmarked;
      std::erase_if(changed, [&](std::size_t i) { return dir.chunks()[i]->marks.load(kRelaxed) == kUnmarked; });
    }
  }

  static std::size_t spread(std::string_view folded) {
    const std::uint64_t h = std::hash<std::string_view>{}(folded);
    // The chunk maps hash the same key again and bucket by its low bits
    // (modulo a prime): the chunk takes mixed high bits instead.
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
  }
  static std::size_t chunk_index(const Directory& dir, std::string_view folded) {
    return spread(folded) & (dir.chunks().size() - 1);
  }
  // Chunks for `count` entries: the fewest c with count <= c^2 / 32 (about
  // sqrt(32 count) chunks of sqrt(count / 32) groups: a change copies one
  // chunk and a slice of the directory, which stay small), stopping once
  // chunks would hold 8 groups or fewer so small maps stay one or few chunks.
  // The chunks are kept smaller than the directory because a group costs far
  // more to copy than a directory slot: its key, its entries and their keys,
  // each an allocation, read from memory that a large map no longer has in
  // the cache, against one pointer and its count.
  static std::size_t chunks_for(std::size_t count) {
    std::size_t c = 1;
    while (count > 8 * c && 32 * count > c * c) c *= 2;
    return c;
  }

  // The digest of a chunk, made on first need and kept with the chunk.
  template <class D = Digest>
  static const typename D::Value& digest_of(const Chunk& chunk) {
    return chunk.made(chunk);
  }

  const Group* find_group(std::string_view folded) const {
    if (!dir_) return nullptr;
    const Chunk& chunk = *dir_->chunks()[chunk_index(*dir_, folded)];
    auto it = chunk.find(folded);
    return it == chunk.end() ? nullptr : &it->second;
  }
  // Calls `f` with the folded form of `name`: `name` itself when the fold
  // tells that it leaves the name as it is (most names are stored folded
  // already), else a folded copy.
  // A fold that can write a short name's folded form into a buffer
  // (`Fold::fold_into`, nothing when it does not fit) spares the copy on
  // the heap.
  template <class F>
  static decltype(auto) with_folded(std::string_view name, F&& f) {
    if constexpr (requires { Fold::is_folded(name); })
      if (Fold::is_folded(name)) return f(name);
    if constexpr (requires(std::span<char> out) { Fold::fold_into(name, out); }) {
      std::array<char, kFoldBufferSize> buffer;
      if (const std::optional<std::string_view> folded = Fold::fold_into(name, buffer)) return f(*folded);
    }
    const std::string folded = Fold{}(name);
    return f(std::string_view(folded));
  }
  static constexpr std::size_t kFoldBufferSize = 256;
  const Group* find_folded_group(std::string_view name) const {
    if (!dir_) return nullptr;
    return with_folded(name, [&](std::string_view folded) { return find_group(folded); });
  }
  static const Entry* find_exact_in(const Group* group, std::string_view key) {
    if (group == nullptr) return nullptr;
    for (const Entry& e : *group)
      if (e.key == key) return &e;
    return nullptr;
  }

  // The directory for change: a private copy when another map shares it.
  Directory& own_dir() {
    if (!dir_) {
      dir_ = std::make_shared<Directory>();
      dir_->table.push_back(std::make_shared<Chunk>());
    } else if (dir_.use_count() != 1) {
      dir_ = std::make_shared<Directory>(*dir_);
      drop_unmarked_changes(*dir_);
    }
    return *dir_;
  }
  // What a change of a chunk does to its keys: keeps them (values change,
  // or a key is stored anew and added to the digest) or removes some.
  enum class Keys { kKept, kChanged };
  // Every chunk taken for change forgets whether it holds marked entries,
  // and its digest unless that is one of keys the change keeps.
  static void forget_for(Chunk& chunk, Keys keys) {
    chunk.marks.store(kUnknown, kRelaxed);
    if (!kDigestOfKeys || keys == Keys::kChanged) chunk.forget();
  }
  static Chunk& own_chunk_at(Directory& dir, std::size_t i, Keys keys) {
    if (keys == Keys::kChanged) dir.total.forget();
    note_changed_chunk(dir, i);
    std::shared_ptr<Chunk>& chunk = dir.table[i];
    if (chunk.use_count() != 1) chunk = std::make_shared<Chunk>(*chunk);
    forget_for(*chunk, keys);
    return *chunk;
  }
  // Folds a key stored anew into the chunk's kept digest and the map's.
  void add_new_key(Chunk& chunk, std::string_view key) {
    chunk.add_key(key);
    dir_->total.add_key(key);
  }
  // The chunk of `folded`, for change.
  Chunk& own_chunk(const std::string& folded, Keys keys = Keys::kKept) {
    Directory& dir = own_dir();
    return own_chunk_at(dir, chunk_index(dir, folded), keys);
  }

  // The chunk of `folded`, for storing a new value under exactly `key`,
  // which it holds: a shared chunk is copied without copying the value that
  // is about to be replaced (an empty one stands in for it meanwhile).
  Chunk& own_chunk_replacing(const std::string& folded, std::string_view key) {
    Directory& dir = own_dir();
    const std::size_t index = chunk_index(dir, folded);
    note_changed_chunk(dir, index);
    std::shared_ptr<Chunk>& chunk = dir.table[index];
    if (chunk.use_count() == 1) {
      forget_for(*chunk, Keys::kKept);
      return *chunk;
    }
    auto copy = std::make_shared<Chunk>();
    if constexpr (kDigestOfKeys) copy->copy_digest_of(*chunk);
    copy->reserve(chunk->size());
    for (const auto& [other, group] : *chunk) {
      if (other != folded) {
        copy->emplace(other, group);
        continue;
      }
      Group replaced;
      replaced.reserve(group.size());
      for (const Entry& e : group) replaced.push_back(e.key == key ? Entry{e.key, V{}} : e);
      copy->emplace(other, std::move(replaced));
    }
    chunk = std::move(copy);
    return *chunk;
  }

  // A directory of `wanted` empty chunks, each with room for its share of
  // `count` groups.
  static std::shared_ptr<Directory> directory_of(std::size_t wanted, std::size_t count) {
    auto dir = std::make_shared<Directory>();
    dir->table.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(count / wanted + 1);
      dir->table.push_back(std::move(chunk));
    }
    return dir;
  }

  // Spreads the groups over more chunks when `count` entries call for them.
  void grow_for(std::size_t count) {
    const std::size_t wanted = chunks_for(count);
    if (!dir_ || dir_->chunks().size() >= wanted) return;
    std::shared_ptr<Directory> grown = directory_of(wanted, count);
    const bool sole = dir_.use_count() == 1;
    const ChunkTable& chunks = dir_->chunks();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      // A chunk only this map reaches gives its groups up, nodes and all;
      // the slice of the list holding it may be another directory's too.
      Chunk& chunk = *chunks[i];
      if (sole && chunks.holds_alone(i) && chunks[i].use_count() == 1) {
        while (!chunk.empty()) {
          auto node = chunk.extract(chunk.begin());
          grown->chunks()[chunk_index(*grown, node.key())]->insert(std::move(node));
        }
        continue;
      }
      for (const auto& [folded, group] : chunk) grown->chunks()[chunk_index(*grown, folded)]->emplace(folded, group);
    }
    dir_ = std::move(grown);
  }

  // Null while empty and never written; shared between copies until changed.
  std::shared_ptr<Directory> dir_;
  std::size_t size_ = 0;
};

}  // namespace kavlo::opc
