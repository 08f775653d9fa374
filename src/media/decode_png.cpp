// PNG: the one PNG decoder. The chunks are walked here and the image data
// inflated with zlib straight into the rows being decoded, only as far as the
// image needs: whatever the stream holds after the last row is never
// inflated. Rows are unfiltered and expanded to 8-bit samples (every bit
// depth and colour type, Adam7 interlacing, tRNS transparency) and handed to
// the sink one at a time; an interlaced image is assembled whole first.
//
// Bounded decoding adds what drawing forgives: every chunk's CRC, no
// animation chunks, and IEND ending the input.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "base/limits.h"
#include "media/byte_order.h"
#include "media/decoders.h"
#include "media/picture_pixels.h"

namespace kavlo::media::detail {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

// CRC-32 of the PNG standard, over the chunk type and data.
std::uint32_t chunk_crc(std::string_view type_and_data) {
  uLong crc = crc32(0, nullptr, 0);
  std::size_t done = 0;
  while (done < type_and_data.size()) {
    const std::size_t step = std::min<std::size_t>(type_and_data.size() - done, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type_and_data.data() + done), static_cast<uInt>(step));
    done += step;
  }
  return static_cast<std::uint32_t>(crc);
}

// Walks the chunks from after the signature to IEND, which must end the input.
DecodeResult check_png_chunks(std::string_view b) {
  if (b.size() < 9) return kInvalidBody;
  std::size_t at = 8;
  while (at < b.size()) {
    if (b.size() - at < 4) return kInvalidBody;
    const std::uint64_t length = be32(b, at);
    if (length + 12 > b.size() - at) return kInvalidBody;
    const std::string_view type = b.substr(at + 4, 4);
    if (type == "acTL" || type == "fcTL" || type == "fdAT") return PictureDecodeFailure::AnimatedPng;
    const std::size_t data_end = at + 8 + static_cast<std::size_t>(length);
    if (chunk_crc(b.substr(at + 4, 4 + static_cast<std::size_t>(length))) != be32(b, data_end)) return kInvalidBody;
    const std::size_t end = data_end + 4;
    if (type == "IEND") {
      if (length != 0 || end != b.size()) return kInvalidBody;
      return std::nullopt;
    }
    at = end;
  }
  return kInvalidBody;
}

// --- The chunk walk

struct Chunk {
  std::string_view type;
  std::string_view data;
  std::size_t next = 0;  // offset of the chunk after it
};

// The chunk at `at`, or none when its header or data would run past the end.
std::optional<Chunk> chunk_at(std::string_view b, std::size_t at) {
  if (at > b.size() || b.size() - at < 8) return std::nullopt;
  const std::uint64_t length = be32(b, at);
  if (length > b.size() - at - 8) return std::nullopt;
  Chunk c;
  c.type = b.substr(at + 4, 4);
  c.data = b.substr(at + 8, static_cast<std::size_t>(length));
  // The check value may be cut off the last chunk read.
  c.next = std::min<std::size_t>(b.size(), at + 12 + static_cast<std::size_t>(length));
  return c;
}

struct PngHeader {
  std::uint32_t width = 0, height = 0;
  std::uint32_t depth = 0, color = 0;
  bool interlaced = false;
  std::string_view palette, transparency;
  std::size_t first_data = 0;  // offset of the first IDAT chunk
};

