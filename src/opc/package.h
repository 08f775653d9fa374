// The in-memory package: part payloads by part name, relationship sets by
// source part, the package relationships and the content-type table, with
// what was read kept aside so that unchanged content is written back as it
// came.
//
// Part names are stored exactly as given. Parts and relationship sets are
// found through the folded name (path normalised, ASCII letters lowered);
// when several stored names fold alike, the smallest in byte order answers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "opc/content_types.h"
#include "opc/folded_map.h"
#include "opc/relationships.h"
#include "opc/zip.h"

namespace kavlo::opc {

// Splits at "/", drops empty and "." segments, lets ".." remove the last kept
// segment (or nothing at the top) and joins what is left behind one "/" each;
// "/" when nothing is left. No other character is special.
std::string normalize_part_path(std::string_view name);
// Whether `name` is "/" followed by segments none of which is empty, "." or
// "..": exactly the names normalize_part_path gives back unchanged.
bool is_normal_part_name(std::string_view name);
// Whether "/" followed by `entry` is a normal part name: an archive entry
// name that normalising only puts a "/" in front of.
bool is_normal_entry_name(std::string_view entry);
// normalize_part_path with A-Z lowered; every other byte unchanged.
std::string fold_part_name(std::string_view name);
// Whether fold_part_name gives `name` back unchanged: "/", or a normal part
// name without A-Z.
bool is_folded_part_name(std::string_view name);
// Same length and equal ignoring the case of ASCII letters (no normalisation).
bool part_names_equal(std::string_view a, std::string_view b);

// The part a relationship Target points at, seen from `source`. The target is
// plain text: fragments, queries and escapes are kept, the mode is not looked at.
std::string resolve_relationship_target(std::string_view source, std::string_view target);
// The same, written into `out` in place of what it held: one buffer serves
// a walk over many targets.
void resolve_relationship_target_into(std::string& out, std::string_view source, std::string_view target);
// The target of the first officeDocument relationship, with a "/" in front
// when it has none; not normalised.
std::optional<std::string> main_document_part_name(const RelationshipList& package_relationships);
// ppt/slides/_rels/slide1.xml.rels for /ppt/slides/slide1.xml (an archive
// entry name, no leading "/"), built from the name as stored.
std::string relationships_part_name(std::string_view source);
// The inverse: /ppt/slides/slide1.xml for ppt/slides/_rels/slide1.xml.rels,
// "/" for _rels/.rels.
std::string source_part_of_relationships_part(std::string_view entry);

// fold_part_name written into `out` when `name` is normal but for its
// leading "/" and its fold fits; nothing otherwise.
std::optional<std::string_view> fold_short_part_name(std::string_view name, std::span<char> out);

struct PartNameFold {
  std::string operator()(std::string_view name) const { return fold_part_name(name); }
  static bool is_folded(std::string_view name) { return is_folded_part_name(name); }
  static std::optional<std::string_view> fold_into(std::string_view name, std::span<char> out) {
    return fold_short_part_name(name, out);
  }
};

// Marks the relationship sets that take part in the digital-signature
// structure: those holding a signature or a signature-origin relationship.
// Few packages have any, so the map finds them without reading every set.
struct SignatureStructureMark {
  bool operator()(const RelationshipSet& set) const;
};

// A normal part name that neither ends in ".rels" nor is
// "/[Content_Types].xml": its archive entry cannot fold like a relationships
// entry or the content types.
bool is_plain_part_name(std::string_view name);

// The digest of a chunk of parts: for every family of numbered names in it
// (a directory and a stem not ending in a digit, as media::part_name_number
// takes them, ASCII case folded) the highest number a name of the family
// takes, so that the highest number in use is found without reading every
// name.
// It also tells whether every name of the chunk is a plain part name,
// which folders its names lie in, so that a walk for the parts of a folder
// looks only into the chunks that hold some, and exactly whether a name lies
// in the signature folder: merged over the map, that tells a package
// without signature parts from one with, at no cost per part.
struct PartNameDigest {
  // A function of the names alone, each added on its own: a chunk keeps it
  // while its names stay, and adds a name stored anew.
  static constexpr bool kOfKeysOnly = true;
  // The families of a digest, each as its key (see family) and the highest
  // number a name of it takes. The keys lie one after another in one
  // buffer: a digest costs the same few allocations however many families
  // its names fall in.
  class Families {
   public:
    struct Item {
      std::string_view first;  // the key
      std::uint64_t second = 0;  // the highest number
      bool operator==(const Item&) const = default;
    };
    class const_iterator {
     public:
      const_iterator(const Families* families, std::size_t i) : families_(families), i_(i) {}
      Item operator*() const { return (*families_)[i_]; }
      const_iterator& operator++() {
        ++i_;
        return *this;
      }
      bool operator==(const const_iterator&) const = default;

