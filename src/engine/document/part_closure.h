// Copying a part from one package into another together with everything its
// relationships reach: the part-closure service that duplicating a slide,
// importing slides and importing layouts and masters stand on.
//
// A copied part is named after its source (same folder, same stem without
// its trailing digits, same extension, the lowest number the destination
// does not use); a part reached twice in one copy is copied once; images
// and media are stored once per distinct content through the document's
// media store. Every copy keeps its relationship Ids; its Targets become
// relative references to the copies. External relationships are carried as
// they are and never followed.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/document/error.h"
#include "engine/document/media.h"
#include "opc/package.h"
#include "opc/relationships.h"

namespace kavlo::engine {

// Source part name to destination part name, keyed exactly.
using PartNameMap = std::unordered_map<std::string, std::string>;

// A Target naming a place in the source part itself ("#_ftn1", as text
// pasted from a word processor keeps its footnote links): not a part, and
// carried as it stands.
bool is_fragment_target(std::string_view target);

// The SmartArt relationship kinds: data, layout, quick style, colours and
// the drawing a diagram is shown with.
bool is_diagram_relationship_type(std::string_view type);
// The kinds that bring an object part with them: charts, embedded packages
// and OLE objects, VML drawings and classic comment lists.
bool is_chart_like_relationship_type(std::string_view type);

// Copies `part` of `source` into `destination` and, depth first, every
// internal part its relationships reach; images go through the media store.
// `closure` maps the source parts already copied to their copies: a part
// found there is not copied again, so cycles and shared parts end at the
// first copy. Returns the copy's name. A followed part without payload is
// `MissingPart`; a chain deeper than `kMaxPartClosureDepth` is
// `InvalidPresentationMutation` ("copy part closure").
std::expected<std::string, KavloError> copy_part_closure(const opc::Package& source, opc::Package& destination,
                                                         ImageStore& store, std::string_view part,
                                                         PartNameMap& closure);

// What a slide or notes copy tells the dependent-part copy.
struct DependencyCopyOptions {
  // A slide relationship whose target `slide_map` does not hold goes here
  // (a notes slide's link to its own slide).
  std::optional<std::string> unmapped_slide_target;
  const PartNameMap* slide_map = nullptr;
  std::optional<std::string> notes_slide_target;
  std::optional<std::string> comments_target;
  std::optional<std::string> layout_target;
  std::optional<std::string> notes_master_target;
  // Kept by the caller across the slides of one import; null for a
  // duplication, which uses maps of its own and bounds its diagram copy.
  PartNameMap* shared_diagram_map = nullptr;
  PartNameMap* shared_part_map = nullptr;
  // Charts, OLE objects, packages, classic comments, VML drawings and every
  // other part a relationship reaches (tags, controls, custom XML, ...) are
  // copied with their closure (an import) instead of shared with the source
  // slide (a duplication within one deck).
  bool copy_object_parts = false;
};

struct DependencyCopy {
  opc::RelationshipSet relationships;
  opc::RelationshipIdMap ids;  // every source Id to its Id in the copy
};

// The relationships of the copy `new_part` of `source_part` (whose set is
// `source_set`, null for none), with the parts they need copied into
// `destination`: images and media by content, SmartArt parts as a graph of
// their own, object parts by closure when asked, and the redirected kinds
// of `options` pointed at their given targets.
std::expected<DependencyCopy, KavloError> copy_slide_dependencies(const opc::Package& source,
                                                                  opc::Package& destination, ImageStore& store,
                                                                  std::string_view source_part,
                                                                  std::string_view new_part,
                                                                  const opc::RelationshipSet* source_set,
                                                                  const DependencyCopyOptions& options);

}  // namespace kavlo::engine
