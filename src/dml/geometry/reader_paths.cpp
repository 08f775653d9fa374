// The path list reader: paths, their commands and points.
#include <cmath>

#include "base/number_text.h"
#include "dml/geometry/number.h"
#include "dml/geometry/read_support.h"

namespace kavlo::dml::geometry {

// Must match the declaration in reader.cpp. Being outside the unnamed namespace, it makes the
// definition at the end visible to that file.
GeometryResult<PathList> read_path_list_from(xml::Reader& reader, const xml::Event& tag);

namespace {

using detail::for_each_child;
using detail::retained_text;
using detail::scan_tag;
using Err = DrawingGeometryError;

// Joins two checks: the attribute has to be present, and its text has to be a valid operand. An
// attribute that is present but empty therefore fails in parse_guide_operand and not as a missing
// one.
GeometryResult<GuideOperand> required_operand(const xml::Event& tag, detail::TagAttributes& attrs,
                                              std::size_t index, std::string_view name) {
  auto text = detail::required(tag, attrs, index, name);
  if (!text) return std::unexpected(text.error());
  return parse_guide_operand(*text);
}

// The outer result carries the failure, the inner optional tells an absent attribute from a given
// one, so that the writer can leave out what was not there. Zero is accepted; text that is no
// number, infinity, NaN and negative values are not.
GeometryResult<std::optional<double>> path_size(const xml::Event& tag, const std::optional<std::string>& text,
                                                std::string_view name) {
  if (!text) return std::optional<double>{};
  auto value = base::parse_xsd_double(*text);
  if (!value || !std::isfinite(*value) || *value < 0) {
    return std::unexpected(Err::invalid_attribute(detail::element_local_name(tag), std::string(name), *text));
  }
  return std::optional<double>{*value};
}

// Accepts exactly four spellings, with no trimming or change of case, so "True" or " 1" is an
// invalid attribute. An absent one stays empty, which is not the same as false.
GeometryResult<std::optional<bool>> boolean(const xml::Event& tag, const std::optional<std::string>& text,
                                            std::string_view name) {
  if (!text) return std::optional<bool>{};
  if (*text == "true" || *text == "1") return std::optional<bool>{true};
  if (*text == "false" || *text == "0") return std::optional<bool>{false};
  return std::unexpected(Err::invalid_attribute(detail::element_local_name(tag), std::string(name), *text));
}

// Reads only the tag of a path, not its content. The values are picked by position in the scan
// list: 0 w, 1 h, 2 fill, 3 stroke, 4 extrusionOk. A new typed name changes these numbers unless
// it goes last, and the list may not grow past kTypedSlots.
GeometryResult<GeometryPath> read_path_attributes(const xml::Event& tag) {
  auto attrs = scan_tag(tag, {"w", "h", "fill", "stroke", "extrusionOk"});
  if (!attrs) return std::unexpected(attrs.error());
  GeometryPath path;
  auto w = path_size(tag, attrs->values[0], "w");
  if (!w) return std::unexpected(w.error());
  auto h = path_size(tag, attrs->values[1], "h");
  if (!h) return std::unexpected(h.error());
  auto stroke = boolean(tag, attrs->values[3], "stroke");
  if (!stroke) return std::unexpected(stroke.error());
  auto extrusion = boolean(tag, attrs->values[4], "extrusionOk");
  if (!extrusion) return std::unexpected(extrusion.error());
  path.w = *w;
  path.h = *h;
  // Kept as text without a check, so an unknown fill value does not fail here and is written back.
  path.fill = std::move(attrs->values[2]);
  path.stroke = *stroke;
  path.extrusionOk = *extrusion;
  path.attrs = std::move(attrs->extra);
  return path;
}

GeometryResult<GeometryPoint> read_point(xml::Reader& reader, const xml::Event& tag) {
  auto attrs = scan_tag(tag, {"x", "y"});
  if (!attrs) return std::unexpected(attrs.error());
  GeometryPoint point;
  auto x = required_operand(tag, *attrs, 0, "x");
  if (!x) return std::unexpected(x.error());
  auto y = required_operand(tag, *attrs, 1, "y");
  if (!y) return std::unexpected(y.error());
  point.x = std::move(*x);
  point.y = std::move(*y);
  point.attrs = std::move(attrs->extra);
  // Only a start tag is followed by content and an end tag. Both have to be consumed here, or the
  // caller's child loop would meet them.
  if (tag.kind == xml::EventKind::StartTag) {
    auto children = detail::read_retained_children(reader, "pt");
    if (!children) return std::unexpected(children.error());
    point.children = std::move(*children);
  }
  return point;
}

// Reads a command that is made of points. The kind fixes how many pt children are typed and also
// gives the element name used in the errors.
GeometryResult<PathCommand> read_point_command(xml::Reader& reader, const xml::Event& tag, PathCommandKind kind) {
  std::string_view name = path_command_name(kind);
  // There are no children to read, so the missing points are reported at once, with the element
  // name but without the wanted number.
  if (tag.kind == xml::EventKind::EmptyTag) {
    Err e = Err::make(Err::Kind::MissingPoints);
    e.element = std::string(name);
    return std::unexpected(std::move(e));
  }
  auto attrs = scan_tag(tag, {});
  if (!attrs) return std::unexpected(attrs.error());
  PathCommand command;
  command.kind = kind;
  command.attrs = std::move(attrs->extra);
  std::size_t wanted = path_command_points(kind);
  auto done = for_each_child(reader, name, [&](const xml::Event& child) -> GeometryResult<void> {
    // Only the first `wanted` points are typed. If 3 are wanted, a fourth pt is kept as source
    // text with slot 3 and written after the last point.
    if (xml::local_name_of(child.name) == "pt" && command.points.size() < wanted) {
      auto point = read_point(reader, child);
      if (!point) return std::unexpected(point.error());
      command.points.push_back(std::move(*point));
      return {};
    }
    auto text = retained_text(reader, child);
    if (!text) return std::unexpected(text.error());
    // The number of points read so far is the slot, so write_command puts the fragment in front of
    // the point with that index.
    command.children.push_back({std::move(*text), command.points.size()});
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // The loop above stops adding at `wanted`, so a difference here means too few points.
  if (command.points.size() != wanted) {
    Err e = Err::make(Err::Kind::MissingPoints);
    e.element = std::string(name);
    e.number = static_cast<std::int64_t>(wanted);
    return std::unexpected(std::move(e));
  }
  return command;
}

GeometryResult<PathCommand> read_arc_to(xml::Reader& reader, const xml::Event& tag) {
  auto attrs = scan_tag(tag, {"wR", "hR", "stAng", "swAng"});
  if (!attrs) return std::unexpected(attrs.error());
  PathCommand command;
  command.kind = PathCommandKind::ArcTo;
  // The order must agree with the scan list and with `fields`, since one index serves all three.
  static constexpr std::string_view kNames[] = {"wR", "hR", "stAng", "swAng"};
  GuideOperand* fields[] = {&command.arc.wR, &command.arc.hR, &command.arc.stAng, &command.arc.swAng};
  for (std::size_t i = 0; i < 4; ++i) {
    auto operand = required_operand(tag, *attrs, i, kNames[i]);
    if (!operand) return std::unexpected(operand.error());
    *fields[i] = std::move(*operand);
  }
  command.attrs = std::move(attrs->extra);
  if (tag.kind == xml::EventKind::StartTag) {
    auto children = detail::read_retained_children(reader, "arcTo");
    if (!children) return std::unexpected(children.error());
    // An arcTo has no typed children, so its fragments all carry slot 0, which is what the writer
    // demands of them.
    command.children = std::move(*children);
  }
  return command;
}

GeometryResult<PathCommand> read_close(xml::Reader& reader, const xml::Event& tag) {
  auto attrs = scan_tag(tag, {});
  if (!attrs) return std::unexpected(attrs.error());
  PathCommand command;
  command.kind = PathCommandKind::Close;
  command.attrs = std::move(attrs->extra);
  if (tag.kind == xml::EventKind::StartTag) {
    auto children = detail::read_retained_children(reader, "close");
    if (!children) return std::unexpected(children.error());
    command.children = std::move(*children);
  }
  return command;
}

// The match is exact and case-sensitive. No value is not an error: read_path_content then retains
// the element as text.
std::optional<PathCommandKind> command_kind(std::string_view local) {
  if (local == "moveTo") return PathCommandKind::MoveTo;
  if (local == "lnTo") return PathCommandKind::LnTo;
  if (local == "cubicBezTo") return PathCommandKind::CubicBezTo;
  if (local == "quadBezTo") return PathCommandKind::QuadBezTo;
  if (local == "arcTo") return PathCommandKind::ArcTo;
  if (local == "close") return PathCommandKind::Close;
  return std::nullopt;
}

// The two kinds without pt children have readers of their own; what is left are the four point
// commands.
GeometryResult<PathCommand> read_command(xml::Reader& reader, const xml::Event& tag, PathCommandKind kind) {
  if (kind == PathCommandKind::ArcTo) return read_arc_to(reader, tag);
  if (kind == PathCommandKind::Close) return read_close(reader, tag);
  return read_point_command(reader, tag, kind);
}

GeometryResult<void> read_path_content(xml::Reader& reader, GeometryPath& path) {
  return for_each_child(reader, "path", [&](const xml::Event& child) -> GeometryResult<void> {
    if (auto kind = command_kind(xml::local_name_of(child.name))) {
      // Tested before the command is read, and only for known commands, so a path may hold exactly
      // kMaxCommandsPerPath of them while retained elements do not count.
      if (path.commands.size() >= kMaxCommandsPerPath) {
        return std::unexpected(Err::limit("path command count", kMaxCommandsPerPath));
      }
      auto command = read_command(reader, child, *kind);
      if (!command) return std::unexpected(command.error());
      path.commands.push_back(std::move(*command));
      return {};
    }
    auto text = retained_text(reader, child);
    if (!text) return std::unexpected(text.error());
    // Counts the commands in front of the fragment: one that follows two commands gets slot 2 and
    // write_path puts it before commands[2].
    path.retained.push_back({std::move(*text), path.commands.size()});
    return {};
  });
}

}  // namespace

GeometryResult<PathList> read_path_list_from(xml::Reader& reader, const xml::Event& tag) {
  auto attrs = scan_tag(tag, {});
  if (!attrs) return std::unexpected(attrs.error());
  PathList list;
  list.attrs = std::move(attrs->extra);
  // An empty pathLst is accepted and gives a list without paths. It still counts as present for
  // read_custom_children, which fails only if there is no pathLst at all.
  if (tag.kind == xml::EventKind::EmptyTag) return list;
  auto done = for_each_child(reader, "pathLst", [&](const xml::Event& child) -> GeometryResult<void> {
    if (xml::local_name_of(child.name) == "path") {
      if (list.paths.size() >= kMaxPaths) return std::unexpected(Err::limit("path count", kMaxPaths));
      auto path = read_path_attributes(child);
      if (!path) return std::unexpected(path.error());
      // For an empty-element path the attributes are the whole path. Looking for children would
      // read the next siblings as its commands.
      if (child.kind == xml::EventKind::StartTag) {
        if (auto read = read_path_content(reader, *path); !read) return std::unexpected(read.error());
      }
      list.paths.push_back(std::move(*path));
      return {};
    }
    auto text = retained_text(reader, child);
    if (!text) return std::unexpected(text.error());
    // Same rule as inside a path, with finished paths counted instead of commands.
    list.retained.push_back({std::move(*text), list.paths.size()});
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return list;
}

}  // namespace kavlo::dml::geometry
