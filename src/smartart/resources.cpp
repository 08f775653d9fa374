/*
 * Finds the SmartArt frames of a shape tree and reads, for each distinct data relationship id, the
 * data, layout, style, colours and cached drawing parts it refers to. Each part ends in a slot
 * that holds either the record read or a message saying why there is none, so one bad part does
 * not keep the others from being read. The data part comes first, because the id of the cached
 * drawing is found in it and not in the frame.
 */
#include "smartart/resources.h"

#include <vector>

#include "opc/relationships.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "smartart/names.h"

namespace kavlo::smartart {

namespace {

// Appends the frames in document order, descending into groups. The pointers lead into the
// caller's tree, which must stay alive and unchanged while they are used. A frame without diagram
// ids or without a shape id is passed over, and the caller dereferences the ids relying on that.
void collect_frames(const std::vector<pml::ShapeTreeChild>& children,
                    std::vector<const pml::GraphicFrame*>& out) {
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* group = child.get<pml::GroupShape>()) {
      collect_frames(group->children, out);
    } else if (const auto* frame = child.get<pml::GraphicFrame>()) {
      if (diagram_relationship_ids(*frame) && pml::shape_id(child)) out.push_back(frame);
    }
  }
}

// The payload the relationship `id` of `source` names, as a role of type
// `type` expects it, or the message of why there is none.
std::variant<std::pair<std::string, base::SharedBytes>, std::string> find_target(const opc::Package& package,
                                                                                 std::string_view source,
                                                                                 std::string_view id,
                                                                                 std::string_view type) {
  const opc::RelationshipSet* set = package.relationship_set(source);
  // A source without a relationship set and an id that the set lacks end in the same message,
  // which quotes the id. The later message for an absent part quotes the resolved part name
  // instead.
  const opc::Relationship* found = set ? opc::find_relationship_by_id(set->relationships, id) : nullptr;
  if (found == nullptr) return "missing SmartArt target `" + std::string(id) + "`";
  if (std::string_view(found->type) != type)
    return "invalid SmartArt part: relationship " + std::string(id) + " has type " + std::string(found->type) +
           ", expected " + std::string(type);
  // Has to precede the resolution below, as an external target names nothing in the package.
  if (opc::is_external_target_mode(*found)) return "external SmartArt target `" + found->target + "`";
  std::string name = opc::resolve_relationship_target(source, found->target);
  const base::SharedBytes* bytes = package.part_bytes(name);
  if (bytes == nullptr) return "missing SmartArt target `" + name + "`";
  return std::pair<std::string, base::SharedBytes>(std::move(name), *bytes);
}

// Turns a relationship id into a record in two steps, lookup and `reader`, either of which can end
// in a message. The reader's own error is prefixed with the part name so that the message tells
// which part was refused.
template <class T, class Reader>
PartSlot<T> read_slot(const opc::Package& package, std::string_view source, std::string_view id,
                      std::string_view type, Reader reader) {
  auto target = find_target(package, source, id, type);
  if (auto* message = std::get_if<std::string>(&target)) return std::move(*message);
  auto& [name, bytes] = std::get<0>(target);
  auto record = reader(bytes.view());
  if (!record) return "invalid SmartArt part: " + name + ": " + record.error().message();
  return std::make_shared<const T>(std::move(*record));
}

// Keeps the drawing part's bytes as they are, without parsing them, together with a table from its
// own relationship ids to part names. Only the lookup of the drawing itself can fail; a
// relationship of the drawing that is external or leads to no part is merely left out of the
// table.
PartSlot<CachedDrawing> drawing_slot(const opc::Package& package, std::string_view source,
                                     const std::optional<std::string>& id) {
  if (!id) return std::string("the data part names no cached drawing");
  auto target = find_target(package, source, *id, kDiagramDrawingRelationship);
  if (auto* message = std::get_if<std::string>(&target)) return std::move(*message);
  auto& [name, bytes] = std::get<0>(target);
  CachedDrawing drawing{bytes, name, {}};
  if (const opc::RelationshipSet* set = package.relationship_set(drawing.part_name))
    for (const opc::Relationship& r : set->relationships) {
      if (opc::is_external_target_mode(r)) continue;
      std::string target = opc::resolve_relationship_target(drawing.part_name, r.target);
      // The first usable relationship of an id wins here; later ones with the same id change
      // nothing.
      if (package.part_bytes(target) != nullptr) drawing.targets.try_emplace(r.id, std::move(target));
    }
  return std::make_shared<const CachedDrawing>(std::move(drawing));
}

}  // namespace

// Gives nothing for a frame whose payload is not a diagram. The last member, the drawing id, stays
// empty because the frame does not name it; resolve_smartart_parts fills it in from the data part.
std::optional<DiagramRelationshipIds> diagram_relationship_ids(const pml::GraphicFrame& frame) {
  const auto* boxed = std::get_if<pml::Boxed<pml::DiagramPayload>>(&frame.graphic.graphic_data.payload);
  if (boxed == nullptr) return std::nullopt;
  const pml::DiagramPayload& payload = **boxed;
  return DiagramRelationshipIds{payload.data_model_id, payload.layout_id, payload.quick_style_id, payload.colors_id,
                                std::nullopt};
}

// The result is keyed by data relationship id, so frames that share one share an entry.
SmartArtPartsMap resolve_smartart_parts(const opc::Package& package, std::string_view source_part,
                                        const pml::GroupShape& tree) {
  SmartArtPartsMap out;
  std::vector<const pml::GraphicFrame*> frames;
  collect_frames(tree.children, frames);
  for (const pml::GraphicFrame* frame : frames) {
    DiagramRelationshipIds ids = *diagram_relationship_ids(*frame);
    auto data = read_slot<DiagramDataModel>(package, source_part, ids.data_id, kDiagramDataRelationship,
                                            &read_diagram_data_model);
    if (const DiagramDataModel* model = slot_record(data)) {
      // May be empty, in which case drawing_slot reports that no cached drawing is named.
      ids.drawing_id = model->drawing_relationship_id;
    } else if (auto target = find_target(package, source_part, ids.data_id, kDiagramDataRelationship);
               target.index() == 0) {
      // A data part the reader refuses may still name the drawing its
      // author's application made, which the frame then draws.
      ids.drawing_id = scan_drawing_relationship_id(std::get<0>(target).second.view());
    }
    auto found = out.find(ids.data_id);
    if (found != out.end()) {
      // Two frames with the same data id must agree on the other ids as well. If one pairs the
      // data with another layout, the shared entry's data becomes this message, which then holds
      // for both frames. The ids of the first frame stay in the entry, and a later frame that
      // matches them does not clear the message.
      if (found->second.relationship_ids != ids)
        found->second.data = "conflicting SmartArt relationship sets share data id `" + ids.data_id + "`";
      continue;
    }
    // The braces evaluate left to right and `ids` is copied, not moved, since the slots after it
    // and the key below still read it.
    SmartArtParts parts{ids,
                        std::move(data),
                        read_slot<LayoutDefinition>(package, source_part, ids.layout_id, kDiagramLayoutRelationship,
                                                    &read_layout_definition),
                        read_slot<QuickStyleDefinition>(package, source_part, ids.style_id,
                                                        kDiagramQuickStyleRelationship, &read_quick_style_definition),
                        read_slot<ColorsDefinition>(package, source_part, ids.colors_id, kDiagramColorsRelationship,
                                                    &read_colors_definition),
                        drawing_slot(package, source_part, ids.drawing_id)};
    std::string key = ids.data_id;
    out.emplace(std::move(key), std::move(parts));
  }
  return out;
}

}  // namespace kavlo::smartart