std::uint32_t png_channels(std::uint32_t color) {
  switch (color) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

bool valid_depth(std::uint32_t color, std::uint32_t depth) {
  switch (color) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// The header, palette and transparency, and where the image data starts.
// None when the PNG cannot be decoded; `dimensions` set when it is its size
// that is refused.
std::optional<PngHeader> read_png_header(std::string_view b, bool& dimensions) {
  dimensions = false;
  if (!b.starts_with(kSignature)) return std::nullopt;
  const auto ihdr = chunk_at(b, 8);
  if (!ihdr || ihdr->type != "IHDR" || ihdr->data.size() < 13) return std::nullopt;
  PngHeader h;
  h.width = be32(ihdr->data, 0);
  h.height = be32(ihdr->data, 4);
  h.depth = u8(ihdr->data, 8);
  h.color = u8(ihdr->data, 9);
  if (u8(ihdr->data, 10) != 0 || u8(ihdr->data, 11) != 0 || u8(ihdr->data, 12) > 1) return std::nullopt;
  h.interlaced = u8(ihdr->data, 12) == 1;
  if (!valid_depth(h.color, h.depth)) return std::nullopt;
  if (h.width == 0 || h.height == 0) return std::nullopt;
  if (!within_picture_dimensions(h.width, h.height)) {
    dimensions = true;
    return std::nullopt;
  }
  std::size_t at = ihdr->next;
  for (;;) {
    const auto c = chunk_at(b, at);
    if (!c || c->type == "IEND") return std::nullopt;  // no image data
    if (c->type == "IDAT") {
      h.first_data = at;
      break;
    }
    if (c->type == "PLTE") h.palette = c->data;
    else if (c->type == "tRNS") h.transparency = c->data;
    at = c->next;
  }
  if (h.color == 3 && h.palette.size() < 3) return std::nullopt;
  return h;
}

// Bytes of one filtered row of `width` pixels (without its filter byte).
std::uint64_t row_bytes(const PngHeader& h, std::uint64_t width) {
  return (width * png_channels(h.color) * h.depth + 7) / 8;
}

// --- Inflating the image data

// The zlib stream of the consecutive IDAT chunks, inflated on demand.
class IdatStream {
 public:
  IdatStream(std::string_view b, std::size_t first) : b_(b), next_(first) {}
  IdatStream(const IdatStream&) = delete;
  IdatStream& operator=(const IdatStream&) = delete;
  ~IdatStream() {
    if (started_) inflateEnd(&z_);
  }

  bool start() {
    std::memset(&z_, 0, sizeof z_);
    if (inflateInit(&z_) != Z_OK) return false;
    started_ = true;
    return true;
  }

  // Exactly `n` bytes of inflated data into `out`; false when the stream is
  // damaged or ends first.
  bool read(std::uint8_t* out, std::size_t n) {
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(n);
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0 && !feed()) return false;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        return z_.avail_out == 0;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (rc == Z_BUF_ERROR && z_.avail_in != 0) return false;
    }
    return true;
  }

  // Whether the stream ends right here: its end code reached with no data
  // after what was read.
  bool ends_here() {
    if (ended_) return z_.avail_in == 0;
    std::uint8_t extra = 0;
    z_.next_out = &extra;
    z_.avail_out = 1;
    for (;;) {
      if (z_.avail_in == 0 && !feed()) return false;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) return z_.avail_out == 1 && z_.avail_in == 0;
      if (z_.avail_out == 0) return false;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (rc == Z_BUF_ERROR && z_.avail_in != 0) return false;
    }
  }

  // The IDAT chunks fed so far joined, for a caller that keeps the stream.
  std::size_t data_chunks() const { return chunks_; }

 private:
  // The next IDAT chunk's data as input; false after the last one.
  bool feed() {
    if (done_) return false;
    for (;;) {
      const auto c = chunk_at(b_, next_);
      if (!c || c->type != "IDAT") {
        done_ = true;
        return false;
      }
      next_ = c->next;
      ++chunks_;
      if (c->data.empty()) continue;
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c->data.data()));
      // Chunk lengths are at most 2^31 − 1, so they fit uInt.
      z_.avail_in = static_cast<uInt>(c->data.size());
      return true;
    }
  }

  std::string_view b_;
  std::size_t next_;
  z_stream z_{};
  bool started_ = false;
  bool ended_ = false;
  bool done_ = false;
  std::size_t chunks_ = 0;
};

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the row's filter in place; `prior` is the unfiltered row above (all
// zero for the first row of a pass). Types above 4 leave the row as stored.
void unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t bpp) {
  switch (type) {
    case 1:
      for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + ((left + prior[i]) >> 1));
      }
      break;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t left = i >= bpp ? row[i - bpp] : 0;
        const std::uint8_t up_left = i >= bpp ? prior[i - bpp] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + paeth(left, prior[i], up_left));
      }
      break;
    default: break;
  }
}

