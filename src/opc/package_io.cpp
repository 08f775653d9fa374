#include "opc/package_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "opc/end_record.h"
#include "opc/entry_inflater.h"
#include "opc/names.h"
#include "opc/relationship_detail.h"
#include "opc/xml_chars.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "xml/utf16.h"
#include "base/propagate.h"

namespace kavlo::opc {

namespace {

constexpr std::string_view kContentTypesEntry = "[Content_Types].xml";
constexpr std::string_view kPackageRelationshipsEntry = "_rels/.rels";

bool ends_with_rels(std::string_view name) {
  if (name.size() < 5) return false;
  std::string_view tail = name.substr(name.size() - 5);
  return part_names_equal(tail, ".rels");
}

const std::string& folded_content_types() {
  static const std::string& name = *new std::string(fold_part_name(kContentTypesEntry));
  return name;
}

const std::string& folded_package_relationships() {
  static const std::string& name = *new std::string(fold_part_name(kPackageRelationshipsEntry));
  return name;
}

// The length of the folded part name of the longest entry name of `table`:
// a buffer of that size holds the name of every part the table keeps.
std::size_t longest_folded_name(const ArchiveEntries& table) {
  std::size_t longest = 0;
  for (const ArchiveEntry& e : table.entries) longest = std::max(longest, e.name.size());
  return longest + 1;
}

// The entry name an archive name stands for: normalised as a part name,
// without the leading "/".
std::string entry_name_of(std::string archive_name) {
  // Most names are normal already: kept as they are.
  if (is_normal_entry_name(archive_name)) return archive_name;
  std::string name = normalize_part_path(archive_name);
  name.erase(0, 1);
  return name;
}

// The system's message, as "No such file or directory (os error 2)", with the errno kept.
OpcError system_error_of(int err) {
  return OpcError::io(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")", err);
}

// A file that starts like an OLE compound document: an encrypted Open XML
// package (the office suites wrap those in one) or a legacy binary deck.
bool is_ole_compound_file(std::string_view bytes) {
  return bytes.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

}  // namespace

// --- Reading

namespace {

// What the payloads of the entries are made as: deferred sources, or left
// pending for an opening that reads most of them at once (see read_package).
enum class Payloads : std::uint8_t { Deferred, Pending };

// Indexes the table's entries; a name folding like an earlier one's is
// refused, naming the later entry.
std::expected<void, OpcError> index_or_duplicate(ArchiveEntries& table) {
  const std::size_t duplicate = table.index_entries();
  if (duplicate != ArchiveEntries::npos)
    return std::unexpected(OpcError::duplicate_part_name(std::move(table.entries[duplicate].name)));
  return {};
}

// Adds the entries of `zip` in order, checking each against the limits,
// up to the first that fails.
std::expected<void, OpcError> add_archive_entries(ZipArchive& zip, const PackageLimits& limits, Payloads payloads,
                                                  ArchiveEntries& table) {
  // The declared sizes so far. Reading never produces more than an entry
  // declares, so they bound what the entries can hold once read.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < zip.size(); ++i) {
    auto data = zip.fetch(i);
    if (!data) return std::unexpected(OpcError::from_zip(std::move(data.error())));
    const ZipEntry& entry = zip.entry(i);
    if (entry.is_directory()) continue;

    const std::uint64_t declared = entry.uncompressed_size;
    if (declared > limits.part_size)
      return std::unexpected(OpcError::limit_exceeded("part size", limits.part_size));
    // total never exceeds its limit, so this is "total + declared > limit" without overflow.
    if (declared > limits.total_uncompressed_size - total)
      return std::unexpected(OpcError::limit_exceeded("total uncompressed size", limits.total_uncompressed_size));
    total += declared;

    ArchiveEntry& stored = table.entries.emplace_back();
    stored.name = entry_name_of(zip.take_name(i));
    if (payloads == Payloads::Deferred) stored.payload = base::SharedBytes::deferred(deferred_entry_data(*data));
    stored.pending = payloads == Payloads::Pending;
    if (data->method == 8) stored.compressed = PrecompressedEntry{data->compressed, data->crc32};
    // A stored entry is written stored again while its payload is unchanged.
    if (data->method == 0 && data->compressed.size() == declared)
      stored.compressed = PrecompressedEntry{{}, data->crc32, true};
    stored.data = std::move(*data);
  }
  return {};
}

std::expected<ArchiveEntries, OpcError> archive_entries(const base::SharedBytes& archive, const PackageLimits& limits,
                                                        Payloads payloads) {
  if (archive.size() > limits.archive_size)
    return std::unexpected(OpcError::limit_exceeded("package size", limits.archive_size));
  if (is_ole_compound_file(archive.view()))
    return std::unexpected(OpcError::from_zip(ZipError::invalid(
        "file is an OLE compound document (a password-protected package or a legacy binary presentation), not an "
        "Open XML package")));
  const bool count_limited = limits.entry_count != ~std::size_t{0};
  if (count_limited) {
    // Refuse archives that declare too many entries before the central
    // directory is parsed.
    auto declared = precheck_entry_count(archive.view());
    KAVLO_TRY(declared);
    if (*declared > limits.entry_count) return std::unexpected(OpcError::limit_exceeded("entry count", limits.entry_count));
  }

  auto zip = ZipArchive::open(archive);
  if (!zip) return std::unexpected(OpcError::from_zip(std::move(zip.error())));
  if (count_limited && zip->size() > limits.entry_count)
    return std::unexpected(OpcError::limit_exceeded("entry count", limits.entry_count));

  ArchiveEntries table;
  table.entries.reserve(zip->size());
  // The entries before the first that fails; a name folding like an
  // earlier one's is found among them once they are indexed, and comes
  // first when it lies before the failing entry, as a walk in order finds it.
  auto failure = add_archive_entries(*zip, limits, payloads, table);
  KAVLO_TRY(index_or_duplicate(table));
  if (!failure) return std::unexpected(std::move(failure.error()));
  return table;
}

}  // namespace

std::expected<ArchiveEntries, OpcError> read_archive_entries(const base::SharedBytes& archive, const PackageLimits& limits) {
  return archive_entries(archive, limits, Payloads::Deferred);
}

const ArchiveEntry* find_archive_entry(const ArchiveEntries& table, std::string_view name) {
  const std::size_t at = is_folded_part_name(name) ? table.find_folded(name) : table.find_folded(fold_part_name(name));
  return at == ArchiveEntries::npos ? nullptr : &table.entries[at];
}

std::size_t ArchiveEntries::index_entries() {
  std::size_t bytes = 0;
  for (const ArchiveEntry& e : entries) bytes += e.name.size() + 1;
  folded_names.clear();
  folded_names.reserve(bytes);
  by_folded_name.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    by_folded_name[i] = Folded{i, folded_names.size(), name.size() + 1};
    folded_names.push_back('/');
    for (char c : name) folded_names.push_back(base::lower_ascii(c));
  }
  // Entries whose names fold alike stay in table order.
  std::stable_sort(by_folded_name.begin(), by_folded_name.end(),
                   [&](const Folded& x, const Folded& y) { return folded_name(x) < folded_name(y); });
  // Every entry after the first of its folded name repeats it: the first
  // of those in table order is the one a walk in order finds.
  std::size_t first = npos;
  for (std::size_t k = 1; k < by_folded_name.size(); ++k)
    if (folded_name(by_folded_name[k - 1]) == folded_name(by_folded_name[k]))
      first = std::min(first, by_folded_name[k].entry);
  return first;
}

std::size_t ArchiveEntries::find_folded(std::string_view folded) const {
  auto it = std::lower_bound(by_folded_name.begin(), by_folded_name.end(), folded,
                             [&](const Folded& f, std::string_view name) { return folded_name(f) < name; });
  return it != by_folded_name.end() && folded_name(*it) == folded ? it->entry : npos;
}

std::unordered_map<std::string, base::SharedBytes> collect_invalid_xml_parts(const ArchiveEntries& table,
                                                                       const ContentTypes& content_types) {
  std::unordered_map<std::string, base::SharedBytes> out;
  for (const ArchiveEntry& e : table.entries)
    if (!e.payload.is_deferred() && is_xml_part(content_types, e.name) && find_forbidden_xml_character(e.payload))
      out.emplace(e.name, e.payload);
  return out;
}

