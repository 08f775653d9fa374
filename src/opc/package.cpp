#include "opc/package.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

#include "base/ascii.h"
#include "opc/names.h"
#include "media/part_names.h"

namespace kavlo::opc {

namespace {

// Whether every "/"-separated segment of `body` is neither empty, "." nor
// "..": then normalising only puts a "/" in front of it.
bool segments_already_normal(std::string_view body) {
  if (body.empty()) return false;
  const char* segment = body.data();
  const char* const end = segment + body.size();
  for (;;) {
    const auto* slash = static_cast<const char*>(std::memchr(segment, '/', static_cast<std::size_t>(end - segment)));
    const std::size_t length = static_cast<std::size_t>((slash != nullptr ? slash : end) - segment);
    if (length == 0) return false;
    if (segment[0] == '.' && (length == 1 || (length == 2 && segment[1] == '.'))) return false;
    if (slash == nullptr) return true;
    segment = slash + 1;
  }
}

// Adds the segments of `path` to the segments kept in `out` (each behind
// its "/"): empty and "." segments are dropped, ".." takes the last kept one
// off again.
void append_normal_segments(std::string& out, std::string_view path) {
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view seg = path.substr(pos, slash - pos);
    if (seg == "..") {
      if (!out.empty()) out.resize(out.rfind('/'));
    } else if (!seg.empty() && seg != ".") {
      out.push_back('/');
      out.append(seg);
    }
    pos = slash + 1;
  }
}

}  // namespace

bool is_normal_part_name(std::string_view name) {
  return name.starts_with('/') && segments_already_normal(name.substr(1));
}

bool is_normal_entry_name(std::string_view entry) { return segments_already_normal(entry); }

std::string normalize_part_path(std::string_view name) {
  // Names read or written by the package are almost always normal already;
  // they are copied without splitting them into segments.
  const std::string_view body = name.starts_with('/') ? name.substr(1) : name;
  if (segments_already_normal(body)) {
    std::string out;
    out.reserve(body.size() + 1);
    out.push_back('/');
    out.append(body);
    return out;
  }
  std::string out;
  out.reserve(name.size() + 1);
  append_normal_segments(out, name);
  if (out.empty()) out.push_back('/');
  return out;
}

std::string fold_part_name(std::string_view name) {
  std::string out = normalize_part_path(name);
  for (char& c : out) c = base::lower_ascii(c);
  return out;
}

std::optional<std::string_view> fold_short_part_name(std::string_view name, std::span<char> out) {
  const std::string_view body = name.starts_with('/') ? name.substr(1) : name;
  if (body.size() >= out.size() || !segments_already_normal(body)) return std::nullopt;
  out[0] = '/';
  for (std::size_t i = 0; i < body.size(); ++i) out[i + 1] = base::lower_ascii(body[i]);
  return std::string_view(out.data(), body.size() + 1);
}

bool is_folded_part_name(std::string_view name) {
  return name == "/" || (is_normal_part_name(name) && !base::has_upper_ascii(name));
}

