/*
 * Resolves slides, layouts and masters to their records and part names, follows the stored
 * relationships between their parts, and moves part text between model and package. `owner_record`
 * and `owner_record_mut` check the index first, while `owner_part_name` and the functions that
 * write or install text index directly and rely on a valid owner. Lookups from slide to layout and
 * from layout to master share `first_target`, whose result has two layers: an error, or success
 * that may hold no target. `install_owner_part_text` replaces the package bytes and the model
 * together, so the two agree afterwards.
 */
#include "engine/document/resolve.h"

#include <unordered_map>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "base/ascii.h"
#include "base/propagate.h"
#include "opc/names.h"
#include "opc/relationships.h"

namespace kavlo::engine {

namespace {

KavloError missing_owner(PartOwner owner) {
  return KavloError::InvalidShapeMutation{"part owner", "missing " + owner.debug()};
}

// Gatekeeper for the two record getters, which index the lists right after it succeeds. A slide
// out of range gets its own error carrying the index and the slide count, so index 5 in a deck of
// 3 reports 5 and 3.
std::expected<void, KavloError> check_owner(const Presentation& doc, PartOwner owner) {
  switch (owner.kind) {
    case PartOwner::Kind::Master:
      if (owner.index >= doc.masters.size()) return std::unexpected(missing_owner(owner));
      return {};
    case PartOwner::Kind::Layout:
      if (owner.index >= doc.layouts.size()) return std::unexpected(missing_owner(owner));
      return {};
    case PartOwner::Kind::Slide:
      if (owner.index >= doc.slides.size())
        return std::unexpected(KavloError::UnknownSlideIndex{owner.index, doc.slides.size()});
      return {};
  }
  return {};
}

// The target of the first relationship of `type` of a part, resolved; none
// without one. An external one is `ExternalRelationship`.
std::expected<std::optional<std::string>, KavloError> first_target(const Presentation& doc, std::string_view part,
                                                                   std::string_view type) {
  const opc::RelationshipSet* set = doc.package.relationship_set(part);
  // A part without a relationship set and a set without this type both count as success with no
  // target. Callers therefore test the outer result for failure and the inner optional for
  // absence.
  if (set == nullptr) return std::nullopt;
  const opc::Relationship* r = opc::find_relationship_by_type(set->relationships, type);
  if (r == nullptr) return std::nullopt;
  // Called for its failure alone: the value is dropped, and the returned name comes from the
  // resolution below.
  KAVLO_TRY(resolve_internal_target(part, *r));
  return opc::resolve_relationship_target(part, r->target);
}

}  // namespace

std::string PartOwner::debug() const {
  std::string_view name = kind == Kind::Slide ? "Slide" : kind == Kind::Layout ? "Layout" : "Master";
  return std::string(name) + "(" + std::to_string(index) + ")";
}

// The pointer leads into the document's own lists, so it must not outlive the document or a change
// that moves the entry.
std::expected<OwnerRecord, KavloError> owner_record(const Presentation& doc, PartOwner owner) {
  KAVLO_TRY(check_owner(doc, owner));
  switch (owner.kind) {
    case PartOwner::Kind::Master: return OwnerRecord(&doc.masters[owner.index]);
    case PartOwner::Kind::Layout: return OwnerRecord(&doc.layouts[owner.index]);
    case PartOwner::Kind::Slide: break;
  }
  return OwnerRecord(&doc.slides[owner.index]);
}

std::expected<OwnerRecordMut, KavloError> owner_record_mut(Presentation& doc, PartOwner owner) {
  KAVLO_TRY(check_owner(doc, owner));
  switch (owner.kind) {
    case PartOwner::Kind::Master:
      // Raised before the caller has changed anything, so asking for a mutable record already
      // marks the master, even if the caller then leaves it alone. Slides get no such mark here.
      doc.masters[owner.index].changed = true;
      return OwnerRecordMut(&doc.masters[owner.index]);
    case PartOwner::Kind::Layout:
      doc.layouts[owner.index].changed = true;
      return OwnerRecordMut(&doc.layouts[owner.index]);
    case PartOwner::Kind::Slide: break;
  }
  return OwnerRecordMut(&doc.slides[owner.index]);
}

const std::string& owner_part_name(const Presentation& doc, PartOwner owner) {
  switch (owner.kind) {
    case PartOwner::Kind::Master: return doc.masters[owner.index].part_name;
    case PartOwner::Kind::Layout: return doc.layouts[owner.index].part_name;
    case PartOwner::Kind::Slide: break;
  }
  return doc.slides[owner.index].part_name;
}

std::optional<std::size_t> layout_index_of_slide(const Presentation& doc, std::size_t slide_index) {
  if (slide_index >= doc.slides.size()) return std::nullopt;
  auto target = first_target(doc, doc.slides[slide_index].part_name, rel::kSlideLayout);
  // Both layers collapse into none: a failed lookup and a slide without a layout relationship look
  // the same to the caller.
  if (!target || !*target) return std::nullopt;
  const std::string wanted = base::ascii_lower(**target);
  for (std::size_t i = 0; i < doc.layouts.size(); ++i)
    if (base::ascii_lower(doc.layouts[i].part_name) == wanted) return i;
  return std::nullopt;
}

std::vector<std::optional<std::size_t>> layout_indexes_of_slides(const Presentation& doc) {
  std::unordered_map<std::string, std::size_t> by_name;
  // `try_emplace` keeps the first index when two layout names differ only in letter case, which
  // matches the front-to-back scan of `layout_index_of_slide`.
  for (std::size_t i = 0; i < doc.layouts.size(); ++i) by_name.try_emplace(base::ascii_lower(doc.layouts[i].part_name), i);
  // One slot per slide, empty until filled, so a skipped slide keeps its position: with a layout
  // missing on the second of three slides, the result reads like {0, none, 2}.
  std::vector<std::optional<std::size_t>> out(doc.slides.size());
  for (std::size_t s = 0; s < doc.slides.size(); ++s) {
    auto target = first_target(doc, doc.slides[s].part_name, rel::kSlideLayout);
    if (!target || !*target) continue;
    auto it = by_name.find(base::ascii_lower(**target));
    if (it != by_name.end()) out[s] = it->second;
  }
  return out;
}

std::optional<std::size_t> slide_reached_by(const Presentation& doc, std::string_view source,
                                            const opc::Relationship& relationship) {
  // External targets are turned away before resolution because they do not name a part of the
  // package.
  if (relationship.type != rel::kSlide || opc::is_external_target_mode(relationship)) return std::nullopt;
  const std::string target = opc::resolve_relationship_target(source, relationship.target);
  for (std::size_t i = 0; i < doc.slides.size(); ++i)
    if (opc::part_names_equal(doc.slides[i].part_name, target)) return i;
  return std::nullopt;
}

// Requires a valid layout index; `layout_master_index` checks it before calling. Unlike the layout
// lookups, master names are compared exactly, letter case included.
std::expected<std::pair<std::string, MasterEntry>, KavloError> master_of_layout_part(const Presentation& doc,
                                                                                     std::size_t layout_index) {
  const std::string& layout = doc.layouts[layout_index].part_name;
  auto target = first_target(doc, layout, rel::kSlideMaster);
  KAVLO_TRY(target);
  if (!*target) return std::unexpected(malformed_part_with_message(layout, "layout has no slide master relationship"));
  std::string master = std::move(**target);
  for (const MasterEntry& entry : doc.masters) {
    if (entry.part_name != master) continue;
    return std::pair{std::move(master), entry};
  }
  return std::unexpected(malformed_part_with_message(master, "master is absent from the presentation inventory"));
}

std::expected<std::size_t, KavloError> layout_master_index(const Presentation& doc, std::size_t layout_index) {
  if (layout_index >= doc.layouts.size())
    return std::unexpected(KavloError::InvalidShapeMutation{"layout master", "layout index is out of range"});
  auto master = master_of_layout_part(doc, layout_index);
  KAVLO_TRY(master);
  // The pair above carries a name and a copied entry but no position, so a second scan finds the
  // index.
  for (std::size_t i = 0; i < doc.masters.size(); ++i)
    if (doc.masters[i].part_name == master->first) return i;
  return std::unexpected(malformed_part_with_message(master->first, "master is absent from the presentation inventory"));
}

KavloError malformed_part_with_message(std::string_view part_name, std::string_view message) {
  return KavloError::MalformedPart{std::string(part_name), std::string(message)};
}

std::string relative_target(std::string_view source, std::string_view target) {
  // Splits a part name at its slashes after dropping the leading ones: "/ppt/slides/slide1.xml"
  // gives ppt, slides, slide1.xml. Even an empty name yields one (empty) segment, so the
  // `pop_back` below has something to remove.
  auto split = [](std::string_view name) {
    while (name.starts_with('/')) name.remove_prefix(1);
    std::vector<std::string_view> segments;
    std::size_t pos = 0;
    while (true) {
      const std::size_t slash = name.find('/', pos);
      if (slash == std::string_view::npos) {
        segments.push_back(name.substr(pos));
        return segments;
      }
      segments.push_back(name.substr(pos, slash - pos));
      pos = slash + 1;
    }
  };
  std::vector<std::string_view> from = split(source);
  from.pop_back();  // the directory of the source
  const std::vector<std::string_view> to = split(target);
  // Counts the leading directories both names share. From /ppt/slides/slide1.xml to
  // /ppt/slideLayouts/slideLayout2.xml only ppt is shared: one "../" leaves slides, then the rest
  // of the target follows. For a target in the source's own directory both ppt and slides match,
  // and the bare file name remains.
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < from.size(); ++i) out += "../";
  for (std::size_t i = common; i < to.size(); ++i) {
    if (i > common) out += '/';
    out += to[i];
  }
  return out;
}

