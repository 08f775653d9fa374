// Immutable shared byte buffers: part payloads, archive buffers and slices
// of them. Copying a SharedBytes copies a pointer, never the bytes.
//
// A buffer is owned in one of three ways: by a std::string (the common
// case, and the one readers can keep slices of through `buffer()`), by an
// outside owner that keeps memory it does not let us modify alive (the
// caller's bytes object, for instance), or by a deferred source that reads
// the bytes when they are first asked for (an archive entry left unread at
// opening). Reading a deferred source may fail: `checked_view()` gives the
// bytes or why they cannot be had, and `check()` only tells whether they
// can. `view()` of a source that failed is empty, so code that may meet an
// entry left unread (media, other binary parts, entries nothing refers to)
// reads it through `checked_view()`.
//
// Bytes made by `spliced` are held in pieces: slices of the buffers they
// were made from and the new stretch, joined into one buffer only when
// something asks for them whole (`view()`, `data()`, `buffer()`). A long
// part edited a little at a time (the presentation part growing by a slide
// a step) is then never copied whole between two writings; readers that
// look at a few bytes of it use `range_view`.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo::base {

class DeferredBytes;

// What a buffer made by SharedBytes::spliced holds of the buffer it was
// made from: its first `front` bytes are that buffer's first, and its last
// `back` bytes that buffer's last; only the bytes between are new.
struct KeptEnds {
  std::size_t front = 0;
  std::size_t back = 0;
};

class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::string bytes)
      : owner_(std::make_shared<const std::string>(std::move(bytes))), view_(*owner_) {}
  // Bytes that `keeper` keeps alive and unchanged for as long as it lives.
  static SharedBytes external(std::shared_ptr<const void> keeper, std::string_view bytes) {
    SharedBytes s;
    s.keeper_ = std::move(keeper);
    s.view_ = bytes;
    return s;
  }
  // Bytes read from `source` when first asked for.
  static SharedBytes deferred(std::shared_ptr<const DeferredBytes> source) {
    SharedBytes s;
    s.deferred_ = std::move(source);
    return s;
  }

  // The bytes of `source` with the stretch between its first `front` and
  // its last `back` bytes replaced by `middle` (front + back at most its
  // size), held in pieces that share the buffers of `source` (small pieces
  // next to each other are copied into one). The new bytes remember which
  // bytes they kept of `source`, by identity only: they do not keep the
  // handle `source` alive, only the buffers of the pieces they share.
  static SharedBytes spliced(const SharedBytes& source, std::size_t front, std::string_view middle,
                             std::size_t back);
  // What this buffer kept of `source` when spliced made it, whole, from that
  // very buffer and range; nothing otherwise.
  std::optional<KeptEnds> kept_of(const SharedBytes& source) const;

  // A slice of another buffer; keeps the whole buffer alive. A deferred
  // buffer is read first.
  SharedBytes slice(std::size_t offset, std::size_t length) const {
    if (deferred_) [[unlikely]]
      return deferred_slice(offset, length);
    SharedBytes s;
    s.owner_ = owner_;
    s.keeper_ = keeper_;
    s.view_ = view_.substr(offset, length);
    return s;
  }

  std::string_view view() const {
    if (deferred_) [[unlikely]]
      return loaded().view_;
    return view_;
  }
  // The bytes, or why a deferred source cannot give them.
  std::expected<std::string_view, std::string> checked_view() const;
  // The std::string the view lies in, for readers whose results keep slices
  // of it; null for bytes another owner holds.
  const std::shared_ptr<const std::string>& buffer() const {
    if (deferred_) [[unlikely]]
      return loaded().owner_;
    return owner_;
  }
  // Whatever keeps the bytes alive, without reading a deferred buffer: an
  // identity for indexes that remember buffers.
  std::shared_ptr<const void> keeper() const;
  const char* data() const { return view().data(); }
  std::size_t size() const {
    if (deferred_) [[unlikely]]
      return deferred_size();
    return view_.size();
  }
  bool empty() const { return size() == 0; }
  // The bytes from `offset` on, `length` of them at most (fewer at the
  // end): a view of the buffer they lie in when they lie in one piece,
  // else copied into `scratch`. Bytes held in pieces are not joined.
  std::string_view range_view(std::size_t offset, std::size_t length, std::string& scratch) const;
  // The first byte's address when the bytes are at hand in one buffer,
  // without joining pieces or reading a deferred source; null otherwise.
  // For identities and read-ahead hints only.
  const char* data_if_whole() const { return deferred_ ? nullptr : view_.data(); }
  // Whether the bytes are held in pieces (see `spliced`).
  bool held_in_pieces() const;
  operator std::string_view() const { return view(); }
  // True when both share one buffer and one range: a cheap "unchanged" test.
  // Never reads a deferred buffer.
  bool same_buffer(const SharedBytes& other) const {
    return deferred_ == other.deferred_ && owner_ == other.owner_ && keeper_ == other.keeper_ &&
           view_.data() == other.view_.data() && view_.size() == other.view_.size();
  }

  // Whether the bytes come from a deferred source (read or not yet: the
  // source keeps them once read). Bytes held in pieces are not deferred.
  bool is_deferred() const;
  // The most bytes the buffer holds, without reading a deferred one.
  std::size_t size_bound() const;
  // Reads a deferred buffer (once) and says why that failed; nothing for
  // the other kinds. A deferred source may check its bytes without keeping
  // them, so a later `view()` may read them again.
  std::expected<void, std::string> check() const;

 private:
  const SharedBytes& loaded() const;
  std::size_t deferred_size() const;
  SharedBytes deferred_slice(std::size_t offset, std::size_t length) const;
  class Pieces;
  // The pieces these bytes are held in; null for bytes of any other kind.
  const Pieces* pieces() const;

  std::shared_ptr<const std::string> owner_;
  std::shared_ptr<const void> keeper_;
  std::shared_ptr<const DeferredBytes> deferred_;
  std::string_view view_;
};

