#include "engine/document/part_closure.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "base/propagate.h"
#include "chart/names.h"
#include "dml/names.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "media/names.h"
#include "pml/names.h"
#include "pml/shape_tree/read/tag_walk.h"
#include "smartart/diagram_parts.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

using Status = std::expected<void, KavloError>;

constexpr std::string_view kClosureLabel = "copy part closure";
constexpr std::string_view kDiagramLabel = "copy SmartArt diagram graph";

std::expected<base::SharedBytes, KavloError> payload_of(const opc::Package& package, std::string_view part) {
  const base::SharedBytes* bytes = package.part_bytes(part);
  if (bytes == nullptr) return std::unexpected(KavloError::MissingPart{std::string(part)});
  return *bytes;
}

// Gives `part` of `destination` the content type `part` of `source` has,
// when it has one and the destination's differs.
void carry_content_type(const opc::Package& source, std::string_view source_part, opc::Package& destination,
                        std::string_view part) {
  const auto type = source.content_types.content_type_of(source_part);
  if (!type) return;
  const auto current = destination.content_types.content_type_of(part);
  if (!current || *current != *type) destination.content_types.set_content_type_override(part, *type);
}

// A relationship of a copy: the source's Id, Type and TargetMode, with
// `target` as its Target. The Ids of one copy are distinct, as those of the
// set it copies are, so it is appended without a search: a copy stays
// linear in the number of relationships.
void keep_relationship(opc::RelationshipSet& set, const opc::Relationship& r, std::string_view target) {
  opc::append_relationship_with_free_id(set, opc::Relationship{r.id, r.type, std::string(target), r.target_mode});
}

