/*
 * Builds small image files in memory and returns each as a std::string of raw bytes. The put_
 * helpers append integers in a fixed byte order, and the PNG, BMP, TIFF and metafile makers
 * assemble their headers from them. JPEG and GIF data comes from library encoders writing to
 * memory. Several formats store sizes or offsets ahead of the data they describe, so those values
 * are computed first or the body is built before its header. Specs are not validated, which lets a
 * test ask for headers that disagree with the data.
 */
#include "image_makers.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kavlo::media::test {

// Emits the highest byte first, with shifts of 24, 16, 8 and 0: 0x01020304 becomes 01 02 03 04.
void put_be32(std::string& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>(v >> shift));
}
// Keeps just the low 16 bits; higher bits of v are dropped.
void put_le16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v));
  b.push_back(static_cast<char>(v >> 8));
}
// The low half goes first, so 0x9AC6CDD7 becomes D7 CD C6 9A.
void put_le32(std::string& b, std::uint32_t v) {
  put_le16(b, v & 0xFFFF);
  put_le16(b, v >> 16);
}

// The length field counts the data alone, while the CRC covers type and data together; hence the
// separate body string.
std::string png_chunk(std::string_view type, std::string_view data) {
  std::string b;
  put_be32(b, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  b += body;
  put_be32(b, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                               static_cast<uInt>(body.size()))));
  return b;
}

std::string make_png(const PngSpec& s) {
  std::string ihdr;
  put_be32(ihdr, s.width);
  put_be32(ihdr, s.height);
  ihdr.push_back(static_cast<char>(s.bit_depth));
  ihdr.push_back(static_cast<char>(s.colour_type));
  ihdr += std::string(3, '\0');
  // Samples per pixel by colour type: 3 for colour, 2 for grey with alpha, 4 for colour with
  // alpha, and 1 for grey or palette.
  const int channels = s.colour_type == 2 ? 3 : s.colour_type == 4 ? 2 : s.colour_type == 6 ? 4 : 1;
  // Rounds the row up to whole bytes. Four 8-bit RGBA pixels take (4 * 4 * 8 + 7) / 8 = 16 bytes;
  // four 1-bit grey pixels take 1.
  const std::size_t row = (static_cast<std::size_t>(s.width) * channels * s.bit_depth + 7) / 8;
  // IHDR still declares the full height, so a smaller idat_rows gives a well-formed zlib stream
  // that runs out of rows.
  const std::size_t rows = std::min<std::size_t>(s.height, s.idat_rows);
  std::string raw;
  raw.reserve(rows * (row + 1));
  for (std::size_t y = 0; y < rows; ++y) {
    raw.push_back('\0');  // filter: none
    // Bytes alternate between 0 and 1, so palette indices stay within the two entries written to
    // PLTE below.
    for (std::size_t x = 0; x < row; ++x) raw.push_back(static_cast<char>((x + y) & 1));
  }
  // packed_size goes in as the buffer's capacity and comes back as the length used, which the
  // resize then trims to.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("compress2");
  packed.resize(packed_size);
  std::string b = "\x89PNG\r\n\x1A\n";
  b += png_chunk("IHDR", ihdr);
  if (s.colour_type == 3) b += png_chunk("PLTE", std::string(6, '\x7F'));
  b += s.before_idat;
  b += png_chunk("IDAT", packed);
  b += png_chunk("IEND", "");
  return b;
}

std::string make_jpeg(const JpegSpec& s) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);  // the encoder is given only valid input here
  jpeg_create_compress(&cinfo);
  // A null buffer and zero size make jpeg_mem_dest allocate its own memory, which the caller must
  // release with free.
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = static_cast<JDIMENSION>(s.width);
  cinfo.image_height = static_cast<JDIMENSION>(s.height);
  cinfo.input_components = s.components;
  cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // This reads in_color_space, so that must be set before it. It also resets the restart interval
  // and scan script, so those choices must follow it.
  jpeg_set_defaults(&cinfo);
  cinfo.restart_interval = static_cast<unsigned int>(s.restart_interval);
  if (s.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(s.width * s.components));
  // Every scanline reuses this one row. Values wrap at 256: sample 6 is 222 and sample 7 is 3.
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>(i * 37);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The buffer pointer and length are final only after jpeg_finish_compress, and the bytes must be
  // copied before the free below.
  std::string b(reinterpret_cast<const char*>(out), out_size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return b;
}

