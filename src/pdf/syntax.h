// PDF syntax: the number, name and string tokens, dictionaries laid out one
// entry per line, the object writer that records byte offsets and closes the
// file with its cross-reference table, and the deflate compressor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"

namespace kavlo::pdf::detail {

// A real as a single-precision number: the integer when the f32 is one within
// the 32-bit range (-0 as "0"), else the shortest decimal that reads back as
// the same f32, never with an exponent. Non-finite values print as 0; values
// beyond the 32-bit range print as its nearest end.
std::string format_real(double value);
void append_real(std::string& out, double value);

// "/Name", every byte outside the regular printable characters as #XX.
std::string pdf_name(std::string_view name);
// "(...)" with the delimiters and backslash escaped, control and 8-bit bytes
// as octal escapes.
std::string literal_string(std::string_view bytes);
// A text string: printable ASCII as a literal string, anything else as
// UTF-16BE with a byte-order mark in hexadecimal.
std::string text_string(std::string_view utf8);
// UTF-8 text as Unicode scalar values (ill-formed sequences as U+FFFD), and
// back.
std::vector<char32_t> decode_chars(std::string_view text);
std::string chars_to_string(std::span<const char32_t> chars);
// "n 0 R".
std::string reference(std::uint32_t number);

// A dictionary written with one entry per line, indented by two spaces per
// nesting level.
class Dict {
 public:
  Dict& add(std::string_view key, std::string value);
  Dict& add(std::string_view key, Dict sub);
  // The entries of `other` after these.
  Dict& append(const Dict& other);
  bool empty() const { return entries_.empty(); }
  // "<<", the entries at `level` + 1, then ">>" at `level`.
  std::string render(int level = 0) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
    std::shared_ptr<const Dict> sub;
  };
  std::vector<Entry> entries_;
};

// The zlib format (deflate at level 6).
std::string deflate(std::string_view data);

// One file being written: objects numbered by the caller, each recorded with
// its byte offset, and the cross-reference table and trailer at the end.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) {}
  void object(std::uint32_t number, std::string_view body);
  void dict_object(std::uint32_t number, const Dict& dict) { object(number, dict.render()); }
  // A stream: `dict` gets Length first (the caller puts Filter and the rest
  // after it).
  void stream_object(std::uint32_t number, const Dict& extra, std::string_view data);
  // A stream whose data stays where it is until the file is joined: a large
  // picture that passes through is then copied once, into the joined file,
  // and never held twice beside the file while it grows.
  void shared_stream_object(std::uint32_t number, const Dict& extra, const base::SharedBytes& data);
  // The table, the trailer dictionary (Size added first) and the end marker.
  void finish(const Dict& trailer_rest);
  std::size_t written() const { return offsets_.size(); }
  // Puts the shared streams' data into the output, in a buffer of the
  // file's exact size; a position `at` of the output before it is then at
  // the position returned.
  void join_shared_streams();
  std::size_t joined_position(std::size_t at) const;

 private:
  // The offset in the file of what is written next.
  std::size_t position() const { return out_.size() + shared_bytes_; }
  // A stream object's number, dictionary (Length first) and "stream" line;
  // false, writing nothing, when the number was written already.
  bool stream_head(std::uint32_t number, const Dict& extra, std::size_t length);
  struct SharedPiece {
    std::size_t at;  // where the data goes in the output
    base::SharedBytes data;
  };
  std::string& out_;
  std::map<std::uint32_t, std::size_t> offsets_;
  std::vector<SharedPiece> pieces_;
  std::size_t shared_bytes_ = 0;
};

}  // namespace kavlo::pdf::detail