     private:
      const Families* families_;
      std::size_t i_;
    };

    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    Item operator[](std::size_t i) const {
      return Item{std::string_view(keys_).substr(slots_[i].at, slots_[i].size), slots_[i].highest};
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // Room for `count` families whose keys are `key_bytes` long in all.
    void reserve(std::size_t count, std::size_t key_bytes) {
      slots_.reserve(count);
      keys_.reserve(key_bytes);
    }
    // Family `i` takes `number` when it is higher than its own.
    void raise(std::size_t i, std::uint64_t number) { slots_[i].highest = std::max(slots_[i].highest, number); }
    // Adds a family whose key `append_key(std::string&)` appends to the buffer.
    template <class AppendKey>
    void add(AppendKey&& append_key, std::uint64_t highest) {
      const std::size_t at = keys_.size();
      append_key(keys_);
      slots_.push_back(Slot{at, keys_.size() - at, highest});
    }
    friend bool operator==(const Families& a, const Families& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
      return true;
    }

   private:
    struct Slot {
      std::size_t at = 0;    // where the key starts in keys_
      std::size_t size = 0;  // its length
      std::uint64_t highest = 0;
    };
    std::string keys_;
    std::vector<Slot> slots_;
  };
  struct Value {
    Families families;
    bool names_plain = true;
    // The folder bits of every folder a name of the chunk lies in, its
    // enclosing folders included.
    std::uint64_t folder_bits = 0;
    // Whether a name of the chunk lies in the signature folder
    // (kSignatureFolder, whatever the ASCII letter case).
    bool signature_parts = false;
    // Whether a name of the chunk may lie in the folder of `bit`, found by
    // folder_bit: false only when none does.
    bool may_hold_under(std::uint64_t bit) const { return (folder_bits & bit) != 0; }
  };
  // The bit of a folder (a name prefix ending in "/"), whatever the ASCII
  // letter case: one of 64, so that a test costs one instruction and may
  // hold for a chunk whose names lie elsewhere.
  static std::uint64_t folder_bit(std::string_view folder);
  template <class Chunk>
  Value operator()(const Chunk& chunk) const {
    Value out;
    for (const auto& [folded, group] : chunk)
      for (const auto& entry : group) add(out, entry.key);
    return out;
  }
  static void add(Value& digest, std::string_view part_name);
  // The digest of the names of two digests together.
  static void merge(Value& into, const Value& other);
  // The key of a family.
  static std::string family(std::string_view directory, std::string_view stem);
};

// The digest of a chunk of relationship sets: whether every source name is
// a normal part name, and whether no set holds an Id twice. It also tells
// which last segments the internal targets of its sets may end in, so that
// a search for the relationships that may reach a part looks only into the
// chunks that may hold one: a bit per hashed last segment, one flag for
// targets ending in an empty, "." or ".." segment (those may reach any
// part), and one for sets too long to be taken apart here, which every such
// search looks into.
struct RelationshipSetDigest {
  static constexpr std::size_t kEndBits = 2048;
  // Sets of more relationships are not taken apart.
  static constexpr std::size_t kMostEnds = 64;
  struct Value {
    bool sources_normal = true;
    bool ids_unique = true;
    bool folder_ends = false;
    bool long_sets = false;
    std::array<std::uint64_t, kEndBits / 64> end_bits{};
    // The union of the Type summaries of the chunk's sets
    // (RelationshipList::type_bits): a walk for some Types passes over the
    // chunks it rules out.
    std::uint64_t type_bits = 0;
    // Whether an internal target of the chunk's sets may end in the
    // segment of `bit` (see end_bit).
    bool may_end_in(std::size_t bit) const {
      return folder_ends || long_sets || ((end_bits[bit / 64] >> (bit % 64)) & 1U) != 0;
    }
    void add_ends_of(const RelationshipList& list);
  };
  // The bit of a last segment, byte for byte.
  static std::size_t end_bit(std::string_view segment);
  template <class Chunk>
  Value operator()(const Chunk& chunk) const {
    Value out;
    for (const auto& [folded, group] : chunk)
      for (const auto& entry : group) {
        if (!is_normal_part_name(entry.key)) out.sources_normal = false;
        if (!relationship_ids_unique(entry.value)) out.ids_unique = false;
        out.add_ends_of(entry.value.relationships);
        out.type_bits |= entry.value.relationships.type_bits();
      }
    return out;
  }
};

// The last segment of a relationship target: what follows its last "/".
std::string_view target_last_segment(std::string_view target);

using PartMap = FoldedMap<base::SharedBytes, PartNameFold, void, PartNameDigest>;

// The highest number media::part_name_number gives any part name of `parts`
// for `directory` (the allocator's directory text) and `stem`, 0 when none
// gives one; nothing when `stem` ends in a digit (only a walk over the names
// tells then).
std::optional<std::uint64_t> highest_part_number(const PartMap& parts, std::string_view directory,
                                                 std::string_view stem);
using RelationshipSetMap = FoldedMap<RelationshipSet, PartNameFold, SignatureStructureMark, RelationshipSetDigest>;

// "[Content_Types].xml" as read, with the entries read from it.
struct ContentTypesAsRead {
  base::SharedBytes source;
  ContentTypes entries;
  // `source` is what generate_content_types_xml gives for `entries`.
  bool generated = false;
};

// The compressed form of one archive entry as read, kept so that writing the
// entry again with the same payload costs no deflate.
struct ArchiveCacheEntry {
  base::SharedBytes payload;             // the payload as read
  PrecompressedEntry compressed;   // its deflate stream, a slice of the archive
};
// The compressed forms of the entries of an archive as read, by the folded
// part name of each entry ("/" + entry name, folded). Made once when the
// archive is read, then only looked up: the names lie in one buffer and the
// entries in one list sorted by them, so a deck's cache costs a few
// allocations, not two an entry.
class ArchiveCache {
 public:
  // Room for `entries` entries whose folded names are `name_bytes` long in all.
  void reserve(std::size_t entries, std::size_t name_bytes) {
    items_.reserve(entries);
    names_.reserve(name_bytes);
  }
  // Adds the entry of `folded`; call `seal` before the first lookup. When
  // two entries are added under one name, the first is found.
  void add(std::string_view folded, ArchiveCacheEntry entry) {
    items_.push_back(Item{names_.size(), folded.size(), std::move(entry)});
    names_.append(folded);
  }
  void seal();
  // The entry stored under exactly `folded`, or null.
  const ArchiveCacheEntry* find(std::string_view folded) const;
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