namespace {

// The UTF-8 payload of an XML part stored as UTF-16, or nothing: the part
// is not XML, not UTF-16, or not valid UTF-16 (then it is kept as read, and
// whoever parses it reports the problem).
// `name` is the entry's name.
std::optional<base::SharedBytes> utf8_payload_of_utf16_part(const ContentTypes& content_types, const ArchiveEntry& e,
                                                            std::string_view name) {
  // An entry left unread is kept as read, whatever it holds.
  if (e.payload.is_deferred() || !xml::detect_utf16(e.payload.view()) || !is_xml_part(content_types, name))
    return std::nullopt;
  auto utf8 = xml::transcode_utf16_document(e.payload.view());
  if (!utf8 || !*utf8) return std::nullopt;
  return base::SharedBytes(std::move(**utf8));
}

// The part of `parts` (transcoded parts of the package the entries were
// written from) whose bytes as read are `payload`.
const TranscodedPart* transcoded_before(const std::shared_ptr<const TranscodedParts>& parts, const std::string& key,
                                        const base::SharedBytes& payload) {
  if (!parts || parts->empty()) return nullptr;
  auto it = parts->find(key);
  return it != parts->end() && it->second.stored.same_buffer(payload) ? &it->second : nullptr;
}

// The payload of an XML part left unread at opening: its bytes as read,
// read when first asked for and given as UTF-8 when they are UTF-16, with
// the package's one transcoder, once. Bytes that are not UTF-16, or not
// valid UTF-16, are given as they are (whoever parses them reports the
// problem); a failure to read them is the failure of the bytes as read.
class OnDemandUtf8Payload final : public base::DeferredBytes {
 public:
  explicit OnDemandUtf8Payload(base::SharedBytes stored) : stored_(std::move(stored)) {}
  // What the limits count is the bytes as read: the package holds and
  // writes those.
  std::size_t size_bound() const override { return stored_.size_bound(); }

 protected:
  std::expected<base::SharedBytes, std::string> read() const override {
    auto bytes = stored_.checked_view();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (xml::detect_utf16(*bytes))
      if (auto utf8 = xml::transcode_utf16_document(*bytes); utf8 && *utf8) return base::SharedBytes(std::move(**utf8));
    // The bytes as read, in their own buffer.
    return stored_.slice(0, bytes->size());
  }
  std::expected<void, std::string> verify() const override { return stored_.check(); }

 private:
  base::SharedBytes stored_;
};

// A set read from `bytes` when `before` (a set of the package the entries
// were written from) was read from that very buffer: the same list and
// counter a fresh read gives, without parsing.
bool read_from_same_buffer(const RelationshipSet* before, const base::SharedBytes& bytes) {
  return before != nullptr && before->snapshot && before->snapshot->bytes.same_buffer(bytes);
}

// The counter a fresh read of a list gives.
std::uint32_t counter_after(const RelationshipList& list) {
  std::uint32_t largest = 0;
  for (const Relationship& r : list)
    if (auto n = detail::relationship_id_number(r.id); n && *n > largest) largest = *n;
  return detail::next_counter(largest);
}

// Whether a set that has a snapshot still holds the list read with it.
bool rereads_list_as_is(const RelationshipSet& set) { return set.relationships == set.snapshot->relationships; }

std::optional<RelationshipSet> reread_unchanged_set(const RelationshipSet* before, const base::SharedBytes& bytes) {
  if (!read_from_same_buffer(before, bytes)) return std::nullopt;
  RelationshipSet set;
  set.snapshot = before->snapshot;
  set.relationships = before->snapshot->relationships;
  set.next_id = counter_after(set.relationships);
  return set;
}

std::expected<RelationshipSet, OpcError> read_set(const RelationshipSet* before, const base::SharedBytes& bytes) {
  if (auto same = reread_unchanged_set(before, bytes)) return std::move(*same);
  return read_relationships_xml(bytes);
}

// What reading `bytes` gives when they are the generated form of `written`'s
// list (write_relationships_xml of a set whose list is not its snapshot's):
// the writer escapes every character the reader would normalise, and Ids are
// unique once written, so the reader gives back that very list, with its
// counter, and the bytes as the snapshot. Bytes that are not UTF-8 are left
// to the reader, which refuses them.
RelationshipSet generated_set(const RelationshipSet& written, const base::SharedBytes& bytes,
                              std::optional<std::uint32_t> counter = std::nullopt) {
  RelationshipSet set;
  set.relationships = written.relationships;
  // A list is written only once its Ids were found unique.
  set.snapshot = make_snapshot_of_generated_form(bytes, set.relationships);
  set.next_id = counter ? *counter : counter_after(set.relationships);
  return set;
}

// counter_after(list) for a list made from the list of `before`, a set as
// a fresh read gives it (its counter is counter_after of its list), by
// changing a stretch of it: the Ids of the head and the tail the two hold
// alike need not be read again, as long as the largest number stands
// outside the stretch `before` lost.
std::uint32_t counter_after_changing(const RelationshipSet& before, const RelationshipList& list) {
  const RelationshipList& was = before.relationships;
  // Counter 1 follows both no numbered Id and the largest one.
  if (before.next_id == 1) return counter_after(list);
  const std::size_t head = list.common_prefix(was);
  const std::size_t tail = std::min(std::min(list.size(), was.size()) - head, list.common_suffix(was));
  std::uint32_t largest = before.next_id - 1;
  for (std::size_t i = head; i < was.size() - tail; ++i)
    if (auto n = detail::relationship_id_number(was[i].id); n && *n == largest) return counter_after(list);
  for (std::size_t i = head; i < list.size() - tail; ++i)
    if (auto n = detail::relationship_id_number(list[i].id); n && *n > largest) largest = *n;
  return detail::next_counter(largest);
}

std::optional<RelationshipSet> reread_generated_set(const RelationshipSet& written, const base::SharedBytes& bytes) {
  if (!base::is_valid_utf8(bytes.view())) return std::nullopt;
  return generated_set(written, bytes);
}

// Whether an entry's data is still to be read: its payload is deferred, or
// not made yet.
bool unread(const ArchiveEntry& e) { return e.pending || e.payload.is_deferred(); }

// The payloads still pending become deferred sources, read when first
// asked for, as read_archive_entries makes them.
void defer_pending(ArchiveEntries& table) {
  for (ArchiveEntry& e : table.entries) {
    if (!e.pending) continue;
    e.payload = base::SharedBytes::deferred(deferred_entry_data(*e.data));
    e.pending = false;
  }
}

// Reads the entries an opening needs, under the XML limit.
class OpenReading {
 public:
  OpenReading(const PackageLimits& limits, bool copy_stored) : limits_(limits), copy_stored_(copy_stored) {}

  // Reads an entry's data now, when it was not read yet; counts it against
  // the XML limit.
  std::expected<void, OpcError> read(ArchiveEntry& e) {
    if (!unread(e) || !e.data) return {};
    const std::uint64_t room = limits_.xml_size - read_;
    if (e.data->declared_size > room) return std::unexpected(OpcError::limit_exceeded("XML size", limits_.xml_size));
    auto payload = inflater_.read(*e.data, room);
    if (!payload) {
      if (payload.error().kind == ZipReadError::Kind::OverLimit)
        return std::unexpected(OpcError::limit_exceeded("XML size", limits_.xml_size));
      return std::unexpected(OpcError::io(payload.error().message()));
    }
    read_ += payload->size();
    // A stored entry is a slice of the archive: when someone else owns the
    // archive, the model (which keeps slices of std::string buffers) gets a
    // copy.
    if (copy_stored_ && !payload->buffer()) e.payload = base::SharedBytes(std::string(payload->view()));
    else e.payload = std::move(*payload);
    e.pending = false;
    return {};
  }

