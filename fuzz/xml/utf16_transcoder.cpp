// Fuzzes the UTF-16 to UTF-8 transcoder of XML parts. For any input, in both
// byte orders and with the detected form: a failure is an InvalidUtf16 error
// at an offset inside the input, with a message free of raw control bytes;
// a success is valid UTF-8 that encodes back to exactly the input's units.
// The declaration rewrite keeps UTF-8 valid and is idempotent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "xml/utf16.h"
#include "base/utf8.h"

namespace {

using namespace kavlo::xml;

void require(bool ok) {
  if (!ok) std::abort();
}

// UTF-8 known valid back to UTF-16 units in the given order.
std::string encode_utf16(std::string_view utf8, bool big_endian) {
  std::string out;
  auto put = [&](char32_t unit) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
  };
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t c = kavlo::base::decode_utf8_at(utf8, pos);
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

bool has_control_bytes(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

void check(std::string_view bytes, Utf16Form form) {
  auto text = utf16_to_utf8(bytes, form);
  if (!text) {
    require(text.error().code == XmlErrorCode::InvalidUtf16);
    require(text.error().offset < bytes.size());
    require(!has_control_bytes(text.error().message()));
    return;
  }
  require(kavlo::base::is_valid_utf8(*text));
  const std::size_t skip = form.bom_length <= bytes.size() ? form.bom_length : bytes.size();
  require(encode_utf16(*text, form.big_endian) == bytes.substr(skip));

  std::string declared = *text;
  declare_utf8_encoding(declared);
  require(kavlo::base::is_valid_utf8(declared));
  std::string twice = declared;
  declare_utf8_encoding(twice);
  require(twice == declared);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(bytes, Utf16Form{false, 0});
  check(bytes, Utf16Form{true, 0});
  const auto form = detect_utf16(bytes);
  auto whole = transcode_utf16_document(bytes);
  require(form.has_value() == whole.has_value());
  if (form) {
    require(form->bom_length <= bytes.size());
    check(bytes, *form);
    auto plain = utf16_to_utf8(bytes, *form);
    require(plain.has_value() == whole->has_value());
  }
  return 0;
}