// A source of bytes read on first use. The first `get()` reads them and
// keeps the outcome; `check()` may instead only verify them, keeping
// nothing but the verdict. Safe to use from several threads.
class DeferredBytes {
 public:
  DeferredBytes() = default;
  virtual ~DeferredBytes() = default;
  // Whether this source joins pieces of bytes at hand (see
  // SharedBytes::spliced) rather than reading them from elsewhere.
  bool joins_pieces() const { return joins_pieces_; }
  // The most bytes reading can give.
  virtual std::size_t size_bound() const = 0;

  // The bytes, or why they cannot be had; read at the first call.
  const std::expected<SharedBytes, std::string>& get() const {
    std::lock_guard lock(mutex_);
    if (!result_) result_.emplace(read());
    return *result_;
  }
  // Whether the bytes can be had, read or verified at the first call.
  std::expected<void, std::string> check() const {
    std::lock_guard lock(mutex_);
    if (result_) {
      if (!*result_) return std::unexpected(result_->error());
      return {};
    }
    if (verified_) return {};
    if (read_is_cheap()) {
      result_.emplace(read());
      if (!*result_) return std::unexpected(result_->error());
      return {};
    }
    auto verdict = verify();
    if (verdict) verified_ = true;
    else result_.emplace(std::unexpected(verdict.error()));
    return verdict;
  }

 protected:
  explicit DeferredBytes(bool joins_pieces) : joins_pieces_(joins_pieces) {}
  virtual std::expected<SharedBytes, std::string> read() const = 0;
  // Whether reading keeps no more than verifying would (the bytes are
  // already in memory): checking then reads.
  virtual bool read_is_cheap() const { return false; }
  // Checks the bytes without keeping them; by default, reads them.
  virtual std::expected<void, std::string> verify() const {
    auto bytes = read();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return {};
  }

 private:
  const bool joins_pieces_ = false;
  mutable std::mutex mutex_;
  mutable std::optional<std::expected<SharedBytes, std::string>> result_;
  mutable bool verified_ = false;
};

inline const SharedBytes& SharedBytes::loaded() const {
  static const SharedBytes& empty_bytes = *new SharedBytes();
  const auto& got = deferred_->get();
  return got ? *got : empty_bytes;
}

inline std::expected<std::string_view, std::string> SharedBytes::checked_view() const {
  if (!deferred_) return view_;
  const auto& got = deferred_->get();
  if (!got) return std::unexpected(got.error());
  return got->view_;
}

inline std::shared_ptr<const void> SharedBytes::keeper() const {
  if (owner_) return owner_;
  if (keeper_) return keeper_;
  return deferred_;
}

inline std::size_t SharedBytes::size_bound() const { return deferred_ ? deferred_->size_bound() : view_.size(); }

inline bool SharedBytes::held_in_pieces() const { return deferred_ != nullptr && deferred_->joins_pieces(); }

inline bool SharedBytes::is_deferred() const { return deferred_ != nullptr && !deferred_->joins_pieces(); }

inline std::size_t SharedBytes::deferred_size() const {
  // Pieces know their size; a deferred source is read for it.
  return deferred_->joins_pieces() ? deferred_->size_bound() : loaded().view_.size();
}

inline std::expected<void, std::string> SharedBytes::check() const {
  if (!deferred_ || deferred_->joins_pieces()) return {};
  return deferred_->check();
}

}  // namespace kavlo::base
