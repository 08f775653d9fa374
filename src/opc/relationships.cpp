// The relationship model, its operations, and the plain reader and writer of
// relationships parts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_set>

#include "opc/generated_text.h"
#include "opc/relationship_detail.h"
#include "opc/relationships.h"
#include "opc/xml_chars.h"
#include "base/ascii.h"
#include "xml/element_cursor.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "xml/writer.h"

namespace kavlo::opc {

namespace detail {

std::optional<std::uint32_t> relationship_id_number(std::string_view id) {
  if (id.size() < 4 || !id.starts_with("rId")) return std::nullopt;
  std::string_view digits = id.substr(3);
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<TagAttributes, OpcError> tag_attributes(const xml::Event& tag) {
  TagAttributes out;
  KAVLO_TRY(tag_attributes_into(tag, out));
  return out;
}

std::expected<void, OpcError> tag_attributes_into(const xml::Event& tag, TagAttributes& out) {
  out.clear();
  xml::AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(OpcError::from_xml(std::move(a.error())));
    if (!*a) return {};
    out.push_back(**a);
  }
}

std::expected<std::string, OpcError> decode_value(const xml::Event& tag, const xml::Attribute& attribute) {
  auto v = xml::decode_attribute_value(attribute.value, xml::ValueMode::Normalize10, tag.offset_of(attribute.value));
  if (!v) return std::unexpected(OpcError::from_xml(std::move(v.error())));
  return std::move(*v);
}

std::expected<std::string_view, OpcError> decode_value_view(const xml::Event& tag, const xml::Attribute& attribute,
                                                            std::string& scratch) {
  auto v = xml::decode_attribute_view(attribute.value, xml::ValueMode::Normalize10, scratch,
                                      tag.offset_of(attribute.value));
  if (!v) return std::unexpected(OpcError::from_xml(std::move(v.error())));
  return *v;
}

std::expected<xml::NamespaceFrame, OpcError> open_scope(const xml::NamespaceFrame& parent, const xml::Event& tag) {
  auto frame = xml::open_scope(parent, tag, xml::ScopeRule::Declarations);
  if (!frame) return std::unexpected(cursor_error(frame.error()));
  return std::move(*frame);
}

}  // namespace detail

// --- RelationshipList

RelationshipList::RelationshipList(std::vector<Relationship> list) {
  if (list.empty()) return;
  body_ = std::make_shared<Body>();
  body_->size = list.size();
  if (list.size() <= kChunkSize) {
    body_->chunks.push_back(std::make_shared<Chunk>(std::move(list)));
    body_->type_bits.push_back(type_summary_of_chunk(0));
    return;
  }
  body_->chunks.reserve((list.size() + kChunkSize - 1) / kChunkSize);
  for (std::size_t at = 0; at < list.size(); at += kChunkSize) {
    auto chunk = std::make_shared<Chunk>();
    const std::size_t n = std::min(kChunkSize, list.size() - at);
    chunk->reserve(n);
    for (std::size_t i = at; i < at + n; ++i) chunk->push_back(std::move(list[i]));
    body_->chunks.push_back(std::move(chunk));
    body_->type_bits.push_back(type_summary_of_chunk(body_->chunks.size() - 1));
  }
}

std::uint64_t RelationshipList::type_bit(std::string_view type) {
  // Types share their long head and differ in the last word: the last
  // eight bytes and the length tell them apart at the cost of one load.
  std::uint64_t tail = 0;
  if (type.size() >= 8) {
    std::memcpy(&tail, type.data() + type.size() - 8, 8);
  } else {
    for (char c : type) tail = (tail << 8) | static_cast<unsigned char>(c);
  }
  const std::uint64_t h = (tail ^ type.size()) * 0x9E3779B97F4A7C15ULL;
  return std::uint64_t{1} << (h >> 58);
}

std::uint64_t RelationshipList::type_summary_of_chunk(std::size_t c) const {
  std::uint64_t bits = 0;
  for (const Relationship& r : *body_->chunks[c]) bits |= type_bit(r.type);
  return bits;
}

bool RelationshipList::holds_type_of(std::initializer_list<std::string_view> types) const {
  bool found = false;
  // A visit stops nothing: the chunks that may hold one are few.
  for_each_of_types(types, [&](const Relationship&) { found = true; });
  return found;
}

const Relationship& RelationshipList::at(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("relationship index");
  return (*this)[i];
}

RelationshipList::Body& RelationshipList::own_body() {
  if (!body_) body_ = std::make_shared<Body>();
  else if (body_.use_count() != 1) body_ = std::make_shared<Body>(*body_);
  return *body_;
}

RelationshipList::Chunk& RelationshipList::own_chunk(Body& body, std::size_t c) {
  ChunkRef& chunk = body.chunks[c];
  if (chunk.use_count() != 1) {
    auto copy = std::make_shared<Chunk>();
    copy->reserve(kChunkSize);
    copy->insert(copy->end(), chunk->begin(), chunk->end());
    chunk = std::move(copy);
  }
  return *chunk;
}

void RelationshipList::push_back(Relationship r) {
  Body& body = own_body();
  if (body.chunks.empty() || body.chunks.back()->size() == kChunkSize) {
    auto chunk = std::make_shared<Chunk>();
    chunk->reserve(body.chunks.empty() ? 4 : kChunkSize);
    body.chunks.push_back(std::move(chunk));
    body.type_bits.push_back(0);
    if (!body.starts.empty()) body.starts.push_back(body.size);
  }
  body.type_bits.back() |= type_bit(r.type);
  if (body.bound_known)
    if (auto n = detail::relationship_id_number(r.id); n && *n > body.id_bound) body.id_bound = *n;
  own_chunk(body, body.chunks.size() - 1).push_back(std::move(r));
  ++body.size;
}

std::uint32_t RelationshipList::id_number_bound() {
  Body& body = own_body();
  if (!body.bound_known) {
    body.id_bound = 0;
    for (const ChunkRef& chunk : body.chunks)
      for (const Relationship& r : *chunk)
        if (auto n = detail::relationship_id_number(r.id); n && *n > body.id_bound) body.id_bound = *n;
    body.bound_known = true;
  }
  return body.id_bound;
}

bool RelationshipList::may_hold_id(std::string_view id) const {
  const std::optional<std::uint32_t> bound = known_id_number_bound();
  if (!bound) return true;
  const std::optional<std::uint32_t> n = detail::relationship_id_number(id);
  return !n || *n <= *bound;
}

void RelationshipList::pop_back() { erase_at(size() - 1); }

void RelationshipList::erase_at(std::size_t i) {
  Body& body = own_body();
  const auto [c, o] = body.locate(i);
  Chunk& chunk = own_chunk(body, c);
  // The largest Id number is worked out again only when it may have gone.
  if (body.bound_known)
    if (auto n = detail::relationship_id_number(chunk[o].id); n && *n == body.id_bound) body.bound_known = false;
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(o));
  const bool last = c + 1 == body.chunks.size();
  if (!last && body.starts.empty()) {
    // From now on the chunks' starts are kept: chunk c is no longer full.
    body.starts.reserve(body.chunks.size());
    for (std::size_t k = 0; k < body.chunks.size(); ++k) body.starts.push_back(k * kChunkSize);
  }
  if (!body.starts.empty())
    for (std::size_t k = c + 1; k < body.starts.size(); ++k) --body.starts[k];
  if (chunk.empty()) {
    body.chunks.erase_at(c);
    body.type_bits.erase(body.type_bits.begin() + static_cast<std::ptrdiff_t>(c));
    if (!body.starts.empty()) body.starts.erase(body.starts.begin() + static_cast<std::ptrdiff_t>(c));
  } else {
    body.type_bits[c] = type_summary_of_chunk(c);
  }
  --body.size;
}