 private:
  const PackageLimits& limits_;
  bool copy_stored_;
  std::uint64_t read_ = 0;
  EntryInflater inflater_;  // one set of decoding tables for every entry read
};

// How a relationship reaches an entry, by entry of `table`.
enum Reach : char {
  kUnreached = 0,  // no internal relationship reaches it
  kAtOpening = 1,  // read at opening (when XML)
  kOnDemand = 2,   // only as a chart, or from one: read when the chart is asked for
};

// How the internal relationships of the package and of its sets reach the
// entries of `table`. A chart part, reached by a chart relationship, is read
// when the chart is asked for, and so are the parts its own relationships
// reach (workbook, style, colours), whatever type those relationships have;
// a part that another relationship reaches too is read at opening as ever.
std::vector<char> reached_entries(const ArchiveEntries& table, const Package& package) {
  std::vector<char> out(table.entries.size(), kUnreached);
  std::string folded;  // one buffer serves every target
  folded.reserve(longest_folded_name(table));
  // The entry of the normal part name in `folded` (folding it only lowers
  // its letters), or npos.
  auto entry_of_folded = [&] {
    for (char& c : folded) c = base::lower_ascii(c);
    return table.find_folded(folded);
  };
  auto entry_of = [&](std::string_view name) {
    folded.assign(name);
    return entry_of_folded();
  };
  // A resolved target is normal.
  auto target_of = [&](std::string_view source, const Relationship& r) {
    resolve_relationship_target_into(folded, source, r.target);
    return entry_of_folded();
  };
  // The chart parts, by entry: their sets are followed only when a chart is read.
  std::vector<char> charts;
  package.relationship_sets.for_each([&](const RelationshipSetMap::Entry& e) {
    e.value.relationships.for_each_of_types({kChartRelationshipType}, [&](const Relationship& r) {
      if (r.type != kChartRelationshipType || is_external_target_mode(r)) return;
      if (const std::size_t at = target_of(e.key, r); at != ArchiveEntries::npos) {
        if (charts.empty()) charts.assign(table.entries.size(), 0);
        charts[at] = 1;
      }
    });
  });
  // The sets of chart parts, followed after the others.
  std::vector<const RelationshipSetMap::Entry*> chart_sets;
  auto add = [&](std::string_view source, const RelationshipSet& set) {
    for (const Relationship& r : set.relationships) {
      if (is_external_target_mode(r) || r.type == kChartRelationshipType) continue;
      if (const std::size_t at = target_of(source, r); at != ArchiveEntries::npos) out[at] = kAtOpening;
    }
  };
  add("/", package.package_relationships);
  package.relationship_sets.for_each([&](const RelationshipSetMap::Entry& e) {
    if (!charts.empty()) {
      const std::size_t source = entry_of(e.key);
      if (source != ArchiveEntries::npos && charts[source]) {
        chart_sets.push_back(&e);
        return;
      }
    }
    add(e.key, e.value);
  });
  if (charts.empty()) return out;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (charts[i] && out[i] == kUnreached) out[i] = kOnDemand;
  for (const RelationshipSetMap::Entry* e : chart_sets)
    for (const Relationship& r : e->value.relationships) {
      if (is_external_target_mode(r)) continue;
      if (const std::size_t at = target_of(e->key, r); at != ArchiveEntries::npos && out[at] == kUnreached)
        out[at] = kOnDemand;
    }
  return out;
}

// Flags, by entry of `table`, the XML parts among the entries.
std::vector<char> xml_entries(const ArchiveEntries& table, const ContentTypes& content_types) {
  std::vector<char> out;
  out.reserve(table.entries.size());
  for (const ArchiveEntry& e : table.entries) out.push_back(is_xml_part(content_types, e.name) ? 1 : 0);
  return out;
}

// Reads a deferred entry now when the entries are those of an archive being opened.
std::expected<void, OpcError> read_now(OpenReading* reading, const ArchiveEntry* e) {
  if (reading == nullptr || e == nullptr) return {};
  return reading->read(const_cast<ArchiveEntry&>(*e));
}

// Whether an entry holds a relationship set other than the package's.
bool is_part_relationships_entry(const ArchiveEntry& e) {
  return ends_with_rels(e.name) && !part_names_equal(e.name, kPackageRelationshipsEntry);
}

// The package relationships and every relationship set of the table, in
// table order. Gives how many entries hold relationships.
std::expected<std::size_t, OpcError> read_relationship_sets(const ArchiveEntries& table, const Package* written_from,
                                                            OpenReading* reading, Package& package) {
  const ArchiveEntry* rels = find_archive_entry(table, kPackageRelationshipsEntry);
  if (rels != nullptr) {
    KAVLO_TRY(read_now(reading, rels));
    auto set = read_set(written_from ? &written_from->package_relationships : nullptr, rels->payload);
    KAVLO_TRY(set);
    package.package_relationships = std::move(*set);
  } else {
    package.package_relationships = RelationshipSet::fresh();
  }
  const auto part_sets = static_cast<std::size_t>(
      std::count_if(table.entries.begin(), table.entries.end(), is_part_relationships_entry));
  package.relationship_sets.reserve(part_sets);
  for (const ArchiveEntry& entry : table.entries) {
    if (!is_part_relationships_entry(entry)) continue;
    KAVLO_TRY(read_now(reading, &entry));
    std::string source = source_part_of_relationships_part(entry.name);
    auto set = read_set(written_from ? written_from->relationship_set(source) : nullptr, entry.payload);
    KAVLO_TRY(set);
    package.relationship_sets.insert_exact(std::move(source), std::move(*set));
  }
  return part_sets + (rels != nullptr ? 1 : 0);
}

// What the entries' parts are read as, beside the table.
struct EntryFlags {
  std::vector<char> reached;  // how internal relationships reach the entry (Reach)
  std::vector<char> xml;      // the entry is an XML part
};

// Whether an entry's folded name is that of a part the package keeps
// beside its parts: the content types or a relationships entry.
bool kept_beside_parts(const ArchiveEntry& e, std::string_view folded) {
  return folded == folded_content_types() || folded == folded_package_relationships() || ends_with_rels(e.name);
}

// Stores every part of the table in the package (transcoding XML parts
// stored as UTF-16 that a relationship reaches: now when they were read,
// when first asked for when they are left for a chart), and the archive
// cache.
// `relationships_entries` entries of the table hold relationships. The
// name of every part entry is taken over as its part name, so the table is
// of no further use: the names of entries read from an archive have room
// for the "/" put in front, and become part names without a copy.
void store_parts(ArchiveEntries& table, std::shared_ptr<const ArchiveCache> cache, const Package* written_from,
                 const EntryFlags& flags, std::size_t relationships_entries, Package& package) {
  std::shared_ptr<ArchiveCache> fresh_cache;
  if (!cache) {
    fresh_cache = std::make_shared<ArchiveCache>();
    std::size_t compressed = 0, name_bytes = 0;
    for (const ArchiveEntry& e : table.entries)
      if (e.compressed) {
        ++compressed;
        name_bytes += e.name.size() + 1;
      }
    fresh_cache->reserve(compressed, name_bytes);
    // Added in the order of the folded names, which the table's index
    // holds (no two fold alike): the cache is sealed without a sort.
    for (const ArchiveEntries::Folded& f : table.by_folded_name) {
      const ArchiveEntry& e = table.entries[f.entry];
      if (e.compressed) fresh_cache->add(table.folded_name(f), ArchiveCacheEntry{e.payload, *e.compressed});
    }
  }
  std::shared_ptr<TranscodedParts> transcoded, on_demand;
  // The folded names lie in table order: the entry at hand's starts at `at`.
  std::size_t at = 0;
  // Every entry but the content types and the relationships entries is a part.
  package.parts.reserve(table.entries.size() - std::min(table.entries.size(), relationships_entries + 1));
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    ArchiveEntry& e = table.entries[i];
    const std::string_view folded = std::string_view(table.folded_names).substr(at, e.name.size() + 1);
    at += folded.size();
    if (kept_beside_parts(e, folded)) continue;
    std::string key = std::move(e.name);
    key.insert(key.begin(), '/');
    const std::string_view name = std::string_view(key).substr(1);
    const TranscodedPart* before =
        written_from != nullptr ? transcoded_before(written_from->transcoded_parts, key, e.payload) : nullptr;
    if (before != nullptr && flags.xml[i]) {
      // Written back as read: the payload transcoded then, not a new copy.
      if (!transcoded) transcoded = std::make_shared<TranscodedParts>();
      transcoded->emplace(key, *before);
      package.parts.insert_exact(std::move(key), before->utf8);
      continue;
    }
    if (auto utf8 = flags.reached[i] != kUnreached ? utf8_payload_of_utf16_part(package.content_types, e, name)
                                                   : std::nullopt) {
      if (!transcoded) transcoded = std::make_shared<TranscodedParts>();
      transcoded->emplace(key, TranscodedPart{*utf8, e.payload});
      package.parts.insert_exact(std::move(key), std::move(*utf8));
      continue;
    }
    if (flags.reached[i] == kOnDemand && flags.xml[i] && e.payload.is_deferred()) {
      // Read, and transcoded when UTF-16, when first asked for; the payload
      // made for the package the entries were written from is taken over,
      // with what it read.
      const TranscodedPart* made =
          written_from != nullptr ? transcoded_before(written_from->transcoded_on_demand, key, e.payload) : nullptr;
      TranscodedPart part = made != nullptr ? *made
                                            : TranscodedPart{base::SharedBytes::deferred(
                                                                 std::make_shared<const OnDemandUtf8Payload>(e.payload)),
                                                             e.payload};
      if (!on_demand) on_demand = std::make_shared<TranscodedParts>();
      package.parts.insert_exact(key, part.utf8);
      on_demand->emplace(std::move(key), std::move(part));
      continue;
    }
    // The table is of no further use: the payload is moved, not shared.
    package.parts.insert_exact(std::move(key), std::move(e.payload));
  }
  if (fresh_cache) {
    fresh_cache->seal();
    package.archive_cache = std::move(fresh_cache);
  } else {
    package.archive_cache = std::move(cache);
  }
  package.transcoded_parts = std::move(transcoded);
  package.transcoded_on_demand = std::move(on_demand);
}