namespace {

// Write callback for giflib: UserData is the string pointer handed to EGifOpen, and returning the
// full size reports that the write succeeded.
int append_output(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  return size;
}

}  // namespace

std::string make_gif(int screen_width, int screen_height, const std::vector<GifFrame>& frames, bool global_colours) {
  std::string b;
  int error = 0;
  GifFileType* gif = EGifOpen(&b, append_output, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen");
  // Selects GIF89a; it has to precede the screen descriptor, because that call writes the version
  // header.
  EGifSetGifVersion(gif, true);
  GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
  // One black and white map serves both global and local tables. giflib copies it on each use, so
  // this function still owns it and frees it at the end.
  ColorMapObject* map = GifMakeMapObject(2, colours);
  if (EGifPutScreenDesc(gif, screen_width, screen_height, 1, 0, global_colours ? map : nullptr) == GIF_ERROR)
    throw std::runtime_error("EGifPutScreenDesc");
  for (const GifFrame& f : frames) {
    if (EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, f.local_colours ? map : nullptr) == GIF_ERROR)
      throw std::runtime_error("EGifPutImageDesc");
    std::vector<GifPixelType> line(static_cast<std::size_t>(f.width), 0);
    for (int y = 0; y < f.height; ++y)
      if (EGifPutLine(gif, line.data(), f.width) == GIF_ERROR) throw std::runtime_error("EGifPutLine");
  }
  // Closing writes the GIF trailer, so b is not a complete file until this returns.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return b;
}

std::string make_bmp(const BmpSpec& s) {
  // The 12-byte core header has 16-bit dimensions and 3-byte palette entries; the longer headers
  // use 32-bit dimensions and 4-byte entries.
  const bool core = s.header_size == 12;
  const std::uint64_t width = static_cast<std::uint64_t>(s.width < 0 ? -s.width : s.width);
  // The height is widened before it is negated, so even -2147483648 gives a valid magnitude. The
  // header itself keeps the signed value.
  const std::uint64_t height = static_cast<std::uint64_t>(s.height < 0 ? -std::int64_t{s.height} : s.height);
  // A colour count of zero means the full palette, such as 256 entries at 8 bits; depths above 8
  // get none.
  const std::uint32_t palette_count = s.bits <= 8 ? (s.colours != 0 ? s.colours : 1u << s.bits) : 0;
  const std::uint32_t palette = palette_count * (core ? 3 : 4);
  // Rows are padded to 4 bytes: 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12 bytes, 9 of them
  // pixels.
  const std::uint64_t stride = (width * s.bits + 31) / 32 * 4;
  const std::uint32_t offset = 14 + s.header_size + palette;
  const std::uint64_t file_size = offset + stride * height;
  std::string b = "BM";
  put_le32(b, static_cast<std::uint32_t>(file_size));
  put_le32(b, 0);
  put_le32(b, offset);
  put_le32(b, s.header_size);
  if (core) {
    put_le16(b, static_cast<std::uint32_t>(s.width));
    put_le16(b, static_cast<std::uint32_t>(s.height));
    put_le16(b, 1);
    put_le16(b, s.bits);
  } else {
    put_le32(b, static_cast<std::uint32_t>(s.width));
    put_le32(b, static_cast<std::uint32_t>(s.height));
    put_le16(b, 1);
    put_le16(b, s.bits);
    put_le32(b, s.compression);
    put_le32(b, static_cast<std::uint32_t>(stride * height));
    put_le32(b, 2835);
    put_le32(b, 2835);
    put_le32(b, s.colours);
    put_le32(b, 0);
    // The fields above fill 40 header bytes. A larger header_size is padded with zeros, and a
    // smaller one cuts the trailing fields off.
    b.resize(14 + s.header_size, '\0');
  }
  b.append(palette, '\x40');
  // Headers claiming absurd sizes get no pixel data: they are refused before it.
  if (stride * height <= (std::uint64_t{1} << 26))
    b.append(static_cast<std::size_t>(stride * height), static_cast<char>(s.pixel));
  return b;
}

