// Validation of a document against the package and PresentationML
// invariants: duplicate shape, slide, master and layout ids, slide ids out
// of range, parts
// without a content type, dangling and unreachable relationships, empty text
// bodies, repeated placeholder indices, orphan media, custom shows naming
// missing slides, and slides and masters without their layout or theme.
//
// Validation only reads. It examines the live model, not the bytes the deck
// was opened from: the presentation part, the slides, the notes slides and
// every changed layout and master are written from their models for the
// checks that need their XML. It never fails and never stops early; a check
// whose input cannot be read is skipped for that input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "base/bytes.h"
#include "opc/package.h"
#include "opc/relationships.h"

namespace kavlo::engine {

// One finding. The order of the variants is fixed: it is the order in which
// `validate` groups its result and the index of the kind name.
struct ValidationIssue {
  // A shape of slide `slide` repeats a shape id already used in its tree.
  struct DuplicateShapeId {
    std::size_t slide = 0;
    std::uint32_t id = 0;
    bool operator==(const DuplicateShapeId&) const = default;
  };
  // A shape of slide `slide` has an id that is not an unsigned 32-bit
  // number; `id` is the attribute's text as written, empty when the shape
  // has no id attribute.
  struct InvalidShapeId {
    std::size_t slide = 0;
    std::string id;
    bool operator==(const InvalidShapeId&) const = default;
  };
  // Entry `slide` of the slide list has an id outside 256 to 2147483647.
  struct SlideIdOutOfRange {
    std::size_t slide = 0;
    std::uint32_t id = 0;
    bool operator==(const SlideIdOutOfRange&) const = default;
  };
  // A later entry of the slide list repeats slide id `id`.
  struct DuplicateSlideId {
    std::uint32_t id = 0;
    bool operator==(const DuplicateSlideId&) const = default;
  };
  // Neither an Override nor a Default gives `part` a content type.
  struct MissingContentTypeOverride {
    std::string part;
    bool operator==(const MissingContentTypeOverride&) const = default;
  };
  // The XML of `part` uses an id that names no relationship (then `r_id` and
  // `target` both hold that id), or a relationship that must be referenced
  // is not used by the XML (its Id and its Target as stored).
  struct DanglingRelationship {
    std::string part;
    std::string r_id;
    std::string target;
    bool operator==(const DanglingRelationship&) const = default;
  };
  // An internal relationship of `part` resolves to `target`, a part the
  // package does not hold.
  struct UnreachableRelationshipTarget {
    std::string part;
    std::string target;
    // The relationship's Id and its Target as stored (for the Python face).
    std::string r_id = {};
    std::string written_target = {};
    bool operator==(const UnreachableRelationshipTarget&) const = default;
  };
  // Shape number `shape` of slide `slide` (pre-order over the whole tree)
  // has a text body without a paragraph.
  struct EmptyTextBody {
    std::size_t slide = 0;
    std::size_t shape = 0;
    bool operator==(const EmptyTextBody&) const = default;
  };
  // A placeholder on slide `slide` repeats the placeholder index `idx`.
  struct DuplicatePlaceholderIdx {
    std::size_t slide = 0;
    std::uint32_t idx = 0;
    bool operator==(const DuplicatePlaceholderIdx&) const = default;
  };
  // Media part `part` is the target of no internal relationship.
  struct OrphanMedia {
    std::string part;
    bool operator==(const OrphanMedia&) const = default;
  };
  // A custom show names a slide the slide list lacks; `slide_id` is the
  // number after "rId" in the reference, 0 when there is none.
  struct CustomShowReference {
    std::uint32_t slide_id = 0;
    bool operator==(const CustomShowReference&) const = default;
  };
  // Slide `slide` does not have exactly one internal slide-layout relationship.
  struct MissingLayoutRel {
    std::size_t slide = 0;
    bool operator==(const MissingLayoutRel&) const = default;
  };
  // Master `master` of the master list cannot be reached or has no internal
  // theme relationship.
  struct MissingThemeRel {
    std::size_t master = 0;
    bool operator==(const MissingThemeRel&) const = default;
  };