// --- Expanding samples

PixelLayout output_layout(const PngHeader& h) {
  const bool keyed = !h.transparency.empty();
  switch (h.color) {
    case 0: return keyed ? PixelLayout::GrayAlpha : PixelLayout::Gray;
    case 2: return keyed ? PixelLayout::Rgba : PixelLayout::Rgb;
    case 3: return keyed ? PixelLayout::Rgba : PixelLayout::Rgb;
    case 4: return PixelLayout::GrayAlpha;
    default: return PixelLayout::Rgba;
  }
}

// One unfiltered row of `width` pixels as 8-bit samples of the output layout.
class Expander {
 public:
  explicit Expander(const PngHeader& h) : h_(h), layout_(output_layout(h)) {
    if (h.color == 0 && h.transparency.size() >= 2) key_[0] = be16(h.transparency, 0);
    if (h.color == 2 && h.transparency.size() >= 6)
      for (int i = 0; i < 3; ++i) key_[i] = be16(h.transparency, 2 * static_cast<std::size_t>(i));
    has_key_ = (h.color == 0 && h.transparency.size() >= 2) || (h.color == 2 && h.transparency.size() >= 6);
    if (h.color == 3) {
      const std::size_t entries = h.palette.size() / 3;
      for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t* e = palette_ + 4 * i;
        if (i < entries) {
          e[0] = static_cast<std::uint8_t>(h.palette[3 * i]);
          e[1] = static_cast<std::uint8_t>(h.palette[3 * i + 1]);
          e[2] = static_cast<std::uint8_t>(h.palette[3 * i + 2]);
        }
        e[3] = i < h.transparency.size() ? static_cast<std::uint8_t>(h.transparency[i]) : 0xFF;
      }
    }
  }

  PixelLayout layout() const { return layout_; }

  // Pixel x of the output row `out` (one pixel wide step of the layout's
  // channels) from `raw`, then every following pixel in turn; `stride` is
  // the output distance between pixels in pixels (Adam7 passes spread out).
  void expand(const std::uint8_t* raw, std::uint32_t width, std::uint8_t* out, std::size_t step) const {
    const std::size_t oc = layout_channels(layout_);
    const std::size_t jump = oc * step;
    if (h_.depth == 8 && !has_key_ && h_.color != 3) {
      const std::size_t ic = png_channels(h_.color);
      if (step == 1) {
        std::memcpy(out, raw, std::size_t{width} * ic);
        return;
      }
      for (std::uint32_t x = 0; x < width; ++x) std::memcpy(out + x * jump, raw + x * ic, ic);
      return;
    }
    for (std::uint32_t x = 0; x < width; ++x, out += jump) {
      switch (h_.color) {
        case 0: {
          const std::uint32_t v = sample(raw, x, 0);
          out[0] = to8(v);
          if (has_key_) out[1] = v == key_[0] ? 0 : 0xFF;
          break;
        }
        case 2: {
          const std::uint32_t r = sample(raw, x, 0), g = sample(raw, x, 1), b = sample(raw, x, 2);
          out[0] = to8(r);
          out[1] = to8(g);
          out[2] = to8(b);
          if (has_key_) out[3] = (r == key_[0] && g == key_[1] && b == key_[2]) ? 0 : 0xFF;
          break;
        }
        case 3: {
          const std::uint8_t* e = palette_ + 4 * sample(raw, x, 0);
          std::memcpy(out, e, oc);
          break;
        }
        default: {
          const std::size_t ic = png_channels(h_.color);
          for (std::size_t c = 0; c < ic; ++c) out[c] = to8(sample(raw, x, static_cast<std::uint32_t>(c)));
          break;
        }
      }
    }
  }

 private:
  // Sample c of pixel x at the header's depth, unscaled.
  std::uint32_t sample(const std::uint8_t* raw, std::uint32_t x, std::uint32_t c) const {
    const std::uint32_t ic = png_channels(h_.color);
    const std::uint64_t index = std::uint64_t{x} * ic + c;
    switch (h_.depth) {
      case 16: return std::uint32_t{raw[2 * index]} << 8 | raw[2 * index + 1];
      case 8: return raw[index];
      default: {
        const std::uint64_t bit = index * h_.depth;
        const std::uint32_t shift = 8 - h_.depth - static_cast<std::uint32_t>(bit % 8);
        return (raw[bit / 8] >> shift) & ((1u << h_.depth) - 1);
      }
    }
  }
  // A sample scaled to 8 bits (16-bit samples keep their high byte); palette
  // indexes are not scaled.
  std::uint8_t to8(std::uint32_t v) const {
    switch (h_.depth) {
      case 16: return static_cast<std::uint8_t>(v >> 8);
      case 8: return static_cast<std::uint8_t>(v);
      default: return static_cast<std::uint8_t>(v * 255 / ((1u << h_.depth) - 1));
    }
  }

  const PngHeader& h_;
  PixelLayout layout_;
  std::uint32_t key_[3] = {0, 0, 0};
  bool has_key_ = false;
  std::uint8_t palette_[256 * 4] = {};
};

struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

PixelsOutcome decode_rows(std::string_view b, const PngHeader& h, PixelSink& sink) {
  const Expander expander(h);
  const PixelLayout layout = expander.layout();
  const std::size_t oc = layout_channels(layout);
  if (!sink.begin({h.width, h.height, layout})) return PixelsOutcome::Refused;
  IdatStream stream(b, h.first_data);
  if (!stream.start()) return PixelsOutcome::Undecodable;
  const std::size_t bpp = std::max<std::size_t>(1, png_channels(h.color) * h.depth / 8);
  const auto full = static_cast<std::size_t>(row_bytes(h, h.width));
  std::vector<std::uint8_t> raw, prior;
  if (!h.interlaced) {
    std::vector<std::uint8_t> out(std::size_t{h.width} * oc);
    raw.resize(full + 1);
    prior.assign(full + 1, 0);
    for (std::uint32_t y = 0; y < h.height; ++y) {
      if (!stream.read(raw.data(), full + 1)) return PixelsOutcome::Undecodable;
      unfilter(raw[0], raw.data() + 1, prior.data() + 1, full, bpp);
      expander.expand(raw.data() + 1, h.width, out.data(), 1);
      if (!sink.row(y, out.data())) return PixelsOutcome::Refused;
      raw.swap(prior);
    }
    return PixelsOutcome::Decoded;
  }
  // Adam7: the passes fill one whole image, then its rows go out in order.
  std::unique_ptr<std::uint8_t[]> image(new (std::nothrow)
                                            std::uint8_t[std::size_t{h.width} * h.height * oc]());
  if (!image) return PixelsOutcome::Undecodable;
  for (const Pass& p : kAdam7) {
    if (h.width <= p.x0 || h.height <= p.y0) continue;
    const std::uint32_t pw = (h.width - p.x0 + p.dx - 1) / p.dx;
    const std::uint32_t ph = (h.height - p.y0 + p.dy - 1) / p.dy;
    const auto bytes = static_cast<std::size_t>(row_bytes(h, pw));
    raw.assign(bytes + 1, 0);
    prior.assign(bytes + 1, 0);
    for (std::uint32_t r = 0; r < ph; ++r) {
      if (!stream.read(raw.data(), bytes + 1)) return PixelsOutcome::Undecodable;
      unfilter(raw[0], raw.data() + 1, prior.data() + 1, bytes, bpp);
      const std::size_t y = p.y0 + std::size_t{r} * p.dy;
      expander.expand(raw.data() + 1, pw, image.get() + (y * h.width + p.x0) * oc, p.dx);
      raw.swap(prior);
    }
  }
  for (std::uint32_t y = 0; y < h.height; ++y)
    if (!sink.row(y, image.get() + std::size_t{y} * h.width * oc)) return PixelsOutcome::Refused;
  return PixelsOutcome::Decoded;
}

