// Appending fields to slide paragraphs.
#include "engine/text/text_fields.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/fork_safety.h"
#include "dml/text/model.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/document/owner.h"
#include "xml/helpers.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace dt = dml::text;

namespace {

KavloError field_error(std::string message) {
  return KavloError::InvalidSlideMutation{"add a field", std::move(message)};
}
KavloError owner_error(std::string message) {
  return KavloError::InvalidSlideMutation{"Paragraph.add_field", std::move(message)};
}

// The shape's body, looked up before the slide is taken for change so that
// a miss leaves the slide shared.
const dt::TextBody* find_body(const Presentation& document, std::size_t slide, std::span<const std::size_t> shapes,
                              bool& path_found) {
  path_found = false;
  auto tree = shapes::owner_tree(document, PartOwner::slide(slide));
  if (!tree || shapes.empty()) return nullptr;
  const pml::ShapeTreeChild* child = shapes::follow_index_path((*tree)->children, shapes);
  if (child == nullptr) return nullptr;
  path_found = true;
  const auto* shape = child->get<pml::ShapeElement>();
  if (shape == nullptr || !shape->text_body) return nullptr;
  return &shape->text_body->get();
}

dt::TextField new_field(const dt::TextParagraph& paragraph, std::string id, std::string_view type,
                        std::string_view text) {
  dt::TextField field;
  field.id = std::move(id);
  field.field_type = std::string(type);
  if (!paragraph.items.empty())
    if (const auto* last = std::get_if<dt::TextRun>(&paragraph.items.back())) field.run_properties = last->run_properties;
  dt::TextContent content;
  content.text = std::string(text);
  field.text = std::move(content);
  return field;
}

// Counters by payload: keyed by the view's first byte and size, valid while
// the buffer it lies in is the one remembered.
struct IndexedPayload {
  std::weak_ptr<const void> buffer;
  std::vector<std::uint64_t> counters;
};
struct PayloadKey {
  const char* data;
  std::size_t size;
  bool operator==(const PayloadKey&) const = default;
};
struct PayloadKeyHash {
  std::size_t operator()(const PayloadKey& k) const {
    return std::hash<const void*>{}(k.data) ^ (std::hash<std::size_t>{}(k.size) << 1);
  }
};

std::mutex& index_mutex = base::new_process_lock();
std::unordered_map<PayloadKey, IndexedPayload, PayloadKeyHash>& payload_index() {
  static auto* index = new std::unordered_map<PayloadKey, IndexedPayload, PayloadKeyHash>();
  return *index;
}

// Stored part keys whose payload writing the models replaces, with the
// bytes they get, and parts writing adds.
struct WrittenParts {
  std::unordered_map<std::string, base::SharedBytes> replaced;
  std::vector<std::pair<std::string, base::SharedBytes>> added;
};

// What materialisation (keeping unchanged parts) stores for one slide or
// notes slide model, noted in `out` when it is not the stored payload.
template <class T, class Read, class Write>
std::expected<void, KavloError> note_written_part(const opc::Package& package, const std::string& name,
                                                  const SharedModel<T>& model, Read&& read, Write&& write,
                                                  WrittenParts& out) {
  const opc::PartMap::Entry* entry = package.parts.find(name);
  const base::SharedBytes* payload = entry != nullptr ? &entry->value : nullptr;
  if (payload != nullptr) {
    if (model.read_from(*payload)) return {};
    if (auto written = model.written(); written && written->same_buffer(*payload)) return {};
    auto reread = read(payload->view());
    if (reread && *reread == model.get()) return {};
  }
  base::SharedBytes bytes;
  if (auto cached = model.written()) {
    bytes = *cached;
  } else {
    auto written = write(model.get());
    if (!written) return std::unexpected(KavloError::MalformedPart{name, written.error().message()});
    bytes = base::SharedBytes(std::move(*written));
    model.remember_written(bytes);
  }
  if (payload != nullptr && bytes.view() == payload->view()) return {};
  if (entry != nullptr) out.replaced.insert_or_assign(entry->key, std::move(bytes));
  else out.added.emplace_back(name, std::move(bytes));
  return {};
}

// Whether materialising may change a part other than the slides and notes
// slides.
bool other_parts_may_change(const Presentation& doc) {
  if (doc.parts.changed<CorePropertiesPart>() || doc.parts.changed<CommentAuthorsPart>() ||
      doc.parts.changed<NotesMasterPart>() || doc.parts.changed<HandoutMasterPart>())
    return true;
  for (const MasterEntry& master : doc.masters)
    if (master.changed) return true;
  for (const LayoutEntry& layout : doc.layouts)
    if (layout.changed) return true;
  for (const SlideEntry& slide : doc.slides)
    if (slide.comments && slide.comments->changed) return true;
  const base::SharedBytes* main = doc.package.part_bytes(doc.main_part_name);
  return main == nullptr || !doc.presentation.read_from(*main);
}

// Counters by chunk of the part map: those of the chunk's XML parts, with
// what the chunk held when they were taken. The index holds no chunk and no
// payload: a weak reference keeps an identity from being reused, and a chunk
// its map changed in place no longer matches what was remembered.
struct ChunkMember {
  std::weak_ptr<const void> buffer;
  const char* data = nullptr;
  std::size_t size = 0;
  bool scanned = false;  // whether the part is read for field ids
};
struct IndexedChunk {
  std::weak_ptr<const void> chunk;
  std::vector<ChunkMember> members;  // every entry, in the chunk's order
  std::vector<std::uint64_t> counters;
};
std::unordered_map<const void*, IndexedChunk>& chunk_index() {
  static auto* index = new std::unordered_map<const void*, IndexedChunk>();
  return *index;
}

template <class A, class B>
bool same_owner(const A& a, const B& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Where a payload's bytes lie, without reading one left unread at opening
// (those are recognised by their source alone).
const char* member_data(const base::SharedBytes& value) { return value.is_deferred() ? nullptr : value.data(); }

// Whether the chunk holds what `memo` remembers, entry for entry.
template <class Chunk>
bool still_holds(const IndexedChunk& memo, const std::shared_ptr<const Chunk>& chunk) {
  if (!same_owner(memo.chunk, chunk)) return false;
  std::size_t at = 0;
  for (const auto& [folded, group] : *chunk)
    for (const opc::PartMap::Entry& e : group) {
      if (at == memo.members.size()) return false;
      const ChunkMember& m = memo.members[at++];
      if (m.data != member_data(e.value) || m.size != e.value.size_bound() ||
          m.scanned != holds_field_ids(e.key, e.value) ||
          !same_owner(m.buffer, e.value.keeper()))
        return false;
    }
  return at == memo.members.size();
}

// Drops what died since an index last doubled.
template <class Index, class Dead>
void prune(Index& index, std::size_t& prune_at, Dead&& dead) {
  if (index.size() < prune_at) return;
  std::erase_if(index, [&](const auto& entry) { return dead(entry.second); });
  prune_at = std::max<std::size_t>(1024, index.size() * 2);
}

// The counters of one payload, through the payload index.
const std::vector<std::uint64_t>& payload_counters(const base::SharedBytes& value) {
  auto& index = payload_index();
  const PayloadKey key{value.data(), value.size()};
  auto it = index.find(key);
  if (it == index.end() || it->second.buffer.lock() != value.keeper())
    it = index.insert_or_assign(key, IndexedPayload{value.keeper(), scan_field_ids(value.view())}).first;
  return it->second.counters;
}

// The counters of `package`, read through the indexes, with the payloads
// `written` replaces or adds. Chunks of the part map that hold no replaced
// part and still hold what the chunk index remembers are taken whole from
// it: a call checks identities, and scans or looks up only what changed.
FieldIdAllocator collect_indexed(const opc::Package& package, const WrittenParts* written) {
  FieldIdAllocator out;
  std::lock_guard lock(index_mutex);
  static std::size_t payloads_prune_at = 1024;
  static std::size_t chunks_prune_at = 1024;
  prune(payload_index(), payloads_prune_at, [](const IndexedPayload& p) { return p.buffer.expired(); });
  auto& chunks = chunk_index();
  prune(chunks, chunks_prune_at, [](const IndexedChunk& c) { return c.chunk.expired(); });
  auto add = [&](std::string_view name, const base::SharedBytes& value, std::vector<std::uint64_t>& into) {
    if (!holds_field_ids(name, value)) return;
    const auto& counters = payload_counters(value);
    into.insert(into.end(), counters.begin(), counters.end());
  };
  std::unordered_set<const void*> touched;  // chunks holding a part the models replace
  if (written != nullptr)
    for (const auto& [key, bytes] : written->replaced) touched.insert(package.parts.chunk_identity_of(key));

  std::vector<std::uint64_t> used;
  package.parts.for_each_chunk([&](const auto& chunk, const auto& groups) {
    if (touched.contains(chunk.get())) {
      for (const auto& [folded, group] : groups)
        for (const opc::PartMap::Entry& e : group) {
          auto replaced = written->replaced.find(e.key);
          add(e.key, replaced != written->replaced.end() ? replaced->second : e.value, used);
        }
      return;
    }
    auto it = chunks.find(chunk.get());
    if (it == chunks.end() || !still_holds(it->second, chunk)) {
      IndexedChunk memo{chunk, {}, {}};
      for (const auto& [folded, group] : groups)
        for (const opc::PartMap::Entry& e : group) {
          memo.members.push_back(ChunkMember{e.value.keeper(), member_data(e.value), e.value.size_bound(),
                                             holds_field_ids(e.key, e.value)});
          add(e.key, e.value, memo.counters);
        }
      it = chunks.insert_or_assign(chunk.get(), std::move(memo)).first;
    }
    used.insert(used.end(), it->second.counters.begin(), it->second.counters.end());
  });
  if (written != nullptr)
    for (const auto& [name, bytes] : written->added) add(name, bytes, used);
  out.used.insert(used.begin(), used.end());
  return out;
}

}  // namespace

std::expected<FieldIdAllocator, KavloError> collect_document_field_ids(const Presentation& document) {
  if (other_parts_may_change(document)) {
    auto package = materialize_document_parts(document, true);
    KAVLO_TRY(package);
    return collect_field_ids_indexed(*package);
  }
  WrittenParts written;
  for (const SlideEntry& slide : document.slides) {
    KAVLO_TRY(note_written_part(document.package, slide.part_name, slide.slide, pml::read_slide_part,
                                   pml::write_slide_part, written));
    if (slide.notes)
      KAVLO_TRY(note_written_part(document.package, slide.notes->part_name, slide.notes->notes,
                                     pml::read_notes_slide_part, pml::write_notes_slide_part, written));
  }
  return collect_indexed(document.package, &written);
}

FieldIdAllocator collect_field_ids_indexed(const opc::Package& package) { return collect_indexed(package, nullptr); }

bool is_supported_field_type(std::string_view type) {
  if (type == "slidenum" || type == "datetime") return true;
  if (!type.starts_with("datetime")) return false;
  const std::string_view number = type.substr(8);
  if (number.empty() || number.size() > 2 || number[0] == '0') return false;
  int n = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 13;
}

std::expected<void, KavloError> add_paragraph_field(Presentation& document, std::size_t slide,
                                                    std::span<const std::size_t> shapes, std::size_t paragraph,
                                                    std::string_view type, std::optional<std::string_view> text,
                                                    FieldIdAllocator& ids) {
  if (!is_supported_field_type(type))
    return std::unexpected(field_error("field type " + std::string(type) +
                                       " is not supported, use slidenum or datetime1 to datetime13"));
  const std::string_view cached = text.value_or(std::string_view{});
  if (auto checked = xml::check_xml_chars("field text", cached); !checked)
    return std::unexpected(field_error(checked.error().message()));
  bool path_found = false;
  const dt::TextBody* body = find_body(document, slide, shapes, path_found);
  if (!path_found) return std::unexpected(owner_error("text owner path is absent"));
  if (body == nullptr) return std::unexpected(owner_error("owner has no text body"));
  if (paragraph >= body->paragraphs.size()) return std::unexpected(owner_error("paragraph index is absent"));

  auto tree = shapes::owner_tree_mut(document, PartOwner::slide(slide));
  KAVLO_TRY(tree);
  auto* shape = shapes::follow_index_path((*tree)->children, shapes)->get<pml::ShapeElement>();
  dt::TextParagraph& target = shape->text_body->edit().paragraphs[paragraph];
  // Fragments kept after the last item stay after the field.
  const std::size_t after_items = target.items.size() + 1;
  for (dt::RetainedFragment& fragment : target.fragments)
    if (fragment.slot >= after_items) ++fragment.slot;
  target.items.emplace_back(dt::FieldBox(new_field(target, new_field_id(ids), type, cached)));
  return {};
}

}  // namespace kavlo::engine