// "rId" followed by one or more decimal digits: the Ids a duplicate draws afresh.
bool is_numbered_relationship_id(std::string_view id) {
  if (id.size() < 4 || !id.starts_with("rId")) return false;
  for (char c : id.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

std::string_view extension_after_dot(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot + 1);
}

std::expected<std::string, KavloError> copy_image(const opc::Package& source, opc::Package& destination,
                                                  ImageStore& store, const std::string& resolved) {
  auto bytes = payload_of(source, resolved);
  KAVLO_TRY(bytes);
  const auto type = source.content_types.content_type_of(resolved);
  return store_copied_image_part(store, destination, bytes->view(), resolved,
                                 type ? std::optional<std::string_view>(*type) : std::nullopt);
}

std::expected<std::string, KavloError> copy_media(const opc::Package& source, opc::Package& destination,
                                                  ImageStore& store, const std::string& resolved) {
  auto bytes = payload_of(source, resolved);
  KAVLO_TRY(bytes);
  if (const base::SharedBytes* there = destination.part_bytes(resolved);
      there != nullptr && there->view() == bytes->view())
    return resolved;
  const auto format = media::identify_image_format(bytes->view(), extension_after_dot(resolved));
  const ImageFormat fallback = format.value_or(ImageFormat::Png);
  std::string extension(extension_after_dot(resolved));
  if (extension.empty()) extension = std::string(default_extension(fallback));
  const auto source_type = source.content_types.content_type_of(resolved);
  const std::string type = source_type ? std::string(*source_type) : std::string(default_media_type(fallback));
  return store_media_part(store, destination, bytes->view(), extension, type);
}

// The relationship kinds whose targets the media rule copies by content.
bool is_media_type(std::string_view type) {
  return type == media::kOfficeMediaRelationshipType || type == media::kAudioRelationshipType ||
         type == media::kVideoRelationshipType;
}

std::expected<std::string, KavloError> closure_step(const opc::Package& source, opc::Package& destination,
                                                    ImageStore& store, const std::string& part, PartNameMap& closure,
                                                    std::size_t depth) {
  if (auto found = closure.find(part); found != closure.end()) return found->second;
  if (depth > base::kMaxPartClosureDepth)
    return std::unexpected(KavloError::InvalidPresentationMutation{
        std::string(kClosureLabel), part + " is reached through more than " +
                                        std::to_string(base::kMaxPartClosureDepth) + " relationships"});
  auto bytes = payload_of(source, part);
  KAVLO_TRY(bytes);
  const std::string copy = allocate_part_name_like(destination, part);
  // Recorded before anything is followed, so that a cycle back to `part`
  // ends at the copy.
  closure.emplace(part, copy);
  destination.set_part_bytes(copy, std::move(*bytes));
  carry_content_type(source, part, destination, copy);
  const opc::RelationshipSet* rels = source.relationship_set(part);
  if (rels == nullptr) return copy;
  opc::RelationshipSet out = opc::RelationshipSet::fresh();
  // The list is copied first: `destination` may be the package `source`
  // was copied from only in name, never the same object, but a copy of the
  // list keeps the walk independent of what the recursion stores.
  const std::vector<opc::Relationship> list = rels->relationships.to_vector();
  for (const opc::Relationship& r : list) {
    if (opc::is_external_target_mode(r) || is_fragment_target(r.target)) {
      keep_relationship(out, r, r.target);
      continue;
    }
    const std::string resolved = opc::resolve_relationship_target(part, r.target);
    std::expected<std::string, KavloError> target =
        r.type == opc::kImageRelationshipType
            ? copy_image(source, destination, store, resolved)
            : closure_step(source, destination, store, resolved, closure, depth + 1);
    KAVLO_TRY(target);
    keep_relationship(out, r, relative_target(copy, *target));
  }
  destination.set_relationship_set(copy, std::move(out));
  return copy;
}

// The diagram data part's drawing reference (the relId of its
// dataModelExt extension, where it stands under dataModel, extLst and ext)
// renamed through `ids`; the part is read again after the rename. A part
// whose ids all stay is left as it is.
std::expected<std::string, xml::PartXmlError> rename_drawing_reference(std::string_view text,
                                                                       const opc::RelationshipIdMap& ids) {
  smartart::RelationshipIdRenames renames;
  for (const auto& [from, to] : ids)
    if (from != to) renames.emplace(from, to);
  if (renames.empty()) return std::string(text);
  auto as_part_error = [](const smartart::SmartArtError& error) {
    if (const auto* xml_failure = std::get_if<smartart::SmartArtError::Xml>(&error.value)) return xml_failure->error;
    return xml::PartXmlError::invalid_value(error.message());
  };
  auto model = smartart::read_diagram_data_model(text);
  if (!model) return std::unexpected(as_part_error(model.error()));
  auto rewritten = smartart::rewrite_diagram_data_relationships(*model, renames);
  if (!rewritten) return std::unexpected(as_part_error(rewritten.error()));
  return smartart::write_diagram_data_model(*model);
}

struct DiagramCopy {
  const opc::Package& source;
  opc::Package& destination;
  ImageStore& store;
  PartNameMap& map;
  bool bounded;

  // The copy of SmartArt part `part`: found in the map, or named, mapped
  // and its payload stored; `fresh` tells the caller to walk it.
  std::expected<std::string, KavloError> place(const std::string& part, bool& fresh) {
    fresh = false;
    if (auto found = map.find(part); found != map.end()) return found->second;
    if (bounded && map.size() >= base::kMaxDiagramCopyParts)
      return std::unexpected(KavloError::InvalidPresentationMutation{
          std::string(kDiagramLabel),
          "diagram graph exceeds the " + std::to_string(base::kMaxDiagramCopyParts) + "-part copy bound"});
    auto bytes = payload_of(source, part);
    KAVLO_TRY(bytes);
    std::string copy = allocate_part_name_like(destination, part);
    map.emplace(part, copy);
    destination.set_part_bytes(copy, std::move(*bytes));
    fresh = true;
    return copy;
  }

  std::expected<std::string, KavloError> copy_graph(const std::string& part) {
    bool fresh = false;
    auto top = place(part, fresh);
    KAVLO_TRY(top);
    std::vector<std::string> work;
    if (fresh) work.push_back(part);
    while (!work.empty()) {
      const std::string s = std::move(work.back());
      work.pop_back();
      const std::string n_s = map.at(s);
      auto bytes = payload_of(source, s);
      KAVLO_TRY(bytes);
      carry_content_type(source, s, destination, n_s);
      const opc::RelationshipSet* rels = source.relationship_set(s);
      opc::RelationshipSet out = opc::RelationshipSet::fresh();
      opc::RelationshipIdMap ids;
      if (rels != nullptr) {
        const std::vector<opc::Relationship> list = rels->relationships.to_vector();
        for (const opc::Relationship& r : list) {
          ids.emplace(r.id, r.id);
          if (opc::is_external_target_mode(r)) {
            keep_relationship(out, r, r.target);
            continue;
          }
          const std::string resolved = opc::resolve_relationship_target(s, r.target);
          std::string target = resolved;
          if (r.type == opc::kImageRelationshipType) {
            auto image = copy_image(source, destination, store, resolved);
            KAVLO_TRY(image);
            target = std::move(*image);
          } else if (is_diagram_relationship_type(r.type)) {
            bool walked = false;
            auto copied = place(resolved, walked);
            KAVLO_TRY(copied);
            if (walked) work.push_back(resolved);
            target = std::move(*copied);
          }
          keep_relationship(out, r, relative_target(n_s, target));
        }
      }
      // The payload is checked to be one well-formed element before it is kept.
      auto checked = xml::remap_payload_relationship_ids(bytes->view(), ids, false);
      if (!checked) return std::unexpected(malformed_part_error(s, checked.error()));
      if (rels != nullptr) destination.set_relationship_set(n_s, std::move(out));
    }
    return *top;
  }
};

// Where the copy of a relationship of type `type` to `resolved` points:
// a redirected target of `options`, a copied image or clip, the copy of a
// SmartArt graph, an object part copied with its closure, or (a duplicate
// within one deck) the target itself.
std::expected<std::string, KavloError> dependency_target(const opc::Package& source, opc::Package& destination,
                                                         ImageStore& store, std::string_view type,
                                                         const std::string& resolved,
                                                         const DependencyCopyOptions& options, DiagramCopy& diagrams,
                                                         PartNameMap& closure) {
  if (type == pml::rel::kComments && options.comments_target) return *options.comments_target;
  if (type == pml::rel::kNotesSlide && options.notes_slide_target) return *options.notes_slide_target;
  if (type == pml::rel::kSlide) {
    if (options.slide_map != nullptr)
      if (const auto mapped = options.slide_map->find(resolved); mapped != options.slide_map->end())
        return mapped->second;
    return options.unmapped_slide_target.value_or(resolved);
  }
  if (type == pml::rel::kSlideLayout && options.layout_target) return *options.layout_target;
  if (type == pml::rel::kNotesMaster && options.notes_master_target) return *options.notes_master_target;
  if (type == opc::kImageRelationshipType) return copy_image(source, destination, store, resolved);
  if (is_media_type(type)) return copy_media(source, destination, store, resolved);
  if (is_diagram_relationship_type(type)) return diagrams.copy_graph(resolved);
  if (options.copy_object_parts && type != pml::rel::kComments && type != pml::rel::kNotesSlide &&
      type != pml::rel::kSlideLayout && type != pml::rel::kNotesMaster)
    // Charts, OLE objects, packages, classic comments, VML drawings, tags,
    // controls, custom XML and every other kind: the part with its own
    // closure, opaque where kavlo has no model of it.
    return copy_part_closure(source, destination, store, resolved, closure);
  return resolved;
}

}  // namespace