 private:
  struct Item {
    std::size_t at = 0;      // where the name starts in names_
    std::size_t length = 0;  // its length
    ArchiveCacheEntry entry;
  };
  std::string_view name_of(const Item& item) const { return std::string_view(names_).substr(item.at, item.length); }

  std::string names_;
  std::vector<Item> items_;  // by name once sealed
};

// Payload buffers known to hold no character XML 1.0 forbids, so that
// writing them again as XML entries needs no scan. Keyed by buffer identity,
// not by name: a part given new bytes is scanned again. Holds the payloads,
// so no listed buffer is freed and its address reused while listed.
class XmlCleanBuffers {
 public:
  static constexpr std::size_t npos = ~std::size_t{0};

  // Lists `bytes`; call `seal` before the first lookup.
  void add(const base::SharedBytes& bytes) { list_.push_back(bytes); }
  // Room for `count` buffers.
  void reserve(std::size_t count) { list_.reserve(count); }
  void seal();
  bool contains(const base::SharedBytes& bytes) const { return position_of(bytes) != npos; }
  // Where a sealed list holds `bytes`, or npos.
  std::size_t position_of(const base::SharedBytes& bytes) const;
  std::size_t size() const { return list_.size(); }
  // A sealed list of the buffers of the sealed `known` at the positions
  // `kept` flags (null: none) and of `added`, without sorting `known` again.
  static XmlCleanBuffers merged(const XmlCleanBuffers* known, const std::vector<bool>& kept,
                                std::vector<base::SharedBytes> added);

