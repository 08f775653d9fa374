/*
 * Turns the geometry model back into DrawingML text by appending to one string. The two entry
 * points, for custom and preset geometry, share the guide list writer; the custom one also goes
 * down through the text rectangle, paths, commands and points. Typed values are formatted and
 * escaped, while `attrs` and retained fragments go out just as they are held. Where typed children
 * exist, fragment slots are checked against the highest allowed one and a SlotWriter then puts the
 * fragments back between those children. A failure deep down leaves a partial string, which the
 * entry points drop and return the error instead.
 */
#include "dml/geometry/writer.h"

#include <algorithm>

#include "dml/geometry/number.h"
#include "xml/helpers.h"

namespace kavlo::dml::geometry {
namespace {

using Err = DrawingGeometryError;

// Stands for a model that contradicts itself, such as a slot past the last typed child, and not
// for bad input text.
Err internal(std::string what) { return Err::internal(std::move(what)); }

// Every fragment's slot must be at most `last`.
GeometryResult<void> check_slots(const Fragments& fragments, std::size_t last, std::string_view where) {
  for (const auto& f : fragments) {
    if (f.slot > last) return std::unexpected(internal("retained fragment of " + std::string(where) + " at slot " + std::to_string(f.slot)));
  }
  return {};
}

// Writes the fragments of each slot, asked for in rising slot order, in list
// order within a slot; one pass over the list in all.
class SlotWriter {
 public:
  // Sorts indices and leaves the fragments where they are. The sort has to be stable to keep list
  // order within a slot: slots 1, 0, 1 give the order 1, 0, 2.
  explicit SlotWriter(const Fragments& fragments) : fragments_(fragments) {
    order_.reserve(fragments.size());
    for (std::size_t i = 0; i < fragments.size(); ++i) order_.push_back(i);
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return fragments[a].slot < fragments[b].slot; });
  }
  // The position only moves forward. A fragment whose slot was passed over without being asked for
  // is skipped for good, so callers check the highest slot first and then ask for every slot up to
  // it.
  void write(std::string& out, std::size_t slot) {
    while (next_ < order_.size() && fragments_[order_[next_]].slot < slot) ++next_;
    while (next_ < order_.size() && fragments_[order_[next_]].slot == slot) out += fragments_[order_[next_++]].text;
  }

 private:
  // A reference, so the list must outlive the writer and stay unchanged while it is in use.
  const Fragments& fragments_;
  std::vector<std::size_t> order_;
  std::size_t next_ = 0;
};

// Escapes the value but not the name, and puts the blank in front, so calls can follow one another
// directly.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  xml::append_xml_special_escaped(out, value);
  out += '"';
}

// Start tag with the attributes already in `tag` (no ">"), then children of
// slot 0 and the end tag, or "/>" when there are none.
GeometryResult<void> element_with_children(std::string& out, std::string_view name, std::string_view tag,
                                           const Fragments& children) {
  // With slot 0 as the only one allowed, list order is already the output order and no SlotWriter
  // is needed.
  if (auto ok = check_slots(children, 0, name); !ok) return ok;
  out += tag;
  if (children.empty()) {
    out += "/>";
    return {};
  }
  out += '>';
  for (const auto& f : children) out += f.text;
  out += "</a:";
  out += name;
  out += '>';
  return {};
}

GeometryResult<void> write_guide_list(std::string& out, const GuideList& list, std::string_view name) {
  // guide_children is read with the index of the guide below, so a shorter list would be read past
  // its end.
  if (list.guide_children.size() != list.guides.size()) return std::unexpected(internal("guide children do not match guides"));
  std::size_t n = list.guides.size();
  if (auto ok = check_slots(list.retained, n, name); !ok) return ok;
  out += "<a:";
  out += name;
  out += list.attrs;
  // Retained elements alone are enough to need a start and end tag pair.
  if (list.guides.empty() && list.retained.empty()) {
    out += "/>";
    return {};
  }
  out += '>';
  SlotWriter slots(list.retained);
  for (std::size_t i = 0; i < n; ++i) {
    slots.write(out, i);
    const Guide& g = list.guides[i];
    // Built apart from `out`, because element_with_children decides whether the tag ends in ">" or
    // "/>".
    std::string tag = "<a:gd";
    attribute(tag, "name", g.name);
    attribute(tag, "fmla", guide_formula_text(g));
    tag += g.attrs;
    if (auto ok = element_with_children(out, "gd", tag, list.guide_children[i]); !ok) return ok;
  }
  // Slot n holds what stood after the last guide; the loop only reaches n - 1.
  slots.write(out, n);
  out += "</a:";
  out += name;
  out += '>';
  return {};
}

