/*
 * Replaces the diagram frames of a slide's shape tree with ordinary group shapes.
 * render_part_smartart works on a copy of the part and render_smartart walks its groups, handing
 * each frame that names diagram parts to replace_frame. That function tries a generated diagram,
 * the cached drawing and a labelled placeholder, in an order that depends on the layout family,
 * and leaves the frame itself in place when none can be made. Each attempt builds group XML as
 * text and reads it back through the shape-tree reader. New ids come from one shared set, and
 * clips, relationships, reports and diagnostics gather in one output object.
 */
#include "smartart/render.h"

#include <cmath>
#include <functional>

#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "smartart/drawing.h"
#include "smartart/generate.h"
#include "smartart/names.h"
#include "xml/writer.h"

namespace kavlo::smartart {

namespace {

// Office drawings measure in EMU, 914400 to the inch; at 72 points to the inch that makes 12700 to
// the point.
constexpr double kEmuPerPoint = 12700.0;

// Rounds to the nearest unit, since a plain cast would drop a whole EMU when a value that went to
// points and back lands just under its integer. 1.5 points gives 19050.
std::string emu(double points) { return std::to_string(static_cast<std::int64_t>(std::round(points * kEmuPerPoint))); }

// A p:grpSp in the frame's place: its id and name, placed on the frame's
// rectangle with the child space given, around `children`.
std::string group_xml(std::uint32_t id, std::string_view name, const dml::Transform2D& frame,
                      std::int64_t child_x, std::int64_t child_y, std::string_view declarations,
                      std::string_view children) {
  // `declarations` and `children` go in as they are, so the first must begin with a space and the
  // second must already be well-formed XML. Only the name is escaped.
  std::string out = "<p:grpSp";
  out += declarations;
  out += "><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) + "\"";
  out += " name=\"";
  xml::append_attribute_escaped(out, name);
  out += '"';
  out += "/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm";
  if (frame.rot != 0) out += " rot=\"" + std::to_string(frame.rot) + "\"";
  if (frame.flip_h) out += " flipH=\"1\"";
  if (frame.flip_v) out += " flipV=\"1\"";
  // The caller must have made sure that the frame has an offset and an extent; neither is tested
  // here.
  const auto& off = *frame.off;
  const auto& ext = *frame.ext;
  out += "><a:off x=\"" + std::to_string(off.first) + "\" y=\"" + std::to_string(off.second) + "\"/>";
  out += "<a:ext cx=\"" + std::to_string(ext.first) + "\" cy=\"" + std::to_string(ext.second) + "\"/>";
  // The child extent equals the group's extent, so children are moved but not scaled. With the
  // frame at 100, a child at 10 lands at 110 when the child origin is 0, and a child at 110 stays
  // at 110 when the origin is 100.
  out += "<a:chOff x=\"" + std::to_string(child_x) + "\" y=\"" + std::to_string(child_y) + "\"/>";
  out += "<a:chExt cx=\"" + std::to_string(ext.first) + "\" cy=\"" + std::to_string(ext.second) + "\"/>";
  out += "</a:xfrm></p:grpSpPr>";
  out += children;
  out += "</p:grpSp>";
  return out;
}

std::expected<pml::ShapeTreeChild, std::string> read_group(const std::string& text) {
  // Reading can fail in two ways: with an error, or with success but no shape. Both become a
  // message, so callers have one kind of failure to deal with.
  auto child = pml::read_shape_fragment_root(text, {});
  if (!child) return std::unexpected(child.error().message());
  if (!*child) return std::unexpected(std::string("SmartArt group did not read as a shape-tree child"));
  return std::move(**child);
}

std::string placeholder_declarations() {
  // The group is parsed as a fragment on its own, so its root must declare the p and a prefixes
  // that the slide would otherwise supply.
  return " xmlns:p=\"" + std::string(kPresentationMlNamespace) + "\" xmlns:a=\"" + std::string(kDrawingMlNamespace) +
         "\"";
}

// The labelled placeholder: a rectangle without fill or line over the
// frame's rectangle, "Unsupported SmartArt" centred in it.
std::expected<pml::ShapeTreeChild, std::string> placeholder_group(std::uint32_t id, std::string_view name,
                                                                  const dml::Transform2D& frame,
                                                                  pml::UsedShapeIds& ids) {
  // Checked first, because the offset is dereferenced below and because a frame that cannot be
  // used should not take up a shape id.
  auto bounds = smartart_frame_bounds(frame);
  if (!bounds) return std::unexpected(bounds.error());
  std::string shape = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(pml::take_free_shape_id(ids)) +
                      "\" name=\"Unsupported SmartArt\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>";
  shape += "<a:off x=\"" + emu(bounds->x) + "\" y=\"" + emu(bounds->y) + "\"/><a:ext cx=\"" + emu(bounds->width) +
           "\" cy=\"" + emu(bounds->height) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
  shape += "</p:spPr><p:txBody><a:bodyPr anchor=\"ctr\"/><a:lstStyle/><a:p><a:pPr algn=\"ctr\"/><a:r>"
           "<a:t>Unsupported SmartArt</a:t></a:r></a:p></p:txBody></p:sp>";
  return read_group(group_xml(id, name, frame, frame.off->first, frame.off->second, placeholder_declarations(), shape));
}

// The cached drawing's shapes in a group over the frame: the drawing's
// coordinates start at the frame's corner.
std::expected<pml::ShapeTreeChild, std::string> cached_drawing_group(std::uint32_t id, std::string_view name,
                                                                     const dml::Transform2D& frame,
                                                                     const CachedDrawing& drawing,
                                                                     pml::UsedShapeIds& ids,
                                                                     SmartArtRenderOutput& out) {
  // The frame's id keeps apart the relationships of different drawings, which may both contain an
  // "rId1". The closing colon keeps frame 1 with id "23" distinct from frame 12 with id "3".
  const std::string prefix = std::string(kDrawingRelationshipPrefix) + std::to_string(id) + ":";
  // Ids for the drawing's shapes are taken from the slide's set, because the ids stored in the
  // drawing may already be in use on the slide.
  auto converted = convert_cached_drawing(
      drawing.bytes.view(), [&ids] { return pml::take_free_shape_id(ids); }, prefix);
  if (!converted) return std::unexpected("invalid SmartArt part: " + drawing.part_name + ": " + converted.error().message());
  auto group = read_group(group_xml(id, name, frame, 0, 0, converted->declarations, converted->children_xml));
  if (!group) return std::unexpected("invalid SmartArt part: " + drawing.part_name + ": " + group.error());
  // An empty drawing shows nothing of a diagram that has nodes: the
  // placeholder at least says that something is there.
  if (group->get<pml::GroupShape>()->children.empty())
    return std::unexpected("the cached drawing " + drawing.part_name + " holds no shapes");
  // Done only once the drawing has been accepted, so a refused one leaves no relationships behind.
  // An id without a known target is passed over and does not fail the drawing.
  for (const std::string& relationship : converted->relationship_ids)
    if (auto target = drawing.targets.find(relationship); target != drawing.targets.end())
      out.drawing_relationships.insert_or_assign(prefix + relationship, target->second);
  return group;
}

// Each direct child of the group that has an id is clipped to the frame's
// rectangle, given in the group's child space.
void record_clips(const std::vector<pml::ShapeTreeChild>& children, const FrameBounds& bounds,
                  std::unordered_map<std::uint32_t, FrameBounds>& clips) {
  // Only direct children are entered. The bounds must be in the same space as the children:
  // starting at 0, 0 for a cached drawing, at the frame's corner for the other groups.
  for (const pml::ShapeTreeChild& child : children)
    if (auto id = pml::shape_id(child)) clips[*id] = bounds;
}

std::string layout_label(const SmartArtParts* parts) {
  if (parts == nullptr) return "unknown";
  const LayoutDefinition* layout = slot_record(parts->layout);
  return layout && layout->unique_id ? *layout->unique_id : std::string("unknown");
}

void replace_frame(pml::ShapeTreeChild& child, const pml::GraphicFrame& frame, const DiagramRelationshipIds& frame_ids,
                   const SmartArtPartsMap& map, pml::UsedShapeIds& ids, SmartArtRenderOutput& out) {
  // The group takes over the frame's id and name where it has them, so the shape keeps its
  // identity on the slide. A new id is drawn only for a frame without one.
  const std::optional<std::uint32_t> own_id = pml::shape_id(child);
  const std::uint32_t id = own_id ? *own_id : pml::take_free_shape_id(ids);
  const std::optional<std::string> own_name = pml::shape_name(child);
  const std::string name = own_name ? *own_name : "SmartArt " + std::to_string(id);

  SmartArtFrameReport report;
  report.frame_id = id;
  // The map is keyed by the data relationship alone. The entry found may thus have been resolved
  // for another frame with the same data, which is why the layout, style and colors ids are
  // compared below before it is used.
  const auto found = map.find(frame_ids.data_id);
  const SmartArtParts* parts = found == map.end() ? nullptr : &found->second;
  report.layout = layout_label(parts);
  if (parts)
    if (const DiagramDataModel* data = slot_record(parts->data)) report.node_texts = diagram_node_texts(*data);

  const dml::Transform2D& transform = frame.transform.get();
  // Kept as a result and not returned on failure, because a missing entry or a generation error
  // should be reported first. It is dereferenced only where the frame is known to have usable
  // bounds.
  auto bounds = smartart_frame_bounds(transform);
  std::string reason;
  bool entry_usable = false;
  // The entry comes first: a frame that names no data part reports that
  // before its bounds, which the generation checks after the parts.
  if (parts == nullptr) {
    reason = "missing SmartArt data relationship `" + frame_ids.data_id + "`";
  } else if (parts->relationship_ids.layout_id != frame_ids.layout_id ||
             parts->relationship_ids.style_id != frame_ids.style_id ||
             parts->relationship_ids.colors_id != frame_ids.colors_id) {
    reason = "conflicting SmartArt relationship set";
  } else {
    entry_usable = true;
  }
  // A diagram generated from its layout program is preferred; when it
  // cannot be, the cached drawing comes next, then the placeholder. A
  // family whose built-in program has no pinned digest may be generated
  // from a definition other than its author's: a frame of such a family
  // that carries a cached drawing shows that drawing, and only a frame
  // without one is generated.
  const LayoutDefinition* definition = parts ? slot_record(parts->layout) : nullptr;
  // An unknown family does not count as unpinned, so such a frame takes the ordinary order:
  // generation first, then its cached drawing.
  const bool unpinned = definition != nullptr && definition->family.kind != LayoutFamilyKind::Unknown &&
                        !pinned_program_digest(definition->family.kind);
  const std::string unpinned_reason =
      definition ? "SmartArt " + backquoted(definition->family.name()) + " definition is not pinned" : std::string();
  std::string drawing_failure;
  bool drawing_tried = false;
  // May be called only with a usable entry and valid bounds, since it dereferences both. On
  // success it has replaced the child and moved the report away, so the caller must return at
  // once. On failure the child is untouched, and `drawing_failure` is set if there is a message to
  // give.
  auto try_cached = [&](const std::string& why) {
    drawing_tried = true;
    const CachedDrawing* drawing = slot_record(parts->drawing);
    if (drawing == nullptr) {
      if (const std::string* message = slot_message(parts->drawing)) drawing_failure = *message;
      return false;
    }
    auto group = cached_drawing_group(id, name, transform, *drawing, ids, out);
    if (!group) {
      drawing_failure = group.error();
      return false;
    }
    // The group's child space starts at 0, 0, so the clip uses the frame's size without its
    // position.
    record_clips(group->get<pml::GroupShape>()->children, FrameBounds{0, 0, bounds->width, bounds->height},
                 out.clips);
    child = std::move(*group);
    report.outcome = SmartArtOutcome::CachedDrawing;
    out.diagnostics.push_back("unsupported SmartArt rendered as cached drawing: layout `" + report.layout + "`: " + why);
    report.reason = why;
    out.frames.push_back(std::move(report));
    return true;
  };
  // A pinned family or a frame without a drawing skips this. If the drawing is tried here and
  // fails, generation still follows, and `drawing_tried` keeps the same drawing from being
  // converted a second time below.
  if (entry_usable && bounds && unpinned && slot_record(parts->drawing) != nullptr &&
      try_cached(unpinned_reason + ", so its cached drawing is drawn"))
    return;
  // Bounds are not required here, so that a frame with faulty bounds still gets its reason from
  // the generation.
  if (entry_usable) {
    std::vector<std::pair<std::uint32_t, std::string>> shrinking;
    auto shapes = emit_smartart_shapes(transform, ids, *parts, &shrinking);
    if (shapes) {
      // Generated shapes are in slide coordinates, so the child origin is the frame's own offset
      // and the clips use the full bounds.
      auto group = read_group(group_xml(id, name, transform, transform.off->first, transform.off->second,
                                        placeholder_declarations(), *shapes));
      if (group) {
        record_clips(group->get<pml::GroupShape>()->children, *bounds, out.clips);
        // The frame's id goes in front of the label so that equal labels in two diagrams stay
        // separate: a label "a" becomes "7/a" in frame 7 and "9/a" in frame 9.
        for (auto& [shape_id, label] : shrinking) out.shared_fits[shape_id] = std::to_string(id) + "/" + label;
        child = std::move(*group);
        report.outcome = SmartArtOutcome::Generated;
        if (unpinned) {
          report.reason = unpinned_reason + ": generated on its profile and topology checks alone";
          out.diagnostics.push_back("SmartArt rendered as generated from an unpinned definition: layout `" +
                                    report.layout + "`: " + report.reason);
        }
        out.frames.push_back(std::move(report));
        return;
      }
      reason = group.error();
    } else {
      reason = std::move(shapes.error());
    }
  }
  // The ordinary fallback after a failed generation, whose message is passed on as the reason for
  // showing the drawing.
  if (entry_usable && bounds && !drawing_tried && try_cached(reason)) return;
  std::string suffix;
  if (!drawing_failure.empty()) suffix = "; cached drawing unavailable: " + drawing_failure;
  auto placeholder = placeholder_group(id, name, transform, ids);
  if (placeholder) {
    if (bounds) record_clips(placeholder->get<pml::GroupShape>()->children, *bounds, out.clips);
    child = std::move(*placeholder);
    report.outcome = SmartArtOutcome::Placeholder;
  } else {
    // `child` has not been assigned on this path, so the original graphic frame stays in the tree
    // and only the report and the diagnostic tell of it.
    report.outcome = SmartArtOutcome::BoundsFallback;
    suffix += "; labelled placeholder unavailable: " + placeholder.error();
  }
  out.diagnostics.push_back("unsupported SmartArt rendered as " +
                            std::string(smartart_outcome_label(report.outcome)) + ": layout `" + report.layout +
                            "`: " + reason + suffix);
  report.reason = reason + suffix;
  out.frames.push_back(std::move(report));
}

}  // namespace

// Converts the frame's rectangle from EMU to points; a width of 914400 becomes 72. It reads only
// offset and extent, so rotation and flips have no influence on the result.
std::expected<FrameBounds, std::string> smartart_frame_bounds(const dml::Transform2D& transform) {
  if (!transform.off) return std::unexpected(std::string("SmartArt frame has no offset"));
  if (!transform.ext) return std::unexpected(std::string("SmartArt frame has no extent"));
  FrameBounds bounds{static_cast<double>(transform.off->first) / kEmuPerPoint,
                     static_cast<double>(transform.off->second) / kEmuPerPoint,
                     static_cast<double>(transform.ext->first) / kEmuPerPoint,
                     static_cast<double>(transform.ext->second) / kEmuPerPoint};
  // Width and height must be above zero, so a frame collapsed to a line is refused. A negative
  // offset is allowed.
  if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(bounds.width) ||
      !std::isfinite(bounds.height) || !(bounds.width > 0) || !(bounds.height > 0))
    return std::unexpected(std::string("SmartArt frame has non-finite or empty bounds"));
  return bounds;
}

