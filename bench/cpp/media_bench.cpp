// Format detection and header dimensions of 50 MB images (PNG, JPEG, GIF,
// BMP, WebP whose bulk is pixel data) against reading the first 64 KB of the
// same file from disk. Detection reads headers only, so its cost must not
// follow the size of the image: the ratio is printed per format and the bar
// is 1.5.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/image_dimensions.h"
#include "media/image_format.h"

namespace {

constexpr std::size_t kImageBytes = 50u << 20;
constexpr std::size_t kPrefixBytes = 64u << 10;

void put_be32(std::string& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xFF));
}
void put_le16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_le32(std::string& b, std::uint32_t v) {
  put_le16(b, v & 0xFFFF);
  put_le16(b, v >> 16);
}

// The header of each format, then filler up to 50 MB standing for the pixels.
std::string png() {
  std::string b = "\x89PNG\r\n\x1a\n";
  put_be32(b, 13);
  b += "IHDR";
  put_be32(b, 8000);
  put_be32(b, 6000);
  b += std::string("\x08\x06\x00\x00\x00", 5);
  put_be32(b, 0);  // CRC, not checked by the header reader
  // One image data chunk that fills the file up to its checksum.
  put_be32(b, static_cast<std::uint32_t>(kImageBytes - b.size() - 12));
  b += "IDAT";
  return b;
}
std::string jpeg() {
  std::string b = "\xFF\xD8\xFF\xE0";
  b += std::string("\x00\x10JFIF\x00\x01\x01\x01\x00\x48\x00\x48\x00\x00", 16);
  b += std::string("\xFF\xC0\x00\x11\x08\x17\x70\x1F\x40\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
  b += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
  return b;
}
std::string gif() {
  std::string b = "GIF89a";
  put_le16(b, 4000);
  put_le16(b, 3000);
  b += std::string("\xF7\x00\x00", 3);
  return b;
}
std::string bmp() {
  std::string b = "BM";
  put_le32(b, static_cast<std::uint32_t>(kImageBytes));
  put_le32(b, 0);
  put_le32(b, 54);
  put_le32(b, 40);
  put_le32(b, 4000);
  put_le32(b, 4000);
  put_le16(b, 1);
  put_le16(b, 24);
  for (int i = 0; i < 6; ++i) put_le32(b, i == 2 || i == 3 ? 3780 : 0);
  return b;
}
std::string webp() {
  std::string b = "RIFF";
  put_le32(b, static_cast<std::uint32_t>(kImageBytes - 8));
  b += "WEBPVP8X";
  put_le32(b, 10);
  b += std::string("\x10\x00\x00\x00", 4);
  b += std::string("\x9F\x0F\x00\x6F\x0B\x00", 6);
  put_le32(b, 0);
  return b;
}

double seconds_per_call(auto&& call) {
  std::vector<double> runs;
  for (int run = 0; run < 7; ++run) {
    constexpr int kCalls = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCalls);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavlo_media_bench";
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases = {{"png", png()}, {"jpeg", jpeg()}, {"gif", gif()}, {"bmp", bmp()}, {"webp", webp()}};
  std::printf("%-6s %14s %14s %8s\n", "format", "detect (us)", "64 KB (us)", "ratio");
  bool within = true;
  for (Case& c : cases) {
    c.bytes.resize(kImageBytes, '\x5A');
    const std::filesystem::path file = dir / (std::string("image.") + c.name);
    std::ofstream(file, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    volatile std::uint32_t sink = 0;
    const std::string_view all(c.bytes);
    const double detect = seconds_per_call([&] {
      const auto format = kavlo::media::sniff_image_format(all);
      const auto info = kavlo::media::read_image_dimensions(all);
      sink = sink + (format ? 1u : 0u) + (info ? info->width : 0u);
    });
    std::string prefix(kPrefixBytes, '\0');
    const double read = seconds_per_call([&] {
      std::FILE* f = std::fopen(file.c_str(), "rb");
      const std::size_t got = f ? std::fread(prefix.data(), 1, prefix.size(), f) : 0;
      if (f) std::fclose(f);
      sink = sink + static_cast<std::uint32_t>(got);
    });
    const bool ok = kavlo::media::read_image_dimensions(all).has_value();
    const double ratio = detect / read;
    within = within && ratio < 1.5 && ok;
    std::printf("%-6s %14.3f %14.3f %8.4f%s\n", c.name, detect * 1e6, read * 1e6, ratio, ok ? "" : "  (no size read)");
    std::printf("figure\tmedia detection of a 50 MB %s / reading its first 64 KB\t%.4f\t< 1.5\n", c.name, ratio);
    std::filesystem::remove(file);
  }
  std::filesystem::remove(dir);
  std::printf("bar 1.5: %s\n", within ? "met" : "MISSED");
  return within ? 0 : 1;
}