// Takes every row and keeps none.
class DiscardRows final : public PixelSink {
 public:
  bool begin(const PictureHeader&) override { return true; }
  bool row(std::uint32_t, const std::uint8_t*) override { return true; }
};

}  // namespace

PixelsOutcome decode_png_pixels(std::string_view b, PixelSink& sink, std::optional<PictureDecodeFailure>* failure) {
  bool dimensions = false;
  const auto header = read_png_header(b, dimensions);
  if (!header) {
    if (failure) *failure = dimensions ? PictureDecodeFailure::Dimensions : PictureDecodeFailure::InvalidBody;
    return PixelsOutcome::Undecodable;
  }
  const PixelsOutcome outcome = decode_rows(b, *header, sink);
  if (outcome == PixelsOutcome::Undecodable && failure) *failure = PictureDecodeFailure::InvalidBody;
  return outcome;
}

DecodeResult decode_png_bounded(std::string_view b) {
  if (b.size() < 24 || !b.starts_with(kSignature)) return kInvalidBody;
  const std::uint64_t width = be32(b, 16), height = be32(b, 20);
  if (width == 0 || height == 0) return kInvalidBody;
  if (!within_picture_dimensions(width, height)) return PictureDecodeFailure::Dimensions;
  if (auto failure = check_png_chunks(b)) return failure;
  DiscardRows discard;
  std::optional<PictureDecodeFailure> failure;
  if (decode_png_pixels(b, discard, &failure) == PixelsOutcome::Decoded) return std::nullopt;
  return failure.value_or(PictureDecodeFailure::InvalidBody);
}

}  // namespace kavlo::media::detail

namespace kavlo::media {

std::optional<StoredPngStream> stored_png_stream(std::string_view b) {
  if (b.size() > base::kMaxPictureInputBytes) return std::nullopt;
  bool dimensions = false;
  const auto h = detail::read_png_header(b, dimensions);
  // Grey of any depth, RGB and indexed colour are samples PDF reads with the
  // PNG predictors; an alpha channel or a transparent colour is not.
  if (!h || h->interlaced || (h->color != 0 && h->color != 2 && h->color != 3) || !h->transparency.empty())
    return std::nullopt;
  if (h->color == 3 && (h->palette.size() % 3 != 0 || h->palette.size() / 3 > (1u << h->depth))) return std::nullopt;
  StoredPngStream out;
  std::size_t at = h->first_data;
  for (;;) {
    const auto c = detail::chunk_at(b, at);
    if (!c || c->type != "IDAT") break;
    out.zlib.append(c->data);
    at = c->next;
  }
  // The stream is inflated once, whole, to prove it holds exactly the
  // image's rows with filter types a reader knows.
  const auto bytes = static_cast<std::size_t>(detail::row_bytes(*h, h->width)) + 1;
  const std::size_t expected = bytes * h->height;
  std::string rows(expected, '\0');
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!inflater) throw std::bad_alloc();
  std::size_t in_used = 0, got = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(inflater, out.zlib.data(), out.zlib.size(), rows.data(), rows.size(), &in_used, &got);
  libdeflate_free_decompressor(inflater);
  if (result != LIBDEFLATE_SUCCESS || got != expected || in_used != out.zlib.size()) return std::nullopt;
  for (std::size_t y = 0; y < h->height; ++y)
    if (static_cast<unsigned char>(rows[y * bytes]) > 4) return std::nullopt;
  out.width = h->width;
  out.height = h->height;
  out.colors = detail::png_channels(h->color);
  out.bits = h->depth;
  if (h->color == 3) out.palette.assign(h->palette);
  return out;
}

}  // namespace kavlo::media
