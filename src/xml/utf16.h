// UTF-16 XML documents turned into UTF-8, so that the tokenizer, which reads
// UTF-8 only, can read parts that other software stores as UTF-16.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "xml/error.h"

namespace kavlo::xml {

struct Utf16Form {
  bool big_endian = false;
  std::size_t bom_length = 0;  // 2 with a byte-order mark, else 0
  friend bool operator==(const Utf16Form&, const Utf16Form&) = default;
};

// How `bytes` is UTF-16, or nothing: a byte-order mark FF FE (little-endian)
// or FE FF (big-endian); without one, at least four bytes whose second and
// fourth are zero (little-endian) or whose first and third are zero
// (big-endian), which is how "<?" or "<p" begins in either order.
std::optional<Utf16Form> detect_utf16(std::string_view bytes);

// The UTF-8 text of a UTF-16 document, without the byte-order mark. Fails
// with InvalidUtf16 for an odd number of bytes and for a surrogate that is
// not half of a pair; the offset is that of the bad unit in `bytes`.
std::expected<std::string, XmlError> utf16_to_utf8(std::string_view bytes, Utf16Form form);

// Makes the XML declaration at the start of `text`, if it has an encoding,
// say encoding="UTF-8" (in the quotes it used), so that text transcoded to
// UTF-8 describes itself truly when it is written out again. Anything that
// is not a plain declaration is left alone.
void declare_utf8_encoding(std::string& text);

// A UTF-16 document as UTF-8 text whose declaration says so; nothing when
// `bytes` is not UTF-16.
std::optional<std::expected<std::string, XmlError>> transcode_utf16_document(std::string_view bytes);

}  // namespace kavlo::xml
