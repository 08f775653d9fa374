#include "pdf/syntax.h"

#include <libdeflate.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <cstdio>
#include <new>

#include "base/utf8.h"

namespace kavlo::pdf::detail {

void append_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  // Beyond the 32-bit range a number is held at its edge: readers take
  // integers no larger, and a decimal of twenty digits is no better.
  if (value > 2147483520.0) {  // the largest f32 below 2^31
    out += "2147483647";
    return;
  }
  if (value < -2147483520.0) {
    out += "-2147483648";
    return;
  }
  const float f = static_cast<float>(value);
  if (f == std::trunc(f)) {
    const auto whole = static_cast<std::int64_t>(f);
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, whole);
    out.append(buf, end);
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  if (ec != std::errc{}) {
    out += '0';
    return;
  }
  out.append(buf, end);
}

std::string format_real(double value) {
  std::string s;
  append_real(s, value);
  return s;
}

namespace {
bool regular_name_char(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return false;
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': case '#':
      return false;
    default:
      return true;
  }
}
constexpr char kHex[] = "0123456789ABCDEF";
}  // namespace

std::string pdf_name(std::string_view name) {
  std::string s = "/";
  for (unsigned char c : name) {
    if (regular_name_char(c)) {
      s += static_cast<char>(c);
    } else {
      s += '#';
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
  }
  return s;
}

std::string literal_string(std::string_view bytes) {
  std::string s = "(";
  for (unsigned char c : bytes) {
    switch (c) {
      case '(': s += "\\("; break;
      case ')': s += "\\)"; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20 || c > 0x7E) {
          s += '\\';
          s += static_cast<char>('0' + (c >> 6));
          s += static_cast<char>('0' + ((c >> 3) & 7));
          s += static_cast<char>('0' + (c & 7));
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  s += ')';
  return s;
}

std::string text_string(std::string_view utf8) {
  bool plain = true;
  for (unsigned char c : utf8) {
    if (c < 0x20 || c > 0x7E) {
      plain = false;
      break;
    }
  }
  if (plain) return literal_string(utf8);
  std::string s = "<FEFF";
  auto unit = [&](std::uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(u >> shift) & 15];
  };
  for (const char32_t c : decode_chars(utf8)) {
    const std::uint32_t cp = c;
    if (cp >= 0x10000) {
      const std::uint32_t v = cp - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
  s += '>';
  return s;
}

std::vector<char32_t> decode_chars(std::string_view text) {
  std::string repaired;
  if (!base::is_valid_utf8(text)) {
    repaired = base::utf8_lossy(text);
    text = repaired;
  }
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) chars.push_back(base::decode_utf8_at(text, pos));
  return chars;
}

std::string chars_to_string(std::span<const char32_t> chars) {
  std::string s;
  for (char32_t c : chars) base::append_utf8(s, c);
  return s;
}

std::string reference(std::uint32_t number) { return std::to_string(number) + " 0 R"; }

Dict& Dict::add(std::string_view key, std::string value) {
  entries_.push_back(Entry{std::string(key), std::move(value), nullptr});
  return *this;
}

Dict& Dict::add(std::string_view key, Dict sub) {
  entries_.push_back(Entry{std::string(key), {}, std::make_shared<const Dict>(std::move(sub))});
  return *this;
}

Dict& Dict::append(const Dict& other) {
  entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
  return *this;
}

std::string Dict::render(int level) const {
  std::string s = "<<\n";
  const std::string indent(static_cast<std::size_t>(2 * (level + 1)), ' ');
  for (const Entry& e : entries_) {
    s += indent;
    s += pdf_name(e.key);
    s += ' ';
    if (e.sub) {
      s += e.sub->render(level + 1);
    } else {
      s += e.value;
    }
    s += '\n';
  }
  s.append(static_cast<std::size_t>(2 * level), ' ');
  s += ">>";
  return s;
}

std::string deflate(std::string_view data) {
  // libdeflate at level 4, the whole buffer at once. On the samples of real
  // decks' pictures (bench/cpp/pdf_deflate_bench.cpp) zlib at level 6 fed a
  // row at a time wrote 3.14 MB in 1.2-1.3 s; libdeflate wrote 3.18 MB in
  // 0.51 s at level 4, 2.99 MB in 0.6-0.8 s at level 6, 3.56 MB in 0.95 s at
  // level 1 (slower than the higher levels on such samples) and 2.93 MB in
  // 1.7 s at level 9. On the corpus the whole PDF output is 1.7 % larger at
  // level 4 than at 6, and to_pdf a fifth faster.
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  thread_local const std::unique_ptr<libdeflate_compressor, Free> compressor(libdeflate_alloc_compressor(4));
  if (!compressor) throw std::bad_alloc();
  // The room for the worst case is left unfilled: the compressor writes it
  // from the front, so the pages it never reaches are never touched.
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
  const std::unique_ptr<char[]> room(new char[bound]);
  const std::size_t written = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), room.get(), bound);
  if (written == 0) throw std::bad_alloc();
  // Streams are kept until the file is written: only what they hold stays
  // allocated.
  return std::string(room.get(), written);
}

void ObjectWriter::object(std::uint32_t number, std::string_view body) {
  // One number is written once: the numbering phase hands out each number a
  // single time, so a second write would be a fault of ours; it is dropped.
  if (!offsets_.emplace(number, position()).second) return;
  out_ += std::to_string(number);
  out_ += " 0 obj\n";
  out_ += body;
  out_ += "\nendobj\n";
}

bool ObjectWriter::stream_head(std::uint32_t number, const Dict& extra, std::size_t length) {
  Dict d;
  d.add("Length", std::to_string(length));
  d.append(extra);
  if (!offsets_.emplace(number, position()).second) return false;
  out_ += std::to_string(number);
  out_ += " 0 obj\n";
  out_ += d.render();
  out_ += "\nstream\n";
  return true;
}

void ObjectWriter::stream_object(std::uint32_t number, const Dict& extra, std::string_view data) {
  if (!stream_head(number, extra, data.size())) return;
  out_ += data;
  out_ += "\nendstream\nendobj\n";
}

void ObjectWriter::shared_stream_object(std::uint32_t number, const Dict& extra, const base::SharedBytes& data) {
  const std::string_view bytes = data.view();
  if (!stream_head(number, extra, bytes.size())) return;
  if (!bytes.empty()) {
    pieces_.push_back(SharedPiece{out_.size(), data});
    shared_bytes_ += bytes.size();
  }
  out_ += "\nendstream\nendobj\n";
}

std::size_t ObjectWriter::joined_position(std::size_t at) const {
  std::size_t shift = 0;
  for (const SharedPiece& piece : pieces_) {
    if (piece.at > at) break;
    shift += piece.data.size();
  }
  return at + shift;
}

void ObjectWriter::join_shared_streams() {
  if (pieces_.empty()) return;
  std::string joined;
  joined.reserve(out_.size() + shared_bytes_);
  std::size_t from = 0;
  for (SharedPiece& piece : pieces_) {
    joined.append(out_, from, piece.at - from);
    joined += piece.data.view();
    from = piece.at;
    // Let go of the picture as soon as it is in: the file may hold its
    // only copy.
    piece.data = base::SharedBytes();
  }
  joined.append(out_, from, std::string::npos);
  pieces_.clear();
  shared_bytes_ = 0;
  out_ = std::move(joined);
}

void ObjectWriter::finish(const Dict& trailer_rest) {
  const std::size_t xref_at = position();
  const std::uint32_t highest = offsets_.empty() ? 0 : offsets_.rbegin()->first;
  out_ += "xref\n0 ";
  out_ += std::to_string(std::uint64_t{highest} + 1);
  out_ += '\n';
  // Free entries form a list from object 0 through every unwritten number
  // below the highest, back to 0.
  std::vector<std::uint32_t> free_numbers;
  {
    auto it = offsets_.begin();
    for (std::uint32_t n = 1; n < highest; ++n) {
      while (it != offsets_.end() && it->first < n) ++it;
      if (it == offsets_.end() || it->first != n) free_numbers.push_back(n);
    }
  }
  // Each entry is 20 bytes: a ten-digit field, a five-digit generation, the
  // kind and the end of line.
  auto entry = [&](std::uint64_t field, unsigned generation, char kind) {
    char buf[48];
    if (field >= 10000000000ull || generation > 99999) {
      std::snprintf(buf, sizeof buf, "%010llu %05u %c \n", static_cast<unsigned long long>(field), generation, kind);
    } else {
      for (int i = 9; i >= 0; --i, field /= 10) buf[i] = static_cast<char>('0' + field % 10);
      buf[10] = ' ';
      for (int i = 15; i >= 11; --i, generation /= 10) buf[i] = static_cast<char>('0' + generation % 10);
      buf[16] = ' ';
      buf[17] = kind;
      buf[18] = ' ';
      buf[19] = '\n';
    }
    out_.append(buf, 20);
  };
  std::size_t next_free = 0;
  entry(free_numbers.empty() ? 0 : free_numbers[0], 65535, 'f');
  auto it = offsets_.begin();
  for (std::uint32_t n = 1; n <= highest; ++n) {
    while (it != offsets_.end() && it->first < n) ++it;
    if (it != offsets_.end() && it->first == n) {
      entry(it->second, 0, 'n');
    } else {
      ++next_free;
      entry(next_free < free_numbers.size() ? free_numbers[next_free] : 0, 0, 'f');
    }
  }
  Dict trailer;
  trailer.add("Size", std::to_string(std::uint64_t{highest} + 1));
  trailer.append(trailer_rest);
  out_ += "trailer\n";
  out_ += trailer.render();
  out_ += "\nstartxref\n";
  out_ += std::to_string(xref_at);
  out_ += "\n%%EOF\n";
}

}  // namespace kavlo::pdf::detail