std::size_t RelationshipList::common_prefix(const RelationshipList& other) const {
  if (shares_with(other)) return size();
  const std::size_t common = std::min(size(), other.size());
  if (common == 0) return 0;
  // The chunks both lists begin with are alike as a whole: a list appended
  // to shares every chunk of the one it was copied from but its last. They
  // are passed over by pointer, a step each, and the walk below starts
  // after them.
  std::size_t i = 0;
  const ChunkRefs& mine = body_->chunks;
  const ChunkRefs& theirs = other.body_->chunks;
  for (std::size_t c = 0; c < mine.size() && c < theirs.size() && mine[c] == theirs[c]; ++c) i += mine[c]->size();
  if (i >= common) return common;
  const_iterator a(body_.get(), i), b(other.body_.get(), i);
  while (i < common) {
    // A chunk both lists hold at one place is alike as a whole.
    if (a.offset_ == 0 && b.offset_ == 0 && body_->chunks[a.chunk_] == other.body_->chunks[b.chunk_]) {
      const std::size_t n = body_->chunks[a.chunk_]->size();
      if (i + n >= common) return common;
      i += n;
      a += static_cast<std::ptrdiff_t>(n);
      b += static_cast<std::ptrdiff_t>(n);
      continue;
    }
    if (!(*a == *b)) return i;
    ++i;
    ++a;
    ++b;
  }
  return common;
}