bool part_names_equal(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

std::string_view target_last_segment(std::string_view target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string_view::npos ? target : target.substr(slash + 1);
}

std::size_t RelationshipSetDigest::end_bit(std::string_view segment) {
  return std::hash<std::string_view>{}(segment) % kEndBits;
}

void RelationshipSetDigest::Value::add_ends_of(const RelationshipList& list) {
  if (list.size() > kMostEnds) {
    long_sets = true;
    return;
  }
  for (const Relationship& r : list) {
    if (is_external_target_mode(r)) continue;
    const std::string_view last = target_last_segment(r.target);
    if (last.empty() || last == "." || last == "..") {
      folder_ends = true;
      continue;
    }
    const std::size_t bit = end_bit(last);
    end_bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

std::string resolve_relationship_target(std::string_view source, std::string_view target) {
  std::string out;
  resolve_relationship_target_into(out, source, target);
  return out;
}

void resolve_relationship_target_into(std::string& out, std::string_view source, std::string_view target) {
  out.clear();
  if (!target.empty() && target.front() == '/') {
    const std::string_view body = target.substr(1);
    if (segments_already_normal(body)) {
      out.reserve(target.size());
      out.append(target);
      return;
    }
    append_normal_segments(out, target);
    if (out.empty()) out.push_back('/');
    return;
  }
  std::size_t slash = source.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view("/") : source.substr(0, slash + 1);
  out.reserve(folder.size() + target.size());
  out.append(folder).append(target);
  // Most joins are normal already. The others are normalised in the same
  // buffer: the folder ends in "/", so the segments of the join are those
  // of the folder followed by those of the target.
  if (is_normal_part_name(out)) return;
  out.clear();
  append_normal_segments(out, folder);
  append_normal_segments(out, target);
  if (out.empty()) out.push_back('/');
}

std::optional<std::string> main_document_part_name(const RelationshipList& package_relationships) {
  for (const Relationship& r : package_relationships) {
    if (r.type != kOfficeDocumentRelationshipType) continue;
    if (r.target.starts_with('/')) return r.target;
    return "/" + r.target;
  }
  return std::nullopt;
}

std::string relationships_part_name(std::string_view source) {
  if (source.starts_with('/')) source.remove_prefix(1);
  std::size_t slash = source.rfind('/');
  std::string out;
  out.reserve(source.size() + 12);
  if (slash == std::string_view::npos) {
    out.append("_rels/").append(source).append(".rels");
  } else {
    out.append(source.substr(0, slash)).append("/_rels/").append(source.substr(slash + 1)).append(".rels");
  }
  return out;
}

std::string source_part_of_relationships_part(std::string_view entry) {
  std::string_view rest = entry;
  if (base::ends_with_ascii_ci(rest, ".rels")) rest.remove_suffix(5);
  // The last "_rels/", whatever the case of its letters, is taken out.
  constexpr std::string_view kFolder = "_rels/";
  std::string_view head = rest;
  std::string_view tail;
  for (std::size_t at = rest.size() >= kFolder.size() ? rest.size() - kFolder.size() + 1 : 0; at-- > 0;)
    if (base::ascii_iequals(rest.substr(at, kFolder.size()), kFolder)) {
      head = rest.substr(0, at);
      tail = rest.substr(at + kFolder.size());
      break;
    }
  const bool slash = (head.empty() ? tail : head).starts_with('/');
  std::string out;
  out.reserve(head.size() + tail.size() + 1);
  if (!slash) out.push_back('/');
  out.append(head).append(tail);
  return out;
}

// --- ArchiveCache

void ArchiveCache::seal() {
  auto before = [&](const Item& a, const Item& b) { return name_of(a) < name_of(b); };
  // Items added in order need no sort.
  if (!std::is_sorted(items_.begin(), items_.end(), before)) std::stable_sort(items_.begin(), items_.end(), before);
}

const ArchiveCacheEntry* ArchiveCache::find(std::string_view folded) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), folded,
                             [&](const Item& item, std::string_view name) { return name_of(item) < name; });
  return it != items_.end() && name_of(*it) == folded ? &it->entry : nullptr;
}

// --- XmlCleanBuffers

namespace {

bool buffer_before(const base::SharedBytes& a, const base::SharedBytes& b) {
  if (a.data() != b.data()) return std::less<const char*>{}(a.data(), b.data());
  return a.size() < b.size();
}

}  // namespace

void XmlCleanBuffers::seal() {
  std::sort(list_.begin(), list_.end(), buffer_before);
  index_starts();
}

void XmlCleanBuffers::index_starts() {
  starts_.resize(list_.size());
  for (std::size_t i = 0; i < list_.size(); ++i) starts_[i] = list_[i].data();
}

std::size_t XmlCleanBuffers::position_of(const base::SharedBytes& bytes) const {
  if (bytes.is_deferred()) return npos;  // never listed, and not to be read for the lookup
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  // The list is ordered by start, then by size: the buffers starting where
  // `bytes` does follow one another from the first one found here.
  auto at = std::lower_bound(starts_.begin(), starts_.end(), data, std::less<const char*>{});
  for (std::size_t i = static_cast<std::size_t>(at - starts_.begin()); i < starts_.size() && starts_[i] == data; ++i) {
    const base::SharedBytes& listed = list_[i];
    if (listed.size() < size) continue;
    if (listed.size() > size) break;
    if (listed.same_buffer(bytes)) return i;
  }
  return npos;
}