std::string make_tiff(const std::vector<TiffPage>& pages) {
  std::string b = "II*";
  // Appended separately because the literal above would end at an embedded zero.
  b.push_back('\0');
  put_le32(b, 8);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TiffPage& p = pages[i];
    constexpr std::uint32_t kEntries = 9;
    const std::uint32_t ifd = static_cast<std::uint32_t>(b.size());
    // Pixels follow their directory: 2 bytes of entry count, 9 entries of 12 bytes and a 4-byte
    // link. The first directory is at 8, so its pixels start at 122.
    const std::uint32_t pixels_at = ifd + 2 + kEntries * 12 + 4;
    const std::uint32_t pixel_bytes = p.with_pixels ? p.width * p.height : 1;
    // The next directory starts right after this page's pixels, at 126 when the first page is 2 x
    // 2; zero ends the chain.
    const std::uint32_t next = i + 1 < pages.size() ? pixels_at + pixel_bytes : 0;
    put_le16(b, kEntries);
    // Writes a single-value entry. Type 3 is a 16-bit value, held in the first half of the 4-byte
    // field with the rest zeroed.
    auto entry = [&b](std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
      put_le16(b, tag);
      put_le16(b, type);
      put_le32(b, 1);
      if (type == 3) {
        put_le16(b, value);
        put_le16(b, 0);
      } else {
        put_le32(b, value);
      }
    };
    // Tags must stay in ascending order, and adding one means raising kEntries, since the pixel
    // offset is computed from it.
    entry(256, 4, p.width);           // ImageWidth
    entry(257, 4, p.height);          // ImageLength
    entry(258, 3, 8);                 // BitsPerSample
    entry(259, 3, 1);                 // Compression: none
    entry(262, 3, 1);                 // Photometric: black is zero
    entry(273, 4, pixels_at);         // StripOffsets
    entry(277, 3, 1);                 // SamplesPerPixel
    entry(278, 4, p.height);          // RowsPerStrip
    entry(279, 4, p.width * p.height);  // StripByteCounts
    put_le32(b, next);
    b.append(pixel_bytes, '\x55');
  }
  return b;
}

namespace {

// The 64-bit elements let negative values and 0x80000008 share one braced list without narrowing;
// the cast keeps the low 32 bits.
void put_le32s(std::string& b, std::initializer_list<std::int64_t> values) {
  for (std::int64_t v : values) put_le32(b, static_cast<std::uint32_t>(v));
}
void put_le16s(std::string& b, std::initializer_list<std::int32_t> values) {
  for (std::int32_t v : values) put_le16(b, static_cast<std::uint32_t>(v) & 0xFFFF);
}

}  // namespace