std::size_t RelationshipList::common_suffix(const RelationshipList& other) const {
  if (shares_with(other)) return size();
  const std::size_t common = std::min(size(), other.size());
  std::size_t i = 0;
  const_iterator a = end(), b = other.end();
  while (i < common) {
    const_iterator x = a, y = b;
    --x;
    --y;
    // A chunk both lists end at one place is alike as a whole.
    const std::size_t n = x.offset_ + 1;
    if (n == body_->chunks[x.chunk_]->size() && y.offset_ + 1 == other.body_->chunks[y.chunk_]->size() &&
        body_->chunks[x.chunk_] == other.body_->chunks[y.chunk_]) {
      if (i + n >= common) return common;
      i += n;
      a -= static_cast<std::ptrdiff_t>(n);
      b -= static_cast<std::ptrdiff_t>(n);
      continue;
    }
    if (!(*x == *y)) return i;
    ++i;
    a = x;
    b = y;
  }
  return common;
}

namespace {

// Most sets hold a handful of relationships: comparing every pair of Ids
// costs less than building a hash set. Longer lists are hashed, to stay
// linear.
constexpr std::size_t kPairwiseLimit = 16;

void raise_counter_past(std::uint32_t& counter, std::string_view id) {
  auto m = detail::relationship_id_number(id);
  if (m && counter <= *m) counter = detail::next_counter(*m);
}

std::string append_new(RelationshipSet& set, std::string_view type, std::string_view target,
                       std::optional<std::string> mode) {
  std::string id = next_relationship_id(set);
  set.relationships.push_back(Relationship{id, std::string(type), std::string(target), std::move(mode)});
  return id;
}

// Whether a relationship read before carries `id`. The Ids of a short list
// are compared in turn; a longer one gets a hash index (`index`, filled on
// the way), so that reading stays linear.
bool read_before(std::string_view id, const std::vector<Relationship>& read, std::unordered_set<std::string>& index) {
  if (read.size() < kPairwiseLimit) {
    for (const Relationship& r : read)
      if (r.id == id) return true;
    return false;
  }
  if (index.empty())
    for (const Relationship& r : read) index.insert(r.id);
  return !index.insert(std::string(id)).second;
}

// Reads the modelled attributes of one Relationship element into the list.
std::expected<void, OpcError> read_relationship_element(const xml::Event& tag,
                                                        std::span<const xml::Attribute> attributes,
                                                        std::unordered_set<std::string>& seen,
                                                        std::uint32_t& largest, std::vector<Relationship>& out) {
  std::optional<std::string> id, target, mode;
  // The Type is kept as its shared constant (see frequent_values.h), made
  // from the value where it lies: no copy of the long text is made for it.
  std::optional<RelationshipTypeText> type;
  std::string decoded;  // a value that needed decoding
  for (const auto& a : attributes) {
    std::optional<std::string>* slot = nullptr;
    if (a.name == "Id") slot = &id;
    else if (a.name == "Target") slot = &target;
    else if (a.name == "TargetMode") slot = &mode;
    else if (a.name != "Type") continue;
    auto v = detail::decode_value_view(tag, a, decoded);
    KAVLO_TRY(v);
    if (slot != nullptr) slot->emplace(*v);
    else type.emplace(*v);
  }
  if (!id || !type || !target) return std::unexpected(OpcError::invalid_relationship());
  if (read_before(*id, out, seen)) return std::unexpected(OpcError::invalid_relationship());
  if (auto n = detail::relationship_id_number(*id); n && *n > largest) largest = *n;
  out.push_back(Relationship{std::move(*id), std::move(*type), std::move(*target), std::move(mode)});
  return {};
}

}  // namespace

