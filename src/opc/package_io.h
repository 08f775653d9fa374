// Reading a package from a ZIP archive and writing it back as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/limits.h"
#include "opc/error.h"
#include "opc/package.h"
#include "opc/zip.h"

namespace kavlo::opc {

// Bounds on what a package may hold. A field with all bits set is unlimited;
// a limit is exceeded only by a value strictly greater than it.
struct PackageLimits {
  std::size_t entry_count = ~std::size_t{0};          // entries, directories included
  std::uint64_t part_size = kUnlimited;               // uncompressed bytes of one entry
  std::uint64_t total_uncompressed_size = kUnlimited; // uncompressed bytes of all entries
  // Uncompressed bytes of the XML read when the package is opened ("XML
  // size"): "[Content_Types].xml", the relationships entries and the XML
  // parts a relationship reaches.
  std::uint64_t xml_size = kUnlimited;
  // Bytes of the archive itself ("package size"), refused before it is read.
  std::uint64_t archive_size = kUnlimited;

  // No count check at all; sizes only guarded against 64-bit overflow.
  static constexpr PackageLimits unlimited() { return {}; }
  // Decks: 65536 entries, 1 GiB per part, 4 GiB in all, 1 GiB of XML read
  // at opening, archives of 4 GiB and 64 MiB.
  static constexpr PackageLimits presentation() {
    return {base::kPresentationMaxEntries, base::kPresentationMaxPartBytes, base::kPresentationMaxTotalBytes,
            base::kPresentationMaxOpenXmlBytes, base::kPresentationMaxArchiveBytes};
  }
  // Workbooks embedded in charts: 4096 entries, 64 MiB per part, 256 MiB in all.
  static constexpr PackageLimits workbook() {
    return {base::kWorkbookMaxEntries, base::kWorkbookMaxPartBytes, base::kWorkbookMaxTotalBytes};
  }

  friend bool operator==(const PackageLimits&, const PackageLimits&) = default;
};

// --- Reading

// One non-directory entry of an archive, under its stored name: the entry
// name normalised as a part name, without the leading "/".
struct ArchiveEntry {
  std::string name;
  // Deferred (read when first asked for) until the entry is read.
  base::SharedBytes payload;
  std::optional<PrecompressedEntry> compressed;  // deflated entries: the stream as read
  std::optional<ZipEntryData> data;              // entries of an archive: where the data lies
  // An entry of an archive being opened whose data is not read yet, with no
  // payload made for it so far: the opening reads most entries at once and
  // makes the rest deferred.
  bool pending = false;
};

// The entries of an archive in central-directory order, indexed by folded name.
struct ArchiveEntries {
  static constexpr std::size_t npos = ~std::size_t{0};

  std::vector<ArchiveEntry> entries;
  // An entry's folded name (fold_part_name of "/" + name: the names are
  // normal, so "/" and the name with A-Z lowered): where it lies in
  // `folded_names`, and the entry's position.
  struct Folded {
    std::size_t entry = 0;
    std::size_t at = 0;
    std::size_t length = 0;
  };
  // The folded names of the entries, one after another in one buffer, and
  // the entries ordered by them (entries whose names fold alike in table
  // order), made by `index_entries` once the entries are in: names are
  // folded once, and compared and looked up as plain bytes.
  std::string folded_names;
  std::vector<Folded> by_folded_name;

  std::string_view folded_name(const Folded& f) const { return std::string_view(folded_names).substr(f.at, f.length); }

