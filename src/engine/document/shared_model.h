// A part model behind a copy-on-write handle: `SharedModel<T>`.
//
// Copying a handle copies a pointer; `mut()` copies the model only when
// another handle still shares it. The handle also caches the payload the
// model was read from and the payload the writers made of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "base/bytes.h"
#include "base/prefetch.h"

namespace kavlo::engine {

// A part model behind a copy-on-write handle.
//
// The handle remembers the payload the model was read from for as long as
// the model is unchanged, and the payload the writers made of it once asked,
// with whether that payload is known to read back to the model; both let
// materialisation and reloading skip work whose result is known. `mut()`
// gives the model for change: it copies a model that another handle still
// shares, and forgets both payloads.
template <class T>
class SharedModel {
 public:
  SharedModel() : node_(std::make_shared<Node>(T{})) {}
  explicit SharedModel(T value) : node_(std::make_shared<Node>(std::move(value))) {}
  // A model read from `source`.
  SharedModel(T value, base::SharedBytes source) : node_(std::make_shared<Node>(std::move(value))) {
    node_->source = std::move(source);
  }

  const T& get() const { return node_->value; }
  const T& operator*() const { return node_->value; }
  const T* operator->() const { return &node_->value; }

  T& mut() {
    if (node_.use_count() != 1) {
      // Copied straight into the new node: no temporary model is built,
      // moved and destroyed on the way.
      node_ = std::make_shared<Node>(std::in_place, node_->value);
    } else {
      node_->source.reset();
      node_->unlike = {};
      node_->written.store(nullptr);
      for (auto& line : node_->written_lines) line.store(nullptr, std::memory_order_relaxed);
      node_->derived.store(nullptr);
    }
    return node_->value;
  }

  // The payload the model was read from, while the model is unchanged.
  const base::SharedBytes* source() const { return node_->source ? &*node_->source : nullptr; }
  // The size of the payload the model was last read from or written to, or
  // 0 when neither is at hand: about the size of the next writing of a
  // model changed from this one.
  std::size_t known_payload_size() const {
    if (const auto w = node_->written.load(); w != nullptr) return w->bytes.size();
    return node_->source ? node_->source->size() : 0;
  }
  // Whether `payload` is known to read to this model without reading it:
  // it is the source, or the written form once that was read back equal.
  bool read_from(const base::SharedBytes& payload) const {
    if (const base::SharedBytes* s = source(); s != nullptr && same_bytes(*s, payload)) return true;
    const auto w = node_->written.load();
    return w != nullptr && w->reads_back && same_bytes(w->bytes, payload);
  }
  // Notes that the model is known to differ from what `payload` reads as:
  // an edit compared it with the model it was changed from, which was read
  // from `payload`. Materialisation then writes the model without reading
  // `payload` again to compare, while the model itself is held. Only for a
  // model no other handle shares yet; `mut()` forgets it. The note does not
  // keep the payload alive.
  void note_unlike(const base::SharedBytes& payload) {
    node_->unlike = Unlike{payload.keeper(), payload.data(), payload.size()};
  }
  // Whether the model is known to differ from what `payload` reads as.
  bool known_unlike(const base::SharedBytes& payload) const {
    const Unlike& u = node_->unlike;
    if (u.data == nullptr) return false;
    const std::shared_ptr<const void> keeper = u.keeper.lock();
    return keeper != nullptr && keeper == payload.keeper() && payload.data() == u.data && payload.size() == u.size;
  }
  // The writer's output for this model, once it has been computed.
  std::shared_ptr<const base::SharedBytes> written() const {
    auto w = node_->written.load();
    if (w == nullptr) return nullptr;
    return std::shared_ptr<const base::SharedBytes>(w, &w->bytes);
  }
  // Remembers the writer's output; `reads_back` records that reading these
  // bytes was seen to give this very model.
  void remember_written(base::SharedBytes bytes, bool reads_back = false) const {
    auto written = std::make_shared<const Written>(Written{std::move(bytes), reads_back});
    // Where releasing the written form will read: its record, the bytes'
    // holder and the bytes. Kept as plain addresses for read-ahead only.
    node_->written_lines[0].store(written.get(), std::memory_order_relaxed);
    // Bytes held in pieces are not joined for a hint.
    const bool whole = !written->bytes.held_in_pieces();
    node_->written_lines[1].store(whole ? written->bytes.buffer().get() : nullptr, std::memory_order_relaxed);
    node_->written_lines[2].store(whole ? written->bytes.data() : nullptr, std::memory_order_relaxed);
    node_->written.store(std::move(written));
  }
  // A value derived from the model (an index over it) of type D, built by
  // `build(model)` on first use and kept with the model until `mut()`
  // changes it. One derived kind per model: asking for another kind builds
  // it afresh and replaces the kept one.
  template <class D, class Build>
  std::shared_ptr<const D> derived(Build build) const {
    const void* kind = &kDerivedKind<D>;
    if (auto kept = node_->derived.load(); kept != nullptr && kept->kind == kind)
      return std::static_pointer_cast<const D>(kept->value);
    auto made = std::make_shared<const D>(build(node_->value));
    node_->derived.store(std::make_shared<const Derived>(Derived{kind, made}));
    return made;
  }