std::string next_relationship_id(RelationshipSet& set) {
  // The first candidate is almost always free; a hash index of the Ids is
  // built only when it is not, so that a long run of taken candidates stays
  // linear.
  std::unordered_set<std::string_view> index;
  bool indexed = false;
  std::optional<std::uint32_t> bound;
  return detail::draw_relationship_id(set, [&](const std::string& candidate) {
    // A candidate numbered above every numbered Id of the list is free.
    if (!bound) bound = set.relationships.id_number_bound();
    if (auto n = detail::relationship_id_number(candidate); n && *n > *bound) return false;
    if (!indexed) {
      if (!find_relationship_by_id(set.relationships, candidate)) return false;
      indexed = true;
      index.reserve(set.relationships.size());
      for (const auto& r : set.relationships) index.insert(r.id);
    }
    return index.contains(candidate);
  });
}

std::string add_relationship(RelationshipSet& set, std::string_view type, std::string_view target) {
  return append_new(set, type, target, std::nullopt);
}

std::string add_external_relationship(RelationshipSet& set, std::string_view type, std::string_view target) {
  return append_new(set, type, target, std::string("External"));
}

void put_relationship(RelationshipSet& set, std::string_view id, std::string_view type, std::string_view target) {
  set.relationships.erase_if([&](const Relationship& r) { return r.id == id; });
  set.relationships.push_back(Relationship{std::string(id), std::string(type), std::string(target), std::nullopt});
  raise_counter_past(set.next_id, id);
}

void append_relationship_with_free_id(RelationshipSet& set, Relationship r) {
  raise_counter_past(set.next_id, r.id);
  set.relationships.push_back(std::move(r));
}

const Relationship* find_relationship_by_id(const RelationshipList& list, std::string_view id) {
  for (const auto& r : list)
    if (r.id == id) return &r;
  return nullptr;
}

const Relationship* find_relationship_by_type(const RelationshipList& list, std::string_view type) {
  for (const auto& r : list)
    if (r.type == type) return &r;
  return nullptr;
}

std::vector<const Relationship*> relationships_of_type(const RelationshipList& list, std::string_view type) {
  std::vector<const Relationship*> out;
  for (const auto& r : list)
    if (r.type == type) out.push_back(&r);
  return out;
}

bool relationships_equal(const RelationshipList& a, const RelationshipList& b) { return a == b; }

bool relationships_equal(const RelationshipList& a, const std::vector<Relationship>& b) { return a == b; }

SnapshotRef make_snapshot(base::SharedBytes bytes, RelationshipList list) {
  const bool unique = relationship_ids_unique(list);
  return std::make_shared<const RelationshipSnapshot>(RelationshipSnapshot{std::move(bytes), std::move(list), unique});
}

SnapshotRef make_snapshot_of_unique_ids(base::SharedBytes bytes, RelationshipList list) {
  return std::make_shared<const RelationshipSnapshot>(RelationshipSnapshot{std::move(bytes), std::move(list), true});
}

SnapshotRef make_snapshot_of_generated_form(base::SharedBytes bytes, RelationshipList list) {
  return std::make_shared<const RelationshipSnapshot>(
      RelationshipSnapshot{std::move(bytes), std::move(list), true, true});
}

bool relationship_ids_unique(const RelationshipSet& set) {
  if (set.snapshot && set.relationships.shares_with(set.snapshot->relationships)) return set.snapshot->ids_unique;
  // A set that extends its snapshot's list by a few relationships (a part
  // added to a large deck): only the added Ids are compared, with the rest
  // and among themselves, without a table of every Id.
  constexpr std::size_t kFewAdded = 8;
  if (set.snapshot && set.snapshot->ids_unique) {
    const RelationshipList& list = set.relationships;
    const std::size_t kept = set.snapshot->relationships.size();
    if (list.size() >= kept && list.size() - kept <= kFewAdded &&
        list.common_prefix(set.snapshot->relationships) == kept) {
      // An added Id numbered past every numbered Id of the snapshot (its
      // bound is kept with its list once known) is none of the snapshot's:
      // it is compared with the other added Ids alone.
      const std::optional<std::uint32_t> kept_bound = set.snapshot->relationships.known_id_number_bound();
      for (std::size_t i = kept; i < list.size(); ++i) {
        const std::string& id = list[i].id;
        const auto number = detail::relationship_id_number(id);
        const bool past_kept = kept_bound && number && *number > *kept_bound;
        for (std::size_t j = past_kept ? kept : 0; j < i; ++j)
          if (list[j].id == id) return false;
      }
      return true;
    }
  }
  return relationship_ids_unique(set.relationships);
}

