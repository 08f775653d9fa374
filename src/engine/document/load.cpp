#include "engine/document/load.h"
#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "engine/document/default_template.h"
#include "engine/document/publish_stats.h"
#include "engine/document/main_part_class.h"
#include "engine/document/package_changes.h"
#include "engine/document/presentation.h"
#include "opc/package_io.h"
#include "pml/properties/properties.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "base/utf8.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kInspectSignature = "inspect package signature";

template <class T>
using Result = std::expected<T, KavloError>;

KavloError malformed(std::string_view part_name, std::string message) {
  return KavloError::MalformedPart{std::string(part_name), std::move(message)};
}

using base::ascii_iequals;

// The first relationship of each Id, for lookups by r:id. A reload that
// takes over its slides looks up a handful of Ids: the first few lookups walk
// the list, and the index is built once more are asked for.
class RelationshipIndex {
 public:
  RelationshipIndex(const opc::RelationshipSet* set, std::pmr::memory_resource* memory)
      : set_(set),
        // A set that still holds the list it was read or written with knows
        // whether an Id occurs twice in it without a walk.
        ids_unique_(set != nullptr && set->snapshot != nullptr &&
                    set->relationships.shares_with(set->snapshot->relationships) && set->snapshot->ids_unique),
        by_id_(memory) {}
  const opc::Relationship* find(std::string_view id) const {
    if (set_ == nullptr) return nullptr;
    if (walks_left_ > 0) {
      --walks_left_;
      return ids_unique_ ? find_from_both_ends(id) : opc::find_relationship_by_id(set_->relationships, id);
    }
    if (!indexed_) {
      indexed_ = true;
      by_id_.reserve(set_->relationships.size());
      for (const opc::Relationship& r : set_->relationships) by_id_.try_emplace(r.id, &r);
    }
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }

 private:
  // The one relationship of `id` in a list that holds each Id once, looked
  // for from both ends at once: the masters stand near the front of a main
  // part's list and the slides an edit adds at its end.
  const opc::Relationship* find_from_both_ends(std::string_view id) const {
    const opc::RelationshipList& list = set_->relationships;
    for (std::size_t front = 0, back = list.size(); front < back; ++front) {
      if (list[front].id == id) return &list[front];
      if (--back > front && list[back].id == id) return &list[back];
    }
    return nullptr;
  }

  static constexpr int kWalks = 8;
  const opc::RelationshipSet* set_;
  const bool ids_unique_;
  mutable int walks_left_ = kWalks;
  mutable bool indexed_ = false;
  mutable std::pmr::unordered_map<std::string_view, const opc::Relationship*> by_id_;
};

// Models of the document being replaced, by part name, for reuse.
template <class T>
using ModelIndex = std::unordered_map<std::string_view, const SharedModel<T>*>;