std::string image_relationship_to(opc::Package& package, const std::string& owner_part, const std::string& target) {
  // Stored targets are resolved before comparing, so differently spelled targets of one part
  // match; `target` must be the resolved part name, not a relative one.
  opc::RelationshipSet& set = package.relationship_set_entry(owner_part);
  for (const opc::Relationship& r : set.relationships)
    if (r.type == opc::kImageRelationshipType && !opc::is_external_target_mode(r) &&
        opc::resolve_relationship_target(owner_part, r.target) == target)
      return r.id;
  if (set.next_id == 0) set.next_id = 1;
  return opc::add_relationship(set, opc::kImageRelationshipType, relative_target(owner_part, target));
}

std::expected<std::string, KavloError> write_owner_part(const Presentation& doc, PartOwner owner) {
  const std::string& name = owner_part_name(doc, owner);
  xml::XmlResult<std::string> written;
  switch (owner.kind) {
    case PartOwner::Kind::Master: written = pml::write_slide_master_part(doc.masters[owner.index].master.get()); break;
    case PartOwner::Kind::Layout: written = pml::write_slide_layout_part(doc.layouts[owner.index].layout.get()); break;
    case PartOwner::Kind::Slide: {
      // About the size of the stored form, which an edit changes little:
      // the text then takes no growth steps, each a copy of all of it.
      const base::SharedBytes* stored = doc.package.part_bytes(name);
      const std::size_t known = stored != nullptr ? stored->size_bound() : 0;
      // A stored size of 64000 asks for 64000 + 1000 + 4096 = 69096 bytes. With no stored part, or
      // an empty one, 0 is passed.
      written = pml::write_slide_part_sized(doc.slides[owner.index].slide.get(),
                                            known == 0 ? 0 : known + known / 64 + 4096);
      break;
    }
  }
  if (!written) return std::unexpected(KavloError::MalformedPart{name, written.error().message()});
  // What an edit keeps of the text (the part's new bytes) is held while the
  // edit's publication runs and for as long as the document keeps them: room
  // left over beyond the text's own size is given back. A smaller surplus
  // is kept, as giving it back would hold the text twice while it is copied.
  if (written->capacity() - written->size() > written->size()) written->shrink_to_fit();
  return std::move(*written);
}

