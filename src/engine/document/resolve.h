// Part owners (a slide, layout or master by index), their records, the
// layout of a slide and the master of a layout through the stored
// relationships, the slide a slide relationship reaches, and relative
// relationship targets between part names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"

namespace kavlo::opc {
struct Package;
struct Relationship;
}

namespace kavlo::engine {

struct PartOwner {
  enum class Kind : std::uint8_t { Slide, Layout, Master };
  Kind kind = Kind::Slide;
  std::size_t index = 0;

  static PartOwner slide(std::size_t i) { return {Kind::Slide, i}; }
  static PartOwner layout(std::size_t i) { return {Kind::Layout, i}; }
  static PartOwner master(std::size_t i) { return {Kind::Master, i}; }

  // "Slide(0)", "Layout(7)", "Master(3)".
  std::string debug() const;
  bool operator==(const PartOwner&) const = default;
};

using OwnerRecord = std::variant<const SlideEntry*, const LayoutEntry*, const MasterEntry*>;
using OwnerRecordMut = std::variant<SlideEntry*, LayoutEntry*, MasterEntry*>;

// The owner's record. A master or layout index out of range is
// `InvalidShapeMutation` "part owner" "missing Master(3)"; a slide index out
// of range `UnknownSlideIndex`.
std::expected<OwnerRecord, KavloError> owner_record(const Presentation& document, PartOwner owner);
// The same for change; sets `changed` of a layout or master.
std::expected<OwnerRecordMut, KavloError> owner_record_mut(Presentation& document, PartOwner owner);
// The part name of a valid owner.
const std::string& owner_part_name(const Presentation& document, PartOwner owner);
// The shared model of a valid owner's part (a const one for a const
// document), and the part's model itself.
template <class Document>
auto& owner_shared_model(Document& document, PartOwner owner) {
  switch (owner.kind) {
    case PartOwner::Kind::Slide: return document.slides[owner.index].slide;
    case PartOwner::Kind::Layout: return document.layouts[owner.index].layout;
    case PartOwner::Kind::Master: break;
  }
  return document.masters[owner.index].master;
}
template <class Document>
const auto& owner_model(const Document& document, PartOwner owner) {
  return owner_shared_model(document, owner).get();
}

// The layout a slide uses, through its first slideLayout relationship
// (names compared ignoring ASCII case); none on any failure.
std::optional<std::size_t> layout_index_of_slide(const Presentation& document, std::size_t slide_index);
// The same for every slide at once, in one pass over the layouts.
std::vector<std::optional<std::size_t>> layout_indexes_of_slides(const Presentation& document);

// The slide of the deck a relationship of part `source` reaches, as a slide
// jump (`ppaction://hlinksldjump`) or an internal hyperlink follows it: for
// an internal slide relationship, the slide whose part name its target
// resolves to, ASCII case ignored as part names compare; none for another
// type, an external target, or a part that is no slide of the deck.
std::optional<std::size_t> slide_reached_by(const Presentation& document, std::string_view source,
                                            const opc::Relationship& relationship);

// The master a layout belongs to, through its first slideMaster
// relationship: the master's part name and a copy of its entry.
std::expected<std::pair<std::string, MasterEntry>, KavloError> master_of_layout_part(const Presentation& document,
                                                                                     std::size_t layout_index);
// The index of that master.
std::expected<std::size_t, KavloError> layout_master_index(const Presentation& document, std::size_t layout_index);

KavloError malformed_part_with_message(std::string_view part_name, std::string_view message);

// The relationship Target that leads from `source` to `target`:
// ../slideLayouts/slideLayout2.xml from /ppt/slides/slide1.xml.
std::string relative_target(std::string_view source, std::string_view target);
// The Id of the owner part's first internal image relationship to the part
// `target`, or of a new one (rId1 first in a set that has none yet).
std::string image_relationship_to(opc::Package& package, const std::string& owner_part, const std::string& target);

// The owner's whole part written from its model; writer errors are
// `MalformedPart` of the owner part.
std::expected<std::string, KavloError> write_owner_part(const Presentation& document, PartOwner owner);

// Makes `text` the payload of the valid owner's part, with the model read
// from it: the part is written from these bytes until its model changes.
// The reader's error is returned as its display text, nothing changed.
std::expected<void, std::string> install_owner_part_text(Presentation& document, PartOwner owner, std::string text);

// Whether the owner's part can still be written; the bytes are discarded.
std::expected<void, KavloError> verify_owner_part_serializes(const Presentation& document, PartOwner owner);

}  // namespace kavlo::engine
