// Loading a `Presentation` from a package: the only way a document is built,
// whether from a file, from bytes, from the default template or from the
// package a publication has just written.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/shared_model.h"
#include "engine/document/signatures.h"
#include "opc/package.h"
#include "pml/names.h"
#include "pml/parts/presentation_part.h"
#include "opc/relationships.h"

namespace kavlo::engine {

// Relationship Types the loader follows, compared byte for byte.
namespace rel = pml::rel;

// What a reload may take over from the document it replaces: a part model
// is reused when the new payload is the one it was read from. Parsing is a
// function of the bytes alone, so reuse never changes the result.
struct LoadReuse {
  const Presentation* previous = nullptr;
  // The document `previous` was staged from, when the package is the
  // publication of `previous`: its presentation model, when it reads back
  // from its own written form, tells what the written presentation part of
  // an edit that only added, moved or removed plain slide entries reads to.
  const Presentation* staged_from = nullptr;
  // Whether the package holds, under the name of every slide and notes
  // slide of `previous`, the written form its model remembers (a
  // publication wrote them all).
  bool previous_written = false;
};

// Builds the document from `package`, which it takes over.
std::expected<Presentation, KavloError> load_presentation_model(opc::Package package, LoadReuse reuse = {});

// Reads a package from bytes (under the presentation limits) and loads it.
// A package read error is the `Package` variant.
std::expected<Presentation, KavloError> open_package_bytes(std::string_view bytes);
std::expected<Presentation, KavloError> open_package_bytes(const base::SharedBytes& bytes);
// The same over a file read whole.
std::expected<Presentation, KavloError> open_presentation_file(const std::filesystem::path& path);
// The embedded default template deck.
std::expected<Presentation, KavloError> open_default_template();

// --- The operations the loader is built from; other edits call them too.

// Fails with `ExternalRelationship` when the relationship's TargetMode is
// "External" in any letter case. Resolves nothing.
std::expected<void, KavloError> resolve_internal_target(std::string_view source_part,
                                                        const opc::Relationship& relationship);
// The part's payload, or `MissingPart`; a part left unread at opening is
// read now, and a damaged one fails with the package's Io error.
std::expected<base::SharedBytes, KavloError> part_bytes_or_missing(const opc::Package& package,
                                                                  std::string_view part_name);
// `WrongRelationshipType` unless the Type is exactly `expected`.
std::expected<void, KavloError> check_relationship_type(std::string_view source_part,
                                                        const opc::Relationship& relationship,
                                                        std::string_view expected);
// The single package-level property part of a relationship Type, checked
// against its content type; none without a relationship of that Type.
std::expected<std::optional<std::string>, KavloError> find_property_part(const opc::Package& package,
                                                                         std::string_view relationship_type,
                                                                         std::string_view content_type);
// The notes slide of a slide part, when it has one.
std::expected<std::optional<NotesSlideEntry>, KavloError> load_notes_slide(const opc::Package& package,
                                                                           std::string_view slide_part_name);
// Whether reading the written form of `model` gives the model again: its
// written form is the payload it was read from, or was seen to read back to
// it. The written form is made and kept with the model when not yet known.
bool reads_back_from_written_form(const SharedModel<pml::PresentationPart>& model);
// The byte position of the last occurrence of `needle` (the end of `text`
// for an empty needle).
std::optional<std::size_t> last_occurrence_of(std::string_view text, std::string_view needle);

// Whether the signature parts of a signed package still match it, judged by
// their references alone: true when some reference names a part, or a
// relationship of a relationships part, that the package no longer has.
// Fails on broken signature XML.
std::expected<bool, KavloError> signature_references_broken(const opc::Package& package,
                                                            const EmbeddedInventory& inventory);
// `signatures_invalidated` as loading decides it.
std::expected<bool, KavloError> decide_loaded_signature_state(const opc::Package& package);

// The message of a deck that lists one slide part twice.
std::string duplicate_slide_message(std::string_view slide_part_name);

}  // namespace kavlo::engine