template <class T>
const SharedModel<T>* lookup(const ModelIndex<T>& index, std::string_view name) {
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

struct ReuseIndex {
  const Presentation* document = nullptr;
  const SharedModel<pml::PresentationPart>* presentation = nullptr;
  ModelIndex<pml::SlidePart> layouts, masters;
  const SharedModel<pml::NotesPart>* notes_master = nullptr;
  const SharedModel<pml::NotesPart>* handout_master = nullptr;

  explicit ReuseIndex(const Presentation* previous) : document(previous) {
    if (previous == nullptr) return;
    presentation = &previous->presentation;
    for (const LayoutEntry& l : previous->layouts) layouts.try_emplace(l.part_name, &l.layout);
    for (const MasterEntry& m : previous->masters) masters.try_emplace(m.part_name, &m.master);
    notes_master = previous->parts.get_or_null<NotesMasterPart>();
    handout_master = previous->parts.get_or_null<HandoutMasterPart>();
  }

  // The slide model the previous document holds for `name`, and the notes
  // slide model it holds for `notes_name`, as candidates for `read_model`.
  // A reload lists the slides in the same order almost always, so the slide
  // at the same position is taken when it has that name; the maps by name
  // are built only when it does not. `read_model` takes a candidate only
  // when it is known to equal what reading the payload gives, so which of
  // two slides of one name is offered never changes the result.
  const SharedModel<pml::SlidePart>* slide(std::size_t position, std::string_view name) const {
    if (document == nullptr) return nullptr;
    if (position < document->slides.size() && document->slides[position].part_name == name)
      return &document->slides[position].slide;
    build_maps();
    return lookup(*slides_, name);
  }
  const SharedModel<pml::NotesPart>* notes_slide(std::size_t position, std::string_view notes_name) const {
    if (document == nullptr) return nullptr;
    if (position < document->slides.size()) {
      const std::optional<NotesSlideEntry>& same = document->slides[position].notes;
      if (same && same->part_name == notes_name) return &same->notes;
    }
    build_maps();
    return lookup(*notes_slides_, notes_name);
  }

 private:
  void build_maps() const {
    if (slides_) return;
    slides_.emplace();
    notes_slides_.emplace();
    for (const SlideEntry& s : document->slides) {
      slides_->try_emplace(s.part_name, &s.slide);
      if (s.notes) notes_slides_->try_emplace(s.notes->part_name, &s.notes->notes);
    }
  }
  mutable std::optional<ModelIndex<pml::SlidePart>> slides_;
  mutable std::optional<ModelIndex<pml::NotesPart>> notes_slides_;
};

// Whether `after`, a relationship list, finds by Id the very relationship
// `before` finds for every Id it still holds: it is `before` with a few
// relationships dropped (their Ids listed into `dropped`) and others
// appended, and holds no dropped Id. A lookup by Id finds the first
// relationship of that Id, so a dropped Id still held elsewhere refuses.
// When no Id of `before` occurs twice (`before_unique`), the head and the
// tail the two lists share hold no dropped Id: only the stretch between is
// looked into, the shared ends a chunk at a time. A relationship appended
// then leaves no shared tail.
bool reaches_as_before(const opc::RelationshipList& before, const opc::RelationshipList& after,
                       bool before_unique, std::vector<std::string_view>& dropped) {
  constexpr std::size_t kMostDropped = 4;
  // The shared head is passed over a chunk at a time.
  std::size_t j = before.common_prefix(after);
  const std::size_t head = j;
  std::size_t tail = 0;
  if (before_unique)
    tail = std::min(std::min(before.size(), after.size()) - head, before.common_suffix(after));
  const std::size_t before_end = before.size() - tail;
  const std::size_t after_end = after.size() - tail;
  for (std::size_t i = j; i < before_end; ++i) {
    const opc::Relationship& r = before[i];
    if (j < after_end && r == after[j]) {
      ++j;
      continue;
    }
    if (dropped.size() == kMostDropped) return false;
    dropped.push_back(r.id);
  }
  // Before a shared tail, a relationship of `after` that is not one of
  // `before` would come first in a lookup of its Id, which the tail may
  // hold too.
  if (tail != 0 && j != after_end) return false;
  if (dropped.empty()) return true;
  const std::size_t from = before_unique ? head : 0;
  const std::size_t to = before_unique ? after_end : after.size();
  for (std::size_t k = from; k < to; ++k)
    if (std::find(dropped.begin(), dropped.end(), after[k].id) != dropped.end()) return false;
  return true;
}

// Whether no Id of `set`'s list occurs twice, as known without looking at
// the list: it is the list its snapshot was read or written with, and the
// snapshot tells.
bool ids_known_unique(const opc::RelationshipSet& set) {
  return set.snapshot && set.relationships.shares_with(set.snapshot->relationships) && set.snapshot->ids_unique;
}

// The slide records a reload takes over from the live document `live` that
// the reloaded package was published from. `live` is the load of its own
// package, so a slide whose list entry and main-part relationship are as in
// `live`, and whose part, relationship set, notes part and comments part are
// as in `live`'s package, loads to the very record `live` holds. Only the
// map chunks the two packages do not share can hold a changed part or set:
// those are listed once, and a slide named in none of them is taken over
// without resolving, looking up or reading anything.
//
// A slide is known by its list entry (slide id and relationship Id), not by
// its place: an edit that inserts, removes or moves slides shifts the later
// ones by a place, and each is found at its old place plus the shift of the
// slide before it (or one place either way), so shifted slides are taken
// over as cheaply as slides that kept their place. Where the two lists hold
// one page of records, its chunks are taken over together in one step, so
// that a reload after an edit costs a step per page the edit left.
class KeptSlides {
 public:
  KeptSlides(const Presentation* live, const opc::Package& package, std::string_view main,
             const opc::RelationshipSet* main_rels)
      : live_(live) {
    if (live == nullptr || live->main_part_name != main ||
        live->slides.size() != live->presentation.get().slides.entries.size())
      return;
    // Every relationship of the live main part that the new one still holds
    // is found by its Id in both.
    const opc::RelationshipSet* before = live->package.relationship_set(main);
    if (before == nullptr || main_rels == nullptr) return;
    if (!main_rels->relationships.shares_with(before->relationships) &&
        !reaches_as_before(before->relationships, main_rels->relationships, ids_known_unique(*before), dropped_ids_))
      return;
    changes_.emplace(package, live->package);
    note_changes_inside(live->package, main);
  }

  bool active() const { return changes_.has_value(); }

  // How many slides from `position`, the first of a chunk of `slides`, are
  // kept as a whole without looking at each: the chunk is a live one,
  // shifted as the last slide found was or by a place more or less (that
  // shift then holds for the slides after it), the new list's entries
  // there list the live entries' slides, no changed part can be one of
  // theirs, none carries comments changed in place (the chunk remembers
  // that) and none is listed under an Id the new main part lacks. Each of
  // them is then `unchanged` at its own `live_place`, and `slides` already
  // holds it there. 0 when that is not known. A changed part can be one of
  // a chunk's slides only when the chunk's part name hashes hold its hash.
  std::size_t kept_chunk(const SlideList& slides, const pml::IdListEntries& entries, std::size_t position) const {
    if (!changes_ || position >= slides.size() || position >= entries.size() ||
        slides.chunk_start(position) != position)
      return 0;
    const SlideList& live = live_->slides;
    // Two lists hold one element at one address only in one shared chunk:
    // the live chunk is looked for where the last slide found was shifted
    // to, or a place either way.
    const std::ptrdiff_t shifts[] = {shift_, 0, 1, -1};
    const auto at = std::find_if(std::begin(shifts), std::end(shifts), [&](std::ptrdiff_t shift) {
      const std::size_t from = position + static_cast<std::size_t>(shift);
      return from < live.size() && &slides[position] == &live[from];
    });
    if (at == std::end(shifts)) return 0;
    const std::size_t from = position + static_cast<std::size_t>(*at);
    if (slides.chunk_marked<CommentsChanged>(position)) return 0;
    if (!changed_hashes_.empty() && holds_changed_name(*live.digest_at(from))) return 0;
    const std::size_t count = shared_entries(entries, position, from, slides.chunk_of(position).size());
    if (count == 0 || lists_dropped_id(entries, position, count)) return 0;
    shift_ = *at;
    return count;
  }
  // How many slides from `position`, the first of a page of `slides`, are
  // kept as a whole page at a time: as kept_chunk keeps a chunk, for every
  // chunk of a page the live list holds too, shifted as the last slide found
  // was or by a place more or less. The page's marks and folded digest
  // answer for all its chunks at once, so a page costs a step whatever it
  // holds. 0 when that is not known.
  std::size_t kept_page(const SlideList& slides, const pml::IdListEntries& entries, std::size_t position) const {
    if (!changes_ || position >= entries.size()) return 0;
    const SlideList& live = live_->slides;
    const std::ptrdiff_t shifts[] = {shift_, 0, 1, -1};
    std::size_t size = 0;
    std::ptrdiff_t shift = 0;
    for (const std::ptrdiff_t candidate : shifts) {
      const std::size_t from = position + static_cast<std::size_t>(candidate);
      if ((size = slides.shared_page(live, position, from)) != 0) {
        shift = candidate;
        break;
      }
    }
    if (size == 0) return 0;
    const std::size_t from = position + static_cast<std::size_t>(shift);
    if (slides.page_marked_at<CommentsChanged>(position)) return 0;
    if (!changed_hashes_.empty() && holds_changed_name(*live.page_digest_at(from))) return 0;
    const std::size_t count = shared_entries(entries, position, from, size);
    if (count == 0 || lists_dropped_id(entries, position, count)) return 0;
    shift_ = shift;
    return count;
  }
  // The live place of the chunk or page kept_chunk or kept_page keeps from
  // `position`.
  std::size_t chunk_place(std::size_t position) const { return position + static_cast<std::size_t>(shift_); }
  const SlideList& slides() const { return live_->slides; }

  // The place in the live document of the slide listed as `entry` at
  // `position` of the new list, changed or not: the live slide with that
  // list entry, whose main-part relationship the new main part holds as it
  // was, so that it resolves to the live slide's part name. The slide is
  // taken over when it is `unchanged` there. The part names of a loaded
  // document's slides, notes and comments are resolved relationship
  // targets, hence normal.
  std::optional<std::size_t> live_place(std::size_t position, const pml::IdListEntry& entry) const {
    if (!changes_) return std::nullopt;
    if (!dropped_ids_.empty() &&
        std::find(dropped_ids_.begin(), dropped_ids_.end(), entry.rel_id) != dropped_ids_.end())
      return std::nullopt;
    const std::ptrdiff_t shifts[] = {shift_, 0, 1, -1};
    for (const std::ptrdiff_t shift : shifts) {
      const std::size_t from = position + static_cast<std::size_t>(shift);
      if (from >= live_->slides.size() || !listed_as(from, entry)) continue;
      shift_ = shift;
      return from;
    }
    return std::nullopt;
  }
  // Whether the live slide at `from` loads from the new package to the
  // record `live` holds: none of its parts and not its relationship set
  // changed.
  bool unchanged(std::size_t from) const {
    const SlideEntry& slide = live_->slides[from];
    if (slide.comments && slide.comments->changed) return false;
    if (changes_->part_changed(slide.part_name) || changes_->set_changed(slide.part_name)) return false;
    if (slide.notes && changes_->part_changed(slide.notes->part_name)) return false;
    if (slide.comments && changes_->part_changed(slide.comments->part_name)) return false;
    return true;
  }

  // Whether the part `name` (a normal name) differs between the two packages.
  bool part_changed(std::string_view name) const { return !changes_ || changes_->part_changed(name); }

 private:
  // Whether one of the `count` entries from `position` of `entries` is
  // listed under an Id the new main part lacks; a chunk of entries at a
  // time.
  bool lists_dropped_id(const pml::IdListEntries& entries, std::size_t position, std::size_t count) const {
    for (std::size_t k = 0; k < count && !dropped_ids_.empty();) {
      const std::size_t at = position + k;
      const auto chunk = entries.chunk_of(at).subspan(at - entries.chunk_start(at));
      const std::size_t run = std::min(chunk.size(), count - k);
      for (const pml::IdListEntry& entry : chunk.first(run))
        if (std::find(dropped_ids_.begin(), dropped_ids_.end(), entry.rel_id) != dropped_ids_.end()) return true;
      k += run;
    }
    return false;
  }

  // How many of the `count` entries from `position` of `entries` list the
  // slides the live entries from `from` on list: a step per page or chunk
  // the two share, one per entry elsewhere (an entry list edited where a
  // slide went in or out).
  std::size_t shared_entries(const pml::IdListEntries& entries, std::size_t position, std::size_t from,
                             std::size_t count) const {
    const pml::IdListEntries& live = live_->presentation.get().slides.entries;
    count = std::min({count, entries.size() - position, live.size() - from});
    std::size_t k = 0;
    while (k < count) {
      k += entries.shared_run(live, position + k, from + k, count - k);
      if (k >= count || !listed_as(from + k, entries[position + k])) break;
      ++k;
    }
    return std::min(k, count);
  }

  bool listed_as(std::size_t from, const pml::IdListEntry& entry) const {
    const pml::IdListEntry& before = live_->presentation.get().slides.entries[from];
    return before.id == entry.id && before.rel_id == entry.rel_id;
  }

  // Notes the filter bits of the parts and sets listed as changed that can
  // be one of a live slide's. The others are each either missing from the
  // live package, which holds every part a live slide was read from, or the
  // main part, which reads as the presentation and so as no slide, notes or
  // comments part (each reader takes its own root element alone).
  void note_changes_inside(const opc::Package& live_package, std::string_view main) {
    const std::string main_folded = opc::fold_part_name(main);
    auto note = [&](const std::string& folded) {
      if (folded == main_folded || live_package.part_bytes(folded) == nullptr) return;
      changed_hashes_.push_back(PackageChanges::name_hash(folded));
    };
    std::for_each(changes_->changed_parts().begin(), changes_->changed_parts().end(), note);
    std::for_each(changes_->changed_sets().begin(), changes_->changed_sets().end(), note);
  }
  bool holds_changed_name(const SlideNamesDigest::Value& names) const {
    return std::any_of(changed_hashes_.begin(), changed_hashes_.end(),
                       [&](std::uint64_t hash) { return names.may_hold(hash); });
  }

  const Presentation* live_;
  std::optional<PackageChanges> changes_;
  // The name hashes of the changed parts and sets that can be a live
  // slide's.
  std::vector<std::uint64_t> changed_hashes_;
  // The Ids of live main-part relationships the new main part lacks.
  std::vector<std::string_view> dropped_ids_;
  // The place shift of the last slide found.
  mutable std::ptrdiff_t shift_ = 0;
};

// Whether two slide records hold the same models under the same names: a
// record copied from the other, unchanged since. Records with comments are
// not compared (their comments are values, not shared models).
bool same_slide_record(const SlideEntry& a, const SlideEntry& b) {
  if (!a.slide.shares_with(b.slide) || a.slide_id != b.slide_id || a.part_name != b.part_name) return false;
  if (a.comments || b.comments || a.notes.has_value() != b.notes.has_value()) return false;
  return !a.notes || (a.notes->notes.shares_with(b.notes->notes) && a.notes->part_name == b.notes->part_name);
}

// Places the kept slide `live[from]` at `position` of `slides`, which holds
// it there already when that place shares the live chunk or holds a copy of
// the record.
void take_kept_slide(SlideList& slides, std::size_t position, const SlideList& live, std::size_t from) {
  if (position < slides.size()) {
    if (from == position && std::as_const(slides).shares_element(live, position)) return;
    if (same_slide_record(std::as_const(slides)[position], live[from])) return;
    slides[position] = live[from];
  } else {
    slides.push_back(live[from]);
  }
}

// Reads a model from its payload, or takes the previous document's model
// when that was read from the same bytes.
template <class T, class Read>
xml::XmlResult<SharedModel<T>> read_model(const base::SharedBytes& payload, const SharedModel<T>* previous,
                                          Read&& read) {
  if (previous != nullptr && previous->read_from(payload)) return *previous;
  auto model = read(payload);
  KAVLO_TRY(model);
  // A payload the writers made of the previous model that reads back to an
  // equal model keeps that model itself: the part is unchanged, and keeping
  // the same model (with its written form) lets later work see that at once.
  // The model remembers that its written form reads back to it, so the next
  // reload of the same bytes need not read them again.
  if (previous != nullptr) {
    const auto written = previous->written();
    if (written && written->same_buffer(payload) && *model == previous->get()) {
      previous->remember_written(payload, true);
      return *previous;
    }
  }
  return SharedModel<T>(std::move(*model), payload);
}

// The presentation model of a publication's payload, taken from the staged
// model `edited` without reading when `payload` is its written form and the
// edit only changed plain slide entries of `before`, a model that reads back
// from its own written form.
std::optional<SharedModel<pml::PresentationPart>> adopt_slide_list_edit(
    const base::SharedBytes& payload, const SharedModel<pml::PresentationPart>* edited,
    const SharedModel<pml::PresentationPart>* before) {
  if (edited == nullptr || before == nullptr || edited->read_from(payload)) return std::nullopt;
  const auto written = edited->written();
  if (!written || !written->same_buffer(payload) || !reads_back_from_written_form(*before)) return std::nullopt;
  // An edit that kept the ids as read in step made the very model reading
  // gives: the staged model itself is taken, with its written form.
  if (pml::slide_list_edit_reads_back(before->get(), edited->get())) {
    edited->remember_written(payload, true);
    return *edited;
  }
  auto model = pml::reread_slide_list_edit(before->get(), edited->get());
  if (!model) return std::nullopt;
  // The adopted model differs from the edited one only in the ids as read,
  // which do not change its written form: the payload is that form too.
  SharedModel<pml::PresentationPart> out(std::move(*model), payload);
  out.remember_written(payload, true);
  return out;
}

// The readers of the two part families over the payload itself, so that
// the shape trees they read keep slices of it rather than copies.
auto slide_family_reader(pml::SlidePartKind kind, dml::text::KeptReads* kept) {
  return [kind, kept](const base::SharedBytes& payload) { return pml::read_slide_family_payload(payload, kind, kept); };
}
auto notes_family_reader(pml::NotesPartKind kind, dml::text::KeptReads* kept = nullptr) {
  return [kind, kept](const base::SharedBytes& payload) { return pml::read_notes_family_payload(payload, kind, kept); };
}

std::string resolve(std::string_view source, const opc::Relationship& r) {
  return opc::resolve_relationship_target(source, r.target);
}

// Follows a relationship that must be internal and have a payload.
Result<std::pair<std::string, base::SharedBytes>> follow(const opc::Package& package, std::string_view source,
                                                        const opc::Relationship& r) {
  KAVLO_TRY(resolve_internal_target(source, r));
  std::string name = resolve(source, r);
  auto bytes = part_bytes_or_missing(package, name);
  KAVLO_TRY(bytes);
  return std::pair{std::move(name), std::move(*bytes)};
}

// The main part's relationships of the types it may hold one of at most
// (comment authors, notes master, handout master), found in one walk over
// its list.
class SingleRelationships {
 public:
  explicit SingleRelationships(const opc::RelationshipSet* set) {
    if (set == nullptr) return;
    // Only the chunks of the list that may hold one of the types are read:
    // a main part holds a relationship per slide and only a few others.
    set->relationships.for_each_of_types({kTypes[0], kTypes[1], kTypes[2]}, [&](const opc::Relationship& r) {
      for (std::size_t k = 0; k < kTypes.size(); ++k)
        if (r.type == kTypes[k] && count_[k]++ == 0) first_[k] = &r;
    });
  }

  // The single relationship of `type`, one of the three, or
  // `DuplicateRelationships`.
  Result<const opc::Relationship*> find(std::string_view source, std::string_view type) const {
    const std::size_t k = static_cast<std::size_t>(std::find(kTypes.begin(), kTypes.end(), type) - kTypes.begin());
    if (k == kTypes.size()) return nullptr;  // not a type the walk counted
    if (count_[k] >= 2)
      return std::unexpected(KavloError::DuplicateRelationships{std::string(source), std::string(type), count_[k]});
    return first_[k];
  }

 private:
  static constexpr std::array<std::string_view, 3> kTypes = {rel::kAuthors, rel::kNotesMaster, rel::kHandoutMaster};
  std::array<const opc::Relationship*, 3> first_{};
  std::array<std::size_t, 3> count_{};
};

// --- Signature references

struct SignatureReference {
  std::string part_name;
  std::vector<std::string> relationship_ids;
  std::size_t depth = 0;
};

KavloError inspect_error(std::string message) {
  return KavloError::InvalidEmbeddedMutation{std::string(kInspectSignature), std::move(message)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The part name of a Reference URI: cut at "?", percent-decoded, UTF-8.
std::optional<std::string> decode_reference_uri(std::string_view uri) {
  uri = uri.substr(0, uri.find('?'));
  std::string out;
  out.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      out.push_back(uri[i]);
      continue;
    }
    if (i + 2 >= uri.size()) return std::nullopt;
    const int hi = hex_value(uri[i + 1]), lo = hex_value(uri[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (!base::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::string_view after_last_colon(std::string_view qname) {
  const std::size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

Result<std::vector<SignatureReference>> read_signature_references(std::string_view bytes) {
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;
  xml::Reader reader(bytes, options);
  xml::ElementCursor cursor(reader);
  std::vector<SignatureReference> finished;
  std::optional<SignatureReference> open;
  std::size_t depth = 0;

  auto reference_uri = [&](const xml::Event& tag) -> Result<std::optional<std::string>> {
    auto uri = scan_embedded_xml(tag, "URI");
    KAVLO_TRY(uri);
    if (!*uri || (*uri)->empty() || (*uri)->front() != '/') return std::nullopt;
    auto decoded = decode_reference_uri(**uri);
    if (!decoded) return std::unexpected(inspect_error("invalid package reference URI " + **uri));
    return decoded;
  };
  auto is = [](const xml::NamespaceFrame& frame, const xml::Event& tag, std::string_view ns, std::string_view local) {
    auto uri = xml::resolve_element_namespace(frame, tag.name);
    return uri && *uri == ns && after_last_colon(tag.name) == local;
  };

  while (true) {
    auto ev = cursor.next_event();
    if (!ev)
      return std::unexpected(inspect_error(cursor.reader_failed() ? ev.error().reader_error()->message()
                                                                  : ev.error().message()));
    switch (ev->kind) {
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        const xml::NamespaceFrame* frame = &cursor.current().scope;
        const bool empty = ev->kind == xml::EventKind::EmptyTag;
        if (is(*frame, *ev, opc::kXmlDsigNamespace, "Reference")) {
          auto uri = reference_uri(*ev);
          KAVLO_TRY(uri);
          if (*uri) {
            if (empty) finished.push_back({std::move(**uri), {}, depth});
            else open = SignatureReference{std::move(**uri), {}, depth};
          }
        } else if (empty && open && is(*frame, *ev, opc::kPackageDigitalSignatureNamespace, "RelationshipReference")) {
          auto id = scan_embedded_xml(*ev, "SourceId");
          KAVLO_TRY(id);
          if (*id) open->relationship_ids.push_back(std::move(**id));
        }
        if (!empty) {
          if (depth == ~std::size_t{0}) return std::unexpected(inspect_error("signature XML nesting is too deep"));
          ++depth;
        }
        break;
      }
      case xml::EventKind::EndTag:
        if (depth == 0) return std::unexpected(inspect_error("signature XML has an unmatched closing element"));
        --depth;
        if (open && open->depth == depth) {
          finished.push_back(std::move(*open));
          open.reset();
        }
        break;
      case xml::EventKind::Eof:
        if (depth != 0) return std::unexpected(inspect_error("signature XML ended before its root closed"));
        return finished;
      default:
        break;
    }
  }
}

bool reference_intact(const opc::Package& package, const SignatureReference& ref) {
  const std::string& name = ref.part_name;
  if (base::ascii_iequals(name, "/_rels/.rels") || base::ascii_iequals(name, "/[Content_Types].xml")) return true;
  const std::string lowered = base::ascii_lower(name);
  if (auto pos = last_occurrence_of(lowered, "/_rels/")) {
    const std::string_view rest = std::string_view(name).substr(*pos + 7);
    if (rest.size() >= 5 && base::ascii_iequals(rest.substr(rest.size() - 5), ".rels")) {
      const std::string source = name.substr(0, *pos + 1) + std::string(rest.substr(0, rest.size() - 5));
      const opc::RelationshipSet* set = package.relationship_set(source);
      if (set == nullptr) return false;
      std::unordered_map<std::string_view, std::size_t> counts;
      for (const opc::Relationship& r : set->relationships) ++counts[r.id];
      for (const std::string& id : ref.relationship_ids) {
        auto it = counts.find(id);
        if (it == counts.end() || it->second != 1) return false;
      }
      return true;
    }
  }
  return package.part_bytes(name) != nullptr;
}

// --- Modern comments

// Whether "commentRel" occurs in `text`. The search jumps between the
// capital R's, which slide XML holds few of, instead of stopping at every
// frequent "c".
bool mentions_comment_rel(std::string_view text) {
  constexpr std::string_view kNeedle = "commentRel";
  constexpr std::size_t kAt = kNeedle.find('R');
  std::size_t from = kAt;
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, 'R', text.size() - from);
    if (hit == nullptr) return false;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (text.substr(at - kAt, kNeedle.size()) == kNeedle) return true;
    from = at + 1;
  }
  return false;
}

// The modern comments of `slide_name`, whose relationship set (null without
// one) is `set`.
Result<std::optional<SlideComments>> load_slide_comments(const opc::Package& package, std::string_view slide_name,
                                                         const opc::RelationshipSet* set,
                                                         const base::SharedBytes& slide_payload,
                                                         const pml::SlidePart& slide) {
  std::optional<std::string> reference;
  // Element names cannot be escaped, so a slide whose bytes never mention
  // commentRel has no comment reference and need not be written to find one.
  if (mentions_comment_rel(slide_payload.view())) {
    auto written = pml::write_slide_part(slide);
    if (!written) return std::unexpected(malformed(slide_name, written.error().message()));
    auto found = pml::find_slide_comment_reference(*written);
    if (!found) return std::unexpected(malformed(slide_name, found.error().message()));
    reference = std::move(*found);
  }

  if (set == nullptr) {
    if (reference) return std::unexpected(KavloError::MissingRelationship{std::string(slide_name), *reference});
    return std::nullopt;
  }
  auto comment_rels = opc::relationships_of_type(set->relationships, rel::kComments);
  if (comment_rels.size() >= 2)
    return std::unexpected(
        KavloError::DuplicateRelationships{std::string(slide_name), std::string(rel::kComments), comment_rels.size()});
  if (!reference) {
    if (comment_rels.empty()) return std::nullopt;
    KAVLO_TRY(resolve_internal_target(slide_name, *comment_rels.front()));
    return std::unexpected(malformed(
        slide_name, "modern comment relationship " + comment_rels.front()->id + " has no p188:commentRel reference"));
  }
  const opc::Relationship* r = opc::find_relationship_by_id(set->relationships, *reference);
  if (r == nullptr) return std::unexpected(KavloError::MissingRelationship{std::string(slide_name), *reference});
  KAVLO_TRY(check_relationship_type(slide_name, *r, rel::kComments));
  auto part = follow(package, slide_name, *r);
  KAVLO_TRY(part);
  auto comments = pml::read_modern_comments(part->second);
  if (!comments) return std::unexpected(malformed_part_error(part->first, comments.error()));
  return SlideComments{std::move(part->first), std::move(*comments), false};
}

// The first finding of the deck-wide check of comment and author ids.
std::optional<std::string> cross_check_comments(const Presentation& doc) {
  std::unordered_set<std::string_view> authors;
  if (const auto* list = doc.parts.get_or_null<CommentAuthorsPart>())
    for (const pml::CommentAuthor& a : list->get().authors)
      if (!authors.insert(a.id).second) return "duplicate modern comment author id " + a.id;
  // The few slides with comments, found a chunk of records at a time; the
  // digest a chunk keeps tells the chunks without any, read no further, and
  // the digests folded over the list tell a deck without any at all.
  std::vector<const SlideComments*> commented;
  const bool any_comments = doc.slides.total_digest().any_comments;
  for (std::size_t i = 0; any_comments && i < doc.slides.size(); i += doc.slides.chunk_of(i).size()) {
    if (!doc.slides.digest_at(i)->any_comments) continue;
    for (const SlideEntry& slide : doc.slides.chunk_of(i))
      if (slide.comments) commented.push_back(&*slide.comments);
  }
  std::unordered_set<std::string_view> parts, ids;
  for (const SlideComments* comments : commented) {
    if (!parts.insert(comments->part_name).second)
      return "modern comment part " + comments->part_name + " is referenced by more than one slide";
    for (const pml::ModernComment& c : comments->comments.comments) {
      if (!authors.contains(c.author_id)) return "modern comment " + c.id + " refers to unknown author " + c.author_id;
      if (!ids.insert(c.id).second) return "duplicate modern comment id " + c.id;
      for (const pml::ModernCommentReply& r : c.replies) {
        if (!authors.contains(r.author_id))
          return "modern comment reply " + r.id + " refers to unknown author " + r.author_id;
        if (!ids.insert(r.id).second) return "duplicate modern comment id " + r.id;
      }
    }
  }
  return std::nullopt;
}

// A notes master or handout master reached from the main part.
Result<std::optional<std::pair<std::string, SharedModel<pml::NotesPart>>>> load_secondary_master(
    const opc::Package& package, std::string_view main, const SingleRelationships& main_rels, std::string_view type,
    const SharedModel<pml::NotesPart>* previous, pml::NotesPartKind kind) {
  auto r = main_rels.find(main, type);
  KAVLO_TRY(r);
  if (*r == nullptr) return std::nullopt;
  auto part = follow(package, main, **r);
  KAVLO_TRY(part);
  auto model = read_model<pml::NotesPart>(part->second, previous, notes_family_reader(kind));
  if (!model) return std::unexpected(malformed_part_error(part->first, model.error()));
  return std::pair{std::move(part->first), std::move(*model)};
}

// Application or custom properties; the previous document's model when it
// was read from the same payload.
template <class T>
Result<std::optional<std::pair<std::string, SharedModel<T>>>> load_property_part(
    const opc::Package& package, std::string_view type, std::string_view content_type, std::string_view operation,
    xml::XmlResult<T> (*read)(std::string_view), const SharedModel<T>* previous) {
  auto name = find_property_part(package, type, content_type);
  KAVLO_TRY(name);
  if (!*name) return std::nullopt;
  auto bytes = part_bytes_or_missing(package, **name);
  KAVLO_TRY(bytes);
  if (previous != nullptr && previous->read_from(*bytes)) return std::pair{std::move(**name), *previous};
  auto model = read(bytes->view());
  if (!model)
    return std::unexpected(KavloError::InvalidShapeMutation{std::string(operation), model.error().message()});
  return std::pair{std::move(**name), SharedModel<T>(std::move(*model), *bytes)};
}

// Enters a loaded part into the document's part table. The readers check
// each part's root element, so one part cannot read as two kinds; should it
// ever, the deck is refused rather than one model silently dropped.
template <class Role>
Result<void> add_part(Presentation& doc, std::string part_name, SharedModel<RoleModel<Role>> model) {
  if (doc.parts.contains(part_name)) return std::unexpected(malformed(part_name, "part is reached in two roles"));
  doc.parts.insert<Role>(std::move(part_name), std::move(model));
  return {};
}

// Keeps a property part's model, or the failure that loading it gave.
template <class Role>
Result<void> keep_property_part(Presentation& doc,
                                Result<std::optional<std::pair<std::string, SharedModel<RoleModel<Role>>>>> loaded) {
  if (!loaded) {
    doc.parts.set_load_error<Role>(std::make_shared<const KavloError>(std::move(loaded.error())));
    return {};
  }
  if (!*loaded) return {};
  return add_part<Role>(doc, std::move((*loaded)->first), std::move((*loaded)->second));
}

}  // namespace

// --- Small operations

bool reads_back_from_written_form(const SharedModel<pml::PresentationPart>& model) {
  if (auto written = model.written()) return model.read_from(*written);
  if (model.source() == nullptr) return false;
  auto bytes = pml::write_presentation_part(model.get());
  if (!bytes) return false;
  base::SharedBytes shared(std::move(*bytes));
  model.remember_written(shared);
  return model.read_from(shared);
}

std::expected<void, KavloError> resolve_internal_target(std::string_view source_part,
                                                        const opc::Relationship& relationship) {
  if (opc::is_external_target_mode(relationship))
    return std::unexpected(KavloError::ExternalRelationship{std::string(source_part), relationship.id});
  return {};
}

std::expected<base::SharedBytes, KavloError> part_bytes_or_missing(const opc::Package& package,
                                                                  std::string_view part_name) {
  const base::SharedBytes* bytes = package.part_bytes(part_name);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{std::string(part_name)});
  if (auto checked = opc::check_payload(*bytes); !checked) return std::unexpected(KavloError(checked.error()));
  return *bytes;
}

std::expected<void, KavloError> check_relationship_type(std::string_view source_part,
                                                        const opc::Relationship& relationship,
                                                        std::string_view expected) {
  if (relationship.type == expected) return {};
  return std::unexpected(KavloError::WrongRelationshipType{std::string(source_part), relationship.id,
                                                           std::string(expected), relationship.type});
}

std::expected<std::optional<std::string>, KavloError> find_property_part(const opc::Package& package,
                                                                         std::string_view relationship_type,
                                                                         std::string_view content_type) {
  auto found = opc::relationships_of_type(package.package_relationships.relationships, relationship_type);
  if (found.size() >= 2)
    return std::unexpected(
        KavloError::InvalidShapeMutation{"properties", "ambiguous package property relationships"});
  if (found.empty()) return std::nullopt;
  KAVLO_TRY(resolve_internal_target("/", *found.front()));
  std::string name = resolve("/", *found.front());
  if (package.part_bytes(name) == nullptr) return std::unexpected(KavloError::MissingPart{name});
  auto type = package.content_types.content_type_of(name);
  if (!type || *type != content_type)
    return std::unexpected(
        KavloError::InvalidShapeMutation{"properties", "property content type does not match its relationship"});
  return std::optional<std::string>(std::move(name));
}

namespace {

// The notes slide of `slide`, whose relationship set (null without one) is
// `set`; `reuse` offers the previous document's notes slide models; its text
// is read with `kept` when given.
Result<std::optional<NotesSlideEntry>> load_notes_slide_with(const opc::Package& package, std::string_view slide,
                                                             const opc::RelationshipSet* set,
                                                             const ReuseIndex* reuse, std::size_t position,
                                                             dml::text::KeptReads* kept = nullptr) {
  if (set == nullptr) return std::nullopt;
  auto found = opc::relationships_of_type(set->relationships, rel::kNotesSlide);
  if (found.empty()) return std::nullopt;
  if (found.size() >= 2) return std::unexpected(KavloError::DuplicateNotesSlides{std::string(slide), found.size()});
  auto part = follow(package, slide, *found.front());
  KAVLO_TRY(part);
  const SharedModel<pml::NotesPart>* before = reuse ? reuse->notes_slide(position, part->first) : nullptr;
  auto model = read_model<pml::NotesPart>(part->second, before, notes_family_reader(pml::NotesPartKind::NotesSlide, kept));
  if (!model) return std::unexpected(malformed_part_error(part->first, model.error()));
  return NotesSlideEntry{std::move(part->first), std::move(*model)};
}

}  // namespace

std::expected<std::optional<NotesSlideEntry>, KavloError> load_notes_slide(const opc::Package& package,
                                                                           std::string_view slide_part_name) {
  return load_notes_slide_with(package, slide_part_name, package.relationship_set(slide_part_name), nullptr, 0);
}

std::optional<std::size_t> last_occurrence_of(std::string_view text, std::string_view needle) {
  if (needle.empty()) return text.size();
  const std::size_t pos = text.rfind(needle);
  if (pos == std::string_view::npos) return std::nullopt;
  return pos;
}

std::string duplicate_slide_message(std::string_view slide_part_name) {
  return "slide part " + std::string(slide_part_name) + " is listed twice in the slide list";
}

std::expected<bool, KavloError> signature_references_broken(const opc::Package& package,
                                                            const EmbeddedInventory& inventory) {
  for (const EmbeddedInventory::Signature& signature : inventory.signatures) {
    const base::SharedBytes* bytes = package.part_bytes(signature.part_name);
    if (bytes == nullptr) continue;
    auto references = read_signature_references(bytes->view());
    KAVLO_TRY(references);
    for (const SignatureReference& ref : *references)
      if (!reference_intact(package, ref)) return true;
  }
  return false;
}

std::expected<bool, KavloError> decide_loaded_signature_state(const opc::Package& package) {
  // Only the marker says, at load, that the signatures are invalidated: a
  // signature that does not verify is reported by verification, and the
  // marker is written once an edit changes the signed package. A signature
  // part that cannot even be read so never keeps the deck from opening.
  return has_signature_invalidation_marker(package) && inventory_embedded_content(package).has_value();
}

// --- The loader

namespace {

// What the steps of one load share: the package read from, the document
// being built, and the models of the document it replaces.
struct LoadContext {
  const opc::Package& package;
  Presentation& doc;
  const ReuseIndex& previous;
  const LoadReuse& reuse;
  // Set once the main part is known.
  const opc::RelationshipSet* main_rels = nullptr;
  const RelationshipIndex* main_index = nullptr;
  // What the readings of the deck's slides, layouts and masters keep of
  // their text, shared among them: their parts repeat it.
  dml::text::KeptReads* kept = nullptr;
};

// Steps 1 and 2: whether the signatures still hold, and the media.
Result<void> load_signatures_and_media(const LoadContext& cx) {
  auto signatures = decide_loaded_signature_state(cx.package);
  KAVLO_TRY(signatures);
  cx.doc.signatures_invalidated = *signatures;
  cx.doc.image_store = inventory_media_parts(cx.package);
  return {};
}

// Step 3: the main document, its part name and its presentation model.
Result<void> load_main_document(const LoadContext& cx) {
  const opc::Package& package = cx.package;
  const opc::Relationship* office =
      opc::find_relationship_by_type(package.package_relationships.relationships, rel::kOfficeDocument);
  if (office == nullptr) {
    const bool strict = opc::find_relationship_by_type(package.package_relationships.relationships,
                                                       rel::kStrictOfficeDocument) != nullptr;
    return std::unexpected(KavloError::MissingMainDocument{strict});
  }
  KAVLO_TRY(resolve_internal_target("/", *office));
  cx.doc.main_part_name = resolve("/", *office);
  const std::string& main = cx.doc.main_part_name;
  auto type = package.content_types.content_type_of(main);
  if (!classify_main_content_type(type.value_or(""))) {
    std::optional<std::string> found;
    if (type) found = std::string(*type);
    return std::unexpected(KavloError::UnsupportedPackageClass{std::move(found)});
  }
  auto bytes = part_bytes_or_missing(package, main);
  KAVLO_TRY(bytes);
  const SharedModel<pml::PresentationPart>* before =
      cx.reuse.staged_from != nullptr ? &cx.reuse.staged_from->presentation : nullptr;
  if (auto adopted = adopt_slide_list_edit(*bytes, cx.previous.presentation, before)) {
    cx.doc.presentation = std::move(*adopted);
    return {};
  }
  auto model = read_model<pml::PresentationPart>(*bytes, cx.previous.presentation, pml::read_presentation_part);
  if (!model) return std::unexpected(malformed(main, model.error().message()));
  cx.doc.presentation = std::move(*model);
  return {};
}

// Steps 4 to 6: core, application and custom properties. A failure to read
// the application or custom properties is kept, not raised.
Result<void> load_document_properties(const LoadContext& cx) {
  const opc::Package& package = cx.package;
  Presentation& doc = cx.doc;
  if (const opc::Relationship* core =
          opc::find_relationship_by_type(package.package_relationships.relationships, rel::kCoreProperties)) {
    auto part = follow(package, "/", *core);
    KAVLO_TRY(part);
    auto model = pml::read_core_properties_xml(part->second.view());
    if (!model) return std::unexpected(malformed_part_error(part->first, model.error()));
    KAVLO_TRY(add_part<CorePropertiesPart>(doc, std::move(part->first), SharedModel(std::move(*model))));
  }
  // A payload the previous document's model was read from is not read again.
  const PartTable* before = cx.previous.document != nullptr ? &cx.previous.document->parts : nullptr;
  KAVLO_TRY(keep_property_part<AppPropertiesPart>(
      doc, load_property_part<pml::AppProperties>(package, rel::kExtendedProperties, pml::kAppPropertiesContentType,
                                                  pml::kAppPropertiesOperation, pml::read_app_properties_xml,
                                                  before ? before->get_or_null<AppPropertiesPart>() : nullptr)));
  KAVLO_TRY(keep_property_part<CustomPropertiesPart>(
      doc, load_property_part<pml::CustomProperties>(package, rel::kCustomProperties,
                                                     pml::kCustomPropertiesContentType,
                                                     pml::kCustomPropertiesOperation, pml::read_custom_properties_xml,
                                                     before ? before->get_or_null<CustomPropertiesPart>() : nullptr)));
  return {};
}

// The master part an entry of the master list names (steps 7.1 to 7.3).
Result<std::pair<std::string, base::SharedBytes>> master_part(const LoadContext& cx, const pml::IdListEntry& entry) {
  const std::string& main = cx.doc.main_part_name;
  const opc::Relationship* r = cx.main_index->find(entry.rel_id);
  if (r == nullptr) return std::unexpected(KavloError::MissingRelationship{main, entry.rel_id});
  KAVLO_TRY(check_relationship_type(main, *r, rel::kSlideMaster));
  return follow(cx.package, main, *r);
}

// Step 7: the layouts, in the order the masters reach them.
Result<void> load_layouts(const LoadContext& cx) {
  std::unordered_set<std::string> seen;
  for (const pml::IdListEntry& entry : cx.doc.presentation.get().slide_masters.entries) {
    auto master = master_part(cx, entry);
    KAVLO_TRY(master);
    const opc::RelationshipSet* set = cx.package.relationship_set(master->first);
    if (set == nullptr) continue;
    for (const opc::Relationship& r : set->relationships) {
      if (r.type != rel::kSlideLayout) continue;
      KAVLO_TRY(resolve_internal_target(master->first, r));
      std::string name = resolve(master->first, r);
      if (!seen.insert(name).second) continue;
      auto bytes = part_bytes_or_missing(cx.package, name);
      KAVLO_TRY(bytes);
      auto model = read_model<pml::SlidePart>(*bytes, lookup(cx.previous.layouts, name),
                                              slide_family_reader(pml::SlidePartKind::Layout, cx.kept));
      if (!model) return std::unexpected(malformed_part_error(name, model.error()));
      cx.doc.layouts.push_back(LayoutEntry{std::move(name), std::move(*model), false});
    }
  }
  return {};
}

// Step 8: the masters. One that does not read is refused like a slide or a
// layout: a deck whose master cannot be read is not opened half-read.
Result<void> load_masters(const LoadContext& cx) {
  for (const pml::IdListEntry& entry : cx.doc.presentation.get().slide_masters.entries) {
    auto master = master_part(cx, entry);
    KAVLO_TRY(master);
    MasterEntry out;
    auto model = read_model<pml::SlidePart>(master->second, lookup(cx.previous.masters, master->first),
                                            slide_family_reader(pml::SlidePartKind::Master, cx.kept));
    if (!model) return std::unexpected(malformed_part_error(master->first, model.error()));
    out.master = std::move(*model);
    out.part_name = std::move(master->first);
    out.master_id = entry.id;
    cx.doc.masters.push_back(std::move(out));
  }
  return {};
}

// Steps 9 and 10: the modern comment authors, the notes master and the
// handout master, each reached by the main part's one relationship of its
// type.
Result<void> load_main_part_singles(const LoadContext& cx) {
  const opc::Package& package = cx.package;
  Presentation& doc = cx.doc;
  const std::string& main = doc.main_part_name;
  const SingleRelationships singles(cx.main_rels);
  auto authors_rel = singles.find(main, rel::kAuthors);
  KAVLO_TRY(authors_rel);
  if (*authors_rel != nullptr) {
    auto part = follow(package, main, **authors_rel);
    KAVLO_TRY(part);
    auto authors = pml::read_comment_authors(part->second.view());
    if (!authors) return std::unexpected(malformed_part_error(part->first, authors.error()));
    KAVLO_TRY(add_part<CommentAuthorsPart>(doc, std::move(part->first), SharedModel(std::move(*authors))));
  }
  auto notes = load_secondary_master(package, main, singles, rel::kNotesMaster, cx.previous.notes_master,
                                     pml::NotesPartKind::NotesMaster);
  KAVLO_TRY(notes);
  if (*notes) KAVLO_TRY(add_part<NotesMasterPart>(doc, std::move((*notes)->first), std::move((*notes)->second)));
  auto handout = load_secondary_master(package, main, singles, rel::kHandoutMaster, cx.previous.handout_master,
                                       pml::NotesPartKind::HandoutMaster);
  KAVLO_TRY(handout);
  if (*handout)
    KAVLO_TRY(add_part<HandoutMasterPart>(doc, std::move((*handout)->first), std::move((*handout)->second)));
  return {};
}

// The slide parts met so far, to refuse a deck that lists one part twice:
// it would load as two slides, and an edit made through the first would be
// lost when the second is written back over it. Names that fold alike find
// the same stored part, so the part found stands for the folded name.
//
// With slides taken over, parts are told apart by folded name, and the
// slides that stand for live slides by the live places they come from: the
// live slides' parts are distinct, so two such slides meet only when they
// come from one place. Those are the kept slides (their part is one the
// edit left as it was) and the slides read under the name of the live slide
// whose list entry they have. Any other slide read here whose part is
// unchanged could meet a kept one: the kept slides' names are listed from
// the first such slide on.
class ListedSlideParts {
 public:
  ListedSlideParts(const KeptSlides& kept, std::size_t count, std::pmr::memory_resource* memory)
      : kept_(kept), seen_(memory), places_(memory) {
    if (!kept.active()) seen_.reserve(count);
  }

  // Whether kept slides need not be looked at one by one.
  bool listing_kept() const { return listing_kept_; }
  // Notes the `count` kept slides from `position` of `slides`, taken from
  // the live places from `from` on; the place in `slides` of the first
  // whose part was met before, if any.
  std::optional<std::size_t> add_kept(const SlideList& slides, std::size_t position, std::size_t from,
                                      std::size_t count) {
    if (!listing_kept_) {
      const std::optional<std::size_t> met = take_places(from, count);
      return met ? std::optional<std::size_t>(position + (*met - from)) : std::nullopt;
    }
    for (std::size_t k = 0; k < count; ++k)
      if (!seen_folded_.insert(opc::fold_part_name(slides[position + k].part_name)).second) return position + k;
    return std::nullopt;
  }
  // Notes the slide read at `position` as `name`, whose stored part is
  // `bytes` (null when missing) and whose list entry is that of the live
  // slide at `live_from`, if any; false when its part was met before.
  // `slides` holds every slide before `position`.
  bool add_read(const SlideList& slides, std::size_t position, const std::string& name,
                const base::SharedBytes* bytes, std::optional<std::size_t> live_from) {
    // Only a part that is there can be met twice: the first listing of a
    // missing one stops the load.
    if (bytes == nullptr) return true;
    if (!kept_.active()) return seen_.insert(bytes).second;
    const bool stands_for_live = live_from && name == kept_.slides()[*live_from].part_name;
    if (!listing_kept_ && stands_for_live && take_places(*live_from, 1)) return false;
    if (!listing_kept_ && !stands_for_live && !kept_.part_changed(name)) {
      // Every slide before this one is listed; those read here already
      // are, and none of them met a kept one.
      listing_kept_ = true;
      for (std::size_t i = 0; i < position; ++i) seen_folded_.insert(opc::fold_part_name(slides[i].part_name));
    }
    return seen_folded_.insert(opc::fold_part_name(name)).second;
  }

 private:
  // Takes the live places from `from` to `from + count` (exclusive); the
  // first of them taken before, if any. The places taken are held as runs,
  // which slides taken in list order extend: a few runs, however many
  // slides.
  std::optional<std::size_t> take_places(std::size_t from, std::size_t count) {
    // Slides in list order mostly extend the last run, which then is the
    // last run of all, up to the next one.
    if (last_ != places_.end() && last_->first + last_->second == from) {
      const auto next = std::next(last_);
      if (next == places_.end() || next->first >= from + count) {
        last_->second += count;
        if (next != places_.end() && next->first == from + count) {
          last_->second += next->second;
          places_.erase(next);
        }
        return std::nullopt;
      }
    }
    auto next = places_.lower_bound(from);
    if (next != places_.begin()) {
      const auto before = std::prev(next);
      if (before->first + before->second > from) return from;
    }
    if (next != places_.end() && next->first < from + count) return next->first;
    auto run = places_.emplace_hint(next, from, count);
    if (run != places_.begin()) {
      const auto before = std::prev(run);
      if (before->first + before->second == from) {
        before->second += count;
        places_.erase(run);
        run = before;
      }
    }
    if (next != places_.end() && run->first + run->second == next->first) {
      run->second += next->second;
      places_.erase(next);
    }
    last_ = run;
    return std::nullopt;
  }

  const KeptSlides& kept_;
  std::pmr::unordered_set<const base::SharedBytes*> seen_;
  std::unordered_set<std::string> seen_folded_;
  // The live places taken, as runs: first place and length.
  std::pmr::map<std::size_t, std::size_t> places_;
  // The run last taken into, or the end.
  std::pmr::map<std::size_t, std::size_t>::iterator last_ = places_.end();
  bool listing_kept_ = false;
};

// Resolves and reads the slide listed as `entry` at `position`, with its
// notes slide and its comments.
// `live_from` is the live place of its list entry, if any.
Result<SlideEntry> read_listed_slide(const LoadContext& cx, ListedSlideParts& listed, const pml::IdListEntry& entry,
                                     std::size_t position, std::optional<std::size_t> live_from) {
  const opc::Package& package = cx.package;
  const std::string& main = cx.doc.main_part_name;
  const opc::Relationship* r = cx.main_index->find(entry.rel_id);
  if (r == nullptr) return std::unexpected(KavloError::MissingRelationship{main, entry.rel_id});
  KAVLO_TRY(check_relationship_type(main, *r, rel::kSlide));
  KAVLO_TRY(resolve_internal_target(main, *r));
  std::string name = resolve(main, *r);
  const base::SharedBytes* bytes = package.part_bytes(name);
  if (!listed.add_read(cx.doc.slides, position, name, bytes, live_from))
    return std::unexpected(malformed(main, duplicate_slide_message(name)));
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{name});
  auto model = read_model<pml::SlidePart>(*bytes, cx.previous.slide(position, name),
                                          slide_family_reader(pml::SlidePartKind::Slide, cx.kept));
  if (!model) return std::unexpected(malformed_part_error(name, model.error()));

  const opc::RelationshipSet* set = package.relationship_set(name);
  auto notes = load_notes_slide_with(package, name, set, &cx.previous, position, cx.kept);
  KAVLO_TRY(notes);
  auto comments = load_slide_comments(package, name, set, *bytes, model->get());
  KAVLO_TRY(comments);
  return SlideEntry{std::move(name), std::move(*model), entry.id.value_or(0), std::move(*notes),
                    std::move(*comments)};
}

// Step 11: the slides, taken over from the live document where the edit
// left them, read otherwise.
Result<void> load_slides(const LoadContext& cx, std::pmr::memory_resource* scratch) {
  Presentation& doc = cx.doc;
  const auto& entries = doc.presentation.get().slides.entries;
  const KeptSlides kept(cx.reuse.staged_from, cx.package, doc.main_part_name, cx.main_rels);
  ListedSlideParts listed(kept, entries.size(), scratch);
  LoadStats stats;
  if (kept.active()) {
    // The list the edit left, when it lists every slide: the slides it
    // shifted stand at their new places there already.
    const Presentation* staged = cx.previous.document;
    doc.slides = staged != nullptr && staged->slides.size() == entries.size() ? staged->slides : kept.slides();
  } else {
    doc.slides.reserve(entries.size());
  }
  const SlideList& slides = doc.slides;
  auto listed_twice = [&](std::size_t at) {
    return std::unexpected(malformed(doc.main_part_name, duplicate_slide_message(slides[at].part_name)));
  };
  for (std::size_t position = 0; position < entries.size(); ++position) {
    if (!listed.listing_kept()) {
      const std::size_t page = kept.kept_page(slides, entries, position);
      if (const std::size_t whole = page != 0 ? page : kept.kept_chunk(slides, entries, position)) {
        if (const auto met = listed.add_kept(slides, position, kept.chunk_place(position), whole))
          return listed_twice(*met);
        stats.slides_kept += whole;
        stats.slides_kept_by_chunk += whole;
        stats.slides_kept_by_page += page;
        position += whole - 1;
        continue;
      }
    }
    const pml::IdListEntry& entry = entries[position];
    const std::optional<std::size_t> from = kept.live_place(position, entry);
    if (from && kept.unchanged(*from)) {
      ++stats.slides_kept;
      take_kept_slide(doc.slides, position, kept.slides(), *from);
      if (const auto met = listed.add_kept(slides, position, *from, 1)) return listed_twice(*met);
      continue;
    }
    ++stats.slides_resolved;
    auto read = read_listed_slide(cx, listed, entry, position, from);
    KAVLO_TRY(read);
    if (position < slides.size()) doc.slides[position] = std::move(*read);
    else doc.slides.push_back(std::move(*read));
  }
  while (slides.size() > entries.size()) doc.slides.pop_back();
  doc.load_stats = stats;
  return {};
}

}  // namespace

std::expected<Presentation, KavloError> load_presentation_model(opc::Package package, LoadReuse reuse) {
  const ReuseIndex previous(reuse.previous);
  Presentation doc;
  LoadContext cx{package, doc, previous, reuse};
  dml::text::KeptReads kept;
  cx.kept = &kept;
  KAVLO_TRY(load_signatures_and_media(cx));
  KAVLO_TRY(load_main_document(cx));
  KAVLO_TRY(load_document_properties(cx));

  cx.main_rels = package.relationship_set(doc.main_part_name);
  // The indexes below live only while loading: their nodes come from one
  // scratch buffer instead of one allocation each.
  std::array<std::byte, 16384> scratch_buffer;
  std::pmr::monotonic_buffer_resource scratch(scratch_buffer.data(), scratch_buffer.size());
  const RelationshipIndex main_index(cx.main_rels, &scratch);
  cx.main_index = &main_index;
  KAVLO_TRY(load_layouts(cx));
  KAVLO_TRY(load_masters(cx));
  KAVLO_TRY(load_main_part_singles(cx));
  KAVLO_TRY(load_slides(cx, &scratch));

  // 12. Comment and author ids across the deck.
  if (auto finding = cross_check_comments(doc))
    return std::unexpected(malformed(doc.main_part_name, std::move(*finding)));

  // 13. The package goes into the record last: everything above read from it.
  doc.package = std::move(package);
  doc.slides.stamps_into(doc.slides_as_loaded);
  // The chunks of the published document this one still holds are the
  // ones written whole.
  if (reuse.previous_written && reuse.previous != nullptr)
    reuse.previous->slides.stamps_into(doc.slides_as_written);
  return doc;
}

namespace {

// Room in an opened package's part and relationship maps for the parts the
// first edits add (a master with its layouts, imported slides): a map
// filled to the brim spreads every entry over more chunks at its next
// addition, and the staged copy of an edit, which shares the map with the
// live deck, then copies the whole map, and comparing the two looks at every
// name. The room is taken once, while the opened package is the map's only
// holder, so that only the entries move.
void keep_room_for_edits(opc::Package& package) {
  constexpr std::size_t kRoom = 64;
  package.parts.reserve(package.parts.size() + package.parts.size() / 8 + kRoom);
  package.relationship_sets.reserve(package.relationship_sets.size() + package.relationship_sets.size() / 8 + kRoom);
}

}  // namespace

std::expected<Presentation, KavloError> open_package_bytes(const base::SharedBytes& bytes) {
  auto package = opc::read_package(bytes, opc::PackageLimits::presentation());
  if (!package) return std::unexpected(KavloError(std::move(package.error())));
  keep_room_for_edits(*package);
  return load_presentation_model(std::move(*package));
}

std::expected<Presentation, KavloError> open_package_bytes(std::string_view bytes) {
  return open_package_bytes(base::SharedBytes(std::string(bytes)));
}

std::expected<Presentation, KavloError> open_presentation_file(const std::filesystem::path& path) {
  auto package = opc::read_package_from_file(path);
  if (!package) {
    // A file error names the file it is about.
    opc::name_file_in(package.error(), path);
    return std::unexpected(KavloError(std::move(package.error())));
  }
  keep_room_for_edits(*package);
  return load_presentation_model(std::move(*package));
}

std::expected<Presentation, KavloError> open_default_template() {
  return open_package_bytes(default_template_bytes());
}

}  // namespace kavlo::engine
