// Bytes against time of the compressors a PDF's picture samples could go
// through: every picture file of a folder (the media of real decks, taken
// out of them first) decoded as the PDF writer decodes the pictures it
// cannot carry as stored, its colour and alpha split, and each split buffer
// compressed by zlib (a row at a time, as a streaming writer feeds it) and
// by libdeflate (the whole buffer at once) at several levels. Printed per
// compressor: the total compressed bytes and the total seconds (best of
// three), and the same over the samples of the stored PNG streams inflated
// by zlib and by libdeflate.
//
//     pdf_deflate_bench FOLDER
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "media/image_format.h"
#include "media/picture_pixels.h"

namespace {

struct Split final : kavlo::media::PixelSink {
  kavlo::media::PictureHeader header;
  std::string colour, alpha;
  std::vector<std::string> rows;  // colour rows, for the row-at-a-time feed
  bool begin(const kavlo::media::PictureHeader& h) override {
    header = h;
    return true;
  }
  bool row(std::uint32_t, const std::uint8_t* samples) override {
    const std::uint32_t channels = kavlo::media::layout_channels(header.layout);
    const bool has_alpha = kavlo::media::layout_has_alpha(header.layout);
    const std::uint32_t c = has_alpha ? channels - 1 : channels;
    std::string r;
    for (std::uint32_t x = 0; x < header.width; ++x) {
      r.append(reinterpret_cast<const char*>(samples + x * channels), c);
      if (has_alpha) alpha += static_cast<char>(samples[x * channels + c]);
    }
    colour += r;
    rows.push_back(std::move(r));
    return true;
  }
};

double seconds(const std::function<void()>& body) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

std::size_t zlib_rows(const std::vector<std::string>& rows, int level) {
  z_stream z{};
  deflateInit(&z, level);
  std::string out(1 << 16, '\0');
  std::size_t total = 0;
  auto pump = [&](int flush) {
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      total += out.size() - z.avail_out;
    } while (z.avail_out == 0);
  };
  for (const std::string& r : rows) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(r.data()));
    z.avail_in = static_cast<uInt>(r.size());
    pump(Z_NO_FLUSH);
  }
  pump(Z_FINISH);
  deflateEnd(&z);
  return total;
}

std::size_t libdeflate_whole(const std::string& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_zlib_compress_bound(c, data.size()), '\0');
  const std::size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pdf_deflate_bench FOLDER\n");
    return 2;
  }
  std::vector<Split> pictures;
  std::vector<kavlo::media::StoredPngStream> stored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto format = kavlo::media::sniff_image_format(bytes);
    if (!format || *format == kavlo::media::ImageFormat::Jpeg) continue;
    if (*format == kavlo::media::ImageFormat::Png) {
      if (auto s = kavlo::media::stored_png_stream(bytes)) {
        stored.push_back(std::move(*s));
        continue;
      }
    }
    Split split;
    if (kavlo::media::decode_picture_pixels(bytes, *format, split) == kavlo::media::PixelsOutcome::Decoded)
      pictures.push_back(std::move(split));
  }
  std::size_t raw = 0;
  for (const Split& p : pictures) raw += p.colour.size() + p.alpha.size();
  std::printf("%zu decoded pictures, %.1f MB of split samples; %zu stored PNG streams\n", pictures.size(), raw / 1e6,
              stored.size());
  for (const int level : {1, 3, 6}) {
    std::size_t bytes = 0;
    const double t = seconds([&] {
      bytes = 0;
      for (const Split& p : pictures) {
        bytes += zlib_rows(p.rows, level);
        if (!p.alpha.empty()) bytes += zlib_rows({p.alpha}, level);
      }
    });
    std::printf("zlib level %d (rows)     %10.3f MB %8.3f s\n", level, bytes / 1e6, t);
  }
  for (const int level : {1, 2, 3, 4, 5, 6, 9}) {
    std::size_t bytes = 0;
    const double t = seconds([&] {
      bytes = 0;
      for (const Split& p : pictures) {
        bytes += libdeflate_whole(p.colour, level);
        if (!p.alpha.empty()) bytes += libdeflate_whole(p.alpha, level);
      }
    });
    std::printf("libdeflate level %d (whole) %8.3f MB %8.3f s\n", level, bytes / 1e6, t);
  }
  // Inflating the stored streams, as their check before they are carried.
  std::size_t out_total = 0;
  for (const auto& s : stored) out_total += ((std::size_t{s.width} * s.colors * s.bits + 7) / 8 + 1) * s.height;
  std::string buffer(out_total, '\0');
  const double tz = seconds([&] {
    for (const auto& s : stored) {
      uLongf size = static_cast<uLongf>(buffer.size());
      uncompress(reinterpret_cast<Bytef*>(buffer.data()), &size, reinterpret_cast<const Bytef*>(s.zlib.data()),
                 static_cast<uLong>(s.zlib.size()));
    }
  });
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  const double tl = seconds([&] {
    for (const auto& s : stored) {
      std::size_t got = 0;
      libdeflate_zlib_decompress(d, s.zlib.data(), s.zlib.size(), buffer.data(), buffer.size(), &got);
    }
  });
  libdeflate_free_decompressor(d);
  std::printf("inflate of %.1f MB of stored rows: zlib %.3f s, libdeflate %.3f s\n", out_total / 1e6, tz, tl);
  return 0;
}
