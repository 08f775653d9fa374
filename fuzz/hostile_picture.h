// Hostile edits of a picture for the targets that prepare or paint images.
// A mutated PNG mostly fails its chunk CRCs before any decoder sees what
// was changed, and a mutated size rarely lands in the header, so the edits
// do what mutation alone seldom reaches: they declare any width and height
// in the header (PNG IHDR or the first JPEG frame header), make every PNG
// chunk's CRC right again, and cut the data short.
//
// Edit header, read from the front of the input:
//   byte 0: bit 0 refresh the CRC of every PNG chunk, bit 1 declare a size,
//           bit 2 truncate;
//   with bit 1: width and height, 32 bits big-endian each (JPEG keeps the
//           low 16 bits);
//   with bit 2: the length kept, 16 bits big-endian, taken modulo the
//           picture's length plus 1.
// The rest of the input is the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "opc/zip.h"

namespace kavlo::fuzz {

struct ByteCursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t be(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 8 | byte();
    return v;
  }
  std::string rest() {
    const std::size_t from = at < size ? at : size;
    at = size;
    return std::string(reinterpret_cast<const char*>(data + from), size - from);
  }
};

namespace hostile_detail {

inline std::uint32_t read_be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

inline void write_be(std::string& s, std::size_t at, std::uint32_t v, int count) {
  for (int i = count - 1; i >= 0; --i) {
    s[at + i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

inline bool is_png(const std::string& s) { return s.size() >= 8 && s.starts_with("\x89PNG\r\n\x1a\n"); }

// Walks the chunks from the signature on; `visit(offset, length)` gets each
// chunk whose length, type and CRC lie inside the data.
template <class Visit>
void for_each_png_chunk(std::string& s, Visit visit) {
  std::size_t at = 8;
  while (at + 12 <= s.size()) {
    const std::uint64_t length = read_be32(s, at);
    if (length > s.size() - at - 12) return;
    visit(at, static_cast<std::size_t>(length));
    at += 12 + static_cast<std::size_t>(length);
  }
}

inline void refresh_crc(std::string& s, std::size_t at, std::size_t length) {
  const auto crc = opc::crc32_of(std::string_view(s).substr(at + 4, 4 + length));
  write_be(s, at + 8 + length, crc, 4);
}

inline void declare_png_size(std::string& s, std::uint32_t width, std::uint32_t height) {
  if (!is_png(s) || s.size() < 33 || s.compare(12, 4, "IHDR") != 0 || read_be32(s, 8) != 13) return;
  write_be(s, 16, width, 4);
  write_be(s, 20, height, 4);
  refresh_crc(s, 8, 13);
}

// The first frame header (SOF0 to SOF15 but DHT, JPG and DAC) gets the size.
inline void declare_jpeg_size(std::string& s, std::uint32_t width, std::uint32_t height) {
  std::size_t at = 2;
  while (at + 4 <= s.size()) {
    if (static_cast<unsigned char>(s[at]) != 0xFF) return;
    const unsigned marker = static_cast<unsigned char>(s[at + 1]);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return;
    const std::size_t length = static_cast<unsigned char>(s[at + 2]) << 8 | static_cast<unsigned char>(s[at + 3]);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (at + 9 > s.size()) return;
      write_be(s, at + 5, height & 0xFFFF, 2);
      write_be(s, at + 7, width & 0xFFFF, 2);
      return;
    }
    if (length < 2) return;
    at += 2 + length;
  }
}

}  // namespace hostile_detail

struct PictureEdit {
  std::uint8_t edits = 0;  // the bits of the edit header's byte 0
  std::uint32_t width = 0, height = 0;
  std::uint32_t keep = 0;
};

inline std::string edit_picture(const PictureEdit& edit, std::string picture) {
  using namespace hostile_detail;
  if (edit.edits & 2) {
    declare_png_size(picture, edit.width, edit.height);
    if (picture.starts_with("\xFF\xD8")) declare_jpeg_size(picture, edit.width, edit.height);
  }
  if ((edit.edits & 1) && is_png(picture))
    for_each_png_chunk(picture, [&](std::size_t at, std::size_t length) { refresh_crc(picture, at, length); });
  if (edit.edits & 4) picture.resize(edit.keep % (picture.size() + 1));
  return picture;
}

// Reads the edit header from `in`, takes the rest as the picture and
// gives it back edited.
inline std::string hostile_picture(ByteCursor& in) {
  PictureEdit edit;
  edit.edits = in.byte();
  if (edit.edits & 2) {
    edit.width = in.be(4);
    edit.height = in.be(4);
  }
  if (edit.edits & 4) edit.keep = in.be(2);
  return edit_picture(edit, in.rest());
}

}  // namespace kavlo::fuzz