GeometryResult<void> write_point(std::string& out, const GeometryPoint& p) {
  std::string tag = "<a:pt";
  attribute(tag, "x", guide_operand_text(p.x));
  attribute(tag, "y", guide_operand_text(p.y));
  tag += p.attrs;
  return element_with_children(out, "pt", tag, p.children);
}

GeometryResult<void> write_command(std::string& out, const PathCommand& c) {
  std::string_view name = path_command_name(c.kind);
  std::string tag = "<a:" + std::string(name);
  if (c.kind == PathCommandKind::ArcTo) {
    attribute(tag, "wR", guide_operand_text(c.arc.wR));
    attribute(tag, "hR", guide_operand_text(c.arc.hR));
    attribute(tag, "stAng", guide_operand_text(c.arc.stAng));
    attribute(tag, "swAng", guide_operand_text(c.arc.swAng));
  }
  tag += c.attrs;
  // These two kinds have no points, so their fragments must all be in slot 0, as the readers store
  // them.
  if (c.kind == PathCommandKind::ArcTo || c.kind == PathCommandKind::Close) {
    return element_with_children(out, name, tag, c.children);
  }
  std::size_t n = path_command_points(c.kind);
  // Guards the indexing below, and keeps the writer from producing a command that
  // read_point_command would refuse or read differently.
  if (c.points.size() != n) return std::unexpected(internal(std::string(name) + " point count"));
  if (auto ok = check_slots(c.children, n, name); !ok) return ok;
  out += tag;
  out += '>';
  SlotWriter slots(c.children);
  for (std::size_t k = 0; k < n; ++k) {
    slots.write(out, k);
    if (auto ok = write_point(out, c.points[k]); !ok) return ok;
  }
  slots.write(out, n);
  out += "</a:";
  out += name;
  out += '>';
  return {};
}

GeometryResult<void> write_path(std::string& out, const GeometryPath& path) {
  std::size_t n = path.commands.size();
  if (auto ok = check_slots(path.retained, n, "path"); !ok) return ok;
  out += "<a:path";
  if (path.w) attribute(out, "w", format_decimal(*path.w));
  if (path.h) attribute(out, "h", format_decimal(*path.h));
  if (path.fill) attribute(out, "fill", *path.fill);
  // The spelling is not kept: a path read with "true" is written with "1". An attribute that was
  // absent stays absent.
  if (path.stroke) attribute(out, "stroke", *path.stroke ? "1" : "0");
  if (path.extrusionOk) attribute(out, "extrusionOk", *path.extrusionOk ? "1" : "0");
  out += path.attrs;
  if (path.commands.empty() && path.retained.empty()) {
    out += "/>";
    return {};
  }
  out += '>';
  SlotWriter slots(path.retained);
  for (std::size_t j = 0; j < n; ++j) {
    slots.write(out, j);
    if (auto ok = write_command(out, path.commands[j]); !ok) return ok;
  }
  slots.write(out, n);
  out += "</a:path>";
  return {};
}

// Writes a start and end tag pair even for an empty list, because a custGeom without a pathLst
// does not read back.
GeometryResult<void> write_path_list(std::string& out, const PathList& list) {
  std::size_t n = list.paths.size();
  if (auto ok = check_slots(list.retained, n, "pathLst"); !ok) return ok;
  out += "<a:pathLst";
  out += list.attrs;
  out += '>';
  SlotWriter slots(list.retained);
  for (std::size_t i = 0; i < n; ++i) {
    slots.write(out, i);
    if (auto ok = write_path(out, list.paths[i]); !ok) return ok;
  }
  slots.write(out, n);
  out += "</a:pathLst>";
  return {};
}