  // The package's signature structure is inconsistent (an origin part
  // without its package relationship, an origin without signatures, ...):
  // `message` is the inventory's refusal. Such a package still saves.
  struct SignatureStructure {
    std::string message;
    bool operator==(const SignatureStructure&) const = default;
  };
  // Part `part` cannot be read as what it is used for: a theme or table
  // style part whose XML its reader refuses, or a picture part that is
  // empty. Rendering leaves such content out
  // (or draws the picture as its rectangle); `message` says why.
  struct DamagedPart {
    std::string part;
    std::string message;
    bool operator==(const DamagedPart&) const = default;
  };
  // A master of the master list, or a layout of a master's layout list,
  // repeats id `id` that an earlier master or layout holds: masters and
  // layouts share one id space (masters first, in list order, then each
  // master's layouts).
  struct DuplicateMasterOrLayoutId {
    std::uint32_t id = 0;
    bool operator==(const DuplicateMasterOrLayoutId&) const = default;
  };
  using Value = std::variant<DuplicateShapeId, InvalidShapeId, SlideIdOutOfRange, DuplicateSlideId, MissingContentTypeOverride,
                             DanglingRelationship, UnreachableRelationshipTarget, EmptyTextBody,
                             DuplicatePlaceholderIdx, OrphanMedia, CustomShowReference, MissingLayoutRel,
                             MissingThemeRel, SignatureStructure, DamagedPart, DuplicateMasterOrLayoutId>;
  static constexpr std::size_t kKindCount = std::variant_size_v<Value>;

  Value value;

  template <class V>
    requires std::is_constructible_v<Value, V&&>
  ValidationIssue(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a case

  // The snake_case kind name: "duplicate_shape_id", ...
  std::string_view kind() const;
  // One line: DuplicateShapeId { slide: 0, id: 4 }; strings quoted and escaped.
  std::string message() const;
  // The line Python's `ValidationIssue.message` shows: the same form with the
  // finding's public fields (slide ids as `slide_id`, relationships by Id,
  // targets as written).
  std::string finding_message() const;

  bool operator==(const ValidationIssue&) const = default;
};

// The kind names, by variant index.
inline constexpr std::array<std::string_view, ValidationIssue::kKindCount> kValidationIssueKinds = {
    "duplicate_shape_id",
    "invalid_shape_id",
    "slide_id_out_of_range",
    "duplicate_slide_id",
    "missing_content_type_override",
    "dangling_relationship",
    "unreachable_relationship_target",
    "empty_text_body",
    "duplicate_placeholder_idx",
    "orphan_media",
    "custom_show_reference",
    "missing_layout_rel",
    "missing_theme_rel",
    "invalid_signature_structure",
    "damaged_part",
    "duplicate_master_or_layout_id",
};

// Reads or verifies every part left unread at opening (media, other binary
// parts, entries nothing refers to), in part-name order: the first damaged
// one fails with the package's Io error ("Invalid checksum"). Validation
// runs it first.
std::expected<void, KavloError> check_unread_parts(const Presentation& document);

// Every violation, grouped by kind in variant order; within a kind in the
// order the walk of its check meets them. Never fails; empty for a clean deck.
std::vector<ValidationIssue> validate(const Presentation& document);
inline std::vector<ValidationIssue> validate_presentation(const Presentation& document) { return validate(document); }

// The XML of a part as the model would write it now: the main document
// part, each slide, each notes slide, and each changed master and layout
// are written from their models (names compared ignoring ASCII case, first
// match in that order); any other part gives its package bytes. None when
// the package has no such part or when the writer fails.
std::optional<base::SharedBytes> current_part_xml(const Presentation& document, std::string_view part_name);

// The relationship checks of one source part ("/" for the package itself).
// `xml` is the source's current XML, if it has any; `reached_targets`
// collects the ASCII-lowered resolved name of every internal target, across
// all sources of one validation. Findings are appended to `dangling` and
// `unreachable`.
void check_part_relationships(const opc::PartMap& parts, std::string_view source, std::optional<std::string_view> xml,
                              const opc::RelationshipList& relationships,
                              std::unordered_set<std::string>& reached_targets,
                              std::vector<ValidationIssue>& dangling, std::vector<ValidationIssue>& unreachable);

// Appends `text` quoted for a message: backslash and double quote escaped,
// \t \r \n \0, and \u{hex} for grapheme extenders and unprintable characters.
// Bytes that are not UTF-8 are written as U+FFFD.
void append_quoted_message_text(std::string& out, std::string_view text);

}  // namespace kavlo::engine