XmlCleanBuffers XmlCleanBuffers::merged(const XmlCleanBuffers* known, const std::vector<bool>& kept,
                                        std::vector<base::SharedBytes> added) {
  std::sort(added.begin(), added.end(), buffer_before);
  XmlCleanBuffers out;
  if (known == nullptr) {
    out.list_ = std::move(added);
    out.index_starts();
    return out;
  }
  out.list_.reserve(known->list_.size() + added.size());
  auto next = added.begin();
  for (std::size_t i = 0; i < known->list_.size(); ++i) {
    if (!kept[i]) continue;
    const base::SharedBytes& old = known->list_[i];
    for (; next != added.end() && buffer_before(*next, old); ++next) out.list_.push_back(std::move(*next));
    out.list_.push_back(old);
  }
  for (; next != added.end(); ++next) out.list_.push_back(std::move(*next));
  out.index_starts();
  return out;
}

// --- Package

const base::SharedBytes* Package::part_bytes(std::string_view name) const {
  const auto* e = parts.find(name);
  return e ? &e->value : nullptr;
}

void Package::set_part_bytes(std::string_view name, base::SharedBytes bytes) { parts.assign(name, std::move(bytes)); }

std::optional<base::SharedBytes> Package::take_part_bytes(std::string_view name) {
  auto e = parts.take(name);
  if (!e) return std::nullopt;
  return std::move(e->value);
}

std::optional<std::string> Package::part_key(std::string_view name) const {
  const auto* e = parts.find(name);
  if (!e) return std::nullopt;
  return e->key;
}

bool SignatureStructureMark::operator()(const RelationshipSet& set) const {
  // The Type summaries of a long list (a main part with a relationship per
  // slide) rule out almost all of it without reading it.
  return set.relationships.holds_type_of({kSignatureRelationshipType, kSignatureOriginRelationshipType});
}

const RelationshipSet* Package::relationship_set(std::string_view source) const {
  const auto* e = relationship_sets.find(source);
  return e ? &e->value : nullptr;
}

RelationshipSet* Package::relationship_set_mut(std::string_view source) {
  auto* e = relationship_sets.find(source);
  return e ? &e->value : nullptr;
}

RelationshipSet& Package::relationship_set_entry(std::string_view source) {
  return relationship_sets.find_or_insert(source, RelationshipSet{}).value;
}

void Package::set_relationship_set(std::string_view source, RelationshipSet set) {
  relationship_sets.assign(source, std::move(set));
}

std::optional<RelationshipSet> Package::take_relationship_set(std::string_view source) {
  auto e = relationship_sets.take(source);
  if (!e) return std::nullopt;
  return std::move(e->value);
}

std::optional<std::string> Package::relationship_set_key(std::string_view source) const {
  const auto* e = relationship_sets.find(source);
  if (!e) return std::nullopt;
  return e->key;
}

const base::SharedBytes& Package::stored_bytes(const std::string& key, const base::SharedBytes& payload) const {
  auto stored_in = [&](const std::shared_ptr<const TranscodedParts>& parts) -> const base::SharedBytes* {
    if (!parts || parts->empty()) return nullptr;
    auto it = parts->find(key);
    return it != parts->end() && it->second.utf8.same_buffer(payload) ? &it->second.stored : nullptr;
  };
  if (const base::SharedBytes* stored = stored_in(transcoded_parts)) return *stored;
  // Only a payload still to be read, or read since, can be one transcoded on demand.
  if (payload.is_deferred())
    if (const base::SharedBytes* stored = stored_in(transcoded_on_demand)) return *stored;
  return payload;
}


// --- Numbered part names

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How many families a digest's list has room for once it holds one, and
// the bytes of key room it takes for each (a key is about as long as a
// numbered name).
constexpr std::size_t kFamiliesAtFirst = 8;
constexpr std::size_t kFamilyKeyBytes = 40;

}  // namespace

namespace {

// PartNameDigest::family(directory, stem), made in a buffer of its own when
// it is short (no string is built for it then): the directory's length, ":",
// then the directory and the stem with A-Z lowered. The length keeps every
// (directory, stem) pair apart.
class FamilyKey {
 public:
  FamilyKey(std::string_view directory, std::string_view stem) {
    const std::size_t size = 24 + directory.size() + stem.size();
    char* out = buffer_;
    if (size > sizeof buffer_) {
      long_.resize(size);
      out = long_.data();
    }
    char* end = std::to_chars(out, out + 24, directory.size()).ptr;
    *end++ = ':';
    for (char c : directory) *end++ = base::lower_ascii(c);
    for (char c : stem) *end++ = base::lower_ascii(c);
    view_ = std::string_view(out, static_cast<std::size_t>(end - out));
  }
  FamilyKey(const FamilyKey&) = delete;
  FamilyKey& operator=(const FamilyKey&) = delete;
  std::string_view view() const { return view_; }