bool is_fragment_target(std::string_view target) { return target.starts_with('#'); }

bool is_diagram_relationship_type(std::string_view type) {
  return type == pml::rel::kDiagramData || type == pml::rel::kDiagramLayout || type == pml::rel::kDiagramQuickStyle ||
         type == pml::rel::kDiagramColors || type == pml::rel::kDiagramDrawing ||
         type == pml::rel::kOpenXmlDiagramDrawing;
}

bool is_chart_like_relationship_type(std::string_view type) {
  return type == opc::kChartRelationshipType || type == pml::rel::kChartEx || type == chart::kPackageRelationshipType ||
         type == pml::rel::kOleObject || type == pml::rel::kStrictOleObject || type == pml::rel::kVmlDrawing ||
         type == pml::rel::kClassicComments;
}

std::expected<std::string, KavloError> copy_part_closure(const opc::Package& source, opc::Package& destination,
                                                         ImageStore& store, std::string_view part,
                                                         PartNameMap& closure) {
  return closure_step(source, destination, store, std::string(part), closure, 0);
}

std::expected<DependencyCopy, KavloError> copy_slide_dependencies(const opc::Package& source,
                                                                  opc::Package& destination, ImageStore& store,
                                                                  std::string_view source_part,
                                                                  std::string_view new_part,
                                                                  const opc::RelationshipSet* source_set,
                                                                  const DependencyCopyOptions& options) {
  DependencyCopy result;
  result.relationships = opc::RelationshipSet::fresh();
  if (source_set == nullptr) return result;
  PartNameMap own_diagrams, own_closure;
  const bool shared = options.shared_diagram_map != nullptr;
  PartNameMap& diagrams = shared ? *options.shared_diagram_map : own_diagrams;
  PartNameMap& closure = shared && options.shared_part_map != nullptr ? *options.shared_part_map : own_closure;
  DiagramCopy diagram_copy{source, destination, store, diagrams, !shared};
  std::vector<std::string> data_parts;  // the source diagram data parts, in order

  const std::vector<opc::Relationship> list = source_set->relationships.to_vector();
  std::unordered_set<std::string> kept_ids;
  for (const opc::Relationship& r : list)
    if (shared || !is_numbered_relationship_id(r.id)) kept_ids.insert(r.id);
  opc::RelationshipSet& out = result.relationships;
  for (const opc::Relationship& r : list) {
    std::string target = r.target;
    if (!opc::is_external_target_mode(r) && !is_fragment_target(r.target)) {
      const std::string resolved = opc::resolve_relationship_target(source_part, r.target);
      if (r.type == pml::rel::kDiagramData) data_parts.push_back(resolved);
      auto chosen = dependency_target(source, destination, store, r.type, resolved, options, diagram_copy, closure);
      KAVLO_TRY(chosen);
      target = relative_target(new_part, *chosen);
    }
    std::string id = r.id;
    if (!kept_ids.contains(r.id)) {
      // A numbered Id of a duplicate is drawn afresh, in order, past every
      // Id the copy keeps.
      do id = opc::next_relationship_id(out);
      while (kept_ids.contains(id));
    }
    keep_relationship(out, opc::Relationship{id, r.type, target, r.target_mode}, target);
    result.ids.emplace(r.id, id);
  }

  // A diagram data part names the slide's drawing relationship by Id: its
  // copy follows the Ids the slide copy gave.
  for (const std::string& data : data_parts) {
    auto copy = diagrams.find(data);
    if (copy == diagrams.end()) continue;
    auto bytes = payload_of(destination, copy->second);
    KAVLO_TRY(bytes);
    auto renamed = rename_drawing_reference(bytes->view(), result.ids);
    if (!renamed) return std::unexpected(malformed_part_error(copy->second, renamed.error()));
    if (*renamed != bytes->view()) destination.set_part_bytes(copy->second, std::move(*renamed));
  }
  return result;
}

}  // namespace kavlo::engine