// Lists the XML entries found clean, or keeps the ones that are not
// verbatim, as read_package and package_from_entries need.
void note_xml_cleanliness(const ArchiveEntries& table, const ArchiveEntry* content_types_entry,
                          const Package* written_from, const EntryFlags& flags, Package& package) {
  if (written_from == nullptr) {
    // Every XML entry is scanned once here; the ones found clean are listed
    // so that writing them again needs no scan.
    auto clean = std::make_shared<XmlCleanBuffers>();
    clean->reserve(table.entries.size());
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
      const ArchiveEntry& e = table.entries[i];
      // Entries left unread are written back as read.
      if (e.payload.is_deferred()) continue;
      const bool xml = flags.xml[i] != 0;
      if (!xml && !ends_with_rels(e.name) && &e != content_types_entry) continue;
      if (!find_forbidden_xml_character(e.payload)) clean->add(e.payload);
      else if (xml) package.verbatim_xml_parts.emplace(e.name, e.payload);
    }
    clean->seal();
    package.xml_clean = std::move(clean);
    return;
  }
  // The writer let an XML entry through with a character XML 1.0 forbids
  // only when it still held the bytes as read: exactly those stay verbatim.
  for (const auto& [name, bytes] : written_from->verbatim_xml_parts) {
    const ArchiveEntry* entry = find_archive_entry(table, name);
    if (entry != nullptr && entry->payload.view() == bytes.view() && is_xml_part(package.content_types, entry->name))
      package.verbatim_xml_parts.emplace(entry->name, entry->payload);
  }
}

// The package held by a table of entries. Without `cache`, the compressed
// streams of the table's deflated entries become the archive cache. With
// `written_from`, the package the entries were written from, what was read
// from a buffer the entries still share is taken over instead of read again.
// With `reading`, the entries are those of an archive being opened: what the
// package is made of is read on the way (see read_package), the rest stays
// deferred. The parts take the names of their entries over: the table is of
// no use afterwards.
std::expected<Package, OpcError> package_from_archive_entries(ArchiveEntries& table,
                                                              std::shared_ptr<const ArchiveCache> cache,
                                                              const Package* written_from, OpenReading* reading) {
  Package package;
  const ArchiveEntry* content_types_entry = find_archive_entry(table, kContentTypesEntry);
  if (content_types_entry == nullptr)
    return std::unexpected(OpcError::part_not_found(std::string(kContentTypesEntry)));
  KAVLO_TRY(read_now(reading, content_types_entry));
  if (written_from != nullptr && written_from->content_types_as_read &&
      written_from->content_types_as_read->source.same_buffer(content_types_entry->payload)) {
    package.content_types = written_from->content_types_as_read->entries;
  } else {
    auto content_types = read_content_types(content_types_entry->payload);
    KAVLO_TRY(content_types);
    package.content_types = std::move(*content_types);
  }
  KAVLO_TRY_ASSIGN(const std::size_t relationships_entries, read_relationship_sets(table, written_from, reading, package));

  // Only the XML parts some relationship reaches are read at opening (in
  // archive order), but for charts and what only they reach, and only
  // those are transcoded from UTF-16; charts are transcoded when they are
  // read. The others stay as read, whether the entries come from an
  // archive or not.
  const EntryFlags flags{reached_entries(table, package), xml_entries(table, package.content_types)};
  if (reading != nullptr) {
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
      const ArchiveEntry& e = table.entries[i];
      if (!unread(e) || ends_with_rels(e.name) || !flags.xml[i] || flags.reached[i] != kAtOpening) continue;
      KAVLO_TRY(read_now(reading, &e));
    }
  }
  defer_pending(table);
  note_xml_cleanliness(table, content_types_entry, written_from, flags, package);
  // Both readings of the same bytes give the same table.
  package.content_types_as_read = ContentTypesAsRead{content_types_entry->payload, package.content_types};
  // Last: the parts take the entries' names over.
  store_parts(table, std::move(cache), written_from, flags, relationships_entries, package);
  return package;
}

// The map entries `write_package_entries` wrote, in writing order: pointers
// into the package, valid while it is not changed.
struct WriteOrder {
  std::vector<const RelationshipSetMap::Entry*> sets;
  std::vector<const PartMap::Entry*> parts;
  // By set: the set's list is the list its snapshot was read with.
  std::vector<bool> set_as_read;
  // Every key is normal, and no part name ends in ".rels" or is
  // "/[Content_Types].xml".
  bool names_normal = false;
};

// The package a reading back of what `written_from` wrote gives when its maps
// are taken over: the sets read again put in, with the package
// relationships and the content types given; `types_as_read` gets the table.
Package taken_over_package(const Package& written_from, RelationshipSet package_relationships, ContentTypes types,
                           std::vector<std::pair<std::string, RelationshipSet>> reread,
                           ContentTypesAsRead types_as_read) {
  Package package;
  package.package_relationships = std::move(package_relationships);
  package.content_types = std::move(types);
  package.parts = written_from.parts;
  package.relationship_sets = written_from.relationship_sets;
  for (auto& [key, set] : reread) package.relationship_sets.insert_exact(std::move(key), std::move(set));
  package.archive_cache = written_from.archive_cache;
  if (!package.archive_cache) package.archive_cache = std::make_shared<const ArchiveCache>();
  package.transcoded_parts = written_from.transcoded_parts;
  package.transcoded_on_demand = written_from.transcoded_on_demand;
  types_as_read.entries = package.content_types;
  package.content_types_as_read = std::move(types_as_read);
  return package;
}

// The package a fresh reading of `entries` gives, built by taking over the
// maps of `written_from` (the package the entries were written from) instead
// of rebuilding them: every part entry must be the part of `written_from`
// under the same normal name and the same buffer, and every relationships
// entry must come from the set of `written_from` it names. Sets whose entries
// are their snapshot bytes are kept as they are; the others are read from
// their bytes. Null whenever anything differs from that picture (names that
// are not normal or fold alike, a limit reached, a verbatim part, bytes that
// do not read): the full reading then gives the package or the error.
std::optional<Package> take_over_written_package(const PackageEntries& entries, const PackageLimits& limits,
                                                 const Package& written_from, const WriteOrder* order) {
  if (!written_from.verbatim_xml_parts.empty()) return std::nullopt;
  // A content-type table that is still the bytes it was read from is taken
  // as read; a changed one (an edit that added or removed a part) is read
  // from its new entry, as a full reading would. Under a changed table a
  // part could become XML, which a full reading would transcode when it is
  // UTF-16: such packages, and those holding transcoded parts, go the full way.
  const bool types_as_read = written_from.content_types_as_read &&
                             written_from.content_types_as_read->source.same_buffer(entries.content_types_xml);
  std::optional<ContentTypes> fresh_types;
  if (!types_as_read) {
    if (written_from.transcoded_parts && !written_from.transcoded_parts->empty()) return std::nullopt;
    // The new entry is the generated form of the table (write_content_types_xml
    // gives the bytes as read only while the table equals them): every value
    // is escaped so that it reads back as it stands, and no two keys fold
    // alike, so reading it gives the table itself. Bytes that are not UTF-8
    // are left to the reader.
    if (order != nullptr && base::is_valid_utf8(entries.content_types_xml.view())) {
      fresh_types = written_from.content_types;
    } else {
      auto read = read_content_types(entries.content_types_xml.view());
      if (!read) return std::nullopt;
      fresh_types = std::move(*read);
    }
  }
  // With the order, the entries were written from `written_from` a moment
  // ago: what writing checked need not be checked again.
  if (order == nullptr &&
      (written_from.parts.first_folded_duplicate() || written_from.relationship_sets.first_folded_duplicate()))
    return std::nullopt;
  const bool names_known_normal = order != nullptr && order->names_normal;

  std::uint64_t total = 0;
  auto within_limits = [&](const base::SharedBytes& payload) {
    const std::uint64_t size = payload.size_bound();
    if (size > limits.part_size || size > limits.total_uncompressed_size - total) return false;
    total += size;
    return true;
  };
  if (!within_limits(entries.content_types_xml) || !within_limits(entries.package_relationships_xml))
    return std::nullopt;

  // Parts: the same names, in the same order, on the same buffers. The
  // order the entries were written in is taken when it is known.
  std::vector<const PartMap::Entry*> sorted_parts;
  if (order == nullptr) sorted_parts = written_from.parts.sorted();
  const auto& parts = order != nullptr ? order->parts : sorted_parts;
  if (parts.size() != entries.parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& [name, bytes] = entries.parts[i];
    // A transcoded part still holding its transcoded payload was written as
    // its bytes as read, and reading those again gives that payload.
    const base::SharedBytes& written = written_from.stored_bytes(parts[i]->key, parts[i]->value);
    if ((order == nullptr && parts[i]->key != name) || !written.same_buffer(bytes) || !within_limits(bytes))
      return std::nullopt;
    if (fresh_types && !bytes.is_deferred() && xml::detect_utf16(bytes.view()) &&
        is_xml_part(*fresh_types, parts[i]->key))
      return std::nullopt;
    if (!names_known_normal && !is_plain_part_name(name)) return std::nullopt;
  }

  // Relationship sets: unchanged ones are kept, the others read again.
  std::vector<const RelationshipSetMap::Entry*> sorted_sets;
  if (order == nullptr) sorted_sets = written_from.relationship_sets.sorted();
  const auto& sets = order != nullptr ? order->sets : sorted_sets;
  if (sets.size() != entries.relationship_parts.size()) return std::nullopt;
  std::vector<std::pair<std::string, RelationshipSet>> reread;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const auto& [name, bytes] = entries.relationship_parts[i];
    const RelationshipSetMap::Entry& set = *sets[i];
    if (!within_limits(bytes)) return std::nullopt;
    if (order == nullptr && (!is_normal_part_name(set.key) || name != relationships_part_name(set.key)))
      return std::nullopt;
    if (order != nullptr && !names_known_normal) return std::nullopt;
    if (read_from_same_buffer(&set.value, bytes)) {
      // Most sets are unchanged since they were read: they are kept without
      // copying their list.
      const bool as_read = order != nullptr ? order->set_as_read[i] : rereads_list_as_is(set.value);
      if (!as_read || set.value.next_id != counter_after(set.value.snapshot->relationships))
        reread.emplace_back(set.key, *reread_unchanged_set(&set.value, bytes));
      continue;
    }
    // The written form of a changed list reads back to that list.
    if (order != nullptr && !order->set_as_read[i]) {
      if (auto trusted = reread_generated_set(set.value, bytes)) {
        reread.emplace_back(set.key, std::move(*trusted));
        continue;
      }
    }
    auto fresh = read_relationships_xml(bytes);
    if (!fresh) return std::nullopt;
    reread.emplace_back(set.key, std::move(*fresh));
  }

  auto package_rels = read_set(&written_from.package_relationships, entries.package_relationships_xml);
  if (!package_rels) return std::nullopt;
  // Entries just written from `written_from` hold a new table in its
  // generated form.
  const bool generated = types_as_read ? written_from.content_types_as_read->generated : order != nullptr;
  return taken_over_package(written_from, std::move(*package_rels),
                            fresh_types ? std::move(*fresh_types) : written_from.content_types_as_read->entries,
                            std::move(reread), ContentTypesAsRead{entries.content_types_xml, {}, generated});
}

}  // namespace