  // Indexes the entries; gives the position of the first entry whose name
  // folds like an earlier entry's, npos when none does.
  std::size_t index_entries();
  // The position of the entry whose folded name is `folded`, or npos.
  std::size_t find_folded(std::string_view folded) const;
};

// Walks the central directory in order: checks the entry count and the
// declared sizes against the limits (inflation never goes past a declared
// size, so these bound the actual sizes too), refuses names that differ but
// fold alike, and locates every entry's data. No data is read: every payload
// is deferred, read when first asked for.
std::expected<ArchiveEntries, OpcError> read_archive_entries(const base::SharedBytes& archive, const PackageLimits& limits);
// The entry whose name folds like `name`, or null.
const ArchiveEntry* find_archive_entry(const ArchiveEntries& table, std::string_view name);
// The XML entries holding a character XML 1.0 forbids, by stored name.
std::unordered_map<std::string, base::SharedBytes> collect_invalid_xml_parts(const ArchiveEntries& table,
                                                                       const ContentTypes& content_types);

// Reads a package under the given limits. What the package is made of is
// read at once, counting against the XML limit: "[Content_Types].xml", the
// relationships entries and the XML parts some relationship reaches, but
// for chart parts and the parts only their relationships reach, which are
// read (and transcoded from UTF-16) when a chart is asked for.
// Everything else (media and other binary parts, entries nothing refers
// to) stays deferred: read, and its CRC checked, when first needed, so an
// entry that is damaged fails then ("Invalid checksum"), not here. Stored
// entries share the archive buffer, except the ones read here when the
// archive has an outside owner (those are copied: the model keeps slices
// of std::string buffers); inflated ones are new buffers.
std::expected<Package, OpcError> read_package(const base::SharedBytes& archive, const PackageLimits& limits);

// Decks, under PackageLimits::presentation().
std::expected<Package, OpcError> read_package_from_slice(const base::SharedBytes& archive);
std::expected<Package, OpcError> read_package_from_slice(std::string_view archive);
// The one reader of a file a user names: one read of a regular file's
// size, refusing anything else before reading it. A FIFO is opened without
// waiting for a writer; a device or FIFO is the Io error "not a regular
// file" (errno 0), a directory the Io error of EISDIR, a file over
// `size_limit` bytes PackageLimitExceeded{limit_kind, size_limit}. Open and
// read failures are Io errors with the system's message and errno.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
std::expected<std::string, OpcError> read_named_file(const std::filesystem::path& path, std::uint64_t size_limit,
                                                     std::string_view limit_kind);
// Whether `error` is read_named_file's refusal of a file that is not regular.
bool is_not_regular_file(const OpcError& error);
// An Io error's message prefixed with the file it is about ("path: ...").
void name_file_in(OpcError& error, const std::filesystem::path& path);
// A deck read through read_named_file, bounded by the archive size limit.
std::expected<Package, OpcError> read_package_from_file(const std::filesystem::path& path,
                                                        const PackageLimits& limits = PackageLimits::presentation());
// A payload's bytes as needed: a deferred payload is read (and checked)
// now, and a failure is the Io error of reading it.
std::expected<void, OpcError> check_payload(const base::SharedBytes& payload);
// The same, giving the bytes: what code that may meet an entry left unread
// at opening reads them through, so that a damaged one is an error and not
// an empty payload.
std::expected<std::string_view, OpcError> payload_view(const base::SharedBytes& payload);

// Workbooks embedded in charts, under the caller's limits.
std::expected<Package, OpcError> read_workbook_package(const base::SharedBytes& archive,
                                                       const PackageLimits& limits = PackageLimits::workbook());

// --- Writing

struct PackageEntries {
  base::SharedBytes content_types_xml;
  base::SharedBytes package_relationships_xml;
  // (entry name, bytes), in byte order of the source part name.
  std::vector<std::pair<std::string, base::SharedBytes>> relationship_parts;
  // (part name as stored, bytes), in byte order of the name.
  std::vector<std::pair<std::string, base::SharedBytes>> parts;
  // The entries the writer found free of characters XML 1.0 forbids; not
  // part of what the entries hold. May be null.
  std::shared_ptr<const XmlCleanBuffers> xml_clean;
};

// Refuses what cannot be written unambiguously: part names or relationship
// set sources that fold alike, content-type keys equal ignoring case, and
// relationship Ids repeated within one set.
std::expected<void, OpcError> validate_package(const Package& package);
// Every archive entry in writing order, checked for colliding names and for
// characters XML 1.0 cannot carry.
std::expected<PackageEntries, OpcError> write_package_entries(const Package& package);

// The package that reading an archive of exactly these entries would give,
// built without the archive: the same names, limits and checks.
// `written_from`, when given, must be the package `write_package_entries`
// made these entries of: what was read from buffers the entries still share
// (content types, relationship sets) is taken over instead of parsed again,
// and its archive cache is kept, so that unchanged payloads are written again
// from their compressed bytes.
std::expected<Package, OpcError> package_from_entries(const PackageEntries& entries, const PackageLimits& limits,
                                                      const Package* written_from = nullptr);

// Whether write_package_entries gives other entries for `after` than for
// `before`, where `after` is a copy of `before` changed in a few parts or
// relationship sets and `before` writes without failure. Only the chunks of
// the maps the two do not share are looked at, with the checks writing
// makes on the entries that changed (every entry, where a map was spread
// over more chunks since). Null when that does not tell: names added or
// removed, a changed content-type table or package relationships, or a
// changed entry that writing would refuse.
std::optional<bool> written_entries_differ(const Package& before, const Package& after);

// The same, with `before_parts` and `after_parts` (later ones winning) taken
// as stored in `before` and `after`: a comparison of packages that differ
// from others in a few payloads need not copy a part map to hold them. Null
// also when a payload given aside names no part of its package.
std::optional<bool> written_entries_differ(const Package& before, std::span<const PartBytes> before_parts,
                                           const Package& after, std::span<const PartBytes> after_parts);

// The package that package_from_entries(entries, limits, &package) gives for
// the entries write_package_entries(package) writes, without repeating the
// work the two share and without the entries: the outer error is the one
// writing gives, the inner one the one reading back gives.
std::expected<std::expected<Package, OpcError>, OpcError> reread_written_package(const Package& package,
                                                                                 const PackageLimits& limits);

// What reread_written_package found true of the package it gave: its maps
// as they stood then (copies sharing their chunks, so that an entry a later
// copy still holds in a shared chunk is one that was checked), and what the
// checks of writing and reading back established about them. A later
// reread of a package derived from that one looks only into the chunks the
// two do not share.
struct WrittenPackageRecord {
  PartMap parts;
  RelationshipSetMap relationship_sets;
  ContentTypes content_types;
  // The bytes written for `content_types`: UTF-8 holding no character XML
  // 1.0 forbids.
  base::SharedBytes content_types_xml;
  PackageLimits limits;  // what the entries were found within
  // The size bounds of the relationships entries and the parts, summed.
  std::uint64_t total = 0;
  // No part read as XML under `content_types` holds UTF-16 bytes already read.
  bool no_utf16_xml = false;
};

// Counters of one write, for checking that unchanged entries reuse their
// compressed bytes.
struct PackageWriteStats {
  std::size_t entries = 0;
  std::size_t reused = 0;    // written from the compressed bytes as read
  std::size_t deflated = 0;  // compressed anew
};

// The archive: "[Content_Types].xml", "_rels/.rels", the relationships parts,
// then the parts. Deterministic: the same package gives the same bytes.
// `stats`, when given, receives the counters of this write.
std::expected<std::string, OpcError> write_package_zip(const Package& package, PackageWriteStats* stats = nullptr);
std::expected<std::string, OpcError> write_workbook_package_zip(const Package& package);

}  // namespace kavlo::opc
