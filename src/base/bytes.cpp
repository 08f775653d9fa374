// Bytes held in pieces: what SharedBytes::spliced makes.
#include "base/bytes.h"

#include <algorithm>
#include <cstdint>

namespace kavlo::base {

namespace {

// Neighbouring pieces that together hold at most this many bytes are copied
// into one, so a buffer of n bytes is held in at most 2n / kJoinedPieceSize
// + 1 pieces and a splice copies at most a few times this many bytes.
constexpr std::size_t kJoinedPieceSize = 4096;

}  // namespace

// The pieces, each a buffer at hand (never deferred, never pieces itself),
// with what they were made of.
class SharedBytes::Pieces final : public DeferredBytes {
 public:
  Pieces(std::vector<SharedBytes> pieces, const SharedBytes& source, KeptEnds kept)
      : DeferredBytes(true),
        pieces_(std::move(pieces)),
        source_(source.keeper()),
        source_data_(source.data_if_whole()),
        source_size_(source.size()),
        kept_(kept) {
    ends_.reserve(pieces_.size());
    std::size_t end = 0;
    for (const SharedBytes& piece : pieces_) ends_.push_back(end += piece.view_.size());
  }

  std::size_t size_bound() const override { return ends_.empty() ? 0 : ends_.back(); }

  // The index of the piece that holds byte `offset` (less than the size).
  std::size_t piece_at(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), offset) - ends_.begin());
  }
  std::size_t start_of(std::size_t piece) const { return piece == 0 ? 0 : ends_[piece - 1]; }

  // Slices of the pieces that hold bytes [from, to), appended to `out`.
  void slices_into(std::vector<SharedBytes>& out, std::size_t from, std::size_t to) const {
    for (std::size_t i = piece_at(from); from < to; ++i) {
      const std::size_t start = start_of(i);
      const std::size_t end = std::min(ends_[i], to);
      out.push_back(pieces_[i].slice(from - start, end - from));
      from = end;
    }
  }

  std::string_view range(std::size_t offset, std::size_t length, std::string& scratch) const {
    const std::size_t size = size_bound();
    if (offset >= size) return {};
    length = std::min(length, size - offset);
    std::size_t i = piece_at(offset);
    if (offset + length <= ends_[i]) return pieces_[i].view_.substr(offset - start_of(i), length);
    scratch.clear();
    for (std::size_t from = offset, to = offset + length; from < to; ++i) {
      const std::size_t end = std::min(ends_[i], to);
      scratch.append(pieces_[i].view_.substr(from - start_of(i), end - from));
      from = end;
    }
    return scratch;
  }

  // A slice within one piece is a slice of that piece; else nothing.
  std::optional<SharedBytes> slice_in_piece(std::size_t offset, std::size_t length) const {
    const std::size_t size = size_bound();
    if (offset >= size) return std::nullopt;
    length = std::min(length, size - offset);
    const std::size_t i = piece_at(offset);
    if (offset + length > ends_[i]) return std::nullopt;
    return pieces_[i].slice(offset - start_of(i), length);
  }

  // What was kept of `source`, when `source` is what these pieces were made
  // from: the same owner, range and size.
  std::optional<KeptEnds> kept_of(const SharedBytes& source) const {
    const std::shared_ptr<const void> theirs = source.keeper();
    // The weak pointer holds the source's owner block, so no other owner can
    // take its place while these pieces live.
    if (theirs == nullptr || source_.owner_before(theirs) || theirs.owner_before(source_)) return std::nullopt;
    if (source.data_if_whole() != source_data_ || source.size() != source_size_) return std::nullopt;
    return kept_;
  }

 protected:
  std::expected<SharedBytes, std::string> read() const override {
    if (pieces_.size() == 1) return pieces_.front();
    std::string joined;
    joined.reserve(size_bound());
    for (const SharedBytes& piece : pieces_) joined.append(piece.view_);
    return SharedBytes(std::move(joined));
  }
  bool read_is_cheap() const override { return true; }

 private:
  std::vector<SharedBytes> pieces_;
  std::vector<std::size_t> ends_;  // where each piece ends
  std::weak_ptr<const void> source_;
  const char* source_data_ = nullptr;
  std::size_t source_size_ = 0;
  KeptEnds kept_;
};

const SharedBytes::Pieces* SharedBytes::pieces() const {
  return deferred_ != nullptr && deferred_->joins_pieces() ? static_cast<const Pieces*>(deferred_.get()) : nullptr;
}

SharedBytes SharedBytes::spliced(const SharedBytes& source, std::size_t front, std::string_view middle,
                                 std::size_t back) {
  const std::size_t size = source.size();
  const Pieces* held = source.pieces();
  std::vector<SharedBytes> parts;
  auto take = [&](std::size_t from, std::size_t to) {
    if (from >= to) return;
    if (held != nullptr) held->slices_into(parts, from, to);
    else parts.push_back(source.slice(from, to - from));
  };
  take(0, front);
  // The middle is borrowed until it is copied with its neighbours or alone.
  const std::size_t middle_at = middle.empty() ? SIZE_MAX : parts.size();
  if (!middle.empty()) parts.push_back(external(nullptr, middle));
  take(size - back, size);
  // Runs of neighbours that fit in one piece together are copied into one.
  std::vector<SharedBytes> pieces;
  pieces.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size();) {
    std::size_t j = i + 1;
    std::size_t total = parts[i].view_.size();
    while (j < parts.size() && total + parts[j].view_.size() <= kJoinedPieceSize) total += parts[j++].view_.size();
    if (j == i + 1 && i != middle_at) {
      pieces.push_back(std::move(parts[i]));
    } else {
      std::string joined;
      joined.reserve(total);
      for (std::size_t k = i; k < j; ++k) joined.append(parts[k].view_);
      pieces.emplace_back(std::move(joined));
    }
    i = j;
  }
  SharedBytes s;
  s.deferred_ = std::make_shared<const Pieces>(std::move(pieces), source, KeptEnds{front, back});
  return s;
}

std::optional<KeptEnds> SharedBytes::kept_of(const SharedBytes& source) const {
  const Pieces* held = pieces();
  return held != nullptr ? held->kept_of(source) : std::nullopt;
}

std::string_view SharedBytes::range_view(std::size_t offset, std::size_t length, std::string& scratch) const {
  if (const Pieces* held = pieces()) return held->range(offset, length, scratch);
  const std::string_view bytes = view();
  return offset >= bytes.size() ? std::string_view() : bytes.substr(offset, length);
}

SharedBytes SharedBytes::deferred_slice(std::size_t offset, std::size_t length) const {
  if (const Pieces* held = pieces())
    if (auto in_piece = held->slice_in_piece(offset, length)) return std::move(*in_piece);
  return loaded().slice(offset, length);
}

}  // namespace kavlo::base