std::expected<Package, OpcError> read_package(const base::SharedBytes& archive, const PackageLimits& limits) {
  // The payloads the opening reads are never made deferred sources first.
  auto read = archive_entries(archive, limits, Payloads::Pending);
  KAVLO_TRY(read);
  OpenReading reading(limits, !archive.buffer());
  return package_from_archive_entries(*read, nullptr, nullptr, &reading);
}

namespace {

// Adds the entries in writing order, checking each against the limits, up
// to the first that fails.
std::expected<void, OpcError> add_package_entries(const PackageEntries& entries, const PackageLimits& limits,
                                                  ArchiveEntries& table) {
  std::uint64_t total = 0;
  auto add = [&](std::string_view entry_name, const base::SharedBytes& payload) -> std::expected<void, OpcError> {
    const std::uint64_t size = payload.size_bound();
    if (size > limits.part_size) return std::unexpected(OpcError::limit_exceeded("part size", limits.part_size));
    if (size > limits.total_uncompressed_size - total)
      return std::unexpected(OpcError::limit_exceeded("total uncompressed size", limits.total_uncompressed_size));
    total += size;
    // With room for the "/" the part name puts in front, as a name read
    // from an archive has.
    std::string name;
    name.reserve(entry_name.size() + 1);
    name.append(entry_name);
    table.entries.push_back(ArchiveEntry{entry_name_of(std::move(name)), payload, std::nullopt, std::nullopt});
    return {};
  };
  KAVLO_TRY(add(kContentTypesEntry, entries.content_types_xml));
  KAVLO_TRY(add(kPackageRelationshipsEntry, entries.package_relationships_xml));
  for (const auto& [name, bytes] : entries.relationship_parts)
    KAVLO_TRY(add(name, bytes));
  for (const auto& [name, bytes] : entries.parts)
    KAVLO_TRY(add(name, bytes));
  return {};
}

}  // namespace

std::expected<Package, OpcError> package_from_entries(const PackageEntries& entries, const PackageLimits& limits,
                                                      const Package* written_from) {
  const std::size_t count = 2 + entries.relationship_parts.size() + entries.parts.size();
  if (limits.entry_count != ~std::size_t{0} && count > limits.entry_count)
    return std::unexpected(OpcError::limit_exceeded("entry count", limits.entry_count));

  if (written_from != nullptr) {
    if (auto taken = take_over_written_package(entries, limits, *written_from, nullptr)) {
      taken->xml_clean = entries.xml_clean;
      return std::move(*taken);
    }
  }

  ArchiveEntries table;
  table.entries.reserve(count);
  // As read_archive_entries: a name folding like an earlier one's before
  // the first entry over a limit comes first.
  auto failure = add_package_entries(entries, limits, table);
  KAVLO_TRY(index_or_duplicate(table));
  if (!failure) return std::unexpected(std::move(failure.error()));
  std::shared_ptr<const ArchiveCache> cache;
  if (written_from != nullptr) cache = written_from->archive_cache;
  if (!cache) cache = std::make_shared<const ArchiveCache>();
  auto package = package_from_archive_entries(table, std::move(cache), written_from, nullptr);
  if (package && entries.xml_clean) package->xml_clean = entries.xml_clean;
  return package;
}

std::expected<Package, OpcError> read_package_from_slice(const base::SharedBytes& archive) {
  return read_package(archive, PackageLimits::presentation());
}

std::expected<Package, OpcError> read_package_from_slice(std::string_view archive) {
  return read_package(base::SharedBytes(std::string(archive)), PackageLimits::presentation());
}