 private:
  // Lists where each buffer starts, parallel to the sealed list: a lookup
  // searches these addresses, side by side in memory, rather than the
  // buffer records.
  void index_starts();

  std::vector<base::SharedBytes> list_;  // by (data, size) once sealed
  std::vector<const char*> starts_;      // list_[i].data(), once sealed
};

// XML parts stored as UTF-16, which the package holds as UTF-8 (with a
// declaration saying so) so that every XML reader can read them; by part
// name as stored in `Package::parts`.
struct TranscodedPart {
  base::SharedBytes utf8;    // the payload the package was given
  base::SharedBytes stored;  // the bytes as read
};
using TranscodedParts = std::unordered_map<std::string, TranscodedPart>;

// A payload given beside a package: it stands for what the package holds
// under the name, as `set_part_bytes` would store it there.
struct PartBytes {
  std::string name;
  base::SharedBytes bytes;
};

struct WrittenPackageRecord;

struct Package {
  RelationshipSet package_relationships;
  std::optional<ContentTypesAsRead> content_types_as_read;
  ContentTypes content_types;
  RelationshipSetMap relationship_sets;
  // Every part except "[Content_Types].xml" and the relationships parts.
  PartMap parts;
  // XML parts whose bytes as read hold characters XML 1.0 cannot carry, by
  // stored name without the leading "/".
  std::unordered_map<std::string, base::SharedBytes> verbatim_xml_parts;
  // Filled by reading, never changed afterwards; shared between clones.
  std::shared_ptr<const ArchiveCache> archive_cache;
  // Filled by reading, never changed afterwards; shared between clones. A
  // part whose payload is still the transcoded buffer is written back as
  // the bytes as read. May be null.
  std::shared_ptr<const TranscodedParts> transcoded_parts;
  // Filled by reading, never changed afterwards; shared between clones. XML
  // parts left unread at opening whose payload reads as UTF-8 when it is
  // first asked for (transcoded then when stored as UTF-16): under `utf8`
  // that payload, under `stored` the bytes as read, which a part still
  // holding that payload is written back as. May be null.
  std::shared_ptr<const TranscodedParts> transcoded_on_demand;
  // Filled by the writer that made the entries this package was built from;
  // never changed afterwards; shared between clones. May be null.
  std::shared_ptr<const XmlCleanBuffers> xml_clean;
  // What writing and reading back the package this one was read back as
  // found; shared between clones. May be null.
  std::shared_ptr<const WrittenPackageRecord> written;

  // Null when there is no such part.
  const base::SharedBytes* part_bytes(std::string_view name) const;
  // The bytes a part is written as: its payload, or the bytes as read when
  // it is a transcoded part (at opening or on demand) still holding its
  // transcoded payload.
  const base::SharedBytes& stored_bytes(const std::string& key, const base::SharedBytes& payload) const;
  void set_part_bytes(std::string_view name, base::SharedBytes bytes);
  void set_part_bytes(std::string_view name, std::string bytes) { set_part_bytes(name, base::SharedBytes(std::move(bytes))); }
  std::optional<base::SharedBytes> take_part_bytes(std::string_view name);
  std::optional<std::string> part_key(std::string_view name) const;

  const RelationshipSet* relationship_set(std::string_view source) const;
  RelationshipSet* relationship_set_mut(std::string_view source);
  // The matching set, or a new empty one (counter 0) stored under `source` as given.
  RelationshipSet& relationship_set_entry(std::string_view source);
  void set_relationship_set(std::string_view source, RelationshipSet set);
  std::optional<RelationshipSet> take_relationship_set(std::string_view source);
  std::optional<std::string> relationship_set_key(std::string_view source) const;
};

}  // namespace kavlo::opc