bool relationship_ids_unique(const RelationshipList& list) {
  if (list.size() <= kPairwiseLimit) {
    for (std::size_t i = 1; i < list.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (list[i].id == list[j].id) return false;
    return true;
  }
  // The set's nodes come from one scratch buffer rather than one
  // allocation each.
  std::array<std::byte, 8192> buffer;
  std::pmr::monotonic_buffer_resource scratch(buffer.data(), buffer.size());
  std::pmr::unordered_set<std::string_view> seen(&scratch);
  seen.reserve(list.size());
  for (const Relationship& r : list)
    if (!seen.insert(r.id).second) return false;
  return true;
}

bool is_external_target_mode(const Relationship& r) {
  return r.target_mode && base::ascii_iequals(*r.target_mode, "External");
}

bool is_xml_referenced_relationship_type(std::string_view type) {
  static constexpr std::string_view kExact[] = {
      kImageRelationshipType,
      kChartRelationshipType,
      kHyperlinkRelationshipType,
  };
  static constexpr std::string_view kSuffixes[] = {"/audio", "/video", "/oleObject", "/diagramData"};
  for (auto t : kExact)
    if (type == t) return true;
  for (auto s : kSuffixes)
    if (type.ends_with(s)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Reading

std::expected<RelationshipSet, OpcError> read_relationships_xml(const base::SharedBytes& bytes) {
  xml::Reader reader(bytes.view());
  // Only the root and its Relationship children have their attributes and
  // scopes read; nothing else is looked at.
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  bool in_relationships = false;  // the open root is a Relationships element
  xml::NamespaceFrame root_scope;  // the root's, while it is open
  std::unordered_set<std::string> seen;
  std::uint32_t largest = 0;
  std::vector<Relationship> list;
  detail::TagAttributes attributes;  // of the element at hand; one buffer serves them all
  // Every Relationship element opens with "<": room for them at once, up to
  // a bound, so that markup of many other elements reserves little.
  constexpr std::size_t kReservedAtMost = 1024;
  const auto opened = static_cast<std::size_t>(std::count(bytes.view().begin(), bytes.view().end(), '<'));
  list.reserve(std::min(opened, kReservedAtMost));

  for (;;) {
    KAVLO_TRY_ASSIGN_MAP(const xml::Event ev, cursor.next_event(), detail::cursor_error);
    if (ev.kind == xml::EventKind::Eof) break;
    if (ev.kind == xml::EventKind::EndTag && cursor.depth() == 0) root_scope = xml::NamespaceFrame{};
    if (!ev.is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    if (e.level == 0) {
      if (e.is_empty()) continue;  // an empty root holds nothing
      KAVLO_TRY(detail::tag_attributes_into(e.tag, attributes));
      auto scope = detail::open_scope(xml::NamespaceFrame{}, e.tag);
      KAVLO_TRY(scope);
      root_scope = std::move(*scope);
      auto ns = xml::resolve_element_namespace(root_scope, e.tag.name);
      in_relationships = ns && *ns == kPackageRelationshipsNamespace &&
                         xml::local_name_after_last_colon(e.tag.name) == "Relationships";
      continue;
    }
    if (e.level != 1 || !in_relationships || e.local != "Relationship") continue;
    KAVLO_TRY(detail::tag_attributes_into(e.tag, attributes));
    // An element that declares nothing is in the root's scope; its
    // attributes were all read just now.
    const bool declares = std::any_of(attributes.begin(), attributes.end(),
                                      [](const xml::Attribute& a) { return xml::is_namespace_declaration(a.name); });
    std::optional<xml::NamespaceFrame> own_scope;
    if (declares) {
      auto scope = detail::open_scope(root_scope, e.tag);
      KAVLO_TRY(scope);
      own_scope = std::move(*scope);
    }
    auto ns = xml::resolve_element_namespace(own_scope ? *own_scope : root_scope, e.tag.name);
    if (!ns || *ns != kPackageRelationshipsNamespace) continue;
    auto ok = read_relationship_element(e.tag, attributes, seen, largest, list);
    KAVLO_TRY(ok);
    // Children of a Relationship element carry nothing we model.
    if (e.is_empty()) continue;
    const std::size_t start = e.tag.start;
    KAVLO_TRY_MAP(cursor.skip(), detail::cursor_error);
    if (cursor.at_end())
      return std::unexpected(OpcError::from_xml(xml::make_error(xml::XmlErrorCode::UnclosedTag, start)));
  }
  if (cursor.depth() != 0) return std::unexpected(OpcError::invalid_relationship());
  RelationshipSet set;
  set.relationships = std::move(list);
  // The reader refuses a repeated Id.
  set.snapshot = make_snapshot_of_unique_ids(bytes, set.relationships);
  set.next_id = detail::next_counter(largest);
  return set;
}

// ---------------------------------------------------------------------------
// Writing

std::expected<base::SharedBytes, OpcError> write_relationships_xml(const RelationshipSet& set) {
  if (!relationship_ids_unique(set)) return std::unexpected(OpcError::invalid_relationship());
  return detail::write_relationships_xml_of_unique_ids(set);
}

namespace {

constexpr std::string_view kRelationshipsEnd = "\n</Relationships>";
constexpr std::string_view kRelationshipLine = "\n  <Relationship";

void append_relationship_line(std::string& out, const Relationship& r, std::string_view& plain_type) {
  out.append(kRelationshipLine);
  append_xml_attribute(out, "Id", r.id);
  append_xml_attribute(out, "Type", r.type, &plain_type);
  append_xml_attribute(out, "Target", r.target);
  if (r.target_mode) append_xml_attribute(out, "TargetMode", *r.target_mode);
  out.append("/>");
}

std::size_t line_estimate(const Relationship& r) { return 48 + r.id.size() + r.type.size() + r.target.size(); }

std::string generate_relationships_xml(const RelationshipList& list) {
  std::string out;
  std::size_t estimate = 160;
  for (const auto& r : list) estimate += line_estimate(r);
  out.reserve(estimate);
  out.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships");
  append_xml_attribute(out, "xmlns", kPackageRelationshipsNamespace);
  out.push_back('>');
  // Most relationships of a set share a handful of types.
  std::string_view plain_type;
  for (const auto& r : list) append_relationship_line(out, r, plain_type);
  out.append(kRelationshipsEnd);
  return out;
}

using GeneratedRelationships = detail::GeneratedText<RelationshipList, generate_relationships_xml>;

// What generate_relationships_xml gives for `list`, given `before`, its
// output for `before_list`, made when first read: one line stands for each
// relationship, so its size is that of `before` with the lines of the
// relationships the two lists do not share at their start and at their end
// exchanged. `written` gets the lines written anew. Null when `before` is
// shorter than the lines it is said to hold.
std::optional<base::SharedBytes> regenerated_form(const base::SharedBytes& before, const RelationshipList& before_list,
                                                  const RelationshipList& list, WrittenRuns& written) {
  const std::size_t common = std::min(before_list.size(), list.size());
  const std::size_t prefix = before_list.common_prefix(list);
  const std::size_t suffix = std::min(common - prefix, before_list.common_suffix(list));
  std::string_view plain_type;
  std::string scratch;
  std::size_t removed = 0;
  for (std::size_t i = prefix; i < before_list.size() - suffix; ++i) {
    scratch.clear();
    append_relationship_line(scratch, before_list[i], plain_type);
    removed += scratch.size();
  }
  for (std::size_t i = prefix; i < list.size() - suffix; ++i)
    append_relationship_line(written.lines, list[i], plain_type);
  const std::size_t size = before.size_bound();
  if (removed > size) return std::nullopt;
  written.from = before;
  written.edited = true;
  return GeneratedRelationships::bytes(list, size - removed + written.lines.size());
}

}  // namespace

base::SharedBytes detail::write_relationships_xml_of_unique_ids(const RelationshipSet& set, WrittenRuns* written) {
  if (set.snapshot && set.relationships == set.snapshot->relationships) return set.snapshot->bytes;
  // Bytes generated for an earlier list need only the lines that changed
  // looked at; the text is made when read.
  if (set.snapshot && set.snapshot->generated) {
    WrittenRuns runs;
    if (auto changed = regenerated_form(set.snapshot->bytes, set.snapshot->relationships, set.relationships, runs)) {
      if (written != nullptr) *written = std::move(runs);
      return std::move(*changed);
    }
  }
  return base::SharedBytes(generate_relationships_xml(set.relationships));
}

}  // namespace kavlo::opc