GeometryResult<void> write_text_rect(std::string& out, const TextRect& rect) {
  std::string tag = "<a:rect";
  attribute(tag, "l", guide_operand_text(rect.l));
  attribute(tag, "t", guide_operand_text(rect.t));
  attribute(tag, "r", guide_operand_text(rect.r));
  attribute(tag, "b", guide_operand_text(rect.b));
  tag += rect.attrs;
  return element_with_children(out, "rect", tag, rect.children);
}

GeometryResult<void> write_custom_body(std::string& out, const CustomGeometry& g) {
  // The slots are those given by read_custom_children: 0 and 1 around avLst, 2 after gdLst, 5
  // after rect, 6 after pathLst. They keep their meaning when an optional child is absent, in
  // which case neighbouring slots simply follow each other.
  if (auto ok = check_slots(g.retained, 6, "custGeom"); !ok) return ok;
  SlotWriter slots(g.retained);
  slots.write(out, 0);
  if (g.avLst) {
    if (auto ok = write_guide_list(out, *g.avLst, "avLst"); !ok) return ok;
  }
  slots.write(out, 1);
  if (g.gdLst) {
    if (auto ok = write_guide_list(out, *g.gdLst, "gdLst"); !ok) return ok;
  }
  // The reader does not hand out 3 and 4, but a fragment carrying one passes the check above and
  // would be lost if its slot were not asked for.
  for (std::size_t slot : {2, 3, 4}) slots.write(out, slot);
  if (g.rect) {
    if (auto ok = write_text_rect(out, *g.rect); !ok) return ok;
  }
  slots.write(out, 5);
  if (auto ok = write_path_list(out, g.path_list); !ok) return ok;
  slots.write(out, 6);
  return {};
}

}  // namespace

// The counterpart of parse_guide_operand: a literal becomes decimal text, a reference its bare
// name.
std::string guide_operand_text(const GuideOperand& operand) {
  return operand.is_literal() ? format_decimal(operand.number()) : operand.name();
}

// Joins the tokens with single blanks, so the white space of a formula that was read is not
// preserved.
std::string guide_formula_text(const Guide& guide) {
  std::string text(guide_operation_token(guide.operation));
  for (const auto& operand : guide.operands) {
    text += ' ';
    text += guide_operand_text(operand);
  }
  return text;
}

GeometryResult<std::string> write_custom_geometry(const CustomGeometry& geometry) {
  // No blank is added before the attributes, because the scan stored each of them with its own.
  std::string out = "<a:custGeom" + geometry.attrs + ">";
  if (auto ok = write_custom_body(out, geometry); !ok) return std::unexpected(ok.error());
  out += "</a:custGeom>";
  return out;
}

GeometryResult<std::string> write_preset_geometry(const PresetGeometry& geometry) {
  // There is one typed child at most, so the only slots are 0 before the avLst and 1 after it.
  if (auto ok = check_slots(geometry.retained, 1, "prstGeom"); !ok) return std::unexpected(ok.error());
  std::string out = "<a:prstGeom";
  attribute(out, "prst", geometry.prst);
  out += geometry.attrs;
  if (!geometry.avLst && geometry.retained.empty()) {
    out += "/>";
    return out;
  }
  out += '>';
  SlotWriter slots(geometry.retained);
  slots.write(out, 0);
  if (geometry.avLst) {
    if (auto ok = write_guide_list(out, *geometry.avLst, "avLst"); !ok) return std::unexpected(ok.error());
  }
  // Also runs without an avLst, when the fragments of both slots stand one after the other.
  slots.write(out, 1);
  out += "</a:prstGeom>";
  return out;
}

}  // namespace kavlo::dml::geometry