// Each record starts with its type and its size in bytes. The records are built first because the
// header stores the total file size.
std::string make_emf(const MetafileSpec& spec) {
  std::string records;
  put_le32s(records, {39, 24, 1, 0, spec.colour, 0});         // EMR_CREATEBRUSHINDIRECT, solid
  put_le32s(records, {37, 12, 1});                            // EMR_SELECTOBJECT brush
  // The high bit marks a stock object rather than a handle created in this file.
  put_le32s(records, {37, 12, 0x80000008});                   // EMR_SELECTOBJECT NULL_PEN
  put_le32s(records, {43, 24, 0, 0, spec.fill_width, spec.height});  // EMR_RECTANGLE
  put_le32s(records, {14, 20, 0, 16, 20});                    // EMR_EOF
  std::string b;
  // The frame is in hundredths of a millimetre: 96 units give 96 * 2540 / 96 = 2540, one inch.
  const std::int64_t frame_w = spec.width * 2540 / 96, frame_h = spec.height * 2540 / 96;
  // The bounds are inclusive, hence the minus one. The closing 6 counts the header and the five
  // records, so it must change if a record is added.
  put_le32s(b, {1, 88, 0, 0, spec.width - 1, spec.height - 1, 0, 0, frame_w, frame_h, 0x464D4520, 0x10000,
                static_cast<std::int64_t>(88 + records.size()), 6});
  // Two handles: the reserved index 0 and the brush at 1.
  put_le16s(b, {2, 0});
  put_le32s(b, {0, 0, 0, 1024, 768, 271, 203});  // no description or palette; 96 pixels to the inch
  return b + records;
}

// Each record starts with its size in 16-bit words, counting the size and function fields, and its
// parameters run in reverse order. SETWINDOWEXT is 2 + 1 + 2 = 5 words, height before width.
std::string make_wmf(const MetafileSpec& spec) {
  std::string records;
  put_le32(records, 5), put_le16s(records, {0x020B, 0, 0});                       // SETWINDOWORG y, x
  put_le32(records, 5), put_le16s(records, {0x020C, spec.height, spec.width});    // SETWINDOWEXT y, x
  put_le32(records, 7), put_le16s(records, {0x02FC, 0}), put_le32(records, spec.colour),
      put_le16s(records, {0});                                                    // CREATEBRUSHINDIRECT
  // Objects take the lowest free slot in order of creation, so the brush is 0 and the pen created
  // next is 1.
  put_le32(records, 4), put_le16s(records, {0x012D, 0});                          // SELECTOBJECT 0
  put_le32(records, 8), put_le16s(records, {0x02FA, 5, 0, 0}), put_le32(records, 0);  // CREATEPENINDIRECT null
  put_le32(records, 4), put_le16s(records, {0x012D, 1});                          // SELECTOBJECT 1
  put_le32(records, 7), put_le16s(records, {0x041B, spec.height, spec.fill_width, 0, 0});  // RECTANGLE b, r, t, l
  if (!spec.text.empty()) {
    // Records must fill whole words, so odd text gains a zero byte while the count keeps the real
    // length: "abc" is stored as 4 bytes with count 3, in a record of 8 words.
    std::string padded = spec.text;
    if (padded.size() % 2) padded.push_back('\0');
    put_le32(records, static_cast<std::uint32_t>(3 + 1 + padded.size() / 2 + 2));
    put_le16s(records, {0x0521, static_cast<std::int32_t>(spec.text.size())});  // TEXTOUT count, text, y, x
    records += padded;
    put_le16s(records, {spec.height / 2, 0});
  }
  put_le32(records, 3), put_le16s(records, {0});                                  // EOF
  std::string placeable;
  put_le32(placeable, 0x9AC6CDD7);
  put_le16s(placeable, {0, 0, 0, spec.width, spec.height, 96});
  put_le32(placeable, 0);
  std::uint32_t checksum = 0;
  // XORs the ten 16-bit words written so far; the checksum is appended afterwards and is not part
  // of its own sum.
  for (std::size_t i = 0; i < placeable.size(); i += 2)
    checksum ^= static_cast<std::uint8_t>(placeable[i]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(placeable[i + 1])) << 8;
  put_le16(placeable, checksum);
  std::string header;
  put_le16s(header, {1, 9, 0x0300});
  // The size is in words and covers this 18-byte header and the records, but not the placeable
  // prefix.
  put_le32(header, static_cast<std::uint32_t>((18 + records.size()) / 2));
  put_le16s(header, {2});
  put_le32(header, 8);
  put_le16s(header, {0});
  return placeable + header + records;
}

}  // namespace kavlo::media::test