std::expected<void, std::string> install_owner_part_text(Presentation& doc, PartOwner owner, std::string text) {
  xml::XmlResult<pml::SlidePart> model;
  switch (owner.kind) {
    case PartOwner::Kind::Master: model = pml::read_slide_master_part(text); break;
    case PartOwner::Kind::Layout: model = pml::read_slide_layout_part(text); break;
    case PartOwner::Kind::Slide: model = pml::read_slide_part(text); break;
  }
  // Leaves before the package or the model is touched; `text` is moved from only after it has been
  // read.
  if (!model) return std::unexpected(model.error().message());
  const std::string& name = owner_part_name(doc, owner);
  base::SharedBytes payload(std::move(text));
  // The package and the new model receive the same payload, so the model's `read_from` recognises
  // the stored part without parsing it.
  doc.package.set_part_bytes(name, payload);
  // A model that remembers its source is written as those very bytes.
  SharedModel<pml::SlidePart> read(std::move(*model), std::move(payload));
  switch (owner.kind) {
    case PartOwner::Kind::Master:
      doc.masters[owner.index].master = std::move(read);
      // Model and stored bytes now agree, so an earlier edit's mark no longer applies.
      doc.masters[owner.index].changed = false;
      break;
    case PartOwner::Kind::Layout:
      doc.layouts[owner.index].layout = std::move(read);
      doc.layouts[owner.index].changed = false;
      break;
    case PartOwner::Kind::Slide: doc.slides[owner.index].slide = std::move(read); break;
  }
  return {};
}

// Costs a full write of the part, and the text is not remembered with the model, so a later write
// does the work again.
std::expected<void, KavloError> verify_owner_part_serializes(const Presentation& doc, PartOwner owner) {
  auto written = write_owner_part(doc, owner);
  KAVLO_TRY(written);
  return {};
}

}  // namespace kavlo::engine
