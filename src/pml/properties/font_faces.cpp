#include "pml/properties/font_faces.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "base/limits.h"

namespace kavlo::pml {

namespace {

constexpr std::size_t kMaxFaceBytes = base::kMaxFontInputBytes;
constexpr std::size_t kMaxTables = base::kMaxFontTables;

constexpr std::size_t kEotFixedHeader = 80;
constexpr std::uint32_t kEotMagic = 0x504C;
constexpr std::uint32_t kEotCompressed = 0x4;

constexpr std::string_view kNotSfnt = "embedded font bytes are not a supported sfnt font";
constexpr std::string_view kBadDirectory = "embedded font bytes have a malformed sfnt table directory";

std::uint32_t be16(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1]));
}
std::uint32_t be32(std::string_view b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

// The name table's records all lie inside it, and Unicode and Windows
// strings (UTF-16) have even lengths.
bool name_table_sound(std::string_view table) {
  if (table.size() < 6) return false;
  const std::uint32_t format = be16(table, 0);
  const std::size_t count = be16(table, 2);
  const std::size_t strings = be16(table, 4);
  if (format > 1) return false;
  if (strings < 6 + 12 * count || strings > table.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 6 + 12 * i;
    const std::uint32_t platform = be16(table, record);
    const std::size_t length = be16(table, record + 8);
    const std::size_t offset = be16(table, record + 10);
    if (strings + offset + length > table.size()) return false;
    if ((platform == 0 || platform == 3) && length % 2 != 0) return false;
  }
  return true;
}

}  // namespace

std::expected<ValidatedFace, std::string> validate_font_face(std::string_view bytes) {
  if (bytes.size() < 4) return fail(kNotSfnt);
  const std::string_view tag = bytes.substr(0, 4);
  if (tag == "ttcf") return fail("a font collection cannot be embedded, pass one TrueType or OpenType face");
  if (tag != std::string_view("\0\1\0\0", 4) && tag != "true" && tag != "OTTO") return fail(kNotSfnt);
  if (bytes.size() < 6) return fail(kBadDirectory);
  const std::size_t tables = be16(bytes, 4);
  const std::size_t directory_end = 12 + 16 * tables;
  if (tables < 1 || tables > kMaxTables || bytes.size() > kMaxFaceBytes || bytes.size() < directory_end)
    return fail(kBadDirectory);

  std::optional<FontTableRange> os2, head, name;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = 12 + 16 * i;
    const std::string_view record_tag = bytes.substr(record, 4);
    const std::size_t offset = be32(bytes, record + 8);
    const std::size_t length = be32(bytes, record + 12);
    if (offset > bytes.size() || length > bytes.size() - offset) return fail(kBadDirectory);
    for (std::size_t j = 0; j < i; ++j)
      if (bytes.substr(12 + 16 * j, 4) == record_tag) return fail(kBadDirectory);
    if (length != 0 && offset < directory_end) return fail(kBadDirectory);
    const FontTableRange range{offset, length};
    if (record_tag == "OS/2") os2 = range;
    else if (record_tag == "head") head = range;
    else if (record_tag == "name") name = range;
  }
  if (!os2) return fail("embedded font has no OS/2 table");
  if (!head) return fail("embedded font has no head table");
  if (!name) return fail("embedded font has no name table");
  if (os2->length < 78 || head->length < 54) return fail("embedded font has a truncated OS/2 or head table");
  const std::uint32_t os2_version = be16(bytes, os2->offset);
  const std::size_t least = os2_version == 0 ? 78 : os2_version == 1 ? 86 : os2_version <= 4 ? 96 : 100;
  if (os2->length < least) return fail("embedded font has a truncated OS/2 table");
  if (!name_table_sound(bytes.substr(name->offset, name->length))) return fail(kBadDirectory);
  return ValidatedFace{bytes, *os2, *head, *name};
}

namespace {

void put_le16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_le32(std::string& out, std::uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

// The rank of a name record for the wrapper's names (lower wins), or
// nothing when the record does not qualify.
std::optional<int> name_record_rank(std::uint32_t platform, std::uint32_t encoding, std::uint32_t language,
                                    std::string_view string) {
  if (platform == 3 && encoding == 1 && language == 0x0409) return 0;
  if (platform == 3 && (encoding == 1 || encoding == 0 || encoding == 10)) return 1;
  if (platform == 0) return 2;
  if (platform == 1 && encoding == 0 && language == 0) {
    for (char c : string)
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    return 3;
  }
  return std::nullopt;
}

// The name of `name_id` in UTF-16LE, from the best qualifying record; empty
// when none qualifies.
std::string wrapper_name(std::string_view table, std::uint32_t name_id) {
  const std::size_t count = be16(table, 2);
  const std::size_t strings = be16(table, 4);
  std::optional<int> best_rank;
  std::string best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 6 + 12 * i;
    if (be16(table, record + 6) != name_id) continue;
    const std::size_t length = be16(table, record + 8);
    const std::size_t offset = strings + be16(table, record + 10);
    if (offset + length > table.size()) continue;
    const std::string_view string = table.substr(offset, length);
    auto rank = name_record_rank(be16(table, record), be16(table, record + 2), be16(table, record + 4), string);
    if (!rank || (best_rank && *rank >= *best_rank)) continue;
    best_rank = rank;
    best.clear();
    if (*rank == 3) {
      for (char c : string) {
        best.push_back(c);
        best.push_back('\0');
      }
    } else {
      for (std::size_t k = 0; k + 1 < string.size(); k += 2) {
        best.push_back(string[k + 1]);
        best.push_back(string[k]);
      }
    }
  }
  return best;
}

}  // namespace