std::expected<std::string, OpcError> read_named_file(const std::filesystem::path& path, std::uint64_t size_limit,
                                                     std::string_view limit_kind) {
  // Opened without blocking: a FIFO that no one writes to would otherwise
  // keep open(2) waiting for a writer forever.
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(system_error_of(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  // Only a regular file has a size to read at once: a directory, a device
  // (/dev/zero never ends) or a FIFO is refused before anything is read,
  // and so is a file larger than the caller's bound.
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(system_error_of(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(system_error_of(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(OpcError::io(std::string(kNotRegularFile)));
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size > size_limit) return std::unexpected(OpcError::limit_exceeded(std::string(limit_kind), size_limit));
  if (size > SIZE_MAX / 2) return std::unexpected(system_error_of(EFBIG));

  // One read of the size the file had when it was opened. A file that
  // shrinks meanwhile gives a shorter buffer, one that grows is read to
  // its size then: either way the bytes are ours, whatever happens to the
  // file afterwards.
  std::string buffer;
  std::size_t filled = 0;
  const std::size_t want = static_cast<std::size_t>(size);
  bool failed = false;
  int err = 0;
  buffer.resize_and_overwrite(want, [&](char* p, std::size_t) {
    while (filled < want) {
      const std::size_t step = std::min<std::size_t>(want - filled, std::size_t{1} << 30);
      ssize_t got = ::read(fd, p + filled, step);
      if (got < 0) {
        if (errno == EINTR) continue;
        failed = true;
        err = errno;
        break;
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    return filled;
  });
  if (failed) return std::unexpected(system_error_of(err));
  return buffer;
}

bool is_not_regular_file(const OpcError& error) {
  const auto* io = std::get_if<OpcError::Io>(&error.value);
  return io != nullptr && io->os_errno == 0 && io->message == kNotRegularFile;
}

void name_file_in(OpcError& error, const std::filesystem::path& path) {
  if (auto* io = std::get_if<OpcError::Io>(&error.value))
    io->message = base::utf8_lossy(path.native()) + ": " + io->message;
}

std::expected<Package, OpcError> read_package_from_file(const std::filesystem::path& path, const PackageLimits& limits) {
  auto bytes = read_named_file(path, limits.archive_size, "package size");
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return read_package(base::SharedBytes(std::move(*bytes)), limits);
}

std::expected<void, OpcError> check_payload(const base::SharedBytes& payload) {
  if (auto checked = payload.check(); !checked) return std::unexpected(OpcError::io(std::move(checked.error())));
  return {};
}

std::expected<std::string_view, OpcError> payload_view(const base::SharedBytes& payload) {
  auto bytes = payload.checked_view();
  if (!bytes) return std::unexpected(OpcError::io(std::move(bytes.error())));
  return *bytes;
}

std::expected<Package, OpcError> read_workbook_package(const base::SharedBytes& archive, const PackageLimits& limits) {
  return read_package(archive, limits);
}

// --- Writing

namespace {

// validate_package without the Ids of the relationship sets other than the
// package relationships.
std::expected<void, OpcError> validate_names_and_types(const Package& package) {
  if (auto dup = package.parts.first_folded_duplicate()) return std::unexpected(OpcError::duplicate_part_name(*dup));
  if (auto dup = package.relationship_sets.first_folded_duplicate())
    return std::unexpected(OpcError::duplicate_part_name(*dup));
  if (package.content_types.defaults.first_folded_duplicate() ||
      package.content_types.overrides.first_folded_duplicate())
    return std::unexpected(OpcError::invalid_content_types());

  if (!relationship_ids_unique(package.package_relationships.relationships))
    return std::unexpected(OpcError::invalid_relationship());
  return {};
}

}  // namespace

std::expected<void, OpcError> validate_package(const Package& package) {
  if (auto valid = validate_names_and_types(package); !valid) return valid;
  bool all_unique = true;
  package.relationship_sets.for_each([&](const RelationshipSetMap::Entry& e) {
    if (all_unique && !relationship_ids_unique(e.value)) all_unique = false;
  });
  if (!all_unique) return std::unexpected(OpcError::invalid_relationship());
  return {};
}

namespace {

// Whether the entries written for the package's relationship sets and parts are
// known to fold apart from each other and from "[Content_Types].xml" and
// "_rels/.rels", given that no two keys of one map fold alike. Holds when
// every key is a normal part name and no part name ends in ".rels" or is
// "/[Content_Types].xml": a normal name folds to its lowered self; the
// relationships entry of a normal source folds to "/" + its lowered self,
// ends in a ".rels" segment longer than ".rels", and gives back the lowered
// source, so two of them fold alike only when their sources do.
// The maps keep both answers by chunk.
bool entry_names_fold_apart(const Package& package) {
  bool apart = true;
  package.relationship_sets.for_each_digest([&](const RelationshipSetDigest::Value& digest) {
    if (!digest.sources_normal) apart = false;
  });
  return apart && package.parts.total_digest().names_plain;
}

// Whether no relationship set of the package holds an Id twice.
bool relationship_ids_unique_in_every_set(const Package& package) {
  bool unique = true;
  package.relationship_sets.for_each_digest([&](const RelationshipSetDigest::Value& digest) {
    if (!digest.ids_unique) unique = false;
  });
  return unique;
}

}  // namespace

namespace {

// How write_entries_in_order lays out its entries.
enum class EntryLayout : std::uint8_t {
  // Named entries in byte order of their names: the entries themselves.
  Sorted,
  // Entries in no particular order and without names (the order tells
  // both), for a caller that reads them back through the order. Whether
  // writing fails does not depend on the order; which failure is met first
  // does, so a failure must be found again the sorted way.
  Unnamed,
};

// Every entry of the map, in byte order of the keys or in no order.
template <class Map>
std::vector<const typename Map::Entry*> entries_of_map(const Map& map, EntryLayout layout) {
  if (layout == EntryLayout::Sorted) return map.sorted();
  std::vector<const typename Map::Entry*> out;
  out.reserve(map.size());
  map.for_each([&](const typename Map::Entry& e) { out.push_back(&e); });
  return out;
}

// Whether `record` holds these very bytes for the part `key` as an XML part
// it found clean.
bool recorded_clean_part(const WrittenPackageRecord* record, const std::string& key, const base::SharedBytes& bytes) {
  if (record == nullptr) return false;
  const PartMap::Entry* entry = record->parts.find_exact(key);
  return entry != nullptr && entry->value.same_buffer(bytes) && is_xml_part(record->content_types, key);
}

// The same for the bytes a relationship set is written as.
bool recorded_clean_set(const WrittenPackageRecord* record, const std::string& key, const base::SharedBytes& bytes) {
  if (record == nullptr) return false;
  const RelationshipSetMap::Entry* entry = record->relationship_sets.find_exact(key);
  return entry != nullptr && entry->value.snapshot && entry->value.snapshot->bytes.same_buffer(bytes);
}

// The entries of `package`, laid out as `layout` says.
std::expected<PackageEntries, OpcError> write_entries_in_order(const Package& package, WriteOrder& order,
                                                               EntryLayout layout) {
  const bool named = layout == EntryLayout::Sorted;
  // The Ids of each relationship set are checked as the set is written
  // below: nothing written before can fail once the rest is valid.
  KAVLO_TRY(validate_names_and_types(package));

  PackageEntries out;
  auto content_types = write_content_types_xml(package);
  KAVLO_TRY(content_types);
  out.content_types_xml = std::move(*content_types);

  auto package_rels = write_relationships_xml(package.package_relationships);
  KAVLO_TRY(package_rels);
  out.package_relationships_xml = std::move(*package_rels);

  order.sets = entries_of_map(package.relationship_sets, layout);
  const auto& sets = order.sets;
  out.relationship_parts.reserve(sets.size());
  order.set_as_read.resize(sets.size());
  // Sets the maps know to hold unique Ids (most, by chunk) are not looked into.
  const bool ids_unique = relationship_ids_unique_in_every_set(package);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const RelationshipSet& set = sets[i]->value;
    if (!ids_unique && !relationship_ids_unique(set)) return std::unexpected(OpcError::invalid_relationship());
    // A set that still holds the list it was read with is written as the
    // bytes it was read from, as write_relationships_xml would.
    std::string name = named ? relationships_part_name(sets[i]->key) : std::string();
    if (set.snapshot && set.relationships == set.snapshot->relationships) {
      order.set_as_read[i] = true;
      out.relationship_parts.emplace_back(std::move(name), set.snapshot->bytes);
      continue;
    }
    // The Ids were found unique just above.
    out.relationship_parts.emplace_back(std::move(name), detail::write_relationships_xml_of_unique_ids(set));
  }

  order.parts = entries_of_map(package.parts, layout);
  const auto& parts = order.parts;
  out.parts.reserve(parts.size());
  for (const auto* part : parts)
    out.parts.emplace_back(named ? part->key : std::string(), package.stored_bytes(part->key, part->value));
  auto set_entry_name = [&](std::size_t i) { return relationships_part_name(sets[i]->key); };

  // No two entries may land on names that fold alike. Packages whose names
  // are all normal are shown free of such collisions without folding a
  // name; the others are checked name by name.
  order.names_normal = entry_names_fold_apart(package);
  if (!order.names_normal) {
    std::unordered_set<std::string> taken{folded_content_types(), folded_package_relationships()};
    taken.reserve(out.relationship_parts.size() + out.parts.size() + 2);
    for (std::size_t i = 0; i < sets.size(); ++i) {
      std::string name = set_entry_name(i);
      if (!taken.insert(fold_part_name(name)).second) return std::unexpected(OpcError::duplicate_part_name(name));
    }
    for (const auto* part : parts)
      if (!taken.insert(fold_part_name(part->key)).second)
        return std::unexpected(OpcError::duplicate_part_name(part->key));
  }

  // XML entries must hold only characters XML 1.0 can carry, unless they are
  // still exactly the bytes that were read. Buffers already found clean are
  // not scanned again; every clean buffer is listed for the next write.
  // The list for the next write keeps the known clean buffers met again
  // (flagged by position) and adds the ones found clean now.
  const XmlCleanBuffers* known_clean = package.xml_clean.get();
  std::vector<bool> kept(known_clean != nullptr ? known_clean->size() : 0);
  std::vector<base::SharedBytes> added;
  auto known = [&](const base::SharedBytes& bytes) {
    if (known_clean == nullptr) return false;
    const std::size_t at = known_clean->position_of(bytes);
    if (at == XmlCleanBuffers::npos) return false;
    kept[at] = true;
    return true;
  };
  // The entry name is made only for a buffer that fails the scan.
  auto check = [&](auto&& name_of, const base::SharedBytes& bytes) -> std::expected<void, OpcError> {
    if (known(bytes)) return {};
    auto found = find_forbidden_xml_character(bytes);
    if (!found) {
      added.push_back(bytes);
      return {};
    }
    const std::string full_name(name_of());
    std::string_view name = full_name;
    if (name.starts_with('/')) name.remove_prefix(1);
    auto verbatim = package.verbatim_xml_parts.find(std::string(name));
    if (verbatim != package.verbatim_xml_parts.end() && verbatim->second.view() == bytes.view()) return {};
    return std::unexpected(
        OpcError::invalid_xml_character("/" + std::string(name), found->code_point, found->line, found->column));
  };
  auto fixed = [](std::string_view name) { return [name] { return name; }; };
  KAVLO_TRY(check(fixed(kContentTypesEntry), out.content_types_xml));
  KAVLO_TRY(check(fixed(kPackageRelationshipsEntry), out.package_relationships_xml));
  // So are the entries the last reading back recorded as checked.
  const WrittenPackageRecord* record = package.written.get();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const base::SharedBytes& bytes = out.relationship_parts[i].second;
    if (recorded_clean_set(record, sets[i]->key, bytes)) {
      added.push_back(bytes);
      continue;
    }
    KAVLO_TRY(check([&] { return set_entry_name(i); }, bytes));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const base::SharedBytes& bytes = out.parts[i].second;
    // An entry left unread at opening is still the bytes as read, which go
    // back whatever they hold.
    if (bytes.is_deferred()) continue;
    // A buffer already found clean needs neither its content type looked up
    // nor a scan; listing it again is true whatever its type is now.
    if (known(bytes)) continue;
    const std::string& name = parts[i]->key;
    if (recorded_clean_part(record, name, bytes)) {
      added.push_back(bytes);
      continue;
    }
    if (is_xml_part(package.content_types, name))
      KAVLO_TRY(check(fixed(name), bytes));
  }
  out.xml_clean = std::make_shared<const XmlCleanBuffers>(XmlCleanBuffers::merged(known_clean, kept, std::move(added)));
  return out;
}

// Unnamed entries made named and sorted: what the Sorted layout gives.
PackageEntries named_and_sorted(PackageEntries entries, const WriteOrder& order) {
  auto by_key = [](const auto& map_entries) {
    std::vector<std::size_t> positions(map_entries.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    std::sort(positions.begin(), positions.end(),
              [&](std::size_t a, std::size_t b) { return map_entries[a]->key < map_entries[b]->key; });
    return positions;
  };
  std::vector<std::pair<std::string, base::SharedBytes>> sets, parts;
  sets.reserve(order.sets.size());
  for (std::size_t i : by_key(order.sets))
    sets.emplace_back(relationships_part_name(order.sets[i]->key), std::move(entries.relationship_parts[i].second));
  parts.reserve(order.parts.size());
  for (std::size_t i : by_key(order.parts)) parts.emplace_back(order.parts[i]->key, std::move(entries.parts[i].second));
  entries.relationship_parts = std::move(sets);
  entries.parts = std::move(parts);
  return entries;
}

}  // namespace

std::expected<PackageEntries, OpcError> write_package_entries(const Package& package) {
  WriteOrder order;
  return write_entries_in_order(package, order, EntryLayout::Sorted);
}

// --- Reading back only what changed since the last reading back

namespace {

// relationship_ids_unique(set) for a set whose list may extend the list of
// `before`, a set whose Ids are unique and whose counter is the one a fresh
// read gives: while a few relationships were added, only their Ids are
// compared, with the others and among themselves. An added Id numbered past
// every numbered Id of `before` (its counter tells the largest, unless the
// counter is 1, which also follows no numbered Id) is none of those.
bool ids_unique_extending(const RelationshipSet* before, const RelationshipSet& set) {
  constexpr std::size_t kFewAdded = 8;
  const RelationshipList& list = set.relationships;
  const std::size_t kept = before != nullptr ? before->relationships.size() : 0;
  if (before == nullptr || list.size() < kept || list.size() - kept > kFewAdded ||
      list.common_prefix(before->relationships) != kept)
    return relationship_ids_unique(set);
  for (std::size_t i = kept; i < list.size(); ++i) {
    const std::string& id = list[i].id;
    const auto number = detail::relationship_id_number(id);
    const bool past_kept = before->next_id != 1 && number && *number >= before->next_id;
    for (std::size_t j = past_kept ? kept : 0; j < i; ++j)
      if (list[j].id == id) return false;
  }
  return true;
}

// One reading back of a package against the record of the package it was
// derived from (see WrittenPackageRecord): the entries of the chunks the two
// share were checked then; the others are checked here as writing and
// reading back would check them. Any doubt declines, leaving the package to
// the full way, which gives every result and failure exactly.
class ChangedEntries {
 public:
  ChangedEntries(const Package& package, const WrittenPackageRecord& record, const PackageLimits& limits)
      : package_(package), record_(record), limits_(limits), total_(record.total) {}

  std::optional<Package> reread();

 private:
  bool count(const base::SharedBytes& bytes) {
    const std::uint64_t size = bytes.size_bound();
    if (size > limits_.part_size || size > limits_.total_uncompressed_size - total_) return false;
    total_ += size;
    return true;
  }
  bool check_parts();
  bool check_part(const PartMap::Entry* before, const PartMap::Entry& entry);
  bool overrides_follow_parts();
  bool check_sets();
  bool check_set(const RelationshipSetMap::Entry* before, const RelationshipSetMap::Entry& entry);

  const Package& package_;
  const WrittenPackageRecord& record_;
  const PackageLimits& limits_;
  // The record's total with the entries that left it taken out and the
  // ones checked here added.
  std::uint64_t total_;
  bool types_changed_ = false;
  bool no_utf16_xml_ = true;
  std::vector<std::string> changed_parts_;  // folded names of the part groups that differ
  std::vector<std::pair<std::string, RelationshipSet>> reread_;
};

bool ChangedEntries::check_part(const PartMap::Entry* before, const PartMap::Entry& entry) {
  const base::SharedBytes& bytes = entry.value;
  if (before != nullptr && before->key == entry.key && before->value.same_buffer(bytes)) {
    total_ += bytes.size_bound();  // within every limit when it was recorded
    return true;
  }
  if (!count(bytes) || !is_plain_part_name(entry.key)) return false;
  // An entry left unread at opening goes back as read.
  if (bytes.is_deferred() || !is_xml_part(package_.content_types, entry.key)) return true;
  // Only the first bytes decide; bytes held in pieces are not joined for them.
  std::string first_bytes;
  if (xml::detect_utf16(bytes.range_view(0, 4, first_bytes))) {
    // A new table makes a full reading look for UTF-16 parts.
    if (types_changed_) return false;
    no_utf16_xml_ = false;
  }
  // The bytes the record holds for an XML part were found clean: new bytes
  // made from them (an edit of a long part changes a few lines of it) need
  // only what differs looked at: the stretch they were spliced with when
  // that is known, else what a comparison finds.
  if (before != nullptr && !before->value.is_deferred() && is_xml_part(record_.content_types, before->key)) {
    if (const auto kept = bytes.kept_of(before->value)) return xml_clean_outside(bytes, kept->front, kept->back);
    return xml_clean_beside(before->value.view(), bytes.view());
  }
  return !find_forbidden_xml_character(bytes);
}

bool ChangedEntries::check_parts() {
  bool ok = true;
  PartMap::visit_unshared_groups(
      record_.parts, package_.parts, [&](const std::string& folded, const PartMap::Group* before,
                                         const PartMap::Group* now) {
        if (!ok) return;
        // The record holds one entry a group; a second one would be refused.
        if ((before != nullptr && before->size() != 1) || (now != nullptr && now->size() != 1)) {
          ok = false;
          return;
        }
        const PartMap::Entry* old_entry = before != nullptr ? &before->front() : nullptr;
        if (old_entry != nullptr) total_ -= old_entry->value.size_bound();
        if (now == nullptr || old_entry == nullptr || old_entry->key != now->front().key ||
            !old_entry->value.same_buffer(now->front().value))
          changed_parts_.push_back(folded);
        if (now != nullptr && !check_part(old_entry, now->front())) ok = false;
      });
  std::sort(changed_parts_.begin(), changed_parts_.end());
  return ok;
}

// Whether every part reads as XML or not as it did when recorded: the
// Defaults are those of the record, and each Override that differs names a
// part checked here or no part.
bool ChangedEntries::overrides_follow_parts() {
  const ContentTypes& types = package_.content_types;
  if (!(types.defaults == record_.content_types.defaults)) return false;
  bool ok = true;
  ContentTypes::Map::visit_unshared_groups(
      record_.content_types.overrides, types.overrides,
      [&](const std::string& folded, const ContentTypes::Map::Group* before, const ContentTypes::Map::Group* now) {
        if (!ok) return;
        if (now != nullptr && now->size() != 1) {
          ok = false;
          return;
        }
        if (before != nullptr && now != nullptr && before->front().key == now->front().key &&
            before->front().value == now->front().value)
          return;
        if (std::binary_search(changed_parts_.begin(), changed_parts_.end(), folded)) return;
        if (package_.parts.find(folded) != nullptr) ok = false;
      });
  return ok;
}

bool ChangedEntries::check_set(const RelationshipSetMap::Entry* before, const RelationshipSetMap::Entry& entry) {
  const RelationshipSet& set = entry.value;
  const RelationshipSnapshot* checked = before != nullptr ? before->value.snapshot.get() : nullptr;
  if (before != nullptr && before->key == entry.key && set.snapshot.get() == checked &&
      set.relationships.shares_with(before->value.relationships) && set.next_id == before->value.next_id) {
    total_ += checked->bytes.size_bound();
    return true;
  }
  if (!is_normal_part_name(entry.key) || !ids_unique_extending(before ? &before->value : nullptr, set)) return false;
  WrittenRuns runs;
  base::SharedBytes bytes = detail::write_relationships_xml_of_unique_ids(set, &runs);
  if (!count(bytes)) return false;
  // Bytes the record holds were checked; bytes edited from them need only
  // their new lines checked (and, being UTF-8 then, read back as written).
  const bool edited_from_checked = runs.edited && checked != nullptr && checked->bytes.same_buffer(runs.from);
  if (edited_from_checked) {
    if (!written_runs_clean_utf8(runs)) return false;
  } else if (checked == nullptr || !checked->bytes.same_buffer(bytes)) {
    // Bytes cut from the checked ones need only the stretch they were
    // spliced with looked at.
    const auto kept = checked != nullptr ? bytes.kept_of(checked->bytes) : std::nullopt;
    const bool clean =
        kept ? xml_clean_outside(bytes, kept->front, kept->back) : !find_forbidden_xml_character(bytes);
    if (!clean) return false;
  }
  if (read_from_same_buffer(&set, bytes)) {
    const std::uint32_t fresh = before != nullptr ? counter_after_changing(before->value, set.snapshot->relationships)
                                                  : counter_after(set.snapshot->relationships);
    if (set.next_id != fresh)
      reread_.emplace_back(entry.key, *reread_unchanged_set(&set, bytes));
    return true;
  }
  // The written form of a changed list reads back to that list.
  std::optional<RelationshipSet> fresh =
      edited_from_checked
          ? std::optional<RelationshipSet>(generated_set(set, bytes, counter_after_changing(before->value, set.relationships)))
          : reread_generated_set(set, bytes);
  if (!fresh) return false;
  reread_.emplace_back(entry.key, std::move(*fresh));
  return true;
}

bool ChangedEntries::check_sets() {
  bool ok = true;
  RelationshipSetMap::visit_unshared_groups(
      record_.relationship_sets, package_.relationship_sets,
      [&](const std::string&, const RelationshipSetMap::Group* before, const RelationshipSetMap::Group* now) {
        if (!ok) return;
        if ((before != nullptr && (before->size() != 1 || !before->front().value.snapshot)) ||
            (now != nullptr && now->size() != 1)) {
          ok = false;
          return;
        }
        const RelationshipSetMap::Entry* old_entry = before != nullptr ? &before->front() : nullptr;
        if (old_entry != nullptr) total_ -= old_entry->value.snapshot->bytes.size_bound();
        if (now != nullptr && !check_set(old_entry, now->front())) ok = false;
      });
  return ok;
}

std::optional<Package> ChangedEntries::reread() {
  const auto& as_read = package_.content_types_as_read;
  if (!as_read || !package_.verbatim_xml_parts.empty() || !(record_.limits == limits_) ||
      (package_.transcoded_parts && !package_.transcoded_parts->empty()))
    return std::nullopt;
  const std::size_t entry_count = 2 + package_.relationship_sets.size() + package_.parts.size();
  if (limits_.entry_count != ~std::size_t{0} && entry_count > limits_.entry_count) return std::nullopt;
  types_changed_ = !(as_read->entries == package_.content_types);
  if (types_changed_ && !record_.no_utf16_xml) return std::nullopt;
  if (!check_parts() || !overrides_follow_parts() || !check_sets()) return std::nullopt;
  const std::uint64_t parts_and_sets = total_;

  // The content types: the bytes as read, or lines of them written anew.
  WrittenRuns runs;
  base::SharedBytes types_xml = content_types_xml_of_distinct_keys(package_, &runs);
  const bool types_as_read = as_read->source.same_buffer(types_xml);
  if (runs.edited && runs.from.same_buffer(record_.content_types_xml)) {
    if (!written_runs_clean_utf8(runs)) return std::nullopt;
  } else if (!types_xml.same_buffer(record_.content_types_xml)) {
    if (find_forbidden_xml_character(types_xml) || !base::is_valid_utf8(types_xml.view())) return std::nullopt;
  }
  if (!count(types_xml)) return std::nullopt;

  auto package_rels = write_relationships_xml(package_.package_relationships);
  if (!package_rels || find_forbidden_xml_character(*package_rels) || !count(*package_rels)) return std::nullopt;
  auto root = read_set(&package_.package_relationships, *package_rels);
  if (!root) return std::nullopt;

  Package out = taken_over_package(package_, std::move(*root), types_as_read ? as_read->entries : package_.content_types,
                                   std::move(reread_),
                                   ContentTypesAsRead{types_xml, {}, types_as_read ? as_read->generated : true});
  out.written = std::make_shared<const WrittenPackageRecord>(WrittenPackageRecord{
      out.parts, out.relationship_sets, out.content_types, std::move(types_xml), limits_, parts_and_sets,
      record_.no_utf16_xml && no_utf16_xml_});
  return out;
}

// The record of `package`, read back by the full way from `entries`: null
// when the package is not one a later reading back can build on.
std::shared_ptr<const WrittenPackageRecord> record_of(const Package& package, const PackageEntries& entries,
                                                      const PackageLimits& limits) {
  if (!package.verbatim_xml_parts.empty() || (package.transcoded_parts && !package.transcoded_parts->empty()) ||
      !package.content_types_as_read || !base::is_valid_utf8(entries.content_types_xml.view()))
    return nullptr;
  auto record = std::make_shared<WrittenPackageRecord>();
  for (const auto& [name, bytes] : entries.relationship_parts) record->total += bytes.size_bound();
  for (const auto& [name, bytes] : entries.parts) record->total += bytes.size_bound();
  record->no_utf16_xml = true;
  package.parts.for_each([&](const PartMap::Entry& e) {
    if (!e.value.is_deferred() && is_xml_part(package.content_types, e.key) && xml::detect_utf16(e.value.view()))
      record->no_utf16_xml = false;
  });
  record->parts = package.parts;
  record->relationship_sets = package.relationship_sets;
  record->content_types = package.content_types;
  record->content_types_xml = entries.content_types_xml;
  record->limits = limits;
  return record;
}

}  // namespace

std::expected<std::expected<Package, OpcError>, OpcError> reread_written_package(const Package& package,
                                                                                 const PackageLimits& limits) {
  if (package.written)
    if (auto changed = ChangedEntries(package, *package.written, limits).reread())
      return std::expected<Package, OpcError>(std::move(*changed));
  WriteOrder order;
  auto entries = write_entries_in_order(package, order, EntryLayout::Unnamed);
  if (!entries) {
    // The failure the sorted walk meets first.
    auto sorted = write_package_entries(package);
    KAVLO_TRY(sorted);
    return package_from_entries(*sorted, limits, &package);
  }
  const std::size_t count = 2 + entries->relationship_parts.size() + entries->parts.size();
  if (limits.entry_count != ~std::size_t{0} && count > limits.entry_count)
    return std::expected<Package, OpcError>(std::unexpect, OpcError::limit_exceeded("entry count", limits.entry_count));
  if (auto taken = take_over_written_package(*entries, limits, package, &order)) {
    taken->xml_clean = entries->xml_clean;
    taken->written = record_of(*taken, *entries, limits);
    return std::expected<Package, OpcError>(std::move(*taken));
  }
  // Anything out of the ordinary is read the full way, from the entries
  // write_package_entries gives.
  return package_from_entries(named_and_sorted(std::move(*entries), order), limits, &package);
}

std::expected<std::string, OpcError> write_package_zip(const Package& package, PackageWriteStats* written) {
  auto entries = write_package_entries(package);
  KAVLO_TRY(entries);

  PackageWriteStats stats;
  ZipWriter writer;
  const ArchiveCache* cache = package.archive_cache.get();
  auto add = [&](std::string_view name, const base::SharedBytes& payload) -> std::expected<void, OpcError> {
    // An entry left unread at opening is read or verified now: a damaged one
    // fails the write instead of going out as it came.
    KAVLO_TRY(check_payload(payload));
    const PrecompressedEntry* precompressed = nullptr;
    if (cache != nullptr) {
      const ArchiveCacheEntry* hit = cache->find(fold_part_name(name));
      if (hit != nullptr && (hit->payload.same_buffer(payload) || hit->payload.view() == payload.view()))
        precompressed = &hit->compressed;
    }
    ++stats.entries;
    ++(precompressed ? stats.reused : stats.deflated);
    if (auto added = writer.add(name, payload.view(), precompressed); !added)
      return std::unexpected(OpcError::from_zip(std::move(added.error())));
    return {};
  };
  KAVLO_TRY(add(kContentTypesEntry, entries->content_types_xml));
  KAVLO_TRY(add(kPackageRelationshipsEntry, entries->package_relationships_xml));
  for (const auto& [name, bytes] : entries->relationship_parts)
    KAVLO_TRY(add(name, bytes));
  for (const auto& [name, bytes] : entries->parts) {
    std::string_view entry_name = name;
    if (entry_name.starts_with('/')) entry_name.remove_prefix(1);
    KAVLO_TRY(add(entry_name, bytes));
  }
  if (written != nullptr) *written = stats;
  return writer.finish();
}

std::expected<std::string, OpcError> write_workbook_package_zip(const Package& package) {
  return write_package_zip(package);
}

}  // namespace kavlo::opc