  // Whether this handle is the model's only holder, so that releasing it
  // releases the model.
  bool sole_holder() const { return node_.use_count() == 1; }
  // Release hints (see ChunkedList): the line of the shared count, which
  // releasing the handle reads (it stands just before the node in the
  // allocation the node was made in), and the lines of the node itself.
  void prefetch_count() const { base::prefetch(reinterpret_cast<const char*>(node_.get()) - sizeof(long)); }
  void prefetch_node() const { base::prefetch_object(node_.get()); }
  // Release hint, once the node's lines are at hand: the records of the
  // written form, which releasing the node releases. A form replaced since
  // its addresses were kept only makes the hint miss.
  void prefetch_written() const {
    // Each record's count (or, for the bytes, the allocator's header) stands
    // just before it, which is not always on the record's first line.
    for (const auto& line : node_->written_lines) {
      const char* at = static_cast<const char*>(line.load(std::memory_order_relaxed));
      if (at == nullptr) continue;
      base::prefetch(at - kHeaderBytes);
      base::prefetch(at);
    }
  }

  // Whether both handles share one model.
  bool shares_with(const SharedModel& other) const { return node_ == other.node_; }

  friend bool operator==(const SharedModel& a, const SharedModel& b) {
    return a.node_ == b.node_ || a.get() == b.get();
  }

 private:
  struct Written {
    base::SharedBytes bytes;
    bool reads_back = false;
  };
  // One address per derived type tells the kinds apart.
  template <class D>
  static inline const char kDerivedKind = 0;
  struct Derived {
    const void* kind = nullptr;
    std::shared_ptr<const void> value;
  };
  // A payload the model is known to differ from (see `note_unlike`): whatever
  // keeps it alive, held weakly, and its bytes' place. None while `data` is
  // null.
  struct Unlike {
    std::weak_ptr<const void> keeper;
    const char* data = nullptr;
    std::size_t size = 0;
  };
  struct Node {
    explicit Node(T v) : value(std::move(v)) {}
    Node(std::in_place_t, const T& v) : value(v) {}
    T value;
    std::optional<base::SharedBytes> source;
    Unlike unlike;
    // A cache filled by whichever holder writes the model first; the bytes
    // it caches never change while the model does not.
    mutable std::atomic<std::shared_ptr<const Written>> written;
    // The addresses releasing `written` reads (see remember_written).
    mutable std::atomic<const void*> written_lines[3] = {nullptr, nullptr, nullptr};
    // The derived value of `derived`, dropped with every change.
    mutable std::atomic<std::shared_ptr<const Derived>> derived;
  };
  // What stands before a record in its allocation: the shared count or
  // the allocator's header.
  static constexpr std::ptrdiff_t kHeaderBytes = 16;
  static bool same_bytes(const base::SharedBytes& a, const base::SharedBytes& b) {
    return a.same_buffer(b) || (a.size() == b.size() && a.view() == b.view());
  }
  std::shared_ptr<Node> node_;
};

}  // namespace kavlo::engine