std::expected<std::string, std::string> build_eot_wrapper(const ValidatedFace& face) {
  constexpr std::string_view kTooLarge = "embedded font is too large for Embedded OpenType";
  const std::string_view b = face.bytes;
  const std::string_view os2 = b.substr(face.os2.offset, face.os2.length);
  const std::string_view head = b.substr(face.head.offset, face.head.length);
  const std::string_view name_table = b.substr(face.name.offset, face.name.length);
  if (b.size() > UINT32_MAX) return fail(kTooLarge);

  std::string out;
  put_le32(out, 0);  // EOTSize, set at the end
  put_le32(out, static_cast<std::uint32_t>(b.size()));
  put_le32(out, 0x00020001);
  put_le32(out, 0);                                      // Flags
  out.append(os2.substr(32, 10));                        // FontPANOSE
  out.push_back('\x01');                                 // Charset
  out.push_back(static_cast<char>(os2[63] & 0x01));      // Italic
  put_le32(out, be16(os2, 4));                           // Weight
  put_le16(out, be16(os2, 8));                           // fsType
  put_le16(out, kEotMagic);
  for (std::size_t at : {42u, 46u, 50u, 54u}) put_le32(out, be32(os2, at));  // UnicodeRange1-4
  const bool code_pages = be16(os2, 0) != 0 && os2.size() >= 86;
  put_le32(out, code_pages ? be32(os2, 78) : 0);
  put_le32(out, code_pages ? be32(os2, 82) : 0);
  put_le32(out, be32(head, 8));  // CheckSumAdjustment
  out.append(16, '\0');          // Reserved1-4
  for (std::uint32_t id : {1u, 2u, 5u, 4u}) {
    const std::string name = wrapper_name(name_table, id);
    if (name.size() > 0xFFFF) return fail(kTooLarge);
    put_le16(out, 0);
    put_le16(out, static_cast<std::uint32_t>(name.size()));
    out += name;
  }
  put_le16(out, 0);  // Padding5
  put_le16(out, 0);  // RootStringSize
  if (b.size() > UINT32_MAX - out.size()) return fail(kTooLarge);
  out.append(b);
  const auto total = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((total >> (8 * i)) & 0xFF);
  return out;
}

std::string_view font_data_format_name(FontDataFormat format) {
  switch (format) {
    case FontDataFormat::Eot: return "eot";
    case FontDataFormat::CompressedEot: return "compressed_eot";
    case FontDataFormat::Sfnt: return "sfnt";
    case FontDataFormat::Unknown: return "unknown";
  }
  return "unknown";
}

namespace {

// Walks the variable part of an EOT header, refusing any field that would
// leave the payload.
class EotCursor {
 public:
  EotCursor(std::string_view bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  bool u16(std::uint32_t& out) { return take(2) && (out = le16(bytes_, at_ - 2), true); }
  bool u32(std::uint32_t& out) { return take(4) && (out = le32(bytes_, at_ - 4), true); }
  bool skip(std::size_t n) { return take(n); }
  // A padding word that must be 0.
  bool zero16() {
    std::uint32_t v = 0;
    return u16(v) && v == 0;
  }
  // A size word that must be even, and the string it sizes.
  bool even_sized_string() {
    std::uint32_t size = 0;
    return u16(size) && size % 2 == 0 && skip(size);
  }
  std::size_t at() const { return at_; }

 private:
  bool take(std::size_t n) {
    if (n > bytes_.size() - at_) return false;
    at_ += n;
    return true;
  }
  std::string_view bytes_;
  std::size_t at_;
};


// The FontData offset of a well-formed EOT wrapper, or nothing.
std::optional<std::size_t> eot_font_data_offset(std::string_view p) {
  if (le16(p, 34) != kEotMagic) return std::nullopt;
  if (le32(p, 0) != p.size()) return std::nullopt;
  const std::uint32_t version = le32(p, 8);
  if (version != 0x00010000 && version != 0x00020001 && version != 0x00020002) return std::nullopt;
  EotCursor c(p, kEotFixedHeader);
  for (int i = 0; i < 4; ++i)
    if (!c.zero16() || !c.even_sized_string()) return std::nullopt;
  if (version != 0x00010000) {
    if (!c.zero16() || !c.even_sized_string()) return std::nullopt;
  }
  if (version == 0x00020002) {
    std::uint32_t ignored = 0, signature = 0, eudc = 0;
    if (!c.u32(ignored) || !c.u32(ignored) || !c.zero16()) return std::nullopt;  // checksum, code page, padding
    if (!c.u16(signature) || !c.skip(signature)) return std::nullopt;
    if (!c.u32(ignored) || !c.u32(eudc) || !c.skip(eudc)) return std::nullopt;  // flags, EUDC font
  }
  const std::size_t data_size = le32(p, 4);
  if (data_size != p.size() - c.at()) return std::nullopt;
  return c.at();
}

}  // namespace

DecodedFontData decode_font_data(std::string_view payload) {
  if (payload.size() <= kMaxFaceBytes && validate_font_face(payload)) return {FontDataFormat::Sfnt, payload};
  if (payload.size() < kEotFixedHeader) return {};
  const auto data_offset = eot_font_data_offset(payload);
  if (!data_offset) return {};
  const std::uint32_t flags = le32(payload, 12);
  if ((flags & kEotCompressed) != 0) return {FontDataFormat::CompressedEot, std::nullopt};
  const std::string_view face = payload.substr(*data_offset);
  if (flags != 0 || face.size() > kMaxFaceBytes || !validate_font_face(face)) return {FontDataFormat::Eot, std::nullopt};
  return {FontDataFormat::Eot, face};
}

}  // namespace kavlo::pml
