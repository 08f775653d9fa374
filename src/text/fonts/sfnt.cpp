/*
 * Checks a font file or collection and cuts its tables out as views into the caller's bytes.
 * SfntFace::parse finds where the face starts, bounds its table directory, notes the known tables
 * and then demands head, hhea and maxp. Afterwards table answers known tags from those notes and
 * hands other tags to scan, which walks the directory again. Table offsets count from the start of
 * the file, not of the face, so faces of a collection can share tables.
 */
#include "text/fonts/sfnt.h"

namespace kavlo::text {

namespace {

constexpr std::uint32_t kTrueType = 0x00010000;
constexpr std::uint32_t kOpenType = sfnt_tag("OTTO");
constexpr std::uint32_t kAppleTrueType = sfnt_tag("true");
constexpr std::uint32_t kCollection = sfnt_tag("ttcf");
constexpr std::size_t kOffsetTableBytes = 12;
constexpr std::size_t kTableRecordBytes = 16;
// The shortest tables holding every field the readers use.
constexpr std::size_t kLeastHeadBytes = 54;
constexpr std::size_t kLeastHheaBytes = 36;
constexpr std::size_t kLeastProfileBytes = 6;  // the maxp table

bool known_face_magic(std::uint32_t magic) {
  return magic == kTrueType || magic == kOpenType || magic == kAppleTrueType;
}

}  // namespace

std::string_view describe_face_parse_error(FaceParseError error) {
  switch (error) {
    case FaceParseError::MalformedFont: return "malformed font";
    case FaceParseError::UnknownMagic: return "unknown magic";
    case FaceParseError::FaceIndexOutOfBounds: return "face index is out of bounds";
    case FaceParseError::NoHeadTable: return "the head table is missing or malformed";
    case FaceParseError::NoHheaTable: return "the hhea table is missing or malformed";
    case FaceParseError::NoMaxpTable: return "the maxp table is missing or malformed";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can warn when a new kind is left out.
  return "malformed font";
}

std::string_view face_parse_error_kind(FaceParseError error) {
  switch (error) {
    case FaceParseError::MalformedFont: return "MalformedFont";
    case FaceParseError::UnknownMagic: return "UnknownMagic";
    case FaceParseError::FaceIndexOutOfBounds: return "FaceIndexOutOfBounds";
    case FaceParseError::NoHeadTable: return "NoHeadTable";
    case FaceParseError::NoHheaTable: return "NoHheaTable";
    case FaceParseError::NoMaxpTable: return "NoMaxpTable";
  }
  return "MalformedFont";
}

// For a collection the result is whatever the header says, from 0 to 0xFFFFFFFF, even when the
// file is far too short for that many offsets.
std::uint32_t declared_face_count(std::string_view file) {
  if (file.size() >= 12 && be_u32(file, 0) == kCollection) return be_u32(file, 8);
  return 1;
}

std::expected<SfntFace, FaceParseError> SfntFace::parse(std::string_view file, std::uint32_t index) {
  if (file.size() < 4) return std::unexpected(FaceParseError::MalformedFont);
  const std::uint32_t magic = be_u32(file, 0);
  std::size_t start = 0;
  if (magic == kCollection) {
    // tag, version, count, then one 32-bit offset per face.
    if (file.size() < 12) return std::unexpected(FaceParseError::MalformedFont);
    const std::uint32_t count = be_u32(file, 8);
    if (index >= count) return std::unexpected(FaceParseError::FaceIndexOutOfBounds);
    // Computed in 64 bits because a large index times 4 would wrap in 32. Face 2 has its offset at
    // byte 20, so the file needs at least 24 bytes.
    const std::uint64_t at = 12 + std::uint64_t{index} * 4;
    if (at + 4 > file.size()) return std::unexpected(FaceParseError::MalformedFont);
    start = be_u32(file, at);
    // Testing start against the size first keeps the subtraction from wrapping. The four bytes are
    // needed for the magic read next, where a nested "ttcf" fails as UnknownMagic.
    if (start > file.size() || file.size() - start < 4) return std::unexpected(FaceParseError::MalformedFont);
    if (!known_face_magic(be_u32(file, start))) return std::unexpected(FaceParseError::UnknownMagic);
  } else if (!known_face_magic(magic)) {
    return std::unexpected(FaceParseError::UnknownMagic);
  } else if (index != 0) {
    return std::unexpected(FaceParseError::FaceIndexOutOfBounds);
  }
  // start is 0 or was checked above, so it never exceeds the file size here.
  if (file.size() - start < kOffsetTableBytes) return std::unexpected(FaceParseError::MalformedFont);
  SfntFace face;
  face.file_ = file;
  face.index_ = index;
  face.table_count_ = be_u16(file, start + 4);
  face.directory_ = start + kOffsetTableBytes;
  // Once this holds, every record of the directory lies inside the file, and both the loop below
  // and scan rely on it. A single-face file of 60 bytes has room for (60 - 12) / 16 = 3 records,
  // so a count of 4 fails.
  if ((file.size() - face.directory_) / kTableRecordBytes < face.table_count_)
    return std::unexpected(FaceParseError::MalformedFont);
  // One pass over the directory finds the known tables; the first record of
  // a tag counts.
  for (std::size_t i = 0; i < face.table_count_; ++i) {
    const std::size_t record = face.directory_ + i * kTableRecordBytes;
    const std::uint32_t tag = be_u32(file, record);
    for (std::size_t k = 0; k < kKnownCount; ++k) {
      // The first record claims its tag even when its range turns out to be bad, so a later
      // duplicate cannot stand in for it. scan follows the same rule.
      if (kKnownTables[k] != tag || face.known_listed_[k]) continue;
      face.known_listed_[k] = true;
      const std::uint32_t offset = be_u32(file, record + 8);
      const std::uint32_t length = be_u32(file, record + 12);
      if (offset <= file.size() && file.size() - offset >= length) face.known_[k] = file.substr(offset, length);
    }
  }
  // An empty result covers both an absent table and one whose record points outside the file,
  // hence "missing or malformed" for either.
  const auto head = face.table(sfnt_tag("head"));
  if (!head || head->size() < kLeastHeadBytes) return std::unexpected(FaceParseError::NoHeadTable);
  const auto hhea = face.table(sfnt_tag("hhea"));
  if (!hhea || hhea->size() < kLeastHheaBytes) return std::unexpected(FaceParseError::NoHheaTable);
  const auto maxp = face.table(sfnt_tag("maxp"));
  if (!maxp || maxp->size() < kLeastProfileBytes) return std::unexpected(FaceParseError::NoMaxpTable);
  face.head_ = *head;
  face.hhea_ = *hhea;
  face.maxp_ = *maxp;
  return face;
}

std::optional<std::string_view> SfntFace::table(std::uint32_t tag) const {
  // A known tag is answered here even when the answer is nothing; scanning again would reach the
  // same record.
  for (std::size_t k = 0; k < kKnownCount; ++k)
    if (kKnownTables[k] == tag) return known_[k];
  return scan(tag);
}

std::optional<std::string_view> SfntFace::scan(std::uint32_t tag) const {
  for (std::size_t i = 0; i < table_count_; ++i) {
    const std::size_t record = directory_ + i * kTableRecordBytes;
    if (be_u32(file_, record) != tag) continue;
    const std::uint32_t offset = be_u32(file_, record + 8);
    const std::uint32_t length = be_u32(file_, record + 12);
    // Gives up at the first record with the tag instead of trying later ones, in step with parse.
    if (offset > file_.size() || file_.size() - offset < length) return std::nullopt;
    return file_.substr(offset, length);
  }
  return std::nullopt;
}

}  // namespace kavlo::text