std::string_view smartart_outcome_label(SmartArtOutcome outcome) {
  switch (outcome) {
    case SmartArtOutcome::Generated: return "generated";
    case SmartArtOutcome::CachedDrawing: return "cached drawing";
    case SmartArtOutcome::Placeholder: return "labelled placeholder";
    case SmartArtOutcome::BoundsFallback: break;
  }
  return "bounds fallback";
}

// Requires `ids` to hold the ids already used anywhere in the tree, not just in this list, because
// the recursion shares it. Results are added to `out`, so one object can serve all levels. A group
// made from a frame is not entered again, since the loop has moved on by then.
void render_smartart(std::vector<pml::ShapeTreeChild>& children, const SmartArtPartsMap& parts,
                     pml::UsedShapeIds& ids, SmartArtRenderOutput& out) {
  for (pml::ShapeTreeChild& child : children) {
    if (auto* group = child.get<pml::GroupShape>()) {
      render_smartart(group->children, parts, ids, out);
      continue;
    }
    const auto* frame = child.get<pml::GraphicFrame>();
    if (frame == nullptr) continue;
    auto frame_ids = diagram_relationship_ids(*frame);
    if (!frame_ids) continue;
    const pml::GraphicFrame frame_copy = *frame;  // `child` is replaced below
    replace_frame(child, frame_copy, *frame_ids, parts, ids, out);
  }
}