 private:
  char buffer_[128];
  std::string long_;
  std::string_view view_;
};

}  // namespace

std::string PartNameDigest::family(std::string_view directory, std::string_view stem) {
  return std::string(FamilyKey(directory, stem).view());
}

bool is_plain_part_name(std::string_view name) {
  if (!is_normal_part_name(name)) return false;
  if (name.size() >= 5 && part_names_equal(name.substr(name.size() - 5), ".rels")) return false;
  return !part_names_equal(name.substr(1), "[Content_Types].xml");
}

namespace {

// FNV-1a over the ASCII-lowered bytes of a name, a byte at a time, so that
// the hash of each of its folders is met on the way.
constexpr std::uint64_t kFolderHashStart = 0xcbf29ce484222325ULL;
std::uint64_t folder_hash_step(std::uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(base::lower_ascii(c))) * 0x100000001b3ULL;
}
std::uint64_t folder_hash_bit(std::uint64_t h) { return std::uint64_t{1} << (h >> 58); }

}  // namespace

std::uint64_t PartNameDigest::folder_bit(std::string_view folder) {
  std::uint64_t h = kFolderHashStart;
  for (char c : folder) h = folder_hash_step(h, c);
  return folder_hash_bit(h);
}

void PartNameDigest::add(Value& digest, std::string_view part_name) {
  if (!is_plain_part_name(part_name)) digest.names_plain = false;
  if (part_name.size() > kSignatureFolder.size() &&
      base::ascii_iequals(part_name.substr(0, kSignatureFolder.size()), kSignatureFolder))
    digest.signature_parts = true;
  std::uint64_t h = kFolderHashStart;
  for (char c : part_name) {
    h = folder_hash_step(h, c);
    if (c == '/') digest.folder_bits |= folder_hash_bit(h);
  }
  // The one family a name can be numbered in by a stem that does not end
  // in a digit: the stem is the file name up to the digits before its
  // first ".".
  const std::size_t slash = part_name.rfind('/');
  if (slash == std::string_view::npos) return;
  const std::string_view directory = slash == 0 ? std::string_view("/") : part_name.substr(0, slash);
  const std::string_view file = part_name.substr(slash + 1);
  const std::size_t dot = file.find('.');
  if (dot == std::string_view::npos) return;
  std::size_t digits = dot;
  while (digits > 0 && is_digit(file[digits - 1])) --digits;
  if (digits == dot) return;
  const std::string_view stem = file.substr(0, digits);
  auto number = media::part_name_number(part_name, directory, stem);
  if (!number) return;
  // The family's key, made once and compared as bytes with each listed one.
  const FamilyKey family_key(directory, stem);
  const std::string_view key = family_key.view();
  Families& families = digest.families;
  for (std::size_t i = 0; i < families.size(); ++i)
    if (families[i].first == key) {
      families.raise(i, *number);
      return;
    }
  // A deck numbers its parts in a handful of families: the list is sized
  // for them when it gets its first, rather than grown one by one.
  if (families.empty()) families.reserve(kFamiliesAtFirst, kFamiliesAtFirst * kFamilyKeyBytes);
  families.add([&](std::string& keys) { keys.append(key); }, *number);
}

void PartNameDigest::merge(Value& into, const Value& other) {
  into.names_plain = into.names_plain && other.names_plain;
  into.folder_bits |= other.folder_bits;
  into.signature_parts = into.signature_parts || other.signature_parts;
  // The first merge into an empty digest takes every family of `other`.
  Families& families = into.families;
  if (families.empty()) {
    const std::size_t count = std::max(other.families.size(), kFamiliesAtFirst);
    families.reserve(count, count * kFamilyKeyBytes);
  }
  for (const auto [key, number] : other.families) {
    std::size_t known = 0;
    while (known < families.size() && families[known].first != key) ++known;
    if (known == families.size()) families.add([&](std::string& keys) { keys.append(key); }, number);
    else families.raise(known, number);
  }
}

std::optional<std::uint64_t> highest_part_number(const PartMap& parts, std::string_view directory,
                                                 std::string_view stem) {
  if (!stem.empty() && is_digit(stem.back())) return std::nullopt;
  // The map keeps the digest of all its names, so this reads one list of
  // families, not a digest per chunk.
  const FamilyKey key(directory, stem);
  for (const auto& [known, number] : parts.total_digest().families)
    if (known == key.view()) return number;
  return 0;
}

}  // namespace kavlo::opc