namespace {

// Looks for the same frames in the same places as render_smartart and stops at the first. The two
// must stay in step: a frame that only the other one recognises would never be rendered.
bool holds_smartart(const std::vector<pml::ShapeTreeChild>& children) {
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* group = child.get<pml::GroupShape>()) {
      if (holds_smartart(group->children)) return true;
    } else if (const auto* frame = child.get<pml::GraphicFrame>()) {
      if (diagram_relationship_ids(*frame)) return true;
    }
  }
  return false;
}

}  // namespace

SmartArtPart render_part_smartart(const opc::Package& package, std::string_view part_name,
                                  const pml::SlidePart& part) {
  SmartArtPart out;
  const pml::GroupShape& tree = part.common_data.shape_tree;
  // A part without diagrams returns here, before any parts are resolved or the slide is copied,
  // and `out.part` stays unset.
  if (!holds_smartart(tree.children)) return out;
  const SmartArtPartsMap parts = resolve_smartart_parts(package, part_name, tree);
  // `part` is const and stays as it was; the replacements go into this copy. The ids must be
  // collected before rendering starts, since new ones are handed out from the first frame on.
  auto copy = std::make_shared<pml::SlidePart>(part);
  pml::UsedShapeIds ids = pml::collect_used_shape_ids(copy->common_data.shape_tree);
  render_smartart(copy->common_data.shape_tree.children, parts, ids, out.output);
  out.part = std::move(copy);
  return out;
}

}  // namespace kavlo::smartart
